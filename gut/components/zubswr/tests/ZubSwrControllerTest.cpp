/*
 * Runs the reload controller over real UDP datagrams on loopback, first as the serving program
 * that answers announcements with a verdict, then as the device that announces itself and waits
 * for that verdict. The tests that use the network pass their body to Run, and inside it the LAN
 * framework is initialized before the reload framework built on it. Announcement and Answer build
 * the datagrams the fake peers send; Receive, the recorded log and the controller's table show
 * what came of them. Signals arrive on receiver threads, so Discoveries gathers them under a lock
 * and the tests wait for effects instead of reading them at once.
 */
#include "zubswr/tests/ReloadFixture.h"

#include "system/net/tests/Loopback.h"
#include "system/qorlib/thread_safety.h"
#include "zubswr/zubswr_controller.h"

#include <QMetaObject>
#include <QMetaType>
#include <QVariant>

#include <thread>

namespace zubswrtest {
namespace {

using namespace ZubSwr;

// The two addresses differ in the last byte only, 01 against 02. The table test announces DeviceB
// first and still expects DeviceA at index 0, so DeviceA must stay the smaller one.
HardwareAddress const DeviceA{0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x01};
HardwareAddress const DeviceB{0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x02};

Datagram Announcement(HardwareAddress const& address, software_id const& version, char const* text = "node")
{
    return ToBytes(EncodeDeviceDatagram(AnnounceType, DeviceMessage(address, version, text)));
}

// A caller can put a valid answer body under another message type, which tests the type check
// apart from the decoding.
Datagram Answer(HardwareAddress const& address, std::uint16_t state, std::uint16_t type = AnswerType)
{
    DeviceMessage message(address, ZubNet::GetVersion(), "");
    // The constructor takes address, version and text only, so the state is set afterwards and
    // before encoding.
    message.state = state;
    return ToBytes(EncodeDeviceDatagram(type, message));
}

// What txDeviceDiscovered gave, from the receiver threads.
struct Discoveries {
    qor::checked_mutex lock;
    // Filled by the signal and emptied by Take, which run on different threads; the lock is held
    // for each access.
    std::vector<Device> devices GUT_GUARDED_BY(lock);

    void Connect(Controller& controller)
    {
        // Connected without a context object, the lambda runs directly in the emitting thread,
        // which is why it locks. It captures this, so the object has to be alive whenever the
        // controller emits.
        QObject::connect(&controller, &Controller::txDeviceDiscovered, [this](Device const& device) {
            qor::checked_lock hold(lock);
            devices.push_back(device);
        });
    }
    std::vector<Device> Take()
    {
        qor::checked_lock hold(lock);
        // Leaves an empty list behind, so that a later Take returns only what was signalled since
        // this one.
        return std::exchange(devices, {});
    }
};

class ZubSwrControllerTest : public ReloadTest {};

TEST_F(ZubSwrControllerTest, AServingProgramAnswersEachAnnouncementWithItsVersionsVerdict)
{
    Run([&] {
        ZubNet::Framework lan;
        ASSERT_TRUE(lan.Initialize(Port));
        Framework reload(lan);
        // The argument true makes it serve: only then does an announcement get an answer. The
        // tests of the device side pass false.
        ASSERT_TRUE(reload.Initialize(true));
        Net::Socket device = UdpAt(PeerIp);

        software_id const own = ZubNet::GetVersion();
        struct Case {
            char const* name;
            software_id version;
            std::uint16_t state;
        };
        // The beta flag does not count, but the build number alone is not enough either: the last
        // case keeps the build and raises the major version, and must still come out as another
        // version.
        std::vector<Case> const cases = {
            {"the same version", own, StateSameVersion},
            {"the same build as a beta", software_id(own.major, own.minor, own.patch, own.build, true),
             StateSameVersion},
            {"another build", software_id(own.major, own.minor, own.patch, own.build + 1), StateOtherVersion},
            {"another major version", software_id(own.major + 1, 0, 0, own.build), StateOtherVersion},
        };
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name);
            SendTo(device, GroupAddress, Announcement(DeviceA, c.version, "rack 1"));
            Net::Address from;
            // The announcement went to the group, but the verdict comes back to the sending
            // socket's own address and port, so the same socket can wait for it.
            auto const reply = Receive(device, 2000, &from);
            ASSERT_TRUE(reply);
            auto const answer = DecodeDeviceDatagram(reply->data(), reply->size());
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->type, AnswerType);
            // The answer echoes the announced address, version and text, and only the state is the
            // server's. The expected version is therefore the device's, not the server's own.
            DeviceMessage expected(DeviceA, c.version, "rack 1");
            expected.state = c.state;
            EXPECT_EQ(answer->message, expected);
            EXPECT_EQ(from.GetHostIp(), Lan);
        }

