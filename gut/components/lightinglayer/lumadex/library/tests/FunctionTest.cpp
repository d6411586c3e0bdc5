/*
 * Checks Function on its own and against a show. The plain tests build functions in memory and
 * cover lookups, mutex pairing, copying and the archive round trip. FunctionUnitsTest adds a
 * current show with units, needed where a feature's unit decides the answer, and installs it in
 * the static Unit::parray for its lifetime. The schema tests open a show server and look at the
 * datastore, the ID mapping and the ways initialisation fails.
 */
#include "lightinglayer/lumadex/library/lumadex_function.h"

#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "system/comm/store/comm_datastore_file.h"
#include "system/comm/store/comm_id_mapper.h"
#include "system/comm/store/comm_id_mapper_manager.h"
#include "system/xtti/archive_file.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/LibraryServer.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Lumadex::AbstractFeatureData;
using Lumadex::Feature;
using Lumadex::Function;
using Lumadex::FunctionGroupInfo;
using Lumadex::FunctionGroupType;
using Lumadex::Kind;
using Lumadex::Unit;
using Lumadex::UnitType;

// Stands for "no ID" throughout: unset associate, multiple, sorting and buddy IDs, the unit of the
// empty feature, and the result of a lookup that finds nothing.
constexpr unsigned int functionNone = 0xFFFFFFFF;

// `value` is the raw default value, which a unit converts to an actual one; it is not the actual
// value that AddFeature takes as its second argument.
Feature NamedFeature(wchar_t const* name, unsigned int unit, unsigned int value = 0)
{
    Feature f;
    f.Set(name, unit, value);
    return f;
}

// A colour wheel with three features on units 3, 3 and 5.
Function Wheel()
{
    // Feature 1, Deep Red, is the default, so the wheel's default actual value is the 16384 given
    // with it below. The final 0 creates no features in advance.
    Function f(L"Colour Wheel", Kind::Colour, 1, 0);
    f.AddFeature(NamedFeature(L"Open", 3), 0);
    f.AddFeature(NamedFeature(L"Deep Red", 3), 16384);
    f.AddFeature(NamedFeature(L"Spin", 5), -8);
    return f;
}

TEST(FunctionTest, DefaultsAndConstruction)
{
    Function const blank;
    EXPECT_EQ(blank.kind.data, 255u);
    EXPECT_EQ(blank.Priority(), 0xFFFF);
    EXPECT_EQ(blank.sortingId, functionNone);
    EXPECT_EQ(blank.defaultFeature.id, 0u);
    EXPECT_EQ(blank.associateFuncId, functionNone);
    EXPECT_EQ(blank.multipleFuncId, functionNone);
    EXPECT_TRUE(blank.features.empty());
    EXPECT_FALSE(blank.pGroupInfo);
    EXPECT_TRUE(blank.MutexIds().empty());
    EXPECT_FALSE(blank.hideFamilyName);

    // A null name is accepted and becomes empty. The 2 is the default feature and the 3 the number
    // of features created at once.
    Function made(nullptr, Kind::Beam, 2, 3);
    EXPECT_TRUE(made.name.empty());
    EXPECT_EQ(made.kind.data, unsigned{Kind::Beam});
    EXPECT_EQ(made.defaultFeature.id, 2u);
    ASSERT_EQ(made.features.size(), 3u);
    EXPECT_EQ(made.features[2].defaultPathId, 2u);
    // This overload sets just the associate and the multiple function, in that order; the longer
    // one below replaces name and kind as well.
    made.Set(10, 11);
    EXPECT_EQ(made.associateFuncId, 10u);
    EXPECT_EQ(made.multipleFuncId, 11u);
    made.Set(L"Gobo", Kind::Beam | Kind::Effects, 12, 13);
    EXPECT_EQ(made.GetName(), L"Gobo");
    EXPECT_EQ(made.kind.data, unsigned{Kind::Beam | Kind::Effects});
    EXPECT_EQ(made.associateFuncId, 12u);
    EXPECT_EQ(made.multipleFuncId, 13u);

    FunctionGroupInfo const group;
    EXPECT_EQ(group.type, FunctionGroupType::NONE);
    EXPECT_EQ(group.buddyId, functionNone);
    EXPECT_FALSE(group.isMaster);

    // Keys order by their last word alone.
    EXPECT_TRUE(Lumadex::FunctionKey(9, 1) < Lumadex::FunctionKey(0, 2));
    // The last words are equal here, so 0 against 9 in the first word does not decide and the key
    // is not less.
    EXPECT_FALSE(Lumadex::FunctionKey(0, 2) < Lumadex::FunctionKey(9, 2));
}

