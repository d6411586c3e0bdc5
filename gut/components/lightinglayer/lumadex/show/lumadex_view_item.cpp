#include "lightinglayer/lumadex/show/lumadex_view_item.h"

xtti::member_map const Lumadex::ViewItem::member_list = XTTI_MEMBERS(
    Lumadex::ViewItem, XTTI_MEMBER(additive, 18, 1030), XTTI_BASE(Lumadex::DirectoryItem, 186, 1031, L"DirectoryItem"));
XTTI_CLASS(ViewItem, Lumadex::ViewItem, 413, "ViewItem", Lumadex::ViewItem::member_list, heap);

xtti::member_map const Lumadex::ViewItemDirectory::member_list =
    XTTI_MEMBERS(Lumadex::ViewItemDirectory, XTTI_BASE(Lumadex::PublicDirectory, 184, 1032, L"PublicDirectory"));
XTTI_CLASS(ViewItemDirectory, Lumadex::ViewItemDirectory, 414, "ViewItemDirectory",
           Lumadex::ViewItemDirectory::member_list, heap);
