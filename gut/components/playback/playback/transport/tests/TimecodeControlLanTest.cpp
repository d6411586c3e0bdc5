// The timecode control transceiver on a real LAN framework in a network
// namespace of the test's own: listening follows the signals' connections,
// the multicast commands' bytes on base + 13, enable over TCP alone, and
// what each command from another node emits, cut ones and unknown ones
// emitting nothing.

#include "playback/playback/transport/pb_timecode_control.h"
#include "playback/playback/transport/pb_timecode_messages.h"

#include "system/qorlib/thread_safety.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/lan/GroupSocket.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RawTcpPeer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t ControlPort = 6600;
constexpr std::uint16_t ControlPeerTcpPort = 6610;
constexpr Net::HostIp ControlGroup = ZubNet::Framework::MulticastBase(ControlPort) + pb::Timecode::ControlGroupOffset;

pb::Timecode::Id const ControlId(3, VirtualDevice::Id(VirtualDevice::Timecode, 1));
Gut::Guid const ControlPeerGuid(19, 5, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 9, 9, 5}));

// Uses the program's own writer, so a comparison with it checks sender, command and frame but not
// the layout by itself; the tests compare sizes apart from it. The frame goes into the bytes for a
// jump only: 45 bytes against 28.
Bytes ControlMessage(Gut::Guid const& sender, std::uint16_t command, Hardware::Timecode::Frame const& jump = {})
{
    testsupport::ByteStream out;
    pb::Timecode::WriteControlMessage(out, sender, command, ControlId, jump);
    return out.Bytes();
}

// Every signal's arrivals, by name, in order.
class SignalLog {
public:
    // Connecting is also what makes the transceiver listen. The connections have no receiver
    // object, so the slots run directly on whichever thread emits, and Add has to lock.
    explicit SignalLog(pb::Timecode::ControlTransceiver& control)
    {
        auto const record = [this](char const* name) {
            return [this, name](pb::Timecode::Id const& id, Gut::Guid const& sender) { Add(name, id, sender); };
        };
        m_connections = {
            QObject::connect(&control, &pb::Timecode::ControlTransceiver::queryReceived, record("query")),
            QObject::connect(&control, &pb::Timecode::ControlTransceiver::enableReceived, record("enable")),
            QObject::connect(&control, &pb::Timecode::ControlTransceiver::disableReceived, record("disable")),
            QObject::connect(&control, &pb::Timecode::ControlTransceiver::enabledReceived, record("enabled")),
            QObject::connect(&control, &pb::Timecode::ControlTransceiver::disabledReceived, record("disabled")),
            QObject::connect(&control, &pb::Timecode::ControlTransceiver::startReceived, record("start")),
            QObject::connect(&control, &pb::Timecode::ControlTransceiver::stopReceived, record("stop")),
            QObject::connect(
                &control, &pb::Timecode::ControlTransceiver::jumpReceived,
                [this](pb::Timecode::Id const& id, Gut::Guid const& sender, Hardware::Timecode::Frame const& frame) {
                    Add("jump " + frame.toString(), id, sender);
                }),
        };
    }
    // The slots hold this object's address and no receiver ends them by being destroyed, so they
    // are disconnected by hand before the members go.
    ~SignalLog()
    {
        for (QMetaObject::Connection const& connection : m_connections)
            QObject::disconnect(connection);
    }
    // Returns a copy made under the lock, so a test can poll it while commands still arrive on
    // another thread.
    std::vector<std::string> Names() const
    {
        qor::checked_lock const lock(m_mutex);
        return m_names;
    }

private:
    void Add(std::string const& name, pb::Timecode::Id const& id, Gut::Guid const& sender)
    {
        qor::checked_lock const lock(m_mutex);
        EXPECT_EQ(id, ControlId);
        EXPECT_EQ(sender, ControlPeerGuid);
        m_names.push_back(name);
    }
    mutable qor::checked_mutex m_mutex;
    std::vector<std::string> m_names GUT_GUARDED_BY(m_mutex);
    std::vector<QMetaObject::Connection> m_connections;
};

