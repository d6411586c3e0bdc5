#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The chat between the show's nodes, object 4 of the public objects. Interim:
// the show item alone; the messages come with the network-node model.
class ChatHistory : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 1610;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    static xtti::member_map const member_list;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ChatHistory);
