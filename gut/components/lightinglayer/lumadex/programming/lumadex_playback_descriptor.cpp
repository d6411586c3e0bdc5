/*
 * Describes PlayBackDescriptor to the xtti type system, each member with its type code and a
 * number of its own.
 */
#include "lightinglayer/lumadex/programming/lumadex_playback_descriptor.h"

namespace Lumadex {

xtti::member_map const PlayBackDescriptor::member_list =
    XTTI_MEMBERS(PlayBackDescriptor, XTTI_MEMBER(type, 462, 504), XTTI_MEMBER(item, 100, 505),
                 XTTI_MEMBER(priority, 463, 507), XTTI_MEMBER(logicalNodeId, 294, 1472), XTTI_MEMBER(flags, 22, 506));

} // namespace Lumadex

// 464 is also what GetTypeCode_private returns, so the two change together.
XTTI_CLASS(PlayBackDescriptor, Lumadex::PlayBackDescriptor, 464, "PlayBackDescriptor",
           Lumadex::PlayBackDescriptor::member_list, heap);
