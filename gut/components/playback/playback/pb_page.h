#pragma once

#include "playback/playback/pb_master_id.h"

#include "cloud/cloud_handles.h"
#include "cloud/cloud_object.h"
#include "system/os/oslock.h"

namespace pb {

class Playback;
class Surface;

// The page a console has loaded, shared by every node. So far only what
// the library's tick and stop and its console call on it, in the state of
// a new page: no entries, no grand master, no playback on it.
class Page : public cloud::Object, public Os::LockBase {
public:
    // Group 260, set by the library's start.
    static cloud::HGroup parray;

    // A new page in the playback cloud.
    Page();
    // The factory's: joins the group, state left to Read.
    Page(cloud::Cloud* owner, unsigned int group);

    void Read(qor::istream&) override {}
    void Write(qor::ostream&) const override {}

    // The console lock of the process, as every console takes it.
    void Lock() const override GUT_NO_THREAD_SAFETY_ANALYSIS;
    void Unlock() const override GUT_NO_THREAD_SAFETY_ANALYSIS;
    bool TryLock() const override GUT_NO_THREAD_SAFETY_ANALYSIS;

    // The playback of a master that no attached surface holds; empty.
    virtual cloud::HObject<Playback> PlaybackForMasterId(MasterId id) const;
    // The page's grand-master playback; empty.
    virtual cloud::HObject<Playback> GMPlayback() const;
    virtual bool PlaybackOnPage(cloud::HObject<Playback> const& playback) const;
    // A surface with a grand master was attached to the page's console.
    virtual void AddGMEntry(cloud::HObject<Surface> const& surface);
    // The desk of the page's console was locked or unlocked.
    virtual void DeskLocked(bool locked);
    // The grand-master key of a surface of the page's console went down or
    // up: the master at the index switches between the grand master and
    // the page's playback. Nothing here.
    virtual void OnGMToggle(bool, int, int) {}

    static void StaticTimerRefresh();
    // A playback changed: the pages that map it hear it.
    static void StaticNotifyChanged(cloud::HObject<Playback> const& playback, int flags);
    // Withdraws this console's references on the page's playbacks.
    virtual void UnrefPlaybacks(bool keep);
    // Drops the page's stale playback references.
    virtual void GarbageCollectPlaybackRefs();

    // Built with Page() by the playback-control library, not yet pushed.
    static Page* X_New();
};

using HPage = cloud::HObject<Page>;

} // namespace pb
