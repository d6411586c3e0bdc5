/*
 * Checks how a look sums up the times of its elements: as sorted lists of distinct fade, delay and
 * path pairs with totals, as one timing per kind with masks, and as a copy whose times a per-kind
 * summary overrides. The first group reads palettes, so its fixture points the global palette
 * array at a small show and empties the shared store of resolved palettes around each test. The
 * second group builds a show in each test, since an element's kind is found through its function.
 * The tables fill the output caches with junk first, so leftovers are noticed.
 */
#include "lightinglayer/lumadex/programming/lumadex_kind_time_cache.h"
#include "lightinglayer/lumadex/programming/lumadex_look.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"
#include "system/os/oslock.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/MiniShow.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Basic = Lumadex::LkelBasicData;
using Lumadex::KindTimeCache;
using Lumadex::Lkel;
using Lumadex::Look;
using Lumadex::Timing;
using testsupport::MiniShow;
using testsupport::TimedElement;
using testsupport::ValueElement;

using Pairs = std::vector<std::pair<unsigned int, unsigned int>>;
// Marks a time or path without a value. A kind's summary reports it where elements disagree or
// none is timed, and CopyAndModify then leaves the element's own value alone.
constexpr unsigned int NotSet = Lumadex::TimeNotSet;

// Both directions get the same path. Its default of 1 is also the path of an element without
// timing, so a Split that omits it adds no second path to the expected lists.
Timing Split(unsigned int inFade, unsigned int inDelay, unsigned int outFade, unsigned int outDelay,
             unsigned int path = 1)
{
    return Timing({inFade, inDelay, path}, {outFade, outDelay, path});
}

// The timing palette takes the first of the three palette slots; the other two stay empty, so a
// result can come from this palette alone.
Lkel WithTimingPalette(Lkel const& element, std::uint32_t palette)
{
    return testsupport::WithPalettes(element, palette, Basic::NoPalette, Basic::NoPalette);
}

// Keeps the list's order, so the comparisons check the sorting as well as the values. The in time
// is first in each pair, the out time second.
Pairs Times(Lumadex::SplitTimeVec const& list)
{
    Pairs pairs;
    for (Lumadex::SplitTime const& t : list)
        pairs.emplace_back(t.timeIn.data, t.timeOut.data);
    return pairs;
}

Pairs Paths(Lumadex::SplitPathVec const& list)
{
    Pairs pairs;
    for (Lumadex::SplitPath const& p : list)
        pairs.emplace_back(p.pathIn, p.pathOut);
    return pairs;
}

// Palette 4 times fixture 5's cyan and type 7's magenta; palette 6 programs
// fixture 5's cyan without a time. Fixture 5 is of type 7.
class LookTimingTest : public ::testing::Test {
protected:
    // m_show is already built when this body runs. Entries resolved by an earlier test are dropped
    // first, as GetCachedTiming would take them instead of reading the palettes of this show.
    LookTimingTest()
    {
        Lumadex::ResPaletteBodyArray::Cleanup();
        Lumadex::PaletteBody::parray = m_show.Show().Array(Lumadex::PaletteBody::ArrayId);
    }
    // The body runs before m_show is destroyed, so the globals let go of the show's array while it
    // still exists.
    ~LookTimingTest() override
    {
        Lumadex::ResPaletteBodyArray::Cleanup();
        Lumadex::PaletteBody::parray = Comm::ArrayRef();
    }

    // Static, so its address can be handed to MiniShow as a plain function. Store gets the bare
    // pointers, and nothing here deletes them.
    static void StorePalettes(testsupport::CurrentShow& show)
    {
        auto* timed = new Lumadex::PaletteBody;
        // One element has just fades (700 in, 800 out) and the other just delays (300 in, 400
        // out), so the expected numbers show which of the two was used.
        timed->look =
            testsupport::LookOf({TimedElement(ValueElement(5, MiniShow::Cyan, 0, 1), Split(700, 0, 800, 0)),
                                 TimedElement(ValueElement(Basic::TypeTarget | MiniShow::Wash, MiniShow::Magenta, 0, 1),
                                              Split(0, 300, 0, 400))});
        show.Store(Lumadex::PaletteBody::ArrayId, 4, timed);
        auto* untimed = new Lumadex::PaletteBody;
        untimed->look = testsupport::LookOf({ValueElement(5, MiniShow::Cyan, 0, 1)});
        show.Store(Lumadex::PaletteBody::ArrayId, 6, untimed);
    }

