// The engine's hooks into the control playbacks: which replicated object
// is one, and the play messages its engine thread offers to the control
// side, filled when the library loads.

#include "playback/merrow/boss.h"
#include "playback/vantor/playbacks/pb_cplayback.h"

namespace {

bool IsControlPlayback(cloud::Object const& object)
{
    return dynamic_cast<pb::CPlayback const*>(&object) != nullptr;
}

void ProcessPlayMsg(cloud::Object& object, PlayMessage const& message)
{
    if (auto* const playback = dynamic_cast<pb::CPlayback*>(&object))
        playback->ProcessPlayMsg(message);
}

[[maybe_unused]] bool const engineHooksFilled = [] {
    Boss::SetControlHooks(Boss::ControlHooks{&IsControlPlayback, &ProcessPlayMsg});
    return true;
}();

} // namespace
