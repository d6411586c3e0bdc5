#include "playback/merrow/video/video_manager.h"

#include "playback/merrow/boss.h"

namespace pb::Video {

namespace {

// The engine's tear-down empties the manager, which sits above it.
[[maybe_unused]] bool const hooked = [] {
    Boss::AddOutputHooks(Boss::OutputHooks{[] { Manager::Get().Clean(); }});
    return true;
}();

} // namespace

Manager& Manager::Get()
{
    static Manager manager;
    return manager;
}

void Manager::Refresh() {}

void Manager::Clean() {}

} // namespace pb::Video