TEST(FunctionTest, FeatureLookups)
{
    Function const wheel = Wheel();
    Function const other = Wheel();
    // The wheel has three features, so 2 is the last valid ID and 3 the first one past the end.
    EXPECT_TRUE(wheel.FeatureIsValid(2));
    EXPECT_FALSE(wheel.FeatureIsValid(3));
    // Past the end, every function hands out the same empty feature.
    EXPECT_EQ(&wheel.FindFeature(3), &other.FindFeature(7));
    EXPECT_EQ(wheel.FindFeature(3).GetUnitId(), functionNone);
    EXPECT_EQ(wheel.FindFeature(1).name, L"Deep Red");

    // Case and white space are ignored on both sides, so "DEEPRED" finds "Deep Red". The rest must
    // match in full: "Dee" finds nothing, and neither does an empty or null name.
    struct Case {
        wchar_t const* name;
        unsigned int id;
    } const cases[] = {
        {L"Deep Red", 1}, {L"deep red", 1},       {L"DEEPRED", 1},     {L" Deep\tRed \n", 1},
        {L"open", 0},     {L"Dee", functionNone}, {L"", functionNone}, {nullptr, functionNone},
    };
    for (Case const& c : cases)
        EXPECT_EQ(wheel.FindFeatureId(c.name), c.id) << (c.name ? c.name : L"(null)");

    // Features 0 and 1 share unit 3, while feature 2 is on unit 5. An ID past the end never
    // matches: 5 and 5 would both yield the same empty feature, yet the answer is false.
    struct Pair {
        unsigned int first, second;
        bool same;
    } const pairs[] = {{0, 1, true}, {0, 2, false}, {0, 5, false}, {5, 5, false}, {2, 2, true}};
    for (Pair const& p : pairs)
        EXPECT_EQ(wheel.CompareFeatureUnits(p.first, p.second), p.same) << p.first << "," << p.second;
}

// A function does not know its own ID, so the caller passes both. One call updates the lists of
// both functions, and a refused pair must leave both untouched.
TEST(FunctionTest, MutexFunctionsArePairedInMemory)
{
    testsupport::ScopedLogRecorder log;
    Function self = Wheel();
    self.Set(20, 21);
    Function other = Wheel();
    other.Set(30, 31);

    // Never with itself, nor with an associate or multiple function either way.
    struct Bad {
        // With self tied to 20 and 21 and other to 30 and 31, the rows are: the same ID twice,
        // other being self's associate, other being self's multiple function, then self being
        // other's associate and multiple function.
        unsigned int thisId, otherId;
    } const bad[] = {{7, 7}, {7, 20}, {7, 21}, {30, 9}, {31, 9}};
    for (Bad const& b : bad) {
        // Cleared for each row, so that the error counted below belongs to this pair and not to an
        // earlier one.
        log->Clear();
        self.AddMutexFunc(b.thisId, other, b.otherId);
        EXPECT_TRUE(self.MutexIds().empty()) << b.thisId << "," << b.otherId;
        EXPECT_TRUE(other.MutexIds().empty()) << b.thisId << "," << b.otherId;
        EXPECT_TRUE(log->Count(Os::Log::Error, "Bad mutex function Colour Wheel in function Colour Wheel") > 0);
    }

    // A repeated pair is stored once, and the list comes out in ascending order: 9 and then 3 were
    // added, yet {3, 9} is read back. The other side sees 7 in all three calls and keeps it once.
    self.AddMutexFunc(7, other, 9);
    self.AddMutexFunc(7, other, 9);
    self.AddMutexFunc(7, other, 3);
    EXPECT_EQ(self.MutexIds(), (std::vector<unsigned int>{3, 9}));
    EXPECT_EQ(other.MutexIds(), (std::vector<unsigned int>{7}));
}