// Only there to be registered: a server that refuses it already has a handler for that message
// type. It reads nothing from the stream.
class ControlProbeHandler : public ZubNet::Server::MessageHandler {
public:
    bool IsAuthNeeded() const override { return false; }
    bool IsAuthProvider() const override { return false; }
    bool HandleMessage(Net::Stream&, Gut::Guid const&) override { return true; }
};

class TimecodeControlLanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so the framework is not started outside a namespace of
        // the test's own, where its traffic could reach the machine's real network.
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        ASSERT_TRUE(ZubNet::Get()->Initialize(ControlPort));
    }
    // GoogleTest calls this after a skip or a failed assertion in SetUp too, so Shutdown also runs
    // when Initialize did not.
    void TearDown() override { ZubNet::Get()->Shutdown(); }

    // Listening has two halves, membership of the multicast group and a handler for the message
    // type on the server, and they have to come and go together. A mismatch fails the calling
    // test, even one that expects false.
    static bool Listening()
    {
        bool const inGroup = ZubNet::Get()->GetUdpListener().GetGroups().count(ControlGroup) != 0;
        ControlProbeHandler probe;
        ZubNet::Server& server = ZubNet::Get()->GetServer();
        bool const taken = !server.Register(pb::Timecode::ControlMessageType, probe);
        // The probe got in, so the type was free. It has to come out again before it goes out of
        // scope, and because the next call would otherwise find the type taken.
        if (!taken)
            server.Unregister(pb::Timecode::ControlMessageType);
        EXPECT_EQ(inGroup, taken);
        return inGroup && taken;
    }
};

TEST_F(TimecodeControlLanTest, ListeningFollowsTheConnections)
{
    pb::Timecode::ControlTransceiver control(*ZubNet::Get());
    EXPECT_FALSE(Listening());
    // Two different signals, so that listening is seen to depend on the connections of the object
    // as a whole: it goes on after the first disconnection and ends with the second.
    auto const first = QObject::connect(&control, &pb::Timecode::ControlTransceiver::enabledReceived,
                                        [](pb::Timecode::Id const&, Gut::Guid const&) {});
    auto const second = QObject::connect(&control, &pb::Timecode::ControlTransceiver::disabledReceived,
                                         [](pb::Timecode::Id const&, Gut::Guid const&) {});
    EXPECT_TRUE(Listening());
    QObject::disconnect(first);
    EXPECT_TRUE(Listening());
    QObject::disconnect(second);
    EXPECT_FALSE(Listening());

    // A connection to something else of the object's is not listening.
    auto const other = QObject::connect(&control, &QObject::objectNameChanged, [] {});
    EXPECT_FALSE(Listening());
    QObject::disconnect(other);
}

TEST_F(TimecodeControlLanTest, DestroyedWhileConnectedItStopsListening)
{
    {
        pb::Timecode::ControlTransceiver control(*ZubNet::Get());
        QObject::connect(&control, &pb::Timecode::ControlTransceiver::stopReceived,
                         [](pb::Timecode::Id const&, Gut::Guid const&) {});
        EXPECT_TRUE(Listening());
    }
    // The connection was not taken away first, so it is the destructor that left the group and
    // gave up the message type.
    EXPECT_FALSE(Listening());
}

