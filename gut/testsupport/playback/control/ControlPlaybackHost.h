#pragma once

// Header-only: include from tests, fuzz targets and benchmarks that link
// libvantor. This machine's console in a playback cloud of a network
// namespace of the caller's own (ConsoleCloud), whose playbacks are control
// playbacks of the control library: the feedback they read is scripted, the
// play messages they send are recorded instead of leaving the node, and the
// trigger-macro passes run on a clock the test moves.

#include "playback/vantor/playbacks/pb_cplayback.h"
#include "playback/vantor/playbacks/pb_play_pipe.h"
#include "playback/vantor/playbacks/pb_playback_hooks.h"
#include "playback/vantor/playbacks/pb_positional_playback.h"
#include "playback/vantor/tasks/pb_task_list.h"

#include "cloud/cloud_factory.h"
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"
#include "playback/ferrel/playmessage.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "system/qorlib/thread_safety.h"
#include "system/xtti/xtti.h"
#include "testsupport/playback/ConsoleCloud.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/QtCore.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A control style of one mapping whose fader runs the command, with the
// fader's task taken from `faderTask` but for its command.
inline Comm::ConstObjectRef<Lumadex::MasterDescriptor> StyleOf(Lumadex::PlayBackCommand fader,
                                                               Lumadex::PlayBackTask const& faderTask = {})
{
    auto* const descriptor = new Lumadex::MasterDescriptor();
    Lumadex::ControlMapping mapping(qor::gstring(L"mode"));
    auto* const control = new Lumadex::ControlDescriptor(Lumadex::PlayBackControl_FADER, fader);
    control->task = faderTask;
    control->task.command = fader;
    mapping.controlDescriptors.push_back(control);
    descriptor->controlMappings.push_back(mapping);
    return Comm::ConstObjectRef<Lumadex::MasterDescriptor>(Comm::ObjectRef<Lumadex::MasterDescriptor>(descriptor));
}

// A control style of one mapping whose key runs the go.
inline Comm::ConstObjectRef<Lumadex::MasterDescriptor> KeyStyleOf(Lumadex::PlayBackControl key)
{
    auto* const descriptor = new Lumadex::MasterDescriptor();
    Lumadex::ControlMapping mapping(qor::gstring(L"mode"));
    mapping.controlDescriptors.push_back(new Lumadex::ControlDescriptor(key, Lumadex::PlayBackCommand_GO));
    descriptor->controlMappings.push_back(mapping);
    return Comm::ConstObjectRef<Lumadex::MasterDescriptor>(Comm::ObjectRef<Lumadex::MasterDescriptor>(descriptor));
}

// A task of the command and no data.
inline Lumadex::PlayBackTask TaskOf(std::uint32_t command)
{
    Lumadex::PlayBackTask task;
    task.command = static_cast<Lumadex::PlayBackCommand>(command);
    return task;
}

// A control playback as the library's classes of each kind would be: its
// feedback can be scripted, its activation answer and source options set,
// and it notes each refresh's release signal and change mask.
class HostPlayback : public pb::CPositionalPlayback {
public:
    struct Refresh {
        bool release;
        int mask;
    };

    HostPlayback(cloud::Cloud* owner, unsigned int group) : pb::CPositionalPlayback(owner, group, pb::ObjCMacroPlayback)
    {}
    explicit HostPlayback(pb::PlaybackCreateStruct const& create)
        : pb::CPositionalPlayback(create, pb::ObjCMacroPlayback)
    {}
    HostPlayback(HostPlayback const& other) : pb::CPositionalPlayback(other)
    {
        activateResponse.store(other.activateResponse.load());
        sourceOptions.store(other.sourceOptions.load());
    }

    static cloud::ObjectFactory& Factory()
    {
        static cloud::StdObjectFactory<HostPlayback> factory;
        return factory;
    }