TEST(FunctionTest, CopiesOwnTheirGroupInfoFeaturesAndLists)
{
    // Held by pointer so that it can be destroyed halfway through, leaving the copies to stand
    // alone.
    auto source = std::make_unique<Function>(Wheel());
    source->pGroupInfo.reset(new FunctionGroupInfo{FunctionGroupType::SPLIT, 40, true});
    source->features[1].pAbstractData.reset(new AbstractFeatureData);
    Function other;
    source->AddMutexFunc(1, other, 2);

    // Clone returns a base pointer to a new object that the caller owns, hence the cast and the
    // unique_ptr.
    std::unique_ptr<Function> clone(static_cast<Function*>(source->Clone()));
    Function assigned;
    assigned = *source;
    for (Function const* copy : {static_cast<Function const*>(clone.get()), static_cast<Function const*>(&assigned)}) {
        ASSERT_TRUE(copy->pGroupInfo);
        EXPECT_NE(copy->pGroupInfo.get(), source->pGroupInfo.get());
        EXPECT_NE(copy->features[1].pAbstractData.get(), source->features[1].pAbstractData.get());
    }
    // The same members are read again once the source is gone. A copy that merely shared its group
    // info or feature data would now point at freed memory.
    source.reset();
    for (Function const* copy : {static_cast<Function const*>(clone.get()), static_cast<Function const*>(&assigned)}) {
        EXPECT_EQ(*copy->pGroupInfo, (FunctionGroupInfo{FunctionGroupType::SPLIT, 40, true}));
        EXPECT_TRUE(copy->features[1].pAbstractData);
        EXPECT_EQ(copy->MutexIds(), (std::vector<unsigned int>{2}));
        EXPECT_EQ(copy->DefFeatureDefaultActVal(), 16384);
    }
}

// The stored members come back; the lists kept in memory do not.
TEST(FunctionTest, ArchiveRoundTrip)
{
    // Its database is set as context 0 on the output and the input stream alike.
    testsupport::LibraryServer library;
    testsupport::TempDir dir;
    Function stored = Wheel();
    stored.familyName = L"Wheels";
    stored.subName = L"1";
    stored.priority = 40;
    stored.sortingId = 5;
    stored.pGroupInfo.reset(new FunctionGroupInfo{FunctionGroupType::MODAL, 7, false});
    Function other;
    // Fills the mutex list before saving; without an entry here, the empty list after loading
    // would prove nothing.
    stored.AddMutexFunc(1, other, 2);
    // Written after the grouped function, so that reading it back shows both that a missing group
    // stays missing and that the first object was consumed to its exact end.
    Function ungrouped = Wheel();

    // The binary and the text format go through the same checks; writer and reader must agree on
    // which one is in use.
    for (bool const text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        xtti_test::WriteArchive(
            dir, "functions",
            [&](xtti::xtti_file_ostream& out) {
                out.SetContext(0, &library.Database());
                for (Function const* f : {&stored, &ungrouped}) {
                    if (text)
                        xtti::save_object_text(out, f, 214, 214);
                    else
                        xtti::save_object(out, f, 214, 214);
                }
            },
            text);
        std::unique_ptr<Function> back;
        std::unique_ptr<Function> backUngrouped;
        xtti_test::ReadArchive(dir / "functions", [&](xtti::xtti_file_istream& in) {
            in.SetContext(0, &library.Database());
            auto load = [&] {
                return static_cast<Function*>(text ? xtti::load_object_text(in, 214) : xtti::load_object(in, 214));
            };
            back.reset(load());
            backUngrouped.reset(load());
            // Checked after both loads, while the stream is still open, so a failure in either one
            // shows up here.
            EXPECT_TRUE(in.igood());
        });
        ASSERT_TRUE(back);
        ASSERT_TRUE(backUngrouped);
        EXPECT_EQ(back->name, L"Colour Wheel");
        EXPECT_EQ(back->familyName, L"Wheels");
        EXPECT_EQ(back->subName, L"1");
        EXPECT_EQ(back->kind.data, unsigned{Kind::Colour});
        EXPECT_EQ(back->priority, 40);
        EXPECT_EQ(back->sortingId, 5u);
        EXPECT_EQ(back->defaultFeature.id, 1u);
        ASSERT_EQ(back->features.size(), 3u);
        EXPECT_EQ(back->features[2].name, L"Spin");
        EXPECT_EQ(back->features[2].GetUnitId(), 5u);
        ASSERT_TRUE(back->pGroupInfo);
        EXPECT_EQ(*back->pGroupInfo, *stored.pGroupInfo);
        EXPECT_TRUE(back->MutexIds().empty());
        EXPECT_FALSE(backUngrouped->pGroupInfo);
    }
}

