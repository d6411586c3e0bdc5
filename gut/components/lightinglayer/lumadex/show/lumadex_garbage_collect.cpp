/*
 * Walks the arrays of the show's schema list and removes the items whose attic flag is set.
 * GarbageCollect hands one array at a time to CollectArray, which asks KeepsLiveHead whether an
 * item must stay, lets RemoveOwnedParameters clear a fixture's parameters, and then removes the
 * item with its partner of the same id in the parallel array. Problems are reported to the
 * progress and the log and the walk goes on. The removals need an edit session that the caller has
 * selected beforehand.
 */
#include "lightinglayer/lumadex/show/lumadex_garbage_collect.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/programming/lumadex_clock_trigger_record.h"
#include "lightinglayer/lumadex/show/lumadex_maintenance_report.h"
#include "lightinglayer/lumadex/show/lumadex_static_arrays.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/globals.h"

namespace Lumadex {

namespace {

// Schema ids, compared with the array id that CollectArray is working on, to pick out the arrays
// whose items have more to clean up than themselves.
constexpr unsigned int collected_fixture_array = 13;
constexpr unsigned int collected_cue_array = 3;
constexpr unsigned int collected_macro_step_array = 41;

// Runs while the fixture is still there, because its list of shared parameters is what names the
// ones to remove.
void RemoveOwnedParameters(Comm::Database& database, Fixture const& fixture, QString const& fixtureName,
                           Task::Progress& progress)
{
    Comm::ArrayRef const parameters = database.GetArray(Parameter::ArrayId);
    for (SharedParamId const& shared : fixture.sharedParamIds) {
        // A parameter that this fixture merely shares is left alone, since another fixture may
        // still use it.
        if (!shared.isOwner)
            continue;
        // Without a parameter array the reference stays empty, so each owned id takes the same
        // path as a missing parameter.
        Comm::ConstObjectRef<ShowItem> const parameter(parameters ? parameters->get_edit(shared.paramId, throw_off)
                                                                  : Comm::ObjectRef<Comm::Object>());
        // A parameter that is gone is reported rather than ending the whole
        // collection half done.
        if (!parameter) {
            MaintenanceReport(progress, GarbageCollectLogContext(),
                              MaintenanceText("Owned parameter %1 for fixture \"%2\" does not exist")
                                  .arg(static_cast<unsigned int>(shared.paramId))
                                  .arg(fixtureName),
                              Task::Progress::Error, Os::Log::Error);
            continue;
        }
        QString const name = MaintenanceName(parameter->GetName());
        if (parameter->IsInAttic()) {
            MaintenanceInform(progress, GarbageCollectLogContext(),
                              MaintenanceText("Deleting parameter \"%1\" for fixture \"%2\"").arg(name, fixtureName));
            // Removal is limited to parameters in the attic themselves; one outside it is kept and
            // reported below, even though its owner goes.
            parameters->multi_remove(shared.paramId, throw_off);
        } else {
            MaintenanceReport(
                progress, GarbageCollectLogContext(),
                MaintenanceText("Owned parameter \"%1\" for fixture \"%2\" is not in the attic").arg(name, fixtureName),
                Task::Progress::Error, Os::Log::Error);
        }
    }
}

// A body in the attic whose head is not stays with its head: removing it
// would leave a live head without its look.
bool KeepsLiveHead(Comm::Database& database, unsigned int array, unsigned int id, QString const& name,
                   Task::Progress& progress)
{
    // A negative result means the array has no partner. The higher id of a pair counts as the
    // body: array 7 with partner 5 goes on to look at head 5, while array 5 with partner 7 returns
    // here, so a head is never held back by its body.
    int const parallel = GetParallelSpace(array);
    if (parallel < 0 || static_cast<unsigned int>(parallel) > array)
        return false;
    Comm::ArrayRef const heads = database.GetArray(static_cast<unsigned int>(parallel));
    if (!heads)
        return false;
    // Head and body share one id, so the body's id finds its head.
    Comm::ConstObjectRef<ShowItem> const head(heads->get_edit(id, throw_off));
    if (!head || head->IsInAttic())
        return false;
    Comm::ArrayRef const bodies = database.GetArray(array);
    MaintenanceReport(progress, GarbageCollectLogContext(),
                      MaintenanceText("\"%1\" object in %2 array is in the attic but its head in %3 array is not, "
                                      "keeping both")
                          .arg(name, MaintenanceArrayName(*bodies), MaintenanceArrayName(*heads)),
                      Task::Progress::Error, Os::Log::Error);
    return true;
}

// Handles one array in full and moves the progress by one step; an array that the database does
// not have returns early without a step.
void CollectArray(Comm::Database& database, unsigned int array, Task::Progress& progress)
{
    Comm::EditSession* const pSESSION = Comm::EditSession::GetSelected(database);
    // The removals below belong to the selected edit session, so having none is a caller's error
    // and trapped before anything is touched.
    Trap(!pSESSION);
    Comm::ArrayRef const objects = database.GetArray(array);
    if (!objects)
        return;
    MaintenanceInform(progress, GarbageCollectLogContext(),
                      MaintenanceText("Garbage collecting %1 array").arg(MaintenanceArrayName(*objects)));
    int const parallel = GetParallelSpace(array);
    Comm::ArrayRef const parallelObjects =
        parallel < 0 ? Comm::ArrayRef() : database.GetArray(static_cast<unsigned int>(parallel));
    Comm::EditIterator<ShowItem> it(objects);
    Comm::ObjectIsType<ShowItem> const isItem;
    while (it.next(isItem, throw_off)) {
        if (!it->IsInAttic())
            continue;
        // Id and name are copied out first, as the messages and removals further down still need
        // them once the object has been removed.
        unsigned int const id = it.GetId();
        QString const name = MaintenanceName(it->GetName());
        if (KeepsLiveHead(database, array, id, name, progress))
            continue;
        // Has to come before the fixture's own removal, which would take the list of owned
        // parameters with it.
        if (array == collected_fixture_array)
            if (auto const* fixture = dynamic_cast<Fixture const*>(it.get()))
                RemoveOwnedParameters(database, *fixture, name, progress);
        MaintenanceInform(
            progress, GarbageCollectLogContext(),
            MaintenanceText("Deleting \"%1\" object from %2 array").arg(name, MaintenanceArrayName(*objects)));
        objects->multi_remove(id, throw_off);
        // The partner goes whichever side of the pair this is. From the body's side, KeepsLiveHead
        // has already made sure that no live head is removed here.
        if (parallelObjects) {
            MaintenanceInform(progress, GarbageCollectLogContext(),
                              MaintenanceText("Deleting \"%1\" object from %2 array")
                                  .arg(name, MaintenanceArrayName(*parallelObjects)));
            parallelObjects->multi_remove(id, throw_off);
        }
        if (array == collected_cue_array || array == collected_macro_step_array) {
            MaintenanceInform(progress, GarbageCollectLogContext(),
                              MaintenanceText("Removing clock trigger record for \"%1\" object").arg(name));
            ClockTriggerRecord::Remove(id);
        }
    }
    progress.MoveCurrent(1);
}

} // namespace

// Returns Success even when single items were reported as errors; those show up in the progress
// and the log alone. Empty schema entries are skipped.
Task::Progress::Result GarbageCollect(Task::Progress& progress)
{
    MaintenanceInform(progress, GarbageCollectLogContext(), MaintenanceText("Starting garbage collect"));
    Comm::Database& database = *Database::Get();
    for (Comm::SchemaRef const& schema : database.GetSchema())
        if (schema)
            CollectArray(database, schema->GetId(), progress);
    MaintenanceInform(progress, GarbageCollectLogContext(), MaintenanceText("Garbage collect complete"));
    return Task::Progress::Success;
}

// An upper bound: empty schema entries and schemas without an array are counted too, though
// CollectArray makes no step for them.
std::uint64_t GarbageCollectCount()
{
    return Database::Get()->GetSchema().size();
}

Os::Log::Context const& GarbageCollectLogContext()
{
    static Os::Log::Context const context("GarbageCollect", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace Lumadex
