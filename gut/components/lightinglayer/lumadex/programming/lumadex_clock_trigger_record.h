#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/programming/lumadex_clock_trigger.h"
#include "system/os/oslog.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The show's clock triggers, object 2 of the public objects: at most one
// per cue, in ascending order of the cue ids.
class ClockTriggerRecord : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 1121;
    static constexpr unsigned int ArrayId = 0;
    static constexpr unsigned int ObjectId = 2;

    ClockTriggerRecord() = default;
    // Every trigger duplicated.
    ClockTriggerRecord(ClockTriggerRecord const& other);
    ClockTriggerRecord& operator=(ClockTriggerRecord const& other);
    ~ClockTriggerRecord() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The committed trigger of the cue, copied into `trigger`; false, with
    // `trigger` untouched, when the cue has none. A missing record throws
    // the object database's exception.
    static bool Get(unsigned int cueId, ClockTrigger& trigger);
    // Adds the trigger in its place by cue id, or replaces the cue's, in
    // the edit session selected on the calling thread, which there must be.
    static void Update(ClockTrigger const& trigger);
    // Removes the cue's trigger in the selected edit session; the record is
    // marked as updated even when the cue had none.
    static void Remove(unsigned int cueId);

    ClockTriggerList clockTriggers;

    static xtti::member_map const member_list;
};

// "ClockTriggerRecord" below "Lumadex", everything but Debug.
Os::Log::Context const& ClockTriggerRecordLogContext();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ClockTriggerRecord);
