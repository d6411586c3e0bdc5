#include "lightinglayer/lumadex/show/lumadex_check_look_integrity.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_object_ref.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_look_body.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_usage_records.h"
#include "lightinglayer/lumadex/show/lumadex_maintenance_report.h"
#include "lightinglayer/lumadex/show/lumadex_static_arrays.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/bitvec.h"
#include "system/qorlib/globals.h"

namespace Lumadex {

namespace {

// The look arrays, in the order their usage is rebuilt.
constexpr unsigned int look_arrays[] = {4, 5, 3};

template <class Item>
void ClearRecords(Comm::Database& database, Comm::EditSession& session)
{
    Comm::EditIterator<Item> it(database.GetArray(Item::ArrayId));
    while (it.next(Comm::ObjectIsType<Item>(), throw_off)) {
        if (it->IsInAttic() || !it->pUsageRecords)
            continue;
        Comm::ObjectRef<Item> item = As<Item>(session.GetObject(Item::ArrayId, it.GetId(), throw_off));
        if (!item)
            continue;
        item->pUsageRecords.reset();
        session.UpdateObject(Item::ArrayId, it.GetId(), Comm::ObjectRef<Comm::Object>(item.get()), throw_off);
    }
}

void ClearUsageRecords(Comm::Database& database, Task::Progress& progress)
{
    MaintenanceInform(progress, CheckLookIntegrityLogContext(),
                      MaintenanceText("Clearing palette and group usage records"));
    Comm::EditSession* const session = Comm::EditSession::GetSelected(database);
    Trap(!session);
    ClearRecords<Palette>(database, *session);
    ClearRecords<Group>(database, *session);
    progress.MoveCurrent(1);
}

void RebuildUsageRecords(Comm::Database& database, unsigned int array, Task::Progress& progress)
{
    Comm::ArrayRef const heads = database.GetArray(array);
    int const parallel = GetParallelSpace(array);
    Comm::ArrayRef const bodies =
        parallel < 0 ? Comm::ArrayRef() : database.GetArray(static_cast<unsigned int>(parallel));
    if (!heads || !bodies)
        return;
    QString const text = MaintenanceText("Checking %1 array: ").arg(MaintenanceArrayName(*heads));
    qor::bitvec palettes;
    qor::bitvec groups;
    unsigned int count = 0;
    Comm::EditIterator<LookBody> it(bodies);
    while (it.next(Comm::ObjectIsType<LookBody>(), throw_off)) {
        QString const step = text + QString::number(++count);
        progress.AddString(step, Task::Progress::Information);
        progress.MoveCurrent(1);
        if (it->IsInAttic())
            continue;
        Comm::ConstObjectRef<ShowItem> const head(heads->GetObject(it.GetId(), throw_off));
        if (!head || head->IsInAttic())
            continue;
        MaintenanceLog(CheckLookIntegrityLogContext(), Os::Log::Debug, step);
        palettes.reset();
        groups.reset();
        it->look.GenerateUsage(palettes, groups);
        UsageRecords::Rebuild(array, it.GetId(), &palettes, &groups);
    }
}

} // namespace

Task::Progress::Result CheckLookIntegrity(Task::Progress& progress)
{
    MaintenanceInform(progress, CheckLookIntegrityLogContext(), MaintenanceText("Starting look integrity check"));
    Comm::Database& database = *Database::Get();
    ClearUsageRecords(database, progress);
    for (unsigned int const array : look_arrays)
        RebuildUsageRecords(database, array, progress);
    MaintenanceInform(progress, CheckLookIntegrityLogContext(), MaintenanceText("Look integrity check complete"));
    return Task::Progress::Success;
}

std::uint64_t CheckLookIntegrityCount()
{
    Comm::Database& database = *Database::Get();
    std::uint64_t count = 0;
    for (unsigned int const array : look_arrays)
        if (Comm::ArrayRef const objects = database.GetArray(array))
            count += objects->GetSize();
    return count;
}

Os::Log::Context const& CheckLookIntegrityLogContext()
{
    static Os::Log::Context const context("CheckLookIntegrity", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace Lumadex
