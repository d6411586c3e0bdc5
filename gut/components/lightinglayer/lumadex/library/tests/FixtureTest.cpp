/*
 * Exercises a fixture alone and against a show: defaults, lookups among its shared parameters,
 * axis inversion, the patch factor, access, cloning and archiving. Lookups that reach other
 * objects go through the static parray members, so those tests first Store objects in a show, then
 * Open it, and only then point parray at its array. That static outlives a test, which is why it
 * is set back to an empty reference at the end. ScheduleTest does this in its destructor and
 * checks which functions several fixtures offer together.
 */
#include "lightinglayer/lumadex/library/lumadex_fixture.h"

#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/UserRights.h"
#include "testsupport/lumadex/ZoneSets.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lumadex::DMXRecord;
using Lumadex::Fixture;
using Lumadex::InvertAxesStatus;
using Lumadex::Parameter;
using Lumadex::SharedParamId;
using Lumadex::Type;

// Builds one entry of sharedParamIds, not owned unless told so. The parameter id comes first and
// the function id second, although the lookups under test go from function to parameter.
SharedParamId Shared(unsigned int param, unsigned int function, bool owner = false)
{
    SharedParamId entry;
    entry.paramId = param;
    entry.funcId = function;
    entry.isOwner = owner;
    return entry;
}

TEST(FixtureTest, ANewFixtureIsUnswappedUninvertedAndAtFullLevel)
{
    Fixture const fixture;
    // All bits set is the value of an absent id; the compound part and compound fixture ids below
    // start with it too.
    EXPECT_EQ(fixture.typeId.id, 0xFFFFFFFFu);
    EXPECT_FALSE(fixture.GetSwapAxesStatus());
    EXPECT_EQ(fixture.swapAxesStatus, Lumadex::SwapAxesStatus_No);
    EXPECT_FALSE(fixture.GetInvertPanStatus());
    EXPECT_FALSE(fixture.GetInvertTiltStatus());
    // Both numbers are 16.16 fixed point, but on different scales: the stored factor 0x10000 is 1,
    // and the level read from it, 0x640000, is 100 percent.
    EXPECT_EQ(fixture.proportionalPatch.value, 0x10000u);
    EXPECT_EQ(fixture.GetProportionalPatch().value, 0x640000u);
    EXPECT_EQ(fixture.m_iconImage, Lumadex::FixtureIconImage_Circle);
    EXPECT_EQ(fixture.m_iconSize, Lumadex::FixtureIconSize_Medium);
    EXPECT_FALSE(fixture.m_color.getSupportsAuto());
    EXPECT_EQ(fixture.m_compoundPartIndex, 0xFFFFFFFFu);
    EXPECT_EQ(fixture.m_compoundFixId.id, 0xFFFFFFFFu);
    EXPECT_TRUE(fixture.IsSameAsType());
    Fixture const numbered(4, Lumadex::UserNum(12));
    EXPECT_EQ(numbered.typeId.id, 4u);
    EXPECT_EQ(numbered.userNum, Lumadex::UserNum(12));
}

// Two entries carry function 9 and differ in parameter and ownership, so each lookup shows which
// one it stopped at: index 1, parameter 31, owned. Entry 32, later in the list, has no say.
TEST(FixtureTest, FunctionLookupsAnswerFromTheFirstEntry)
{
    Fixture fixture;
    fixture.sharedParamIds.push_back(Shared(30, 7));
    fixture.sharedParamIds.push_back(Shared(31, 9, true));
    fixture.sharedParamIds.push_back(Shared(32, 9, false));
    EXPECT_EQ(fixture.FuncId2ParamIndex(9), 1);
    EXPECT_EQ(fixture.FuncId2ParamId(9), 31u);
    EXPECT_TRUE(fixture.IsParamOwned(9));
    EXPECT_FALSE(fixture.IsParamOwned(7));
    // Function 8 is in no entry, and each lookup has its own way to say so: -1 for the index, all
    // bits set for the id, false for ownership and an empty reference for the object.
    EXPECT_EQ(fixture.FuncId2ParamIndex(8), -1);
    EXPECT_EQ(fixture.FuncId2ParamId(8), 0xFFFFFFFFu);
    EXPECT_FALSE(fixture.IsParamOwned(8));
    EXPECT_FALSE(fixture.FuncId2Param(8));
}

