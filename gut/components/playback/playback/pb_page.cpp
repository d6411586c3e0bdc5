#include "playback/playback/pb_page.h"

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

namespace pb {

cloud::HGroup Page::parray;

Page::Page() : cloud::Object(pb::Cloud(), GroupPage, ObjPage) {}

Page::Page(cloud::Cloud* owner, unsigned int group) : cloud::Object(owner, group, ObjPage) {}

void Page::StaticTimerRefresh() {}

void Page::StaticNotifyChanged(cloud::HObject<Playback> const&, int) {}

void Page::UnrefPlaybacks(bool) {}

void Page::GarbageCollectPlaybackRefs() {}

} // namespace pb