        // An announcement cut short is logged and not answered.
        Datagram cut = Announcement(DeviceA, own);
        cut.pop_back();
        SendTo(device, GroupAddress, cut);
        // Waiting for the log line first proves that the datagram was handled. The 300 ms of
        // silence after it then mean a refusal and not a datagram still on its way.
        EXPECT_TRUE(Logged("Malformed validate message from 127.0.0.2:"));
        EXPECT_FALSE(Receive(device, 300));
    });
}

TEST_F(ZubSwrControllerTest, TheTableSignalsNewDevicesAndChangedVersionsOnly)
{
    Run([&] {
        ZubNet::Framework lan;
        ASSERT_TRUE(lan.Initialize(Port));
        // Not serving: it records and signals what it hears, and answers nothing.
        Framework reload(lan);
        Discoveries discoveries;
        // Connected before Initialize, so that no signal can be sent before someone listens.
        discoveries.Connect(reload.GetController());
        ASSERT_TRUE(reload.Initialize(false));
        Controller& controller = reload.GetController();
        Net::Socket first = UdpAt(PeerIp);
        // Same host, but another port chosen by the system. The table keeps the full address, so
        // this is enough to make the device appear to have moved.
        Net::Socket second = UdpAt(PeerIp);

        software_id const v1(3, 0, 0, 100);
        software_id const v2(3, 0, 0, 101);
        // Done once the table holds the announcement and the signals expected
        // came: the log line comes before either, the signal after the table.
        auto announce = [&](Net::Socket& from, HardwareAddress const& address, software_id const& version,
                            std::size_t expectedSignals) {
            SendTo(from, GroupAddress, Announcement(address, version, "rack"));
            auto const heard = [&] {
                for (Device const& device : controller.GetDevices())
                    if (device.hardwareAddress == address)
                        return device.version == version && device.address == from.GetAddress();
                return false;
            };
            // With no signals expected this wait ends at once, and the wait for the table below
            // does the work. With one expected, both must hold before the signals are taken.
            EXPECT_TRUE(testsupport::Eventually(
                [&] {
                    qor::checked_lock hold(discoveries.lock);
                    return discoveries.devices.size() >= expectedSignals;
                },
                2000, 5));
            EXPECT_TRUE(testsupport::Eventually(heard, 2000, 5));
            std::vector<Device> const signalled = discoveries.Take();
            // Also catches a surplus signal. One that comes too late for this call stays in the
            // list and raises the count of the next.
            EXPECT_EQ(signalled.size(), expectedSignals);
            return signalled;
        };

        std::vector<Device> signalled = announce(first, DeviceB, v1, 1);
        ASSERT_EQ(signalled.size(), 1u);
        EXPECT_EQ(signalled[0].hardwareAddress, DeviceB);
        EXPECT_EQ(signalled[0].version, v1);
        EXPECT_EQ(signalled[0].address, first.GetAddress());
        EXPECT_EQ(std::string(signalled[0].text.c_str()), "rack");
        // The controller has already recorded the announcement here, so silence shows that it does
        // not answer when not serving.
        EXPECT_FALSE(Receive(first, 300));

        // The same version again from elsewhere only moves the device.
        announce(second, DeviceB, v1, 0);
        // Entries are keyed by hardware address: a new sender address replaces the old one in the
        // same entry and adds none.
        ASSERT_EQ(controller.GetDevices().size(), 1u);
        EXPECT_EQ(controller.GetDevices()[0].address, second.GetAddress());

        signalled = announce(second, DeviceB, v2, 1);
        ASSERT_EQ(signalled.size(), 1u);
        EXPECT_EQ(signalled[0].version, v2);
        announce(first, DeviceA, v1, 1);

        std::vector<Device> const devices = controller.GetDevices();
        ASSERT_EQ(devices.size(), 2u);
        // Ordered by hardware address and not by arrival, as DeviceB was heard first.
        EXPECT_EQ(devices[0].hardwareAddress, DeviceA);
        EXPECT_EQ(devices[1].hardwareAddress, DeviceB);
        EXPECT_EQ(devices[1].version, v2);

        // Shut down empties the table.
        reload.Shutdown();
        EXPECT_TRUE(controller.GetDevices().empty());
    });
}

