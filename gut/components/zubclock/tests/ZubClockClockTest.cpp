#include "zubclock/zubclock_clock.h"

#include "zubnet/framework/zubnet.h"

#include "system/net/tests/Loopback.h"
#include "system/net/udpstream.h"
#include "testsupport/lan/GroupSocket.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/InNetNamespace.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ZubClock;

Gut::Guid Node(unsigned int index)
{
    Gut::DeviceId device;
    for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
        device[i] = static_cast<std::uint8_t>(index * 0x11);
    return Gut::Guid(3, index, device);
}

// A datagram as the message server hands it on: the stream past the LAN
// header, with the sender guid the header carried.
bool Deliver(Clock& clock, std::vector<std::uint8_t> const& bytes, std::size_t size = 0)
{
    Net::UdpStream stream;
    stream.write(bytes.data(), static_cast<unsigned int>(size ? size : bytes.size()));
    std::uint16_t type = 0;
    Gut::Guid sender;
    stream >> type >> sender;
    EXPECT_EQ(type, Message::Type);
    return clock.HandleMessage(stream, sender);
}

ZubNet::Node::Attributes Record(Gut::Guid const& guid)
{
    ZubNet::Node::Attributes attrs;
    attrs.m_guid = guid;
    return attrs;
}

void NodeEvent(Clock& clock, unsigned int event, Gut::Guid const& node)
{
    clock.HandleEvent(event, Record(node), Record(node));
}

// Another taker of the clock's message type, to see whether it is free.
class OtherHandler : public ZubNet::Server::MessageHandler {
public:
    bool IsAuthNeeded() const override { return false; }
    bool IsAuthProvider() const override { return false; }
    bool HandleMessage(Net::Stream&, Gut::Guid const&) override { return true; }
};

constexpr std::uint16_t Port = 6650;
constexpr Net::HostIp Group = ZubNet::Framework::MulticastBase(Port) + Clock::GroupOffset;

// Another node's multicast socket in the clock's group.
class GroupSocket : public testsupport::GroupSocket {
public:
    explicit GroupSocket(Net::HostIp group) : testsupport::GroupSocket(group, Port, nettest::Loopback) {}
    std::vector<std::vector<std::uint8_t>> Take(std::size_t count, unsigned int ms)
    {
        return testsupport::GroupSocket::Take(Message::Type, count, ms);
    }
};

std::vector<std::uint8_t> Reply(Gut::Guid const& server, std::uint32_t syncTime, std::uint32_t serverTime);

// A node of the test's on loopback with a unicast socket of its own, which
// its announcement names: the framework then validates it and reaches it
// by guid.
class PeerNode {
public:
    PeerNode(ZubNet::Framework& framework, Gut::Guid const& guid)
        : m_framework(framework), m_guid(guid), m_socket(nettest::BoundUdp(m_address))
    {}

    void Announce()
    {
        ZubNet::Node::Attributes attrs;
        attrs.m_version = ZubNet::GetVersion();
        attrs.m_guid = m_guid;
        attrs.m_runState = Gut::Running;
        attrs.m_udpPort = m_address.GetHostPort();
        testsupport::ByteStream out;
        ZubNet::Node::WriteAnnouncement(out, attrs, false);
        Send(out.Bytes());
    }
    bool Known() const { return m_framework.GetAttributesManager().GetAttributes(m_guid, true).GetGuid().IsValid(); }

    // To the framework's unicast socket.
    void Send(std::vector<std::uint8_t> const& bytes)
    {
        EXPECT_EQ(m_socket.SendTo(bytes.data(), bytes.size(), m_framework.GetUdpListener().GetUnicastAddress(), 1000),
                  static_cast<int>(bytes.size()));
    }
    // The next clock message that reaches this node within `ms`.
    std::optional<Message::Decoded> Receive(unsigned int ms)
    {
        auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (int i = 0; i < 100 && std::chrono::steady_clock::now() < end; ++i) {
            std::uint8_t buffer[1500];
            Net::Address from;
            int const size = m_socket.ReceiveFrom(buffer, sizeof buffer, from, ms);
            if (size <= 0)
                break;
            auto const decoded = Message::Decode(buffer, static_cast<std::size_t>(size));
            if (decoded.message)
                return decoded.message;
        }
        return std::nullopt;
    }

private:
    ZubNet::Framework& m_framework;
    Gut::Guid const m_guid;
    Net::Address m_address;
    Net::Socket m_socket;
};

