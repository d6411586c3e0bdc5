#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The show's clock triggers, object 2 of the public objects. Interim: the show
// item alone; the triggers come with the masters, macros and clock triggers.
class ClockTriggerRecord : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 1121;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    static xtti::member_map const member_list;
};

// Keeps the unit of the clock triggers and its registrations linked.
void ClockTriggerLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ClockTriggerRecord);
