/*
 * Reads and edits the one stored list of clock triggers through static methods. Get reads from the
 * database array, while Update and Remove fetch the record through the edit session selected on
 * the calling thread and hand it back with UpdateObject. All three pass the fetched object through
 * Checked, which turns a wrong class into a logged error and a null reference. Update keeps the
 * list sorted by cue id, and Remove relies on that order to stop early.
 */
#include "lightinglayer/lumadex/programming/lumadex_clock_trigger_record.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_object_ref.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/globals.h"
#include "system/xtti/containers.h"

namespace Lumadex {

namespace {

// The record as the object it must be; an Error, and nothing, for a
// missing record or an object of another class.
Comm::ObjectRef<ClockTriggerRecord> Checked(Comm::ObjectRef<Comm::Object> const& stored)
{
    Comm::ObjectRef<ClockTriggerRecord> record = As<ClockTriggerRecord>(stored);
    // Both failures leave `record` null, so `stored` is tested first to tell a missing object from
    // one of another class.
    if (!stored)
        OS_LOG(ClockTriggerRecordLogContext(), Os::Log::Error, "Clock trigger record not found");
    else if (!record)
        OS_LOG(ClockTriggerRecordLogContext(), Os::Log::Error,
               "Clock trigger record object is not a ClockTriggerRecord");
    return record;
}

// The record as the session selected on this thread sees it, to edit.
Comm::EditSession* SelectedSession()
{
    Comm::EditSession* const pSession = Comm::EditSession::GetSelected(*Database::Get());
    // Update and Remove use the pointer without testing it again.
    Trap(!pSession);
    return pSession;
}

} // namespace

ClockTriggerRecord::ClockTriggerRecord(ClockTriggerRecord const& other) : ShowItem(other)
{
    qor::append_copies(clockTriggers, other.clockTriggers);
}

ClockTriggerRecord& ClockTriggerRecord::operator=(ClockTriggerRecord const& other)
{
    // Without this test a self-assignment would clear the list it is about to copy from.
    if (this == &other)
        return *this;
    ShowItem::operator=(other);
    clockTriggers.clear();
    qor::append_copies(clockTriggers, other.clockTriggers);
    return *this;
}

bool ClockTriggerRecord::Get(unsigned int cueId, ClockTrigger& trigger)
{
    Comm::ArrayRef const array = Database::Get()->GetArray(ArrayId);
    // With throw_on a missing record leaves by exception; an object of another class is logged by
    // Checked and ends in false.
    Comm::ObjectRef<ClockTriggerRecord> const record = Checked(array->GetObject(ObjectId, throw_on));
    if (!record)
        return false;
    for (ClockTrigger const& stored : record.get()->clockTriggers)
        if (stored.m_cueObjectId == cueId) {
            trigger = stored;
            return true;
        }
    return false;
}

void ClockTriggerRecord::Update(ClockTrigger const& trigger)
{
    Comm::EditSession* const session = SelectedSession();
    // With throw_off a missing record comes back as a null reference, so the edit is logged and
    // dropped and the caller is not told.
    Comm::ObjectRef<ClockTriggerRecord> record = Checked(session->GetObject(ArrayId, ObjectId, throw_off));
    if (!record)
        return;
    ClockTriggerList& list = record->clockTriggers;
    auto at = list.begin();
    // Stops at the first id not below the new one. With 3, 7 and 9 stored, trigger 7 stops at 7
    // and replaces it, while trigger 8 stops at 9 and is inserted before it.
    while (at != list.end() && at->m_cueObjectId < trigger.m_cueObjectId)
        ++at;
    if (at != list.end() && at->m_cueObjectId == trigger.m_cueObjectId)
        *at = trigger;
    else
        list.insert(at, new ClockTrigger(trigger));
    session->UpdateObject(ArrayId, ObjectId, Comm::ObjectRef<Comm::Object>(record.GetObject()), throw_off);
}

void ClockTriggerRecord::Remove(unsigned int cueId)
{
    Comm::EditSession* const session = SelectedSession();
    Comm::ObjectRef<ClockTriggerRecord> record = Checked(session->GetObject(ArrayId, ObjectId, throw_off));
    if (!record)
        return;
    ClockTriggerList& list = record->clockTriggers;
    // The ascending order lets the search end at the first id above `cueId`.
    for (auto at = list.begin(); at != list.end() && at->m_cueObjectId <= cueId; ++at)
        if (at->m_cueObjectId == cueId) {
            // The erased position must not be advanced, so the loop is left at once; one removal
            // is enough because a cue has at most one trigger.
            list.erase(at);
            break;
        }
    session->UpdateObject(ArrayId, ObjectId, Comm::ObjectRef<Comm::Object>(record.GetObject()), throw_off);
}

Os::Log::Context const& ClockTriggerRecordLogContext()
{
    static Os::Log::Context const context("ClockTriggerRecord", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

xtti::member_map const ClockTriggerRecord::member_list =
    XTTI_MEMBERS(ClockTriggerRecord, XTTI_MEMBER(clockTriggers, 1120, 2384),
                 XTTI_BASE(ShowItem, ShowItem::TypeCode, 2385, L"ShowItem"));

} // namespace Lumadex

// Codes and names are shared by every stored show.
XTTI_CLASS(Lumadex_ClockTriggerRecord, Lumadex::ClockTriggerRecord, 1121, "ClockTriggerRecord",
           Lumadex::ClockTriggerRecord::member_list, heap);
