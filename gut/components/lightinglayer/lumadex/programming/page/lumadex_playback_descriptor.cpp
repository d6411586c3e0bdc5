/*
 * Sets up, matches and orders the playback descriptors that page entries carry, and registers
 * their class under code 464; editors are told apart by priority and node as well, the other types
 * by type and item alone.
 */
#include "lightinglayer/lumadex/programming/page/lumadex_playback_descriptor.h"

#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_services.h"

namespace Lumadex {

void PlayBackDescriptor::Init(PlayBackType newType)
{
    type = newType;
    flags = 0;
    switch (newType) {
    case PlayBackType_List:
    case PlayBackType_Scene:
    case PlayBackType_Macro:
    case PlayBackType_Batch:
        priority.data = 100;
        break;
    case PlayBackType_Group:
        priority.data = -1;
        break;
    case PlayBackType_Editor:
        priority.data = 200;
        flags = EditorFlags;
        logicalNodeId = TriggerServices::Get().ThisLogicalNode();
        break;
    // Types not listed keep the priority they had; their flags are still reset to 0.
    default:
        break;
    }
}

bool PlayBackDescriptor::Match(PlayBackDescriptor const& other) const
{
    if (type == PlayBackType_Editor)
        return other.type == PlayBackType_Editor && item == other.item && priority.data == other.priority.data &&
               static_cast<unsigned int>(logicalNodeId) == static_cast<unsigned int>(other.logicalNodeId);
    return type == other.type && item == other.item;
}

// Must compare the same fields as Match. Two lists of one item at priorities 50 and 100 are
// neither less than the other and so share a key, while two such editors are ordered, 50 before
// 100.
bool PlayBackDescriptor::operator<(PlayBackDescriptor const& other) const
{
    if (type != other.type)
        return type < other.type;
    if (item.Value() != other.item.Value())
        return item.Value() < other.item.Value();
    if (type != PlayBackType_Editor)
        return false;
    if (priority.data != other.priority.data)
        return priority.data < other.priority.data;
    return static_cast<unsigned int>(logicalNodeId) < static_cast<unsigned int>(other.logicalNodeId);
}

xtti::member_map const PlayBackDescriptor::member_list =
    XTTI_MEMBERS(PlayBackDescriptor, XTTI_MEMBER(type, 462, 504), XTTI_MEMBER(item, 100, 505),
                 XTTI_MEMBER(priority, 463, 507), XTTI_MEMBER(logicalNodeId, 294, 1472), XTTI_MEMBER(flags, 22, 506));

} // namespace Lumadex

XTTI_CLASS(PlayBackDescriptor, Lumadex::PlayBackDescriptor, 464, "PlayBackDescriptor",
           Lumadex::PlayBackDescriptor::member_list, heap);