std::vector<std::uint8_t> Reply(Gut::Guid const& server, std::uint32_t syncTime, std::uint32_t serverTime)
{
    auto const bytes = Message::EncodeSyncReply(server, syncTime, serverTime);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> Request(Gut::Guid const& requester, std::uint32_t syncTime)
{
    auto const bytes = Message::EncodeSync(requester, syncTime);
    return {bytes.begin(), bytes.end()};
}

// The local clock of every clock the tests make: a pause, a plain function,
// reaches it.
testsupport::ManualClock g_clock;
std::uint32_t LocalNow()
{
    return g_clock.Wall().Stamp();
}

// The pauses of the first requests pass on the manual clock at once; a test
// may answer the requests sent so far meanwhile.
std::function<void()> OnPause;
void ManualPause(unsigned int ms)
{
    g_clock.Advance(ms);
    if (OnPause)
        OnPause();
}

class ZubClockClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_clock.SetWall(100000);
        OnPause = nullptr;
    }
    void TearDown() override { OnPause = nullptr; }

    std::unique_ptr<Clock> MakeClock(Gut::Guid const& self)
    {
        Clock::Seams seams;
        seams.self = self;
        seams.localClock = &g_clock.Wall();
        seams.pause = &ManualPause;
        seams.timers = &m_timers;
        auto clock = std::make_unique<Clock>(m_framework, seams);
        QObject::connect(clock.get(), &Clock::timeWarped, [this](Os::TimeMs const& time) { m_warps.push_back(time); });
        return clock;
    }

    // A reply whose server time puts the network time `networkNow` at the
    // current local time, for a request sent `trip` ms ago.
    std::vector<std::uint8_t> ReplyFor(Gut::Guid const& server, std::uint32_t networkNow, std::uint32_t trip = 4)
    {
        std::uint32_t const now = LocalNow();
        return Reply(server, now - trip, networkNow - trip / 2);
    }

    // Runs the body in a network namespace of its own, with the framework
    // started on loopback there.
    void OnLoopbackSession(std::function<void()> const& body)
    {
        GUT_RUN_IN_NET_NAMESPACE([&] {
            ASSERT_TRUE(m_framework.Initialize(Port));
            body();
            m_framework.Shutdown();
        });
    }

    ZubNet::Framework m_framework;
    ZubNet::TimerManager m_timers;
    std::vector<Os::TimeMs> m_warps;
};

TEST_F(ZubClockClock, ReplyOffsetIsServerTimePlusHalfTheRoundTrip)
{
    auto clock = MakeClock(Node(5));
    EXPECT_EQ(std::uint32_t(clock->GetTime()), 100000u);
    // Sent at 99990, answered with 50000: half of the 10 ms (rounded up) later it is 50005.
    EXPECT_TRUE(Deliver(*clock, Reply(Node(3), 99990, 50000)));
    EXPECT_EQ(std::uint32_t(clock->GetTime()), 50005u);
    EXPECT_EQ(clock->GetOffset(), 100000u - 50005u);
    EXPECT_EQ(clock->GetServer(), Node(3));
    EXPECT_FALSE(clock->IsServer());
    // An odd trip rounds up: 11 ms gives 6.
    EXPECT_TRUE(Deliver(*clock, Reply(Node(3), 99989, 60000)));
    EXPECT_EQ(std::uint32_t(clock->GetTime()), 60006u);
    g_clock.Advance(1000);
    EXPECT_EQ(std::uint32_t(clock->GetTime()), 61006u);
    // The first reply's jump was no warp; the second jump of 10 s was.
    ASSERT_EQ(m_warps.size(), 1u);
    EXPECT_EQ(std::uint32_t(m_warps[0]), 60006u);
}