    MiniShow m_show{{Lumadex::PaletteBody::ArrayId}, &StorePalettes};
};

// The lists come out ascending by in time, without duplicates. With 2000/1000 and 1000/3000 the
// fades are {1000, 3000}, {2000, 1000}, which is not the order of the elements. A total is the
// longest fade plus delay of one element: 2000 + 0 beats 1000 + 500, so the total in is 2000 and
// not 2500.
TEST_F(LookTimingTest, CachedTimingTakesElementsAndTimingPalettes)
{
    struct Case {
        char const* what;
        std::vector<Lkel> elements;
        Pairs fades;
        Pairs delays;
        Pairs paths;
        unsigned int totalIn;
        unsigned int totalOut;
    };
    Lkel const plain = ValueElement(5, MiniShow::Cyan, 0, 1);
    // The last case mixes a palette lacking fixture 9's cyan with palette 99, which is not stored.
    // Neither adds a {0, 0} pair beside the timed element's 100.
    Case const cases[] = {
        {"an empty look", {}, {}, {}, {}, 0, 0},
        {"no timing anywhere", {plain, ValueElement(6, 1, 0, 1)}, {{0, 0}}, {{0, 0}}, {{1, 1}}, 0, 0},
        {"two timed elements",
         {TimedElement(ValueElement(6, 1, 0, 1), Split(2000, 0, 1000, 0, 3)),
          TimedElement(ValueElement(5, 1, 0, 1), Split(1000, 500, 3000, 0))},
         {{1000, 3000}, {2000, 1000}},
         {{0, 0}, {500, 0}},
         {{1, 1}, {3, 3}},
         2000,
         3000},
        {"the palette's element of the fixture",
         {WithTimingPalette(plain, 4)},
         {{700, 800}},
         {{0, 0}},
         {{1, 1}},
         700,
         800},
        {"the palette's element of the fixture's type",
         {WithTimingPalette(ValueElement(5, MiniShow::Magenta, 0, 1), 4)},
         {{0, 0}},
         {{300, 400}},
         {{1, 1}},
         300,
         400},
        {"a palette element without timing", {WithTimingPalette(plain, 6)}, {{0, 0}}, {{0, 0}}, {{1, 1}}, 0, 0},
        {"a palette without the element, and no palette, beside a timed element",
         {WithTimingPalette(ValueElement(9, MiniShow::Cyan, 0, 1), 4), WithTimingPalette(plain, 99),
          TimedElement(ValueElement(7, 1, 0, 1), Split(100, 0, 100, 0))},
         {{100, 100}},
         {{0, 0}},
         {{1, 1}},
         100,
         100},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Look look;
        testsupport::BuildPack(look.progPack, c.elements);
        Lumadex::TimeCache cache;
        // Junk from an earlier use: the total must be overwritten and the 5/5 pair removed, which
        // the empty look shows best, as it has nothing of its own to put there.
        cache.totalTimeIn.data = 99999;
        cache.fadeTimes.push_back(Lumadex::SplitTime(5, 5));
        look.GetCachedTiming(cache);
        EXPECT_EQ(Times(cache.fadeTimes), c.fades);
        EXPECT_EQ(Times(cache.delayTimes), c.delays);
        EXPECT_EQ(Paths(cache.paths), c.paths);
        EXPECT_EQ(cache.totalTimeIn.data, c.totalIn);
        EXPECT_EQ(cache.totalTimeOut.data, c.totalOut);
    }
}

