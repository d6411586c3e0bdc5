#pragma once

#include "playback/vantor/playbacks/pb_cplayback.h"
#include "playback/vantor/playbacks/pb_play_pipe.h"

#include "playback/ferrel/playmessage.h"
#include "system/qorlib/circ.h"
#include "system/qorlib/decimal.h"

#include <cstdint>
#include <memory>

namespace pb {

// The base of the playbacks that run through cues or steps in time (the
// cuelists, scenes and batches): go, halt and release, the flash options,
// the manual crossfade, and the three masters of rate, effect rate and
// effect size, each with the thruster's modifier and a scale master's
// factor. The effective value of a master is (master + modifier) x scale.
// The subclasses decide what a go or a halt plays; this class decides when.
// Its lock guards the masters, modifiers, scales, the flags and the cue
// sequence; the engine reads the nine master values from its own thread.
class CPositionalPlayback : public CPlayback {
public:
    // One step of a rate wheel: 1/400 of 100 %.
    static constexpr std::int32_t RateUnit = static_cast<std::int32_t>((std::int64_t{1} << 16) / 400);
    // 2000 %: no wheel, thruster or play message goes above it.
    static constexpr std::int32_t MaxRate = 0x140000;
    // The displayed percentage of a rate is rate x multiplier / 0x10000; a
    // chase shows beats a minute at 120.
    static constexpr std::int32_t PercentMultiplier = 100;
    static constexpr std::int32_t ChaseMultiplier = 120;
    // The value id of the remember-scales flag in a value message.
    static constexpr std::uint32_t ValueRememberScales = 10;
    // The sequence step of the cue family of play messages.
    static constexpr std::uint32_t CueSequenceStep = 100;
    // The change bits of the three masters.
    static constexpr int ChangedRate = 0x400;
    static constexpr int ChangedFxRate = 0x800;
    static constexpr int ChangedFxSize = 0x1000;

    // How a master change reaches the other consoles' copies: message 279
    // through the cloud unless a test takes the messages.
    using RateMessageTx = void (*)(CPositionalPlayback const& playback,
                                   std::shared_ptr<PlaybackRateMsg> const& message);
    static RateMessageTx SetRateMessageTx(RateMessageTx tx);

    ~CPositionalPlayback() override = default;

    // After the control playback's part: the cue sequence, the nine master
    // words big-endian (scales as IEEE single bit patterns), then manual,
    // invert deltas and remember scales as one byte each.
    void Read(qor::istream& stream) override;
    void OnWrite(qor::ostream& stream) const override;
    bool HandleMessage(cloud::HMessage<cloud::Message> const& message) override;
    bool RememberFaderPos() const override;
    int DoTask(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, ControlData& data) override;
    bool PrepareTask(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask& task,
                     ControlData& data) const override;
    void Initialize(bool lockGroup) override;
    void OnRemoveRef(std::int32_t type, cloud::Guid const& holder) override;
    void OnControlStyleChanged() override;
    void FixupFeedback(PlaybackDataElement& element, int& mask) const override;
    void OnRefreshFeedback(bool release, int& mask) override;
    void RefreshParameters(PlaybackDataElement const& element) override;
    bool FlashResponse(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, bool on, int flags,
                       unsigned int masterId, unsigned int time) override;
    bool IsManual() const override;
    int ActivateResponse() const override;
    using CPlayback::CheckAffectingStage;
    bool CheckAffectingStage(std::uint32_t flags) const override;
    int HandleIFader(Lumadex::PlayBackTask const& task, unsigned int position, unsigned int previous,
                     bool moved) override;
    bool OnProcessPlayMsg(PlayMessage const& message) override;
    bool SendPlayMessage(PlayMessage& message) override;
    void SyncFaderToStyle() override;

