#include "playback/merrow/pixelsource/pixel_source_manager.h"

#include "playback/merrow/boss.h"

#include <atomic>

namespace pb::PixelSource {

namespace {

std::atomic<bool> g_made{false};

// The engine's tear-down empties the manager, which sits above it.
[[maybe_unused]] bool const hooked = [] {
    Boss::AddOutputHooks(Boss::OutputHooks{[] {
        if (Manager::IsInitialized())
            Manager::Get().Clean();
    }});
    return true;
}();

} // namespace

Manager& Manager::Get()
{
    static Manager manager;
    g_made.store(true, std::memory_order_relaxed);
    return manager;
}

bool Manager::IsInitialized()
{
    return g_made.load(std::memory_order_relaxed);
}

void Manager::Refresh() {}

void Manager::Clean() {}

} // namespace pb::PixelSource
