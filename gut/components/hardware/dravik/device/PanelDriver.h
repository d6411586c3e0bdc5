#pragma once

#include "system/qorlib/string.h"

#include <fcntl.h>

#include <cstddef>
#include <cstdint>

// What the system requires of the USB panel driver, a kernel driver outside
// the system: its device nodes, the open flags, the read size, the request
// codes with their records, and the two seams through which tests put a
// simulated driver in its place.
namespace Hardware {

// A request code: the device type in the upper 16 bits (0x88B1 to 0x88B7 by
// family, 0x88B5 for requests every device answers), two access bits, a
// 12-bit function number and two method bits.
constexpr std::uint32_t PanelRequestCode(std::uint16_t deviceType, unsigned int access, unsigned int function,
                                         unsigned int method)
{
    return (static_cast<std::uint32_t>(deviceType) << 16) | ((access & 0x3u) << 14) | ((function & 0xFFFu) << 2) |
           (method & 0x3u);
}

namespace PanelRequest {

// The device type of the requests every device answers.
inline constexpr std::uint16_t AllDevices = 0x88B5;

// Output, a 16-byte device information record.
inline constexpr std::uint32_t DeviceInfo = PanelRequestCode(AllDevices, 1, 0xAF0, 0);
// No buffer: the device flashes its beacon.
inline constexpr std::uint32_t Beacon = PanelRequestCode(AllDevices, 1, 0xAF1, 0);
// Output, the 10-byte version record.
inline constexpr std::uint32_t Version = PanelRequestCode(AllDevices, 1, 0xAF2, 0);
// No argument: a read blocked on the node returns with an error.
inline constexpr std::uint32_t Cancel = PanelRequestCode(AllDevices, 1, 0xAF4, 0);
// The text of one LCD cell of the newer panel generation; successive ones
// are paced by the device base.
inline constexpr std::uint32_t LcdCellText = PanelRequestCode(0x88B6, 1, 0xB19, 0);

static_assert(DeviceInfo == 0x88B56BC0 && Beacon == 0x88B56BC4 && Version == 0x88B56BC8 && Cancel == 0x88B56BD0 &&
              LcdCellText == 0x88B66C64);

} // namespace PanelRequest

// The device information record, in host byte order; the other bytes are not read.
inline constexpr std::size_t DeviceInfoSize = 16;
inline constexpr std::size_t DeviceInfoProductIdOffset = 2; // unsigned 16-bit
inline constexpr std::size_t DeviceInfoSerialOffset = 4;    // unsigned 32-bit
// The version record, handed out unread.
inline constexpr std::size_t VersionSize = 10;

// Every node is opened read-write with synchronous data writes.
inline constexpr int PanelOpenFlags = O_RDWR | O_DSYNC;
static_assert(PanelOpenFlags == 0x1002);

// One read returns 1 to this many bytes of a device report.
inline constexpr std::size_t PanelReadSize = 2048;

// The one USB vendor id of the panel hardware, the same for every device and
// family; physical device ids elsewhere in the system are compared with it.
inline constexpr std::uint16_t PanelVendorId = 0x4755;

// The driver's request entry point: ::ioctl on the machine. Every request the
// library makes goes through it, so that a test can answer them itself.
using IoctlFunction = int (*)(int descriptor, unsigned long request, void* argument);
// Installs the entry point (null restores ::ioctl) and returns the one it
// replaces. Set it before any device is used.
IoctlFunction SetIoctlFunction(IoctlFunction function);
// One request through the entry point; a request without argument passes null.
int PanelIoctl(int descriptor, unsigned long request, void* argument);

// The directory in which the driver creates and deletes the device nodes:
// "/dev/" under the root prefix, so that tests give the manager and the watch
// a directory of their own. Ends with "/".
qor::string<wchar_t> DeviceDirectory();

} // namespace Hardware