    int ActivateResponse() const override { return activateResponse.load(); }
    bool CheckSourceOptions(int bits) const override { return (sourceOptions.load() & bits) != 0; }
    void FixupFeedback(::PlaybackDataElement& element, int&) const override
    {
        // Unscripted, the engine's report stands: no lock to ask that.
        if (!m_scripted.load(std::memory_order_acquire))
            return;
        qor::checked_lock hold(m_scriptLock);
        element.data.flags = m_flags;
        element.data.cue = m_cue;
        element.fades = m_fades;
    }
    bool OnProcessPlayMsg(PlayMessage const& message) override
    {
        if (auto const note = onPlayMessage.load())
            note(guid, message);
        return pb::CPositionalPlayback::OnProcessPlayMsg(message);
    }
    // The subclass's parts of go, halt and the manual crossfade, noted in
    // order with the rest of what the playback sends.
    void Go(unsigned int time, bool timed, unsigned int learned) override
    {
        Note("Go " + std::to_string(time) + " " + std::to_string(learned));
        pb::CPositionalPlayback::Go(time, timed, learned);
    }
    void Halt(Lumadex::PlayBackData const* data, unsigned int time, bool force, bool timed) override
    {
        Note(force ? "Halt forced" : "Halt plain");
        pb::CPositionalPlayback::Halt(data, time, force, timed);
    }
    void GoManual(bool invert, bool second, bool enter) override
    {
        Note(invert ? "GoManual inverted" : "GoManual straight");
        pb::CPositionalPlayback::GoManual(invert, second, enter);
    }
    bool SendPlayMessage(PlayMessage& message) override
    {
        if (!noting.load())
            return pb::CPositionalPlayback::SendPlayMessage(message);
        std::string call = "Play " + std::to_string(message.command);
        if (auto const* const manual = dynamic_cast<Manual_PlayMessage const*>(&message))
            call += " " + std::to_string(manual->manual_delta);
        if (auto const* const timed = dynamic_cast<Timed_PlayMessage const*>(&message))
            call += " " + std::to_string(timed->fade);
        Note(std::move(call));
        return pb::CPositionalPlayback::SendPlayMessage(message);
    }
    std::vector<std::string> Calls() const
    {
        qor::checked_lock hold(m_scriptLock);
        return m_calls;
    }
    void ClearCalls()
    {
        qor::checked_lock hold(m_scriptLock);
        m_calls.clear();
    }

    void OnRefreshFeedback(bool release, int& mask) override
    {
        if (!recording.load(std::memory_order_relaxed))
            return;
        qor::checked_lock hold(m_scriptLock);
        m_refreshes.push_back(Refresh{release, mask});
    }

    // The control style: a master descriptor and the mapping's index in it.
    void UseStyle(Comm::ConstObjectRef<Lumadex::MasterDescriptor> const& style, std::int32_t index = 0)
    {
        Os::Key hold(*this);
        m_styleDescriptor = style;
        m_styleIndex = index;
    }

    // What a page's activity capture reads of the playback.
    ActivityRecord ActivityMacroPrefs() const override
    {
        qor::checked_lock hold(m_scriptLock);
        return m_activity;
    }
    void ScriptActivity(ActivityRecord const& record)
    {
        qor::checked_lock hold(m_scriptLock);
        m_activity = record;
    }

    // What the engine reports from the next refresh on.
    void Script(std::uint32_t flags, std::uint16_t cue = 0xFFFF, pb::fb::ActiveFades fades = {})
    {
        qor::checked_lock hold(m_scriptLock);
        m_scripted.store(true, std::memory_order_release);
        m_flags = flags;
        m_cue = cue;
        m_fades = std::move(fades);
    }
    std::vector<Refresh> Refreshes() const
    {
        qor::checked_lock hold(m_scriptLock);
        return m_refreshes;
    }
    void ClearRefreshes()
    {
        qor::checked_lock hold(m_scriptLock);
        m_refreshes.clear();
    }

    std::atomic<int> activateResponse{2};
    // Off, the play messages go unnoted, as a benchmark that sends
    // millions wants.
    std::atomic<bool> noting{true};
    // Off, the refreshes go unrecorded, as a benchmark of thousands of
    // refreshes wants.
    std::atomic<bool> recording{true};
    std::atomic<int> sourceOptions{0};
    // Told of every play message handed to the playback.
    std::atomic<void (*)(cloud::Guid const&, PlayMessage const&)> onPlayMessage{nullptr};

private:
    mutable qor::checked_mutex m_scriptLock;
    // Set by the first script, never cleared: read without the lock.
    std::atomic<bool> m_scripted{false};
    std::uint32_t m_flags GUT_GUARDED_BY(m_scriptLock) = 0;
    std::uint16_t m_cue GUT_GUARDED_BY(m_scriptLock) = 0xFFFF;
    pb::fb::ActiveFades m_fades GUT_GUARDED_BY(m_scriptLock);
    ActivityRecord m_activity GUT_GUARDED_BY(m_scriptLock);
    std::vector<Refresh> m_refreshes GUT_GUARDED_BY(m_scriptLock);
    std::vector<std::string> m_calls GUT_GUARDED_BY(m_scriptLock);

