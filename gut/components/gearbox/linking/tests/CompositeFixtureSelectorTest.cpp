/*
 * Checks how patched fixtures are grouped into composites, and how composites and their parts
 * compare. PatchedShow makes a small show current, MapOf builds its DMX map from plain universe
 * lists, and FixtureIds boils a search result down to nested id lists that can be compared in one
 * step. The table of maps covers where a run starts and ends; the tests after it cover the search
 * by output box, the contents of a part, the log and the absence of a map or a show. The last
 * tests build parts directly and need no show.
 */
#include "gearbox/linking/composite_fixture_selector.h"
#include "gearbox/linking/linking_log.h"

#include "lightinglayer/lumadex/library/lumadex_dmx_map.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "system/qorlib/exception.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using GearBox::CompositeFixture;
using GearBox::CompositeFixturePtrList;
using GearBox::CompositeFixtureSelector;
using Lumadex::DmxPatchPointId;

// The show's types by id: 1 and 2 of the Pylo HD row (P), 3 of no row, 4 of
// the QL-3 row only (Q), 5 first of the QL v2 row, 6 first of the QL-2
// row, 7 a Pylo HD name written with a character above 255.
std::map<unsigned int, wchar_t const*> const showTypes = {
    {1, L"Pylo HD Global"}, {2, L"Pylo HD Layer"}, {3, L"Plain Dimmer"},       {4, L"QL-3 Global"},
    {5, L"QL v2 Global"},   {6, L"QLV Motion"},    {7, L"Pylo HD L\u0161yer"},
};
// Fixture 100 + n of type t, numbered n; fixture 90 of a type the show
// lacks; fixture 99 is not in the show.
std::map<unsigned int, unsigned int> const showFixtures = {
    {101, 1}, {102, 2}, {103, 3}, {104, 2}, {105, 4}, {106, 5}, {107, 6}, {108, 1}, {109, 2}, {110, 7}, {90, 77},
};
constexpr unsigned int Dangling = 99, TypeGone = 90;

// One universe of one output box and its entries' fixtures, patched one
// after another, 10 channels each from channel 1.
struct Universe {
    unsigned int box;
    unsigned int number;
    std::vector<unsigned int> fixtures;
};

Lumadex::DmxMap* MapOf(std::vector<Universe> const& universes)
{
    auto* map = new Lumadex::DmxMap;
    for (Universe const& made : universes) {
        auto* universe = new Lumadex::DmxMapUniverse(made.box, made.number);
        unsigned int start = 1;
        for (unsigned int fixture : made.fixtures) {
            DmxPatchPointId const point = fixture == 104 ? DmxPatchPointId::Intensity : DmxPatchPointId::Fixture;
            // The footprint varies with the id, from 10 to 12 channels: 101 takes 12, 102 takes
            // 10, 103 takes 11. Starts lie 20 apart, at 1, 21, 41, so entries do not overlap.
            // Fixture 104 has a patch point of its own, which lets a test see that the value comes
            // from the map entry.
            universe->fixtures.push_back(new Lumadex::DmxMapFixture(fixture, start, 10 + fixture % 3, point));
            start += 20;
        }
        map->universes.push_back(universe);
    }
    return map;
}

// A show of those types and fixtures, its DMX map made of the universes,
// current while it lives; without the map object when told so.
class PatchedShow {
public:
    explicit PatchedShow(std::vector<Universe> const& universes, bool withMap = true)
    {
        for (auto const& [id, name] : showTypes) {
            auto* type = new Lumadex::Type;
            type->name = name;
            m_show.Store(Lumadex::Type::ArrayId, id, type);
        }
        for (auto const& [id, type] : showFixtures)
            m_show.Store(Lumadex::Fixture::ArrayId, id, new Lumadex::Fixture(type, Lumadex::UserNum(id - 100, 5)));
        // Without the map, array 0 is still declared to the show but nothing is stored in it.
        if (withMap)
            m_show.Store(0, 0, MapOf(universes));
        // The show is filled before it is opened, and the class-wide array references are taken
        // from the opened show.
        m_show.Open();
        Lumadex::Type::parray = m_show.Array(Lumadex::Type::ArrayId);
        Lumadex::Fixture::parray = m_show.Array(Lumadex::Fixture::ArrayId);
    }
    ~PatchedShow()
    {
        // The body runs before m_show is destroyed, so the class-wide references are dropped while
        // the show still exists, and the next test starts without them.
        Lumadex::Type::parray = Comm::ArrayRef();
        Lumadex::Fixture::parray = Comm::ArrayRef();
    }

private:
    testsupport::CurrentShow m_show{{0, Lumadex::Type::ArrayId, Lumadex::Fixture::ArrayId}};
};

