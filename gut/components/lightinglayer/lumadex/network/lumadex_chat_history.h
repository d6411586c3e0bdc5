#pragma once

#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The chat between the show's desks, object 4 of the public objects: the
// messages in the order the editing side keeps them. The desks change it by
// editing the record, and the show's replication carries each edit.
class ChatHistory : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 1610;
    static constexpr unsigned int ObjectId = 4;
    // Bounds that keep a long-running show's record, which every desk holds
    // and every edit sends whole, from growing without end.
    static constexpr unsigned int MaxMessages = 1000;
    static constexpr unsigned int MaxMessageLength = 4096;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // Appends a message, dropping the oldest ones beyond the bound; false,
    // with the history as it was, for a message longer than the bound.
    bool Append(qor::gstring const& message);

    qor::vector<qor::gstring> history;

    static xtti::member_map const member_list;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ChatHistory);
