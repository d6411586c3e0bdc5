/*
 * Registers the DMX map's type under code 274, with no members beyond its base.
 */
#include "lightinglayer/lumadex/show/lumadex_dmx_map.h"

xtti::member_map const Lumadex::DmxMap::member_list =
    XTTI_MEMBERS(Lumadex::DmxMap, XTTI_BASE(Lumadex::ShowItem, 5, 1, L"ShowItem"));

XTTI_CLASS(Lumadex_DmxMap, Lumadex::DmxMap, 274, "DmxMap", Lumadex::DmxMap::member_list, heap);