TEST_F(ZubSwrControllerTest, AReloadGoesToTheAddressLastHeardWithOnlyTheAddressAndState)
{
    Run([&] {
        ZubNet::Framework lan;
        ASSERT_TRUE(lan.Initialize(Port));
        Framework reload(lan);
        ASSERT_TRUE(reload.Initialize(true));
        Controller& controller = reload.GetController();
        Net::Socket device = UdpAt(PeerIp);

        // Nothing has been announced yet, so there is no address to send to: the call fails and
        // logs the device it missed.
        EXPECT_FALSE(controller.SendReload(DeviceA));
        EXPECT_TRUE(Logged("Device ID 00:1b:21:0a:0b:01 not found"));

        SendTo(device, GroupAddress, Announcement(DeviceA, ZubNet::GetVersion()));
        // Takes the answer to the announcement off the socket. Left there, it would be read below
        // in place of the reload command.
        ASSERT_TRUE(Receive(device, 2000));
        ASSERT_TRUE(controller.SendReload(DeviceA));
        Net::Address from;
        auto const command = Receive(device, 2000, &from);
        ASSERT_TRUE(command);
        // Version and text keep their defaults. Comparing the whole encoded datagram then shows
        // that the command carries nothing beyond the address and the state.
        DeviceMessage expected;
        expected.hardwareAddress = DeviceA;
        expected.state = StateReload;
        EXPECT_EQ(*command, ToBytes(EncodeDeviceDatagram(AnswerType, expected)));
        EXPECT_EQ(from.GetHostIp(), Lan);
    });
}

// The device side against a fake server: whatever else reaches the
// controller's socket is passed over, and the check waits on for its answer.
TEST_F(ZubSwrControllerTest, ACheckTakesOnlyItsOwnAnswerAndAReloadOnlyFromItsServer)
{
    Run([&] {
        ZubNet::Framework lan;
        ASSERT_TRUE(lan.Initialize(Port));
        Framework reload(lan);
        ASSERT_TRUE(reload.Initialize(false));
        Controller& controller = reload.GetController();
        HardwareAddress const own = controller.GetHardwareAddress();
        HardwareAddress other = own;
        // Inverting the last byte gives an address that differs from the controller's own whatever
        // that one is.
        other[5] ^= 0xFF;

        // Without a server the check gives up.
        nettest::Stopwatch watch;
        EXPECT_EQ(controller.CheckState("node"), StateNoAnswer);
        // The lower bound shows that the check really waited for an answer and did not return
        // early on some other error.
        EXPECT_GE(watch.Elapsed(), 1900);
        EXPECT_TRUE(Logged("Server reply timeout"));

        // This socket only hears announcements. The replies go out from the other two, so each
        // one's source address can be chosen.
        Net::Socket server = GroupListener();
        Net::Socket answering = UdpAt(PeerIp);
        Net::Socket stranger = UdpAt(StrangerIp);
        // Serves one check: takes the announcement, then sends each datagram in turn.
        auto check = [&](std::vector<std::pair<Net::Socket*, Datagram>> const& replies) {
            std::optional<std::uint16_t> result;
            // CheckState blocks until it has an answer or gives up, so it runs beside the fake
            // server. The result is read only after join, which is why it needs no lock.
            std::thread checking([&] { result = controller.CheckState("rack 7"); });
            Net::Address device;
            auto const announcement = Receive(server, 2000, &device);
            EXPECT_TRUE(announcement);
            // A plain test instead of ASSERT_TRUE: the lambda returns a value, and leaving it
            // before join would destroy a running thread and end the program.
            if (announcement) {
                auto const decoded = DecodeDeviceDatagram(announcement->data(), announcement->size());
                EXPECT_TRUE(decoded);
                EXPECT_EQ(decoded->type, AnnounceType);
                EXPECT_EQ(decoded->message, DeviceMessage(own, ZubNet::GetVersion(), "rack 7"));
                for (auto const& [from, bytes] : replies)
                    SendTo(*from, device, bytes);
            }
            checking.join();
            return result.value_or(0xFFFF);
        };

        Datagram shortReply = Answer(own, StateSameVersion);
        shortReply.resize(40);
        // Counted beforehand, so that the comparison below sees just the one line this check adds.
        std::size_t const malformed = Count("Malformed reply from server");
        // A reload before any answer has no server to come from.
        EXPECT_EQ(check({{&answering, shortReply},
                         {&answering, Answer(own, StateSameVersion, AnnounceType)},
                         {&answering, Answer(other, StateSameVersion)},
                         {&answering, Answer(own, 7)},
                         {&answering, Answer(own, StateReload)},
                         {&answering, Answer(own, StateOtherVersion)}}),
                  StateOtherVersion);
        // Five of the six replies are passed over, each for its own reason: too short, wrong type,
        // another device, unknown state 7, and a reload before any server had answered. The sixth
        // ends the check.
        EXPECT_EQ(Count("Malformed reply from server 127.0.0.2:"), malformed + 1);
        EXPECT_TRUE(Logged("Ignored message type 83f0 from 127.0.0.2:"));
        EXPECT_TRUE(Logged("Ignored answer for device "));
        EXPECT_TRUE(Logged("Ignored device state 7 from 127.0.0.2:"));
        EXPECT_EQ(Count("Ignored reload command from 127.0.0.2:"), 1u);
        // Neither the ignored command nor the ordinary verdict sets a reload source; it stays 0
        // until a reload is accepted.
        EXPECT_EQ(controller.GetReloadSource(), 0u);

        // The answering host may order the reload; another may not.
        EXPECT_EQ(check({{&stranger, Answer(own, StateReload)}, {&answering, Answer(own, StateReload)}}), StateReload);
        EXPECT_TRUE(Logged("Ignored reload command from 127.0.0.3:"));
        EXPECT_EQ(controller.GetReloadSource(), PeerIp);

        // A command that came while no check waited is the next check's answer.
        EXPECT_EQ(check({{&answering, Answer(own, StateSameVersion)}}), StateSameVersion);
        // Keeps the address the controller announces from, so that a datagram can be sent there
        // after the check has ended. The helper above does not hand it out.
        Net::Address device;
        {
            std::thread checking([&] { controller.CheckState("x"); });
            ASSERT_TRUE(Receive(server, 2000, &device));
            SendTo(answering, device, Answer(own, StateSameVersion));
            checking.join();
        }
        SendTo(answering, device, Answer(own, StateReload));
        // No reply is sent during this check, so StateReload can only come from the datagram
        // already waiting at the controller's socket.
        EXPECT_EQ(check({}), StateReload);
    });
}

