#include "tools/devserver/DemoPlaybacks.h"

#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"

namespace DemoPlaybacks {

CuelistPlayback::CuelistPlayback(cloud::Cloud* owner, unsigned int group)
    : CPositionalPlayback(owner, group, pb::ObjCListPlayback)
{}

CuelistPlayback::CuelistPlayback(pb::PlaybackCreateStruct const& create)
    : CPositionalPlayback(create, pb::ObjCListPlayback)
{}

void Install()
{
    [[maybe_unused]] static bool const registered = [] {
        static cloud::StdObjectFactory<CuelistPlayback> factory;
        pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCListPlayback, &factory);
        return true;
    }();
    pb::Hooks& hooks = pb::HookTable();
    hooks.playbackStaticInitialize = [] { pb::Playback::parray = pb::Cloud()->Group(pb::GroupPlayback); };
    hooks.playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
        return create.descriptor.type == Lumadex::PlayBackType_List ? new CuelistPlayback(create) : nullptr;
    };
}

} // namespace DemoPlaybacks
