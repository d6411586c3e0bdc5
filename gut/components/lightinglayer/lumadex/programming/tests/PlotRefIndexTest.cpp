/*
 * Runs one set of typed tests over three index classes, for palettes, scenes and cues, that record
 * which items refer to which plots. An index holds each reference twice, once under the item and
 * once under the plot, and the tests fill the two sides together or apart to see how pairing,
 * removal and the completion checks bring them into step. Results are read in two ways: PairsOf
 * turns either side into plain numbers, and Logged captures the lines the index wrote. The later
 * tests go through the type registry by numeric code and compare exact stored bytes, damaged
 * input, archive round trips, copies and positional access.
 */
#include "lightinglayer/lumadex/programming/lumadex_cue_plot_ref_index.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_plot_ref_index.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_plot_ref_index.h"

#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/IdPairs.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using Bytes = std::vector<std::uint8_t>;
using Pairs = std::map<unsigned int, std::set<unsigned int>>;

// Flattens either side of an index into plain numbers, so that maps with different key and id
// types can be compared with one literal form.
template <class Map>
Pairs PairsOf(Map const& map)
{
    Pairs pairs;
    for (auto const& [key, set] : map)
        for (auto const& id : set)
            pairs[key].insert(id);
    // The first loop never touches a key whose set is empty, so such keys are added here. Without
    // this, {11, {}} would look the same as having no entry for 11, and the tests on emptied
    // entries could not tell them apart.
    for (auto const& [key, set] : map)
        if (set.empty())
            pairs[key];
    return pairs;
}

using testsupport::FillIndex;

// Lines of one index's log context, Debug and up.
template <class Index>
class Logged {
public:
    // The comma operator calls Index::Log() first and discards its result, then builds the context
    // name, for example "Lumadex." plus the item word plus "Body". The mask is declared before the
    // recorder, so it is in force when recording starts and is undone last.
    Logged() : m_mask((Index::Log(), "Lumadex." + std::string(Index::ItemWord) + "Body").c_str(), Os::Log::All) {}

    // Keeps the order in which lines were logged and skips records from other contexts, so
    // unrelated logging cannot upset an exact comparison.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (testsupport::LogRecord const& r : m_log->Records())
            if (r.context == "Lumadex." + std::string(Index::ItemWord) + "Body")
                lines.push_back(r.text);
        return lines;
    }
    // Clears the recorder after reading, so the next check sees just the lines logged since this
    // call. Records of other contexts are dropped too.
    std::vector<std::string> Take()
    {
        std::vector<std::string> lines = Lines();
        m_log->Clear();
        return lines;
    }
    // Gives access to whole records, for checks that need more than the text, such as severity.
    testsupport::RecordingLogWriter& Writer() const { return *m_log; }

private:
    testsupport::ScopedLogMask const m_mask;
    testsupport::ScopedLogRecorder m_log;
};

// The fixture holds no state; each test builds its own indexes and takes its class from TypeParam.
template <class Index>
class PlotRefIndexTest : public ::testing::Test {};

using Indexes = ::testing::Types<PalettePlotRefIndex, ScenePlotRefIndex, CuePlotRefIndex>;
TYPED_TEST_SUITE(PlotRefIndexTest, Indexes);

