#pragma once

#include "playback/vantor/playbacks/pb_console_control_data.h"
#include "playback/vantor/playbacks/pb_fplayback.h"
#include "playback/vantor/tasks/pb_task_list.h"

#include "cloud/cloud_event.h"
#include "cloud/cloud_object.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_macro.h"
#include "playback/ferrel/playmessage.h"
#include "system/os/osclock.h"
#include "system/qorlib/circ.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace pb {

class CEditorPlayback;

// Every node's latest playback: the one a control action last made the
// latest. 10 bytes: the playback's node part, then its number.
class CPlaybackSetLatestIdMsg : public cloud::Message {
public:
    explicit CPlaybackSetLatestIdMsg(cloud::Cloud* owner = nullptr);
    explicit CPlaybackSetLatestIdMsg(cloud::Guid const& latest);

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    cloud::Guid id;
};

// The control playback that the engine and the consoles talk to: control
// actions become play messages, and the play messages of the other
// consoles keep this copy in step. Its lock guards the intensity, the
// remembered intensity, the fader sequence and the held flag.
class CPlayback : public FPlayback {
public:
    // One step of the intensity wheel: 1/400 of full.
    static constexpr std::uint32_t DeltaUnit = 0x10000 / 400;
    static constexpr std::uint32_t DefaultTime = 2000;
    static constexpr std::uint32_t TaskTime = 0xFFFFFFFF;
    // Value ids of the value messages.
    static constexpr std::uint32_t ValueRememberIntensity = 8;
    static constexpr std::uint32_t ValueIntensity = 9;
    // Result flags of a control action.
    static constexpr int ResultLatest = 2;
    static constexpr int ResultGoRefresh = 4;

    // How a play message leaves this node; the message's own Tx unless a
    // test takes the messages.
    using PlayMessageTx = bool (*)(PlayMessage const& message);
    static PlayMessageTx SetPlayMessageTx(PlayMessageTx tx);

    // A unit of the task list that fires a playback's trigger macros: at
    // most one queued per playback; each pass fires for at most a second.
    // The list is not the task's: its holder keeps it while the task lives.
    class TriggerMacroTask : public CTask {
    public:
        // What a pass measures its second on; the local clock unless given.
        static void SetClock(Os::MillisecondSource const& clock);
        static constexpr Os::ClockMs PassBudgetMs = 1000;

        TriggerMacroTask(cloud::HObject<CPlayback> const& playback, Lumadex::TriggerMacros const& macros,
                         bool authorityOnly);
        ~TriggerMacroTask() override = default;

        bool Process(Os::TimeMs now) override;
        // Whether this is the playback's only task; a refused one is not
        // counted.
        virtual bool Add();
        virtual void Remove();
        std::size_t Position() const { return m_position; }

    protected:
        cloud::HObject<CPlayback> const& Playback() const { return m_playback; }

    private:
        cloud::HObject<CPlayback> m_playback;
        Lumadex::TriggerMacros const& m_macros;
        Lumadex::TriggerMacros::const_iterator m_next;
        std::size_t m_position = 0;
        bool m_authorityOnly;
    };

    // What a page's activity capture records of a playback: the flags say
    // which values hold.
    struct ActivityRecord {
        static constexpr std::uint32_t HoldsCue = 0x1;
        static constexpr std::uint32_t HoldsIntensity = 0x2;
        // The rate, effect rate and effect size scales.
        static constexpr std::uint32_t HoldsScales = 0x1C;
        static constexpr std::uint32_t HoldsFaderPos = 0x20;

        std::uint32_t flags = 0;
        std::uint32_t intensity = 0;
        float rateScale = 1.0f;
        float fxRateScale = 1.0f;
        float fxSizeScale = 1.0f;
        std::uint32_t faderPos = 0;
        std::uint32_t cue = 0xFFFFFFFF;
    };

    ~CPlayback() override = default;

    void Read(qor::istream& stream) override;
    void OnWrite(qor::ostream& stream) const override;
    bool HandleMessage(cloud::HMessage<cloud::Message> const& message) override;
    void PostLink(cloud::HConstObject<cloud::Object> const& object) override;
    void PostPush(cloud::HConstObject<cloud::Object> const& object) override;
    void Unlink(cloud::HConstObject<cloud::Object> const& object) override;
    bool RememberFaderPos() const override { return RememberIntensity(); }
    int DoTask(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, ControlData& data) override;
    void OnPageChanged() override;
    void OnLedStateChanged() override;
    bool PrepareVirtualFader(unsigned int position, bool send) override;
    void RevertVirtualFader() override;
    void OnRebind(bool rebound) override;
    void UpdateAffectingStage() override;
    void OnSoloChanged() override;

