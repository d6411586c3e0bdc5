/*
 * Tests the device directory, the replaceable ioctl entry point and the packing of request codes,
 * without any device. The entry point is process-wide, so the test that replaces it also puts it
 * back.
 */
#include "hardware/dravik/device/PanelDriver.h"

#include "testsupport/system/ScopedRootPrefix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace {

std::vector<unsigned long> g_requests;

// Fails with EPIPE, which differs from the EBADF the system gives for descriptor -1, so errno
// tells which function answered.
int Recording(int, unsigned long request, void*)
{
    g_requests.push_back(request);
    errno = EPIPE;
    return -1;
}

TEST(PanelDriverTest, TheDeviceDirectoryIsDevUnderTheRootPrefix)
{
    EXPECT_EQ(Hardware::DeviceDirectory(), L"/dev/");
    testsupport::ScopedRootPrefix prefix("/tmp/gut-root/");
    EXPECT_EQ(Hardware::DeviceDirectory(), L"/tmp/gut-root/dev/");
}

TEST(PanelDriverTest, EveryRequestGoesThroughTheInstalledEntryPoint)
{
    Hardware::IoctlFunction const system = Hardware::SetIoctlFunction(&Recording);
    EXPECT_EQ(Hardware::PanelIoctl(-1, Hardware::PanelRequest::Beacon, nullptr), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_EQ(Hardware::SetIoctlFunction(nullptr), &Recording);
    // Restored: the system answers a descriptor that is not open.
    EXPECT_EQ(Hardware::PanelIoctl(-1, Hardware::PanelRequest::Beacon, nullptr), -1);
    EXPECT_EQ(errno, EBADF);
    // Getting the same pointer back shows that null had reinstated the original function.
    EXPECT_EQ(Hardware::SetIoctlFunction(system), system);
    // One entry only: the second Beacon request did not reach the recorder.
    EXPECT_EQ(g_requests, std::vector<unsigned long>{Hardware::PanelRequest::Beacon});
}

TEST(PanelDriverTest, RequestCodesPackTheirFields)
{
    struct Case {
        std::uint16_t type;
        unsigned int access, function, method;
        std::uint32_t code;
    };
    // The type fills the high 16 bits, access starts at bit 14, function at bit 2 and method at
    // bit 0. For the first case 0x4000 + (0xAF0 << 2 = 0x2BC0) gives 0x6BC0 below 0x88B5. The
    // fourth case fills every low bit, so overlapping fields would show.
    for (Case const& c : {Case{0x88B5, 1, 0xAF0, 0, 0x88B56BC0}, Case{0x88B5, 1, 0xAF4, 0, 0x88B56BD0},
                          Case{0x88B6, 1, 0xB19, 0, 0x88B66C64}, Case{0x88B1, 3, 0xFFF, 3, 0x88B1FFFF},
                          Case{0x88B7, 0, 0, 0, 0x88B70000}})
        EXPECT_EQ(Hardware::PanelRequestCode(c.type, c.access, c.function, c.method), c.code);
}

} // namespace
