#include "playback/vantor/playbacks/pb_macro_playback.h"

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud_factory.h"

namespace pb {

namespace {

cloud::StdObjectFactory<CMacroPlayback> macroFactory;

[[maybe_unused]] bool const macroRegistered = [] {
    __CLOUD_RegisterObjFactory_playback(ObjCMacroPlayback, &macroFactory);
    return true;
}();

} // namespace

CMacroPlayback::CMacroPlayback(cloud::Cloud* owner, unsigned int group) : CPlayback(owner, group, ObjCMacroPlayback) {}

CMacroPlayback::CMacroPlayback(PlaybackCreateStruct const& create) : CPlayback(create, ObjCMacroPlayback) {}

} // namespace pb