    virtual void Go(unsigned int time, bool timed, unsigned int learned);
    virtual void Halt(Lumadex::PlayBackData const* data, unsigned int time, bool force, bool timed);
    // Bit 0 of the flags keeps the playback's state off the release, bit 1
    // releases it as a reference to it goes.
    virtual void Release(unsigned int time, bool keep, unsigned int flags);
    // Storing a master into the show's source object and taking it back
    // from there: the subclasses' work.
    virtual void UpdateSourceRate() {}
    virtual void UpdateSourceFxRate() {}
    virtual void UpdateSourceFxSize() {}
    virtual void RebindRate() {}
    virtual void RebindFxRate() {}
    virtual void RebindFxSize() {}
    // A command of the Show Control code table and the cue it names
    // (decimal::invalid for none), applied on the main loop.
    virtual void ProcessMscCommand(unsigned int command, decimal cue);
    // A list or scene command received over OSC: the row of the OSC address
    // table and the cue (decimal::invalid for none), on the main loop.
    virtual void ProcessOscCommand(unsigned int address, decimal cue);
    virtual bool IsReleaseOnOtherGo() const { return false; }
    virtual void GoManual(bool invert, bool second, bool enter);
    virtual void ReleaseManual();
    virtual int OnFlashPlusGo(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, int flags,
                              unsigned int masterId, unsigned int time);
    virtual int OnFlashPlusRelease(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, int flags,
                                   unsigned int masterId);
    virtual int HandleHalt(Lumadex::PlayBackTask const& task, unsigned int masterId, std::int32_t value);
    virtual std::int32_t RateMultiplier() const { return PercentMultiplier; }
    virtual bool HandlePMRelease(Timed_PlayMessage const& message);
    virtual bool HandlePMGoManualFade(Manual_PlayMessage const& message);
    virtual bool HandlePMIncrementManualFade(Manual_PlayMessage const& message);
    virtual bool HandlePMReleaseManualFade(Manual_PlayMessage const& message);
    virtual bool HandlePMChangeAllFadeRate(Rate_PlayMessage const& message);
    virtual bool HandlePMChangeAllFxRate(Rate_PlayMessage const& message);
    virtual bool HandlePMChangeAllFxSize(Rate_PlayMessage const& message);
    // Stores the triple; with notify also sends it to the engine and puts a
    // scale fader where the scale lies.
    virtual void OnRateChanged(std::int32_t value, std::int32_t modifier, float scale, bool notify);
    virtual void OnFxRateChanged(std::int32_t value, std::int32_t modifier, float scale, bool notify);
    virtual void OnFxSizeChanged(std::int32_t value, std::int32_t modifier, float scale, bool notify);

    int HandleGo(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, unsigned int masterId,
                 std::int32_t value, unsigned int time);
    int HandleRelease(Lumadex::PlayBackTask const& task, unsigned int time, unsigned int flags);
    int HandleManualXFader(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task,
                           unsigned int position, unsigned int previous, bool moved);
    int HandleIPCBFader(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task,
                        unsigned int position, unsigned int previous, bool moved);
    void IncrementManual(bool ipcb, std::int32_t delta, bool persist);
    int FlashPlusGo(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, int flags,
                    unsigned int masterId, unsigned int time);
    int FlashPlusRelease(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, int flags,
                         unsigned int masterId);
    // Every other positional playback of the group that releases on another
    // go is released; on "Critical" only.
    static void NotifyReleaseOnNextGo(CPositionalPlayback const& playback);

    // One of the three masters with its modifier, scale and the temporary
    // key's saved scale.
    struct Master {
        std::int32_t value = 0x10000;
        std::int32_t modifier = 0;
        float scale = 1.0f;
        float savedScale = 1.0f;
        bool temporary = false;
    };

    // Each master whole, under one lock: a reader of its value, modifier
    // and scale sees them from one moment.
    Master RateMaster() const;
    Master FxRateMaster() const;
    Master FxSizeMaster() const;
    // The masters, read by the engine on its thread.
    std::int32_t Rate() const;
    std::int32_t FxRate() const;
    std::int32_t FxSize() const;
    std::int32_t RateMod() const;
    std::int32_t FxRateMod() const;
    std::int32_t FxSizeMod() const;
    float RateScale() const;
    float FxRateScale() const;
    float FxSizeScale() const;
    bool RememberScales() const;
    bool InvertDeltas() const;
    circ CueSequence() const;

    // A change of a master: with reset the modifier drops to 0 and the scale
    // to 1.0; nothing happens when all three stay. With send the other
    // consoles get message 279; unless local the engine gets the play
    // message.
    void SetRate(std::int32_t value, bool local, bool resetModifier, bool resetScale, bool send);
    void SetFxRate(std::int32_t value, bool local, bool resetModifier, bool resetScale, bool send);
    void SetFxSize(std::int32_t value, bool local, bool resetModifier, bool resetScale, bool send);
    void SetRateMod(std::int32_t modifier, bool local, bool send);
    void SetFxRateMod(std::int32_t modifier, bool local, bool send);
    void SetFxSizeMod(std::int32_t modifier, bool local, bool send);
    void SetRateScale(float scale, bool local, bool send);
    void SetFxRateScale(float scale, bool local, bool send);
    void SetFxSizeScale(float scale, bool local, bool send);
    void SetRememberScales(bool remember);
    void SendRate();
    void SendFxRate();
    void SendFxSize();

    // Wheels of the three masters: whole steps of 1/400, snapped to a
    // quarter of the displayed unit, within 0 to 2000 %.
    int HandleRateDelta(DeltaControlData const& data);
    int HandleFxRateDelta(DeltaControlData const& data);
    int HandleFxSizeDelta(DeltaControlData const& data);
    // The thruster moves only the modifier; 1 for mode 3, which it leaves
    // to the console.
    int HandleThrusterWheel(std::uint32_t mode, std::int32_t sensitivity, std::int32_t delta);
    int ThrustRate(std::int32_t sensitivity, std::int32_t delta);
    int ThrustFxRate(std::int32_t sensitivity, std::int32_t delta);
    int ThrustFxSize(std::int32_t sensitivity, std::int32_t delta);
    int HandleThrusterStore(std::uint32_t mode);
    int HandleThrusterRestore(std::uint32_t mode);