// A slot that waits for the thread disconnecting it (a receiver's own lock,
// held while it disconnects) must not hold that disconnection up.
TEST_F(TimecodeControlLanTest, TheLastDisconnectionDoesNotWaitForACommandBeingDelivered)
{
    testsupport::FakePeer peer(ControlPeerGuid, 0x7F000002, ControlPort);
    ASSERT_TRUE(testsupport::MakeKnown(*ZubNet::Get(), peer));
    pb::Timecode::ControlTransceiver control(*ZubNet::Get());
    qor::checked_mutex receiverLock;
    std::atomic<bool> entered{false};
    std::atomic<int> delivered{0};
    auto const connection = QObject::connect(&control, &pb::Timecode::ControlTransceiver::stopReceived,
                                             [&](pb::Timecode::Id const&, Gut::Guid const&) {
                                                 // Set before the lock is asked for, since the test
                                                 // waits for it while holding that lock.
                                                 entered.store(true);
                                                 qor::checked_lock const lock(receiverLock);
                                                 delivered.fetch_add(1);
                                             });
    // Taken before the command is sent, so that the slot is sure to block in the middle of its
    // delivery.
    qor::checked_lock held(receiverLock);
    peer.SendTo(ControlMessage(ControlPeerGuid, pb::Timecode::CommandStop), Net::Address(ControlGroup, ControlPort));
    ASSERT_TRUE(testsupport::Eventually([&] { return entered.load(); }, 3000, 5));

    // Runs on another thread because this one holds the lock the slot waits for: a disconnection
    // that waited for the slot would otherwise hang the test here instead of failing it after 5
    // seconds.
    auto disconnecting = std::async(std::launch::async, [&] { return QObject::disconnect(connection); });
    bool const returned = disconnecting.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    held.unlock(); // lets a waiting disconnection end, so that the test does
    EXPECT_TRUE(returned) << "the disconnection waited for the slot that waits for it";
    EXPECT_TRUE(disconnecting.get());
    // The disconnection does not cancel the call in progress; it finishes once, after the lock is
    // free.
    EXPECT_TRUE(testsupport::Eventually([&] { return delivered.load() == 1; }, 3000, 5));
    EXPECT_FALSE(Listening());
}