// Each side is recorded and reported on its own.
TYPED_TEST(PlotRefIndexTest, PairAnswersWhichSidesWereNew)
{
    using Index = TypeParam;
    // Expected messages are put together from the class's own names, which lets one test body
    // serve all three classes.
    std::string const c = Index::ClassName;
    std::string const w = Index::ItemWord;
    std::string const pair = c + "::Pair" + w + "Plot: ";
    Logged<Index> log;

    Index index;
    EXPECT_EQ(index.Pair(10, 1), PAIR_ADDED);
    // One call logs two lines, the item side first and the plot side second, and the exact vector
    // fixes that order.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{pair + w + " Id 10 now refers Plot Id 1",
                                                    pair + "Plot Id 1 now refers " + w + " Id 10"}));
    EXPECT_EQ(index.Pair(10, 1), PAIR_ALREADY_RECORDED);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{pair + w + " Id 10 already refers Plot Id 1",
                                                    pair + "Plot Id 1 already refers " + w + " Id 10"}));

    Index itemOnly;
    // MapItemWithPlot writes the item side alone, which leaves a half-recorded reference. The Pair
    // that follows finds 10 to 1 already there and reports that the plot side was the one it had
    // to add.
    EXPECT_TRUE(itemOnly.MapItemWithPlot(10, 1));
    EXPECT_FALSE(itemOnly.MapItemWithPlot(10, 1));
    EXPECT_EQ(itemOnly.Pair(10, 1), PAIR_PLOT_SIDE_ADDED);
    Index plotOnly;
    // The arguments run the other way round here, plot first and then item, as the method's name
    // does.
    EXPECT_TRUE(plotOnly.MapPlotWithItem(1, 10));
    EXPECT_EQ(plotOnly.Pair(10, 1), PAIR_ITEM_SIDE_ADDED);
    // Whichever side came first, all three indexes must end with the same single pair. ItemSide
    // wants a non-const index, hence the cast; PairsOf only reads through it.
    for (Index const* i : {&index, &itemOnly, &plotOnly}) {
        EXPECT_EQ(PairsOf(Index::ItemSide(const_cast<Index&>(*i))), (Pairs{{10, {1}}}));
        EXPECT_EQ(PairsOf(i->plotRefs), (Pairs{{1, {10}}}));
    }
    // Throws away the lines from the half-recorded steps, so the emptiness check below concerns
    // the empty set alone.
    log.Take();

    // An empty set pairs nothing and says nothing.
    index.MapItemWithPlots(11, PlotIdSet());
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(PairsOf(index.plotRefs), (Pairs{{1, {10}}}));
    index.MapItemWithPlots(11, PlotIdSet{PlotId(3), PlotId(1)});
    // Two plots at two lines a pair make four lines.
    EXPECT_EQ(log.Lines().size(), 4u);
    EXPECT_EQ(PairsOf(Index::ItemSide(index)), (Pairs{{10, {1}}, {11, {1, 3}}}));
    // Plot 1 keeps item 10 and gains 11, while plot 3 gets a new entry.
    EXPECT_EQ(PairsOf(index.plotRefs), (Pairs{{1, {10, 11}}, {3, {11}}}));
}

// Only the entries the removed id names are touched; sets left empty go.
TYPED_TEST(PlotRefIndexTest, RemovingAnItemOrAPlotDropsEmptiedEntries)
{
    using Index = TypeParam;
    std::string const c = Index::ClassName;
    std::string const w = Index::ItemWord;
    Logged<Index> log;
    // Both sides describe the same three pairs: 10-1, 10-2 and 11-2. Plot 1 and item 11 each have
    // one partner, so removing that partner must drop their entry as well.
    Pairs const items{{10, {1, 2}}, {11, {2}}};
    Pairs const plots{{1, {10}}, {2, {10, 11}}};

    Index a;
    FillIndex(a, items, plots);
    EXPECT_TRUE(a.RemoveItem(10));
    EXPECT_EQ(PairsOf(Index::ItemSide(a)), (Pairs{{11, {2}}}));
    // Plot 1 held only item 10 and is gone; plot 2 loses 10 but stays because 11 still refers to
    // it.
    EXPECT_EQ(PairsOf(a.plotRefs), (Pairs{{2, {11}}}));
    // Dropping the emptied plot entry adds no line of its own, and a repeated removal returns
    // false without logging.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{c + "::Remove" + w + ": " + w + " id=10 removed"}));
    EXPECT_FALSE(a.RemoveItem(10));
    EXPECT_TRUE(log.Take().empty());

    Index b;
    FillIndex(b, items, plots);
    EXPECT_TRUE(b.RemovePlot(2));
    // Item 11 referred to plot 2 alone and goes with it, while item 10 keeps plot 1.
    EXPECT_EQ(PairsOf(Index::ItemSide(b)), (Pairs{{10, {1}}}));
    EXPECT_EQ(PairsOf(b.plotRefs), (Pairs{{1, {10}}}));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{c + "::RemovePlot: Plot id=2 removed"}));
    EXPECT_FALSE(b.RemovePlot(2));

    // An entry without plots still counts as an entry; a plot entry that
    // holds the item without being listed stays.
    Index d;
    // FillIndex sets each side as given, so the two can disagree: item 12 lists no plots, yet plot
    // 4 names 12. Removal follows the item's own set to find plot entries, and that set leads
    // nowhere, so plot 4 is not visited.
    FillIndex(d, {{12, {}}}, {{4, {12}}});
    EXPECT_TRUE(d.RemoveItem(12));
    EXPECT_TRUE(Index::ItemSide(d).empty());
    EXPECT_EQ(PairsOf(d.plotRefs), (Pairs{{4, {12}}}));
}

