#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

#include <set>

namespace Lumadex {

// One account of the show. Interim: its login name alone, until the users'
// rights and passwords come.
class ShowUser : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 336;

    static xtti::member_map const member_list;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    qor::gstring GetName() const override { return name; }

    // The name of the first built-in account.
    static qor::gstring const LegacyShowUser;

    qor::gstring name;
};

} // namespace Lumadex

XTTI_DECLARE(std::set<qor::gstring>);
XTTI_DECLARE(Lumadex::ShowUser);
