#include "lightinglayer/lumadex/misc/lumadex_node_class_id.h"

xtti::member_map const Lumadex::LogicalNodeClassId::member_list =
    XTTI_MEMBERS(Lumadex::LogicalNodeClassId, XTTI_MEMBER(m_type, 86, 262));
XTTI_CLASS(Lumadex_LogicalNodeClassId, Lumadex::LogicalNodeClassId, 293, "LogicalNodeClassId",
           Lumadex::LogicalNodeClassId::member_list, lifecycle, class_compare);
