/*
 * Routes panel requests through one replaceable, process-wide entry point and names the device
 * directory.
 */
#include "hardware/dravik/device/PanelDriver.h"

#include "system/os/osrootprefix.h"

#include <sys/ioctl.h>

#include <atomic>

namespace Hardware {

namespace {

// The library's ioctl is variadic; this wrapper has the fixed signature an IoctlFunction needs.
int SystemIoctl(int descriptor, unsigned long request, void* argument)
{
    return ::ioctl(descriptor, request, argument);
}

std::atomic<IoctlFunction>& EntryPoint()
{
    static std::atomic<IoctlFunction> entry{&SystemIoctl};
    return entry;
}

} // namespace

IoctlFunction SetIoctlFunction(IoctlFunction function)
{
    // Returns the function replaced, so a caller can put it back; null reinstates the system call.
    return EntryPoint().exchange(function ? function : &SystemIoctl);
}

int PanelIoctl(int descriptor, unsigned long request, void* argument)
{
    return EntryPoint().load(std::memory_order_acquire)(descriptor, request, argument);
}

qor::string<wchar_t> DeviceDirectory()
{
    return qor::string<wchar_t>(Os::SystemPath("/dev/").c_str());
}

} // namespace Hardware
