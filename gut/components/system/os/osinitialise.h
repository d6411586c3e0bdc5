#pragma once

namespace Os {

// Prepares the process, first thing in every program: unlimited core dumps,
// the calling thread named "Main", larger socket receive buffers, hang-ups
// ignored, directory-change notification and the hardware watchdog. Throws
// qor::invalid when directory-change notification cannot be set up.
void Initialise();
// At the end of a program: shuts the hardware watchdog down.
void Cleanup();
// Asks the system to restart now ("shutdown -r 0") and waits for it; returns
// when the request failed, or at once when GUT_NO_REBOOT is set to a text not
// beginning with "0".
void Reboot();

} // namespace Os
