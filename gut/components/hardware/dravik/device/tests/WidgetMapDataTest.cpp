/*
 * Tests the node value: its order and equality, opening, sharing among copies, closing and
 * cancelling. The lifetime tests ask the system itself whether a descriptor number is still open,
 * since the copies' own fields cannot show that the close took place. Devices come from the
 * simulator, which each test that needs one creates for itself.
 */
#include "hardware/dravik/device/WidgetMapData.h"

#include "hardware/dravik/device/PanelDriver.h"
#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/hardware/usb/WidgetEventLog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

using Hardware::GUID_DEVINTERFACE_QVXUMDMXD;
using Hardware::GUID_DEVINTERFACE_QVXUMLTCD;
using Hardware::WidgetMapData;

namespace {

// F_GETFD only reads the descriptor's flags, so the probe changes nothing; it fails for a number
// that is not open.
bool IsOpenDescriptor(int handle)
{
    return fcntl(handle, F_GETFD) != -1;
}

// The descriptor still names the device's terminal, not some other file.
bool NamesNode(int handle, testsupport::SimulatedNode const& node)
{
    struct stat byHandle {
    }, byPath{};
    // st_rdev identifies the device behind a device node, so a number reused for another file
    // would not match.
    return fstat(handle, &byHandle) == 0 && stat(node.Path().c_str(), &byPath) == 0 &&
           byHandle.st_rdev == byPath.st_rdev;
}

TEST(WidgetMapDataTest, ADefaultNodeIsClosedAndNamesNothing)
{
    WidgetMapData node;
    EXPECT_TRUE(node.GetPath().empty());
    EXPECT_EQ(node.GetHandle(), -1);
    EXPECT_EQ(node.GetClassKey(), nullptr);
    EXPECT_EQ(node.Close(), -1);
    // Without a descriptor the call returns before any request or failure report.
    EXPECT_EQ(node.Cancel(), -1);
}

TEST(WidgetMapDataTest, OrdersByClassKeyThenPathAndComparesWithoutTheDescriptor)
{
    testsupport::DeviceSimulator sim;
    testsupport::SimulatedNode& device = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    WidgetMapData const closed(device.WidePath(), &GUID_DEVINTERFACE_QVXUMDMXD);
    WidgetMapData open(closed);
    ASSERT_GE(open.Open(), 0);
    EXPECT_TRUE(open == closed);
    // Equal in class and path, yet only one of the two holds an opening.
    EXPECT_FALSE(open.SharesDescriptor(closed));
    EXPECT_FALSE(WidgetMapData(device.WidePath(), &GUID_DEVINTERFACE_QVXUMLTCD) == closed);

    // The relative addresses of the two constants are not fixed, so the test finds out which key
    // sorts first instead of assuming it.
    void const* low =
        std::min<void const*>(&GUID_DEVINTERFACE_QVXUMDMXD, &GUID_DEVINTERFACE_QVXUMLTCD, std::less<void const*>());
    void const* high = low == &GUID_DEVINTERFACE_QVXUMDMXD ? static_cast<void const*>(&GUID_DEVINTERFACE_QVXUMLTCD)
                                                           : &GUID_DEVINTERFACE_QVXUMDMXD;
    // The repeated "/dev/a" under the high key is dropped, leaving three nodes. "/dev/z" comes
    // first because its lower key outweighs its later path.
    std::set<WidgetMapData> const ordered{WidgetMapData(L"/dev/b", high), WidgetMapData(L"/dev/a", high),
                                          WidgetMapData(L"/dev/z", low), WidgetMapData(L"/dev/a", high)};
    std::vector<std::wstring> paths;
    for (WidgetMapData const& node : ordered)
        paths.push_back(node.GetPath());
    EXPECT_EQ(paths, (std::vector<std::wstring>{L"/dev/z", L"/dev/a", L"/dev/b"}));
}

TEST(WidgetMapDataTest, OpenUsesTheDriversFlagsOnceAndFailsQuietly)
{
    testsupport::DeviceSimulator sim;
    testsupport::SimulatedNode& device = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    WidgetMapData node(device.WidePath(), &GUID_DEVINTERFACE_QVXUMDMXD);
    int const handle = node.Open();
    ASSERT_GE(handle, 0);
    // A second Open returns the handle already held and does not open the node again.
    EXPECT_EQ(node.Open(), handle);
    // The mask leaves out other status flags the system may report for the descriptor.
    EXPECT_EQ(fcntl(handle, F_GETFL) & (O_ACCMODE | O_DSYNC), Hardware::PanelOpenFlags);
    EXPECT_TRUE(NamesNode(handle, device));

    // The extra "9" makes a path that no plugged device has.
    WidgetMapData missing(device.WidePath() + L"9", &GUID_DEVINTERFACE_QVXUMDMXD);
    EXPECT_EQ(missing.Open(), -1);
    EXPECT_EQ(missing.GetHandle(), -1);
}

// Closing one copy must not leave the others with the number of a closed
// descriptor, which the system hands to the next file it opens.
TEST(WidgetMapDataTest, CopiesShareTheDescriptorUntilTheLastLetsGo)
{
    testsupport::DeviceSimulator sim;
    testsupport::SimulatedNode& device = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    WidgetMapData manager(device.WidePath(), &GUID_DEVINTERFACE_QVXUMDMXD);
    int const handle = manager.Open();
    ASSERT_GE(handle, 0);
    WidgetMapData user(manager);
    // On the heap so that the moved-from object can be destroyed while the others live; its
    // destructor must not release the holder it gave away.
    auto* moved = new WidgetMapData(manager);
    WidgetMapData kept(std::move(*moved));
    delete moved;
    // Three holders now: manager, user and kept.
    EXPECT_TRUE(user.SharesDescriptor(manager));
    EXPECT_TRUE(kept.SharesDescriptor(manager));

    // 0 here means that other copies still hold the descriptor, and the second call gives -1
    // because manager no longer has one.
    EXPECT_EQ(manager.Close(), 0);
    EXPECT_EQ(manager.GetHandle(), -1);
    EXPECT_EQ(manager.Close(), -1);
    EXPECT_EQ(user.GetHandle(), handle);
    EXPECT_TRUE(NamesNode(handle, device));

    // Assigning a copy of the same opening keeps it open.
    user = kept;
    EXPECT_TRUE(NamesNode(handle, device));
    {
        // Raises the count from two to three and, at the end of the block, brings it back to two.
        WidgetMapData const scoped(user);
    }
    // Both Close calls return 0, the first because user still holds on and the second from
    // close(2) itself, so the probe after each one tells them apart.
    EXPECT_EQ(kept.Close(), 0);
    EXPECT_TRUE(IsOpenDescriptor(handle));
    EXPECT_EQ(user.Close(), 0); // the last holder: close(2) succeeded
    EXPECT_FALSE(IsOpenDescriptor(handle));
}

TEST(WidgetMapDataTest, TheLastCopyToGoClosesTheDescriptor)
{
    testsupport::DeviceSimulator sim;
    testsupport::SimulatedNode& device = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    int handle = -1;
    {
        WidgetMapData outer(device.WidePath(), &GUID_DEVINTERFACE_QVXUMDMXD);
        handle = outer.Open();
        WidgetMapData other;
        other = outer;
        // Assigning an empty node gives up outer's share, leaving other as the only holder until
        // the block ends.
        outer = WidgetMapData();
        EXPECT_TRUE(IsOpenDescriptor(handle));
    }
    EXPECT_FALSE(IsOpenDescriptor(handle));
}

TEST(WidgetMapDataTest, CancelAsksTheDriverAndReportsItsFailure)
{
    testsupport::WidgetEventLog log;
    testsupport::DeviceSimulator sim;
    testsupport::SimulatedNode& device = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    // Registered so that a failure report for this class arrives in the log as "class:failed".
    Hardware::WidgetManager::RegisterClassCallback(&GUID_DEVINTERFACE_QVXUMDMXD, &testsupport::WidgetEventLog::OnEvent,
                                                   &log.NewTap("class"));
    WidgetMapData node(device.WidePath(), &GUID_DEVINTERFACE_QVXUMDMXD);
    ASSERT_GE(node.Open(), 0);
    EXPECT_EQ(node.Cancel(), 0);
    device.FailRequest(Hardware::PanelRequest::Cancel, ENODEV);
    EXPECT_EQ(node.Cancel(), -1);
    // Only the failing Cancel is reported; the successful one left no event.
    EXPECT_EQ(log.Sequence(), (std::vector<std::string>{"class:failed"}));
    std::vector<testsupport::DeviceRequest> const requests = device.Requests();
    // The simulator records the failed request as well, so both calls are seen to have reached the
    // driver.
    ASSERT_EQ(requests.size(), 2u);
    for (testsupport::DeviceRequest const& request : requests) {
        EXPECT_EQ(request.code, Hardware::PanelRequest::Cancel);
        EXPECT_EQ(request.argument, nullptr);
    }
}

} // namespace
