/*
 * Registers AssetHierarchy under code 1653 as a heap class whose member list holds only its
 * ShowItem base.
 */
#include "lightinglayer/lumadex/misc/lumadex_asset_hierarchy.h"

xtti::member_map const Lumadex::AssetHierarchy::member_list =
    XTTI_MEMBERS(Lumadex::AssetHierarchy, XTTI_BASE(Lumadex::ShowItem, 5, 1, L"ShowItem"));

XTTI_CLASS(Lumadex_AssetHierarchy, Lumadex::AssetHierarchy, 1653, "AssetHierarchy",
           Lumadex::AssetHierarchy::member_list, heap);