    // Scale masters: a scaler fader, a scale key's press and release, a
    // scale encoder, for the master the fader style names.
    int HandleRateScaleFader(Lumadex::PlayBackTask const& task, unsigned int position, bool moved);
    int HandleFxRateScaleFader(Lumadex::PlayBackTask const& task, unsigned int position, bool moved);
    int HandleFxSizeScaleFader(Lumadex::PlayBackTask const& task, unsigned int position, bool moved);
    int HandleRateScaleDown(Lumadex::PlayBackTask const& task);
    int HandleFxRateScaleDown(Lumadex::PlayBackTask const& task);
    int HandleFxSizeScaleDown(Lumadex::PlayBackTask const& task);
    int HandleRateScaleUp(Lumadex::PlayBackTask const& task);
    int HandleFxRateScaleUp(Lumadex::PlayBackTask const& task);
    int HandleFxSizeScaleUp(Lumadex::PlayBackTask const& task);
    int HandleRateScaleDelta(DeltaControlData const& data);
    int HandleFxRateScaleDelta(DeltaControlData const& data);
    int HandleFxSizeScaleDelta(DeltaControlData const& data);
    int HandleFaderScaleDown(Lumadex::PlayBackTask const& task);
    int HandleFaderScaleUp(Lumadex::PlayBackTask const& task);

    // The next value from `value` whose displayed unit (value x multiplier
    // / 0x10000) lands on the quarter above or below; a value already on a
    // whole unit stays.
    static std::int32_t AdjustUp(std::int32_t value, std::int32_t multiplier);
    static std::int32_t AdjustDown(std::int32_t value, std::int32_t multiplier);

protected:
    CPositionalPlayback(cloud::Cloud* owner, unsigned int group, std::uint16_t type) : CPlayback(owner, group, type) {}
    CPositionalPlayback(PlaybackCreateStruct const& create, std::uint16_t type) : CPlayback(create, type) {}
    CPositionalPlayback(CPositionalPlayback const& other);

    // Takes a newer cue sequence number; false for an older or equal one.
    bool AdoptCueSequence(circ sequence);
    // A released copy leaves the manual crossfade.
    void ClearManual();
    // Message 279 to the playback's other copies.
    void SendRateMessage(std::shared_ptr<PlaybackRateMsg> const& message) const;
    // A page's activity capture of a cuelist or scene: only the scales of an
    // HTP one at fader 0; else its intensity, scales and fader, and the
    // running cue when `holdsCue`.
    ActivityRecord PositionalActivity(bool holdsCue, std::uint32_t cue) const;
    void OnReadTableValues(TableValues& values) const override;

private:
    enum class Which : std::uint32_t {
        Rate = 0,
        FxRate = 1,
        FxSize = 2
    };

    Master& MasterOf(Which which) { return m_masters[static_cast<std::uint32_t>(which)]; }
    Master const& MasterOf(Which which) const { return m_masters[static_cast<std::uint32_t>(which)]; }
    Master Snapshot(Which which) const;
    void SetMaster(Which which, std::int32_t value, bool local, bool resetModifier, bool resetScale, bool send);
    void SetModifier(Which which, std::int32_t modifier, bool local, bool send);
    void SetScale(Which which, float scale, bool local, bool send);
    void Changed(Which which, std::int32_t value, std::int32_t modifier, float scale, bool local, bool send);
    void OnMasterChanged(Which which, std::int32_t value, std::int32_t modifier, float scale, bool notify);
    void SendMaster(Which which);
    void UpdateSource(Which which);
    int HandleDelta(Which which, std::int32_t delta);
    int Thrust(Which which, std::int32_t sensitivity, std::int32_t delta);
    int ScaleFader(Which which, Lumadex::PlayBackTask const& task, unsigned int position, bool moved);
    int ScaleDown(Which which, Lumadex::PlayBackTask const& task);
    int ScaleUp(Which which, Lumadex::PlayBackTask const& task);
    int ScaleDelta(Which which, std::int32_t delta);
    // The go of a master on an IPCB crossfader: the crossfade starts at its
    // end stop, and the fader then stands for the position.
    bool IpcbGoApplies(Lumadex::ControlMapping const& mapping, unsigned int masterId) const;
    void IpcbGo(Lumadex::PlayBackTask const& task, unsigned int time, bool flash, unsigned int position);
    float ScaleForStyle(std::uint32_t style) const;
    Lumadex::PlayBackTask const* FaderTask() const;

    circ m_cueSequence;
    Master m_masters[3];
    bool m_manual = false;
    bool m_invertDeltas = false;
    bool m_rememberScales = false;
};

} // namespace pb
