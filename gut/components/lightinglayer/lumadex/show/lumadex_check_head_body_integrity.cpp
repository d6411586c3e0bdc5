#include "lightinglayer/lumadex/show/lumadex_check_head_body_integrity.h"

#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/network/lumadex_preferences_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_group_body.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"
#include "lightinglayer/lumadex/show/lumadex_maintenance_report.h"
#include "lightinglayer/lumadex/show/lumadex_plot_index_checker.h"
#include "lightinglayer/lumadex/show/lumadex_static_arrays.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/globals.h"

#include <algorithm>
#include <iterator>
#include <set>

namespace Lumadex {

namespace {

// The head arrays, in the order their pairs are checked.
constexpr unsigned int head_arrays[] = {3, 4, 5, 6, 12, 35};

ShowItem* NewBody(unsigned int headArray)
{
    switch (headArray) {
    case 3:
        return new CueBody;
    case 4:
        return new PaletteBody;
    case 5:
        return new SceneBody;
    case 6:
        return new GroupBody;
    case 12:
        return new TypeBody;
    case 35:
        return new PreferencesBody;
    default:
        return nullptr;
    }
}

void HeadBodyInform(Task::Progress& progress, QString const& text)
{
    MaintenanceInform(progress, CheckHeadBodyIntegrityLogContext(), text);
}

void CheckPair(Comm::Database& database, unsigned int headArray, Task::Progress& progress)
{
    Comm::ArrayRef const heads = database.GetArray(headArray);
    int const parallel = GetParallelSpace(headArray);
    Comm::ArrayRef const bodies =
        parallel < 0 ? Comm::ArrayRef() : database.GetArray(static_cast<unsigned int>(parallel));
    if (!heads || !bodies) {
        progress.MoveCurrent(1);
        return;
    }
    QString const headName = MaintenanceArrayName(*heads);
    QString const bodyName = MaintenanceArrayName(*bodies);
    QString const checking =
        MaintenanceText("Checking head/body object integrity for %1 and %2 arrays").arg(headName, bodyName);
    progress.AddString(checking, Task::Progress::Information);
    MaintenanceLog(CheckHeadBodyIntegrityLogContext(), Os::Log::Debug, checking);

    std::set<unsigned int> headIds;
    std::set<unsigned int> bodyIds;
    heads->GetObjectIds(headIds);
    bodies->GetObjectIds(bodyIds);
    std::set<unsigned int> withoutBody;
    std::set<unsigned int> withoutHead;
    std::set_difference(headIds.begin(), headIds.end(), bodyIds.begin(), bodyIds.end(),
                        std::inserter(withoutBody, withoutBody.end()));
    std::set_difference(bodyIds.begin(), bodyIds.end(), headIds.begin(), headIds.end(),
                        std::inserter(withoutHead, withoutHead.end()));

    for (unsigned int const id : withoutBody) {
        Comm::ConstObjectRef<ShowItem> const head(heads->get_edit(id, throw_off));
        if (!head)
            continue;
        QString const name = MaintenanceName(head->GetName());
        HeadBodyInform(progress, MaintenanceText("\"%1\" object in %2 array does not have "
                                                 "an associated body in %3 array, creating")
                                     .arg(name, headName, bodyName));
        ShowItem* const made = NewBody(headArray);
        Trap(!made);
        Comm::ObjectRef<Comm::Object> const body(made);
        made->zoneset = head->zoneset;
        Comm::object_reference at;
        at.id = id;
        if (!bodies->multi_add(at, body, throw_off))
            MaintenanceReport(
                progress, CheckHeadBodyIntegrityLogContext(),
                MaintenanceText("Unable to create body for \"%1\" object in %2 array").arg(name, bodyName),
                Task::Progress::Error, Os::Log::Error);
    }
    for (unsigned int const id : withoutHead) {
        HeadBodyInform(progress, MaintenanceText("Object ID %1 in %2 array does not have "
                                                 "an associated head in %3 array, deleting")
                                     .arg(id)
                                     .arg(bodyName, headName));
        bodies->multi_remove(id, throw_off);
    }
    progress.MoveCurrent(1);
}

} // namespace

Task::Progress::Result CheckHeadBodyIntegrity(Task::Progress& progress)
{
    HeadBodyInform(progress, MaintenanceText("Starting head/body integrity check"));
    Comm::Database& database = *Database::Get();
    for (unsigned int const headArray : head_arrays)
        CheckPair(database, headArray, progress);
    Comm::EditSession* const pSession = Comm::EditSession::GetSelected(database);
    Trap(!pSession);
    PlotIndexChecker().Check(pSession, progress);
    HeadBodyInform(progress, MaintenanceText("Head/body integrity check complete"));
    return Task::Progress::Success;
}

std::uint64_t CheckHeadBodyIntegrityCount()
{
    return std::size(head_arrays) + PlotIndexChecker::GetSteps();
}

Os::Log::Context const& CheckHeadBodyIntegrityLogContext()
{
    static Os::Log::Context const context("CheckHeadBodyIntegrity", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace Lumadex