// FuncId2Param works in two steps: the fixture's own entry gives a parameter id, then
// Parameter::parray gives the object with that id. Either step can come up empty, and the result
// is then an empty reference.
TEST(FixtureTest, FuncId2ParamReadsTheSharedParameter)
{
    testsupport::CurrentShow show{Parameter::ArrayId};
    auto* parameter = new Parameter;
    parameter->funcId = 9;
    show.Store(Parameter::ArrayId, 31, parameter);
    // A Type is put in the parameter array on purpose: slot 33 is occupied, so only a check of the
    // object's class can turn the lookup for function 11 away.
    show.Store(Parameter::ArrayId, 33, new Type);
    show.Open();
    Parameter::parray = show.Array(Parameter::ArrayId);
    Fixture fixture;
    fixture.sharedParamIds.push_back(Shared(31, 9));
    // Nothing is stored under 32, so function 10 has an entry in the fixture but no object behind
    // it.
    fixture.sharedParamIds.push_back(Shared(32, 10));
    fixture.sharedParamIds.push_back(Shared(33, 11));
    Comm::ConstObjectRef<Parameter> const found = fixture.FuncId2Param(9);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->funcId.id, 9u);
    // A missing parameter, and an object that is no parameter.
    EXPECT_FALSE(fixture.FuncId2Param(10));
    EXPECT_FALSE(fixture.FuncId2Param(11));
    Parameter::parray = Comm::ArrayRef();
}

TEST(FixtureTest, InversionSetsAndClearsOneAxis)
{
    // Each row sets or clears one axis from a given start. The other axis must survive, as in Tilt
    // plus pan giving Both, and a request that is already met must change nothing, as in clearing
    // pan on Tilt.
    struct {
        InvertAxesStatus from;
        bool pan;
        bool invert;
        InvertAxesStatus to;
    } const cases[] = {
        {Lumadex::InvertAxesStatus_None, true, true, Lumadex::InvertAxesStatus_Pan},
        {Lumadex::InvertAxesStatus_Tilt, true, true, Lumadex::InvertAxesStatus_Both},
        {Lumadex::InvertAxesStatus_Both, true, false, Lumadex::InvertAxesStatus_Tilt},
        {Lumadex::InvertAxesStatus_Tilt, true, false, Lumadex::InvertAxesStatus_Tilt},
        {Lumadex::InvertAxesStatus_Pan, true, true, Lumadex::InvertAxesStatus_Pan},
        {Lumadex::InvertAxesStatus_None, false, true, Lumadex::InvertAxesStatus_Tilt},
        {Lumadex::InvertAxesStatus_Pan, false, true, Lumadex::InvertAxesStatus_Both},
        {Lumadex::InvertAxesStatus_Both, false, false, Lumadex::InvertAxesStatus_Pan},
        {Lumadex::InvertAxesStatus_Pan, false, false, Lumadex::InvertAxesStatus_Pan},
        {Lumadex::InvertAxesStatus_Tilt, false, false, Lumadex::InvertAxesStatus_None},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << (c.pan ? " pan " : " tilt ") << c.invert);
        Fixture fixture;
        fixture.invertAxesStatus = c.from;
        if (c.pan)
            fixture.SetInvertPanStatus(c.invert);
        else
            fixture.SetInvertTiltStatus(c.invert);
        EXPECT_EQ(fixture.invertAxesStatus, c.to);
        // The getters must agree with the combined status: Both counts as inverted for pan and for
        // tilt alike.
        EXPECT_EQ(fixture.GetInvertPanStatus(),
                  c.to == Lumadex::InvertAxesStatus_Pan || c.to == Lumadex::InvertAxesStatus_Both);
        EXPECT_EQ(fixture.GetInvertTiltStatus(),
                  c.to == Lumadex::InvertAxesStatus_Tilt || c.to == Lumadex::InvertAxesStatus_Both);
    }
    Fixture fixture;
    // Swapping the axes is a field of its own, apart from the inversion status.
    fixture.SetSwapAxesStatus(true);
    EXPECT_EQ(fixture.swapAxesStatus, Lumadex::SwapAxesStatus_Swap);
    EXPECT_TRUE(fixture.GetSwapAxesStatus());
}