    void Note(std::string call)
    {
        qor::checked_lock hold(m_scriptLock);
        m_calls.push_back(std::move(call));
    }
};

// The scenes' playbacks of this process are HostPlaybacks, replicas
// included, the other kinds the library's, until the end of the scope.
class ScopedHostScenes {
public:
    ScopedHostScenes() : m_saved(pb::HookTable().playbackNew)
    {
        pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
            if (create.descriptor.type == Lumadex::PlayBackType_Scene)
                return new HostPlayback(create);
            return pb::PlaybackHooks::New(create);
        };
        pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCMacroPlayback, &HostPlayback::Factory());
    }
    ~ScopedHostScenes() { pb::HookTable().playbackNew = m_saved; }
    ScopedHostScenes(ScopedHostScenes const&) = delete;
    ScopedHostScenes& operator=(ScopedHostScenes const&) = delete;

private:
    pb::Playback* (*const m_saved)(pb::PlaybackCreateStruct const&);
};

// One play message as it would have left the node.
struct SentPlay {
    unsigned int typeCode = 0;
    pb::ObjectId playset;
    std::uint32_t command = 0;
    std::uint32_t sequence = 0;
    // Of a fader message.
    std::uint32_t value = 0;
    // Of a timed or a cue message.
    std::uint32_t fade = 0;
    std::uint32_t flags = 0;
    // Of a cue message: the cue before and the cue; of a timed one, its data.
    std::uint32_t previous = 0;
    std::uint32_t cue = 0;
    std::uint32_t data = 0;
    unsigned int protocol = 0;
    // Of a rate message.
    std::int32_t rate = 0;
    std::int32_t rateMod = 0;
    float scale = 0;
    std::uint32_t rateId = 0;
    // Of a manual crossfade message.
    std::int32_t manualDelta = 0;
    bool invertDeltas = false;
    bool ipcb = false;
    bool persist = false;
    // Of a sync response, with its IPCB and invert-deltas flags above.
    std::uint32_t current = 0;
    std::uint32_t next = 0;
    bool manual = false;
    std::uint32_t level = 0;
};

// One master change as it would have gone to the other consoles (279).
struct SentRate {
    cloud::Guid playback;
    // The body as the cloud sends it.
    std::vector<std::uint8_t> body;
    std::uint32_t kind = 0;
    std::int32_t value = 0;
    std::int32_t modifier = 0;
    float scale = 0;
};

class ControlPlaybackHost {
public:
    ControlPlaybackHost() = default;
    explicit ControlPlaybackHost(ConsoleCloud::InCallersNamespace stay) : m_cloud(stay) {}
    ~ControlPlaybackHost()
    {
        if (!m_started)
            return;
        pb::CPlayback::SetPlayMessageTx(m_savedTx);
        pb::CPositionalPlayback::SetRateMessageTx(m_savedRateTx);
        pb::CPlayback::TriggerMacroTask::SetClock(Os::MonotonicClock());
        pb::CTaskList::SetClock(Os::MonotonicClock());
        if (pb::Cloud()->IsInitialized())
            pb::CPlayback::StaticFinalize();
        pb::HookTable().playbackNew = m_savedNew;
        s_current = nullptr;
    }
    ControlPlaybackHost(ControlPlaybackHost const&) = delete;
    ControlPlaybackHost& operator=(ControlPlaybackHost const&) = delete;

    std::string const& Error() const { return m_cloud.Error(); }

