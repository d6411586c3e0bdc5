#include "lightinglayer/lumadex/library/lumadex_parameter.h"

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/comm/store/comm_id_mapper.h"
#include "system/comm/store/comm_id_mapper_manager.h"
#include "system/xtti/archive_file.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using Lumadex::Function;
using Lumadex::Kind;
using Lumadex::OwnedParamIds;
using Lumadex::Parameter;
using Lumadex::ParamFeature;
using Lumadex::ParamRange;
using Lumadex::SharedParamId;
using Lumadex::SharedParamIds;
using testsupport::ByteStream;
using xtti_test::Bytes;

constexpr unsigned int parameterNone = 0xFFFFFFFF;
constexpr unsigned int parameterDiscreteUnit = 8;

ParamFeature WithRange(unsigned int unit = 3)
{
    ParamFeature f;
    ParamRange range;
    range.unitMin.Set(unit, 0);
    range.unitRange.Set(unit, unit == parameterDiscreteUnit ? 0 : 100);
    f.paramRanges.push_back(range);
    return f;
}

// A parameter of the function whose features have ranges where `ranged` says.
Parameter ParameterOf(unsigned int function, std::initializer_list<bool> ranged)
{
    Parameter p;
    p.funcId = function;
    for (bool r : ranged)
        p.paramFeatures.push_back(r ? WithRange() : ParamFeature());
    return p;
}

// A function with `features` features and a default feature.
Function* MadeFunction(wchar_t const* name, unsigned int features, unsigned int defaultFeature)
{
    return new Function(name, Kind::Beam, defaultFeature, features);
}

TEST(ParameterTest, NewParameterAndItsCopies)
{
    Parameter const blank;
    EXPECT_TRUE(blank.paramFeatures.empty());
    EXPECT_EQ(blank.funcId, parameterNone);
    EXPECT_EQ(blank.defaultFeatureId, parameterNone);
    EXPECT_EQ(blank.timingParamId, 0u);
    EXPECT_EQ(blank.mutexParams.size(), 0u);
    EXPECT_EQ(blank.driverId.data, parameterNone);
    EXPECT_TRUE(blank.releasable);
    SharedParamId const entry;
    EXPECT_EQ(entry.paramId, parameterNone);
    EXPECT_EQ(entry.funcId, parameterNone);
    EXPECT_FALSE(entry.isOwner);

    auto source = std::make_unique<Parameter>(ParameterOf(12, {true, false}));
    source->mutexParams.resize(3, false);
    source->mutexParams.set(2, true);
    source->driverId.data = 4;
    source->timingParamId = 9;
    source->releasable = false;
    std::unique_ptr<Parameter> clone(static_cast<Parameter*>(source->Clone()));
    Parameter assigned;
    assigned = *source;
    source->paramFeatures[0].paramRanges.clear();
    source.reset();
    for (Parameter const* copy :
         {static_cast<Parameter const*>(clone.get()), static_cast<Parameter const*>(&assigned)}) {
        ASSERT_EQ(copy->paramFeatures.size(), 2u);
        EXPECT_EQ(copy->paramFeatures[0].paramRanges.size(), 1u);
        EXPECT_EQ(copy->funcId, 12u);
        EXPECT_TRUE(copy->mutexParams.test(2));
        EXPECT_EQ(copy->driverId.data, 4u);
        EXPECT_EQ(copy->timingParamId, 9u);
        EXPECT_FALSE(copy->releasable);
        EXPECT_EQ(copy->GetTypeCode_private(), 243u);
    }
}

TEST(ParameterTest, OneSchemaForTheProcess)
{
    EXPECT_EQ(Parameter::GetSchema().get(), Parameter::GetSchema().get());
    EXPECT_EQ(Parameter::GetSchema()->GetId(), 15u);
}

// The current show's functions and parameters.
class ParameterShowTest : public ::testing::Test {
protected:
    ParameterShowTest()
    {
        m_show.Store(Function::ArrayId, 12, MadeFunction(L"Gobo", 5, 1));
        m_show.Store(Function::ArrayId, 13, MadeFunction(L"Open", 2, parameterNone));
        m_show.Store(Function::ArrayId, 14, MadeFunction(L"Iris", 0, 7));
        m_show.Store(Parameter::ArrayId, 3, new Parameter(ParameterOf(12, {true})));
        m_show.Store(Parameter::ArrayId, 5, new Parameter(ParameterOf(12, {true})));
        m_show.Store(Parameter::ArrayId, 6, new Parameter(ParameterOf(13, {true})));
        m_show.Open();
        Function::parray = m_show.Array(Function::ArrayId);
        Parameter::parray = m_show.Array(Parameter::ArrayId);
    }
    ~ParameterShowTest() override
    {
        Function::parray = Comm::ArrayRef();
        Parameter::parray = Comm::ArrayRef();
    }

