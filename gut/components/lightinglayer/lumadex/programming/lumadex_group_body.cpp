/*
 * Holds a group's programmed fixtures and leads to their resolved form. The stored selection is
 * only the input: playback reads the result kept by ResGroupBodyArray, which is brought up to date
 * on request.
 */
#include "lightinglayer/lumadex/programming/lumadex_group_body.h"

#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"

namespace Lumadex {

// Uses the zone of the group's head, so that both halves of a group lie in the same one.
GroupBody::GroupBody() : UndoableShowItem(Group::Zone) {}

GroupBody::GroupBody(Selection const& fixtures) : UndoableShowItem(Group::Zone), selection(fixtures) {}

ResSelectionHandle GroupBody::GetResolvedSelection(unsigned int groupId)
{
    // This must come before the handle is taken, or the caller could be given a stale selection.
    ResGroupBodyArray::ResolveAll(groupId);
    return ResGroupBodyArray::Handle(groupId);
}

Comm::SchemaRef GroupBody::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema(ArrayId);
    return schema;
}

qor::counted_ref<Comm::Array> GroupBody::parray;

xtti::member_map const GroupBody::member_list =
    XTTI_MEMBERS(GroupBody, XTTI_MEMBER(selection, Selection::TypeCode, 490),
                 XTTI_BASE(UndoableShowItem, UndoableShowItem::TypeCode, 491, L"UndoableShowItem"));

} // namespace Lumadex

// Codes, names and member orders are shared by every stored show.
XTTI_CLASS(Lumadex_GroupBody, Lumadex::GroupBody, 448, "GroupBody", Lumadex::GroupBody::member_list, heap);
