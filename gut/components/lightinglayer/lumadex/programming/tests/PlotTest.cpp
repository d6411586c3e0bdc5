/*
 * Tests a plot as the owner of its items: how ids are given out, when an item is destroyed, and
 * how gangs, pixel maps and the fixture index follow when an item leaves. Small builders make the
 * items, and FullPlot puts one of each kind together for the tests on copying, swapping and
 * archives. The item map is also saved and loaded alone through its registered type code, where
 * exact bytes and damaged input are checked. Gangs refer to items by id, while pixel maps and
 * RemoveFixtures go by fixture number, and the two kinds of number must not be confused.
 */
#include "lightinglayer/lumadex/programming/lumadex_plot.h"

#include "system/qorlib/exception.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using Bytes = std::vector<std::uint8_t>;
using ItemIds = Comm::Object::IdList;

// Returns a bare pointer that the caller hands to a plot or an item map, which then owns it.
FixtureItem* PlotIcon(unsigned int fixture, float x = 0)
{
    auto* icon = new FixtureItem;
    icon->fixId = fixture;
    icon->x = x;
    return icon;
}

// The children are item ids within the plot, not fixture numbers. The gang type cannot be deduced
// from them and has to be named at the call.
template <class Gang>
Gang* GangOf(ItemIds children)
{
    auto* gang = new Gang;
    gang->children = std::move(children);
    return gang;
}

// Gives each fixture its own values, so a mixed-up reference would show: fixture 5 gets id 105 at
// x 50, y 50.
PixelMapItem* PixelMapOf(std::initializer_list<unsigned int> fixtures)
{
    auto* map = new PixelMapItem;
    for (unsigned int fixture : fixtures)
        map->AddFixtureRef(fixture, PixelMapItemRef{fixture + 100, 10.0f * static_cast<float>(fixture), 50.0f});
    return map;
}

// An icon that counts its destruction.
struct CountedIcon : FixtureItem {
    // Keeps a reference to the caller's counter, which must outlive the icon.
    explicit CountedIcon(int& destroyed) : m_destroyed(destroyed) {}
    ~CountedIcon() override { ++m_destroyed; }
    int& m_destroyed;
};

// Bit n stands for fixture n. There are 64 bits, so the fixtures passed in must be below 64.
qor::bitvec FixtureBits(std::initializer_list<unsigned int> fixtures)
{
    qor::bitvec bits(64, false);
    for (unsigned int fixture : fixtures)
        bits.set(fixture);
    return bits;
}

TEST(PlotTest, ANewPlotIsEmptyWithRectangleSelection)
{
    Plot plot;
    EXPECT_TRUE(plot.items.empty());
    EXPECT_EQ(plot.selectMode, Plot_SelectionMode_Rect);
    EXPECT_EQ(plot.GetArrayId(), 49u);
    EXPECT_EQ(plot.GetDirectoryId(), DirectoryId(1, 18));
    EXPECT_EQ(plot.GetTypeCode_private(), 1514u);
    PixelMapItem map;
    EXPECT_FLOAT_EQ(map.aspect, 4.0f / 3.0f);
    EXPECT_EQ(map.number.whole, 0u);
    EXPECT_EQ(map.number.fraction, 0u);
}

TEST(PlotTest, TheNextItemIdFollowsTheLargestInUse)
{
    Plot plot;
    EXPECT_EQ(plot.GetNextItemId(), 0u);
    // Without an id, AddItem returns the id it picked; with one, it returns whether the item was
    // taken in.
    EXPECT_EQ(plot.AddItem(PlotIcon(1)), 0u);
    EXPECT_EQ(plot.AddItem(PlotIcon(2)), 1u);
    EXPECT_TRUE(plot.AddItem(7, PlotIcon(3)));
    // One past the largest id, 7 + 1 = 8, although 2 to 6 are free.
    EXPECT_EQ(plot.GetNextItemId(), 8u);
    EXPECT_TRUE(plot.TakeItem(1));
    EXPECT_TRUE(plot.TakeItem(0));
    // Freeing 0 and 1 changes nothing, since 7 is still the largest and lower gaps are not
    // refilled.
    EXPECT_EQ(plot.GetNextItemId(), 8u);
    EXPECT_FALSE(plot.TakeItem(0));
    // 0xFFFFFFFF asks for the next id.
    EXPECT_TRUE(plot.AddItem(NoPlotItem, PlotIcon(4)));
    // The request for an automatic id got 8, the value GetNextItemId had just announced.
    EXPECT_EQ(plot.GetItemIds(), (ItemIds{7, 8}));
    EXPECT_EQ(static_cast<FixtureItem const*>(plot.GetItem(8))->fixId, FixId(4));
    EXPECT_EQ(plot.GetItem(9), nullptr);
}