    testsupport::CurrentShow m_show{{Function::ArrayId, Parameter::ArrayId}};
    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedNoFloodControl const m_unlimited;
};

TEST_F(ParameterShowTest, TheNameIsTheFunctions)
{
    EXPECT_EQ(ParameterOf(12, {}).GetName(), L"Gobo");
    EXPECT_EQ(ParameterOf(99, {}).GetName(), L"(Unknown)");
    EXPECT_EQ(Parameter().GetName(), L"(Unknown)");
    Function::parray = Comm::ArrayRef();
    EXPECT_EQ(ParameterOf(12, {}).GetName(), L"(Unknown)");
}

TEST_F(ParameterShowTest, TheDefaultFeatureFallsBackToTheFunctionsThenToTheFirstWithRanges)
{
    Lumadex::ParameterLogContext();
    testsupport::ScopedLogMask const debug("Lumadex.Parameter", Os::Log::All);
    struct Case {
        char const* what;
        Parameter parameter;
        unsigned int own;
        unsigned int result;
        Os::Log::Severity severity;
        char const* line;
    } const cases[] = {
        {"its own, without asking the show", ParameterOf(99, {false, false, true}), 2, 2, Os::Log::None, nullptr},
        {"its own past the features", ParameterOf(12, {false, true, false}), 5, 1, Os::Log::Debug,
         "Default feature ID 5 for parameter instance of function Gobo does not reference a valid ParamFeature"},
        {"the function's", ParameterOf(12, {false, true}), parameterNone, 1, Os::Log::Debug,
         "Using default feature ID 1 of function Gobo"},
        {"the function has none", ParameterOf(13, {true, true}), parameterNone, parameterNone, Os::Log::Debug,
         "Using default feature ID 4294967295 of function Open"},
        {"the first with ranges", ParameterOf(12, {false, false, false, true}), parameterNone, 3, Os::Log::Debug,
         "Located valid ParamFeature at ID 3 for parameter instance of function Gobo"},
        {"the very first with ranges", ParameterOf(12, {true, false, false, true}), parameterNone, 0, Os::Log::Debug,
         "Located valid ParamFeature at ID 0 for parameter instance of function Gobo"},
        {"no features", ParameterOf(14, {}), parameterNone, parameterNone, Os::Log::Error,
         "Parameter instance of function Iris has no ParamFeatures"},
        {"no ranges", ParameterOf(14, {false, false}), parameterNone, parameterNone, Os::Log::Error,
         "Parameter instance of function Iris has no ParamFeatures with ParamRanges"},
        {"no function", ParameterOf(99, {false}), 0, parameterNone, Os::Log::Error,
         "Function for ID 99 not found in database"},
    };
    for (Case const& c : cases) {
        m_log->Clear();
        Parameter p = c.parameter;
        p.defaultFeatureId = c.own;
        EXPECT_EQ(p.GetDefaultFeatureId(), c.result) << c.what;
        if (c.line)
            EXPECT_EQ(m_log->Count(c.severity, c.line), 1u) << c.what;
        else
            EXPECT_TRUE(m_log->Records().empty()) << c.what;
    }
}

