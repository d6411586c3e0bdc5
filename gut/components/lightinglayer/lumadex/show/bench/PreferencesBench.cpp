// Looks at the show server's start-up work on the preferences: the repair
// of 100 users that have none, from a default body with full layouts,
// beside the registry copies of the same two objects for each user stored
// in one commit per array; and the rebuild of the highlight palette over
// 1,000 types of 50 parameters, beside a hand-written walk of the same
// stored objects writing the same element bytes.

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/network/lumadex_preferences_body.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/show/lumadex_show_schema.h"
#include "lightinglayer/lumadex/show/lumadex_show_user.h"
#include "lightinglayer/lumadex/show/lumadex_show_user_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/xtti/xtti.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/lumadex/ShowServer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;

// Times two start-up jobs on the preferences, each beside a plain counterpart that works from the
// same stored objects. RepairShow keeps the defaults at id 0 and users at ids 1 to 100; each round
// gives those users their objects and then takes them away with the clock paused, so the next
// round meets the same empty state. HighlightShow is filled once, before its show opens, and both
// highlight benchmarks work from that content. Each benchmark builds its own show, so none depends
// on what ran earlier.
constexpr unsigned int PreferenceUsers = 100;
constexpr unsigned int PreferenceTypes = 1000;
// Also the number of functions: each type has one parameter for each function id from 1 to 50.
// With 1,000 types that makes 50,000 parameters, ids 0 to 49,999.
constexpr unsigned int PreferenceParametersPerType = 50;

// Objects are stored and copied only once every registration is in, as the
// test programs' main makes sure before the first test.
bool RegistryClosed()
{
    // The test factories register in the test support's archive, which
    // links only what the program names.
    static xtti::member_map const* volatile const named = &testsupport::TestWindowFactory::member_list;
    // The volatile read cannot be optimised away, so the reference to the factory's member list
    // stays in the program and the linker has to take in the object that defines it.
    static_cast<void>(named);
    // Several shows are built in one process, so only the first one initialises the registry.
    if (!xtti::is_initialised())
        xtti::initialise();
    // The result carries no information; it lets the call serve as the initialiser of a data
    // member, which runs before later members are built.
    return true;
}

Comm::ObjectRef<Comm::Object> PreferenceRef(Comm::Object* object)
{
    return Comm::ObjectRef<Comm::Object>(object);
}

// A default body whose three layouts hold a factory in every slot.
PreferencesBody* FullDefaults()
{
    auto* body = new PreferencesBody;
    // The counter runs on through all three layouts, so no two factories get the same number: if
    // the first layout has n slots, the first toolbar factory gets n.
    int setting = 0;
    for (auto& slot : body->staticWindowData)
        slot.reset(new testsupport::TestWindowFactory(setting++));
    for (auto& slot : body->staticToolbarData)
        slot.reset(new testsupport::TestWindowFactory(setting++));
    for (auto& slot : body->staticPlaybackBarData)
        slot.reset(new testsupport::TestWindowFactory(setting++));
    return body;
}

class RepairShow {
public:
    RepairShow()
    {
        // Set before Open, so that the preferences' schemas are started by Repair, inside the
        // timed loop, and not by the opening.
        m_show.Server().SetInitializeSchema(false);
        RegisterShowSchema(qor::counted_ref<Comm::Database>(&m_show.Server()));
        m_show.Open();
        // Both defaults sit at id 0 and the users start at 1, so giving a user objects or removing
        // them never touches what is copied from.
        Add(Preferences::ArrayId, 0, new Preferences);
        Add(PreferencesBody::ArrayId, 0, FullDefaults());
        for (unsigned int id = 1; id <= PreferenceUsers; ++id) {
            auto* user = new ShowUser;
            user->name = L"user" + std::to_wstring(id);
            Add(ShowUserArray::ArrayId, id, user);
        }
    }

    void Repair() const
    {
        Preferences::GetSchema()->Initialize(m_show.Server());
        PreferencesBody::GetSchema()->Initialize(m_show.Server());
    }
    // Every user's objects gone again.
    void Undo() const
    {
        // Starts at 1, since removing id 0 would leave the next round without defaults.
        for (unsigned int id = 1; id <= PreferenceUsers; ++id) {
            m_show.Array(Preferences::ArrayId)->RemoveObject(id, throw_off);
            m_show.Array(PreferencesBody::ArrayId)->RemoveObject(id, throw_off);
        }
    }
    // A new object from `make` for each user, in one commit.
    template <class Make>
    void GiveEachUser(unsigned int array, Make make) const
    {
        // One session spans all 100 additions, so the array sees a single commit. The maker is
        // called once per id, which gives each user an object of its own.
        Comm::EditSession session(m_show.Server());
        for (unsigned int id = 1; id <= PreferenceUsers; ++id) {
            Comm::object_reference at;
            at.id = id;
            session.AddObject(array, at, PreferenceRef(make()), throw_off);
        }
        // The commit is told not to throw, so its result has to be tested here; otherwise a failed
        // round would be timed as if it had stored everything.
        if (!session.Commit(throw_off, Task::NullProgress))
            throw std::runtime_error("the bench's setup commit failed");
    }
    Comm::ConstObjectRef<Preferences> DefaultPreferences() const
    {
        return Comm::ConstObjectRef<Preferences>(m_show.Array(Preferences::ArrayId)->GetObject(0, throw_off));
    }
    Comm::ConstObjectRef<PreferencesBody> DefaultBody() const
    {
        return Comm::ConstObjectRef<PreferencesBody>(m_show.Array(PreferencesBody::ArrayId)->GetObject(0, throw_off));
    }

private:
    void Add(unsigned int array, unsigned int id, Comm::Object* object) const
    {
        Comm::object_reference at;
        at.id = id;
        m_show.Array(array)->AddObject(at, PreferenceRef(object), throw_off);
    }

