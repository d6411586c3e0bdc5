#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The preferences every user of the show shares, object 3 of the public
// objects. Interim: the show item alone; the settings come with the
// preferences model.
class SharedPreferences : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 1590;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    static xtti::member_map const member_list;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::SharedPreferences);