// The level reads back as the whole percent, rounded, without the fraction
// the stored factor leaves.
TEST(FixtureTest, ProportionalPatchIsHeldAsAFactorOfAtMostTwo)
{
    // The factor is the percentage divided by 100, cut down to a whole number of 1/65536 parts.
    // For 33 percent that is 21626.88, stored as 0x547A or 21626, which reads back as 32.9987 and
    // rounds to 33. For 250 percent the factor is held at 0x20000, so it reads back as 200
    // percent, 0xC80000.
    struct {
        std::uint32_t percent;
        std::uint32_t stored;
        std::uint32_t read;
    } const cases[] = {
        {0x320000, 0x8000, 0x320000}, {0x640000, 0x10000, 0x640000}, {0xFA0000, 0x20000, 0xC80000}, {0, 0, 0},
        {0x210000, 0x547A, 0x210000}, {0x10000, 0x28F, 0x10000},     {0xC80000, 0x20000, 0xC80000},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.percent);
        Fixture fixture;
        fixture.SetProportionalPatch(Percentage(c.percent));
        EXPECT_EQ(fixture.proportionalPatch.value, c.stored);
        EXPECT_EQ(fixture.GetProportionalPatch().value, c.read);
    }
}

// The zone is not a field of the fixture but is worked out from its type, found through
// Type::parray: 3 for a conventional type and 2 for any other.
TEST(FixtureTest, TheDefaultZoneFollowsTheType)
{
    testsupport::CurrentShow show{Type::ArrayId};
    auto* conventional = new Type;
    conventional->isConventional = true;
    show.Store(Type::ArrayId, 1, conventional);
    show.Store(Type::ArrayId, 2, new Type);
    show.Open();
    Type::parray = show.Array(Type::ArrayId);
    EXPECT_EQ(Fixture(1, {}).GetDefaultZoneId(), 3u);
    EXPECT_EQ(Fixture(2, {}).GetDefaultZoneId(), 2u);
    // No type is stored under 3, and the answer is zone 0. The last check gets the same answer for
    // type 1, which was found before, once the array itself is gone.
    EXPECT_EQ(Fixture(3, {}).GetDefaultZoneId(), 0u);
    Type::parray = Comm::ArrayRef();
    EXPECT_EQ(Fixture(1, {}).GetDefaultZoneId(), 0u);
}

// Fixtures are written with the update right, not the write right.
TEST(FixtureTest, WritingAFixtureTakesTheUpdateRight)
{
    // Starting from an empty zone set leaves the rights set below as the ones that decide.
    testsupport::ScopedUserRights rights{Lumadex::ZoneSet()};
    rights.Set(Lumadex::ACCESS_UPDATE, testsupport::Zones({2}));
    Fixture fixture;
    fixture.zoneset = testsupport::Zones({2});
    EXPECT_TRUE(fixture.HasWriteAccess());
    // The two rights trade places: update now covers only zone 3 and write covers the fixture's
    // zone 2. Access is refused, so holding the write right does not make up for a missing update
    // right.
    rights.Set(Lumadex::ACCESS_UPDATE, testsupport::Zones({3}));
    rights.Set(Lumadex::ACCESS_WRITE, testsupport::Zones({2}));
    EXPECT_FALSE(fixture.HasWriteAccess());
}

// Runs GetFunctionsInSchedule, a static method that takes its fixtures from Fixture::parray and
// its answer from the user's rights, over a show that each test fills.
class ScheduleTest : public ::testing::Test {
protected:
    // A destructor body runs before the members are destroyed, so the static reference is dropped
    // while m_show still exists.
    ~ScheduleTest() override { Fixture::parray = Comm::ArrayRef(); }

    // Call this after the last Store and before Bits.
    void Open()
    {
        m_show.Open();
        Fixture::parray = m_show.Array(Fixture::ArrayId);
    }

    // Returns the numbers of the set bits in ascending order. The vector is sized for 8192
    // functions, however few are set.
    static std::vector<unsigned int> Bits()
    {
        qor::bitvec functions;
        Fixture::GetFunctionsInSchedule(functions);
        EXPECT_EQ(functions.size(), 8192u);
        return testsupport::Members(functions);
    }

    testsupport::CurrentShow m_show{Fixture::ArrayId};
    testsupport::ScopedUserRights m_rights{testsupport::Zones({2})};
};

TEST_F(ScheduleTest, ACalibratedFixtureOffersItsFunctionsWithoutParameters)
{
    // With no shared parameters at all, the functions 4, 5 and 6 can only come from the
    // xyzCalibration flag.
    auto* fixture = new Fixture;
    fixture->zoneset = testsupport::Zones({2});
    fixture->xyzCalibration = true;
    m_show.Store(Fixture::ArrayId, 0, fixture);
    Open();
    EXPECT_EQ(Bits(), (std::vector<unsigned int>{4, 5, 6}));
}

