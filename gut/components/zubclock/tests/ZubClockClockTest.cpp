#include "zubclock/zubclock_clock.h"

#include "testsupport/ManualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using testsupport::ManualClock;
using namespace ZubClock;

Gut::Guid Node(unsigned int index)
{
    Gut::DeviceId device;
    for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
        device[i] = static_cast<std::uint8_t>(index * 0x11);
    return Gut::Guid(3, index, device);
}

// Records what the clock sends, with the monotonic time of each send.
class FakeTransport : public Transport {
public:
    struct Sent {
        bool group;
        Gut::Guid to;
        std::vector<std::uint8_t> bytes;
        std::uint64_t atMs;
    };

    void SendToGroup(std::uint8_t const* data, std::size_t size) override { Record(true, Gut::Guid(), data, size); }
    void SendTo(Gut::Guid const& node, std::uint8_t const* data, std::size_t size) override
    {
        Record(false, node, data, size);
    }
    void SetReceiver(Receiver receiver) override
    {
        std::lock_guard<std::mutex> hold(m_receiverLock);
        m_receiver = std::move(receiver);
    }

    bool HasReceiver()
    {
        std::lock_guard<std::mutex> hold(m_receiverLock);
        return bool(m_receiver);
    }
    // Held over the call, as the contract of SetReceiver asks; the receiver
    // may send meanwhile.
    void Deliver(std::vector<std::uint8_t> const& bytes)
    {
        std::lock_guard<std::mutex> hold(m_receiverLock);
        if (m_receiver)
            m_receiver(bytes.data(), bytes.size());
    }
    std::vector<Sent> TakeSent()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return std::exchange(m_sent, {});
    }

private:
    void Record(bool group, Gut::Guid const& to, std::uint8_t const* data, std::size_t size)
    {
        auto const now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
        std::lock_guard<std::mutex> hold(m_lock);
        m_sent.push_back({group, to, {data, data + size}, static_cast<std::uint64_t>(now)});
    }

    std::mutex m_receiverLock;
    Receiver m_receiver;
    std::mutex m_lock;
    std::vector<Sent> m_sent;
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

// The pauses of the first requests pass on the manual clock at once; a test
// may answer the requests sent so far meanwhile.
std::function<void()> OnPause;
void ManualPause(unsigned int ms)
{
    ManualClock::Advance(ms);
    if (OnPause)
        OnPause();
}

// Exposes the timer's callback, which the timer thread otherwise calls.
class TestClock : public Clock {
public:
    using Clock::Clock;
    using Clock::Expiry;
};

class ZubClockClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        ManualClock::Set(100000);
        OnPause = nullptr;
    }
    void TearDown() override { OnPause = nullptr; }

    std::unique_ptr<TestClock> MakeClock(Gut::Guid const& self)
    {
        auto clock = std::make_unique<TestClock>(m_transport, self, nullptr, &ManualClock::Read, &ManualPause, m_timers);
        QObject::connect(clock.get(), &Clock::timeWarped, [this](Os::TimeMs const& time) { m_warps.push_back(time); });
        return clock;
    }

    // A reply whose server time puts the network time `networkNow` at the
    // current local time, for a request sent `trip` ms ago.
    std::vector<std::uint8_t> ReplyFor(Gut::Guid const& server, std::uint32_t networkNow, std::uint32_t trip = 4)
    {
        std::uint32_t const now = ManualClock::Read();
        return Reply(server, now - trip, networkNow - trip / 2);
    }

    FakeTransport m_transport;
    ZubNet::TimerManager m_timers;
    std::vector<Os::TimeMs> m_warps;
};

