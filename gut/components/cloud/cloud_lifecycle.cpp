/*
 * Runs the clouds on shared worker threads, one for each thread style in use, and delivers their
 * events to bound handlers. The first cloud of a style starts its thread and the removal of the
 * last one ends it; in between, the thread calls Process on each of its clouds and then sleeps
 * until the next pass or a wake. Process does nothing until the cloud is synchronized and PostSync
 * has marked it ready, and Stop takes both conditions away. Bindings have a lock of their own,
 * written by binding and unbinding and read during delivery.
 */
#include "cloud/cloud.h"

#include "cloud/cloud_log.h"

#include "system/os/oslock.h"
#include "system/qorlib/exception.h"

#include <algorithm>
#include <exception>

namespace cloud {

// Guards s_threads and the creation and removal of styles. Where both are needed it is taken
// before a style's own lock; keep that order, or two threads could block each other.
Os::CriticalSection Cloud::s_cs;
std::map<unsigned int, Cloud::ThreadStyle*> Cloud::s_threads;

void Cloud::AddCloud(Cloud* cloud)
{
    if (cloud->m_threadStyle == NoThreadStyle)
        return;
    Os::Key hold(s_cs);
    // A reference into the map: a new style number inserts a null entry, and the assignment below
    // fills it in place.
    ThreadStyle*& style = s_threads[cloud->m_threadStyle];
    if (!style) {
        OS_LOG(ActivityLogContext(), Os::Log::Debug, "Creating thread style (" << cloud->m_threadStyle << ")");
        style = new ThreadStyle();
        style->thread = std::make_unique<Os::Thread>(&ThreadStyle::ThreadProc, style, nullptr);
    }
    // The thread may already be running, and it walks the list under this lock.
    Os::Key pass(style->lock);
    style->clouds.push_back(cloud);
    cloud->m_style.store(style);
}

void Cloud::RemoveCloud(Cloud* cloud)
{
    if (cloud->m_threadStyle == NoThreadStyle)
        return;
    Os::Key hold(s_cs);
    auto const found = s_threads.find(cloud->m_threadStyle);
    if (found == s_threads.end())
        return;
    ThreadStyle* const style = found->second;
    // Waits for a running pass to end, so the thread is not inside this cloud's Process when it
    // leaves the list. Locked by hand because the lock must be released before the style that
    // holds it is deleted.
    style->lock.Lock();
    style->clouds.remove(cloud);
    cloud->m_style.store(nullptr);
    if (!style->clouds.empty()) {
        style->lock.Unlock();
        return;
    }
    OS_LOG(ActivityLogContext(), Os::Log::Debug, "Deleting thread style (" << cloud->m_threadStyle << ")");
    s_threads.erase(found);
    // Released before the thread is ended, since the thread may need it to finish its pass. The
    // stop flag is set before the wake so that the woken loop sees it, and the style is deleted
    // last because ThreadProc works on it.
    style->lock.Unlock();
    style->stop.store(true);
    style->wake.Wake();
    style->thread.reset();
    delete style;
}

unsigned int Cloud::ThreadStyle::ThreadProc(void* argument)
{
    ThreadStyle& style = *static_cast<ThreadStyle*>(argument);
    while (!style.stop.load()) {
        style.wake.BeginPass();
        unsigned int pause = PassPauseMs;
        {
            Os::Key pass(style.lock);
            for (Cloud* cloud : style.clouds) {
                cloud->Process();
                // The most urgent cloud sets the pause for all: if two ask for 20 and 5 ms, the
                // thread waits 5, or PassPauseMs if that is shorter. The style's lock is released
                // before the wait, so clouds can be added and removed meanwhile.
                pause = std::min(pause, cloud->m_packets.NextPassMs());
            }
        }
        // An acknowledgement, a negative one or a packet that comes in ends
        // the pause, so that acknowledgements leave within their delay.
        style.wake.Wait(pause);
    }
    return 0;
}

void Cloud::ProcessIncoming()
{
    m_store.DispatchObjects(false, -1);
    m_messages.DispatchMessages(false, -1);
}

void Cloud::WakeThread()
{
    // Null after RemoveCloud, and AddCloud sets none for a cloud with NoThreadStyle; the call then
    // does nothing.
    if (ThreadStyle* const style = m_style.load())
        style->wake.Wake();
}

void Cloud::Process()
{
    if (!m_sync.IsSynchronized() || !m_ready.load())
        return;
    // An exception here costs this cloud the remaining steps of the pass, which the next pass
    // tries again. Uncaught, it would leave ThreadProc and end the work of every cloud on the
    // thread.
    try {
        ProcessIncoming();
        m_packets.AckAndNack();
        m_store.Push();
        m_store.Expire();
    } catch (qor::exception const& e) {
        OS_LOG(ActivityLogContext(), Os::Log::Error, "Cloud::Process() unhandled exception: \n" << e.gwhat().c_str());
    } catch (std::exception const& e) {
        OS_LOG(ActivityLogContext(), Os::Log::Error, "Cloud::Process() unhandled exception: \n" << e.what());
    }
}

void Cloud::Go()
{
    OS_LOG(ActivityLogContext(), Os::Log::Information, "Cloud::Go()");
    // Comes before the announcement, so the cloud is already marked ready when the transport sends
    // it.
    PostSync();
    if (m_transport)
        m_transport->Announce(2);
    OS_LOG(ActivityLogContext(), Os::Log::Debug, "Node-Ready");
}

void Cloud::PostSync()
{
    OS_LOG(ActivityLogContext(), Os::Log::Information, "PostSync");
    m_store.PostSync();
    // Process returns at once until m_ready is set, so on a first start its regular dispatch
    // cannot begin before this one has finished.
    m_messages.Exclusive([this] {
        m_messages.DispatchMessages(true, -1);
        m_ready.store(true);
    });
}

void Cloud::Stop()
{
    OS_LOG(ActivityLogContext(), Os::Log::Information, "Cloud::Stop( )");
    // Both flags change with the store and the messages held, the store first. The cloud stays in
    // its thread's list, where Process passes over it, until RemoveCloud takes it out.
    m_store.Exclusive([this] {
        m_messages.Exclusive([this] {
            m_sync.Reset();
            m_ready.store(false);
        });
    });
}

namespace {

// Removes one registration only. Binding does not look for duplicates, so a handler bound twice to
// a key is called twice and must be unbound twice.
void RemoveFirst(std::vector<EventHandler*>& handlers, EventHandler& handler)
{
    auto const found = std::find(handlers.begin(), handlers.end(), &handler);
    if (found != handlers.end())
        handlers.erase(found);
}

void Deliver(std::vector<EventHandler*> const* handlers, Event const& event)
{
    if (handlers)
        for (EventHandler* handler : *handlers)
            handler->HandleEvent(event);
}

// Uses find because delivery holds the lock only for reading, and operator[] could insert. The
// pointer leads into the map, so it is good only while that lock is held.
template <class Map, class Key>
std::vector<EventHandler*> const* Bound(Map const& map, Key const& key)
{
    auto const found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

} // namespace

void Cloud::BindEvent(unsigned int group, EventHandler& handler)
{
    Os::WriteKey hold(m_bindingLock);
    m_groupBindings[group].push_back(&handler);
}

void Cloud::BindEvent(Guid const& object, EventHandler& handler)
{
    Os::WriteKey hold(m_bindingLock);
    m_objectBindings[object].push_back(&handler);
}

void Cloud::BindEvent(int messageTypeId, EventHandler& handler)
{
    Os::WriteKey hold(m_bindingLock);
    m_messageBindings[messageTypeId].push_back(&handler);
}

void Cloud::UnbindEvent(unsigned int group, EventHandler& handler)
{
    Os::WriteKey hold(m_bindingLock);
    RemoveFirst(m_groupBindings[group], handler);
}

void Cloud::UnbindEvent(Guid const& object, EventHandler& handler)
{
    Os::WriteKey hold(m_bindingLock);
    RemoveFirst(m_objectBindings[object], handler);
}

void Cloud::UnbindEvent(EventHandler& handler)
{
    Os::WriteKey hold(m_bindingLock);
    // Covers message bindings alone, one registration for each message id; group and object
    // bindings have their own overloads.
    for (auto& [id, handlers] : m_messageBindings)
        RemoveFirst(handlers, handler);
}

void Cloud::EmitEvent(int code, unsigned int group, std::shared_ptr<cloud::Object> const& object,
                      std::shared_ptr<Message> const& message)
{
    HGroup groupHandle;
    // An object's own group takes precedence over the group argument, which counts only when there
    // is no object.
    if (object) {
        groupHandle = object->group;
    } else if (group != NoGroup) {
        groupHandle = m_store.Group(group);
    }
    HObject<cloud::Object> const objectHandle(object);
    HMessage<Message> const messageHandle(message);
    Os::ReadKey hold(m_bindingLock);
    // A handler bound in several ways is called once for each, group first. For ObjectAdded the
    // group's handlers get 3 | 8 = 11 and the object's get 3, which tells the two apart.
    if (groupHandle.Id() != NoGroup)
        Deliver(Bound(m_groupBindings, groupHandle.Id()),
                Event{code | Event::ByGroup, groupHandle, objectHandle, messageHandle});
    if (object)
        Deliver(Bound(m_objectBindings, object->guid), Event{code, groupHandle, objectHandle, messageHandle});
    if (message)
        Deliver(Bound(m_messageBindings, message->id), Event{code, groupHandle, objectHandle, messageHandle});
}

} // namespace cloud
