#pragma once

#include "cloud/cloud_handles.h"
#include "cloud/cloud_object.h"

namespace pb {

class Playback;

// The page a console has loaded, shared by every node. So far only what
// the library's tick and stop call on it.
class Page : public cloud::Object {
public:
    // Group 260, set by the library's start.
    static cloud::HGroup parray;

    // A new page in the playback cloud.
    Page();
    // The factory's: joins the group, state left to Read.
    Page(cloud::Cloud* owner, unsigned int group);

    void Read(qor::istream&) override {}
    void Write(qor::ostream&) const override {}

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