TYPED_TEST(PlotRefIndexTest, AnUnknownPlotGivesTheOneSharedEmptySet)
{
    using Index = TypeParam;
    Logged<Index> log;
    Index index;
    FillIndex(index, {{10, {1}}}, {{1, {10}}});
    EXPECT_EQ(index.GetItems(1).size(), 1u);
    EXPECT_TRUE(log.Take().empty());
    // Bound by reference because the address matters below; a copy would make the identity check
    // meaningless.
    auto const& none = index.GetItems(7);
    Index other;
    EXPECT_TRUE(none.empty());
    // A different index asked about a different plot returns the very same object, so the empty
    // set belongs to no single index and does not die with one.
    EXPECT_EQ(&none, &other.GetItems(8));
    std::string const items = std::string(Index::itemWord) + "s";
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"Plot id 7 not referenced by any " + items,
                                                    "Plot id 8 not referenced by any " + items}));
}

TYPED_TEST(PlotRefIndexTest, EachCompletionCheckMendsItsSideAndDropsEmptyEntries)
{
    using Index = TypeParam;
    std::string const w = Index::ItemWord;
    std::string const lw = Index::itemWord;
    Logged<Index> log;

    Index index;
    // Each side gets one empty entry and one reference the other side lacks: item 11 and plot 3
    // are empty, 12 to 5 is known only by item, and 1 to 10 only by plot.
    FillIndex(index, {{11, {}}, {12, {5}}}, {{1, {10}}, {3, {}}});
    // This check walks the plot side: it adds the missing 10 to 1 on the item side and drops the
    // empty plot 3. Item 11 and the missing entry for plot 5 can be found only from the item side,
    // so they are left for the other check.
    EXPECT_TRUE(index.CheckItemRefIndex());
    EXPECT_EQ(log.Take(), (std::vector<std::string>{w + " id=10 is missing mapping for plot id=1",
                                                    "Plot id=3 is not mapped to any " + lw + "s, removing"}));
    EXPECT_EQ(PairsOf(Index::ItemSide(index)), (Pairs{{10, {1}}, {11, {}}, {12, {5}}}));
    EXPECT_EQ(PairsOf(index.plotRefs), (Pairs{{1, {10}}}));

    // The mirror check walks the item side, dropping item 11 and adding 5 to 12. True means that
    // something was changed.
    EXPECT_TRUE(index.CheckPlotRefIndex());
    EXPECT_EQ(log.Take(), (std::vector<std::string>{w + " id=11 is not mapped to any plots, removing",
                                                    "Plot id=5 is missing mapping for " + lw + " id=12"}));
    EXPECT_EQ(PairsOf(Index::ItemSide(index)), (Pairs{{10, {1}}, {12, {5}}}));
    EXPECT_EQ(PairsOf(index.plotRefs), (Pairs{{1, {10}}, {5, {12}}}));

    // With both sides mended, neither check finds work and both return false; a second pass must
    // not change the index again.
    EXPECT_FALSE(index.CheckItemRefIndex());
    EXPECT_FALSE(index.CheckPlotRefIndex());
    for (auto const& r : log.Writer().Records())
        EXPECT_EQ(r.severity, Os::Log::Information);
}

// Each kind names the family's operations after its items.
template <class Index, class Item>
void ExpectNamedOperations(bool (Index::*mapItem)(Item, PlotId), bool (Index::*mapPlot)(PlotId, Item),
                           void (Index::*mapPlots)(Item, PlotIdSet const&),
                           typename Index::ItemIdSet const& (Index::*items)(PlotId) const, bool (Index::*remove)(Item),
                           bool (Index::*check)(), xtti::type_code code)
{
    // The operations arrive as member pointers, so a missing name or a changed signature stops the
    // build before any test runs.
    Index index;
    EXPECT_TRUE((index.*mapItem)(10, 1));
    EXPECT_TRUE((index.*mapPlot)(1, 10));
    (index.*mapPlots)(11, PlotIdSet{PlotId(1)});
    // Item 10 came in through mapPlot and item 11 through mapPlots, which also fills the plot
    // side, so plot 1 has two items.
    EXPECT_EQ((index.*items)(1).size(), 2u);
    EXPECT_TRUE((index.*remove)(10));
    // Removing 10 leaves 11 and 1 naming each other, so the check has nothing to mend.
    EXPECT_FALSE((index.*check)());
    EXPECT_EQ(index.GetTypeCode_private(), code);
}

TEST(PlotRefIndexNamesTest, EachKindNamesItsOperations)
{
    using P = PalettePlotRefIndex;
    ExpectNamedOperations(&P::MapPaletteWithPlot, &P::MapPlotWithPalette, &P::MapPaletteWithPlots, &P::GetPalettes,
                          &P::RemovePalette, &P::CheckPaletteRefIndex, 1548);
    using S = ScenePlotRefIndex;
    ExpectNamedOperations(&S::MapSceneWithPlot, &S::MapPlotWithScene, &S::MapSceneWithPlots, &S::GetScenes,
                          &S::RemoveScene, &S::CheckSceneRefIndex, 1549);
    using C = CuePlotRefIndex;
    ExpectNamedOperations(&C::MapCueWithPlot, &C::MapPlotWithCue, &C::MapCueWithPlots, &C::GetCues, &C::RemoveCue,
                          &C::CheckCueRefIndex, 1547);
}

