#include "playback/playback/pb_page.h"

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

namespace pb {

cloud::HGroup Page::parray;

Page::Page() : cloud::Object(pb::Cloud(), GroupPage, ObjPage) {}

Page::Page(cloud::Cloud* owner, unsigned int group) : cloud::Object(owner, group, ObjPage) {}

void Page::Lock() const
{
    Console::ConsoleLock().Lock();
}

void Page::Unlock() const
{
    Console::ConsoleLock().Unlock();
}

bool Page::TryLock() const
{
    return Console::ConsoleLock().TryLock();
}

cloud::HObject<Playback> Page::PlaybackForMasterId(MasterId) const
{
    return {};
}

cloud::HObject<Playback> Page::GMPlayback() const
{
    return {};
}

bool Page::PlaybackOnPage(cloud::HObject<Playback> const&) const
{
    return false;
}

void Page::AddGMEntry(cloud::HObject<Surface> const&) {}

void Page::DeskLocked(bool) {}

void Page::StaticTimerRefresh() {}

void Page::StaticNotifyChanged(cloud::HObject<Playback> const&, int) {}

void Page::UnrefPlaybacks(bool) {}

void Page::GarbageCollectPlaybackRefs() {}

} // namespace pb