// A palette edited after it was read is read again once its entry is
// marked stale.
TEST_F(LookTimingTest, CachedTimingReadsTheResolvedPaletteOnce)
{
    Look const look = testsupport::LookOf({WithTimingPalette(ValueElement(5, MiniShow::Cyan, 0, 1), 4)});
    Lumadex::TimeCache cache;
    // Leaves palette 4 in the shared array as a resolved entry, which the block below looks for.
    look.GetCachedTiming(cache);
    {
        // The array is shared, so it is touched under its lock. The braces release the lock before
        // GetCachedTiming is called again.
        Os::Key const hold(Lumadex::ResolvedBodiesLock());
        ASSERT_EQ(Lumadex::ResPaletteBodyArray::array.count(4), 1u);
        EXPECT_TRUE(Lumadex::ResPaletteBodyArray::array[4].IsResolved());
        Lumadex::ResPaletteBody stale;
        // The entry now says 50 while the show's palette still says 700/800, so the next result
        // tells which of them was read.
        stale.SetLook(testsupport::LookOf({TimedElement(ValueElement(5, MiniShow::Cyan, 0, 1), Split(50, 0, 50, 0))}));
        stale.SetResolved(true);
        Lumadex::ResPaletteBodyArray::array[4] = stale;
    }
    look.GetCachedTiming(cache);
    EXPECT_EQ(Times(cache.fadeTimes), (Pairs{{50, 50}}));
    {
        Os::Key const hold(Lumadex::ResolvedBodiesLock());
        // Clearing the flag is enough: the entry's look still says 50, yet the next call goes back
        // to the show and gets 700/800.
        Lumadex::ResPaletteBodyArray::array[4].SetResolved(false);
    }
    look.GetCachedTiming(cache);
    EXPECT_EQ(Times(cache.fadeTimes), (Pairs{{700, 800}}));
}

struct KindSlot {
    unsigned int kind;
    Timing timing;
};

