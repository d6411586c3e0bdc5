// The device beacon over the LAN of a network namespace of the test's own,
// between this node and a fake peer validated by its announcement, which
// speaks from its own loopback address; and the message body as bytes.

#include "lightinglayer/lumadex/network/lumadex_physical_device_beacon.h"

#include "system/qorlib/thread_safety.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/lan/LanNodeTest.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/RawTcpPeer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using PhysicalDevice::Beacon;
using testsupport::Concat;
using testsupport::RawTcpPeer;

constexpr std::uint16_t PhysicalDeviceBeaconPort = 6792;

Gut::Guid const
    PhysicalDeviceBeaconConsole(3, 5, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 9, 5}));

// A USB DMX interface: type 2, vendor 0x0403, product 0x6001, serial
// 0x12345678, index 3.
PhysicalDevice::Id const PhysicalDeviceBeaconUsb(PhysicalDevice::DmxUsbExternal, 0x0403, 0x6001, 0x12345678, 3);
// Most significant byte first: four bytes of type (2), two of vendor (04 03), two of product (60
// 01), four of serial (12 34 56 78) and two of index (0 3), which makes 4 + 2 + 2 + 4 + 2 = 14.
Bytes const UsbBytes = {0, 0, 0, 2, 0x04, 0x03, 0x60, 0x01, 0x12, 0x34, 0x56, 0x78, 0, 3};

TEST(BeaconBodyTest, TheBodyIsTheFourteenBytesOfTheDeviceId)
{
    testsupport::ByteStream out;
    Beacon::WriteBody(out, PhysicalDeviceBeaconUsb);
    EXPECT_EQ(out.Bytes(), UsbBytes);

    PhysicalDevice::Id id;
    testsupport::ByteStream whole(UsbBytes);
    ASSERT_TRUE(Beacon::ReadBody(whole, id));
    EXPECT_TRUE(id == PhysicalDeviceBeaconUsb);
    // The cuts end before the first byte, two bytes into the serial and one byte short of the
    // index. A failed read must leave the caller's id as it was, so a default id still has the
    // type Invalid afterwards.
    for (std::size_t length : {0u, 10u, 13u}) {
        PhysicalDevice::Id kept;
        testsupport::ByteStream cut(Bytes(UsbBytes.begin(), UsbBytes.begin() + static_cast<std::ptrdiff_t>(length)));
        EXPECT_FALSE(Beacon::ReadBody(cut, kept)) << length;
        EXPECT_EQ(kept.GetType(), PhysicalDevice::Invalid) << length;
    }
}

// Keeps every id it is given.
class RecordingListener : public Beacon::Listener {
public:
    // Finalize has to run here, while m_ids, m_lock and this class's OnBeacon still exist. By the
    // time the base destructor runs, the members are gone and a virtual call would no longer reach
    // this class.
    ~RecordingListener() override { Finalize(); }
    void OnBeacon(PhysicalDevice::Id const& id) override
    {
        qor::checked_lock const hold(m_lock);
        m_ids.push_back(id);
    }
    // Returns a copy taken under the lock, so the test can poll it while OnBeacon adds to the list
    // from another thread.
    std::vector<PhysicalDevice::Id> Ids() const
    {
        qor::checked_lock const hold(m_lock);
        return m_ids;
    }

private:
    mutable qor::checked_mutex m_lock;
    std::vector<PhysicalDevice::Id> m_ids GUT_GUARDED_BY(m_lock);
};

class PhysicalDeviceBeaconTest : public testsupport::LanNodeTest {
protected:
    PhysicalDeviceBeaconTest()
        : LanNodeTest(L"rx5k", PhysicalDeviceBeaconPort, PhysicalDeviceBeaconConsole, 0x7F000005u)
    {}

