#pragma once

// Header-only: include from tests, fuzz targets and benchmarks that link
// libvantor. This machine's console in a playback cloud of a network
// namespace of the caller's own (ConsoleCloud), whose playbacks are control
// playbacks of the control library: the feedback they read is scripted, the
// play messages they send are recorded instead of leaving the node, and the
// trigger-macro passes run on a clock the test moves.

#include "playback/vantor/playbacks/pb_cplayback.h"
#include "playback/vantor/playbacks/pb_play_pipe.h"
#include "playback/vantor/playbacks/pb_positional_playback.h"
#include "playback/vantor/tasks/pb_task_list.h"

#include "cloud/cloud_factory.h"
#include "playback/ferrel/playmessage.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "testsupport/playback/ConsoleCloud.h"
#include "testsupport/system/ManualClock.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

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
        std::lock_guard<std::mutex> hold(m_scriptLock);
        if (!m_scripted)
            return;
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
    void OnRefreshFeedback(bool release, int& mask) override
    {
        std::lock_guard<std::mutex> hold(m_scriptLock);
        m_refreshes.push_back(Refresh{release, mask});
    }

    // What the engine reports from the next refresh on.
    void Script(std::uint32_t flags, std::uint16_t cue = 0xFFFF, pb::fb::ActiveFades fades = {})
    {
        std::lock_guard<std::mutex> hold(m_scriptLock);
        m_scripted = true;
        m_flags = flags;
        m_cue = cue;
        m_fades = std::move(fades);
    }
    std::vector<Refresh> Refreshes() const
    {
        std::lock_guard<std::mutex> hold(m_scriptLock);
        return m_refreshes;
    }
    void ClearRefreshes()
    {
        std::lock_guard<std::mutex> hold(m_scriptLock);
        m_refreshes.clear();
    }

    std::atomic<int> activateResponse{2};
    std::atomic<int> sourceOptions{0};
    // Told of every play message handed to the playback.
    std::atomic<void (*)(cloud::Guid const&, PlayMessage const&)> onPlayMessage{nullptr};

private:
    mutable std::mutex m_scriptLock;
    bool m_scripted = false;
    std::uint32_t m_flags = 0;
    std::uint16_t m_cue = 0xFFFF;
    pb::fb::ActiveFades m_fades;
    std::vector<Refresh> m_refreshes;
};

// One play message as it would have left the node.
struct SentPlay {
    unsigned int typeCode = 0;
    pb::ObjectId playset;
    std::uint32_t command = 0;
    std::uint32_t sequence = 0;
    // Of a fader message.
    std::uint32_t value = 0;
    // Of a timed message.
    std::uint32_t fade = 0;
    std::uint32_t flags = 0;
    unsigned int protocol = 0;
};

class ControlPlaybackHost {
public:
    ControlPlaybackHost() = default;
    ~ControlPlaybackHost()
    {
        if (!m_started)
            return;
        pb::CPlayback::SetPlayMessageTx(m_savedTx);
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

    bool Start()
    {
        [[maybe_unused]] static bool const bound = [] {
            pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCMacroPlayback, &HostPlayback::Factory());
            return true;
        }();
        if (!m_cloud.Start())
            return false;
        m_started = true;
        s_current = this;
        m_savedNew = pb::HookTable().playbackNew;
        pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
            std::uint32_t const type = create.descriptor.type;
            return type >= 1 && type <= 6 ? new HostPlayback(create) : nullptr;
        };
        m_savedTx = pb::CPlayback::SetPlayMessageTx(&Record);
        pb::CPlayback::TriggerMacroTask::SetClock(m_clock.Monotonic());
        pb::CTaskList::SetClock(m_clock.Monotonic());
        pb::CPlayback::StaticInitialize();
        return true;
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
        std::lock_guard<std::mutex> hold(m_sentLock);
        return m_sent;
    }
    void ClearSent()
    {
        std::lock_guard<std::mutex> hold(m_sentLock);
        m_sent.clear();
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
        }
        if (ControlPlaybackHost* const host = s_current) {
            std::lock_guard<std::mutex> hold(host->m_sentLock);
            host->m_sent.push_back(sent);
        }
        return true;
    }

    static inline std::atomic<ControlPlaybackHost*> s_current{nullptr};

    ConsoleCloud m_cloud;
    bool m_started = false;
    ManualClock m_clock;
    pb::Playback* (*m_savedNew)(pb::PlaybackCreateStruct const&) = nullptr;
    pb::CPlayback::PlayMessageTx m_savedTx = nullptr;
    mutable std::mutex m_sentLock;
    std::vector<SentPlay> m_sent;
};

} // namespace testsupport