// Units come from the database given, or for the default actual value from
// the current show's.
class FunctionUnitsTest : public ::testing::Test {
protected:
    FunctionUnitsTest()
    {
        // The discrete unit of the show, stored under 5, the unit of the wheel's Spin feature.
        auto* shutter = new Unit(L"Shutter", nullptr, 0, 0);
        shutter->type = UnitType::Discrete;
        // The last two numbers are the base and the span of the actual values: raw 0 gives
        // -6553600, and raw 0xFFFF gives -6553600 + 13107200 = 6553600.
        m_show.Store(Unit::ArrayId, 3, new Unit(L"Percent", L"%", -6553600, 13107200));
        m_show.Store(Unit::ArrayId, 5, shutter);
        // Two functions share the name Dimmer, the higher ID being stored first, so that the name
        // lookup can show that it returns the lowest ID, 2.
        m_show.Store(Function::ArrayId, 8, new Function(L"Dimmer", Kind::Intensity, 0, 1));
        m_show.Store(Function::ArrayId, 2, new Function(L"Dimmer", Kind::Intensity, 0, 1));
        m_show.Store(Function::ArrayId, 4, new Function(L"Pan", Kind::Position, 0, 1));
        m_show.Open();
        // DefFeatureDefaultActVal takes no database and finds its units through this static, so it
        // has to be set once the show is open.
        Unit::parray = m_show.Array(Unit::ArrayId);
    }
    // The static outlives the fixture; left set, it would still refer to this show's array in
    // later tests.
    ~FunctionUnitsTest() override { Unit::parray = Comm::ArrayRef(); }

    testsupport::CurrentShow m_show{{Unit::ArrayId, Function::ArrayId}};
};

TEST_F(FunctionUnitsTest, DiscreteFeaturesAreThoseOfDiscreteUnits)
{
    Function f = Wheel();
    // Becomes feature 3, on a unit the show does not have. It counts as not discrete, the same as
    // feature 4, which is past the end.
    f.AddFeature(NamedFeature(L"Ghost", 9), 0);
    Comm::Database const& db = m_show.Database();
    EXPECT_FALSE(f.IsFeatureDiscrete(0, db));
    EXPECT_TRUE(f.IsFeatureDiscrete(2, db));
    EXPECT_FALSE(f.IsFeatureDiscrete(3, db));
    EXPECT_FALSE(f.IsFeatureDiscrete(4, db));

    testsupport::ScopedLogRecorder log;
    // A database with no arrays: even feature 2, discrete a moment ago, is now reported as not
    // discrete, and an error is logged.
    qor::counted_ref<testsupport::MemoryDatabase> const bare(new testsupport::MemoryDatabase(0, false));
    EXPECT_FALSE(f.IsFeatureDiscrete(2, *bare));
    EXPECT_TRUE(log->Count(Os::Log::Error, "Units array not found") > 0);
}

TEST_F(FunctionUnitsTest, DefaultActualValueOfTheDefaultFeature)
{
    // Given with the features.
    EXPECT_EQ(Wheel().DefFeatureDefaultActVal(), 16384);

    // Loaded, so converted through the unit of its default value.
    Function loaded(L"Dimmer", Kind::Intensity, 1, 0);
    // Pushed directly instead of through AddFeature, so no actual value comes with the features
    // and the raw one must be converted.
    loaded.features.push_back(NamedFeature(L"Off", 3, 0));
    loaded.features.push_back(NamedFeature(L"Level", 3, 0xFFFF));
    EXPECT_EQ(loaded.DefFeatureDefaultActVal(), 6553600);
    // The conversion leaves the stored raw value as it was.
    EXPECT_EQ(loaded.features[1].defaultValue.data, 0xFFFF);
    // The result follows the current default feature: Off has raw value 0 and so yields the unit's
    // base.
    loaded.defaultFeature.id = 0;
    EXPECT_EQ(loaded.DefFeatureDefaultActVal(), -6553600);

    // Both failures give 0: a unit that is not in the show, and default feature 4 in a function
    // with a single feature.
    struct Case {
        char const* what;
        unsigned int unit;
        unsigned int defaultFeature;
    } const cases[] = {{"unit missing", 9, 0}, {"no such feature", 3, 4}};
    for (Case const& c : cases) {
        Function f(nullptr, Kind::Intensity, c.defaultFeature, 0);
        f.features.push_back(NamedFeature(L"Level", c.unit, 0x8000));
        EXPECT_EQ(f.DefFeatureDefaultActVal(), 0) << c.what;
    }
    // Without the units array the same function that just gave -6553600 gives 0, so the converted
    // value is not kept from the earlier call.
    Unit::parray = Comm::ArrayRef();
    EXPECT_EQ(loaded.DefFeatureDefaultActVal(), 0);
}