    // Must stay declared before the server: members are built in order of declaration, and the
    // registry has to be initialised before the server is made and objects are stored.
    bool m_registry = RegistryClosed();
    testsupport::ShowServer m_show;
};

void RepairGut(benchmark::State& state)
{
    RepairShow const show;
    for (auto _ : state) {
        show.Repair();
        // The removal is not part of the measured work, but without it the next round would find
        // every user already supplied and have nothing to repair.
        state.PauseTiming();
        show.Undo();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * PreferenceUsers));
}

// What the repair must do at least: a registry copy of each default for
// each user, stored as the repair stores them.
void RepairReference(benchmark::State& state)
{
    RepairShow const show;
    // The defaults and their registry entries are looked up once, outside the loop, so the timed
    // part is only copying and storing.
    Comm::ConstObjectRef<Preferences> const preferences = show.DefaultPreferences();
    Comm::ConstObjectRef<PreferencesBody> const body = show.DefaultBody();
    xtti::type_reg const& preferencesReg = xtti::TypeReg(Preferences::TypeCode);
    xtti::type_reg const& bodyReg = xtti::TypeReg(PreferencesBody::TypeCode);
    for (auto _ : state) {
        show.GiveEachUser(Preferences::ArrayId, [&] {
            return static_cast<Preferences*>(preferencesReg.cpyctor(preferences.get(), preferencesReg));
        });
        show.GiveEachUser(PreferencesBody::ArrayId,
                          [&] { return static_cast<PreferencesBody*>(bodyReg.cpyctor(body.get(), bodyReg)); });
        state.PauseTiming();
        show.Undo();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * PreferenceUsers));
}

class HighlightShow {
public:
    HighlightShow()
    {
        // The upper limit, 100 << 14 or 1,638,400, is the same number the hand-written walk later
        // converts through this unit to get its full value.
        m_show.Store(Unit::ArrayId, 0, new Unit(L"Percent", L"%", 0, 100 << 14));
        for (unsigned int funcId = 1; funcId <= PreferenceParametersPerType; ++funcId) {
            // Only function 1 is an intensity; the other 49 are beam functions. The hand-written
            // walk relies on this when it tests for function id 1 instead of the kind.
            auto* function = new Function(L"F", funcId == 1 ? Kind::Intensity : Kind::Beam, 0, 0);
            Feature feature;
            feature.Set(L"Feature", 3, 100 + funcId);
            function->AddFeature(feature, 0);
            m_show.Store(Function::ArrayId, funcId, function);
        }
        // Not reset between types, so ids are unique over the whole show: type 2 with function 5
        // gets 2 * 50 + 4 = 104.
        unsigned int paramId = 0;
        for (unsigned int type = 0; type < PreferenceTypes; ++type) {
            auto* body = new TypeBody;
            for (unsigned int funcId = 1; funcId <= PreferenceParametersPerType; ++funcId, ++paramId) {
                auto* parameter = new Parameter;
                parameter->funcId = funcId;
                ParamFeature feature;
                // The mask keeps defaults within 0 to 16,383, which fits the two value bytes of an
                // element. Parameter 16,384 wraps to 0 and parameter 49,999 gets 847.
                feature.defaultVal.Set(3, paramId & 0x3FFF);
                feature.paramRanges.push_back(ParamRange());
                parameter->paramFeatures.push_back(feature);
                m_show.Store(Parameter::ArrayId, paramId, parameter);
                body->ownedParamIds.push_back(paramId);
            }
            m_show.Store(TypeBody::ArrayId, type, body);
        }
        // An empty palette under the id the rebuild writes to.
        m_show.Store(PaletteBody::ArrayId, EditPrefs::HighlightPaletteId, new PaletteBody);
        m_show.Open();
        // As the show's start sets it: the parameters find their functions
        // through it.
        Function::parray = m_show.Array(Function::ArrayId);
    }
    // The pointer is static and outlives this object, so it is cleared before the show it points
    // into goes away. Copying is ruled out because a copy's destructor would clear it while the
    // first show still needed it.
    ~HighlightShow() { Function::parray = nullptr; }
    HighlightShow(HighlightShow const&) = delete;
    HighlightShow& operator=(HighlightShow const&) = delete;

    testsupport::CurrentShow& Show() { return m_show; }

private:
    bool m_registry = RegistryClosed();
    testsupport::CurrentShow m_show{
        {Function::ArrayId, Unit::ArrayId, Parameter::ArrayId, PaletteBody::ArrayId, TypeBody::ArrayId}};
};

