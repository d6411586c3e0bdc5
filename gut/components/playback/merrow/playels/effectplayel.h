#pragma once

#include "playback/merrow/playels/playel.h"

#include "system/os/oslog.h"
#include "system/os/ostime.h"

#include "playback/playback/feedback/feedback_data.h"

#include <cstdint>

class PlayParam;
struct ParamState;

namespace Lumadex {
class EffectTable;
}

// An effect on one parameter: a waveform of an effect table, scaled by its
// size, added to the parameter's total on top of the fades. Its phase runs
// on the engine's effect ticks (1/192 s) from a timer start that lines up
// with other effects by its sync mode. Replaced, re-played or released, it
// morphs size, frequency, active part and offset over the fade and lands in
// phase with the new effect.
class EffectPlayel : public Playel {
public:
    static constexpr std::uint32_t NoId = 0xFFFFFFFF;
    static constexpr std::int32_t Unity = 0x10000;
    static constexpr std::uint16_t LinearPath = 2;
    static constexpr std::uint16_t TimerGone = 0xFFFF;
    using Metrics = pb::fb::EffectMetrics;

    EffectPlayel() = default;

    // `ms` is the fade time when `fixedTime`, else how long the timer has
    // run already; `cueStart` is when the cue started, on the frame clock.
    void Init(PlayDevice& device, PlayBack& back, unsigned paramIdx, PartTimer* timer, Lumadex::Lkel const& element,
              bool backwards, unsigned ms, unsigned cueId, Os::TimeMs cueStart, bool fixedTime);

    void Refresh(PlayBack& playback, PlayDevice& device) override;
    void ResolveCompound(PlayBack&, PlayDevice&) override {}
    bool IsModifiable() override { return m_fadeTime != 0; }
    unsigned Modify(unsigned a, unsigned b, unsigned unitId, Playel* asker, PlayParam& param, ParamState& state,
                    PlayBack* back) override;
    void Remove() override;
    bool CheckDoScan() const override { return m_toMetrics.nShots == 0 || m_toMetrics.nShots > 2; }
    void Scan(Playel* other) override;
    Playel* Release(PartTimer* timer, unsigned fadeMs, unsigned delayMs) override;
    bool Complete() final;
    void Update(Lumadex::Lkel const& element, PartTimer* timer, unsigned timeMs, PlayDevice& device) override;
    bool IsEffect() const override { return true; }
    unsigned GetLayerId() const override { return m_layerId; }
    unsigned GetCueId() const override { return m_cueId; }

    virtual void DoNormalRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device,
                                 bool overridden);
    virtual void DoReleasingRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device);
    virtual void DoOverriddenRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device);

    // The playback's effect rate and pause.
    void UpdateRate(int rate);
    void Pause(bool on);

    void FindTimerStart(PlayBack& back, PlayDevice& device);
    void CalculateCorrection();
    void MorphFxParameter();
    // These three are the whole of a frame's work for an effect, defined in
    // the source and inlined into the refreshes there: the calls cost the
    // frame more than much of their work.
    [[gnu::always_inline]] inline void CalculateCurrentFxMetrics(PlayBack& back, PlayDevice& device);
    [[gnu::always_inline]] inline void CalculateCurrentFx(PlayParam& param, ParamState& state, PlayBack& back,
                                                          PlayDevice& device);
    // The point now, its whole part the cycles and its fraction the phase;
    // `shots` the cycles completed since the sync tick.
    [[gnu::always_inline]] inline float CalcFxPoint(PlayBack& back, unsigned& shots);

    // The point of an effect at a tick: frozen at a zero period or rate, or
    // when the period at the rate is under one tick.
    static float CalculatePoint(Metrics const& m, unsigned tick, int rate);
    // The point of a morph `elapsed` ticks after `startTick`, its frequency
    // going from `from`'s to `to`'s over `morphTicks` and `correction` added
    // on the way.
    static float CalculatePoint(Metrics const& from, Metrics const& to, float correction, unsigned startTick,
                                unsigned elapsed, unsigned morphTicks, int rate);
    // The ticks from the timer start at which the effect shows `point`.
    static unsigned CalculateTime(Metrics const& m, float point, int rate);
    // The period at a rate; 0 for a rate of 0.
    static unsigned PeriodAt(unsigned period, int rate);

    // What a frame reads comes first, in as few cache lines as it fits.
    std::uint32_t m_paletteId = NoId;
    std::uint32_t m_cueId = NoId;
    bool m_isBounce = false;
    bool m_isReverse = false;
    bool m_paused = false;

