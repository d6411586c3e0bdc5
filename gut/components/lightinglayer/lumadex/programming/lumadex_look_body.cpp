#include "lightinglayer/lumadex/programming/lumadex_look_body.h"

namespace Lumadex {

xtti::member_map const LookBody::member_list =
    XTTI_MEMBERS(LookBody, XTTI_MEMBER(look, Look::TypeCode, 919),
                 XTTI_BASE(UndoableShowItem, UndoableShowItem::TypeCode, 920, L"UndoableShowItem"));

} // namespace Lumadex

// Stored only as the base of the bodies, which copy themselves.
XTTI_CLASS(LookBody, Lumadex::LookBody, 700, "LookBody", Lumadex::LookBody::member_list);
