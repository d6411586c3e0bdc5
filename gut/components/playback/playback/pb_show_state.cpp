/*
 * Finds, creates or waits for the playback cloud's single show state. Acquire is the entry: where
 * IsCritical() holds it calls Create, elsewhere it sleeps on the singleton's event until PostLink
 * reports the object. The handle, the event and the waiting flag change together under the
 * singleton's lock, while s_instance is the result that Acquire leaves for later callers.
 */
#include "playback/playback/pb_show_state.h"

#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "lightinglayer/lumadex/show/lumadex_security.h"
#include "system/os/oslock.h"
#include "system/qorlib/stream.h"

namespace pb {

namespace {

cloud::StdObjectFactory<ShowState> showStateFactory;

bool RegisterShowState()
{
    __CLOUD_RegisterObjFactory_playback(ObjShowState, &showStateFactory);
    return true;
}

[[maybe_unused]] bool const showStateRegistered = RegisterShowState();

// The first object of the group, or an empty handle.
cloud::HObject<cloud::Object> FirstInGroup(cloud::HGroup const& group)
{
    std::vector<cloud::HObject<cloud::Object>> objects = pb::Cloud()->ObjectsInGroup(group.Record(), nullptr, 0);
    return objects.empty() ? cloud::HObject<cloud::Object>() : objects.front();
}

} // namespace

ShowState::Singleton ShowState::s_s;
cloud::HObject<ShowState> ShowState::s_instance;

ShowState::ShowState()
    : cloud::Object(pb::Cloud(), GroupShowState, ObjShowState), m_userId(Security::GetCurrentUser(throw_on))
{}

ShowState::ShowState(cloud::Cloud* owner, unsigned int group) : cloud::Object(owner, group, ObjShowState) {}

void ShowState::Read(qor::istream& stream)
{
    stream >> m_userId;
}

void ShowState::Write(qor::ostream& stream) const
{
    stream << m_userId;
}

void ShowState::PostLink(cloud::HConstObject<cloud::Object> const& object)
{
    Os::Key hold(s_s.lock);
    s_s.handle = cloud::HObject<cloud::Object>(std::const_pointer_cast<cloud::Object>(object.Shared()));
    s_s.event.Set();
}

// Looks twice: once without the group lock, for the usual case that the object exists, and once
// under it, because another node may have pushed one while this node waited. Without the second
// look two nodes could each create a show state.
cloud::HObject<cloud::Object> ShowState::Singleton::Create()
{
    cloud::Cloud* const owner = pb::Cloud();
    cloud::HGroup const group = owner->Group(GroupShowState);
    if (cloud::HObject<cloud::Object> found = FirstInGroup(group); found.IsValid())
        return found;
    if (!owner->Lock(GroupShowState, CreateLockTimeoutMs)) {
        OS_LOG(PBLogContext(), Os::Log::Error,
               "The show state's group lock was not granted within " << CreateLockTimeoutMs << " ms");
        return {};
    }
    cloud::HObject<cloud::Object> result = FirstInGroup(group);
    if (!result.IsValid()) {
        try {
            result = owner->Push(new ShowState(), cloud::Cloud::DirectMode, true, false);
        } catch (...) {
            // The constructor throws when nobody is logged in, and the group lock must not stay
            // taken then.
            owner->Unlock(GroupShowState);
            throw;
        }
    }
    owner->Unlock(GroupShowState);
    return result;
}

void ShowState::Acquire(exception_action action)
{
    if (s_instance.IsValid())
        return;
    OS_LOG(PBLogContext(), Os::Log::Information, "Acquiring Show State.");
    Os::Key global(GlobalCS());
    if (IsCritical()) {
        s_s.lock.Lock();
        bool const known = s_s.handle.IsValid();
        s_s.lock.Unlock();
        if (!known) {
            // Created with the record's lock released: the push links the
            // object here, and PostLink on the delivery thread takes it.
            cloud::HObject<cloud::Object> created = s_s.Create();
            Os::Key hold(s_s.lock);
            // Tested again because PostLink may have filled the handle while the lock was
            // released.
            if (!s_s.handle.IsValid() && created.IsValid()) {
                s_s.handle = created;
                s_s.event.Set();
            }
        }
    } else {
        s_s.lock.Lock();
        bool const known = s_s.handle.IsValid();
        // Set under the lock before the first wait, so that Interrupt finds a wait to end;
        // clearing it is how Interrupt reports itself.
        s_s.waiting = true;
        s_s.lock.Unlock();
        while (!known) {
            int const result = s_s.event.WaitEx(WaitSliceMs);
            Os::Key hold(s_s.lock);
            // Tested before the wait's result, so an interrupt wins even when the event was set in
            // the same slice.
            if (!s_s.waiting) {
                if (action == throw_on)
                    throw qor::reinit_now(L"runtime exception");
                break;
            }
            if (result != Os::PseudoBlockEvent::WaitTimedOut && result != Os::PseudoBlockEvent::WaitPumpTimedOut)
                break;
        }
        Os::Key hold(s_s.lock);
        s_s.waiting = false;
    }
    {
        Os::Key hold(s_s.lock);
        // Empty after a refused lock or an interrupted wait; the next Acquire then starts afresh.
        s_instance = cloud::HObject<ShowState>(s_s.handle);
    }
    if (s_instance.IsValid())
        OS_LOG(PBLogContext(), Os::Log::Information, "Show state acquired.");
}

bool ShowState::Interrupt()
{
    Os::Key hold(s_s.lock);
    bool const was = s_s.waiting;
    s_s.waiting = false;
    return was;
}

void ShowState::Initialize() {}

void ShowState::Finalize()
{
    s_instance.Reset();
    Os::Key hold(s_s.lock);
    // An event left set would let the next Acquire stop waiting with no handle to take.
    s_s.event.Reset();
    s_s.handle.Reset();
    s_s.waiting = false;
}

} // namespace pb
