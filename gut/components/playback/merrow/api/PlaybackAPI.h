#pragma once

#include <cstdint>

// The playback engine's calls that the programs make from outside the
// engine's own threads.
namespace PlaybackAPI {

// Makes the engine's blocked waits return: each wait that began before the
// call ends at once.
void Interrupt();
// Raised by one at every Interrupt; a wait notes it when it begins.
std::uint32_t InterruptCount();
// Waits up to `ms` milliseconds; false when an Interrupt came after the
// wait noted `since`, before or during the wait.
bool WaitUnlessInterrupted(std::uint32_t since, unsigned int ms);

} // namespace PlaybackAPI