protected:
    bool m_reported = false;
    std::uint16_t m_reportedSync = 0;
    // The table id ValidTable found m_table for.
    std::uint16_t m_tableOf = 0;

public:
    std::int32_t m_rate = Unity;
    std::int32_t m_sizeScale = Unity;
    std::uint32_t m_unitId = 0xFFFFFFFF;
    std::uint32_t m_fxTimer = 0;
    Metrics m_toMetrics;
    Metrics m_curMetrics;
    std::uint32_t m_syncTick = 0;

protected:
    std::uint32_t m_reportedSends = 0;
    std::uint32_t m_reportedStart = 0;
    // What TargetPeriodAtRate worked out last, and from what: PeriodAt(0, 0)
    // is 0.
    std::uint32_t m_ratedPeriodOf = 0;
    std::int32_t m_ratedRate = 0;
    std::uint32_t m_ratedPeriod = 0;
    // What ValidTable found last, and in which generation of the cache; 0 is
    // none.
    Lumadex::EffectTable const* m_table = nullptr;
    std::uint64_t m_tableGeneration = 0;

public:
    std::uint32_t m_pathId = LinearPath;
    std::uint32_t m_featureIdx = 0;
    std::uint16_t m_layerId = 0;
    Metrics m_fromMetrics;
    bool m_phaseContinuity = false;
    float m_correction = 0;
    EffectPlayel* m_morphSource = nullptr;
    std::uint32_t m_fixture = 0xFFFFFFFF;

protected:
    void GiveTimerBack();
    void TakeTimer(PartTimer* timer);
    bool Morphing() const;
    bool InDelay() const;
    // The fade's progress, 0 to 0x10000; a fade of no time is complete.
    unsigned Fraction() const;
    // Queues the timer's feedback on the playback, an unchanged one once
    // between two of the playback's effect-timer sends.
    void ReportTimer(PlayBack& back, std::uint16_t sync, std::uint32_t start);
    // Claimed, unavailable or locked: the parameter is lost to a claim, or
    // to this playback's own LTP, which removes the effect. True when the
    // effect went.
    bool LoseParameter(PlayParam& param, ParamState& state, PlayBack& back);
    void MarkRecord(PlayDevice& device) const;
    // PeriodAt of the target's period and the rate, worked out again only
    // when either has changed: each frame needs it, and it divides.
    unsigned TargetPeriodAtRate()
    {
        if (m_toMetrics.period != m_ratedPeriodOf || m_rate != m_ratedRate) {
            m_ratedPeriodOf = m_toMetrics.period;
            m_ratedRate = m_rate;
            m_ratedPeriod = PeriodAt(m_ratedPeriodOf, m_ratedRate);
        }
        return m_ratedPeriod;
    }

    // The target's effect table when it has a valid shape, else null; looked
    // up again only when the id cache or the table id changed.
    [[gnu::always_inline]] inline Lumadex::EffectTable const* ValidTable();
    void FindValidTable(std::uint64_t generation);

private:
    // CalculatePoint with the period at the rate `d` already worked out.
    static float PointAt(Metrics const& m, unsigned tick, unsigned d);
    // The cycles from `start` to `tick` at a period `d` of at least a tick:
    // ticks before the start count back within the cycle.
    static float CyclesAt(unsigned tick, unsigned start, unsigned d);

    // The element's effect into the target metrics; true when any of it
    // differs from what is there.
    bool TakeEffect(Lumadex::Lkel const& element, bool compareOnly);
};

// An effect on an abstract hue or saturation: the cyan, magenta and yellow
// it drives show as locked to lower tiers while it runs.
class AbstractEffectPlayel : public EffectPlayel {
public:
    void InitChannels(PlayDevice& device);
    void DoNormalRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device,
                         bool overridden) override;

    // Cyan, magenta and yellow, ended by NoParam.
    std::uint8_t m_cmyParamIdx[4] = {NoParam, NoParam, NoParam, NoParam};
};

// "FxSync" and "FxTiming" below the playback libraries' root.
Os::Log::Context const& FxSyncLogContext();
Os::Log::Context const& FxTimingLogContext();