TEST_F(ZubClockClock, TimeWarpThresholds)
{
    // The change of the offset, read signed: network time back by 25 or more,
    // or forward by 26 or more, is a jump.
    struct Case {
        std::int32_t offsetChange;
        bool warp;
    };
    Case const cases[] = {{25, true}, {24, false}, {-25, false},   {-26, true},    {0, false},
                          {1, false}, {-1, false}, {100000, true}, {-100000, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.offsetChange);
        m_warps.clear();
        auto clock = MakeClock(Node(5));
        Deliver(*clock, ReplyFor(Node(3), 20000));
        EXPECT_TRUE(m_warps.empty()) << "the first reply sets the offset without a signal";
        std::uint32_t const before = clock->GetOffset();
        g_clock.Advance(5000);
        Deliver(*clock, ReplyFor(Node(3), 25000 - c.offsetChange));
        EXPECT_EQ(static_cast<std::int32_t>(clock->GetOffset() - before), c.offsetChange);
        ASSERT_EQ(m_warps.size(), c.warp ? 1u : 0u);
        if (c.warp) {
            EXPECT_EQ(std::uint32_t(m_warps[0]), std::uint32_t(clock->GetTime()));
        }
    }
}

TEST_F(ZubClockClock, WrapOfTheServerTimeSignalsOnce)
{
    auto clock = MakeClock(Node(5));
    std::uint32_t network = 0xFFFEFF00u;
    Deliver(*clock, ReplyFor(Node(3), network));
    m_warps.clear();
    // Replies every 5 s, the offset steady, from below the wrap to past it.
    for (int i = 0; i < 30; ++i) {
        g_clock.Advance(5000);
        network += 5000;
        Deliver(*clock, ReplyFor(Node(3), network));
    }
    ASSERT_EQ(m_warps.size(), 1u);
    EXPECT_LE(std::uint32_t(m_warps[0]), 0xFFFFu);
}

TEST_F(ZubClockClock, LowestGuidThatAnswersServes)
{
    auto clock = MakeClock(Node(9));
    Deliver(*clock, ReplyFor(Node(5), 1000));
    EXPECT_EQ(clock->GetServer(), Node(5));
    std::uint32_t const offset = clock->GetOffset();

    // A higher guid is a second server: not heard.
    Deliver(*clock, ReplyFor(Node(7), 900000));
    EXPECT_EQ(clock->GetServer(), Node(5));
    EXPECT_EQ(clock->GetOffset(), offset);
    EXPECT_TRUE(m_warps.empty());

    // A lower one takes over, and its jump is a warp.
    Deliver(*clock, ReplyFor(Node(2), 900000));
    EXPECT_EQ(clock->GetServer(), Node(2));
    EXPECT_EQ(std::uint32_t(clock->GetTime()), 900000u);
    EXPECT_EQ(m_warps.size(), 1u);
}

TEST_F(ZubClockClock, StartsOnlyOnARunningSession)
{
    auto clock = MakeClock(Node(6));
    EXPECT_FALSE(clock->Initialize()) << "the framework has no session";
    EXPECT_FALSE(clock->IsInitialized());
    EXPECT_TRUE(m_framework.GetUdpListener().GetGroups().empty());
    OtherHandler other;
    EXPECT_TRUE(m_framework.GetServer().Register(Message::Type, other)) << "the message type was left free";
    m_framework.GetServer().Unregister(Message::Type);
}