std::vector<std::vector<unsigned int>> FixtureIds(CompositeFixturePtrList const& composites)
{
    std::vector<std::vector<unsigned int>> ids;
    for (auto const& composite : composites) {
        // The reference is taken anew for each composite, since growing the outer vector may move
        // its elements.
        std::vector<unsigned int>& parts = ids.emplace_back();
        for (CompositeFixture::Part const& part : composite->GetParts())
            parts.push_back(part.GetFixId());
    }
    return ids;
}

struct MapCase {
    char const* what;
    std::vector<Universe> universes;
    // The expected fixture ids, one inner list for each composite, in the order found.
    std::vector<std::vector<unsigned int>> composites;
    char const* error = nullptr;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
void PrintTo(MapCase const& c, std::ostream* out)
{
    *out << c.what;
}

class CompositeFixtureSelectorTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(CompositeFixtureSelectorTest, RunsOfOneRowsTypesInAUniverseAreOneServer)
{
    MapCase const& c = GetParam();
    PatchedShow const show(c.universes);
    testsupport::ScopedLogRecorder const recorder;
    EXPECT_EQ(FixtureIds(CompositeFixtureSelector().FindAll()), c.composites);
    // A case that names an error wants it logged exactly once; the others want neither of the two
    // errors, so a stray one fails them too.
    if (c.error)
        EXPECT_EQ(recorder->Count(Os::Log::Error, c.error), 1u);
    else
        EXPECT_EQ(recorder->Count(Os::Log::Error, "Invalid Fixure") + recorder->Count(Os::Log::Error, "Invalid Type"),
                  0u);
}

// A listed type opens a run, and the run goes on while its row lists the next type. Fixture 103
// has an unlisted type, so 101, 102, 103, 104 give {101, 102} and {104}. Ids 99 and 90 cannot be
// resolved: they are logged and passed over without ending the run. Order matters for shared
// names: 106 then 107 stay together in the row 106 opened, while 107 first picks a row that does
// not take 106. A repeated type ends nothing, so 108 and 109 join 101 and 102. In fixture 110's
// name, 0x0161 has the low byte 0x61, an "a".
INSTANTIATE_TEST_SUITE_P(
    Maps, CompositeFixtureSelectorTest,
    ::testing::Values(
        MapCase{"AnUnlistedTypeEndsARun", {{2, 0, {101, 102, 103, 104}}}, {{101, 102}, {104}}},
        MapCase{"ATypeOnlyAnotherRowListsStartsAnotherServer", {{2, 0, {101, 105}}}, {{101}, {105}}},
        MapCase{"AMissingFixtureLeavesTheRunWhole", {{2, 0, {101, Dangling, 102}}}, {{101, 102}}, "Invalid Fixure"},
        MapCase{
            "AFixtureOfAMissingTypeLeavesTheRunWhole", {{2, 0, {101, TypeGone, 102}}}, {{101, 102}}, "Invalid Type"},
        MapCase{"TheRowThatOpenedARunKeepsIt", {{2, 0, {106, 107}}}, {{106, 107}}},
        MapCase{"ARunOpenedByASharedNameTakesTheFirstRowListingIt", {{2, 0, {107, 106}}}, {{107}, {106}}},
        MapCase{"NothingSpansTwoUniverses", {{2, 0, {101}}, {2, 1, {102}}}, {{101}, {102}}},
        MapCase{"TwoServersBackToBackAreOne", {{2, 0, {101, 102, 108, 109}}}, {{101, 102, 108, 109}}},
        MapCase{"AWideNameIsComparedByItsLowBytes", {{2, 0, {101, 110}}}, {{101, 110}}},
        MapCase{"UnlistedFixturesAroundARunBelongToNone", {{2, 0, {103, 101, 103}}}, {{101}}},
        MapCase{"AnEmptyUniverseBetweenTwo", {{2, 0, {101}}, {2, 1, {}}, {7, 0, {102}}}, {{101}, {102}}},
        MapCase{"AMapWithoutUniverses", {}, {}}),
    [](::testing::TestParamInfo<MapCase> const& info) { return std::string(info.param.what); });

// Box 2 outputs universes 0 and 1, box 7 universe 0.
std::vector<Universe> const twoBoxes = {{2, 0, {101, 102}}, {7, 0, {108, 109}}, {2, 1, {103, 104}}};

TEST(CompositeFixtureSelectorRxTest, AProcessorsSearchKeepsOnlyItsOwnUniverses)
{
    PatchedShow const show(twoBoxes);
    CompositeFixtureSelector const selector;
    using Ids = std::vector<std::vector<unsigned int>>;
    // Box 2 has two universes: the first gives {101, 102}, and in the second the unlisted 103
    // leaves {104}. A box the map does not have gives an empty list.
    EXPECT_EQ(FixtureIds(selector.FindByRx(2)), (Ids{{101, 102}, {104}}));
    EXPECT_EQ(FixtureIds(selector.FindByRx(7)), (Ids{{108, 109}}));
    EXPECT_EQ(FixtureIds(selector.FindByRx(5)), Ids{});
    // The full search follows the map's order, not the box numbers, so box 7 comes between the two
    // universes of box 2.
    EXPECT_EQ(FixtureIds(selector.FindAll()), (Ids{{101, 102}, {108, 109}, {104}}));
    EXPECT_EQ(FixtureIds(selector.FindAll()), (Ids{{101, 102}, {108, 109}, {104}})) << "nothing kept between calls";
}

TEST(CompositeFixtureSelectorRxTest, APartHoldsWhereAndWhatTheMapPatches)
{
    PatchedShow const show(twoBoxes);
    CompositeFixturePtrList const found = CompositeFixtureSelector().FindByRx(2);
    // The sizes are asserted, not merely expected, because the lines below index into the lists.
    ASSERT_EQ(found.size(), 2u);
    ASSERT_EQ(found[0]->GetParts().size(), 2u);
    CompositeFixture::Part const& layer = found[0]->GetParts()[1];
    // Second in its universe, so it starts at 1 + 20. The user number below is 102 - 100 = 2, with
    // the 5 given to each fixture.
    EXPECT_EQ(layer.GetStartChannel(), 21u);
    EXPECT_EQ(layer.GetFootprint(), 10u + 102 % 3);
    EXPECT_EQ(layer.GetTypeId(), 2u);
    EXPECT_EQ(layer.GetTypeName(), "Pylo HD Layer");
    EXPECT_EQ(layer.GetFixId(), 102u);
    EXPECT_EQ(layer.GetUserNumber(), Lumadex::UserNum(2, 5));
    EXPECT_EQ(layer.GetDmxPatchPointId(), DmxPatchPointId::Fixture);
    EXPECT_EQ(layer.GetUniverseId(), 0u);
    EXPECT_EQ(layer.GetRxId(), 2u);
    ASSERT_EQ(found[1]->GetParts().size(), 1u);
    CompositeFixture::Part const& alone = found[1]->GetParts()[0];
    // Fixture 103 takes the first place in this universe although it joins no composite, so 104
    // still starts at 21.
    EXPECT_EQ(alone.GetStartChannel(), 21u);
    EXPECT_EQ(alone.GetDmxPatchPointId(), DmxPatchPointId::Intensity);
    EXPECT_EQ(alone.GetUniverseId(), 1u);
}

TEST(CompositeFixtureSelectorRxTest, TheSearchesLogTheirStepsAtDebug)
{
    PatchedShow const show({{2, 0, {101, 102, 103}}});
    // The result is dropped: whatever set-up the call does is over before the mask below names the
    // context.
    GearBox::CompositeLogContext();
    testsupport::ScopedLogRecorder const recorder;
    testsupport::ScopedLogMask const debug("GearBox.Composite", Os::Log::All);
    CompositeFixtureSelector const selector;
    selector.FindAll();
    selector.FindByRx(2);
    // The two searches report the end of a run differently: FindAll names 103, the fixture that
    // ended it, and FindByRx names 102, the last one the run took.
    for (char const* line : {"CompositeFixtureSelector::FindAll",
                             "CompositeFixtureSelector::FindAll FixtureId 102, typeId 2, typeName Pylo HD Layer",
                             "CompositeFixtureSelector::FindAll Ending FixtureId 103, typeId 3",
                             "CompositeFixtureSelector::FindByRx obId 2, id 2",
                             "CompositeFixtureSelector::FindByRx FixtureId 101, typeId 1",
                             "CompositeFixtureSelector::FindByRx Ending FixtureId 102, typeId 2"})
        EXPECT_EQ(recorder->Count(Os::Log::Debug, line), 1u) << line;
    EXPECT_EQ(recorder->Count(Os::Log::Debug, "CompositeFixtureSelector::FindAll FixtureId 101, typeId 1, typeName "
                                              "Pylo HD Global"),
              2u)
        << "the entry's line and the opening of the run";
}

// A missing map is an ordinary empty result, unlike the missing show in the next test, which
// throws.
TEST(CompositeFixtureSelectorRxTest, AShowWithoutADmxMapHasNoServers)
{
    PatchedShow const show(twoBoxes, false);
    EXPECT_TRUE(CompositeFixtureSelector().FindAll().empty());
    EXPECT_TRUE(CompositeFixtureSelector().FindByRx(2).empty());
}

TEST(CompositeFixtureSelectorRxTest, WithoutAShowTheShowsErrorPasses)
{
    EXPECT_THROW(CompositeFixtureSelector().FindAll(), qor::invalid);
}

// The first three arguments are the ones a comparison looks at. The rest follows from where: 7
// gives start 7, fixture 107, universe 7 and box 8, against 1, 101, 1 and 2 by default. The patch
// point follows its parity, so an even where is needed to change it.
CompositeFixture::Part PartOf(unsigned int footprint, unsigned int type, char const* name, unsigned int where = 1)
{
    return CompositeFixture::Part(where, footprint, type, name, 100 + where, Lumadex::UserNum(where),
                                  DmxPatchPointId(where % 2), where, where + 1);
}

CompositeFixture Of(std::vector<CompositeFixture::Part> const& parts)
{
    CompositeFixture composite;
    for (CompositeFixture::Part const& part : parts)
        composite.AddPart(part);
    return composite;
}

TEST(CompositeFixtureTest, PartsCompareByFootprintTypeAndNameOnly)
{
    CompositeFixture::Part const part = PartOf(12, 2, "Pylo HD Layer");
    struct Case {
        CompositeFixture::Part other;
        bool equal;
    };
    // The first case moves the part elsewhere and stays equal. The others change one compared
    // field each, the last by a single letter's case.
    Case const cases[] = {
        {PartOf(12, 2, "Pylo HD Layer", 7), true},
        {PartOf(13, 2, "Pylo HD Layer"), false},
        {PartOf(12, 3, "Pylo HD Layer"), false},
        {PartOf(12, 2, "Pylo HD layer"), false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(part.DoTypesMatch(c.other), c.equal);
        EXPECT_EQ(part == c.other, c.equal);
        // Called on a non-const copy, so that the operator is tried on a mutable left side as well
        // as on the const one above.
        CompositeFixture::Part mutablePart = part;
        EXPECT_EQ(mutablePart.operator==(c.other), c.equal);
    }
    CompositeFixture::Part const none;
    EXPECT_EQ(none.GetStartChannel(), 0u);
    EXPECT_EQ(none.GetFootprint(), 0u);
    EXPECT_EQ(none.GetTypeId(), 0u);
    EXPECT_EQ(none.GetFixId(), 0u);
    EXPECT_EQ(none.GetUniverseId(), 0u);
    EXPECT_EQ(none.GetRxId(), 0u);
    EXPECT_TRUE(none.GetTypeName().empty());
    EXPECT_EQ(none.GetUserNumber(), Lumadex::UserNum());
}

TEST(CompositeFixtureTest, CompositesComparePartByPart)
{
    CompositeFixture const empty;
    CompositeFixture const alsoEmpty;
    // Two empty composites are equal and yet do not match as types, so the two comparisons are not
    // interchangeable.
    EXPECT_FALSE(empty.DoTypesMatch(alsoEmpty));
    EXPECT_TRUE(empty == alsoEmpty);

    CompositeFixture const server = Of({PartOf(12, 1, "Pylo HD Global"), PartOf(20, 2, "Pylo HD Layer")});
    struct Case {
        CompositeFixture other;
        bool match;
    };
    // Places may differ, here 40 and 60 against 1. A changed type id under the same name, a
    // shorter list, the same parts in another order and an empty composite all fail.
    Case const cases[] = {
        {Of({PartOf(12, 1, "Pylo HD Global", 40), PartOf(20, 2, "Pylo HD Layer", 60)}), true},
        {Of({PartOf(12, 1, "Pylo HD Global"), PartOf(20, 5, "Pylo HD Layer")}), false},
        {Of({PartOf(12, 1, "Pylo HD Global")}), false},
        {Of({PartOf(20, 2, "Pylo HD Layer"), PartOf(12, 1, "Pylo HD Global")}), false},
        {empty, false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(server.DoTypesMatch(c.other), c.match);
        EXPECT_EQ(server == c.other, c.match);
        CompositeFixture mutableServer = server;
        EXPECT_EQ(mutableServer.operator==(c.other), c.match);
    }
}

} // namespace
