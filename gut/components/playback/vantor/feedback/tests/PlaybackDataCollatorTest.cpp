// The playback feedback collector without a LAN: the records of one message
// body, how the records of several engines combine, when the working set is
// published and what the watched playbacks then read, on a clock the test
// moves.

#include "playback/vantor/feedback/datacollator.h"

#include "testsupport/playback/PlaybackFeedbackBytes.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/MessageStream.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace collatortest {

using pb::fb::PlaybackData;
using testsupport::playbackfeedback::Bytes;
using testsupport::playbackfeedback::Fade;
using testsupport::playbackfeedback::Join;
using testsupport::playbackfeedback::Playset;
using testsupport::playbackfeedback::Record;

// Read answers false both for a body that ends in 01 and for a broken one, so the count of this
// warning is what tells the two apart in the tests.
constexpr char MarkerWarning[] = "PlaybackDataCollator Playset marker missing ";
// A body is a run of records closed by one marker byte: 02 ends the engine's whole set, 01 ends
// only this datagram and leaves the set open for the next one.
Bytes const SetEnd{2};
Bytes const DatagramEnd{1};

// A and B share a device and differ in their number, C sits on another device. The map hands out A
// before B whatever order they arrive in, and the expected `held` lists below are written in that
// order. In the log lines A reads 001122334455:7.
cloud::Guid const A = Playset(0x55, 7);
cloud::Guid const B = Playset(0x55, 8);
cloud::Guid const C = Playset(0x56, 1);

// The device part is the same for every index, so two engines of these tests differ in the second
// argument alone and the collector has to keep them apart by the whole guid.
Gut::Guid Engine(unsigned int index)
{
    return Gut::Guid(19, index, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0, 0x1b, 0x21, 19, 1, 1}));
}

// Bodies go straight into HandleMessage or Read and node events into HandleEvent, on the test's
// own thread unless a test starts others. The collector is never initialized here, so nothing
// arrives but what a test sends, and time stands still until a test advances the clock.
class PlaybackDataCollatorTest : public ::testing::Test {
protected:
    void Send(Gut::Guid const& engine, Bytes body)
    {
        testsupport::MessageStream stream(std::move(body));
        // True means that the message was taken, not that a set was completed: bodies ending in 01
        // pass here as well.
        EXPECT_TRUE(m_collator.HandleMessage(stream, engine));
    }
    PlaybackDataElement Element(cloud::Guid const& playset) const
    {
        PlaybackDataElement element;
        // The playset must have been added before, since the collector answers false for one it
        // does not watch, even if an engine reports it.
        EXPECT_TRUE(m_collator.GetPlaybackData(playset, element));
        return element;
    }
    void NodeDown(Gut::Guid const& engine)
    {
        // Only the guid is filled in, and the same attributes serve as both arguments of the
        // event, so the engine is found by its guid alone.
        ZubNet::Node::Attributes gone;
        gone.m_guid = engine;
        m_collator.HandleEvent(ZubNet::Node::NodeDown, gone, gone);
    }

    // The clock stands before the collector because members are built in this order and the
    // collector takes its two time sources from it; it is also destroyed after the collector.
    testsupport::ManualClock m_clock;
    PlaybackDataCollator m_collator{m_clock.Monotonic(), m_clock.Wall()};
};

