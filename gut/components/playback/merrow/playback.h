#pragma once

#include "playback/merrow/fxtimerdata.h"
#include "playback/merrow/parttimer.h"

#include "cloud/cloud_handles.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"
#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"
#include "playback/playback/feedback/feedback_data.h"
#include "system/os/oslog.h"
#include "system/os/ostime.h"
#include "system/qorlib/circ.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/text.h"

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <vector>

namespace pb {
class Playback;
}

class PlayDevice;
class Playel;
struct PlayDeviceKey;

namespace Lumadex {
class Lkel;
class ResLook;
} // namespace Lumadex

class PlayMessage;
class GoCue_PlayMessage;
class Rate_PlayMessage;
class Manual_PlayMessage;
class Timed_PlayMessage;
class AddLook_PlayMessage;
class Fader_PlayMessage;
class SyncResponse_PlayMessage;

// The engine's side of one replicated playback: its part timers, rate,
// effect rate and size, fader, masking and name, and the handlers of the
// play messages addressed to it. Lives on the engine thread; nothing here is
// locked.
class PlayBack : public qor::counter {
public:
    static constexpr std::int32_t Unity = 0x10000;
    static constexpr std::uint32_t NoItem = 0xFFFFFFFF;

    // m_status
    static constexpr std::uint32_t StatusReleased = 0x1;
    static constexpr std::uint32_t StatusPaused = 0x4;
    static constexpr std::uint32_t StatusHeld = 0x10;
    static constexpr std::uint32_t StatusFxPaused = 0x20;
    // m_feedbackFlags
    static constexpr std::uint32_t FeedbackFaderMoving = 0x8;
    static constexpr std::uint32_t FeedbackPaused = 0x10;
    static constexpr std::uint32_t FeedbackHeld = 0x40;
    static constexpr std::uint32_t FeedbackReleased = 0x80;
    static constexpr std::uint32_t FeedbackReset = 0x8000;
    // m_flags: an editor follows the effect rate of what it edits.
    static constexpr std::uint32_t FlagEditorFxRate = 0x2000;

    // By the descriptor's type: a cuelist or scene playback, an active one
    // for a group or macro, else a plain playback.
    static PlayBack* Create(cloud::HObject<pb::Playback> const& object);

    // From the replicated object; asks the consoles for the playback's state
    // (a sync request, command 17).
    explicit PlayBack(cloud::HObject<pb::Playback> const& object);
    ~PlayBack() override;
    PlayBack(PlayBack const&) = delete;
    PlayBack& operator=(PlayBack const&) = delete;

    virtual void Update(cloud::HObject<pb::Playback> const& object);
    // The fader ramp, then every part timer's clock in slot order.
    virtual void RefreshTimers(Os::TimeMs now);
    virtual void RefreshFeedback();
    // Dispatches by command; false for a command without handler.
    virtual bool Process(PlayMessage const& message);
    virtual PartTimer* NewPartTimer(Os::TimeMs start, unsigned itemId, FadeType type, unsigned length);
    virtual void CheckFixtureUpdate() {}
    virtual void CheckItemUpdate(unsigned, unsigned) {}
    virtual void DoItemUpdate() {}
    virtual void SetMark(unsigned, unsigned) {}
    virtual void GoMark(std::set<unsigned> const&, unsigned) {}
    virtual bool CanFixtureMarkBegin(unsigned, unsigned&) { return false; }
    virtual bool AssertCom(Timed_PlayMessage const& message);
    virtual bool ReleaseCom(Timed_PlayMessage const& message);
    virtual bool ChangeAllRateCom(Rate_PlayMessage const& message);
    virtual bool GoManualCom(Manual_PlayMessage const&) { return true; }
    virtual bool IncrementManualCom(Manual_PlayMessage const& message);
    virtual bool ReleaseManualCom(Manual_PlayMessage const& message);
    virtual bool ChangeAllFxRateCom(Rate_PlayMessage const& message);
    virtual bool ChangeAllFxSizeCom(Rate_PlayMessage const& message);
    virtual bool AddLookCom(AddLook_PlayMessage const& message);
    virtual bool FaderCom(Fader_PlayMessage const& message);
    virtual bool PauseCom(Timed_PlayMessage const& message);
    virtual bool PauseFxCom(Timed_PlayMessage const& message);
    virtual bool ResumeCom(Timed_PlayMessage const& message);
    virtual bool ResumeFxCom(Timed_PlayMessage const& message);
    virtual bool ActivateCom(Timed_PlayMessage const&) { return true; }
    virtual bool StandbyCueCom(GoCue_PlayMessage const&) { return true; }
    virtual bool DeactivateCom(Timed_PlayMessage const& message, unsigned itemId);
    virtual bool SyncFaderCom(Fader_PlayMessage const& message);
    virtual bool SyncResponseCom(SyncResponse_PlayMessage const&) { return true; }
    // The item form: plays the playback's own item again (a cuelist's
    // current cue); false when there is none.
    virtual bool GoLook(Os::TimeMs, PartTimer*, PartTimer*, PartTimer*, unsigned, bool, unsigned, bool, bool)
    {
        return false;
    }