// Saves through the registry entry for the code, not through the map's type. The entry receives a
// bare address, so code and Map must belong together.
template <class Map>
Bytes Saved(Map const& map, xtti::type_code code, bool tagged)
{
    testsupport::ByteStream s({}, 0, tagged);
    xtti::type_reg const& reg = xtti::TypeReg(code);
    reg.save(s, &map, reg);
    return s.Bytes();
}

// Loads into the map as it stands, so a caller can fill it first to see what happens to old
// entries. The result is the stream's state after the load.
template <class Map>
bool Loaded(Map& map, xtti::type_code code, Bytes bytes, bool tagged = false)
{
    testsupport::ByteStream s(std::move(bytes), 0, tagged);
    xtti::type_reg const& reg = xtti::TypeReg(code);
    reg.load(s, &map, reg);
    return s.igood();
}

// A typed object of a plain stream: the type tag and code, then the value;
// an id is its 32-bit number, a set its count and its typed ids.
Bytes IdObject(std::uint32_t code, std::uint32_t id)
{
    // Numbers go high byte first: IdObject(134, 10) is D7 31 00 86 00 00 00 0A.
    return xtti_test::Bytes().u16(0xD731).u16(code).u32(id).vec();
}

// Every id inside the set carries its own tag and code, so a set of two takes 8 + 2 * 8 = 24
// bytes. The ids are written as given and must be listed in ascending order to match a stored set.
Bytes SetObject(std::uint32_t code, std::uint32_t elementCode, std::vector<std::uint32_t> const& ids)
{
    xtti_test::Bytes set;
    set.u16(0xD731).u16(code).u32(static_cast<std::uint32_t>(ids.size()));
    for (std::uint32_t id : ids)
        set.u16(0xD731).u16(elementCode).u32(id);
    return set.vec();
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (Bytes const& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(PlotRefIndexFormTest, MapsAreStoredAsCountedKeyAndSetObjects)
{
    PalettePlotIdRefIndex items;
    // Given as 2, 1 but expected as 1, 2 below, since the set is ordered and its stored form does
    // not depend on insertion order.
    items[PaletteId(10)] = PlotIdSet{PlotId(2), PlotId(1)};
    Bytes const stored = Saved(items, 1545, false);
    // The count takes 4 bytes, the key 8 and the set 24, 36 in all.
    Bytes const expected = Concat({{0, 0, 0, 1}, IdObject(134, 10), SetObject(1539, 1515, {1, 2})});
    EXPECT_EQ(stored, expected);

    EXPECT_EQ(Saved(PalettePlotIdRefIndex(), 1545, false), (Bytes{0, 0, 0, 0}));
    // A tagged stream closes the map with D7 33 even when it has no entries; a plain stream stores
    // the zero count alone.
    EXPECT_EQ(Saved(PlotPaletteIdRefIndex(), 1558, true), (Bytes{0, 0, 0, 0, 0xD7, 0x33}));

    // Starts with an entry under 99 that the stored bytes lack, to show that a load replaces the
    // contents and does not merge into them.
    PalettePlotIdRefIndex back{{PaletteId(99), PlotIdSet{PlotId(9)}}};
    ASSERT_TRUE(Loaded(back, 1545, stored));
    EXPECT_EQ(PairsOf(back), (Pairs{{10, {1, 2}}}));

    // A key stored twice keeps its first set.
    Bytes const twice = Concat(
        {{0, 0, 0, 2}, IdObject(1515, 4), SetObject(1552, 134, {7}), IdObject(1515, 4), SetObject(1552, 134, {8, 9})});
    PlotPaletteIdRefIndex plots;
    // The second set, {8, 9}, must still be read to its end for the load to succeed, although none
    // of it is kept.
    ASSERT_TRUE(Loaded(plots, 1558, twice));
    EXPECT_EQ(PairsOf(plots), (Pairs{{4, {7}}}));

    // The other kinds store their own key and set codes.
    SceneIdSet const scenes{SceneId(3)};
    // Plot ids keep code 1515 and plot sets keep 1539 whichever kind they are paired with; the
    // codes for the item's id and set change with the kind.
    PlotSceneIdRefIndex sceneMap{{PlotId(5), scenes}};
    EXPECT_EQ(Saved(sceneMap, 1560, false), Concat({{0, 0, 0, 1}, IdObject(1515, 5), SetObject(1554, 120, {3})}));
    CuePlotIdRefIndex cueMap{{CueId(6), PlotIdSet{PlotId(1)}}};
    EXPECT_EQ(Saved(cueMap, 1541, false), Concat({{0, 0, 0, 1}, IdObject(115, 6), SetObject(1539, 1515, {1})}));
}

TEST(PlotRefIndexFormTest, ABadCountFailsTheLoadAndLeavesNoEntries)
{
    // The counts are 4294967295 with nothing behind it, 3 with a single pair behind it, and 1 with
    // a set that breaks off inside its type code.
    struct Case {
        char const* what;
        Bytes bytes;
    } const cases[] = {
        {"the whole 32 bits", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"more pairs than bytes left", Concat({{0, 0, 0, 3}, IdObject(134, 1), SetObject(1539, 1515, {})})},
        {"a truncated set", Concat({{0, 0, 0, 1}, IdObject(134, 1), {0xD7, 0x31, 0x06}})},
    };
    for (Case const& c : cases) {
        // The entry present beforehand must be gone after the failure, so a failed load leaves
        // neither old nor partly read entries.
        PalettePlotIdRefIndex map{{PaletteId(1), PlotIdSet{PlotId(1)}}};
        EXPECT_FALSE(Loaded(map, 1545, c.bytes)) << c.what;
        EXPECT_TRUE(map.empty()) << c.what;
    }
}

TEST(PlotRefIndexFormTest, TheIndexRoundTripsInBothArchivesWithItsSize)
{
    testsupport::TempDir const dir;
    PalettePlotRefIndex index;
    index.Pair(10, 1);
    index.Pair(10, 2);
    index.Pair(11, 2);
    xtti::type_reg const& reg = xtti::TypeReg(1548);
    for (bool text : {false, true}) {
        std::string const file = xtti_test::WriteArchive(
            dir, text ? "text" : "binary",
            [&](xtti::xtti_file_ostream& out) { xtti_test::SaveAs(out, &index, reg, text); }, text);
        if (text) {
            std::wstring const written = xtti_test::Utf16Text(file);
            // Both maps hold two entries, items 10 and 11 and plots 1 and 2, so the text form
            // shows a size of 2.
            EXPECT_NE(written.find(L"size=\"2\""), std::wstring::npos) << std::string(written.begin(), written.end());
        }
        // The registry's constructor returns an untyped object that the caller owns, so it is cast
        // and put under a unique_ptr at once.
        std::unique_ptr<PalettePlotRefIndex> back(static_cast<PalettePlotRefIndex*>(reg.ctor(reg)));
        bool good = false;
        xtti_test::ReadArchive(dir / (text ? "text" : "binary"), [&](xtti::xtti_file_istream& in) {
            xtti_test::LoadAs(in, back.get(), reg, text);
            // The state is copied out here because the stream is available only inside the
            // callback.
            good = in.igood();
        });
        EXPECT_TRUE(good) << text;
        EXPECT_EQ(PairsOf(back->paletteRefs), (Pairs{{10, {1, 2}}, {11, {2}}})) << text;
        EXPECT_EQ(PairsOf(back->plotRefs), (Pairs{{1, {10}}, {2, {10, 11}}})) << text;
    }

    std::unique_ptr<PalettePlotRefIndex> copy(static_cast<PalettePlotRefIndex*>(reg.cpyctor(&index, reg)));
    EXPECT_EQ(PairsOf(copy->paletteRefs), PairsOf(index.paletteRefs));
    // The maps compare and walk their sets by position.
    xtti::type_reg const& map = xtti::TypeReg(1558);
    EXPECT_EQ(map.compare(&index.plotRefs, &copy->plotRefs, map), 0);
    // Changing the copy must make the maps differ, which also proves that the copy shares no sets
    // with its source.
    copy->RemovePlot(1);
    EXPECT_NE(map.compare(&index.plotRefs, &copy->plotRefs, map), 0);
    // The caller keeps the state of the walk, starting from null and 0xFFFFFFFF, and passes the
    // same pair to both calls.
    void* cursor = nullptr;
    unsigned int at = 0xFFFFFFFF;
    // Positions count from zero in key order, so position 1 is plot 2 with items 10 and 11.
    // Position 2 is past the end and gives null.
    auto const* second = static_cast<PaletteIdSet const*>(map.get_void(1, cursor, at, &index.plotRefs, map));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->size(), 2u);
    EXPECT_EQ(map.get_void(2, cursor, at, &index.plotRefs, map), nullptr);
}

} // namespace