// One body into an empty set: what it completes, what it holds, whether it
// warns.
TEST_F(PlaybackDataCollatorTest, ABodyReadsIntoTheSetUpToItsEndOrItsFirstFault)
{
    Bytes const a = Record(A, 0xC011, 5, 0xFFFF, 0x10000);
    Bytes const b = Record(B, 2, 1, 3, 0, {{4, 3, 100, 1000}, {2, 7, 0, 500}});
    // In a record without fades the last four bytes, 23 to 26, are the fade count: marker 1 byte,
    // playset 10, flags 4, cue 2, mark cue 2, value 4, then the count. Filling them with FF claims
    // 4294967295 fades with no fade bytes behind them.
    Bytes liar = Record(C, 1, 1, 1, 1);
    for (int i = 23; i < 27; ++i)
        liar[i] = 0xFF;
    struct Case {
        char const* name;
        Bytes body;
        bool complete;
        std::vector<cloud::Guid> held;
        std::size_t warnings;
    };
    // Whatever was read in full before a fault stays in the set, and the record at fault leaves
    // nothing behind. Twenty bytes of b stop after the first byte of its value, and b less its
    // last byte stops inside its second fade; both leave only A. After marker 7 reading stops, so
    // the b behind it is never seen.
    Case const cases[] = {
        {"set end", Join({a, SetEnd}), true, {A}, 0},
        {"datagram end", Join({a, b, DatagramEnd}), false, {A, B}, 0},
        {"out of order", Join({b, a, SetEnd}), true, {A, B}, 0},
        {"nothing but the end", SetEnd, true, {}, 0},
        {"marker 7", Join({a, Bytes{7}, b, SetEnd}), false, {A}, 1},
        {"no marker", Bytes{}, false, {}, 1},
        {"no end", a, false, {A}, 1},
        {"cut record", Join({a, Bytes(b.begin(), b.begin() + 20)}), false, {A}, 1},
        {"cut fades", Join({a, Bytes(b.begin(), b.end() - 1)}), false, {A}, 1},
        {"fade count FFFFFFFF", Join({a, liar, SetEnd}), false, {A}, 1},
    };
    // Read whole from a stream that tells its size, piece by piece from one
    // that cannot.
    for (bool const hidden : {false, true}) {
        for (Case const& c : cases) {
            testsupport::ScopedLogRecorder log;
            testsupport::ByteStream stream(c.body);
            stream.HideSize(hidden);
            // Read fills a map of the caller's, so each case starts from an empty one and sees
            // nothing of the case before.
            PlaybackDataMap set;
            EXPECT_EQ(m_collator.Read(stream, set), c.complete) << c.name << " hidden " << hidden;
            std::vector<cloud::Guid> held;
            for (auto const& [playset, element] : set)
                held.push_back(playset);
            EXPECT_EQ(held, c.held) << c.name << " hidden " << hidden;
            EXPECT_EQ(log->Count(Os::Log::Warning, MarkerWarning), c.warnings) << c.name << " hidden " << hidden;
        }
        // The lying count is refused before anything is sized by it.
        testsupport::ByteStream lying(Join({liar, SetEnd}));
        lying.HideSize(hidden);
        PlaybackDataMap set;
        testsupport::AllocationCounter counter;
        EXPECT_FALSE(m_collator.Read(lying, set));
        // Without this check a counter that is not at work could report a small peak and let the
        // limit below pass for nothing.
        EXPECT_TRUE(testsupport::AllocationCounter::IsInstalled());
        EXPECT_LT(counter.PeakBytes(), 65536u) << "hidden " << hidden;
    }
    testsupport::ByteStream stream(Join({a, b, SetEnd}));
    PlaybackDataMap set;
    ASSERT_TRUE(m_collator.Read(stream, set));
    PlaybackDataElement const& read = set.at(B);
    EXPECT_EQ(read.data.flags, 2u);
    EXPECT_EQ(read.data.cue, 1);
    EXPECT_EQ(read.data.markCue, 3);
    // The record has no field for this cue, so it keeps the 0xFFFF of a new element.
    EXPECT_EQ(read.data.feedbackCue, 0xFFFF);
    EXPECT_EQ(read.data.reportedValue, 0);
    ASSERT_EQ(read.fades.size(), 2u);
    EXPECT_EQ(read.fades[0].id, 4);
    EXPECT_EQ(read.fades[0].kind, 3);
    EXPECT_EQ(read.fades[0].elapsed, 100u);
    EXPECT_EQ(read.fades[0].total, 1000u);
    EXPECT_EQ(read.fades.value, 0xFFFFFFFFu);
    EXPECT_EQ(read.updated, m_clock.Wall().Stamp());
}

