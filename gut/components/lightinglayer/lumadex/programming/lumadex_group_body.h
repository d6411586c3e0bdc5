#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"
#include "lightinglayer/lumadex/programming/lumadex_selection.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The fixture selection of a group, in the group bodies array under its
// group's id.
class GroupBody : public UndoableShowItem {
public:
    static constexpr xtti::type_code TypeCode = 448;
    static constexpr unsigned int ArrayId = 26;

    static xtti::member_map const member_list;

    GroupBody();
    explicit GroupBody(Selection const& fixtures);

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The group's fixtures as resolved for playback, resolved first where
    // the cached ones are stale; empty for a group without a body.
    static ResSelectionHandle GetResolvedSelection(unsigned int groupId);

    // The process's one schema of the array, made on the first call: its
    // ids are the groups'.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    Selection selection;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::GroupBody);
