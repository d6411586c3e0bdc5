#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The show's DMX map, object 0 of the public objects. Interim: the show item
// alone; the patch records come with the fixtures and patch model.
class DmxMap : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 274;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    static xtti::member_map const member_list;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::DmxMap);