// No automatic id lands on the id meaning none or wraps onto item 0.
TEST(PlotTest, AnAutomaticIdPastTheLastIsRefused)
{
    Plot plot;
    ASSERT_TRUE(plot.AddItem(0, PlotIcon(1)));
    // The largest usable id. One more gives 0xFFFFFFFF, which is NoPlotItem, and one beyond that
    // would wrap to 0 and hit the first icon.
    ASSERT_TRUE(plot.AddItem(0xFFFFFFFE, PlotIcon(2)));
    // The two forms refuse differently: this one returns NoPlotItem, the one given an id returns
    // false.
    EXPECT_EQ(plot.AddItem(PlotIcon(3)), NoPlotItem);
    EXPECT_FALSE(plot.AddItem(NoPlotItem, PlotIcon(4)));
    EXPECT_EQ(plot.GetItemIds(), (ItemIds{0, 0xFFFFFFFE}));
    EXPECT_EQ(static_cast<FixtureItem const*>(plot.GetItem(0))->fixId, FixId(1));
}

TEST(PlotTest, AnIdInUseDestroysItsItemUnlessItIsTheSameOne)
{
    // Declared before the plot, so it is still alive when the plot destroys whatever icons it
    // owns.
    int destroyed = 0;
    Plot plot;
    auto* first = new CountedIcon(destroyed);
    ASSERT_TRUE(plot.AddItem(3, first));
    // Adding the same pointer under its own id must not destroy it first, or the plot would be
    // left holding a dead item.
    ASSERT_TRUE(plot.AddItem(3, first));
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(plot.GetItem(3), first);
    // A different item under id 3 replaces the first, and the plot destroys the old one exactly
    // once.
    ASSERT_TRUE(plot.AddItem(3, PlotIcon(9)));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(static_cast<FixtureItem const*>(plot.GetItem(3))->fixId, FixId(9));
}

// An icon taken out leaves every gang as a hole and every pixel map; a
// pixel map taken out stays named in the index.
TEST(PlotTest, TakingAnItemCleansUpTheReferencesToIt)
{
    Plot plot;
    plot.AddItem(0, PlotIcon(5));
    plot.AddItem(1, PlotIcon(6));
    // Item 0 appears twice in this gang, so clean-up has to look at all children and not stop at
    // the first match.
    plot.AddItem(2, GangOf<GridGangItem>({0, 1, 0}));
    plot.AddItem(3, GangOf<CircleGangItem>({0}));
    plot.AddItem(4, PixelMapOf({5, 6}));
    plot.AddItem(5, PixelMapOf({5}));
    // Only pixel map 4 is entered in the index; pixel map 5 also shows fixture 5 but is not named
    // there.
    plot.PairFixturePixelMapItem(5, 4);
    plot.PairFixturePixelMapItem(6, 4);

    // Ownership passes to the caller, and the icon arrives intact with its fixture number.
    std::unique_ptr<PlotItem> taken = plot.TakeItem(0);
    ASSERT_TRUE(taken);
    EXPECT_EQ(static_cast<FixtureItem*>(taken.get())->fixId, FixId(5));
    // Removed children become NoPlotItem in place, so the list keeps its length and child 1 keeps
    // its position.
    EXPECT_EQ(static_cast<GangItem const*>(plot.GetItem(2))->children, (ItemIds{NoPlotItem, 1, NoPlotItem}));
    auto const* circle = static_cast<GangItem const*>(plot.GetItem(3));
    EXPECT_EQ(circle->children, (ItemIds{NoPlotItem}));
    // A list made up of holes alone counts as having no valid children; the gang itself stays on
    // the plot.
    EXPECT_FALSE(circle->HasValidChildren());
    EXPECT_EQ(static_cast<PixelMapItem const*>(plot.GetItem(4))->GetFixtureRefs(), (FixIdSet{6}));
    // Pixel map 5 lost its reference although the index never named it, so clean-up must go
    // through the pixel maps themselves.
    EXPECT_TRUE(static_cast<PixelMapItem const*>(plot.GetItem(5))->GetFixtureRefs().empty());
    EXPECT_EQ(plot.FindPixelMap(5), NoPlotItem);
    EXPECT_EQ(plot.FindPixelMap(6), 4u);

    // The returned pointer is dropped, which destroys the pixel map. An id from FindPixelMap may
    // therefore name no item, and GetItem's result needs a null check.
    plot.TakeItem(4);
    EXPECT_EQ(plot.FindPixelMap(6), 4u);
    EXPECT_EQ(plot.GetItem(4), nullptr);
}