TEST_F(ParameterShowTest, CreatingFeaturesPadsToTheFunction)
{
    Lumadex::ParameterLogContext();
    testsupport::ScopedLogMask const debug("Lumadex.Parameter", Os::Log::All);
    Parameter p = ParameterOf(12, {true, false});
    p.defaultFeatureId = 0;
    EXPECT_TRUE(p.CreateFeatures(m_show.Database()));
    ASSERT_EQ(p.paramFeatures.size(), 5u);
    EXPECT_EQ(p.paramFeatures[0].paramRanges.size(), 1u);
    for (unsigned int i = 2; i < 5; ++i) {
        EXPECT_TRUE(p.paramFeatures[i].paramRanges.empty()) << i;
        EXPECT_EQ(p.paramFeatures[i].crossfadePathId, 1u) << i;
    }
    EXPECT_EQ(p.defaultFeatureId, 0u);
    EXPECT_EQ(m_log->Count(Os::Log::Debug, "All features present for parameter"), 0u);
    EXPECT_TRUE(p.CreateFeatures(m_show.Database()));
    EXPECT_EQ(p.paramFeatures.size(), 5u);
    EXPECT_EQ(m_log->Count(Os::Log::Debug, "All features present for parameter"), 1u);

    Parameter more = ParameterOf(12, {true, true, true, true, true, true});
    EXPECT_TRUE(more.CreateFeatures(m_show.Database()));
    EXPECT_EQ(more.paramFeatures.size(), 6u);

    struct Case {
        char const* what;
        Comm::Database& database;
        unsigned int function;
        char const* line;
    };
    qor::counted_ref<testsupport::MemoryDatabase> const bare(new testsupport::MemoryDatabase(0, false));
    Case const failures[] = {
        {"no functions array", *bare, 12, "Function array not found in database"},
        {"no such function", m_show.Database(), 99, "Function not found for Parameter"},
    };
    for (Case const& c : failures) {
        Parameter q = ParameterOf(c.function, {true});
        EXPECT_FALSE(q.CreateFeatures(c.database)) << c.what;
        EXPECT_EQ(q.paramFeatures.size(), 1u) << c.what;
        EXPECT_EQ(m_log->Count(Os::Log::Error, c.line), 1u) << c.what;
    }
}

// A function that an earlier step added in the session counts before it is committed.
TEST_F(ParameterShowTest, CreatingFeaturesSeesTheSelectedSession)
{
    Comm::EditSession session(m_show.Database());
    session.Select();
    Comm::object_reference at;
    at.id = 20;
    ASSERT_TRUE(
        session.AddObject(Function::ArrayId, at, Comm::ObjectRef<Comm::Object>(MadeFunction(L"New", 3, 0)), throw_off));
    Parameter p = ParameterOf(at.id, {});
    EXPECT_TRUE(p.CreateFeatures(m_show.Database()));
    EXPECT_EQ(p.paramFeatures.size(), 3u);
}

TEST_F(ParameterShowTest, FindingByFunctionAsksTheShowsParameters)
{
    OwnedParamIds owned;
    for (unsigned int id : {7u, 6u, 3u, 5u})
        owned.push_back(id);
    OwnedParamIds const& constOwned = owned;
    EXPECT_EQ(owned.Find(12) - owned.begin(), 2);
    EXPECT_EQ(constOwned.Find(13) - constOwned.begin(), 1);
    EXPECT_EQ(owned.Find(99), owned.end());
    OwnedParamIds const empty;
    EXPECT_EQ(empty.Find(12), empty.end());

    // By the parameter's function, not the entry's.
    SharedParamIds shared;
    for (unsigned int id : {7u, 6u, 5u}) {
        SharedParamId entry;
        entry.paramId = id;
        entry.funcId = 13;
        shared.push_back(entry);
    }
    SharedParamIds const& constShared = shared;
    EXPECT_EQ(shared.Find(12) - shared.begin(), 2);
    EXPECT_EQ(constShared.Find(13) - constShared.begin(), 1);
    shared[1].paramId = 8;
    EXPECT_EQ(shared.Find(13), shared.end());

    Parameter::parray = Comm::ArrayRef();
    EXPECT_EQ(owned.Find(12), owned.end());
}

