/*
 * Registers the DMX source entry and its two nested maps by type code, each map naming its mapped
 * type by that type's code: 1399 holds 1397, which holds 1396.
 */
#include "lightinglayer/lumadex/library/lumadex_dmx_source.h"

#include "system/xtti/containers.h"

xtti::member_map const Lumadex::DmxSourceChannel::member_list =
    XTTI_MEMBERS(Lumadex::DmxSourceChannel, XTTI_MEMBER(m_source, 22, 2864), XTTI_MEMBER(m_value, 17, 2865));

XTTI_CLASS(DmxSourceChannel, Lumadex::DmxSourceChannel, 1396, "DmxSourceChannel",
           Lumadex::DmxSourceChannel::member_list, lifecycle, class_compare, class_text);
// Both maps store their keys under the code of unsigned short.
XTTI_STD_MAP_OF(std_mapTunsigned_short_DmxSourceChannelT, Lumadex::DmxSourceUniverse, 1397,
                "std::map<unsigned short XCOMMA DmxSourceChannel>", 20, 1396);
XTTI_STD_MAP_OF(std_mapTVirtualDevice_Index_DmxSourceUniverseT, Lumadex::DmxSourceMap, 1399,
                "std::map<VirtualDevice::Index XCOMMA DmxSourceUniverse>", 20, 1397);
// Codes 1398 and 1400 are typedefs of the maps 1397 and 1399, not further containers.
xtti::typedef_reg DmxSourceUniverse_reg(1398, 1397);
xtti::typedef_reg DmxSourceMap_reg(1400, 1399);