TEST_F(ScheduleTest, OnlyExecutableFixturesAndScheduledFunctionsCount)
{
    auto* mine = new Fixture;
    mine->zoneset = testsupport::Zones({2});
    mine->hsCalibration = true;
    // 84 and 157 are functions that are never scheduled.
    for (unsigned int function : {1u, 84u, 157u, 300u})
        mine->sharedParamIds.push_back(Shared(function, function));
    // This fixture lies in zone 3, outside the user's zone 2. If it were counted, it would add
    // function 2 from its entry and 4, 5 and 6 from its calibration.
    auto* theirs = new Fixture;
    theirs->zoneset = testsupport::Zones({3});
    theirs->sharedParamIds.push_back(Shared(2, 2));
    theirs->xyzCalibration = true;
    m_show.Store(Fixture::ArrayId, 0, mine);
    m_show.Store(Fixture::ArrayId, 1, theirs);
    Open();
    // Functions 1 and 300 come from the shared parameters of the first fixture, 29 and 30 from its
    // hsCalibration flag.
    EXPECT_EQ(Bits(), (std::vector<unsigned int>{1, 29, 30, 300}));
}

TEST(FixtureTest, ACopyClonesThePatchRecords)
{
    Fixture fixture(3, Lumadex::UserNum(7));
    fixture.patchRecords.push_back(new DMXRecord(2, 1, 40));
    fixture.sharedParamIds.push_back(Shared(5, 6));
    fixture.comment = L"left";
    // Clone hands back a new object through the base class, and the caller owns it. The cast below
    // throws if the clone is not a Fixture.
    std::unique_ptr<Comm::Object> const copy(fixture.Clone());
    auto const& cloned = dynamic_cast<Fixture const&>(*copy);
    ASSERT_EQ(cloned.patchRecords.size(), 1u);
    // The record must be equal but live at another address, so that a change to one fixture's
    // patch does not reach the other.
    EXPECT_NE(&cloned.patchRecords.front(), &fixture.patchRecords.front());
    EXPECT_TRUE(static_cast<DMXRecord const&>(cloned.patchRecords.front()) == DMXRecord(2, 1, 40));
    EXPECT_EQ(cloned.sharedParamIds.size(), 1u);
    EXPECT_EQ(cloned.comment, fixture.comment);
    EXPECT_FALSE(cloned.m_color.getSupportsAuto());
}

// Saves and loads the same fixture in both archive forms. The fields are given values other than
// their defaults, so a field that was skipped on either side shows up in the checks.
TEST(FixtureTest, AFixtureRoundTripsWithItsRecords)
{
    Fixture fixture(3, Lumadex::UserNum(7, 2));
    fixture.patchRecords.push_back(new DMXRecord(2, 1, 40));
    fixture.sharedParamIds.push_back(Shared(5, 6, true));
    fixture.SetProportionalPatch(Percentage(0x320000));
    fixture.invertAxesStatus = Lumadex::InvertAxesStatus_Tilt;
    fixture.m_compoundPartIndex = 2;
    fixture.m_iconImage = Lumadex::FixtureIconImage_Wash;
    xtti::type_reg const& reg = xtti::TypeReg(Fixture::TypeCode);
    testsupport::TempDir const dir;
    for (bool const text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        std::string const name = text ? "fixture.xml" : "fixture.z3";
        xtti_test::WriteArchive(
            dir, name, [&](xtti::xtti_file_ostream& out) { xtti_test::SaveAs(out, &fixture, reg, text); }, text);
        // A new fixture for each pass keeps the binary result from standing in for the text one.
        Fixture back;
        xtti_test::ReadArchive(dir / name, [&](xtti::xtti_file_istream& in) {
            xtti_test::LoadAs(in, &back, reg, text);
            EXPECT_TRUE(in.igood());
        });
        EXPECT_EQ(back.typeId.id, 3u);
        EXPECT_EQ(back.userNum, fixture.userNum);
        ASSERT_EQ(back.patchRecords.size(), 1u);
        EXPECT_TRUE(static_cast<DMXRecord const&>(back.patchRecords.front()) == DMXRecord(2, 1, 40));
        ASSERT_EQ(back.sharedParamIds.size(), 1u);
        EXPECT_TRUE(back.sharedParamIds[0].isOwner);
        EXPECT_EQ(back.proportionalPatch.value, 0x8000u);
        EXPECT_EQ(back.invertAxesStatus, Lumadex::InvertAxesStatus_Tilt);
        EXPECT_EQ(back.m_compoundPartIndex, 2u);
        EXPECT_EQ(back.m_iconImage, Lumadex::FixtureIconImage_Wash);
    }
}

} // namespace