// A mask names the kinds that have a usable fade, delay or path. If a single kind is timed, its
// times count for all kinds; once two are timed, each answers for itself.
TEST(LookKindTimingTest, KindTimeCacheKeepsWhatAKindShares)
{
    MiniShow show;
    // Kinds are bits, so the expected masks can be built with an or.
    constexpr unsigned int I = Lumadex::Kind::Intensity, C = Lumadex::Kind::Colour, all = KindTimeCache::AllKinds;
    Lkel const intensity = ValueElement(5, MiniShow::Intensity, 0, 1);
    Lkel const cyan = ValueElement(5, MiniShow::Cyan, 0, 1);
    struct Case {
        char const* what;
        std::vector<Lkel> elements;
        unsigned int fadeMask, delayMask, pathMask;
        std::vector<KindSlot> kindSlots;
    };
    // In the mixed case the in delays are 200, 300 and 200 while the out delays are all 200, yet
    // both come back as NotSet: in and out are judged together. In the last case both delays are
    // 0, but the mask is still I | C and not all.
    Case const cases[] = {
        {"nothing timed: palettes' timings are not counted",
         {intensity, WithTimingPalette(cyan, 4)},
         0,
         0,
         0,
         {{I, Split(NotSet, NotSet, NotSet, NotSet, NotSet)}}},
        {"one kind gives its times to all",
         {TimedElement(intensity, Split(1000, 200, 2000, 0))},
         all,
         all,
         all,
         {{I, Split(1000, 200, 2000, 0)}, {C, Split(1000, 200, 2000, 0)}}},
        {"two intensity delays mix the delay, a third like the first keeps it mixed",
         {TimedElement(intensity, Split(1000, 200, 1000, 200)),
          TimedElement(ValueElement(6, MiniShow::Intensity, 0, 1), Split(1000, 300, 1000, 200)),
          TimedElement(ValueElement(7, MiniShow::Intensity, 0, 1), Split(1000, 200, 1000, 200))},
         all,
         0,
         all,
         {{I, Split(1000, NotSet, 1000, NotSet)}}},
        {"two kinds keep their own",
         {TimedElement(intensity, Split(1000, 0, 1000, 0)), TimedElement(cyan, Split(500, 0, 500, 0, 2))},
         I | C,
         I | C,
         I | C,
         {{I, Split(1000, 0, 1000, 0)}, {C, Split(500, 0, 500, 0, 2)}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Look look;
        testsupport::BuildPack(look.progPack, c.elements);
        KindTimeCache cache;
        // Gives every kind a time beforehand. GenerateKindTimeCache has to clear it, or the masks
        // of 0 in the first case could not come out.
        cache.AddTiming(KindTimeCache::EveryKind, Split(1, 1, 1, 1));
        look.GenerateKindTimeCache(cache);
        EXPECT_EQ(cache.GetFadeMask(), c.fadeMask);
        EXPECT_EQ(cache.GetDelayMask(), c.delayMask);
        EXPECT_EQ(cache.GetPathMask(), c.pathMask);
        for (KindSlot const& slot : c.kindSlots)
            EXPECT_EQ(cache.GetTiming(slot.kind), slot.timing) << slot.kind;
    }
}

// The two elements of function 99 carry times of 9. Were they counted, the 100 of cyan would not
// be the single timing that spreads to all kinds, intensity included.
TEST(LookKindTimingTest, AFunctionNotInTheShowIsLoggedAndSkipped)
{
    MiniShow show;
    testsupport::ScopedLogRecorder log;
    Look look = testsupport::LookOf({TimedElement(ValueElement(5, 99, 0, 1), Split(9, 9, 9, 9)),
                                     TimedElement(ValueElement(6, 99, 0, 1), Split(9, 9, 9, 9)),
                                     TimedElement(ValueElement(5, MiniShow::Cyan, 0, 1), Split(100, 0, 100, 0))});
    KindTimeCache cache;
    look.GenerateKindTimeCache(cache);
    EXPECT_EQ(cache.GetFadeMask(), KindTimeCache::AllKinds);
    EXPECT_EQ(cache.GetTiming(Lumadex::Kind::Intensity), Split(100, 0, 100, 0));
    std::size_t errors = 0;
    for (testsupport::LogRecord const& r : log->Records())
        errors += r.severity == Os::Log::Error && r.text == "Function object for ID 99 not found";
    // One error for each element, not one for each missing ID.
    EXPECT_EQ(errors, 2u);
}

// The element of function 99 is dropped, so four source elements become three.
TEST(LookKindTimingTest, CopyAndModifyTakesTheSummarysValidTimes)
{
    MiniShow show;
    Look source = testsupport::LookOf({
        TimedElement(ValueElement(5, MiniShow::Intensity, 0, 1), Split(1000, 200, 3000, 400, 2)),
        TimedElement(ValueElement(5, MiniShow::Cyan, 0, 1), Split(500, 0, 500, 0)),
        ValueElement(6, MiniShow::Intensity, 0, 7),
        ValueElement(6, 99, 0, 1),
    });
    source.hasEmbedded = true;
    source.hasGreedy = true;

    Look same;
    // An empty summary has no valid times, so each element keeps its own.
    same.CopyAndModify(source, KindTimeCache());
    ASSERT_EQ(same.progPack.size(), 3u);
    EXPECT_EQ(same.progPack.GetAt(0).GetTiming(), Split(1000, 200, 3000, 400, 2));
    EXPECT_EQ(same.progPack.GetAt(1).GetTiming(), Split(500, 0, 500, 0));
    // Written again with its timing, the default one.
    EXPECT_EQ(same.progPack.GetAt(2).GetTiming(), Timing());
    EXPECT_EQ(same.progPack.GetAt(2).GetSetting(Lkel::Value::Data), 7u);
    EXPECT_TRUE(same.hasEmbedded);
    EXPECT_TRUE(same.hasGreedy);

    // Intensity's fade: both intensity elements take it, with their own
    // delays and paths; colour keeps its times.
    KindTimeCache fades;
    fades.AddTiming(Lumadex::Kind::Intensity, Timing({4000, NotSet, NotSet}, {6000, NotSet, NotSet}));
    Look modified;
    modified.CopyAndModify(source, fades);
    ASSERT_EQ(modified.progPack.size(), 3u);
    // The fades 4000 and 6000 come from the summary; delays 200 and 400 and path 2 are the
    // element's, since the summary has NotSet there.
    EXPECT_EQ(modified.progPack.GetAt(0).GetTiming(), Timing({4000, 200, 2}, {6000, 400, 2}));
    EXPECT_EQ(modified.progPack.GetAt(1).GetTiming(), Split(500, 0, 500, 0));
    // This element had no timing, so the delay 0 and path 1 beside the new fade are the defaults.
    EXPECT_EQ(modified.progPack.GetAt(2).GetTiming(), Timing({4000, 0, 1}, {6000, 0, 1}));
    EXPECT_EQ(modified.progPack.GetAt(2).GetSetting(Lkel::Value::Data), 7u);
}

} // namespace
