/*
 * Checks how the unit schema fills the units array of a show database, and what it does with
 * objects that already sit there. The fixture opens a show with schema initialisation switched
 * off, puts objects under chosen ids, runs the initialisation by hand and compares the result with
 * a table of expected units. The position in that table is the unit's id. A small registered class
 * that is not a unit serves as the occupant of an id, and can be told to make its own removal
 * fail.
 */
#include "lightinglayer/lumadex/library/lumadex_unit.h"

#include "system/comm/database/comm_edit_session.h"
#include "system/comm/store/comm_datastore_file.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lumadex::Unit;
using Lumadex::UnitControlData;
using Lumadex::UnitType;
using Ref = Comm::ObjectRef<Comm::Object>;

constexpr xtti::type_code ForeignCode = 60530;

// An object that is no unit. A stubborn one the database will not let go:
// its removal brings an object into the session that no commit accepts.
struct Foreign : Comm::Object {
    explicit Foreign(bool refuseRemoval = false) : stubborn(refuseRemoval) {}
    xtti::type_code GetTypeCode_private() const override { return ForeignCode; }
    void OnRemove(Comm::EditSession& session, unsigned int) const override
    {
        if (!stubborn)
            return;
        auto* unnumbered = new Unit;
        // The number 0 is what makes the commit refuse this unit. Id 200 lies well clear of ids 0
        // to 5, so the failure cannot come from a clash with a built-in unit.
        unnumbered->SetSequence(0);
        session.UpdateObject(Unit::ArrayId, 200, Ref(unnumbered), throw_off);
    }
    bool stubborn = false;
    static xtti::member_map const member_list;
};

} // namespace

// The unnamed namespace is closed around these two definitions so that the registration macro is
// expanded at global scope.
xtti::member_map const Foreign::member_list =
    XTTI_MEMBERS(Foreign, XTTI_MEMBER(stubborn, 18, 1), XTTI_BASE(Comm::Object, 54, 2, L"Comm::Object"));
XTTI_CLASS(lumadex_test_Foreign, Foreign, ForeignCode, "lumadex_test::Foreign", Foreign::member_list, lifecycle);

namespace {

struct BuiltIn {
    wchar_t const* name;
    wchar_t const* symbol;
    // In actual values, 16384 to one whole: Degrees has min -11796480 / 16384 = -720 and range
    // 23592960 / 16384 = 1440, so it runs from -720 to +720.
    int min, range;
    std::vector<UnitControlData> controlData;
};

// The built-in units, as every database holds them under ids 0 to 5.
std::vector<BuiltIn> const builtIns = {
    {L"Percent", L"%", -6553600, 13107200, {{0, 0xA0000, 0x40000}, {0, 0x280000, 0xA0000}}},
    {L"Degrees", L"\u00B0", -11796480, 23592960, {{0, 0xF0000, 0x10000}}},
    {L"Lumens", L"L", 0, 262144000, {{0, 0xA0000, 0x40000}}},
    {L"Metres", L"m", -8192000, 16384000, {{2, 0x50000, 0x10000}}},
    {L"Hertz", L"Hz", 0, 1638400, {{1, 0xA0000, 0x10000}}},
    {L"Seconds", L"s", -6553600, 13107200, {{0, 0x50000, 0x10000}, {2, 0x10000, 0x1999}, {2, 0x40000, 0x1999}}},
};

class UnitSchemaTest : public ::testing::Test {
protected:
    // Must happen before Open(), which would otherwise add the built-in units before a test can
    // place its own objects.
    UnitSchemaTest() { m_show.Server().SetInitializeSchema(false); }

    // Gives null both for an empty id and for an object that is no Unit; tests that must tell
    // these apart ask the array directly as well.
    Comm::ConstObjectRef<Unit> UnitAt(unsigned int id) const
    {
        return Comm::ConstObjectRef<Unit>(m_show.Array(Unit::ArrayId)->GetObject(id, throw_off));
    }
    bool Add(unsigned int id, Comm::Object* object) const
    {
        Comm::object_reference at;
        at.id = id;
        return m_show.Array(Unit::ArrayId)->AddObject(at, Ref(object), throw_off);
    }
    bool Initialize() const { return Unit::GetSchema()->Initialize(m_show.Server()); }
    // A failed ASSERT leaves only this helper, so the calling test goes on to the next id; the
    // trace names the id that failed.
    void ExpectBuiltIn(unsigned int id) const
    {
        SCOPED_TRACE(id);
        Comm::ConstObjectRef<Unit> const unit = UnitAt(id);
        ASSERT_TRUE(unit);
        BuiltIn const& b = builtIns[id];
        EXPECT_EQ(unit->name, b.name);
        EXPECT_EQ(unit->symbol, b.symbol);
        EXPECT_EQ(unit->type, UnitType::Continuous);
        EXPECT_EQ(unit->fadeType, UnitType::Continuous);
        EXPECT_EQ(unit->actMin.data, b.min);
        EXPECT_EQ(unit->actRange.data, b.range);
        EXPECT_TRUE(unit->settings.empty());
        EXPECT_EQ(std::vector<UnitControlData>(unit->controlDataVec.begin(), unit->controlDataVec.end()),
                  b.controlData);
    }

