/*
 * Fills two hooks of the playback library: one binds the playback array to the cloud's playback
 * group, the other makes a CListPlayback for a list descriptor and returns null for another type.
 */
#include "tools/devserver/DemoPlaybacks.h"

#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"
#include "playback/vantor/playbacks/pb_list_playback.h"

#include "cloud/cloud.h"

namespace DemoPlaybacks {

void Install()
{
    pb::Hooks& hooks = pb::HookTable();
    hooks.playbackStaticInitialize = [] { pb::Playback::parray = pb::Cloud()->Group(pb::GroupPlayback); };
    hooks.playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
        return create.descriptor.type == Lumadex::PlayBackType_List ? new pb::CListPlayback(create) : nullptr;
    };
}

} // namespace DemoPlaybacks