TEST_F(ZubClockClock, ReplyOffsetIsServerTimePlusHalfTheRoundTrip)
{
    auto clock = MakeClock(Node(5));
    EXPECT_EQ(std::uint32_t(clock->GetTime()), 100000u);
    // Sent at 99990, answered with 50000: half of the 10 ms (rounded up) later it is 50005.
    EXPECT_TRUE(clock->HandleMessage(Reply(Node(3), 99990, 50000).data(), 25));
    EXPECT_EQ(std::uint32_t(clock->GetTime()), 50005u);
    EXPECT_EQ(clock->GetOffset(), 100000u - 50005u);
    EXPECT_EQ(clock->GetServer(), Node(3));
    EXPECT_FALSE(clock->IsServer());
    // An odd trip rounds up: 11 ms gives 6.
    EXPECT_TRUE(clock->HandleMessage(Reply(Node(3), 99989, 60000).data(), 25));
    EXPECT_EQ(std::uint32_t(clock->GetTime()), 60006u);
    ManualClock::Advance(1000);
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
    Case const cases[] = {{25, true}, {24, false}, {-25, false}, {-26, true}, {0, false}, {1, false},
                          {-1, false}, {100000, true}, {-100000, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.offsetChange);
        m_warps.clear();
        auto clock = MakeClock(Node(5));
        clock->HandleMessage(ReplyFor(Node(3), 20000).data(), 25);
        EXPECT_TRUE(m_warps.empty()) << "the first reply sets the offset without a signal";
        std::uint32_t const before = clock->GetOffset();
        ManualClock::Advance(5000);
        clock->HandleMessage(ReplyFor(Node(3), 25000 - c.offsetChange).data(), 25);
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
    clock->HandleMessage(ReplyFor(Node(3), network).data(), 25);
    m_warps.clear();
    // Replies every 5 s, the offset steady, from below the wrap to past it.
    for (int i = 0; i < 30; ++i) {
        ManualClock::Advance(5000);
        network += 5000;
        clock->HandleMessage(ReplyFor(Node(3), network).data(), 25);
    }
    ASSERT_EQ(m_warps.size(), 1u);
    EXPECT_LE(std::uint32_t(m_warps[0]), 0xFFFFu);
}

TEST_F(ZubClockClock, LowestGuidThatAnswersServes)
{
    auto clock = MakeClock(Node(9));
    clock->HandleMessage(ReplyFor(Node(5), 1000).data(), 25);
    EXPECT_EQ(clock->GetServer(), Node(5));
    std::uint32_t const offset = clock->GetOffset();

    // A higher guid is a second server: not heard.
    clock->HandleMessage(ReplyFor(Node(7), 900000).data(), 25);
    EXPECT_EQ(clock->GetServer(), Node(5));
    EXPECT_EQ(clock->GetOffset(), offset);
    EXPECT_TRUE(m_warps.empty());

    // A lower one takes over, and its jump is a warp.
    clock->HandleMessage(ReplyFor(Node(2), 900000).data(), 25);
    EXPECT_EQ(clock->GetServer(), Node(2));
    EXPECT_EQ(std::uint32_t(clock->GetTime()), 900000u);
    EXPECT_EQ(m_warps.size(), 1u);
}

TEST_F(ZubClockClock, ServerAnswersOthersButNeverItself)
{
    auto clock = MakeClock(Node(2));
    ASSERT_TRUE(clock->Initialize());
    ASSERT_TRUE(clock->IsServer());
    m_transport.TakeSent();

    ManualClock::Advance(1234);
    m_transport.Deliver(Request(Node(2), 777));  // its own, looped back
    m_transport.Deliver(Request(Node(8), 0xCAFEBABE));
    auto const sent = m_transport.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].group);
    EXPECT_EQ(sent[0].to, Node(8));
    EXPECT_EQ(sent[0].bytes, Reply(Node(2), 0xCAFEBABE, std::uint32_t(clock->GetTime())));

    // A client does not answer.
    auto client = MakeClock(Node(4));
    client->HandleMessage(ReplyFor(Node(2), 5000).data(), 25);
    m_transport.TakeSent();
    EXPECT_TRUE(client->HandleMessage(Request(Node(8), 1).data(), 21));
    EXPECT_TRUE(m_transport.TakeSent().empty());
}

