#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/programming/lumadex_look.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The base of every show object that holds a look: the cue, scene and
// palette bodies, each stored under the id of the item it belongs to.
class LookBody : public UndoableShowItem {
public:
    static constexpr xtti::type_code TypeCode = 700;
    static constexpr unsigned int DefaultZone = 9;

    static xtti::member_map const member_list;

    LookBody() : UndoableShowItem(DefaultZone) {}
    explicit LookBody(unsigned int zone) : UndoableShowItem(zone) {}
    ~LookBody() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    unsigned int GetDefaultZoneId() const override { return DefaultZone; }

    Look look;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::LookBody);
