#pragma once

#include "cloud/cloud_handles.h"
#include "cloud/cloud_object.h"
#include "system/os/oscriticalsection.h"
#include "system/os/ospseudoblock.h"
#include "system/qorlib/exception.h"

#include <cstdint>

namespace pb {

// The one show state of the playback cloud: the id of the show user whose
// preferences the playback side reads. A console's main process creates it
// when no node has; every other node waits until it arrives.
class ShowState : public cloud::Object {
public:
    // A bounded wait for the group's cross-node lock: a peer that never
    // answers must not hold the start for ever.
    static constexpr unsigned int CreateLockTimeoutMs = 5000;
    // The slice of a wait for the show state, so that an interrupt is seen
    // within it.
    static constexpr unsigned int WaitSliceMs = 50;

    // Where the show state is found: its handle, set with the event, and
    // the flag of a wait in progress, all under the lock.
    class Singleton {
    public:
        virtual ~Singleton() = default;
        // Finds the object in its group or, under the group's cross-node
        // lock, creates it; empty when the lock was refused.
        virtual cloud::HObject<cloud::Object> Create();

        cloud::HObject<cloud::Object> handle;
        Os::PseudoBlockEvent event{false};
        Os::CriticalSection lock;
        bool waiting = false;
    };

    static Singleton s_s;
    // Filled by Acquire.
    static cloud::HObject<ShowState> s_instance;

    // A new show state in the playback cloud, of the current user; throws
    // when nobody is logged in.
    ShowState();
    // The factory's: joins the group (none for -1), the user left to Read.
    ShowState(cloud::Cloud* owner, unsigned int group);

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;
    // Fills the singleton's handle, which ends every wait.
    void PostLink(cloud::HConstObject<cloud::Object> const& object) override;

    // Makes s_instance refer to the show state: created on a node of type 1,
    // waited for elsewhere. An interrupted wait throws qor::reinit_now with
    // throw_on and leaves s_instance empty with throw_off.
    static void Acquire(exception_action action);
    // Ends a wait in progress; whether one was.
    static bool Interrupt();
    static void Initialize();
    // Forgets the show state.
    static void Finalize();

    std::uint32_t UserId() const { return m_userId; }

private:
    std::uint32_t m_userId = 0;
};

using HShowState = cloud::HObject<ShowState>;

} // namespace pb
