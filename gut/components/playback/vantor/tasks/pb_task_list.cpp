#include "playback/vantor/tasks/pb_task_list.h"

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"
#include "playback/playback/pb_task.h"

#include "cloud/cloud.h"
#include "cloud/cloud_event.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslock.h"
#include "zubnet/framework/zubnet.h"

#include <atomic>
#include <utility>
#include <vector>

namespace pb {

namespace {

// The bit of a cloud event that says the object is new (an added object's
// event carries 3).
constexpr int NewObject = 1;

class TaskEventHandler : public cloud::EventHandler {
public:
    void HandleEvent(cloud::Event const& event) override;
};

// Guards the task map and the local queue together. A leaf: tasks run
// without it.
Os::CriticalSection s_queueLock;
cloud::HGroup s_group GUT_GUARDED_BY(s_queueLock);
std::map<std::int32_t, cloud::Guid> s_taskMap GUT_GUARDED_BY(s_queueLock);
std::vector<CTask*> s_localQueue GUT_GUARDED_BY(s_queueLock);
std::atomic<std::int32_t> s_sort{0};
std::atomic<Os::MillisecondSource const*> s_clock{&Os::MonotonicClock()};
TaskEventHandler s_taskEvents;

CTaskList::ConsoleCache& Consoles()
{
    static CTaskList::ConsoleCache cache;
    return cache;
}

CTaskList::NetNumCache& SameNetNum()
{
    static CTaskList::NetNumCache cache;
    return cache;
}

// Raises the counter to the key unless it is already there or above.
void RaiseSort(std::int32_t key)
{
    std::int32_t current = s_sort.load();
    while (current < key && !s_sort.compare_exchange_weak(current, key)) {
    }
}

void TaskEventHandler::HandleEvent(cloud::Event const& event)
{
    cloud::HObject<Task> const task(event.object);
    if (!task.IsValid())
        return;
    std::int32_t const key = task->Sort();
    Os::Key hold(s_queueLock);
    if (event.code & cloud::Event::ObjectDeleted)
        s_taskMap.erase(key);
    else if (event.code & NewObject)
        s_taskMap[key] = task->guid;
    RaiseSort(key);
}

} // namespace

bool CTaskList::NodeSelector::Select(ZubNet::Node::Attributes const& attrs, Gut::Guid const&)
{
    return attrs.GetGuid().GetNodeType() == NodeCritical;
}

bool CTaskList::NetNumSelector::Select(ZubNet::Node::Attributes const& attrs, Gut::Guid const& self)
{
    return attrs.GetGuid().GetNodeType() == NodeCritical && attrs.GetGuid().GetNodeIndex() == self.GetNodeIndex();
}

void CTaskList::Initialize()
{
    cloud::HGroup const group = pb::Cloud()->Group(GroupTask);
    {
        Os::Key hold(s_queueLock);
        s_group = group;
    }
    pb::Cloud()->BindEvent(group.Id(), s_taskEvents);
    ZubNet::Node::AttributesManager& nodes = ZubNet::Get()->GetAttributesManager();
    Consoles().Register(nodes);
    SameNetNum().Register(nodes);
}

void CTaskList::Finalize()
{
    Consoles().Unregister();
    SameNetNum().Unregister();
    cloud::HGroup group;
    std::vector<CTask*> local;
    {
        Os::Key hold(s_queueLock);
        group = std::exchange(s_group, cloud::HGroup());
        s_taskMap.clear();
        local.swap(s_localQueue);
    }
    if (group)
        pb::Cloud()->UnbindEvent(group.Id(), s_taskEvents);
    for (CTask* task : local)
        delete task;
}

void CTaskList::LoadQueue()
{
    cloud::HGroup group;
    {
        Os::Key hold(s_queueLock);
        group = s_group;
    }
    if (!group)
        return;
    // Listed before the queue lock is taken: the cloud's delivery takes it
    // under the store's locks.
    std::vector<cloud::HObject<cloud::Object>> const objects = pb::Cloud()->ObjectsInGroup(group.Record(), nullptr, 0);
    Os::Key hold(s_queueLock);
    for (cloud::HObject<cloud::Object> const& object : objects)
        if (cloud::HObject<Task> const task(object); task.IsValid()) {
            s_taskMap.emplace(task->Sort(), task->guid);
            // Keys handed out later must not take the place of these.
            RaiseSort(task->Sort());
        }
}

void CTaskList::QueueLocalTask(CTask* task)
{
    Os::Key hold(s_queueLock);
    s_localQueue.push_back(task);
}

void CTaskList::ProcessLocal(Os::TimeMs now)
{
    // The pass's own lists, kept from pass to pass so that a steady queue
    // allocates nothing; a pass runs on one thread.
    thread_local std::vector<CTask*> taken;
    thread_local std::vector<CTask*> again;
    taken.clear();
    again.clear();
    {
        Os::Key hold(s_queueLock);
        taken.swap(s_localQueue);
    }
    Os::MillisecondSource const& clock = *s_clock.load();
    Os::TimeMs const start = clock.Stamp();
    for (CTask* task : taken) {
        // A difference of 32-bit stamps: right across the wrap.
        std::uint32_t const elapsed = static_cast<std::uint32_t>(clock.Stamp()) - static_cast<std::uint32_t>(start);
        if (elapsed >= LocalBudgetMs) {
            again.push_back(task);
            continue;
        }
        if (task->Process(Os::TimeMs(static_cast<std::uint32_t>(now) + elapsed)))
            delete task;
        else
            again.push_back(task);
    }
    taken.clear();
    Os::Key hold(s_queueLock);
    // What came in during the pass goes first; the queue keeps the larger
    // buffer for the next pass.
    if (s_localQueue.empty())
        s_localQueue.swap(again);
    else
        s_localQueue.insert(s_localQueue.end(), again.begin(), again.end());
    taken.swap(again);
}

void CTaskList::Process(Os::TimeMs now)
{
    Os::MillisecondSource const& clock = *s_clock.load();
    Os::TimeMs const before = clock.Stamp();
    ProcessLocal(now);
    now = Os::TimeMs(static_cast<std::uint32_t>(now) +
                     (static_cast<std::uint32_t>(clock.Stamp()) - static_cast<std::uint32_t>(before)));
    if (!IsAuthority())
        return;
    // The map's guids in key order, copied into a list kept from pass to
    // pass: the tasks run without the lock and may add or delete tasks.
    thread_local std::vector<cloud::Guid> ids;
    ids.clear();
    {
        Os::Key hold(s_queueLock);
        for (auto const& entry : s_taskMap)
            ids.push_back(entry.second);
    }
    cloud::Cloud* const owner = pb::Cloud();
    for (cloud::Guid const& id : ids) {
        cloud::HObject<cloud::Object> const object = owner->Object(id);
        auto* const task = dynamic_cast<CTask*>(object.Get());
        if (task && task->Process(now))
            owner->Delete(object.Get(), true, true);
    }
}

std::int32_t CTaskList::NextSort()
{
    return s_sort.fetch_add(1) + 1;
}

bool CTaskList::IsAuthority()
{
    return Consoles().IsFirst();
}

bool CTaskList::IsNetNumAuthority()
{
    return SameNetNum().IsFirst();
}

CTaskList::ConsoleCache& CTaskList::ConsoleNodes()
{
    return Consoles();
}

CTaskList::NetNumCache& CTaskList::NetNumNodes()
{
    return SameNetNum();
}

void CTaskList::SetClock(Os::MillisecondSource const& clock)
{
    s_clock.store(&clock);
}

std::map<std::int32_t, cloud::Guid> CTaskList::TaskMap()
{
    Os::Key hold(s_queueLock);
    return s_taskMap;
}

std::size_t CTaskList::LocalCount()
{
    Os::Key hold(s_queueLock);
    return s_localQueue.size();
}

} // namespace pb
