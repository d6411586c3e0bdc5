#pragma once

// Header-only: include from tests, fuzz targets and benchmarks that link
// libplayback.

#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_playback_emitter.h"

#include "cloud/cloud_factory.h"
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_desc_schema.h"
#include "system/qorlib/thread_safety.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// A playback of the test's own kind, as the playback-control library's
// subclasses would be: it counts what the library calls on it, and its
// fader runs a real fader command unless the test takes the style away.
class TestPlayback : public pb::Playback {
public:
    struct RefCall {
        bool add;
        std::int32_t type;
        cloud::Guid holder;
        bool operator==(RefCall const&) const = default;
    };

    TestPlayback(cloud::Cloud* owner, unsigned int group) : pb::Playback(owner, group, pb::ObjCScenePlayback)
    {
        UseFaderStyle(true);
    }
    explicit TestPlayback(pb::PlaybackCreateStruct const& create) : pb::Playback(create, pb::ObjCScenePlayback)
    {
        UseFaderStyle(true);
    }
    TestPlayback(TestPlayback const& other) : pb::Playback(other)
    {
        qor::checked_lock hold(other.m_callLock);
        m_forwardTo = other.m_forwardTo;
    }

    // With the show's default cuelist style the fader is an intensity
    // fader; without one it runs "None".
    void UseFaderStyle(bool on)
    {
        UseStyle(on ? Comm::ConstObjectRef<Lumadex::MasterDescriptor>(Lumadex::MasterDescSchema::defaultCueListMaster())
                    : Comm::ConstObjectRef<Lumadex::MasterDescriptor>());
    }
    void UseStyle(Comm::ConstObjectRef<Lumadex::MasterDescriptor> const& style)
    {
        Os::Key hold(*this);
        m_styleDescriptor = style;
    }
    // Where PrepareTask points each control action, as the control library
    // picks its target; invalid leaves the target as it is.
    void ForwardTo(cloud::Guid const& target)
    {
        qor::checked_lock hold(m_callLock);
        m_forwardTo = target;
    }
    void SetMask(std::uint32_t mask)
    {
        Os::Key hold(*this);
        m_maskFaderPos = mask;
    }
    void SetFaderTime(Os::TimeMs time)
    {
        Os::Key hold(*this);
        m_faderTime = time;
    }

    void OnAddRef(std::int32_t type, cloud::Guid const& holder) override { Note(RefCall{true, type, holder}); }
    void OnRemoveRef(std::int32_t type, cloud::Guid const& holder) override { Note(RefCall{false, type, holder}); }
    void OnLedStateChanged() override { ledChanges.fetch_add(1); }
    void OnResetOnRelease() override { resets.fetch_add(1); }
    int OnSetFaderPos(unsigned int newPos, unsigned int, bool, bool) override
    {
        setFaderPos.fetch_add(1);
        lastSetFaderPos.store(newPos);
        return 0;
    }
    void LocalInitialize() override { localInitializes.fetch_add(1); }
    void OnControlStyleChanged() override { styleChanges.fetch_add(1); }
    bool PrepareTask(Lumadex::ControlMapping const&, Lumadex::PlayBackTask&, pb::ControlData& data) const override
    {
        qor::checked_lock hold(m_callLock);
        if (m_forwardTo.IsValid())
            data.target = m_forwardTo;
        return true;
    }
    int DoTask(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task,
               pb::ControlData& data) override
    {
        doTasks.fetch_add(1);
        return pb::Playback::DoTask(mapping, task, data);
    }

    std::vector<RefCall> RefCalls() const
    {
        qor::checked_lock hold(m_callLock);
        return m_refCalls;
    }

    std::atomic<int> ledChanges{0};
    std::atomic<int> resets{0};
    std::atomic<int> setFaderPos{0};
    std::atomic<unsigned int> lastSetFaderPos{0};
    std::atomic<int> localInitializes{0};
    std::atomic<int> styleChanges{0};
    std::atomic<int> doTasks{0};

private:
    void Note(RefCall const& call)
    {
        qor::checked_lock hold(m_callLock);
        m_refCalls.push_back(call);
    }

    mutable qor::checked_mutex m_callLock;
    std::vector<RefCall> m_refCalls GUT_GUARDED_BY(m_callLock);
    cloud::Guid m_forwardTo GUT_GUARDED_BY(m_callLock) = cloud::Guid::Invalid;
};

// Counts the notices of the playback emitter, as a user interface would.
class CountingRelay : public pb::PlaybackSignalRelay {
public:
    void rxPlaybackChanged(pb::HPlayback const&, int flags) override
    {
        qor::checked_lock hold(m_lock);
        m_flags.push_back(flags);
    }
    std::vector<int> Flags() const
    {
        qor::checked_lock hold(m_lock);
        return m_flags;
    }
    void Clear()
    {
        qor::checked_lock hold(m_lock);
        m_flags.clear();
    }

private:
    mutable qor::checked_mutex m_lock;
    std::vector<int> m_flags GUT_GUARDED_BY(m_lock);
};

// Makes the control library's playbacks of the test's kind for its scope:
// X_New builds a TestPlayback for the six playback types, and replicas
// arrive through the same class.
class TestPlaybackHooks {
public:
    TestPlaybackHooks() : m_saved(pb::HookTable().playbackNew)
    {
        pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
            std::uint32_t const type = create.descriptor.type;
            return type >= 1 && type <= 6 ? new TestPlayback(create) : nullptr;
        };
    }
    ~TestPlaybackHooks() { pb::HookTable().playbackNew = m_saved; }
    TestPlaybackHooks(TestPlaybackHooks const&) = delete;
    TestPlaybackHooks& operator=(TestPlaybackHooks const&) = delete;

    static cloud::ObjectFactory& Factory()
    {
        static cloud::StdObjectFactory<TestPlayback> factory;
        return factory;
    }

private:
    pb::Playback* (*m_saved)(pb::PlaybackCreateStruct const&);
};

} // namespace testsupport