    testsupport::ScopedLogRecorder m_log;
    // Declared after the recorder, hence destroyed before it, so messages from opening to shutdown
    // are recorded.
    testsupport::ShowServer m_show{{Unit::GetSchema()}};
};

// The schema's numbers are checked with the show's other schemas.
TEST_F(UnitSchemaTest, TheUnitsAreKeptInOneFile)
{
    ASSERT_TRUE(m_show.Open());
    // The cast also yields null if there is no datastore 14, so the check covers its existence
    // too.
    EXPECT_NE(dynamic_cast<Comm::DatastoreFile*>(m_show.Server().GetDatastoreManager().GetDatastore(14).get()),
              nullptr);
}

TEST_F(UnitSchemaTest, ANewDatabaseReceivesTheSixBuiltInUnits)
{
    // Undoes the fixture's setting, so that Open() itself runs the initialisation.
    m_show.Server().SetInitializeSchema(true);
    ASSERT_TRUE(m_show.Open());
    // The loop below looks at ids 0 to 5 only; the size catches a unit added beyond them.
    EXPECT_EQ(m_show.Array(Unit::ArrayId)->GetSize(), 6u);
    for (unsigned int id = 0; id < builtIns.size(); ++id)
        ExpectBuiltIn(id);

    // The units convert as their scales say.
    EXPECT_EQ(UnitAt(0)->UnitVal2ActVal(0x8000), 0);
    // 0xFFFF means the very top of the scale: 1638400, not 1638400 * 65535 / 65536 = 1638375.
    EXPECT_EQ(UnitAt(4)->UnitVal2ActVal(0xFFFF), 1638400);
    // Offsets run from minus the whole range to plus the whole range, so 0 gives -23592960 and not
    // the scale's minimum.
    EXPECT_EQ(UnitAt(1)->UnitOffset2ActVal(0), -23592960);
}

// Only the presence of an object counts, but for "Degrees", which must be
// a unit and whose symbol is brought up to date.
TEST_F(UnitSchemaTest, UnitsThatArePresentStayButForTheDegreesSymbol)
{
    ASSERT_TRUE(m_show.Open());
    ASSERT_TRUE(Add(0, new Unit(L"Mine", L"x", 5, 10)));
    ASSERT_TRUE(Add(1, new Unit(L"Degrees", L"deg", -11796480, 23592960)));
    ASSERT_TRUE(Add(2, new Foreign));
    ASSERT_TRUE(Initialize());
    EXPECT_EQ(UnitAt(0)->name, L"Mine");
    EXPECT_EQ(UnitAt(0)->actRange.data, 10);
    EXPECT_EQ(UnitAt(1)->symbol, L"\u00B0");
    // The built-in Degrees has one entry here. An empty list shows that the stored unit was kept
    // and only its symbol changed.
    EXPECT_TRUE(UnitAt(1)->controlDataVec.empty());
    EXPECT_FALSE(UnitAt(2));
    EXPECT_TRUE(m_show.Array(Unit::ArrayId)->GetObject(2, throw_off));
    for (unsigned int id = 3; id < builtIns.size(); ++id)
        ExpectBuiltIn(id);

    // Run again, nothing changes.
    Comm::ConstObjectRef<Unit> const degrees = UnitAt(1);
    ASSERT_TRUE(Initialize());
    EXPECT_EQ(UnitAt(1).get(), degrees.get());
}

TEST_F(UnitSchemaTest, AnObjectUnderTheDegreesIdThatIsNoUnitIsReplaced)
{
    ASSERT_TRUE(m_show.Open());
    ASSERT_TRUE(Add(1, new Foreign));
    ASSERT_TRUE(Initialize());
    for (unsigned int id = 0; id < builtIns.size(); ++id)
        ExpectBuiltIn(id);
}

// The first add that fails ends the initialisation; what was added before
// it stays.
TEST_F(UnitSchemaTest, AFailedAddEndsTheInitialisation)
{
    ASSERT_TRUE(m_show.Open());
    // Adding the stubborn object succeeds; only its later removal, when Degrees is to take its
    // place, fails.
    ASSERT_TRUE(Add(1, new Foreign(true)));
    EXPECT_FALSE(Initialize());
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Degrees unit add failed"), 1u);
    ExpectBuiltIn(0);
    EXPECT_FALSE(UnitAt(1));
    // The failed replacement leaves the old object under id 1, so nothing is lost half way.
    EXPECT_TRUE(m_show.Array(Unit::ArrayId)->GetObject(1, throw_off));
    for (unsigned int id = 2; id < builtIns.size(); ++id)
        EXPECT_FALSE(m_show.Array(Unit::ArrayId)->GetObject(id, throw_off)) << id;
}

TEST(UnitSchemaWithoutUnitsTest, NoUnitsArrayFailsTheInitialisation)
{
    testsupport::ScopedLogRecorder log;
    // Opened without the unit schema, so there is no units array to fill; the fixture's show would
    // have one.
    testsupport::ShowServer show;
    ASSERT_TRUE(show.Open());
    EXPECT_FALSE(Unit::GetSchema()->Initialize(show.Server()));
    EXPECT_EQ(log->Count(Os::Log::Critical, "Unit array not found"), 1u);
}

} // namespace