TEST(PlotTest, RemoveFixturesTakesEveryIconAndThenTheEmptyGangs)
{
    // Icons 0 and 2 both show fixture 5. Gang 3 holds just those two, gang 4 has no children, gang
    // 6 has only a hole, and gang 5 holds the icon of fixture 6.
    Plot plot;
    plot.AddItem(0, PlotIcon(5));
    plot.AddItem(1, PlotIcon(6));
    plot.AddItem(2, PlotIcon(5));
    plot.AddItem(3, GangOf<GridGangItem>({0, 2}));
    plot.AddItem(4, GangOf<GangItem>({}));
    plot.AddItem(5, GangOf<CircleGangItem>({1}));
    plot.AddItem(6, GangOf<CircleGangItem>({NoPlotItem}));

    // Nothing named is on the plot: even empty gangs stay.
    EXPECT_FALSE(plot.RemoveFixtures(FixtureBits({7, 40})));
    EXPECT_EQ(plot.GetItemIds(), (ItemIds{0, 1, 2, 3, 4, 5, 6}));

    EXPECT_TRUE(plot.RemoveFixtures(FixtureBits({5})));
    // Icons 0 and 2 go first, which turns gang 3 into holes; then gangs 3, 4 and 6 go as empty.
    // Icon 1 and the gang around it remain.
    EXPECT_EQ(plot.GetItemIds(), (ItemIds{1, 5}));
    // A fixture past the vector's length counts as not named.
    EXPECT_FALSE(plot.RemoveFixtures(qor::bitvec(3, true)));
}

TEST(PixelMapItemTest, FixtureReferencesAreAddedOverwrittenAndTaken)
{
    PixelMapItem map;
    map.AddFixtureRef(3, PixelMapItemRef{1, 150.0f, -5.0f});
    // A second reference for the same fixture replaces the first whole, id and position together.
    map.AddFixtureRef(3, PixelMapItemRef{2, 20.0f, 30.0f});
    ASSERT_NE(map.GetFixtureRef(3), nullptr);
    EXPECT_EQ(map.GetFixtureRef(3)->id, 2u);
    EXPECT_EQ(map.GetFixtureRef(4), nullptr);
    // Taking an absent fixture yields a zeroed reference and no error, so GetFixtureRef and its
    // null are the way to ask whether one exists.
    PixelMapItemRef const none = map.TakeFixtureRef(4);
    EXPECT_EQ(none.id, 0u);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
    EXPECT_EQ(map.TakeFixtureRef(3).x, 20.0f);
    EXPECT_TRUE(map.fixtures.empty());
}

// Uses ids 0 to 6 without gaps and sets fields away from their defaults, so a value lost in
// copying or storing shows up. The gangs reach across kinds: the grid holds an icon and a
// rectangle, and the bare gang holds the pixel map.
Plot FullPlot()
{
    Plot plot;
    plot.SetName(L"Stage");
    plot.number = decimal(4, 0);
    plot.AddItem(0, PlotIcon(5, 1.5f));
    auto* rectangle = new RectangleItem;
    rectangle->fileEntryId = 77;
    rectangle->lockAspect = true;
    plot.AddItem(1, rectangle);
    auto* grid = GangOf<GridGangItem>({0, 1});
    grid->rows = 2;
    grid->snake = true;
    plot.AddItem(2, grid);
    plot.AddItem(3, GangOf<CircleGangItem>({0}));
    plot.AddItem(4, PixelMapOf({5}));
    plot.AddItem(5, new PlotItem);
    plot.AddItem(6, GangOf<GangItem>({4}));
    plot.PairFixturePixelMapItem(5, 4);
    plot.selectMode = Plot_SelectionMode_Path;
    return plot;
}

