#pragma once

// The node's own settings (net number, session port, panel lock, backlight
// time-out, hardware watchdog): putting them into effect, saving them to
// the settings file and the show, and resetting the node. All on the run
// thread.

#include "system/os/oslog.h"

// False without persistent node data.
bool ApplyNodeSettings();
// The settings file, then this node's physical-node record when the show
// has one; false when either failed.
bool SaveNodeSettings();
// Defaults saved and applied; a session port that was not the default
// sends the node back to its LAN stage.
bool ResetNodeSettings();

// Each does nothing when the value is in effect already.
void SetNodeUserNum(unsigned int n);
unsigned int GetNodeUserNum();
void SetNodeLocked(bool locked);
bool IsNodeLocked();
void SetNodeWatchdogOn(bool on);
bool IsNodeWatchdogOn();
void SetNodeBacklightTimeout(unsigned int seconds);
unsigned int GetNodeBacklightTimeout();

// Back to the LAN stage, the engine's blocked waits ended first.
void NodeSoftReset();
// A reboot where the hardware resets, then the program quits with code 0.
void NodeHardReset();

// "NodeApp": every severity but Debug.
Os::Log::Context const& NodeAppLogContext();
