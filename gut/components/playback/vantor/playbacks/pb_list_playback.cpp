#include "playback/vantor/playbacks/pb_list_playback.h"

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud_factory.h"

namespace pb {

namespace {

cloud::StdObjectFactory<CListPlayback> listPlaybackFactory;

bool RegisterListPlayback()
{
    __CLOUD_RegisterObjFactory_playback(ObjCListPlayback, &listPlaybackFactory);
    return true;
}

[[maybe_unused]] bool const listPlaybackRegistered = RegisterListPlayback();

} // namespace

CListPlayback::CListPlayback(cloud::Cloud* owner, unsigned int group)
    : CPositionalPlayback(owner, group, ObjCListPlayback)
{}

CListPlayback::CListPlayback(PlaybackCreateStruct const& create) : CPositionalPlayback(create, ObjCListPlayback) {}

} // namespace pb