TEST_F(ZubClockClock, TakesItsGroupAndMessagesAndTheScheduleOfRequests)
{
    OnLoopbackSession([&] {
        GroupSocket group(Group);
        // Ten requests 25 ms apart on the injected clock, then the timer's period.
        auto const owned = MakeClock(Node(4));
        Clock& clock = *owned;
        ASSERT_TRUE(clock.Initialize());
        EXPECT_EQ(clock.GetGroup(), Group);
        EXPECT_EQ(m_framework.GetUdpListener().GetGroups().count(Group), 1u);
        OtherHandler other;
        EXPECT_FALSE(m_framework.GetServer().Register(Message::Type, other)) << "the clock holds its type";

        auto const sent = group.Take(10, 1000);
        ASSERT_EQ(sent.size(), 10u);
        std::uint32_t previous = 0;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(sent[i].size(), Message::SyncSize);
            auto const decoded = Message::Decode(sent[i].data(), sent[i].size());
            ASSERT_TRUE(decoded.message);
            EXPECT_EQ(decoded.message->command, Message::CommandSync);
            EXPECT_EQ(decoded.message->sender, Node(4));
            // Each carries the local clock when it was sent.
            if (i > 0) {
                EXPECT_EQ(decoded.message->syncTime - previous, Clock::SyncSpacing);
            }
            previous = decoded.message->syncTime;
        }
        EXPECT_TRUE(clock.IsRunning());
        EXPECT_EQ(clock.GetPeriod(), 5000u);
        // Nobody answered: this node serves its own time.
        EXPECT_TRUE(clock.IsServer());
        EXPECT_EQ(clock.GetOffset(), 0u);

        EXPECT_EQ(clock.Expiry(Os::GetMillisecs()), 5000u);
        auto const periodic = group.Take(1, 1000);
        ASSERT_EQ(periodic.size(), 1u);
        EXPECT_EQ(periodic[0].size(), Message::SyncSize);

        clock.Finalize();
        EXPECT_FALSE(clock.IsRunning());
        EXPECT_EQ(m_framework.GetUdpListener().GetGroups().count(Group), 0u);
        EXPECT_TRUE(m_framework.GetServer().Register(Message::Type, other)) << "and gives it back";
        m_framework.GetServer().Unregister(Message::Type);
    });
}

TEST_F(ZubClockClock, InitializeFindsTheServerThatAnswers)
{
    OnLoopbackSession([&] {
        auto clock = MakeClock(Node(6));
        // The third request is answered by node 3 with network time 7000.
        int pauses = 0;
        OnPause = [&] {
            if (++pauses == 3)
                Deliver(*clock, ReplyFor(Node(3), 7000));
        };
        ASSERT_TRUE(clock->Initialize());
        EXPECT_EQ(clock->GetServer(), Node(3));
        EXPECT_EQ(std::uint32_t(clock->GetTime()), 7000u + 7 * 25);
        EXPECT_TRUE(m_warps.empty());

        GroupSocket group(Group);
        EXPECT_TRUE(clock->Initialize());
        EXPECT_TRUE(group.Take(1, 100).empty()) << "a second start does nothing";

        clock->Finalize();
        EXPECT_FALSE(clock->IsInitialized());
        EXPECT_FALSE(clock->GetServer().IsValid());
        EXPECT_EQ(clock->GetTime(), LocalNow());
    });
}

TEST_F(ZubClockClock, AStopDuringTheFirstRequestsEndsTheStart)
{
    OnLoopbackSession([&] {
        // The pauses run the application's messages; the third one stops the clock.
        auto clock = MakeClock(Node(6));
        int pauses = 0;
        OnPause = [&] {
            if (++pauses == 3)
                clock->Finalize();
        };
        EXPECT_FALSE(clock->Initialize());
        EXPECT_EQ(pauses, 3) << "no request after the stop";
        EXPECT_FALSE(clock->IsInitialized());
        EXPECT_FALSE(clock->IsRunning());
        EXPECT_FALSE(clock->GetServer().IsValid());
        EXPECT_EQ(m_framework.GetUdpListener().GetGroups().count(Group), 0u);
        OnPause = nullptr;
        EXPECT_TRUE(clock->Initialize()) << "and it can start again";
        EXPECT_TRUE(clock->IsServer());
    });
}