// Several records of one playback (split fade lists, several engines): the
// flags OR-ed but 0x10, the later cue, a real mark cue kept over 0xFFFF.
TEST_F(PlaybackDataCollatorTest, RecordsOfOnePlaybackCombine)
{
    // Read merges into the map it is given and does not empty it, not even after a 02, so all
    // three bodies here add to one element.
    PlaybackDataMap set;
    testsupport::ByteStream first(Join({Record(A, 0x11, 1, 9, 5, {{1, 3, 10, 100}}), DatagramEnd}));
    EXPECT_FALSE(m_collator.Read(first, set));
    testsupport::ByteStream second(Join({Record(A, 0x02, 2, 0xFFFF, 6, {{2, 9, 0, 50}}), SetEnd}));
    EXPECT_TRUE(m_collator.Read(second, set));
    PlaybackDataElement const& element = set.at(A);
    // 0x11 and 0x02 would give 0x13 by a plain OR. Bit 0x10 follows the latest record instead: the
    // second lacks it and clears it, leaving 0x03, and the third brings it back for 0x13.
    EXPECT_EQ(element.data.flags, 0x03u);
    EXPECT_EQ(element.data.cue, 2);
    EXPECT_EQ(element.data.markCue, 9);
    EXPECT_EQ(element.data.reportedValue, 6);
    EXPECT_EQ(element.fades.size(), 2u);
    testsupport::ByteStream third(Join({Record(A, 0x10, 3, 4, 7), SetEnd}));
    EXPECT_TRUE(m_collator.Read(third, set));
    EXPECT_EQ(set.at(A).data.flags, 0x13u);
    // Only 0xFFFF fails to replace a mark cue; a later real one does, even a smaller one, here 4
    // over 9.
    EXPECT_EQ(set.at(A).data.markCue, 4);
}

// Adding twice or removing twice is harmless, and only the call that changes the table logs. A
// playset that was just added reads as a blank element with flags 0 and `updated` 0, which differs
// from the 0x9000 it gets once a set is published without it.
TEST_F(PlaybackDataCollatorTest, PlaySetsAreAddedAndRemovedOnceWithTheirLogLines)
{
    testsupport::ScopedLogRecorder log;
    m_collator.AddPlaySet(A);
    m_collator.AddPlaySet(A);
    PlaybackDataElement element;
    EXPECT_FALSE(m_collator.GetPlaybackData(B, element));
    PlaybackData data;
    EXPECT_FALSE(m_collator.GetPlaybackData(B, data));
    EXPECT_TRUE(m_collator.GetActiveFades(B).empty());
    // For a playset that is not watched the answer is a list as newly made, so the caller needs no
    // separate test for it.
    EXPECT_EQ(m_collator.GetActiveFades(B).value, 0xFFFFFFFFu);
    element = Element(A);
    EXPECT_EQ(element.playset, A);
    EXPECT_EQ(element.data.flags, 0u);
    EXPECT_EQ(element.data.cue, 0xFFFF);
    EXPECT_EQ(element.data.markCue, 0xFFFF);
    EXPECT_EQ(element.data.feedbackCue, 0xFFFF);
    EXPECT_EQ(element.data.reportedValue, 0x10000);
    EXPECT_EQ(element.updated, Os::TimeMs(0));
    m_collator.RemovePlaySet(A);
    m_collator.RemovePlaySet(A);
    EXPECT_FALSE(m_collator.GetPlaybackData(A, element));
    EXPECT_EQ(log->Count(Os::Log::Information, "Playback collator add 001122334455:7"), 1u);
    EXPECT_EQ(log->Count(Os::Log::Information, "Playback collator remove 001122334455:7"), 1u);
}

