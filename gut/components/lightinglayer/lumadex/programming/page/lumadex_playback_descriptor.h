#pragma once

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// One playback of the show: its kind, the item it plays, its priority and,
// for an editor, its logical node. The playback state keys its playbacks by
// it, so `operator<` and `Match` agree: descriptors that match are one key.
class PlayBackDescriptor {
public:
    static constexpr xtti::type_code TypeCode = 464;
    static constexpr unsigned int EditorFlags = 0x2005;

    static xtti::member_map const member_list;

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    // The type with its default priority and flags; the item stays, and the
    // node changes only for an editor, which takes this program's own
    // logical node (the invalid id while there is none).
    void Init(PlayBackType newType);
    // The same playback: for editors the same item, priority and node, for
    // the others the same type and item.
    bool Match(PlayBackDescriptor const& other) const;
    // By type, item and, for editors, priority and node.
    bool operator<(PlayBackDescriptor const& other) const;

    PlayBackType type = PlayBackType_Invalid;
    ShowItemId item;
    PlayBackPriority priority;
    LogicalNodeId logicalNodeId;
    unsigned int flags = 0;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::PlayBackDescriptor);
