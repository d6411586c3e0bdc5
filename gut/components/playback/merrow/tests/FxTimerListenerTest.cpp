// The effect-timer listener without a LAN: each sender's datagrams collected
// apart until that sender's last, then handed to the engine's table of
// starts; bad markers and counts end a datagram; a send left unfinished is
// dropped after a second; and the table read by a frame while the LAN
// thread publishes.

#include "playback/merrow/fxtimerdata.h"
#include "playback/merrow/tests/EngineFixture.h"

#include "system/qorlib/byte_order.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/MessageStream.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char MarkerWarning[] = "FxTimerDataCollator Playset marker missing ";

struct Entry {
    std::uint32_t fixture;
    std::uint16_t function;
    std::uint16_t sync;
    std::uint32_t start;
};

cloud::Guid Playset(std::uint8_t node, std::uint32_t serial)
{
    cloud::Guid guid;
    for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
        guid.Node()[i] = static_cast<std::uint8_t>(node + i);
    guid.SetSerial(serial);
    return guid;
}

// A record as the senders write it: marker 0, the guid, the count and the
// entries.
Bytes Record(cloud::Guid const& playset, std::vector<Entry> const& entries, std::uint32_t count = 0xFFFFFFFF)
{
    Bytes out{0};
    for (std::uint8_t byte : playset.Node().Bytes())
        out.push_back(byte);
    auto be = [&out](std::uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    be(playset.Serial(), 4);
    be(count == 0xFFFFFFFF ? entries.size() : count, 4);
    for (Entry const& e : entries) {
        be(e.fixture, 4);
        be(e.function, 2);
        be(e.sync, 2);
        be(e.start, 4);
    }
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (Bytes const& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Gut::Guid Engine(unsigned int index)
{
    return Gut::Guid(19, index, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0, 0x1b, 0x21, 19, 1, 1}));
}

cloud::Guid const A = Playset(0x55, 7);
cloud::Guid const B = Playset(0x55, 8);

class FxTimerListenerTest : public ::testing::Test {
protected:
    void Send(Gut::Guid const& engine, Bytes body)
    {
        testsupport::MessageStream stream(std::move(body));
        EXPECT_TRUE(listener.HandleMessage(stream, engine));
    }
    // The table's start of the key, or -1 without one.
    std::int64_t Start(cloud::Guid const& playset, std::uint32_t fixture, std::uint32_t function) const
    {
        auto const found = scoped.boss.m_fxTimers.find(FxTimerKey{playset, fixture, function});
        return found == scoped.boss.m_fxTimers.end() ? -1 : std::int64_t{found->second.start};
    }
    std::size_t Warnings() const
    {
        std::size_t n = 0;
        for (testsupport::LogRecord const& record : log->Records())
            n += record.severity == Os::Log::Warning && record.text.rfind(MarkerWarning, 0) == 0;
        return n;
    }

    merrowtest::ScopedBoss scoped;
    testsupport::ManualClock clock;
    FxTimerDataListener listener{clock.Monotonic()};
    testsupport::ScopedLogRecorder log;
};

TEST_F(FxTimerListenerTest, TheRecordAsItComesOffTheLan)
{
    // 00 <device 6> <index 4> 00 00 00 01 <fixture 4> <function 2> <sync 2> <start 4> 02
    Bytes const wire{0, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0, 0, 0, 7, 0, 0, 0,
                     1, 0,    0,    0x01, 0x2C, 0,    5,    0, 2, 0, 1, 0, 0, 2};
    ASSERT_EQ(wire, Join({Record(A, {{300, 5, 2, 0x10000}}), Bytes{2}}));
    Send(Engine(1), wire);
    EXPECT_EQ(Start(A, 300, 5), 0x10000);
    EXPECT_EQ(scoped.boss.m_fxTimers.at(FxTimerKey{A, 300, 5}).syncMode, 2);
}

TEST_F(FxTimerListenerTest, ASendIsPublishedOnceItsLastDatagramIsIn)
{
    Send(Engine(1), Join({Record(A, {{1, 5, 2, 100}}), Bytes{1}}));
    EXPECT_TRUE(scoped.boss.m_fxTimers.empty()) << "more datagrams of the send follow";
    Send(Engine(1), Join({Record(A, {{2, 5, 2, 200}}), Record(B, {{1, 9, 0, 300}}), Bytes{2}}));
    EXPECT_EQ(Start(A, 1, 5), 100);
    EXPECT_EQ(Start(A, 2, 5), 200);
    EXPECT_EQ(Start(B, 1, 9), 300);
    EXPECT_EQ(scoped.boss.m_fxTimers.size(), 3u);

    Send(Engine(1), Join({Record(A, {{1, 5, 0xFFFF, 0}}), Bytes{2}}));
    EXPECT_EQ(Start(A, 1, 5), -1) << "an ended timer's start goes";
    EXPECT_EQ(Start(A, 2, 5), 200);
    Send(Engine(1), Join({Record(A, {{1, 5, 2, 400}}), Bytes{2}}));
    EXPECT_EQ(Start(A, 1, 5), 400) << "and comes back with the next start";
    EXPECT_EQ(Warnings(), 0u);
}

TEST_F(FxTimerListenerTest, ABadMarkerOrCountEndsTheDatagramKeepingWhatCameBefore)
{
    Bytes truncated = Join({Record(B, {{3, 5, 2, 30}, {4, 5, 2, 40}})});
    truncated.resize(truncated.size() - 5);
    struct Case {
        char const* name;
        Bytes body;
    };
    Case const cases[] = {
        {"marker 3", Join({Record(A, {{1, 5, 2, 10}}), Bytes{3}, Record(B, {{9, 9, 2, 90}}), Bytes{2}})},
        {"a count past the bytes left", Join({Record(A, {{1, 5, 2, 10}}), Record(B, {{9, 9, 2, 90}}, 2), Bytes{2}})},
        {"a count past a datagram's 120", Join({Record(A, {{1, 5, 2, 10}}), Record(B, {}, 121), Bytes(121 * 12, 0)})},
        {"an entry cut short", Join({Record(A, {{1, 5, 2, 10}}), truncated})},
        {"no end marker", Record(A, {{1, 5, 2, 10}})},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        scoped.boss.m_fxTimers.clear();
        std::size_t const warned = Warnings();
        Send(Engine(2), c.body);
        EXPECT_TRUE(scoped.boss.m_fxTimers.empty()) << "nothing until a complete send";
        EXPECT_EQ(Warnings(), warned + 1);
        Send(Engine(2), Join({Record(A, {{2, 5, 2, 20}}), Bytes{2}}));
        EXPECT_EQ(Start(A, 1, 5), 10) << "what came before the fault goes with the next complete send";
        EXPECT_EQ(Start(A, 2, 5), 20);
        EXPECT_EQ(Start(B, 9, 9), -1);
    }
}

TEST_F(FxTimerListenerTest, SendersAreCollectedApartAndAnUnfinishedSendExpires)
{
    Send(Engine(1), Join({Record(A, {{1, 5, 2, 100}}), Bytes{1}}));
    Send(Engine(2), Join({Record(B, {{1, 5, 2, 500}}), Bytes{2}}));
    EXPECT_EQ(Start(B, 1, 5), 500) << "the second sender's own last datagram publishes its records";
    EXPECT_EQ(Start(A, 1, 5), -1) << "and none of the first sender's";
    Send(Engine(1), Join({Record(A, {{2, 5, 2, 200}}), Bytes{2}}));
    EXPECT_EQ(Start(A, 1, 5), 100);
    EXPECT_EQ(Start(A, 2, 5), 200);

    scoped.boss.m_fxTimers.clear();
    Send(Engine(1), Join({Record(A, {{3, 5, 2, 300}}), Bytes{1}}));
    clock.Advance(FxTimerDataListener::PartialLifeMs + 1);
    Send(Engine(1), Join({Record(A, {{4, 5, 2, 400}}), Bytes{2}}));
    EXPECT_EQ(Start(A, 3, 5), -1) << "the part left for over a second was dropped";
    EXPECT_EQ(Start(A, 4, 5), 400);
}

// The LAN thread publishes while the output thread reads the starts, as a
// frame's effects do; run under ThreadSanitizer this shows the lock.
TEST_F(FxTimerListenerTest, PublishingRunsBesideTheFramesReads)
{
    constexpr int Sends = 300;
    std::atomic<bool> reading{false};
    std::atomic<bool> done{false};
    std::thread lan([&] {
        // On a loaded machine the thread could otherwise publish everything
        // before the reader first runs.
        for (int spins = 0; !reading && spins < 10000000; ++spins)
            std::this_thread::yield();
        for (int i = 0; i < Sends; ++i) {
            std::uint16_t const sync = i % 5 == 4 ? 0xFFFF : 2;
            Bytes body = Join({Record(A, {{std::uint32_t(i % 7), 5, sync, std::uint32_t(i)}}), Bytes{2}});
            testsupport::MessageStream stream(std::move(body));
            listener.HandleMessage(stream, Engine(1));
        }
        done = true;
    });
    int reads = 0;
    reading = true;
    do {
        unsigned int start = 0;
        scoped.boss.FindTimerStart(static_cast<unsigned short>(5), start);
    } while (++reads < 100000 && !done);
    lan.join();
    EXPECT_GT(reads, 0);
    EXPECT_LE(scoped.boss.m_fxTimers.size(), 7u);
}

} // namespace
