#pragma once

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// One playback of the show: its kind, the item it plays, its priority and,
// for an editor, its logical node.
class PlayBackDescriptor {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 464; }

    PlayBackType type = PlayBackType_Invalid;
    ShowItemId item;
    PlayBackPriority priority;
    LogicalNodeId logicalNodeId;
    unsigned int flags = 0;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::PlayBackDescriptor);