// The last disconnection does not wait for a command being delivered; the
// destructor does, so that the command's emission never runs on a freed
// object.
TEST_F(TimecodeControlLanTest, TheDestructorWaitsForACommandAWithdrawnListeningStillDelivers)
{
    testsupport::FakePeer peer(ControlPeerGuid, 0x7F000002, ControlPort);
    ASSERT_TRUE(testsupport::MakeKnown(*ZubNet::Get(), peer));
    auto control = std::make_unique<pb::Timecode::ControlTransceiver>(*ZubNet::Get());
    std::promise<void> gate;
    std::shared_future<void> const opened = gate.get_future().share();
    std::atomic<bool> entered{false};
    std::atomic<bool> slotEnded{false};
    auto const connection = QObject::connect(control.get(), &pb::Timecode::ControlTransceiver::stopReceived,
                                             [&](pb::Timecode::Id const&, Gut::Guid const&) {
                                                 entered.store(true);
                                                 // The limit ends the slot even if the gate is not
                                                 // opened, so a destructor waiting for it cannot hang
                                                 // for good.
                                                 opened.wait_for(std::chrono::seconds(10));
                                                 slotEnded.store(true);
                                             });
    peer.SendTo(ControlMessage(ControlPeerGuid, pb::Timecode::CommandStop), Net::Address(ControlGroup, ControlPort));
    ASSERT_TRUE(testsupport::Eventually([&] { return entered.load(); }, 3000, 5));
    EXPECT_TRUE(QObject::disconnect(connection));
    EXPECT_FALSE(Listening());

    auto destroying = std::async(std::launch::async, [&] {
        // slotEnded is read straight after the destructor: true means that it waited for the slot
        // to finish.
        control.reset();
        return slotEnded.load();
    });
    // Still waiting after 300 ms is what is wanted, but a slow start of the thread would look the
    // same; the value of slotEnded read above is the firmer check.
    bool const early = destroying.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
    // Opened before the checks: the future of std::async waits for its thread when it is
    // destroyed, so a test that ended with the gate shut would sit out the slot's limit.
    gate.set_value();
    EXPECT_FALSE(early) << "the destructor returned while a command was being delivered";
    ASSERT_EQ(destroying.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(destroying.get());
}

// Qt calls the disconnection of a receiver being destroyed under its own
// lock of that receiver, which a delivery to it by queued connection takes:
// receivers made and destroyed on their threads while commands keep coming
// must each be gone in time, while listening starts again beside a
// withdrawn one that still delivers.
TEST_F(TimecodeControlLanTest, ReceiversDestroyedWhileCommandsComeEndInTime)
{
    testsupport::FakePeer peer(ControlPeerGuid, 0x7F000002, ControlPort);
    ASSERT_TRUE(testsupport::MakeKnown(*ZubNet::Get(), peer));
    pb::Timecode::ControlTransceiver control(*ZubNet::Get());
    std::atomic<bool> flooding{true};
    std::atomic<int> delivered{0};
    std::thread flood([&] {
        Bytes const stop = ControlMessage(ControlPeerGuid, pb::Timecode::CommandStop);
        // The flag ends the flood; the count is a limit should it not be cleared. With at least
        // 100 microseconds a turn, 200,000 turns last 20 seconds or more.
        for (int i = 0; i < 200000 && flooding.load(); ++i) {
            peer.SendTo(stop, Net::Address(ControlGroup, ControlPort));
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    // The commands come through before the receivers do.
    auto const heard = QObject::connect(&control, &pb::Timecode::ControlTransceiver::stopReceived,
                                        [&](pb::Timecode::Id const&, Gut::Guid const&) { delivered.fetch_add(1); });
    EXPECT_TRUE(testsupport::Eventually([&] { return delivered.load() > 2; }, 3000, 1));
    // From here on no connection is left between rounds, so each round makes the transceiver start
    // listening and stop again.
    QObject::disconnect(heard);
    // Only queued connections: Qt makes a direct call into a receiver that
    // another thread destroys no safer than the receiver's own code does.
    constexpr int Rounds = 40;
    int ended = 0;
    for (int round = 0; round < Rounds; ++round) {
        // The receiver belongs to the thread that makes it, which runs no event loop: queued
        // deliveries are posted to it but the slot does not run, and they are discarded when the
        // receiver is destroyed at the end of the lambda.
        auto receiving = std::async(std::launch::async, [&] {
            QObject receiver;
            QObject::connect(
                &control, &pb::Timecode::ControlTransceiver::stopReceived, &receiver,
                [](pb::Timecode::Id const&, Gut::Guid const&) {}, Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        // A wait with a limit, since a deadlock would not end by itself. Returning from the test
        // is no way out of one: the future's destructor would wait for the same thread, hence the
        // abort.
        if (receiving.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "a receiver's destruction waited for a delivery that waits for it, round " << round;
            // Both threads wait for each other for good.
            std::abort();
        }
        ++ended;
    }
    flooding.store(false);
    flood.join();
    EXPECT_EQ(ended, Rounds);
    EXPECT_FALSE(Listening());
}

TEST_F(TimecodeControlLanTest, MulticastCommandsAndTheirBytes)
{
    // Joined before anything is sent, since multicast datagrams sent earlier would be missed.
    testsupport::GroupSocket group(ControlGroup, ControlPort);
    // Nothing is connected to it, so the sends are shown to work without listening.
    pb::Timecode::ControlTransceiver const control(*ZubNet::Get());
    using Send = bool (pb::Timecode::ControlTransceiver::*)(pb::Timecode::Id const&) const;
    struct Case {
        Send send;
        std::uint16_t command;
    };
    // Command 1, enable, is left out because it goes by TCP, and jump because it takes a frame and
    // so has another signature.
    Case const cases[] = {
        {&pb::Timecode::ControlTransceiver::SendQuery, 0},    {&pb::Timecode::ControlTransceiver::SendEnabled, 2},
        {&pb::Timecode::ControlTransceiver::SendStart, 3},    {&pb::Timecode::ControlTransceiver::SendDisable, 4},
        {&pb::Timecode::ControlTransceiver::SendDisabled, 5}, {&pb::Timecode::ControlTransceiver::SendStop, 6},
    };
    for (Case const& c : cases) {
        EXPECT_TRUE((control.*c.send)(ControlId)) << c.command;
        std::vector<Bytes> const got = group.Take(pb::Timecode::ControlMessageType, 1, 2000);
        ASSERT_EQ(got.size(), 1u) << c.command;
        EXPECT_EQ(got[0].size(), 28u);
        EXPECT_EQ(got[0], ControlMessage(ZubNet::GetGuid(), c.command)) << c.command;
    }
    Hardware::Timecode::Frame const at(1, 2, 3, 4);
    EXPECT_TRUE(control.SendJump(ControlId, at));
    std::vector<Bytes> const jump = group.Take(pb::Timecode::ControlMessageType, 1, 2000);
    ASSERT_EQ(jump.size(), 1u);
    EXPECT_EQ(jump[0].size(), 45u);
    EXPECT_EQ(jump[0], ControlMessage(ZubNet::GetGuid(), pb::Timecode::CommandJump, at));
}

TEST_F(TimecodeControlLanTest, EnableGoesByTcpToOneNodeOnly)
{
    testsupport::GroupSocket group(ControlGroup, ControlPort);
    // The listener is open on the port the fake peer is set up with before the peer is made known,
    // so that the connection finds it.
    testsupport::RawTcpPeer listening(8, Net::Address(Net::HostIp(0x7F000002), Net::HostPort(ControlPeerTcpPort)));
    testsupport::FakePeer peer(ControlPeerGuid, 0x7F000002, ControlPort, ControlPeerTcpPort);
    ASSERT_TRUE(testsupport::MakeKnown(*ZubNet::Get(), peer));
    pb::Timecode::ControlTransceiver const control(*ZubNet::Get());

    EXPECT_TRUE(control.SendEnable(ControlPeerGuid, ControlId));
    Net::Socket connection = listening.Accept();
    ASSERT_TRUE(connection.IsValid());
    std::optional<Bytes> const frame = testsupport::RawTcpPeer::ReadFrame(connection);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(*frame, ControlMessage(ZubNet::GetGuid(), pb::Timecode::CommandEnable));
    // An absence can only be seen by waiting, here for 300 ms, and the check comes after the TCP
    // frame was read, so the enable has surely been sent.
    EXPECT_TRUE(group.Take(pb::Timecode::ControlMessageType, 1, 300).empty()) << "never on UDP";

    Gut::Guid const unknown(19, 77, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 7, 7, 7}));
    EXPECT_FALSE(control.SendEnable(unknown, ControlId));
}

TEST_F(TimecodeControlLanTest, CommandsFromAnotherNodeComeOutAsSignals)
{
    testsupport::FakePeer peer(ControlPeerGuid, 0x7F000002, ControlPort);
    ASSERT_TRUE(testsupport::MakeKnown(*ZubNet::Get(), peer));
    pb::Timecode::ControlTransceiver control(*ZubNet::Get());
    SignalLog received(control);
    pb::Timecode::ControlLogContext();
    // Lets debug messages through, which the unknown command's count at the end needs.
    testsupport::ScopedLogMask const debug("PB.Timecode.Control", Os::Log::All);
    testsupport::ScopedLogRecorder log;
    Net::Address const group(ControlGroup, ControlPort);

    // Commands 0 to 6 include enable: one that comes by multicast is emitted too, though
    // SendEnable itself uses TCP.
    for (std::uint16_t command = 0; command < 7; ++command)
        peer.SendTo(ControlMessage(ControlPeerGuid, command), group);
    Bytes const jump =
        ControlMessage(ControlPeerGuid, pb::Timecode::CommandJump, Hardware::Timecode::Frame(0, 1, 2, 3));
    peer.SendTo(Bytes(jump.begin(), jump.end() - 1), group);    // cut inside the frame
    peer.SendTo(Bytes(jump.begin(), jump.begin() + 22), group); // cut inside the id
    peer.SendTo(ControlMessage(ControlPeerGuid, 9), group);
    // The good jump goes last, so its arrival shows that the cut and unknown commands before it
    // were dealt with, and the log can be counted without another wait.
    peer.SendTo(jump, group);

    std::vector<std::string> const expected = {"query",   "enable",   "enabled", "start",
                                               "disable", "disabled", "stop",    "jump 00:01:02:03"};
    // At least, not exactly, that many: an extra arrival ends the wait and then fails the
    // comparison.
    ASSERT_TRUE(testsupport::Eventually([&] { return received.Names().size() >= expected.size(); }, 3000, 10));
    EXPECT_EQ(received.Names(), expected);
    std::string const name = ControlPeerGuid.GetTextName(true).c_str();
    EXPECT_EQ(log->Count(Os::Log::Error, "Malformed command from " + name), 2u);
    EXPECT_EQ(log->Count(Os::Log::Debug, "Unknown command 9 from " + name), 1u);
}

} // namespace
