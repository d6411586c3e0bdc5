/*
 * Checks how the show's types of one manufacturer are grouped into composites. TypeShow makes a
 * show of given types current, with a manufacturer list whose positions serve as manufacturer
 * numbers, and PartIds reduces a result to nested type ids for comparison. The table of shows
 * covers which types join, end or leave a run alone; the tests after it cover the ids a part
 * carries, the log, and a show that lacks its manufacturer list or is absent altogether.
 */
#include "gearbox/linking/composite_type_selector.h"
#include "gearbox/linking/linking_log.h"

#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "system/qorlib/exception.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using GearBox::CompositeTypePtrList;
using GearBox::CompositeTypeSelector;
using GearBox::FixtureEntity;

// The show's manufacturer list: "Tal Vane" is number 7, "Kestrine" 8,
// "Green Hippo" 9; user-made types are of number 100.
constexpr unsigned short TalVane = 7, Kestrine = 8, GreenHippo = 9, UserMade = 100, Unnamed = 3;

// A type as a test states it; TypeShow derives the remaining numbers from the id.
struct ShowType {
    unsigned int id;
    unsigned short manufacturer;
    wchar_t const* name;
};

// A show of those types, current while it lives.
class TypeShow {
public:
    explicit TypeShow(std::vector<ShowType> const& types, bool withManufacturers = true)
    {
        // Without the list, the library array is still declared to the show but stays empty.
        if (withManufacturers) {
            auto* info = new Lumadex::ManufacturerInfo;
            // The position in this list is the manufacturer's number, counted from 0: seven
            // fillers put the first real name at 7. Reordering it would break the constants above.
            for (wchar_t const* name :
                 {L"A", L"B", L"C", L"D", L"E", L"F", L"G", L"Tal Vane", L"Kestrine", L"Green Hippo"})
                info->manufacturers.push_back(name);
            m_show.Store(Library::ArrayId, Library::ManufacturersId, info);
        }
        for (ShowType const& made : types) {
            auto* type = new Lumadex::Type;
            type->manuUid = made.manufacturer;
            // Each number is derived differently, so that a mix-up shows: type 6 has product 60,
            // configuration 6 and revision 7. The casts narrow, the last two to one byte, so ids
            // have to stay small; the largest used here is 9.
            type->prodUid = static_cast<unsigned short>(made.id * 10);
            type->configUid = static_cast<unsigned char>(made.id);
            type->revisionUid = static_cast<unsigned char>(made.id + 1);
            type->name = made.name;
            m_show.Store(Lumadex::Type::ArrayId, made.id, type);
        }
        m_show.Open();
        Lumadex::Type::parray = m_show.Array(Lumadex::Type::ArrayId);
    }
    // Runs before m_show is destroyed, so the class-wide reference does not outlive the show.
    ~TypeShow() { Lumadex::Type::parray = Comm::ArrayRef(); }

private:
    testsupport::CurrentShow m_show{{Lumadex::Type::ArrayId, Library::ArrayId}};
};

// The type ids of each composite, in order.
std::vector<std::vector<unsigned int>> PartIds(CompositeTypePtrList const& composites)
{
    std::vector<std::vector<unsigned int>> ids;
    for (auto const& composite : composites) {
        std::vector<unsigned int>& parts = ids.emplace_back();
        for (auto const& part : composite->GetParts())
            parts.push_back(part.GetTypeId());
    }
    return ids;
}

struct ManufacturerCase {
    char const* what;
    std::vector<ShowType> types;
    // Both the name searched for and the manufacturer that each composite found has to carry.
    char const* query;
    std::vector<std::vector<unsigned int>> composites;
    FixtureEntity::MediaServerProtocol protocol = FixtureEntity::Citp;
};

// Lets GoogleTest print the case's name when a case fails.
void PrintTo(ManufacturerCase const& c, std::ostream* out)
{
    *out << c.what;
}

class CompositeTypeSelectorTest : public ::testing::TestWithParam<ManufacturerCase> {};

TEST_P(CompositeTypeSelectorTest, RunsOfTheManufacturersListedTypesBecomeComposites)
{
    ManufacturerCase const& c = GetParam();
    TypeShow const show(c.types);
    CompositeTypePtrList const found = CompositeTypeSelector::Get().FindByManufacturer(c.query);
    EXPECT_EQ(PartIds(found), c.composites);
    // With no composite expected the loop has nothing to check, and the comparison of ids above
    // decides alone.
    for (auto const& composite : found) {
        EXPECT_EQ(composite->manufacturer, c.query);
        EXPECT_EQ(composite->protocol, c.protocol);
        EXPECT_TRUE(composite->valid);
        // The names are expected in the parts, not in this list.
        EXPECT_TRUE(composite->typeNames.empty());
    }
}

