// The GVNative driver: its messages byte for byte, set-ups and batches on
// one sequence, batches split at their payload's end, the playback value
// sent, and a fake router receiving them.

#include "playback/merrow/video/gvnative_engine.h"

#include "playback/merrow/video/tests/DriverTest.h"
#include "playback/merrow/video/tests/FakeRouter.h"
#include "playback/merrow/video/tests/VideoTestSupport.h"
#include "playback/merrow/video/video_qthread.h"

#include <memory>

namespace {

using pb::Video::GVMessage;
using pb::Video::GVNative;
using pb::Video::GVNativeThread;
using videotest::FakeRouter;

constexpr std::uint16_t GvInput = GVNative::InputFunc;

QString Gv(char const* address, Lumadex::VideoId::Properties const& properties = {})
{
    return videotest::Identifier(Lumadex::VideoId::GVNativeEthernetStr, address, properties);
}

// Big-endian words as bytes.
std::string Words(std::initializer_list<std::uint32_t> words)
{
    // The highest byte goes first: 0xF000 becomes 00 00 F0 00.
    std::string bytes;
    for (std::uint32_t const w : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<char>((w >> shift) & 0xFF));
    return bytes;
}

// Reads back what Words writes; four bytes must exist from `at` on. The cast to unsigned char
// matters where char is signed: 0xF0 would otherwise widen to 0xFFFFFFF0 and spoil the higher
// bytes.
std::uint32_t WordAt(std::string const& bytes, std::size_t at)
{
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i)
        word = word << 8 | static_cast<unsigned char>(bytes[at + i]);
    return word;
}

class GVNativeTest : public videotest::DriverTest {
protected:
    void TearDown() override
    {
        // The drivers go first, as their destructors undo the connections to the thread. The
        // thread is one instance shared by the tests, so its port is put back for the next one.
        m_drivers.clear();
        GVNativeThread::Instance().Finish();
        GVNativeThread::Instance().SetPort(5194);
    }

    // The spy is connected after construction, so signals emitted within the constructor are not
    // recorded. The drivers are held by pointer, which keeps the returned reference valid when
    // another is added.
    GVNative& Make(char const* address, Lumadex::VideoId::Properties const& properties = {})
    {
        m_drivers.push_back(std::make_unique<GVNative>(Gv(address, properties)));
        m_spy.Bind(*m_drivers.back());
        return *m_drivers.back();
    }
    GVNative& Stopped(Lumadex::VideoId::Properties const& properties = {})
    {
        // The helper gets one function that makes a driver and one that discards it. The latter
        // also empties the spy, so that a discarded driver's writes do not turn up in the test's
        // first Take().
        return videotest::StoppedDriver(
            GVNativeThread::Instance(), [&]() -> GVNative& { return Make("127.0.0.1", properties); },
            [&] {
                m_drivers.pop_back();
                m_spy.Take();
            });
    }

    std::vector<std::unique_ptr<GVNative>> m_drivers;
};

TEST_F(GVNativeTest, SetUpsAndBatchesShareOneSequenceAndCarryThePlaybackValue)
{
    GVNative& gv = Stopped();
    EXPECT_EQ(gv.AddFixture(1, Gv("127.0.0.1", {{"Offset", "3"}})), 1);
    EXPECT_EQ(gv.AddFixture(2, Gv("127.0.0.1", {{"Offset", "5"}})), 2);
    std::vector<std::string> setups = m_spy.Take();
    ASSERT_EQ(setups.size(), 2u);
    // The second word is the sequence number, the third the length in bytes (nine words of four
    // make 36) and the seventh the fixture's Offset.
    EXPECT_EQ(setups[0], Words({12, 0, 36, 81, 1, 0, 3, 16, 0xF000}));
    EXPECT_EQ(setups[1], Words({12, 1, 36, 81, 1, 0, 5, 16, 0xF000}));

    // The playback value goes out, not the current one.
    std::vector<PlayParam> first = videotest::ParamSet(1, {{GvInput, 9, 0}});
    std::vector<PlayParam> second = videotest::ParamSet(2, {{GvInput, 0, 0}});
    // A set is handed over once and read in place by later frames: the changes made below through
    // `first` and `second` reach the driver without another call. The vectors must therefore stay
    // alive and unmoved.
    gv.Refresh(first);
    gv.Refresh(second);
    gv.Refresh();
    EXPECT_TRUE(m_spy.Take().empty()) << "nothing changed";
    first[0].m_baseLevel = 5;
    gv.Refresh();
    // Sequence 2 follows the set-ups' 0 and 1. The entry's last two words are the value 5 and the
    // output 3.
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{Words({12, 2, 36, 80, 1, 0, 0xF000, 5, 3})});
    gv.Refresh();
    EXPECT_TRUE(m_spy.Take().empty());

    // A frame's changes in one batch, in ascending fixture id.
    first[0].m_baseLevel = 7;
    second[0].m_baseLevel = 2;
    gv.Refresh();
    // Five words of header and two entries of four words make 13 words, the 52 bytes in the third
    // word.
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{Words({12, 3, 52, 80, 2, 0, 0xF000, 7, 3, 0, 0xF000, 2, 5})});

    // A set-up again for a fixture already there, on the same counter.
    gv.AddFixture(1, Gv("127.0.0.1", {{"Offset", "3"}}));
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{Words({12, 4, 36, 81, 1, 0, 3, 16, 0xF000})});
}

