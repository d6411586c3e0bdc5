#pragma once

#include "system/os/oslog.h"

// The watch on the device directory: calls the registered functions whenever
// an entry is created in or deleted from it, from one thread that sleeps on
// an inotify descriptor. It knows nothing about widget classes.
namespace Hardware {

using DeviceChangeFunction = void (*)();

// Starts the watch if needed, then adds the function unless it is there.
void RegisterDeviceChange(DeviceChangeFunction function);
// Starts the watch if needed, then removes the function. Once it returns the
// function is not called again, and a call under way on another thread has
// ended.
void RemoveDeviceChange(DeviceChangeFunction function);
// Starts the watch unless it runs; a failed start is tried again by the next call.
void DeviceChangeInit();
// Stops the watch (after one last round of calls when the thread was waiting)
// and forgets every function. Restartable.
void DeviceChangeCleanup();
// Calls every registered function once, in ascending order of address, with
// no lock held: a function may register or remove functions.
void OnDeviceChange();

// Start and stop of the inotify watch and its thread.
bool RegisterChangeNotifications();
void UnregisterChangeNotifications();

// "Dravik.DeviceChange", Debug only: the watch writes nothing until the
// masks are changed at run time.
Os::Log::Context const& DeviceChangeLogContext();

} // namespace Hardware
