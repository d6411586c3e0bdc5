#pragma once

#include <atomic>
#include <cstdint>

// The node's engine frame period in milliseconds: 40 until the node program
// sets it from its DMX refresh rate. The engine reads it once a frame, on
// the output thread; the node writes it from its main thread.
extern std::atomic<std::uint32_t> g_refreshPeriodms;

namespace PlaybackAPI {

std::uint32_t GetRefreshPeriodMs();
void SetRefreshPeriodMs(std::uint32_t periodMs);

} // namespace PlaybackAPI