    // A beacon message from the peer with the body given.
    void FromPeer(Bytes const& body)
    {
        m_peer->Announce();
        Net::Socket connection = m_peer->Connect(testsupport::OwnTcpAddress(*ZubNet::Get()));
        testsupport::ByteStream header;
        // The header names the same guid that the fixture is built with, which is the name the
        // malformed-message error is later expected to carry.
        ZubNet::Message::operator<<(header, ZubNet::Message::Header(Beacon::MessageType, PhysicalDeviceBeaconConsole));
        // A failed ASSERT leaves this helper and not the test that called it, so a send that fails
        // also shows up there as a wait that runs out.
        ASSERT_TRUE(RawTcpPeer::SendFrame(connection, Concat({header.Bytes(), body})));
        // Held until the fixture goes, because the local socket would otherwise close the
        // connection as soon as this method returns, perhaps before the frame is read.
        m_connections.push_back(std::move(connection));
    }

    std::vector<Net::Socket> m_connections;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"PhysicalDeviceBeaconTest"};
};

TEST_F(PhysicalDeviceBeaconTest, ABeaconReachesOnBeaconWithEveryFieldAndAShortOneIsAnError)
{
    RecordingListener listener;
    ASSERT_TRUE(listener.Initialize());
    // One listener of the type only.
    RecordingListener second;
    // A refused Initialize leaves the object usable: the same one is initialized again further
    // down, once the first has let go.
    EXPECT_FALSE(second.Initialize());

    FromPeer(UsbBytes);
    ASSERT_TRUE(testsupport::Eventually([&] { return !listener.Ids().empty(); }, 5000, 10));
    // Taken by value, since the vector that Ids returns is a temporary and ends with this
    // statement.
    PhysicalDevice::Id const got = listener.Ids().front();
    EXPECT_EQ(got.GetType(), PhysicalDevice::DmxUsbExternal);
    EXPECT_EQ(got.GetVendorId(), 0x0403);
    EXPECT_EQ(got.GetProductId(), 0x6001);
    EXPECT_EQ(got.GetSerialNumber(), 0x12345678u);
    EXPECT_EQ(got.GetIndex(), 3);

    std::string const malformed =
        "Malformed beacon message from " + std::string(PhysicalDeviceBeaconConsole.GetTextName(true).c_str());
    FromPeer(Bytes(UsbBytes.begin(), UsbBytes.begin() + 10));
    // Waiting for the error comes first, because it shows that the short body has been handled.
    // Only then does a count still at 1 prove that it did not reach OnBeacon.
    EXPECT_TRUE(testsupport::Eventually([&] { return m_log->Count(Os::Log::Error, malformed) == 1; }, 5000, 10));
    EXPECT_EQ(listener.Ids().size(), 1u);

    // Finalized, the listener hears nothing more.
    listener.Finalize();
    // This beacon may be handled before or after the second listener takes over. The test holds
    // either way: it asks that the second gets at least one and that the first stays at 1.
    FromPeer(UsbBytes);
    ASSERT_TRUE(second.Initialize());
    FromPeer(UsbBytes);
    ASSERT_TRUE(testsupport::Eventually([&] { return !second.Ids().empty(); }, 5000, 10));
    EXPECT_EQ(listener.Ids().size(), 1u);
}

TEST_F(PhysicalDeviceBeaconTest, SendFramesThirtyBytesToTheNode)
{
    // The accept runs on its own thread so that it is waiting while Send is called below. The
    // future of std::async joins that thread when destroyed, so the references the lambda captures
    // stay valid even if an ASSERT ends the test early.
    auto taken = std::async(std::launch::async, [&] {
        Net::Socket connection = m_listener->Accept(10000);
        // No connection or no frame gives empty bytes, so the comparison at the end fails instead
        // of reading a value that is not there.
        return connection.IsValid() ? RawTcpPeer::ReadFrame(connection, 10000).value_or(Bytes{}) : Bytes{};
    });
    m_peer->Announce();
    ASSERT_TRUE(Beacon::Send(PhysicalDeviceBeaconConsole, PhysicalDeviceBeaconUsb));
    testsupport::ByteStream guid;
    guid << ZubNet::GetGuid();
    // The guid in the frame is this node's own, as the sender, and not the console's that Send was
    // given as the target. The body is the same fourteen bytes that WriteBody gives.
    EXPECT_EQ(taken.get(), Concat({{0x90, 0x00}, guid.Bytes(), UsbBytes}));
}

} // namespace