// Every edit copies the plot: the copy holds every kind, bare items and
// gangs included, under the same ids.
TEST(PlotTest, ACopyHoldsCopiesOfEveryItemUnderItsId)
{
    Plot const plot = FullPlot();
    // The three rounds are copy construction, assignment over a plot in use, and Clone, whose base
    // pointer is cast back and owned here.
    for (int how = 0; how < 3; ++how) {
        std::unique_ptr<Plot> copy;
        if (how == 0) {
            copy = std::make_unique<Plot>(plot);
        } else if (how == 1) {
            copy = std::make_unique<Plot>();
            // Assignment must remove this item, since id 9 is missing from the expected list.
            copy->AddItem(9, PlotIcon(1));
            *copy = plot;
        } else {
            copy.reset(static_cast<Plot*>(plot.Clone()));
        }
        EXPECT_EQ(copy->GetItemIds(), (ItemIds{0, 1, 2, 3, 4, 5, 6})) << how;
        for (unsigned int id : plot.GetItemIds()) {
            // Different addresses show that the items were copied; two plots owning one item would
            // both destroy it.
            ASSERT_NE(copy->GetItem(id), plot.GetItem(id)) << how;
            // The type code shows that each copy kept its own kind and was not cut down to a base
            // item.
            EXPECT_EQ(copy->GetItem(id)->GetTypeCode_private(), plot.GetItem(id)->GetTypeCode_private()) << how;
        }
        auto const* grid = static_cast<GridGangItem const*>(copy->GetItem(2));
        EXPECT_EQ(grid->children, (ItemIds{0, 1}));
        EXPECT_EQ(grid->rows, 2);
        EXPECT_TRUE(grid->snake);
        EXPECT_EQ(static_cast<GangItem const*>(copy->GetItem(6))->children, (ItemIds{4}));
        EXPECT_EQ(static_cast<FixtureItem const*>(copy->GetItem(0))->x, 1.5f);
        EXPECT_EQ(static_cast<RectangleItem const*>(copy->GetItem(1))->fileEntryId, FileEntryId(77));
        EXPECT_EQ(static_cast<PixelMapItem const*>(copy->GetItem(4))->GetFixtureRefs(), (FixIdSet{5}));
        EXPECT_EQ(copy->FindPixelMap(5), 4u);
        EXPECT_EQ(copy->selectMode, Plot_SelectionMode_Path);
        EXPECT_EQ(copy->name, plot.name);
        xtti::type_reg const& reg = xtti::TypeReg(Plot::TypeCode);
        // The registered comparison gives 0 for equal plots.
        EXPECT_EQ(reg.compare(copy.get(), &plot, reg), 0) << how;
    }
    Plot self = FullPlot();
    // Writing *&self keeps compilers from warning about self-assignment. An assignment that
    // emptied its target before copying would lose all seven items here.
    self = *&self;
    EXPECT_EQ(self.GetItemIds().size(), 7u);
}

TEST(PlotTest, ClearAndSwapLeaveTheDirectoryPart)
{
    Plot a = FullPlot();
    Plot b;
    b.SetName(L"Other");
    b.AddItem(0, PlotIcon(8));
    // Items, selection mode and fixture index change places, while each plot keeps its own name.
    a.Swap(b);
    EXPECT_EQ(a.GetItemIds(), (ItemIds{0}));
    EXPECT_EQ(a.selectMode, Plot_SelectionMode_Rect);
    EXPECT_EQ(a.name, qor::gstring(L"Stage"));
    EXPECT_EQ(b.GetItemIds().size(), 7u);
    EXPECT_EQ(b.FindPixelMap(5), 4u);
    b.Clear();
    EXPECT_TRUE(b.items.empty());
    EXPECT_EQ(b.FindPixelMap(5), NoPlotItem);
    // Path came over from the other plot in the swap, and Clear, which empties items and index,
    // leaves the mode alone.
    EXPECT_EQ(b.selectMode, Plot_SelectionMode_Path);
    EXPECT_EQ(b.name, qor::gstring(L"Other"));
}

// Goes through the registry entry 1508, so items are written by the code that archives use for
// this map.
Bytes SavedItemMap(PlotItemMap const& map, bool tagged)
{
    testsupport::ByteStream s({}, 0, tagged);
    xtti::type_reg const& reg = xtti::TypeReg(1508);
    reg.save(s, &map, reg);
    return s.Bytes();
}

bool LoadedItemMap(PlotItemMap& map, Bytes bytes)
{
    testsupport::ByteStream s(std::move(bytes), 0, false);
    xtti::type_reg const& reg = xtti::TypeReg(1508);
    reg.load(s, &map, reg);
    return s.igood();
}

// Copies the bytes because reading a float through an integer pointer is undefined behaviour. For
// example, 2.0f gives 0x40000000.
std::uint32_t FloatBits(float f)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// On a plain stream: a key object of `unsigned int`, then the icon as an
// object of its own type, its fixture before its base's five floats.
xtti_test::Bytes IconEntry(std::uint32_t id, std::uint32_t fixture, float x)
{
    // The key object takes 8 bytes and the icon 28: tag, code, fixture and five floats. Here x is
    // the first float and the other four are zero.
    return xtti_test::Bytes()
        .u16(0xD731)
        .u16(22)
        .u32(id)
        .u16(0xD731)
        .u16(1510)
        .u32(fixture)
        .u32(FloatBits(x))
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(0);
}

