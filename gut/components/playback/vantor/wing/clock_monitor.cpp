/*
 * Turns the show's clock-trigger record into a schedule ordered by time, and keeps watch on the
 * objects it depends on. The constructor sets up one transponder for the record and two for the
 * cues and cuelists its triggers name. A change to any of them comes back as a targeted message,
 * which HandleMessage turns into a call of MonitorRefresh. Neither the schedule nor the watched
 * ids are rebuilt by that message: this happens when IntializeMonitorData is called, or
 * SetTranspondersFromTriggerRecords for the ids alone.
 */
#include "playback/vantor/wing/clock_monitor.h"

#include "lightinglayer/lumadex/programming/lumadex_clock_trigger_record.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/show/lumadex_static_arrays.h"
#include "system/messaging/message_types.h"
#include "system/qorlib/globals.h"

namespace {

Lumadex::ClockTriggerRecord const* Record(Comm::ObjectRef<Comm::Object> const& object)
{
    // Null for an empty reference or an object of another type. The pointer is only borrowed, so
    // callers keep the reference in a local for as long as they use it.
    return dynamic_cast<Lumadex::ClockTriggerRecord const*>(object.GetObject());
}

Comm::ObjectRef<Comm::Object> StoredRecord()
{
    Comm::ArrayRef const array = Lumadex::GetArray();
    return array ? array->GetObject(Lumadex::ClockTriggerRecord::ObjectId, throw_off) : Comm::ObjectRef<Comm::Object>();
}

template <class T>
Comm::ObjectRef<Comm::Object> Fetch(unsigned int id)
{
    // A missing array gives an empty reference, just like StoredRecord, so callers need only test
    // the result of their cast.
    return T::parray ? T::parray->GetObject(id, throw_off) : Comm::ObjectRef<Comm::Object>();
}

} // namespace

ClockMonitor::ClockMonitor()
{
    Comm::ArrayRef const array = Lumadex::GetArray();
    Trap(!array);
    m_recordTransponder = std::make_unique<RecordTransponder>(array.get(), Lumadex::ClockTriggerRecord::ObjectId);
    m_recordTransponder->SetMessage(Gut::TargettedMessage(*this, RecordChanged, Lumadex::ClockTriggerRecord::ObjectId));
    // Both start with no ids, so that the call below, which disconnects the old transponders
    // first, has objects to work on even when it returns early for want of a record.
    m_cuelistTransponder = Watching({}, CuelistChanged);
    m_cueTransponder = Watching({}, CueChanged);
    SetTranspondersFromTriggerRecords();
}

ClockMonitor::~ClockMonitor()
{
    // The transponders address their messages to this handler, so they go while it is still whole.
    m_items.clear();
    m_cueTransponder.reset();
    m_cuelistTransponder.reset();
    m_recordTransponder.reset();
}

std::unique_ptr<ClockMonitor::IdTransponder> ClockMonitor::Watching(std::set<Comm::ObjectId> ids,
                                                                    Gut::TargettedMessageType kind) const
{
    auto transponder = std::make_unique<IdTransponder>(nullptr, std::move(ids));
    // The changed object's id goes in the second data word at each firing.
    transponder->SetMessage(Gut::TargettedMessage(*this, kind, 0));
    return transponder;
}

bool ClockMonitor::HandleMessage(Gut::Message const& message)
{
    if (message.GetMID() != Gut::MID_TARGET_EVENT)
        return false;
    // The kind is in the low 16 bits. All three kinds have the same effect, and the changed
    // object's id is not looked at.
    Gut::TargettedMessageType const kind = static_cast<Gut::TargettedMessageType>(message.GetData1() & 0xFFFF);
    if (kind != RecordChanged && kind != CuelistChanged && kind != CueChanged)
        return false;
    MonitorRefresh();
    return true;
}

void ClockMonitor::MonitorRefresh() {}

void ClockMonitor::SetTranspondersFromTriggerRecords()
{
    Comm::ObjectRef<Comm::Object> const stored = StoredRecord();
    Lumadex::ClockTriggerRecord const* record = Record(stored);
    // Without a record the present watches stay connected as they are.
    if (!record)
        return;
    m_cueTransponder->DisconnectMe();
    m_cuelistTransponder->DisconnectMe();
    std::set<Comm::ObjectId> cues;
    std::set<Comm::ObjectId> cuelists;
    for (Lumadex::ClockTrigger const& trigger : record->clockTriggers) {
        unsigned int const cueId = trigger.m_cueObjectId;
        if (cueId == Comm::invalid_object_id)
            continue;
        Comm::ObjectRef<Comm::Object> const object = Fetch<Lumadex::Cue>(cueId);
        auto const* cue = dynamic_cast<Lumadex::Cue const*>(object.GetObject());
        // A trigger whose cue is gone or belongs to no cuelist adds neither id. As these are sets,
        // ten triggers in one cuelist watch that cuelist once.
        if (!cue || unsigned(cue->cuelistId) == Comm::invalid_object_id)
            continue;
        cues.insert(cueId);
        cuelists.insert(unsigned(cue->cuelistId));
    }
    // An id set changes only while its transponder hears nothing: a new one
    // takes the sets, then listens.
    m_cueTransponder = Watching(std::move(cues), CueChanged);
    m_cuelistTransponder = Watching(std::move(cuelists), CuelistChanged);
    Trap(!Lumadex::Cue::parray);
    Trap(!Lumadex::Cuelist::parray);
    m_cueTransponder->ConnectMe(*Lumadex::Cue::parray);
    m_cuelistTransponder->ConnectMe(*Lumadex::Cuelist::parray);
}

void ClockMonitor::IntializeMonitorData(std::int32_t time)
{
    // The watches are renewed even when the time asks for no schedule.
    SetTranspondersFromTriggerRecords();
    // Cleared before the early return, so that a time of 0 or -1, or a missing record, leaves an
    // empty schedule rather than the previous one.
    m_items.clear();
    Comm::ObjectRef<Comm::Object> const stored = StoredRecord();
    Lumadex::ClockTriggerRecord const* record = Record(stored);
    if (!record || time == 0 || time == -1)
        return;
    for (Lumadex::ClockTrigger const& trigger : record->clockTriggers) {
        Lumadex::UtcTime const expiry = trigger.GetExpirationTime(Lumadex::UtcTime(static_cast<std::uint32_t>(time)));
        // A trigger with no expiry for the given moment has no place in the schedule.
        if (!expiry.IsTime())
            continue;
        unsigned int const cueId = trigger.m_cueObjectId;
        Comm::ObjectRef<Comm::Object> const cueObject = Fetch<Lumadex::Cue>(cueId);
        auto const* cue = dynamic_cast<Lumadex::Cue const*>(cueObject.GetObject());
        // The record may name a cue that is in the attic or is now triggered some other way;
        // neither is scheduled.
        if (!cue || cue->IsInAttic() || cue->trigger.type != Lumadex::TriggerType_Clock)
            continue;
        Comm::ObjectRef<Comm::Object> const cuelistObject = Fetch<Lumadex::Cuelist>(unsigned(cue->cuelistId));
        auto const* cuelist = dynamic_cast<Lumadex::Cuelist const*>(cuelistObject.GetObject());
        if (!cuelist || cuelist->IsInAttic())
            continue;
        std::int32_t const at = static_cast<std::int32_t>(expiry.time);
        // Two cues due at the same second both stay, in the order of their triggers in the record,
        // because the map allows equal keys.
        m_items.emplace(at, ClockMonitorItemData{cueId, unsigned(cue->cuelistId), at});
    }
}
