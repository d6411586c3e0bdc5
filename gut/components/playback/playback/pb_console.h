#pragma once

#include "cloud/cloud_handles.h"
#include "cloud/cloud_object.h"
#include "system/qorlib/exception.h"

namespace pb {

class Page;
class Playback;

// The console of one machine, shared by every node. So far only what the
// library's start, tick and stop need of it: its identity in the cloud, its
// page, and the calls into the playback-control library.
class Console : public cloud::Object {
public:
    // Group 258, set by the console's start hook.
    static cloud::HGroup parray;

    // A new console of this machine, in the playback cloud.
    Console();
    // The factory's: joins the group, state left to Read.
    Console(cloud::Cloud* owner, unsigned int group);

    void Read(qor::istream&) override {}
    void Write(qor::ostream&) const override {}

    // This process's console: the first of its group that this node made;
    // empty when there is none.
    static cloud::HObject<Console> Local(exception_action action);
    // Ends a wait for the local console; whether one was in progress.
    static bool Interrupt();
    static void StaticTimerRefresh();
    // A playback changed: the console's change tracking hears it.
    static void StaticNotifyChanged(cloud::HObject<Playback> const& playback, int flags, int a,
                                    cloud::Guid const* source, int b);
    // The page this node made for its console; empty when none.
    cloud::HObject<Page> GetPage() const;

    static void X_StaticInitialize();
    static void X_StaticJoinNetwork();
    static void X_StaticPostGo();
    static void X_StaticFinalize();
    // A console of this machine, not yet pushed.
    static Console* X_New();
};

using HConsole = cloud::HObject<Console>;

} // namespace pb