    // With the console's page of `pageNew` when given.
    bool Start(pb::Page* (*pageNew)() = nullptr)
    {
        [[maybe_unused]] static bool const bound = [] {
            pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCMacroPlayback, &HostPlayback::Factory());
            return true;
        }();
        if (!m_cloud.Start(pageNew))
            return false;
        m_started = true;
        s_current = this;
        m_savedNew = pb::HookTable().playbackNew;
        pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
            std::uint32_t const type = create.descriptor.type;
            return type >= 1 && type <= 6 ? new HostPlayback(create) : nullptr;
        };
        m_savedTx = pb::CPlayback::SetPlayMessageTx(&Record);
        m_savedRateTx = pb::CPositionalPlayback::SetRateMessageTx(&RecordRate);
        pb::CPlayback::TriggerMacroTask::SetClock(m_clock.Monotonic());
        pb::CTaskList::SetClock(m_clock.Monotonic());
        pb::CPlayback::StaticInitialize();
        return true;
    }
    // Start in a program of its own, as a benchmark is, which makes the type
    // registry and Qt's core first: empty, or why the host did not start.
    std::string StartInProgram()
    {
        if (!xtti::is_initialised())
            xtti::initialise();
        EnsureQtCore();
        if (!Error().empty() || !Start())
            return "no console in a playback cloud: " + Error();
        return {};
    }

    // A new control playback of a cuelist, at half on the page's master id.
    cloud::HObject<HostPlayback> PlaybackOnPage(pb::MasterId id, unsigned int number)
    {
        return cloud::HObject<HostPlayback>(m_cloud.PlaybackOnPage(id, number));
    }
    cloud::HObject<HostPlayback> NewPlayback(unsigned int number)
    {
        return cloud::HObject<HostPlayback>(pb::Playback::FindOrCreate(2, number, false));
    }

    std::vector<SentPlay> Sent() const
    {
        qor::checked_lock hold(m_sentLock);
        return m_sent;
    }
    void ClearSent()
    {
        qor::checked_lock hold(m_sentLock);
        m_sent.clear();
        m_rates.clear();
    }
    std::vector<SentRate> Rates() const
    {
        qor::checked_lock hold(m_sentLock);
        return m_rates;
    }
    ManualClock& Clock() { return m_clock; }
    ConsoleCloud& Cloud() { return m_cloud; }

private:
    static bool Record(PlayMessage const& message)
    {
        SentPlay sent;
        sent.typeCode = message.GetTypeCode_private();
        sent.playset = message.playsetId;
        sent.command = message.command;
        sent.sequence = message.sequence_number;
        sent.protocol = message.ProtocolType();
        if (auto const* const fader = dynamic_cast<Fader_PlayMessage const*>(&message))
            sent.value = fader->value;
        if (auto const* const timed = dynamic_cast<Timed_PlayMessage const*>(&message)) {
            sent.fade = timed->fade;
            sent.flags = timed->flags;
            sent.data = timed->data;
        }
        if (auto const* const go = dynamic_cast<GoCue_PlayMessage const*>(&message)) {
            sent.fade = go->fade;
            sent.flags = go->flags;
            sent.previous = go->prevCueId;
            sent.cue = go->cueId;
        }
        if (auto const* const rate = dynamic_cast<Rate_PlayMessage const*>(&message)) {
            sent.rate = rate->newRate;
            sent.rateMod = rate->newRateMod;
            sent.scale = rate->newScale;
            sent.rateId = rate->id;
        }
        if (auto const* const manual = dynamic_cast<Manual_PlayMessage const*>(&message)) {
            sent.manualDelta = manual->manual_delta;
            sent.invertDeltas = manual->invertDeltas;
            sent.ipcb = manual->isIPCB;
            sent.persist = manual->bPeristPartTimer;
        }
        if (auto const* const sync = dynamic_cast<SyncResponse_PlayMessage const*>(&message)) {
            sent.current = sync->currentCueId;
            sent.next = sync->nextCueId;
            sent.ipcb = sync->isIPCB;
            sent.invertDeltas = sync->invertDeltas;
            sent.manual = sync->isManual;
            sent.level = sync->fader;
        }
        if (ControlPlaybackHost* const host = s_current) {
            qor::checked_lock hold(host->m_sentLock);
            host->m_sent.push_back(sent);
        }
        return true;
    }

    static void RecordRate(pb::CPositionalPlayback const& playback, std::shared_ptr<pb::PlaybackRateMsg> const& message)
    {
        if (ControlPlaybackHost* const host = s_current) {
            qor::checked_lock hold(host->m_sentLock);
            ByteStream body;
            message->Write(body);
            host->m_rates.push_back(SentRate{playback.guid, body.Bytes(), message->kind, message->value,
                                             message->modifier, message->scale});
        }
    }

    static inline std::atomic<ControlPlaybackHost*> s_current{nullptr};

    ConsoleCloud m_cloud;
    bool m_started = false;
    ManualClock m_clock;
    pb::Playback* (*m_savedNew)(pb::PlaybackCreateStruct const&) = nullptr;
    pb::CPlayback::PlayMessageTx m_savedTx = nullptr;
    pb::CPositionalPlayback::RateMessageTx m_savedRateTx = nullptr;
    mutable qor::checked_mutex m_sentLock;
    std::vector<SentPlay> m_sent GUT_GUARDED_BY(m_sentLock);
    std::vector<SentRate> m_rates GUT_GUARDED_BY(m_sentLock);
};

} // namespace testsupport