// A server that maps ids as archives hold them: the stream's database.
class ParameterArchiveTest : public ::testing::Test {
protected:
    ParameterArchiveTest()
    {
        EXPECT_TRUE(m_show.Open());
        // The built-in curves and paths that features name keep their ids.
        auto const* mappers = dynamic_cast<Comm::IdMapperManager const*>(
            m_show.Server().GetDatastoreManager().GetService(Comm::DatastoreManager::IdMapperManagerId).get());
        for (unsigned int array : {17u, 19u})
            for (unsigned int id = 0; id < Lumadex::CrossfadePathId::FIRST_DYNAMIC_ID; ++id)
                EXPECT_TRUE(mappers->GetIdMapper(array)->Map(id, id));
        // A gobo wheel of two slot features, each with its own path.
        auto* gobo = MadeFunction(L"Gobo", 0, 0);
        for (unsigned int path : {5u, 6u}) {
            Lumadex::Feature slot;
            slot.Set(L"Slot", parameterDiscreteUnit, 0);
            slot.defaultPathId = path;
            gobo->AddFeature(slot, 0);
        }
        Add(Function::ArrayId, gobo_id, gobo);
        Add(Parameter::ArrayId, stored_id, new Parameter(ParameterOf(77, {})));
        // Beside the built-in units, whose values text archives name.
        auto* wheel = new Lumadex::Unit(L"Wheel", nullptr, 0, 0);
        wheel->type = Lumadex::UnitType::Discrete;
        wheel->AddUnitSetting("Slot", Kind(Kind::Beam));
        Add(Lumadex::Unit::ArrayId, parameterDiscreteUnit, wheel);
    }

    void Add(unsigned int array, unsigned int id, Comm::Object* object)
    {
        Comm::object_reference at;
        at.id = id;
        EXPECT_TRUE(m_show.Array(array)->AddObject(at, Comm::ObjectRef<Comm::Object>(object), throw_off));
    }

    Comm::Database* Database() const { return &m_show.Server(); }

    // The object written by the given form and read back after `between`,
    // the reading stream's database being the server's when `context`.
    template <class T>
    T RoundTrip(
        T const& stored, bool text, bool context, int version = 18, std::function<void()> const& between = [] {})
    {
        xtti::type_reg const& reg = xtti::TypeReg(get_type_code(&stored));
        xtti_test::WriteArchive(
            m_dir, "object",
            [&](xtti::xtti_file_ostream& out) {
                out.SetContext(0, Database());
                if (text)
                    reg.save_text(out, &stored, reg);
                else
                    reg.save(out, &stored, reg);
            },
            text, version);
        between();
        T back;
        xtti_test::ReadArchive(m_dir / "object", [&](xtti::xtti_file_istream& in) {
            if (context)
                in.SetContext(0, Database());
            if (text)
                reg.load_text(in, &back, reg);
            else
                reg.load(in, &back, reg);
            EXPECT_TRUE(in.igood());
        });
        return back;
    }

    static constexpr unsigned int gobo_id = 40;
    static constexpr unsigned int stored_id = 9;

    testsupport::TempDir m_dir;
    testsupport::ShowServer m_show{{Lumadex::Unit::GetSchema(), Function::GetSchema(), Parameter::GetSchema(),
                                    Lumadex::MakeShowSchema(17), Lumadex::MakeShowSchema(19)}};
    testsupport::ScopedLogRecorder m_log;
};

TEST_F(ParameterArchiveTest, ArchivesResolveThePathsThroughTheirDatabase)
{
    Parameter stored = ParameterOf(gobo_id, {});
    stored.paramFeatures.push_back(WithRange(parameterDiscreteUnit));
    stored.paramFeatures.push_back(WithRange(parameterDiscreteUnit));
    stored.paramFeatures.push_back(WithRange());
    stored.defaultFeatureId = 1;
    stored.unmutexParams.resize(4, true);
    for (bool const text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        Parameter const back = RoundTrip(stored, text, true);
        EXPECT_EQ(back.funcId, gobo_id);
        EXPECT_EQ(back.defaultFeatureId, 1u);
        EXPECT_EQ(back.unmutexParams.size(), 4u);
        ASSERT_EQ(back.paramFeatures.size(), 3u);
        // Feature i takes the function's feature i; a continuous one its status.
        EXPECT_EQ(back.paramFeatures[0].crossfadePathId, 5u);
        EXPECT_EQ(back.paramFeatures[1].crossfadePathId, 6u);
        EXPECT_EQ(back.paramFeatures[2].crossfadePathId, 2u);
    }
    EXPECT_EQ(m_log->Count(Os::Log::Error, "No database context for stream"), 0u);

    // Plain streams carry run-time values: nothing is resolved.
    ByteStream s;
    xtti::type_reg const& reg = xtti::TypeReg(Parameter::TypeCode);
    reg.save(s, &stored, reg);
    Parameter plain;
    reg.load(s, &plain, reg);
    EXPECT_TRUE(s.igood());
    ASSERT_EQ(plain.paramFeatures.size(), 3u);
    EXPECT_EQ(plain.paramFeatures[0].crossfadePathId, 1u);
    EXPECT_EQ(plain.funcId, gobo_id);
    EXPECT_TRUE(m_log->Records().empty());
}