// Types are taken by ascending id, whatever the order they were stored in: 9, 2, 5, 3, 7, 8 give
// {2, 3}, {7}, {9}, with the unlisted 5 and 8 as the breaks. Names from two rows of one
// manufacturer share a composite, unlike in the fixture search. A type of another manufacturer is
// passed over, and so is type 4 in the third case, which has the right number but a name listed
// elsewhere. The manufacturer's name has to be spelled as in the rows, so the lower-case query
// finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Shows, CompositeTypeSelectorTest,
    ::testing::Values(
        ManufacturerCase{"AnUnlistedTypeEndsARun",
                         {{1, TalVane, L"Pylo HD Global"},
                          {2, TalVane, L"Pylo HD Layer"},
                          {3, TalVane, L"Pylo HD Spare"},
                          {4, TalVane, L"Pylo HD Layer"}},
                         "Tal Vane",
                         {{1, 2}, {4}}},
        ManufacturerCase{"ARunIsNotSplitBetweenRows",
                         {{1, TalVane, L"QL v2 Global"}, {2, TalVane, L"Pylo HD Layer"}},
                         "Tal Vane",
                         {{1, 2}}},
        ManufacturerCase{"OtherManufacturersNeitherJoinNorEnd",
                         {{1, TalVane, L"Pylo HD Global"},
                          {2, GreenHippo, L"Pylo HD Spare"},
                          {3, GreenHippo, L"Hippotizer v3 layer"},
                          {4, TalVane, L"Hippotizer v3 layer"},
                          {5, TalVane, L"Pylo HD Layer"}},
                         "Tal Vane",
                         {{1, 5}}},
        ManufacturerCase{"ThreeRunsInTypeIdOrder",
                         {{9, TalVane, L"Pylo HD Layer"},
                          {2, TalVane, L"QL-2 Global"},
                          {5, TalVane, L"Spare"},
                          {3, TalVane, L"QLV Motion"},
                          {7, TalVane, L"QL-3 Motion"},
                          {8, TalVane, L"Spare"}},
                         "Tal Vane",
                         {{2, 3}, {7}, {9}}},
        ManufacturerCase{"TheKestrineRowsGiveProtocolTwo",
                         {{1, Kestrine, L"Kestrine v4"}, {2, Kestrine, L"Kestrine v4 Mix Layer"}},
                         "Kestrine",
                         {{1, 2}},
                         FixtureEntity::Kestrine},
        ManufacturerCase{"TheNameIsFoundIgnoringCaseButNoRowHasThatSpelling",
                         {{1, TalVane, L"Pylo HD Global"}, {2, TalVane, L"Pylo HD Layer"}},
                         "tal vane",
                         {}},
        ManufacturerCase{"UserMadeTypesBelongToNoRow",
                         {{1, UserMade, L"Pylo HD Global"}, {2, UserMade, L"Pylo HD Layer"}},
                         "User Created",
                         {}},
        ManufacturerCase{"AManufacturerTheShowDoesNotList", {{1, TalVane, L"Pylo HD Global"}}, "Nobody", {}},
        ManufacturerCase{"AManufacturerWithoutTypes", {{1, TalVane, L"Pylo HD Global"}}, "Green Hippo", {}},
        ManufacturerCase{"AShowWithoutTypes", {}, "Tal Vane", {}},
        ManufacturerCase{"ATypeOfAnotherNumberWithTheSameName", {{1, Unnamed, L"Pylo HD Global"}}, "Tal Vane", {}}),
    [](::testing::TestParamInfo<ManufacturerCase> const& info) { return std::string(info.param.what); });

// The ids 4 and 6 are not adjacent and still form one composite: a gap in the numbering does not
// end a run.
TEST(CompositeTypeSelectorPartsTest, EachPartCarriesItsTypesOwnIds)
{
    TypeShow const show({{4, TalVane, L"Pylo HD Global"}, {6, TalVane, L"Pylo HD L\u0161yer"}});
    CompositeTypePtrList const found = CompositeTypeSelector::Get().FindByManufacturer("Tal Vane");
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0]->GetParts().size(), 2u);
    GearBox::CompositeType::Part const& part = found[0]->GetParts()[1];
    EXPECT_EQ(part.GetTypeId(), 6u);
    // The character 0x0161 keeps its low byte 0x61, which is "a".
    EXPECT_EQ(part.GetTypeName(), "Pylo HD Layer") << "the low byte of each character";
    EXPECT_EQ(part.GetManufacturerId(), TalVane);
    EXPECT_EQ(part.GetProductId(), 60u);
    EXPECT_EQ(part.GetConfigId(), 6u);
    EXPECT_EQ(part.GetRevisionId(), 7u);
}