TEST_F(ZubClockClock, ScheduleOfRequests)
{
    // The real pause: ten requests 25 ms apart, then the timer's period.
    TestClock clock(m_transport, Node(4), nullptr, &Os::GetMillisecs, &Clock::PseudoBlockPause, m_timers);
    ASSERT_TRUE(clock.Initialize());
    auto const sent = m_transport.TakeSent();
    ASSERT_EQ(sent.size(), 10u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(sent[i].group);
        auto const decoded = Message::Decode(sent[i].bytes.data(), sent[i].bytes.size());
        ASSERT_TRUE(decoded.message);
        EXPECT_EQ(decoded.message->command, Message::CommandSync);
        EXPECT_EQ(decoded.message->sender, Node(4));
        if (i > 0) {
            std::uint64_t const gap = sent[i].atMs - sent[i - 1].atMs;
            EXPECT_GE(gap, 24u);
            EXPECT_LE(gap, 60u);
        }
    }
    EXPECT_TRUE(clock.IsRunning());
    EXPECT_EQ(clock.GetPeriod(), 5000u);
    // Nobody answered: this node serves its own time.
    EXPECT_TRUE(clock.IsServer());
    EXPECT_EQ(clock.GetOffset(), 0u);

    EXPECT_EQ(clock.Expiry(Os::GetMillisecs()), 5000u);
    auto const periodic = m_transport.TakeSent();
    ASSERT_EQ(periodic.size(), 1u);
    EXPECT_TRUE(periodic[0].group);
    EXPECT_EQ(periodic[0].bytes.size(), 21u);
    clock.Finalize();
    EXPECT_FALSE(clock.IsRunning());
}

TEST_F(ZubClockClock, InitializeFindsTheServerThatAnswers)
{
    auto clock = MakeClock(Node(6));
    // The third request is answered by node 3 with network time 7000.
    int pauses = 0;
    OnPause = [&] {
        if (++pauses == 3)
            m_transport.Deliver(ReplyFor(Node(3), 7000));
    };
    ASSERT_TRUE(clock->Initialize());
    EXPECT_EQ(m_transport.TakeSent().size(), 10u);
    EXPECT_EQ(clock->GetServer(), Node(3));
    EXPECT_EQ(std::uint32_t(clock->GetTime()), 7000u + 7 * 25);
    EXPECT_TRUE(m_warps.empty());

    EXPECT_TRUE(clock->Initialize());
    EXPECT_TRUE(m_transport.TakeSent().empty()) << "a second start does nothing";

    clock->Finalize();
    EXPECT_FALSE(m_transport.HasReceiver());
    EXPECT_FALSE(clock->GetServer().IsValid());
    EXPECT_EQ(clock->GetTime(), ManualClock::Read());
}

TEST_F(ZubClockClock, TakeOverWhenTheServerGoes)
{
    auto clock = MakeClock(Node(6));
    clock->HandleMessage(ReplyFor(Node(3), 40000).data(), 25);
    Os::TimeMs const before = clock->GetTime();

    // Events of other kinds, or of other nodes, change nothing.
    clock->HandleEvent(0x02, Node(3));
    clock->HandleEvent(Clock::NodeDownEvent, Node(4));
    EXPECT_EQ(clock->GetServer(), Node(3));

    clock->HandleEvent(Clock::NodeDownEvent | 0x02, Node(3));
    EXPECT_TRUE(clock->IsServer());
    EXPECT_EQ(clock->GetTime(), before) << "the network time runs on without a jump";

    // Another orphan with a lower guid answers this node's next request and wins; a higher one does not.
    clock->HandleMessage(ReplyFor(Node(8), 40010).data(), 25);
    EXPECT_TRUE(clock->IsServer());
    clock->HandleMessage(ReplyFor(Node(4), 40005).data(), 25);
    EXPECT_EQ(clock->GetServer(), Node(4));
    EXPECT_EQ(std::uint32_t(clock->GetTime()), 40005u);
    EXPECT_TRUE(m_warps.empty());
}

TEST_F(ZubClockClock, MalformedAndUnknownMessagesLeaveTheClockAlone)
{
    auto clock = MakeClock(Node(6));
    clock->HandleMessage(ReplyFor(Node(3), 40000).data(), 25);
    std::uint32_t const offset = clock->GetOffset();
    auto cut = ReplyFor(Node(1), 90000);
    EXPECT_FALSE(clock->HandleMessage(cut.data(), 24));
    auto unknown = ReplyFor(Node(1), 90000);
    unknown[16] = 'x';
    EXPECT_TRUE(clock->HandleMessage(unknown.data(), unknown.size()));
    EXPECT_FALSE(clock->HandleMessage(cut.data(), 3));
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
        clock->HandleMessage(ReplyFor(Node(1), 1000).data(), 25);
        clock->HandleEvent(Clock::NodeDownEvent, Node(1));
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
