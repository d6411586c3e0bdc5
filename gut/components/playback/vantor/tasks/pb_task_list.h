#pragma once

#include "cloud/cloud_guid.h"
#include "cloud/cloud_handles.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/osclock.h"
#include "system/os/ostime.h"
#include "zubnet/node/zubnet_node_attrs.h"
#include "zubnet/node/zubnet_node_attrs_cache.h"

#include <cstdint>
#include <map>

namespace pb {

// A unit of work of the task list: local to this node while queued, or a
// replicated task that the authority runs.
class CTask {
public:
    virtual ~CTask() = default;
    // True when finished, and then destroyed; false to run again in a later
    // pass.
    virtual bool Process(Os::TimeMs now) = 0;
};

// The work of the consoles: local tasks queued on this node, and the
// replicated tasks of the playback cloud's task group, which only the
// authority runs so that each runs once for the whole show. The authority
// is the running console process of this software version with the
// smallest guid (net number, then hardware address); a node that knows of
// none is the authority itself.
class CTaskList {
public:
    // The consoles' critical processes.
    struct NodeSelector {
        static bool Select(ZubNet::Node::Attributes const& attrs, Gut::Guid const& self);
    };
    // The same, of this program's net number.
    struct NetNumSelector {
        static bool Select(ZubNet::Node::Attributes const& attrs, Gut::Guid const& self);
    };
    using ConsoleCache = ZubNet::NodeAttributesCache<NodeSelector>;
    using NetNumCache = ZubNet::NodeAttributesCache<NetNumSelector>;

    // A local pass runs tasks for at most this long; the rest wait.
    static constexpr std::uint32_t LocalBudgetMs = 1000;

    // Binds the task group's events and registers both node caches with the
    // LAN framework, each filled at once.
    static void Initialize();
    // Unregisters the caches, unbinds the task group and forgets the task
    // map; destroys every queued local task, whose handles must not outlive
    // the cloud.
    static void Finalize();
    // Enters every replicated task of the group into the task map (once the
    // cloud runs, for the tasks made before this node joined); later keys
    // follow theirs.
    static void LoadQueue();
    // The queue owns the task from now on.
    static void QueueLocalTask(CTask* task);
    // One pass over the local tasks, in queueing order, within the budget;
    // deferred and unfinished tasks go to the queue's end in their order.
    static void ProcessLocal(Os::TimeMs now);
    // The local pass, then, on the authority, one pass over the replicated
    // tasks in sort order: each finished one is deleted on every node.
    static void Process(Os::TimeMs now);
    // A sort key above every one handed out or reported by the task group.
    static std::int32_t NextSort();
    static bool IsAuthority();
    static bool IsNetNumAuthority();

    // The node caches, which tests feed with node events of their own.
    static ConsoleCache& ConsoleNodes();
    static NetNumCache& NetNumNodes();
    // What the local pass measures its budget on; the local clock unless a
    // test gives one.
    static void SetClock(Os::MillisecondSource const& clock);
    // The task map: sort key to the replicated task's guid.
    static std::map<std::int32_t, cloud::Guid> TaskMap();
    static std::size_t LocalCount();
};

} // namespace pb