    bool NeedsFeedback() const override { return true; }
    void RefreshParameters(PlaybackDataElement const& element) override;
    void RefreshLedState(int flags) override;
    bool FlashResponse(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, bool on, int flags,
                       unsigned int masterId, unsigned int time) override;

    virtual ActivityRecord ActivityMacroPrefs() const { return {}; }
    virtual void Assert(unsigned int time);
    virtual bool IsManual() const { return false; }
    // 0 activate, 1 deactivate, anything else neither.
    virtual int ActivateResponse() const { return 2; }
    // Whether its engine's feedback flags say it affects the stage; the
    // first form from its cached feedback.
    bool CheckAffectingStage() const { return CheckAffectingStage(FeedbackFlags()); }
    virtual bool CheckAffectingStage(std::uint32_t) const { return false; }
    virtual unsigned int AssertTime(Lumadex::PlayBackData const* data);
    virtual unsigned int ReleaseTime(Lumadex::PlayBackData const* data);
    virtual int HandleIFader(Lumadex::PlayBackTask const& task, unsigned int position, unsigned int previous,
                             bool moved);
    virtual bool OnProcessPlayMsg(PlayMessage const& message);
    virtual bool HandlePMFader(Fader_PlayMessage const& message);
    virtual bool HandlePMSync(PlayMessage const& message);
    virtual bool SendPlayMessage(PlayMessage& message);
    virtual void DoSuppress(bool on);
    virtual void OnSetIntensity(unsigned int level, bool notify);
    virtual void Activate(unsigned int time);
    virtual void SyncFaderToStyle();

    // The play message's playback handles it; true when it did.
    bool ProcessPlayMsg(PlayMessage const& message);

    void Deactivate(unsigned int time);
    void CheckActivate(unsigned int time);
    void SetIntensity(unsigned int level, bool local, bool send);
    unsigned int Intensity() const;
    bool RememberIntensity() const;
    void SetRememberIntensity(bool remember);
    void HandleIntensityDelta(DeltaControlData const& data);
    void SendFaderMessage(unsigned int level);
    void FadeIntensity(unsigned int level);
    circ FaderSequence() const;
    int HandleDbo();
    int HandleDboOff();
    std::uint32_t TriggerMacroTasks() const { return m_triggerMacroTasks.load(); }

    // Every other playback of the group suppressed or not.
    static void SuppressPlaybacks(cloud::Guid const& id, bool on);
    static void SetLatestId(cloud::Guid const& id);
    static cloud::Guid LatestId();
    // The task list takes a task the playback may queue; otherwise it is
    // deleted.
    static bool ProcessTriggerMacros(TriggerMacroTask* task);
    // The latest-id handler bound to the cloud, and unbound.
    static void StaticInitialize();
    static void StaticFinalize();
    // The editors of this node's logical node: the programmer's (priority
    // 200) and the park's (300) of an item, invalid without a logical node;
    // the highlight (250) of no item.
    static cloud::HObject<CEditorPlayback> CreateEditor(unsigned int array, unsigned int index);
    static cloud::HObject<CEditorPlayback> CreateParkEditor(unsigned int array, unsigned int index);
    static cloud::HObject<CEditorPlayback> CreateHighlight();

protected:
    CPlayback(cloud::Cloud* owner, unsigned int group, std::uint16_t type) : FPlayback(owner, group, type) {}
    CPlayback(PlaybackCreateStruct const& create, std::uint16_t type) : FPlayback(create, type) {}
    CPlayback(CPlayback const& other);

    // Takes a newer fader sequence number; false for an older or equal one.
    bool AdoptFaderSequence(circ sequence);
    // A message sent as it stands, past SendPlayMessage's stamping.
    static bool TxPlayMessage(PlayMessage const& message);
    void OnReadTableValues(TableValues& values) const override;
    void UpdateAffectingStageFrom(std::uint32_t flags, bool onStage, bool affecting) override;

private:
    class HandleStaticMessages : public cloud::EventHandler {
    public:
        void HandleEvent(cloud::Event const& event) override;
    };
    static HandleStaticMessages s_staticMessages;

    void SendTimed(std::uint32_t command, unsigned int time);
    void SendValue(cloud::Message* message, int mode, bool remote) const;

    circ m_faderSequence;
    unsigned int m_intensity = FullPos;
    bool m_rememberIntensity = false;
    std::atomic<std::uint32_t> m_triggerMacroTasks{0};
};

// The goto of the console's command line: the playback on the master of
// the local console runs it; 0 when there is none.
int GotoCmdLine(void* item, std::uint32_t master, std::uint32_t cue, std::int32_t fadeTime);

// The log of the positional playbacks, under "PB".
Os::Log::Context const& PositionalPlaybackLogContext();

} // namespace pb