// Unlike FindFeatureId, this lookup respects case and white space, so "dimmer" and "Dim mer" find
// nothing.
TEST_F(FunctionUnitsTest, NameToIdIsExact)
{
    struct Case {
        wchar_t const* name;
        unsigned int id;
    } const cases[] = {
        {L"Dimmer", 2}, {L"Pan", 4}, {L"dimmer", functionNone}, {L"Dim mer", functionNone}, {nullptr, functionNone}};
    for (Case const& c : cases)
        EXPECT_EQ(Function::Name2Id(m_show.Database(), c.name), c.id) << (c.name ? c.name : L"(null)");

    testsupport::ScopedLogRecorder log;
    qor::counted_ref<testsupport::MemoryDatabase> const bare(new testsupport::MemoryDatabase(0, false));
    EXPECT_EQ(Function::Name2Id(*bare, L"Dimmer"), functionNone);
    EXPECT_TRUE(log->Count(Os::Log::Error, "Function array not found") > 0);
}

// Serves a show whose one schema is that of the functions. Schema initialisation is switched off
// by default, so a test can open the show first and prepare the ID mapper before it initialises,
// or switch it back on.
class FunctionSchemaTest : public ::testing::Test {
protected:
    FunctionSchemaTest() { m_show.Server().SetInitializeSchema(false); }

    // Gives an empty reference when the manager's service is missing or of another type, which the
    // tests catch with an assertion before using it.
    Comm::IdMapperRef Mapper() const
    {
        auto const* mappers = dynamic_cast<Comm::IdMapperManager const*>(
            m_show.Server().GetDatastoreManager().GetService(Comm::DatastoreManager::IdMapperManagerId).get());
        return mappers ? mappers->GetIdMapper(Function::ArrayId) : Comm::IdMapperRef();
    }

    // Declared before the server, so it records from before the server is built until after it is
    // destroyed.
    testsupport::ScopedLogRecorder m_log;
    testsupport::ShowServer m_show{{Function::GetSchema()}};
};

// The schema's numbers are checked with the show's other schemas.
TEST_F(FunctionSchemaTest, TheFunctionsAreKeptInOneFile)
{
    // The cast below yields null for a missing datastore as well as for one of another type, so
    // one check covers both.
    ASSERT_TRUE(m_show.Open());
    EXPECT_NE(dynamic_cast<Comm::DatastoreFile*>(m_show.Server().GetDatastoreManager().GetDatastore(11).get()),
              nullptr);
}

TEST_F(FunctionSchemaTest, InitialisationReservesTheBlankFunction)
{
    // Undoes the fixture's setting and must come before Open, which runs the initialisation.
    m_show.Server().SetInitializeSchema(true);
    ASSERT_TRUE(m_show.Open());
    ASSERT_TRUE(Mapper());
    EXPECT_EQ(Mapper()->ToObjectId(1023), 1023u);
    EXPECT_EQ(Mapper()->ToArchiveId(1023), 1023u);
    // The blank function is reserved in the ID mapping alone, in both directions; no object is
    // created for it.
    EXPECT_EQ(m_show.Array(Function::ArrayId)->GetSize(), 0u);
}

TEST_F(FunctionSchemaTest, ABlankIdMappedElsewhereFailsTheInitialisation)
{
    ASSERT_TRUE(m_show.Open());
    // Occupies 1023 with a different partner while the initialisation has not yet run, so the call
    // below meets a conflict and has to report it.
    ASSERT_TRUE(Mapper()->Map(1023, 5));
    EXPECT_FALSE(Function::GetSchema()->Initialize(m_show.Server()));
    EXPECT_TRUE(m_log->Count(Os::Log::Critical, "Cannot map FuncId::BLANK") > 0);
}

// Does without the fixture, which would register the function schema and so bring the array whose
// absence is tested here.
TEST(FunctionSchemaWithoutFunctionsTest, NoFunctionsArrayFailsTheInitialisation)
{
    testsupport::ScopedLogRecorder log;
    testsupport::ShowServer show;
    ASSERT_TRUE(show.Open());
    EXPECT_FALSE(Function::GetSchema()->Initialize(show.Server()));
    EXPECT_TRUE(log->Count(Os::Log::Critical, "Function array not found") > 0);
}

} // namespace