// A set ending in 01 publishes nothing until its 02; a watched playback that
// no engine reports reads as missing, with no fades.
TEST_F(PlaybackDataCollatorTest, AnEnginesSetIsPublishedWhenItEnds)
{
    m_collator.AddPlaySet(A);
    m_collator.AddPlaySet(C);
    Send(Engine(1), Join({Record(A, 0xC011, 5, 0xFFFF, 0x10000), DatagramEnd}));
    EXPECT_EQ(Element(A).data.cue, 0xFFFF) << "held back";
    // The clock moves between the two datagrams so that the stamp checked below can only come from
    // the publication, not from the reading of A's record.
    m_clock.Advance(10);
    Send(Engine(1), Join({Record(B, 1, 1, 1, 1), SetEnd}));
    PlaybackDataElement const a = Element(A);
    // 0xC011 as sent, plus the 0x1000 that publication sets on an element without fades, gives
    // 0xD011.
    EXPECT_EQ(a.data.flags, 0xD011u);
    EXPECT_EQ(a.data.cue, 5);
    EXPECT_EQ(a.data.markCue, 0xFFFF);
    EXPECT_EQ(a.data.reportedValue, 0x10000);
    EXPECT_EQ(a.updated, m_clock.Wall().Stamp());
    PlaybackDataElement const c = Element(C);
    // 0x9000 is 0x8000 for a playback missing from the set and 0x1000 for having no fades.
    EXPECT_EQ(c.data.flags, 0x9000u);
    EXPECT_EQ(c.data.cue, 0xFFFF);
    EXPECT_EQ(c.data.markCue, 0xFFFF);
    EXPECT_EQ(c.data.feedbackCue, 0xFFFF);
    PlaybackDataElement b;
    EXPECT_FALSE(m_collator.GetPlaybackData(B, b)) << "reported but not watched";
}

// Several playsets in one read: each watched one takes its element, in the
// order asked; one the table does not hold is marked so and left as it was.
TEST_F(PlaybackDataCollatorTest, SeveralPlaysetsAreReadInOneGo)
{
    m_collator.AddPlaySet(A);
    m_collator.AddPlaySet(C);
    // C is sent before A but asked for after it, so a result in the order of arrival would fail.
    Send(Engine(1), Join({Record(C, 0x4001, 3, 0xFFFF, 0x8000), Record(A, 0x4002, 5, 7, 0x10000), SetEnd}));
    std::vector<PlaybackDataElement> elements{PlaybackDataElement(A), PlaybackDataElement(B), PlaybackDataElement(C)};
    elements[1].data.cue = 42;
    // The 9 is neither answer, so the call has to write every entry, the 0 for B included.
    std::vector<std::uint8_t> held(elements.size(), 9);
    m_collator.GetPlaybackData(elements, held);
    EXPECT_EQ(held, (std::vector<std::uint8_t>{1, 0, 1}));
    EXPECT_EQ(elements[0].playset, A);
    EXPECT_EQ(elements[0].data.cue, 5);
    EXPECT_EQ(elements[0].data.markCue, 7);
    EXPECT_EQ(elements[1].data.cue, 42) << "not held: untouched";
    EXPECT_EQ(elements[2].playset, C);
    EXPECT_EQ(elements[2].data.cue, 3);
    EXPECT_EQ(elements[2].data.reportedValue, 0x8000);
}

// Each cycle's records start from a new element: nothing of the last
// cycle's flags, mark cue or fades carries over.
TEST_F(PlaybackDataCollatorTest, EachCycleStartsFromNewElements)
{
    m_collator.AddPlaySet(A);
    // The two fades share the id 1 and differ in kind, and both are kept: the id alone does not
    // make two fades the same.
    Send(Engine(1), Join({Record(A, 0x21, 1, 9, 5, {{1, 3, 10, 100}, {1, 7, 10, 100}}), SetEnd}));
    EXPECT_EQ(Element(A).fades.size(), 2u);
    Send(Engine(1), Join({Record(A, 0x02, 2, 0xFFFF, 6, {{2, 9, 0, 50}}), SetEnd}));
    PlaybackDataElement const element = Element(A);
    EXPECT_EQ(element.data.flags, 0x02u);
    EXPECT_EQ(element.data.markCue, 0xFFFF);
    ASSERT_EQ(element.fades.size(), 1u);
    EXPECT_EQ(element.fades[0].kind, 9);
}