TEST_F(GVNativeTest, TheFirstFrameSendsEveryOutputSetAndTwoFixturesOnAnOutputGiveTwoEntries)
{
    GVNative& gv = Stopped({{"Outports", "16"}});
    gv.AddFixture(1, Gv("127.0.0.1", {{"Offset", "0"}}));
    gv.AddFixture(2, Gv("127.0.0.1", {{"Offset", "9"}}));
    gv.AddFixture(3, Gv("127.0.0.1", {{"Offset", "9"}}));
    gv.AddFixture(4, Gv("127.0.0.1", {{"Offset", "15"}}));
    m_spy.Take();
    std::vector<PlayParam> sets[] = {
        videotest::ParamSet(1, {{GvInput, 0, 4}}), videotest::ParamSet(2, {{GvInput, 0, 1}}),
        videotest::ParamSet(3, {{GvInput, 0, 2}}), videotest::ParamSet(4, {{GvInput, 0, 0}})};
    for (auto& set : sets)
        gv.Refresh(set);
    // Four set-ups used the numbers 0 to 3, so the frames begin at 4. Fixtures 2 and 3 share
    // output 9 with the values 1 and 2: the 1 differs from the 2 sent last, then the 2 from the 1,
    // so both go out again in the second frame.
    for (std::uint32_t sequence = 4; sequence < 6; ++sequence) {
        std::uint32_t const first = sets[0][0].m_baseLevel;
        gv.Refresh();
        EXPECT_EQ(m_spy.Take(), std::vector<std::string>{Words(
                                    {12, sequence, 68, 80, 3, 0, 0xF000, first, 0, 0, 0xF000, 1, 9, 0, 0xF000, 2, 9})})
            << "each of the two differs from the one sent before it; output 15 at 0 is not sent";
        // Without a new value fixture 1 would be missing from the second batch, which would then
        // have two entries.
        sets[0][0].m_baseLevel = 8;
    }
}

TEST_F(GVNativeTest, ALargeFrameIsSplitIntoBatchesThatFitTheirPayload)
{
    GVNative& gv = Stopped({{"Outports", "32"}});
    constexpr std::uint32_t entries = 3000;
    std::vector<std::vector<PlayParam>> sets;
    // The driver keeps reading the sets in place, so they must not move while the outer vector
    // grows.
    sets.reserve(entries);
    for (std::uint32_t fixture = 1; fixture <= entries; ++fixture) {
        gv.AddFixture(fixture, Gv("127.0.0.1", {{"Offset", QString::number(fixture % 32)}}));
        // The value is the fixture's id, which makes every entry a change even on a shared output:
        // fixtures 1 and 33 both have output 1 but the values 1 and 33.
        sets.push_back(videotest::ParamSet(fixture, {{GvInput, 0, fixture}}));
        gv.Refresh(sets.back());
    }
    m_spy.Take();
    gv.Refresh();
    std::vector<std::string> const batches = m_spy.Take();
    ASSERT_EQ(batches.size(), 2u);
    std::uint32_t fixture = 1;
    for (std::size_t b = 0; b < batches.size(); ++b) {
        std::string const& batch = batches[b];
        // The first batch is full with 2042 entries, or 32,692 bytes; the other 958 make a second
        // one of 15,348 bytes.
        std::uint32_t const count = b == 0 ? GVMessage::MaxEntries : entries - GVMessage::MaxEntries;
        EXPECT_EQ(GVMessage::MaxEntries, 2042u);
        ASSERT_EQ(batch.size(), 20u + 16u * count);
        EXPECT_LE(batch.size(), GVMessage::HeaderSize + GVMessage::PayloadSize);
        // The 3000 set-ups took 0 to 2999, so the batches carry 3000 and 3001.
        EXPECT_EQ(WordAt(batch, 4), entries + b) << "a sequence number each";
        EXPECT_EQ(WordAt(batch, 8), batch.size());
        EXPECT_EQ(WordAt(batch, 12), 80u);
        EXPECT_EQ(WordAt(batch, 16), count);
        for (std::uint32_t i = 0; i < count; ++i, ++fixture) {
            // Entry i starts at 20 + 16 * i; its third word, at 28, is the value and its fourth,
            // at 32, the output. `fixture` runs on from one batch into the next, so an entry lost
            // or repeated at the split would show.
            ASSERT_EQ(WordAt(batch, 28 + 16 * i), fixture) << b << " " << i;
            ASSERT_EQ(WordAt(batch, 32 + 16 * i), fixture % 32);
        }
    }
    EXPECT_EQ(fixture, entries + 1);
}