TEST_F(ZubClockClock, AnswersValidatedNodesButNeverItself)
{
    OnLoopbackSession([&] {
        testsupport::ScopedNoFloodControl noFlood;
        testsupport::ScopedLogRecorder log("ZubClockTest");
        testsupport::ScopedLogMasks masks({{"ZubClock.Sync", Os::Log::All}, {"ZubClock.SyncReply", Os::Log::All}});
        Clock::Seams seams;
        seams.timers = &m_timers;
        Clock clock(m_framework, seams);
        ASSERT_TRUE(clock.Initialize());
        ASSERT_TRUE(clock.IsServer());

        PeerNode peer(m_framework, Node(8));
        peer.Send(Request(Node(8), 0xCAFEBABE));
        EXPECT_FALSE(peer.Receive(300)) << "a node not validated is not heard";
        peer.Announce();
        ASSERT_TRUE(testsupport::Eventually([&] { return peer.Known(); }, 2000, 10));
        std::uint32_t const before = clock.GetTime();
        peer.Send(Request(Node(8), 0xCAFEBABE));
        auto const reply = peer.Receive(2000);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->sender, ZubNet::GetGuid());
        EXPECT_EQ(reply->command, Message::CommandSyncReply);
        EXPECT_EQ(reply->syncTime, 0xCAFEBABEu);
        EXPECT_LE(reply->serverTime - before, std::uint32_t(clock.GetTime()) - before);

        // Its own requests come back to it from a validated sender, itself,
        // and go unanswered: no reply of its own ever reaches it.
        ASSERT_TRUE(testsupport::Eventually(
            [&] {
                return m_framework.GetAttributesManager().GetAttributes(ZubNet::GetGuid(), true).GetGuid().IsValid();
            },
            2000, 10));
        for (int i = 0; i < 3; ++i)
            clock.Expiry(Os::GetMillisecs());
        // On loopback they are back within a millisecond or so.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::string const self = ZubNet::GetGuid().GetTextName(false).c_str();
        for (std::string const& text : log->Texts()) {
            EXPECT_EQ(text.find("Received SyncReply"), std::string::npos) << text;
            EXPECT_EQ(text.find("Received Sync from " + self), std::string::npos) << text;
        }
    });
}

TEST_F(ZubClockClock, FollowsAValidatedServerAndServesOnWhenItGoes)
{
    OnLoopbackSession([&] {
        constexpr std::int32_t Lead = 1000000;
        Gut::Guid const lower(3, 1, Gut::DeviceId());
        ASSERT_TRUE(lower < ZubNet::GetGuid());
        PeerNode server(m_framework, lower);
        server.Announce();
        ASSERT_TRUE(testsupport::Eventually([&] { return server.Known(); }, 2000, 10));
        // The server answers every request in the group with its time, a
        // fixed lead on the wall clock.
        GroupSocket group(Group);
        std::atomic<bool> stop{false};
        std::thread answering([&] {
            for (int round = 0; round < 500 && !stop.load(); ++round)
                for (auto const& request : group.Take(1, 20)) {
                    auto const decoded = Message::Decode(request.data(), request.size());
                    if (decoded.message && decoded.message->command == Message::CommandSync)
                        server.Send(Reply(lower, decoded.message->syncTime, Os::GetMillisecs() + Lead));
                }
        });
        Clock::Seams seams;
        seams.timers = &m_timers;
        Clock clock(m_framework, seams);
        QObject::connect(&clock, &Clock::timeWarped, [this](Os::TimeMs const& time) { m_warps.push_back(time); });
        bool const started = clock.Initialize();
        stop = true;
        answering.join();
        ASSERT_TRUE(started);
        EXPECT_EQ(clock.GetServer(), lower);
        // Off by half of any one-sided delay of the last exchange, which a
        // loaded machine makes a few milliseconds.
        EXPECT_NEAR(static_cast<std::int32_t>(clock.GetTime() - Os::GetMillisecs()), Lead, 10);
        EXPECT_TRUE(m_warps.empty());

        // The server falls silent; the expiry pass that finds it gone tells
        // the clock, which serves on from where it stood.
        std::uint32_t const offset = clock.GetOffset();
        ZubNet::Node::AttributesManager& nodes = m_framework.GetAttributesManager();
        nodes.HandleWatchdog(nodes.Now() + 2 * ZubNet::Node::AttributesManager::RestartExpiry);
        EXPECT_FALSE(server.Known());
        EXPECT_TRUE(clock.IsServer());
        EXPECT_EQ(clock.GetOffset(), offset);

        clock.Finalize();
        EXPECT_FALSE(clock.IsRegistered()) << "node events end with the clock";
    });
}