// The no-fades bit and `updated`: fades clear the bit and stamp; the first
// set without them sets the bit and stamps, the next changes nothing.
TEST_F(PlaybackDataCollatorTest, FadesAndTheirAbsenceStampTheElementOnce)
{
    m_collator.AddPlaySet(A);
    // The clock moves before each set, so an equal stamp later means that the element was left
    // alone and not that no time passed.
    m_clock.Advance(100);
    Send(Engine(1), Join({Record(A, 1, 1, 1, 1, {{3, 7, 5, 9}}), SetEnd}));
    PlaybackDataElement element = Element(A);
    EXPECT_EQ(element.data.flags, 1u);
    ASSERT_EQ(element.fades.size(), 1u);
    EXPECT_EQ(element.fades[0].kind, 7);
    EXPECT_EQ(m_collator.GetActiveFades(A).size(), 1u);
    Os::TimeMs const withFades = m_clock.Wall().Stamp();
    EXPECT_EQ(element.updated, withFades);
    m_clock.Advance(100);
    Send(Engine(1), Join({Record(A, 1, 2, 1, 1), SetEnd}));
    Os::TimeMs const first = m_clock.Wall().Stamp();
    element = Element(A);
    EXPECT_EQ(element.data.flags, 0x1001u);
    EXPECT_TRUE(element.fades.empty());
    EXPECT_EQ(element.updated, first);
    m_clock.Advance(100);
    // The no-fades bit is already set, so this set changes the cue but not `updated`, which stays
    // at 200 ms after the start although the clock stands at 300.
    Send(Engine(1), Join({Record(A, 1, 3, 1, 1), SetEnd}));
    element = Element(A);
    EXPECT_EQ(element.data.cue, 3);
    EXPECT_EQ(element.data.flags, 0x1001u);
    EXPECT_EQ(element.updated, first) << "the second set without fades";
}

// Two engines: publication waits for both; one going down, or falling
// silent for two seconds, no longer holds the other back.
TEST_F(PlaybackDataCollatorTest, PublicationWaitsForEveryLiveEngine)
{
    m_collator.AddPlaySet(A);
    auto const set = [](std::uint16_t cue, Bytes const& end) { return Join({Record(A, 0, cue, 0, 0), end}); };
    Send(Engine(1), set(1, SetEnd));
    EXPECT_EQ(Element(A).data.cue, 1) << "the one engine heard of";
    // One datagram, even an unfinished one, is enough to make engine 2 count, and from here on its
    // 02 is waited for.
    Send(Engine(2), set(2, DatagramEnd));
    Send(Engine(1), set(3, SetEnd));
    EXPECT_EQ(Element(A).data.cue, 1) << "engine 2 has not finished";
    Send(Engine(2), set(4, SetEnd));
    EXPECT_EQ(Element(A).data.cue, 4);
    // Publishing starts a new round for both engines. Engine 2's earlier 02 was used up by cue 4,
    // so cue 5 waits.
    Send(Engine(1), set(5, SetEnd));
    EXPECT_EQ(Element(A).data.cue, 4);
    NodeDown(Engine(2));
    // Engine 7 was never heard of; its going down must leave the others as they are.
    NodeDown(Engine(7));
    Send(Engine(1), set(6, SetEnd));
    EXPECT_EQ(Element(A).data.cue, 6) << "engine 2 went down";

    Send(Engine(2), set(7, DatagramEnd));
    Send(Engine(1), set(8, SetEnd));
    EXPECT_EQ(Element(A).data.cue, 6) << "engine 2 is back";
    // The limit is exclusive: at exactly StaleMs of silence engine 2 still holds cue 9 back, and
    // one millisecond more lets cue 10 through.
    m_clock.Advance(DataCollator::StaleMs);
    Send(Engine(1), set(9, SetEnd));
    EXPECT_EQ(Element(A).data.cue, 6) << "two seconds are not yet too long";
    m_clock.Advance(1);
    Send(Engine(1), set(10, SetEnd));
    EXPECT_EQ(Element(A).data.cue, 10) << "engine 2 fell silent";
}