void HighlightGut(benchmark::State& state)
{
    HighlightShow show;
    for (auto _ : state) {
        Comm::EditControl session(show.Show().Database());
        EditPrefs::RecalculateHighlightPalette();
        benchmark::DoNotOptimize(session.GetObjectMap(PaletteBody::ArrayId));
    }
    state.SetItemsProcessed(
        static_cast<std::int64_t>(state.iterations() * PreferenceTypes * PreferenceParametersPerType));
}

// The same job by hand: the unit and the functions' kinds taken once, each
// type body's parameters fetched from their array, and the same 16 bytes an
// element, the header's packed fields and the value setting, bit for bit,
// written into one buffer.
void HighlightReference(benchmark::State& state)
{
    HighlightShow show;
    Comm::Database& database = show.Show().Database();
    std::vector<std::uint8_t> bytes;
    // Room for all 800,000 bytes up front. Clearing keeps the capacity, so no round pays for
    // reallocation.
    bytes.reserve(std::size_t{PreferenceTypes} * PreferenceParametersPerType * 16);
    for (auto _ : state) {
        Comm::ConstObjectRef<Unit> const percent(database.GetArray(Unit::ArrayId)->GetObject(0, throw_on));
        unsigned int const full = percent->ActVal2UnitVal(100 << 14);
        Comm::ObjectMap functions;
        database.GetArray(Function::ArrayId)->GetCache(functions);
        // A table indexed directly by function id, sized from the highest key: ids 1 to 50 give 51
        // entries, with entry 0 unused. This needs at least one stored function.
        std::vector<unsigned int> kinds(functions.rbegin()->first + 1);
        for (auto const& [id, ref] : functions)
            kinds[id] = static_cast<Function const*>(ref.GetObject())->kind.data;
        Comm::ArrayRef const parameters = database.GetArray(Parameter::ArrayId);
        Comm::ObjectMap bodies;
        database.GetArray(TypeBody::ArrayId)->GetCache(bodies);
        bytes.clear();
        for (auto const& [typeId, ref] : bodies) {
            std::uint32_t const target = LkelBasicData::TypeTarget | typeId;
            for (unsigned int paramId : static_cast<TypeBody const*>(ref.GetObject())->ownedParamIds) {
                Comm::ObjectRef<Comm::Object> const object = parameters->GetObject(paramId, throw_on);
                Parameter const& parameter = *static_cast<Parameter const*>(object.GetObject());
                unsigned int const funcId = parameter.funcId;
                // Parameters of these two kinds get no element. The show's own functions must not
                // fall under them, or the size check after the loop reports an error.
                if (kinds[funcId] == 2 || kinds[funcId] == 64)
                    continue;
                unsigned int unit = 0;
                unsigned int value = full;
                // Function 1 keeps the full value; every other function takes its parameter's
                // default. Indexing the first feature is valid because the show gives each
                // parameter exactly one.
                if (funcId != 1)
                    parameter.paramFeatures[0].defaultVal.Get(unit, value);
                std::size_t const at = bytes.size();
                bytes.resize(at + 16);
                std::uint8_t* const p = bytes.data() + at;
                // The target fills the low bits, VALUE starts at bit 27 and the function id at bit
                // 35. The casts to 64 bits come before the shifts, since shifting a 32-bit value
                // by 35 is undefined. Function 50 adds 0x90 to byte 4 and 0x01 to byte 5.
                std::uint64_t const head =
                    target | std::uint64_t(LkelBasicData::VALUE) << 27 | std::uint64_t(funcId) << 35;
                // Copies the low 48 bits, which relies on a little-endian machine and leaves 13
                // bits for the function id.
                std::memcpy(p, &head, 6);
                std::memset(p + 6, 0xFF, 6);
                p[12] = static_cast<std::uint8_t>(funcId == 1 ? 2 : 0);
                p[13] = 0;
                // Low byte first: a default of 847, 0x034F, is written as 0x4F and then 0x03.
                p[14] = static_cast<std::uint8_t>(value);
                p[15] = static_cast<std::uint8_t>(value >> 8);
            }
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    // The buffer still holds the last round, so a skipped parameter shows up here as a missing 16
    // bytes and the run is marked as failed.
    if (bytes.size() != std::size_t{PreferenceTypes} * PreferenceParametersPerType * 16)
        state.SkipWithError("not every parameter was written");
    state.SetItemsProcessed(
        static_cast<std::int64_t>(state.iterations() * PreferenceTypes * PreferenceParametersPerType));
}

} // namespace

// The repair pair is measured by wall clock, the highlight pair by the library's default, CPU
// time. Both halves of a pair need the same setting for their figures to compare.
BENCHMARK(RepairGut)->Name("PreferencesRepair/gut")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RepairReference)->Name("PreferencesRepair/reference")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(HighlightGut)->Name("HighlightRebuild/gut")->Unit(benchmark::kMillisecond);
BENCHMARK(HighlightReference)->Name("HighlightRebuild/reference")->Unit(benchmark::kMillisecond);
