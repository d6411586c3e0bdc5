#include "lightinglayer/lumadex/programming/lumadex_clock_trigger_record.h"

xtti::member_map const Lumadex::ClockTriggerRecord::member_list =
    XTTI_MEMBERS(Lumadex::ClockTriggerRecord, XTTI_BASE(Lumadex::ShowItem, 5, 1, L"ShowItem"));

XTTI_CLASS(Lumadex_ClockTriggerRecord, Lumadex::ClockTriggerRecord, 1121, "ClockTriggerRecord",
           Lumadex::ClockTriggerRecord::member_list, heap);

void Lumadex::ClockTriggerLinkControl() {}