TEST_F(GVNativeTest, PortsAndOffsetsComeFromTheIdentifier)
{
    struct Case {
        char const* outports;
        unsigned int ports;
    };
    // 16 and 32 are taken as they are; another number, a word or an empty text gives 8.
    for (Case const c : {Case{"16", 16}, Case{"32", 32}, Case{"24", 8}, Case{"abc", 8}, Case{"", 8}})
        EXPECT_EQ(Stopped({{"Outports", c.outports}}).Ports(), c.ports) << c.outports;
    GVNative& gv = Stopped();
    m_spy.Take();
    // Eight ports are the outputs 0 to 7, so 8 is the first one refused.
    EXPECT_EQ(gv.AddFixture(1, Gv("127.0.0.1", {{"Offset", "8"}})), 0);
    EXPECT_EQ(m_log->Count(Os::Log::Error, "GVNative offset out of range for device max 8, 8"), 1u);
    EXPECT_TRUE(m_spy.Take().empty()) << "no set-up for a fixture not patched";
    EXPECT_FALSE(gv.HasFixture(1));
    // The returned count is 1 and the set-up's sequence number 0: the refused fixture left no
    // trace in either. With no "Offset" the output is 0.
    EXPECT_EQ(gv.AddFixture(2, Gv("127.0.0.1")), 1);
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{Words({12, 0, 36, 81, 1, 0, 0, 16, 0xF000})}) << "output 0";

    // The length is passed because the text holds a zero byte; the log line stops there. The
    // second call bears another router's address, and this driver leaves it unlogged.
    gv.ReadData("127.0.0.1", QByteArray("ok\0rest", 7));
    gv.ReadData("127.0.0.2", "other");
    EXPECT_EQ(m_log->Count(Os::Log::Information, "GVNative ReadData() from 127.0.0.1 ok"), 1u);
    EXPECT_EQ(m_log->Count(Os::Log::Information, "GVNative ReadData() from 127.0.0.2 other"), 0u);
}

TEST_F(GVNativeTest, AFakeRouterReceivesTheSecondFixturesSetUpAndItsBatchByteForByte)
{
    FakeRouter router("gvnative", "127.0.0.1", 0);
    ASSERT_TRUE(router.Started());
    // The port must be set before a driver gets the thread to connect, or the connection would go
    // to the default port.
    GVNativeThread::Instance().SetPort(router.Port());
    // The fixture whose patch makes the engine sends its set-up before any
    // connection exists: it is dropped.
    GVNative& gv = Stopped();
    gv.AddFixture(1, Gv("127.0.0.1", {{"Offset", "1"}}));
    std::string const connected = "GVNative Connected() to 127.0.0.1";
    // Waiting for the count to rise, and not for a first line, keeps a connection logged earlier
    // from ending the wait too soon.
    std::size_t const before = m_log->Count(Os::Log::Information, connected);
    // Get() sets the stopped thread going again, whereas Instance() is used in these tests where
    // it must stay as it is.
    GVNativeThread::Get();
    ASSERT_TRUE(videotest::WaitFor([&] { return m_log->Count(Os::Log::Information, connected) > before; }));
    gv.AddFixture(2, Gv("127.0.0.1", {{"Offset", "2"}}));
    std::vector<PlayParam> creating = videotest::ParamSet(1, {{GvInput, 0, 0}});
    std::vector<PlayParam> second = videotest::ParamSet(2, {{GvInput, 0, 0}});
    gv.Refresh(creating);
    gv.Refresh(second);
    second[0].m_baseLevel = 5;
    gv.Refresh();
    // The dropped set-up had used up sequence 0, so the first message the router gets bears 1.
    std::string const expected =
        Words({12, 1, 36, 81, 1, 0, 2, 16, 0xF000}) + Words({12, 2, 36, 80, 1, 0, 0xF000, 5, 2});
    ASSERT_TRUE(router.AwaitReceived(expected));
    // The wait above would also pass with other bytes around the expected ones; this comparison
    // rules them out.
    EXPECT_EQ(router.Received(), expected) << "nothing of the creating fixture's set-up";

    // The four bytes are "OK", a zero and 0xFF; the log line ends at the zero.
    ASSERT_TRUE(router.Command("SEND 4f4b00ff"));
    EXPECT_TRUE(videotest::WaitFor([&] {
        return m_log->Count(Os::Log::Information, "GVNative ReadData() from 127.0.0.1 OK") == 1;
    })) << "the router's answer only logged";
}

} // namespace