    // Plays a resolved look: values coming in or going up on `in`, going
    // down on `out`, what it releases on `release`; `timed` makes `fade`
    // the time of every playel made, each marked with `cueId`.
    void GoLook(Lumadex::ResLook const& look, Os::TimeMs time, PartTimer* in, PartTimer* out, PartTimer* release,
                unsigned cueId, bool timed, unsigned fade, bool intensityOnly, bool afterMark);
    // A running look edited: playels of the cue updated in place, new ones
    // made, each flagged updated.
    void UpdateLook(Lumadex::ResLook const& look, Os::TimeMs time, unsigned cueId, unsigned fade);
    // The fade playel of one value element, or none.
    Playel* CreatePlayel(PlayDevice& device, PartTimer* timer, Lumadex::Lkel const& element, bool down, unsigned time,
                         unsigned cueId, bool timed, bool htp) const;
    void ResolveWithMasking(Lumadex::ResLook& out, Lumadex::Pack<Lumadex::Lkel> const& pack) const;
    // The fixture's device in the coordinator's schedule, scheduled when
    // it may be; the schedule's end when it plays nothing.
    static PlayDevice* CheckActiveDevice(unsigned fixture);

    // For every playback: its timers at `now`. A playback whose timers throw
    // is passed over for this frame with an Error, at most one a second, so
    // that the frame still reaches its outputs.
    static void RefreshAllTimers(Os::TimeMs now, std::vector<PlayBack*> const& playbacks);
    // Starts reading the members the frame's refresh reads.
    void PrefetchFrameState() const;

    // The fade of a timed message stamped `stamp` and handled at `now`,
    // shortened by its age.
    static std::uint32_t LateFade(Os::TimeMs now, Os::TimeMs stamp, std::uint32_t fade);
    // (value + modifier) × scale truncated toward zero and held to 32 bits;
    // a scale that is not a number is left out.
    static std::int32_t ScaledRate(std::int32_t value, std::int32_t modifier, float scale);

    // The priority and rates the playback's options give it; the masters of
    // a positional control playback, when `object` is one, stand for the
    // options' rates. On an update a changed priority is asserted at once
    // and a changed rate reaches the running timers at the frame's time, as
    // a rate message would.
    struct OptionRates {
        std::int32_t priority;
        std::int32_t rate;
        std::int32_t fxRate;
        std::int32_t fxSize;
    };
    void TakeOptionRates(bool updating, OptionRates const& rates, cloud::Object const* object);
    // The options' masking mode and the functions of its user kinds in the
    // current show; a change of either on an update plays the look again at
    // the next assert.
    void TakeMasking(bool updating, Lumadex::MaskingOptions const& masking);

    void _SetupAutomaticCueTimer(Os::TimeMs start, unsigned itemId, unsigned length);
    void _ClearAutomaticTimer();
    void ResetFeedback();
    void ModifyFxTimerFeedback(pb::fb::ActiveFxTimerData const& entry);
    bool IsFaderAtZero() const { return m_faderLevel == 0; }