TEST(PlotItemMapFormTest, ItemsAreStoredAsTheirOwnKindsAndReadBack)
{
    PlotItemMap map;
    map.emplace(3, PlotIcon(12, 2.0f));
    Bytes const stored = SavedItemMap(map, false);
    EXPECT_EQ(stored, xtti_test::Bytes({0, 0, 0, 1}).add(IconEntry(3, 12, 2.0f)).vec());
    EXPECT_EQ(SavedItemMap(PlotItemMap(), true), (Bytes{0, 0, 0, 0, 0xD7, 0x33}));

    PlotItemMap back;
    // An old item under another key, which a successful load must remove.
    back.emplace(9, new PlotItem);
    ASSERT_TRUE(LoadedItemMap(back, stored));
    ASSERT_EQ(back.size(), 1u);
    // The cast succeeds only if the loader built a real icon from the stored type code, not a bare
    // item.
    auto const* icon = dynamic_cast<FixtureItem const*>(back.at(3).get());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->fixId, FixId(12));
    EXPECT_EQ(icon->x, 2.0f);

    // A second item under one key is dropped.
    PlotItemMap twice;
    ASSERT_TRUE(
        LoadedItemMap(twice, xtti_test::Bytes({0, 0, 0, 2}).add(IconEntry(3, 1, 0)).add(IconEntry(3, 2, 0)).vec()));
    EXPECT_EQ(static_cast<FixtureItem const*>(twice.at(3).get())->fixId, FixId(1));
}

TEST(PlotItemMapFormTest, ABadCountFailsTheLoadAndLeavesTheMap)
{
    // The last case breaks off right after the icon's type code, so the key has been read and the
    // item has been started but has no data.
    struct Case {
        char const* what;
        Bytes bytes;
    } const cases[] = {
        {"the whole 32 bits", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"more pairs than bytes left", xtti_test::Bytes({0, 0, 0, 3}).add(IconEntry(1, 1, 0)).vec()},
        {"a truncated item", xtti_test::Bytes({0, 0, 0, 1}).u16(0xD731).u16(22).u32(1).u16(0xD731).u16(1510).vec()},
    };
    for (Case const& c : cases) {
        PlotItemMap map;
        // Unlike the index maps, this map keeps its old contents when a load fails, so new entries
        // must not replace them before the whole input has been read.
        map.emplace(4, PlotIcon(4));
        EXPECT_FALSE(LoadedItemMap(map, c.bytes)) << c.what;
        ASSERT_EQ(map.size(), 1u) << c.what;
        EXPECT_EQ(static_cast<FixtureItem const*>(map.at(4).get())->fixId, FixId(4)) << c.what;
    }
    // A stream that throws at the cut item leaves the key read before it to
    // be freed (LeakSanitizer).
    testsupport::ByteStream throwing(cases[2].bytes, qor::state_all, false);
    // Starts empty, so it also shows that the entry being read when the exception struck was not
    // added.
    PlotItemMap map;
    xtti::type_reg const& reg = xtti::TypeReg(1508);
    EXPECT_THROW(reg.load(throwing, &map, reg), qor::stream_failure);
    EXPECT_TRUE(map.empty());
}

// The text form is well-formed XML that names each item's own kind.
TEST(PlotFormTest, APlotRoundTripsInBothArchives)
{
    testsupport::TempDir const dir;
    Plot const plot = FullPlot();
    xtti::type_reg const& reg = xtti::TypeReg(Plot::TypeCode);
    for (bool text : {false, true}) {
        // Saves and reloads through an archive file in dir; the text pass leaves the
        // round_trip.xml that is examined after the loop.
        std::unique_ptr<Plot> const back = testsupport::ArchiveRoundTrip(dir, plot, text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(reg.compare(back.get(), &plot, reg), 0) << text;
        EXPECT_EQ(back->GetItemIds(), plot.GetItemIds()) << text;
        EXPECT_EQ(dynamic_cast<GridGangItem const*>(back->GetItem(2))->rows, 2) << text;
        EXPECT_EQ(back->FindPixelMap(5), 4u) << text;
        EXPECT_EQ(back->selectMode, Plot_SelectionMode_Path) << text;
    }
    EXPECT_TRUE(testsupport::XmlLintAccepts(dir / "round_trip.xml"));
    std::wstring const written = xtti_test::Utf16Text(testsupport::TempDir::ReadFile(dir / "round_trip.xml"));
    // The size attribute counts the plot's seven items, and the next check finds the grid stored
    // under its own type name.
    EXPECT_NE(written.find(L"size=\"7\""), std::wstring::npos);
    EXPECT_NE(written.find(L"GridGangItem"), std::wstring::npos);
}

} // namespace
