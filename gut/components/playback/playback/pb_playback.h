#pragma once

#include "cloud/cloud_handles.h"
#include "cloud/cloud_object.h"
#include "system/os/ostime.h"

namespace pb {

struct PlaybackCreateStruct;

// The state of one playback, shared by every node; each object is one of
// the playback-control library's subclasses, which passes its type. So far
// only the group and the calls into that library.
class Playback : public cloud::Object {
public:
    // Group 257, set by the playback start hook.
    static cloud::HGroup parray;

    static void X_StaticInitialize();
    static void X_StaticJoinNetwork();
    static void X_StaticPostGo();
    static void X_TimerRefresh(Os::TimeMs now, Os::TimeMs previous, Os::TimeMs elapsed);
    static void X_StaticFinalize();
    static void X_StaticPostCloudFinalize();
    // The playback of the record's type, not yet pushed; null for a type
    // that has none.
    static Playback* X_New(PlaybackCreateStruct const& create);

protected:
    Playback(cloud::Cloud* owner, unsigned int group, std::uint16_t type) : cloud::Object(owner, group, type) {}
};

using HPlayback = cloud::HObject<Playback>;

} // namespace pb