// Builds its show by hand, because TypeShow would tie the product number to the type id. Product
// 300 does not fit in a byte and would come back as 44 if it were cut to one.
TEST(CompositeTypeSelectorPartsTest, ALargeProductNumberAndTheLastConfigurationStandAsTheShowHoldsThem)
{
    testsupport::CurrentShow show{{Lumadex::Type::ArrayId, Library::ArrayId}};
    auto* info = new Lumadex::ManufacturerInfo;
    // Seven fillers take the numbers 0 to 6, so the name added next gets 7, the manuUid set below.
    for (int i = 0; i < 7; ++i)
        info->manufacturers.push_back(L"Other");
    info->manufacturers.push_back(L"Tal Vane");
    show.Store(Library::ArrayId, Library::ManufacturersId, info);
    auto* type = new Lumadex::Type;
    type->manuUid = 7;
    type->prodUid = 300;
    type->configUid = 2;
    type->revisionUid = 1;
    type->name = L"Pylo HD Layer";
    show.Store(Lumadex::Type::ArrayId, 11, type);
    show.Open();
    Lumadex::Type::parray = show.Array(Lumadex::Type::ArrayId);
    CompositeTypePtrList const found = CompositeTypeSelector::Get().FindByManufacturer("Tal Vane");
    // Cleared before the assertions, since a failing ASSERT returns at once and would leave the
    // reference pointing at a show that is gone. The parts are read after this.
    Lumadex::Type::parray = Comm::ArrayRef();
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0]->GetParts().size(), 1u);
    GearBox::CompositeType::Part const& part = found[0]->GetParts()[0];
    EXPECT_EQ(part.GetTypeId(), 11u);
    EXPECT_EQ(part.GetManufacturerId(), 7u);
    EXPECT_EQ(part.GetProductId(), 300u);
    EXPECT_EQ(part.GetConfigId(), 2u);
    EXPECT_EQ(part.GetRevisionId(), 1u);
}

TEST(CompositeTypeSelectorLogTest, TheManufacturerNumberIsLoggedUnsigned)
{
    TypeShow const show({{1, TalVane, L"Pylo HD Global"}});
    GearBox::CompositeLogContext();
    testsupport::ScopedLogRecorder const recorder;
    testsupport::ScopedLogMask const debug("GearBox.Composite", Os::Log::All);
    EXPECT_TRUE(CompositeTypeSelector::Get().FindByManufacturer("Nobody").empty());
    EXPECT_TRUE(CompositeTypeSelector::Get().FindByManufacturer("tal vane").empty());
    // A name the list lacks has the number -1, which reads as 4294967295 when unsigned.
    EXPECT_EQ(recorder->Count(Os::Log::Debug, "CompositeTypeSelector::FindByManufacturer Manufacturer Id 4294967295"),
              1u);
    // The lower-case name does find number 7; its empty result comes from the rows, not from this
    // lookup.
    EXPECT_EQ(recorder->Count(Os::Log::Debug, "CompositeTypeSelector::FindByManufacturer Manufacturer Id 7"), 1u);
    // One line for two searches: the unknown manufacturer's search does not report the type.
    // Product 10 and configuration 1 follow from id 1.
    EXPECT_EQ(recorder->Count(Os::Log::Debug,
                              "CompositeTypeSelector::FindByManufacturer name Pylo HD Global, manufacturer id 7, "
                              "product id 10, config id 1"),
              1u);
}

// The type has the right number and a listed name, but with no list to turn the query into a
// number the result is empty, without an exception.
TEST(CompositeTypeSelectorLogTest, WithoutAManufacturerListNothingMatches)
{
    TypeShow const show({{1, TalVane, L"Pylo HD Global"}}, false);
    EXPECT_TRUE(CompositeTypeSelector::Get().FindByManufacturer("Tal Vane").empty());
}

// No show is made current here, so the exception has to reach the caller and not turn into an
// empty list.
TEST(CompositeTypeSelectorLogTest, WithoutAShowTheShowsErrorPasses)
{
    EXPECT_THROW(CompositeTypeSelector::Get().FindByManufacturer("Tal Vane"), qor::invalid);
}

} // namespace
