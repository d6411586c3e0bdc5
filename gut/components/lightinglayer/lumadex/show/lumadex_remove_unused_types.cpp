/*
 * Removes types, fixtures and parameters that nothing in the show uses, drops programming whose
 * source is gone, and removes compounds with a missing part. GetUsedIds works out from the
 * fixtures which ids are in use; RemoveUnusedTypes sweeps the library arrays against these sets,
 * and CleanLookAndGroupTypeIds filters the looks against them. A changed look then goes to the
 * refresh function of its kind, which brings the head, and for cues the cuelist, back in line with
 * it. The count functions give the step totals for the progress. An edit session must be selected
 * on the calling thread, as ReprogramLooks uses it without a test.
 */
#include "lightinglayer/lumadex/show/lumadex_remove_unused_types.h"

#include "lightinglayer/lumadex/library/lumadex_compound_type.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_object_ref.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_look_body.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/programming/lumadex_usage_records.h"
#include "lightinglayer/lumadex/show/lumadex_maintenance_report.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/bitvec.h"
#include "system/qorlib/text.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <set>

namespace Lumadex {

namespace {

using IdSet = std::set<unsigned int>;

constexpr unsigned int fixture_array = 13;
constexpr unsigned int type_array = 12;
constexpr unsigned int type_body_array = 36;
constexpr unsigned int meta_type_array = 40;
constexpr unsigned int parameter_array = 15;
constexpr unsigned int compound_array = 50;
constexpr unsigned int cue_array = 3, scene_array = 5, palette_array = 4, cuelist_array = 2;
// A body has the id of its head: body 17 in array 23 belongs to cue 17 in array 3. ReprogramLooks
// relies on this when it hands the body's id to the refresh function.
constexpr unsigned int cue_body_array = 23, scene_body_array = 25, palette_body_array = 24;

// This id counts as used without a fixture, and GetOwnedParamIds does not look for a body under
// it.
constexpr unsigned int all_types = 1022;
// With its 27 bits all set this value would also pass the tests for a type target, so Kept
// compares it before it looks at single bits.
constexpr std::uint32_t no_target = 0x7FFFFFF;
// Parts an id into its two forms: clear, the low 26 bits are a fixture; set, bit 12 tells a type
// from a group.
constexpr std::uint32_t group_or_type_bit = 1u << 26;
constexpr std::uint32_t type_bit = 1u << 12;
// Doubles as the mask and, with all its bits set, as the value for no fixture.
constexpr std::uint32_t fixture_field = 0x3FFFFFF;
constexpr std::uint32_t type_field = 0xFFF;
// Smaller than the 12-bit field can hold, so it needs a test of its own after masking.
constexpr std::uint32_t no_type = 1023;

// Needs an open database, as the pointer is not tested. A missing array comes back as an empty
// reference, which the callers check.
Comm::ArrayRef TypesArray(unsigned int array)
{
    return Database::Get()->GetArray(array);
}

void TypesInform(Task::Progress& progress, QString const& text)
{
    MaintenanceInform(progress, RemoveUnusedTypesLogContext(), text);
}

// A compound part whose number has one component reads with a blank second
// one in the log, and with a dot alone in the progress.
bool IsSingleNumberedPart(Fixture const& fixture)
{
    // Both conditions count: a fixture outside a compound keeps its single number unchanged in the
    // texts.
    return fixture.m_compoundFixId != Comm::invalid_object_id && fixture.userNum.count() == 1;
}

// Adds the types made under the user's manufacturer id, whether or not a fixture uses them, so
// that a removal does not take the user's own types.
void GetUserTypeIds(IdSet& types)
{
    Comm::ArrayRef const array = TypesArray(type_array);
    if (!array) {
        OS_LOG(RemoveUnusedTypesLogContext(), Os::Log::Debug, "Type array not present in show database");
        return;
    }
    Comm::EditIterator<Type> it(array);
    while (it.next(Comm::ObjectIsType<Type>(), throw_off))
        if (it->manuUid == ManufacturerInfo::UserId)
            types.insert(it.GetId());
}

// Collects the parameters that belong to the given types; the ids are read from the type bodies,
// so a type without a body adds none.
void GetOwnedParamIds(IdSet const& types, IdSet& parameters)
{
    Comm::ArrayRef const bodies = TypesArray(type_body_array);
    if (!bodies) {
        OS_LOG(RemoveUnusedTypesLogContext(), Os::Log::Debug, "TypeBody array not present in show database");
        return;
    }
    for (unsigned int const type : types) {
        if (type == all_types)
            continue;
        Comm::ConstObjectRef<TypeBody> const body(bodies->get_edit(type, throw_off));
        if (body)
            for (auto const& id : body->ownedParamIds)
                parameters.insert(static_cast<unsigned int>(id));
    }
}

// Fills the three sets, which build on one another: the fixtures decide the types, and the types
// decide the owned parameters. With userTypesUsed the user's own types count even without a
// fixture. The sets are added to and not emptied, so callers pass fresh ones.
void GetUsedIds(IdSet& fixtures, IdSet& types, IdSet& parameters, bool userTypesUsed)
{
    types.insert(all_types);
    Comm::ArrayRef const fixtureArray = TypesArray(fixture_array);
    if (!fixtureArray) {
        OS_LOG(RemoveUnusedTypesLogContext(), Os::Log::Debug, "Fixture array not present in show database");
        return;
    }
    Comm::ArrayRef const typeArray = TypesArray(type_array);
    if (!typeArray) {
        OS_LOG(RemoveUnusedTypesLogContext(), Os::Log::Debug, "Type array not present in show database");
        return;
    }
    Comm::EditIterator<Fixture> it(fixtureArray);
    while (it.next(Comm::ObjectIsType<Fixture>(), throw_off)) {
        // A fixture in the attic enters no set: RemoveUnusedTypes removes it, and
        // CleanLookAndGroupTypeIds drops the programming that targets it.
        if (it->IsInAttic())
            continue;
        auto const typeId = static_cast<unsigned int>(it->typeId);
        // A fixture whose type is gone is logged and treated as unused, and its shared parameters
        // are not counted either.
        if (!typeArray->get_edit(typeId, throw_off)) {
            UserNum number = it->userNum;
            if (IsSingleNumberedPart(*it))
                number = std::vector<unsigned int>{number.at(0), UserNum::Wildcard};
            qor::text_base<char> text(64, 0);
            text << number;
            OS_LOG(RemoveUnusedTypesLogContext(), Os::Log::Error,
                   "Type object ID " << typeId << " for fixture number " << text.c_str() << " not found in show");
            continue;
        }
        fixtures.insert(it.GetId());
        types.insert(typeId);
        // Shared parameters are named by the fixture itself and not by its type's body, so they
        // have to be gathered here or the sweep would take them.
        for (SharedParamId const& shared : it->sharedParamIds)
            parameters.insert(static_cast<unsigned int>(shared.paramId));
    }
    if (userTypesUsed)
        GetUserTypeIds(types);
    // Must come last, once the types of the fixtures and of the user are both in the set; run
    // earlier, it would miss the parameters of types added after it.
    GetOwnedParamIds(types, parameters);
}

// Walks the objects of class T of the array, one step each, removing those
// whose id is not in `used` after `report` said so.
template <class T, class Report>
void RemoveUnused(unsigned int array, IdSet const& used, Task::Progress& progress, Report report)
{
    Comm::ArrayRef const objects = TypesArray(array);
    if (!objects)
        return;
    Comm::EditIterator<T> it(objects);
    while (it.next(Comm::ObjectIsType<T>(), throw_off)) {
        if (!used.count(it.GetId())) {
            // The report reads the object's name or number, so it has to come before the removal.
            report(*it);
            objects->multi_remove(it.GetId(), throw_off);
        }
        // Kept objects take a step too, since the total is made from the sizes of the arrays and
        // not from what is removed.
        progress.MoveCurrent(1);
    }
}

// Tells whether a programming element's target still exists. 0x0000007 is fixture 7 and is looked
// up among the fixtures. 0x4001005 has bits 26 and 12 set, so it is type 5 and is looked up among
// the types. 0x4000005 has bit 26 alone and is a group.
bool Kept(std::uint32_t fgtId, IdSet const& fixtures, IdSet const& types)
{
    if (fgtId == no_target)
        return false;
    if (!(fgtId & group_or_type_bit)) {
        std::uint32_t const fixture = fgtId & fixture_field;
        return fixture != fixture_field && fixtures.count(fixture);
    }
    // Groups are kept without a lookup, as the sets hold no group ids.
    if (!(fgtId & type_bit))
        return true;
    std::uint32_t const type = fgtId & type_field;
    return type != no_type && types.count(type);
}

// The head of a reprogrammed body, to change; empty when it is missing or in the attic.
template <class Head>
Comm::ObjectRef<Head> HeadToRefresh(unsigned int array, unsigned int id)
{
    Comm::ArrayRef const heads = TypesArray(array);
    if (!heads)
        return {};
    // The head is first read without being taken for change, so that one in the attic does not
    // become part of the edit.
    Comm::ConstObjectRef<Head> const seen(heads->get_edit(id, throw_off));
    if (!seen || seen->IsInAttic())
        return {};
    return As<Head>(heads->get_multi_mod(id, throw_off));
}

// Works out from the look which palettes and groups it uses and records them for the head; the
// other two places are passed as null.
void AddUsage(unsigned int headArray, unsigned int id, Look const& look)
{
    qor::bitvec palettes;
    qor::bitvec groups;
    look.GenerateUsage(palettes, groups);
    UsageRecords::Update(headArray, id, &palettes, nullptr, &groups, nullptr);
}

// The counters of a cuelist for the kinds I, P, C, B and E, in bit order.
std::int16_t Cuelist::*const cuelist_counters[] = {&Cuelist::kindUsageI, &Cuelist::kindUsageP, &Cuelist::kindUsageC,
                                                   &Cuelist::kindUsageB, &Cuelist::kindUsageE};

// `before` is the look's kind with layers as it was before the reprogramming;
// the cuelist counts each cue once per kind of that mask.
void UpdateCueHead(unsigned int id, Look const& look, Kind before)
{
    // Without a head to change, the usage and the cuelist's counters are left alone too.
    Comm::ObjectRef<Cue> cue = HeadToRefresh<Cue>(cue_array, id);
    if (!cue)
        return;
    AddUsage(cue_array, id, look);
    TimeCache timing;
    look.GetCachedTiming(timing);
    cue->timing = timing;
    // The head stores the kind without layers, whereas the cuelist counts by the kind with layers.
    // The two calls differ in their argument and cannot share a result.
    cue->kind = look.GenerateKind(false);
    Kind const after = look.GenerateKind(true);
    // With the same mask as before there is nothing to count, and the cuelist is not taken for
    // change.
    if (after.data == before.data)
        return;
    Comm::ArrayRef const cuelists = TypesArray(cuelist_array);
    if (!cuelists)
        return;
    Comm::ObjectRef<Cuelist> cuelist =
        As<Cuelist>(cuelists->get_multi_mod(static_cast<unsigned int>(cue->cuelistId), throw_off));
    if (!cuelist)
        return;
    for (unsigned int bit = 0; bit < std::size(cuelist_counters); ++bit) {
        unsigned int const mask = 1u << bit;
        std::int16_t& counter = (*cuelist).*cuelist_counters[bit];
        if ((after.data & mask) && !(before.data & mask))
            ++counter;
        else if (!(after.data & mask) && (before.data & mask) && counter > 0)
            --counter;
    }
}

// The kind from before has no name here because a scene has no counters to adjust; it is in the
// signature so that the function fits HeadRefresh.
void UpdateSceneHead(unsigned int id, Look const& look, Kind)
{
    Comm::ObjectRef<Scene> scene = HeadToRefresh<Scene>(scene_array, id);
    if (!scene)
        return;
    AddUsage(scene_array, id, look);
    TimeCache timing;
    look.GetCachedTiming(timing);
    scene->timing = timing;
    scene->kind = look.GenerateKind(false);
}

// A palette head takes no timing, but it repeats two flags of the look, which may change when
// elements are dropped.
void UpdatePaletteHead(unsigned int id, Look const& look, Kind)
{
    Comm::ObjectRef<Palette> palette = HeadToRefresh<Palette>(palette_array, id);
    if (!palette)
        return;
    AddUsage(palette_array, id, look);
    palette->kind = look.GenerateKind(false);
    palette->hasEmbedded = look.hasEmbedded;
    palette->isGreedy = look.hasGreedy;
}

using HeadRefresh = void (*)(unsigned int id, Look const& look, Kind before);

// Filters each look of one body array and rewrites those that lose an element. The refresh
// function must match the array, since it decides in which array the body's id is looked up as a
// head.
void ReprogramLooks(Task::Progress& progress, unsigned int array, IdSet const& fixtures, IdSet const& types,
                    HeadRefresh refresh)
{
    Comm::ArrayRef const bodies = TypesArray(array);
    if (!bodies)
        return;
    QString const name = MaintenanceArrayName(*bodies);
    TypesInform(progress, MaintenanceText("Removing unused programming sources from %1 array").arg(name));
    Comm::EditIterator<LookBody> it(bodies);
    unsigned int number = 0;
    while (it.next(Comm::ObjectIsType<LookBody>(), throw_off)) {
        progress.AddString(MaintenanceText("Reprogramming looks in %1 array: ").arg(name) + QString::number(++number),
                           Task::Progress::Information);
        // Stands before the early exits below, so that unchanged looks count as steps too.
        progress.MoveCurrent(1);
        // The elements to keep are gathered while the body is just being read; the order they had
        // in the pack is preserved.
        PackBuilder<Lkel> kept;
        bool dropped = false;
        for (Lkel const& lkel : it->look.progPack) {
            if (Kept(lkel.Header().GetFgtId(), fixtures, types))
                kept.Append(lkel);
            else
                dropped = true;
        }
        // A look that loses nothing is not taken for change, so it adds nothing to the edit and
        // its head is not refreshed.
        if (!dropped)
            continue;
        Comm::ObjectRef<LookBody> body = it.get_multi_mod();
        if (!body)
            continue;
        // Has to be taken before the pack is cleaned. Afterwards the old mask can no longer be
        // worked out, and UpdateCueHead could not tell which counters to move.
        Kind const before = body->look.GenerateKind(true);
        body->look.progPack.Clean();
        kept.Finish(body->look.progPack);
        // Handed back once changed, so that the body's hooks index its new look.
        Comm::EditSession::GetSelected(*Database::Get())
            ->UpdateObject(array, it.GetId(), Comm::ObjectRef<Comm::Object>(body.GetObject()), throw_off);
        // Comes last, as usage, timing and kind are worked out anew from the finished look.
        refresh(it.GetId(), body->look, before);
    }
}

// A missing array counts as empty, in line with the walks, which return at once in that case.
std::uint64_t TypesArraySize(unsigned int array)
{
    Comm::ArrayRef const objects = TypesArray(array);
    return objects ? objects->GetSize() : 0;
}

} // namespace

Task::Progress::Result RemoveUnusedTypes(Task::Progress& progress)
{
    TypesInform(progress, MaintenanceText("Starting removal of unused programming sources"));
    IdSet fixtures;
    IdSet types;
    IdSet parameters;
    // The sets are complete before the first removal. Removing the fixtures next therefore does
    // not change which types and parameters are kept.
    GetUsedIds(fixtures, types, parameters, true);
    RemoveUnused<Fixture>(fixture_array, fixtures, progress, [&](Fixture const& fixture) {
        qor::text_base<char> number(64, 0);
        number << fixture.userNum;
        if (IsSingleNumberedPart(fixture))
            number << ".";
        TypesInform(progress,
                    MaintenanceText("Removing unused fixture number %1").arg(QString::fromUtf8(number.c_str())));
    });
    RemoveUnused<Type>(type_array, types, progress, [&](Type const& type) {
        TypesInform(progress, MaintenanceText("Removing unused type \"%1\"").arg(MaintenanceName(type.GetName())));
    });
    // Type, body and meta type share one id, so the same set serves the three arrays: an unused
    // type 57 goes from arrays 12, 36 and 40. The last two report nothing, since the type's own
    // line already names it.
    RemoveUnused<TypeBody>(type_body_array, types, progress, [](TypeBody const&) {});
    RemoveUnused<MetaType>(meta_type_array, types, progress, [](MetaType const&) {});
    RemoveUnused<Parameter>(parameter_array, parameters, progress, [&](Parameter const& parameter) {
        TypesInform(progress,
                    MaintenanceText("Removing unused parameter \"%1\"").arg(MaintenanceName(parameter.GetName())));
    });
    TypesInform(progress, MaintenanceText("Removal of unused programming sources complete"));
    return Task::Progress::Success;
}

// Adds up the five arrays that RemoveUnusedTypes walks. A sweep added there needs its array here
// as well, or the progress runs past its total.
std::uint64_t RemoveUnusedTypesCount()
{
    return TypesArraySize(fixture_array) + TypesArraySize(type_array) + TypesArraySize(type_body_array) +
           TypesArraySize(meta_type_array) + TypesArraySize(parameter_array);
}

Task::Progress::Result CleanLookAndGroupTypeIds(Task::Progress& progress)
{
    TypesInform(progress, MaintenanceText("Starting removal of missing sources from programming"));
    IdSet fixtures;
    IdSet types;
    IdSet parameters;
    // Here the user's own types get no special treatment: programming for a type that no fixture
    // uses is dropped even if the user made the type.
    GetUsedIds(fixtures, types, parameters, false);
    // Each body array is paired with the function for its own heads: 23 with cues, 25 with scenes,
    // 24 with palettes.
    ReprogramLooks(progress, cue_body_array, fixtures, types, &UpdateCueHead);
    ReprogramLooks(progress, scene_body_array, fixtures, types, &UpdateSceneHead);
    ReprogramLooks(progress, palette_body_array, fixtures, types, &UpdatePaletteHead);
    TypesInform(progress, MaintenanceText("Removal of missing sources from programming complete"));
    return Task::Progress::Success;
}

// One step for each look body, matching the single walk over each of the three arrays.
std::uint64_t CleanLookAndGroupTypeIdsCount()
{
    return TypesArraySize(cue_body_array) + TypesArraySize(scene_body_array) + TypesArraySize(palette_body_array);
}

Task::Progress::Result RemoveUnusedCompounds(Task::Progress& progress)
{
    TypesInform(progress, MaintenanceText("Starting removal of unused compound types"));
    Comm::ArrayRef const compounds = TypesArray(compound_array);
    Comm::ArrayRef const bodies = TypesArray(type_body_array);
    // A show without the array has no compounds to remove, which counts as success.
    if (!compounds)
        return Task::Progress::Success;
    Comm::EditIterator<CompoundType> it(compounds);
    while (it.next(Comm::ObjectIsType<CompoundType>(), throw_off)) {
        // One missing part condemns the compound. With parts 5, 9 and 12 and no body for 9, it is
        // removed at 9 and 12 is not looked at; the break also keeps it from being removed a
        // second time for another missing part.
        for (TypeId const part : it->GetPartTypes()) {
            auto const partId = static_cast<unsigned int>(part);
            if (bodies && bodies->GetObject(partId, throw_off))
                continue;
            OS_LOG(RemoveUnusedTypesLogContext(), Os::Log::Information,
                   "Removing bad compound ID " << it.GetId() << " which has a part missing typeid " << partId);
            compounds->multi_remove(it.GetId(), throw_off);
            break;
        }
        progress.MoveCurrent(1);
    }
    return Task::Progress::Success;
}

// Counts the objects in the array's cache, not with GetSize as the other totals here do; zero when
// the array is missing.
std::uint64_t CompoundTypeCount()
{
    Comm::ArrayRef const compounds = TypesArray(compound_array);
    if (!compounds)
        return 0;
    Comm::ObjectMap cache;
    compounds->GetCache(cache);
    return cache.size();
}

Os::Log::Context const& RemoveUnusedTypesLogContext()
{
    // The level leaves out Debug, the level of the lines about missing arrays above; to see them,
    // it has to be changed here.
    static Os::Log::Context const context("RemoveUnusedTypes", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace Lumadex