TEST_F(ParameterArchiveTest, WithoutADatabaseNothingIsResolved)
{
    Parameter featureless = ParameterOf(gobo_id, {});
    Parameter one = ParameterOf(gobo_id, {});
    one.paramFeatures.push_back(WithRange(parameterDiscreteUnit));
    struct Case {
        char const* what;
        Parameter const& parameter;
        bool text;
        std::size_t lines;
    } const cases[] = {
        {"binary without features", featureless, false, 1},
        {"text without features", featureless, true, 0},
        {"binary", one, false, 1},
        {"text", one, true, 1},
    };
    for (Case const& c : cases) {
        m_log->Clear();
        Parameter const back = RoundTrip(c.parameter, c.text, false);
        EXPECT_EQ(m_log->Count(Os::Log::Error, "No database context for stream"), c.lines) << c.what;
        for (ParamFeature const& f : back.paramFeatures)
            EXPECT_EQ(f.crossfadePathId, 1u) << c.what;
    }
}

TEST_F(ParameterArchiveTest, OldArchivesTakeTheFunctionFromTheParameter)
{
    SharedParamId entry;
    entry.paramId = stored_id;
    entry.funcId = 12;
    entry.isOwner = true;
    for (bool const text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        // Since version 3 the archive holds it, whatever the parameter says.
        SharedParamId back = RoundTrip(entry, text, true, 3);
        EXPECT_EQ(back.funcId, 12u);
        EXPECT_EQ(back.paramId, stored_id);
        EXPECT_TRUE(back.isOwner);
        back = RoundTrip(entry, text, true, 2);
        EXPECT_EQ(back.funcId, 77u);
        EXPECT_EQ(back.paramId, stored_id);

        m_log->Clear();
        back = RoundTrip(entry, text, false, 2);
        EXPECT_EQ(back.funcId, parameterNone);
        EXPECT_EQ(m_log->Count(Os::Log::Error, "Invalid database context"), 1u);

        m_log->Clear();
        Comm::ArrayRef const parameters = m_show.Array(Parameter::ArrayId);
        back = RoundTrip(entry, text, true, 2, [&] { EXPECT_TRUE(parameters->RemoveObject(stored_id, throw_off)); });
        EXPECT_EQ(back.funcId, parameterNone);
        EXPECT_EQ(m_log->Count(Os::Log::Error, "Parameter object for ID 9 not found"), 1u);
        Add(Parameter::ArrayId, stored_id, new Parameter(ParameterOf(77, {})));
    }
}

TEST(SharedParamIdTest, ADatabaseWithoutParametersKeepsTheFunctionUnknown)
{
    testsupport::ScopedLogRecorder log;
    testsupport::TempDir dir;
    testsupport::ShowServer show{{Function::GetSchema()}};
    ASSERT_TRUE(show.Open());
    SharedParamId entry;
    entry.funcId = 12;
    xtti::type_reg const& reg = xtti::TypeReg(SharedParamId::TypeCode);
    xtti_test::WriteArchive(
        dir, "entry", [&](xtti::xtti_file_ostream& out) { reg.save(out, &entry, reg); }, false, 2);
    SharedParamId back;
    xtti_test::ReadArchive(dir / "entry", [&](xtti::xtti_file_istream& in) {
        in.SetContext(0, &show.Server());
        reg.load(in, &back, reg);
    });
    EXPECT_EQ(back.funcId, parameterNone);
    EXPECT_EQ(log->Count(Os::Log::Error, "Parameter array not found"), 1u);
}

TEST(SharedParamIdTest, AnEmptyListStillTakesItsEndTag)
{
    testsupport::TempDir dir;
    std::string const header = xtti_test::WriteArchive(dir, "header", [](xtti::xtti_file_ostream&) {});
    std::string const path = dir.WriteFile("list", header + Bytes().u32(0).delimit().u32(0xABCD0123).str());
    SharedParamIds list;
    list.push_back(SharedParamId());
    unsigned int after = 0;
    xtti_test::ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        xtti::TypeReg(280).load(in, &list, xtti::TypeReg(280));
        in >> after;
        EXPECT_TRUE(in.igood());
    });
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(after, 0xABCD0123u);
}

} // namespace