    // What the frame reads of every playback comes first, side by side, so
    // that its walk asks for these few lines ahead (PrefetchFrameState).
    std::int32_t m_faderLevel = Unity;
    std::int32_t m_faderFrom = Unity;
    std::int32_t m_faderTarget = Unity;
    Os::TimeMs m_faderStart;
    Os::TimeMs m_faderEnd;
    PartTimerList m_timers;
    cloud::Guid m_guid;
    std::int32_t m_priority;
    std::int32_t m_rate = Unity;
    std::int32_t m_fxRate = Unity;
    std::int32_t m_fxSize = Unity;
    circ m_faderSequence;
    bool m_invertManual = false;
    std::int32_t m_itemNumber;
    std::int32_t m_itemArray;
    std::int32_t m_maskingMode = 2;
    std::set<Lumadex::FuncId> m_maskedFunctions;
    bool m_lookChanged = false;
    qor::text_base<wchar_t> m_name;
    Lumadex::PlayBackType m_type;
    std::map<FxTimerKey, FxTimerPayload> m_fxTimers;
    std::list<pb::fb::ActiveFxTimerData> m_fxTimerFeedback;
    // Each queued entry of m_fxTimerFeedback by its fixture and function, so
    // that thousands of effects queue theirs without a walk of the queue.
    std::map<std::uint64_t, std::list<pb::fb::ActiveFxTimerData>::iterator> m_fxTimerQueued;
    static std::uint64_t FxTimerQueueKey(pb::fb::ActiveFxTimerData const& entry)
    {
        return (std::uint64_t{entry.id} << 16) | entry.index;
    }
    // Takes the queued entry out of both.
    std::list<pb::fb::ActiveFxTimerData>::iterator
    EraseFxTimerFeedback(std::list<pb::fb::ActiveFxTimerData>::iterator at);
    // How many effect-timer sends have taken from m_fxTimerFeedback: an
    // effect reports an unchanged timer once between two of them.
    std::uint32_t m_fxTimerSends = 0;
    // What the parameters under the playback's effects work out alike in a
    // frame, a division each: the cycles from a timer start and the shots
    // since a sync tick at a period. Each is a function of its key alone, so
    // the last one kept serves any effect that asks with the same key: the
    // first parameter of an effect works it out and the others read it.
    struct FxFrameShare {
        std::uint32_t cyclesTick = 0;
        std::uint32_t cyclesStart = 0;
        // 0, which no effect asks with: none kept yet.
        std::uint32_t cyclesPeriod = 0;
        float cycles = 0;
        std::uint32_t shotsTick = 0;
        std::uint32_t shotsSync = 0;
        std::uint32_t shotsPeriod = 0;
        std::uint32_t shots = 0;
    };
    FxFrameShare m_fxFrame;
    PartTimer* m_pAutomaticCueTimer = nullptr;
    bool m_automaticArmed = false;
    std::uint32_t m_feedbackFlags = 0;
    std::int16_t m_currentCue = -1;
    std::int16_t m_nextCue = -1;
    std::int32_t m_lastFaderLevel = Unity;
    std::uint32_t m_status = 0;
    std::uint32_t m_flags;

protected:
    // The look playback's assert and release of what this playback plays
    // on the scheduled devices.
    void _DoAssert(PartTimer& timer, unsigned fade, bool timed);
    void _DoInternalRelease(PartTimer& timer, unsigned fade, PartTimer* second, PartTimer* third);
    void _DoExplicitRelease(PartTimer& timer, unsigned fade);
};

// A group or macro playback: active playels on the fixtures of its group.
class PlayBackActive : public PlayBack {
public:
    using PlayBack::PlayBack;

    bool ReleaseCom(Timed_PlayMessage const&) override { return true; }
    bool ActivateCom(Timed_PlayMessage const& message) override;
    bool DeactivateCom(Timed_PlayMessage const& message, unsigned itemId) override;
    // An active playel on every device of the show for the grand master
    // (item -1), else on the devices of its group's fixtures, whose other
    // devices lose theirs.
    void CheckFixtureUpdate() override;
    void CheckItemUpdate(unsigned arrayId, unsigned number) override;

    bool m_active = false;
};

// "Playback" under the playback libraries' root, every severity on, with
// "PlayMessages", "UpdateLook" and "CreatePlayel" below it without Debug.
Os::Log::Context const& PlaybackEngineLogContext();
Os::Log::Context const& PlayMessagesLogContext();
Os::Log::Context const& UpdateLookLogContext();
Os::Log::Context const& CreatePlayelLogContext();