TEST_F(PlaybackDataCollatorTest, TheWorkingSetHoldsAtMost4096Playsets)
{
    testsupport::ScopedLogRecorder log;
    Bytes body;
    // The bound is inclusive on purpose: the numbers 0 to MaxWorkingSet make one playset more than
    // fits, and the last is the one dropped.
    for (std::uint32_t i = 0; i <= PlaybackDataCollator::MaxWorkingSet; ++i) {
        Bytes const record = Record(Playset(1, i), 0, 0, 0, 0);
        body.insert(body.end(), record.begin(), record.end());
    }
    // A record for a playset already in the full map needs no new place, so its flag 4 must still
    // arrive.
    Bytes const again = Record(Playset(1, 0), 4, 0, 0, 0);
    body.insert(body.end(), again.begin(), again.end());
    body.push_back(2);
    testsupport::ByteStream stream(body);
    PlaybackDataMap set;
    // A full map is no fault of the body: reading goes on past the dropped record to the 02 and
    // the set counts as complete.
    EXPECT_TRUE(m_collator.Read(stream, set));
    EXPECT_EQ(set.size(), PlaybackDataCollator::MaxWorkingSet);
    EXPECT_EQ(set.count(Playset(1, PlaybackDataCollator::MaxWorkingSet)), 0u);
    EXPECT_EQ(set.at(Playset(1, 0)).data.flags, 4u) << "a playset already held still merges";
    EXPECT_EQ(log->Count(Os::Log::Warning, "Playback feedback for more than 4096 playbacks dropped"), 1u);
}

// The LAN thread parses and publishes while three readers copy elements:
// each copy is one publication's whole (cue, value and fades agree).
TEST_F(PlaybackDataCollatorTest, ReadersCopyWholeElementsWhileTheLanThreadPublishes)
{
    constexpr unsigned int Playsets = 50;
    for (unsigned int i = 0; i < Playsets; ++i)
        m_collator.AddPlaySet(Playset(2, i));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> copies{0};
    auto const reader = [&] {
        PlaybackDataElement element;
        unsigned int i = 0;
        while (!done.load()) {
            ASSERT_TRUE(m_collator.GetPlaybackData(Playset(2, i++ % Playsets), element));
            // A cue of 0xFFFF is the blank element before the first publication. After that the
            // round number stands in cue, value and elapsed time alike, so a copy mixed from two
            // publications shows as a mismatch.
            bool const whole = element.data.cue == 0xFFFF ||
                               (element.data.reportedValue == element.data.cue && element.fades.size() == 1 &&
                                element.fades[0].elapsed == element.data.cue);
            torn += !whole;
            ++copies;
        }
    };
    std::thread readers[] = {std::thread(reader), std::thread(reader), std::thread(reader)};
    std::thread lan([&] {
        for (std::uint16_t round = 0; round < 300; ++round) {
            Bytes body;
            for (unsigned int i = 0; i < Playsets; ++i) {
                // An even round and the odd one after it merge into one element, and both carry
                // fade id 1 of kind 3. The reader's demand for exactly one fade thus also needs
                // the later fade to replace the earlier one.
                Bytes const record = Record(Playset(2, i), 0, round, 0, round, {{1, 3, round, 1000}});
                body.insert(body.end(), record.begin(), record.end());
            }
            // Even rounds end in 01 and are held, odd ones end in 02 and publish. The last round,
            // 299, is odd, so its cue is what remains at the end.
            body.push_back(round % 2 ? 2 : 1);
            Send(Engine(1), body);
        }
    });
    // The readers run until the last round is through; `done` is set only after this join, so they
    // overlap with all the publishing.
    lan.join();
    done = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(copies.load(), 0);
    EXPECT_EQ(Element(Playset(2, 0)).data.cue, 299);
}

} // namespace collatortest