// The process's clock runs on the process's framework, and both go at exit
// in the right order: the clock first, while the framework it leaves stands.
TEST(ZubClockProcessClock, RunsOnTheProcessFramework)
{
    GUT_RUN_IN_NET_NAMESPACE([] {
        ZubNet::Framework& framework = *ZubNet::Get();
        ASSERT_TRUE(framework.Initialize(Port));
        Clock& clock = ZubClock::Get();
        EXPECT_EQ(&clock, &ZubClock::Get());
        ASSERT_TRUE(clock.Initialize());
        EXPECT_EQ(clock.GetGroup(), Group);
        EXPECT_EQ(framework.GetUdpListener().GetGroups().count(Group), 1u);
        EXPECT_TRUE(clock.IsServer());
        EXPECT_EQ(clock.GetServer(), ZubNet::GetGuid());
        // Stopped as a program's stop stages stop them: left running to the
        // static destructors at exit, the socket layer logs into log
        // contexts already gone.
        clock.Finalize();
        framework.Shutdown();
        EXPECT_FALSE(clock.IsInitialized());
    });
}

TEST_F(ZubClockClock, TakeOverWhenTheServerGoes)
{
    auto clock = MakeClock(Node(6));
    Deliver(*clock, ReplyFor(Node(3), 40000));
    Os::TimeMs const before = clock->GetTime();

    // Events of other kinds, or of other nodes, change nothing.
    NodeEvent(*clock, 0x02, Node(3));
    NodeEvent(*clock, Clock::NodeDownEvent, Node(4));
    EXPECT_EQ(clock->GetServer(), Node(3));

    NodeEvent(*clock, Clock::NodeDownEvent | 0x02, Node(3));
    EXPECT_TRUE(clock->IsServer());
    EXPECT_EQ(clock->GetTime(), before) << "the network time runs on without a jump";

    // Another orphan with a lower guid answers this node's next request and wins; a higher one does not.
    Deliver(*clock, ReplyFor(Node(8), 40010));
    EXPECT_TRUE(clock->IsServer());
    Deliver(*clock, ReplyFor(Node(4), 40005));
    EXPECT_EQ(clock->GetServer(), Node(4));
    EXPECT_EQ(std::uint32_t(clock->GetTime()), 40005u);
    EXPECT_TRUE(m_warps.empty());
}

TEST_F(ZubClockClock, MalformedAndUnknownMessagesLeaveTheClockAlone)
{
    auto clock = MakeClock(Node(6));
    Deliver(*clock, ReplyFor(Node(3), 40000));
    std::uint32_t const offset = clock->GetOffset();
    auto cut = ReplyFor(Node(1), 90000);
    EXPECT_FALSE(Deliver(*clock, cut, 24));
    EXPECT_FALSE(Deliver(*clock, Request(Node(1), 5), 20));
    auto unknown = ReplyFor(Node(1), 90000);
    unknown[16] = 'x';
    EXPECT_TRUE(Deliver(*clock, unknown));
    EXPECT_FALSE(Deliver(*clock, cut, Message::BodyOffset)) << "no command";
    EXPECT_EQ(clock->GetServer(), Node(3));
    EXPECT_EQ(clock->GetOffset(), offset);
}

TEST_F(ZubClockClock, ServerIsNeverReadTorn)
{
    // Node 1 answers and takes over from this node, node 1 is reported down
    // and this node serves again, over and over, while another thread reads.
    auto clock = MakeClock(Node(2));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            Gut::Guid const server = clock->GetServer();
            if (server != Node(1) && server != Node(2) && server.IsValid())
                ++torn;
        }
    });
    for (int i = 0; i < 20000; ++i) {
        Deliver(*clock, ReplyFor(Node(1), 1000));
        NodeEvent(*clock, Clock::NodeDownEvent, Node(1));
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
