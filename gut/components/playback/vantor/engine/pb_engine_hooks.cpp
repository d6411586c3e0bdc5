// The engine's hooks into the control playbacks: which replicated object
// is one, the play messages its engine thread offers to the control side,
// and a positional playback's rate masters, filled when the library loads.

#include "playback/merrow/boss.h"
#include "playback/vantor/playbacks/pb_cplayback.h"
#include "playback/vantor/playbacks/pb_positional_playback.h"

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

bool PositionalRates(cloud::Object const& object, Boss::PositionalRates& rates)
{
    auto const* const playback = dynamic_cast<pb::CPositionalPlayback const*>(&object);
    if (!playback)
        return false;
    auto const take = [](pb::CPositionalPlayback::Master const& master) {
        return Boss::RateMaster{master.value, master.modifier, master.scale};
    };
    rates = {take(playback->RateMaster()), take(playback->FxRateMaster()), take(playback->FxSizeMaster())};
    return true;
}

[[maybe_unused]] bool const engineHooksFilled = [] {
    Boss::SetControlHooks(Boss::ControlHooks{&IsControlPlayback, &ProcessPlayMsg, &PositionalRates});
    return true;
}();

} // namespace