TEST_F(ZubSwrControllerTest, AFailedInitializeLeavesItIdleAndMayBeTriedAgain)
{
    Run([&] {
        ZubNet::Framework lan;
        ASSERT_TRUE(lan.Initialize(Port));
        Framework reload(lan);
        Controller& controller = reload.GetController();

        // Another handler holds the announcements.
        struct Other : ZubNet::Server::RawMessageHandler {
            bool HandleRawMessage(Net::Stream&) override { return true; }
        } other;
        // Holding the message type makes the controller's own registration fail, and with it
        // Initialize.
        ASSERT_TRUE(lan.GetServer().RegisterRaw(AnnounceType, other));
        EXPECT_FALSE(reload.Initialize(true));
        EXPECT_FALSE(controller.IsInitialized());
        EXPECT_FALSE(reload.GetLoader().IsInitialized());
        // A failed start has to leave nothing behind: no initialized part and no hold on the
        // group, or the second attempt would begin from a half-made state.
        EXPECT_EQ(Members(lan), 0u);
        EXPECT_EQ(controller.CheckState("node"), StateNoAnswer);

        ASSERT_TRUE(lan.GetServer().UnregisterRaw(AnnounceType));
        EXPECT_TRUE(reload.Initialize(true));
        EXPECT_TRUE(controller.IsInitialized());
        // The controller and the repository each hold the group.
        EXPECT_EQ(Members(lan), 2u);
        reload.Shutdown();
        EXPECT_FALSE(controller.IsInitialized());
        EXPECT_EQ(Members(lan), 0u);
        // Its registration went with it.
        EXPECT_FALSE(lan.GetServer().UnregisterRaw(AnnounceType));

        // A stopped LAN framework gives no answer either.
        ASSERT_TRUE(reload.Initialize(false));
        lan.Shutdown();
        nettest::Stopwatch watch;
        EXPECT_EQ(controller.CheckState("node"), StateNoAnswer);
        // Well below the wait of about two seconds for a missing server: with the LAN framework
        // stopped, the check returns without waiting.
        EXPECT_LT(watch.Elapsed(), 500);
    });
}

// Uses type information only and initializes neither framework, so it needs no namespace and no
// root.
TEST_F(ZubSwrControllerTest, DevicesTravelAsTheirNamedMetaType)
{
    ZubNet::Framework lan;
    Framework reload(lan);
    EXPECT_TRUE(QMetaType::fromName("ZubSwr::Device").isValid());
    QMetaObject const* meta = reload.GetController().metaObject();
    EXPECT_STREQ(meta->className(), "ZubSwr::Controller");
    // The lookup compares the signature as text and gives -1 if it is not found, so the argument
    // type must be spelled with its namespace.
    EXPECT_GE(meta->indexOfSignal("txDeviceDiscovered(ZubSwr::Device)"), 0);
    Controller& controller = reload.GetController();
    // The handler base may lie at another address than the object itself. The static_cast makes
    // the same adjustment that the cast by name has to make.
    EXPECT_EQ(controller.qt_metacast("ZubNet::Server::RawMessageHandler"),
              static_cast<ZubNet::Server::RawMessageHandler*>(&controller));
    EXPECT_EQ(controller.qt_metacast("ZubSwr::Controller"), &controller);

    Device device;
    device.hardwareAddress = DeviceA;
    device.text = "rack";
    QVariant const variant = QVariant::fromValue(device);
    EXPECT_EQ(variant.value<Device>(), device);
}

} // namespace
} // namespace zubswrtest
