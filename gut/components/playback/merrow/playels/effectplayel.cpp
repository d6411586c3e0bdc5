/*
 * Computes what an effect adds to a device parameter and keeps its phase steady while its
 * settings, rate or owner change. Init and Update read an element into target metrics,
 * FindTimerStart aligns the start tick with related effects, and CalculateCorrection bends a morph
 * so that it ends in phase with the target. On each refresh the playel first decides whether it
 * may act on the parameter, then derives the current metrics, turns the tick into a point in the
 * cycle and adds the table's value to the parameter's offset. State shared with others lies in the
 * parameter's status and override bits and in the playback's frame cache. Remove deletes the
 * object, so a caller must return at once after it.
 */
#include "playback/merrow/playels/effectplayel.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/parttimer.h"
#include "playback/merrow/playback.h"
#include "playback/merrow/playels/fadeplayel.h"
#include "playback/merrow/playparam.h"

#include "lightinglayer/lumadex/basics/lumadex_timing.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_table.h"
#include "playback/playback/feedback/pb_log.h"
#include "system/qorlib/fixed.h"

#include <cmath>

namespace {

using Fx = Lumadex::Lkel::Effect;

// Bits set in the playback's m_feedbackFlags: the first by an effect that computes a value or is
// held off by an editor playback, the other two by a normal refresh according to m_paused.
constexpr std::uint32_t FxFeedbackActive = 0x400;
constexpr std::uint32_t FxFeedbackRunning = 0x2000;
constexpr std::uint32_t FxFeedbackPaused = 0x10000;
// Bits tested in the playback's m_flags, a different word from the feedback bits above.
constexpr std::uint32_t FxFlagTakesOverrides = 0x0001;
constexpr std::uint32_t FxFlagEditor = 0x2000;
constexpr std::uint16_t FxRecordEffects = 0x2;
constexpr unsigned int FxHueFunc = 29, FxSaturationFunc = 30, FxCyanFunc = 9;

std::uint32_t NowTicks()
{
    // Without a Boss the tick stays 0, so effects stand still instead of failing.
    return Boss::s_pBoss ? Boss::s_pBoss->EffectTicksNow() : 0;
}

// A positive point's whole part is its conversion to an integer, a third of
// the instructions of a floor on a machine without a rounding instruction.
// Zero and the rest take the floor, which keeps the sign of a zero.
float Frac(float v)
{
    // From 2^63 upwards the conversion to a 64-bit integer would be undefined, so such values go
    // to the floor as well. A negative point wraps upwards: -0.25 gives 0.75.
    if (v > 0 && v < 0x1p63f)
        return v - static_cast<float>(static_cast<std::int64_t>(v));
    return v - std::floor(v);
}

template <class T>
T const* FxFromCache(HookVector<T> const& cache, unsigned int id)
{
    auto const it = cache.find(id);
    return it == cache.end() ? nullptr : it->second.get();
}

// Whether tick `a` comes before `b`, across the wrap of the tick count.
bool TickBefore(std::uint32_t a, std::uint32_t b)
{
    // The signed difference decides: 0xFFFFFFF0 against 0x10 gives -32, so the first is earlier
    // although its number is larger. This holds while the two ticks lie less than 2^31 apart.
    return static_cast<std::int32_t>(a - b) < 0;
}

// Marks the parameter's override as taken for playbacks that have the flag. A playel registered
// earlier keeps its place as m_overridePlayel; this one fills the place only when it is empty.
void RegisterFxOverride(ParamState& state, PlayParam& param, PlayBack& back, Playel* playel)
{
    if (!(back.m_flags & FxFlagTakesOverrides) || (state.m_override & ParamState::OverrideTaken))
        return;
    state.m_override |= ParamState::OverrideTaken;
    if (!(state.m_override & ParamState::OverrideRegistered)) {
        param.m_overridePlayel = playel;
        param.m_overridePlayback = &back;
        state.m_override |= ParamState::OverrideRegistered;
    }
}

// The partners the parameter excludes claimed for the playback; the
// indexes newly claimed set in `claimed` when given.
void ClaimFxPartners(PlayDevice& device, PlayParam const& param, PlayBack& back, std::uint64_t* claimed = nullptr)
{
    for (std::size_t i = 0; i < param.Dependents().size(); ++i) {
        // Locked partners keep their state and owner. The bit mask has room for indexes below 64;
        // partners above that are still claimed but not noted in it.
        if (!param.Dependents()[i] || device.m_states[i].Has(ParamState::Locked))
            continue;
        if (claimed && !device.m_states[i].Has(ParamState::Claimed) && i < 64)
            *claimed |= std::uint64_t{1} << i;
        device.m_states[i].m_status |= ParamState::Claimed;
        device.m_params[i].m_ltpOwner = &back;
    }
}

float Fraction16(unsigned count, unsigned whole)
{
    return static_cast<float>(UDivUIRes16(count, whole) / 65536.0);
}

} // namespace

// The rate is a 16.16 factor: a period of 1000 at 0x20000 becomes 500. A rate of zero or less
// gives period 0, which the callers read as frozen.
unsigned EffectPlayel::PeriodAt(unsigned period, int rate)
{
    return rate > 0 ? UDivUIRes16(period, static_cast<unsigned>(rate)) : 0;
}

float EffectPlayel::CalculatePoint(Metrics const& m, unsigned tick, int rate)
{
    return PointAt(m, tick, PeriodAt(m.period, rate));
}

float EffectPlayel::PointAt(Metrics const& m, unsigned tick, unsigned d)
{
    // A step under one tick freezes the effect as a zero period does.
    if (d == 0)
        return m.fixedPoint;
    return CyclesAt(tick, m.startTime, d) + m.offset;
}

float EffectPlayel::CyclesAt(unsigned tick, unsigned start, unsigned d)
{
    // Before the start the cycle is counted backwards and kept positive: with a start of 1000, a
    // period of 100 and tick 970, t is 100 - 30 = 70, or 0.7 of a cycle. Exact multiples before
    // the start give 1.0 rather than 0, the same phase once Frac is applied.
    std::uint32_t const t = TickBefore(tick, start) ? d - ((start - tick) % d) : tick - start;
    return static_cast<float>(static_cast<double>(t) / d);
}

// Inverse of PointAt: the ticks after the start at which the effect reaches the phase of `point`.
// With offset 0.5, point 0.25 and a period of 1000, u is -0.25 + 1 = 0.75, so the result is 750.
// Callers subtract it from a tick to get a start time that puts the effect at that phase.
unsigned EffectPlayel::CalculateTime(Metrics const& m, float point, int rate)
{
    float u = point - m.offset;
    if (m.offset > point)
        u += 1;
    return static_cast<unsigned>(std::trunc((u - std::floor(u)) * static_cast<float>(PeriodAt(m.period, rate))));
}

float EffectPlayel::CalculatePoint(Metrics const& from, Metrics const& to, float x, unsigned a, unsigned b, unsigned c,
                                   int rate)
{
    if (c == 0)
        return CalculatePoint(to, a, rate);
    float const p = CalculatePoint(from, a, Unity);
    float const f1 = from.period ? 1.0f / static_cast<float>(from.period) : 0.0f;
    unsigned const d2 = PeriodAt(to.period, rate);
    float const f2 = d2 ? 1.0f / static_cast<float>(d2) : 0.0f;
    auto const fb = static_cast<float>(b);
    auto const fc = static_cast<float>(c);
    float const point = p + f1 * fb + (f2 - f1) * fb * fb / (2 * fc) + x * fb / fc;
    return point < 0 ? 0 : point;
}

void EffectPlayel::GiveTimerBack()
{
    if (m_timer) {
        m_timer->Release();
        m_timer = nullptr;
    }
}

// Does not release a timer held before. Callers that replace one take the new timer first and
// release the old one afterwards, so that the use count cannot drop to zero in between when both
// are the same.
void EffectPlayel::TakeTimer(PartTimer* timer)
{
    m_timer = timer;
    if (m_timer)
        m_timer->AddUse();
}

bool EffectPlayel::InDelay() const
{
    return m_timer && std::int64_t{m_timer->m_position} < std::int64_t{m_delay};
}

bool EffectPlayel::Morphing() const
{
    // The sum is made in 64 bits so that a long delay plus a long fade does not wrap.
    return m_timer && std::int64_t{m_timer->m_position} < std::int64_t{m_delay} + m_fadeTime;
}

// Progress of the fade after the delay, from 0 to 0x10000. With delay 1000, fade 2000 and position
// 1500 it is 500 / 2000, or 0x4000. A zero fade counts as finished even during the delay, so
// callers that care test InDelay first.
unsigned EffectPlayel::Fraction() const
{
    if (!m_timer || !m_fadeTime)
        return 0x10000;
    std::int64_t const past = std::int64_t{m_timer->m_position} - m_delay;
    if (past <= 0)
        return 0;
    std::uint64_t const q = (static_cast<std::uint64_t>(past) << 16) / m_fadeTime;
    return q >= 0x10000 ? 0x10000u : static_cast<unsigned>(q);
}

// Compares the element with the target metrics and, unless `compareOnly` is set, stores it there.
// Returning the difference in both modes lets Update leave an unchanged effect running
// undisturbed.
bool EffectPlayel::TakeEffect(Lumadex::Lkel const& element, bool compareOnly)
{
    unsigned const feature = element.GetSetting(Fx::FeatureId);
    unsigned const table = element.GetSetting(Fx::CurveId);
    unsigned const size = element.GetSetting(Fx::Size);
    // The stored period is scaled by its precision setting; the mask keeps the index between 0 and
    // 3.
    unsigned const period = element.GetSetting(Fx::Period) *
                            Lumadex::LkelEffectData::M_precisionFactor[element.GetSetting(Fx::Precision) & 3];
    // Thousandths and 3600ths become fractions of a cycle: an active part of 500 gives 0.5, an
    // offset of 900 gives 0.25.
    float const active = Fraction16(element.GetSetting(Fx::Active), 1000);
    float const offset = Fraction16(element.GetSetting(Fx::Offset), 3600);
    auto const shots = static_cast<std::uint8_t>(element.GetSetting(Fx::NShot));
    bool const bounce = element.GetSetting(Fx::IsBounce) != 0;
    bool const reverse = element.GetSetting(Fx::IsReverse) != 0;
    unsigned const sync = element.GetSetting(Fx::FxTimer);
    // A curve id of 0xFFFF does not count as a change by itself.
    bool const differs = feature != m_featureIdx || (table != 0xFFFF && table != m_toMetrics.tableId) ||
                         size != m_toMetrics.size || period != m_toMetrics.period || active != m_toMetrics.active ||
                         offset != m_toMetrics.offset || shots != m_toMetrics.nShots || bounce != m_isBounce ||
                         reverse != m_isReverse || sync != m_fxTimer;
    if (compareOnly)
        return differs;
    m_featureIdx = feature;
    Lumadex::Function const* function = FxFromCache(_hFunction, m_funcId);
    Lumadex::Feature const* f =
        function && feature < function->features.size() ? &function->features[feature] : nullptr;
    m_unitId = element.GetSetting(Fx::IsPercent) ? 0 : (f ? f->GetUnitId() : 0);
    m_toMetrics.tableId = static_cast<std::uint16_t>(table);
    m_toMetrics.size = size;
    m_toMetrics.period = period;
    m_toMetrics.active = active;
    m_toMetrics.offset = offset;
    m_toMetrics.nShots = shots;
    m_isBounce = bounce;
    m_isReverse = reverse;
    // Start time 0 means "not yet found": the next CalculateCurrentFxMetrics searches again under
    // the new sync mode. The two modes excepted here keep the start they have.
    if (sync != m_fxTimer && sync != Lumadex::FxTimerSync_FunctionAndFixture && sync != Lumadex::FxTimerSync_None)
        m_toMetrics.startTime = 0;
    m_fxTimer = sync;
    return differs;
}

void EffectPlayel::Init(PlayDevice& device, PlayBack& back, unsigned paramIdx, PartTimer* timer,
                        Lumadex::Lkel const& element, bool backwards, unsigned ms, unsigned cueId, Os::TimeMs cueStart,
                        bool fixedTime)
{
    m_paramIdx = static_cast<std::uint8_t>(paramIdx);
    m_fixture = device.m_fixture;
    TakeTimer(timer);
    if (timer && timer->m_fadeType == FADE_MARK)
        m_flags |= FlagMarkTimer;
    m_funcId = static_cast<std::uint16_t>(element.Header().GetFuncId());
    unsigned const palette = element.Header().GetSettingPaletteId();
    m_paletteId = palette == Lumadex::LkelBasicData::NoPalette ? NoId : palette;
    m_cueId = cueId;
    m_paused = false;
    m_layerId = static_cast<std::uint16_t>(element.GetSetting(Fx::LayerId));
    m_rate = back.m_fxRate;
    m_sizeScale = back.m_fxSize;
    // Set before TakeEffect, which would otherwise see a change of sync mode and reset the start
    // time.
    m_fxTimer = element.GetSetting(Fx::FxTimer);
    TakeEffect(element, false);
    // The effect grows out of nothing: its source equals the target except for a size of 0. The
    // source period has the rate worked in once here, which is why it is later evaluated at Unity.
    m_fromMetrics = m_curMetrics = m_toMetrics;
    m_fromMetrics.size = 0;
    m_fromMetrics.period = m_curMetrics.period = PeriodAt(m_toMetrics.period, m_rate);
    m_fromMetrics.nShots = m_curMetrics.nShots = 0;

    Lumadex::Timing const timing = element.GetTiming();
    Lumadex::FadeDelayPath const& times = backwards ? timing.outTimeData : timing.inTimeData;
    unsigned path = times.path.id;
    // With `fixedTime`, `ms` is the fade itself and the element's delay and path are dropped.
    // Otherwise `ms` is time to take off the delay first and then the fade.
    if (fixedTime) {
        m_delay = 0;
        m_fadeTime = ms;
        path = LinearPath;
    } else {
        std::uint32_t const fade = times.fade.data;
        std::uint32_t const delay = times.delay.data;
        m_delay = delay;
        m_fadeTime = fade;
        // With delay 1000 and fade 2000, an `ms` of 400 leaves delay 600 and the full fade, while
        // 1500 leaves no delay and a fade of 1500. When little or nothing is left of a fade longer
        // than LateFadeMs, LateFadeMs is used so that the effect does not jump in.
        if (ms && (fade || delay)) {
            if (delay >= ms) {
                m_delay = delay - ms;
            } else {
                m_delay = 0;
                std::int64_t const left = std::int64_t{delay} + fade - ms;
                if (left <= 0)
                    m_fadeTime = fade > FadePlayel::LateFadeMs ? FadePlayel::LateFadeMs : 0;
                else if (left < FadePlayel::LateFadeMs && fade > FadePlayel::LateFadeMs)
                    m_fadeTime = FadePlayel::LateFadeMs;
                else
                    m_fadeTime = static_cast<std::uint32_t>(left);
            }
        }
    }
    m_pathId = path == 1 || path == 0 || path == FadePlayel::NoPath ? LinearPath : path;
    // Counted from the cue's start with the element's full delay, not with the m_delay shortened
    // above.
    m_syncTick = Boss::s_pBoss ? Boss::s_pBoss->EffectTicksAt(Os::TimeMs(cueStart + times.delay.data)) : 0;
    m_fromMetrics.fixedPoint = m_toMetrics.fixedPoint = m_curMetrics.fixedPoint = m_toMetrics.offset;
    // Needs the function, fixture, sync mode and sync tick, which are set by now. The source and
    // current start times are copied from its result below.
    FindTimerStart(back, device);
    m_correction = 0;
    m_fromMetrics.startTime = m_curMetrics.startTime = m_toMetrics.startTime;
    m_phaseContinuity = (back.m_flags & FxFlagEditor) != 0;
}

// Chooses the start tick: the earliest one among the effects that the sync mode relates to this
// one, if it comes before the own sync tick. With a sync tick of 5000 and candidates 5200, 4000
// and 3000, the effect starts from 3000 and so runs in phase with the oldest. If none is earlier,
// it keeps its own tick and registers it with the Boss for others to find.
void EffectPlayel::FindTimerStart(PlayBack& back, PlayDevice& device)
{
    m_toMetrics.startTime = m_syncTick;
    std::uint32_t found = m_syncTick;
    bool earlier = false;
    auto const consider = [&](std::uint32_t start) {
        if (TickBefore(start, found)) {
            found = start;
            earlier = true;
        }
    };
    auto const walk = [&](PlayDevice::TierIterator first, PlayDevice::TierIterator last, bool sameFunction) {
        for (auto tier = first; tier != last; ++tier)
            for (Playel* p = tier->m_playels.front(); p; p = p->next())
                if (p != this && p->IsEffect() && (!sameFunction || p->m_funcId == m_funcId)) {
                    std::uint32_t const start = static_cast<EffectPlayel*>(p)->m_toMetrics.startTime;
                    // A start of 0 is one not yet found and gives nothing to align with.
                    if (start)
                        consider(start);
                }
    };
    Boss* const boss = Boss::s_pBoss;
    unsigned start = 0;
    switch (m_fxTimer) {
    case Lumadex::FxTimerSync_FunctionAndListScene:
        if (boss && boss->FindTimerStart(back.m_guid, m_funcId, start))
            consider(start);
        break;
    case Lumadex::FxTimerSync_Function:
        if (boss && boss->FindTimerStart(m_funcId, start))
            consider(start);
        break;
    case Lumadex::FxTimerSync_Fixture:
        walk(device.TieredListBegin(), device.TieredListEnd(), false);
        break;
    case Lumadex::FxTimerSync_FixtureAndListScene: {
        // A default iterator stands for "no tier for this playback"; otherwise the walk covers
        // that single tier.
        PlayDevice::TierIterator const own = device.FindPlayelTier(back);
        if (own != PlayDevice::TierIterator())
            walk(own, std::next(own), false);
        break;
    }
    case Lumadex::FxTimerSync_ListScene:
        if (boss && boss->FindTimerStart(back.m_guid, start))
            consider(start);
        break;
    case Lumadex::FxTimerSync_Global1:
    case Lumadex::FxTimerSync_Global2:
        if (boss && boss->FindTimerStart(static_cast<Lumadex::FxTimerSync>(m_fxTimer), start))
            consider(start);
        break;
    case Lumadex::FxTimerSync_None:
        break;
    // Sync by function and fixture ends up here: effects of the same function in the device's
    // tiers are considered, whichever playback they belong to.
    default:
        walk(device.TieredListBegin(), device.TieredListEnd(), true);
        break;
    }
    if (earlier) {
        m_toMetrics.startTime = found;
        OS_LOG(FxSyncLogContext(), Os::Log::Debug,
               "Effect of function " << m_funcId << " on fixture " << m_fixture << " synced to " << found);
    } else if (boss) {
        boss->AddFxTimer(FxTimerKey{back.m_guid, m_fixture, m_funcId},
                         FxTimerPayload{m_toMetrics.startTime, static_cast<std::uint16_t>(m_fxTimer)});
    }
}

// Makes the morph from the source to the target metrics arrive at the target's phase. Needs the
// source metrics, m_syncTick, m_fadeTime and the target's start time to be set before the call.
void EffectPlayel::CalculateCorrection()
{
    // Without a fade there is no time to spread a correction over, so the target's start is moved
    // instead: the cycle goes on from where the source stood, measured without either offset.
    if (m_phaseContinuity && m_fadeTime == 0) {
        float const q = Frac(CalculatePoint(m_fromMetrics, m_syncTick, Unity));
        m_toMetrics.startTime =
            m_syncTick - CalculateTime(m_toMetrics, q + (m_toMetrics.offset - m_fromMetrics.offset), m_rate);
        m_correction = 0;
        return;
    }
    unsigned const t = Boss::EffectTicks(m_fadeTime);
    float const q = Frac(CalculatePoint(m_fromMetrics, m_toMetrics, 0, m_syncTick, t, t, m_rate));
    // A target that does not move has no phase to meet, so it is frozen where the morph will end.
    if (PeriodAt(m_toMetrics.period, m_rate) == 0) {
        m_toMetrics.fixedPoint = q;
        m_correction = 0;
        return;
    }
    // `d` is the phase missing at the end of the morph and `e` the same gap the other way round
    // the cycle. The shorter one is used: a gap of 0.75 ahead becomes -0.25, so the effect is held
    // back a little rather than rushed forward.
    float const d = Frac(CalculatePoint(m_toMetrics, m_syncTick + t, m_rate)) - q;
    float const e = d >= 0 ? d - 1 : d + 1;
    m_correction = std::fabs(d) > std::fabs(e) ? e : d;
    OS_LOG(FxTimingLogContext(), Os::Log::Debug,
           "Effect morph of function " << m_funcId << " corrected by " << m_correction);
}

// Remembers the outcome, a missing or invalid table included, together with the cache generation
// and table id it belongs to.
void EffectPlayel::FindValidTable(std::uint64_t generation)
{
    Lumadex::EffectTable const* const table = FxFromCache(_hEffectTable, m_toMetrics.tableId);
    m_table = table && table->IsValidTable() ? table : nullptr;
    m_tableGeneration = generation;
    m_tableOf = m_toMetrics.tableId;
}

inline Lumadex::EffectTable const* EffectPlayel::ValidTable()
{
    std::uint64_t const generation = _hEffectTable.Generation();
    // The bare table pointer may be reused only while the cache generation and the id are
    // unchanged. The lookup is thus skipped on most frames without keeping a pointer from an older
    // generation.
    if (generation != m_tableGeneration || m_toMetrics.tableId != m_tableOf) [[unlikely]]
        FindValidTable(generation);
    return m_table;
}

inline void EffectPlayel::CalculateCurrentFxMetrics(PlayBack& back, PlayDevice& device)
{
    // Init and Update may leave the start at 0; the correction depends on it, so both are done
    // here before the metrics are read.
    if (m_toMetrics.startTime == 0) {
        FindTimerStart(back, device);
        CalculateCorrection();
    }
    auto const take = [this](Metrics const& m, unsigned period) {
        m_curMetrics.size = m.size;
        m_curMetrics.period = period;
        m_curMetrics.active = m.active;
        m_curMetrics.offset = m.offset;
        m_curMetrics.startTime = m.startTime;
    };
    // The delay holds the source metrics; after it, size follows the path directly and the other
    // values follow the path's weight `w`.
    if (Morphing()) {
        if (InDelay()) {
            take(m_fromMetrics, m_fromMetrics.period);
            return;
        }
        unsigned const p = Fraction();
        unsigned const k = FadePlayel::Crossfade(m_pathId, 0, 0xFFFF, p);
        m_curMetrics.size = FadePlayel::Crossfade(m_pathId, m_fromMetrics.size, m_toMetrics.size, p);
        float const w = static_cast<float>(k) / 65535.0f;
        float const f1 = m_fromMetrics.period ? 1.0f / static_cast<float>(m_fromMetrics.period) : 0.0f;
        unsigned const d2 = TargetPeriodAtRate();
        float const f2 = d2 ? 1.0f / static_cast<float>(d2) : 0.0f;
        // The frequency is blended, not the period: halfway from period 1000 to 500 it is 0.0015
        // cycles a tick, giving a period of 666 and not 750. A frozen side counts as frequency 0.
        float const f = f1 + w * (f2 - f1);
        m_curMetrics.period = f > 0 ? static_cast<unsigned>(std::trunc(1.0f / f)) : 0;
        m_curMetrics.active = m_fromMetrics.active + w * (m_toMetrics.active - m_fromMetrics.active);
        m_curMetrics.offset = m_fromMetrics.offset + w * (m_toMetrics.offset - m_fromMetrics.offset);
        return;
    }
    take(m_toMetrics, TargetPeriodAtRate());
}

// Returns the unwrapped point for this frame and sets `shots` to the whole cycles since the sync
// tick. Both divisions are kept in the playback's share, keyed by all their inputs, so that
// effects with the same timing do them once a frame.
inline float EffectPlayel::CalcFxPoint(PlayBack& back, unsigned& shots)
{
    // Gives back a timer that has run out, so the fade type reported afterwards is that of an
    // effect without a timer.
    Complete();
    std::uint32_t const now = NowTicks();
    unsigned const d = TargetPeriodAtRate();
    PlayBack::FxFrameShare& share = back.m_fxFrame;
    shots = 0;
    if (d && !TickBefore(now, m_syncTick)) {
        if (now != share.shotsTick || m_syncTick != share.shotsSync || d != share.shotsPeriod) [[unlikely]] {
            share.shotsTick = now;
            share.shotsSync = m_syncTick;
            share.shotsPeriod = d;
            // With sync tick 1000, period 1000 and tick 3500, two shots are done. Before the sync
            // tick, or with a frozen period, the count stays 0.
            share.shots = (now - m_syncTick) / d;
        }
        shots = share.shots;
    }
    // A paused or stopped effect repeats the phase stored by the last computation, which is also
    // the one that UpdateRate resumes from.
    if (m_paused || m_rate == 0)
        return m_curMetrics.fixedPoint;
    if (Morphing()) {
        if (InDelay())
            return CalculatePoint(m_fromMetrics, now, Unity);
        return CalculatePoint(m_fromMetrics, m_toMetrics, m_correction, m_syncTick, now - m_syncTick,
                              Boss::EffectTicks(m_fadeTime), m_rate);
    }
    if (d == 0)
        return m_toMetrics.fixedPoint;
    if (now != share.cyclesTick || m_toMetrics.startTime != share.cyclesStart || d != share.cyclesPeriod) [[unlikely]] {
        share.cyclesTick = now;
        share.cyclesStart = m_toMetrics.startTime;
        share.cyclesPeriod = d;
        share.cycles = CyclesAt(now, m_toMetrics.startTime, d);
    }
    // The offset is added outside the share because effects with equal timing may still differ in
    // it.
    return share.cycles + m_toMetrics.offset;
}

inline void EffectPlayel::CalculateCurrentFx(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device)
{
    unsigned shots = 0;
    float const point = CalcFxPoint(back, shots);
    // Capped at 255 so that a long-running effect does not wrap its 8-bit count back to a small
    // number.
    m_curMetrics.nShots = static_cast<std::uint8_t>(shots > 0xFF ? 0xFF : shots);
    float phase = Frac(point);
    // Stored before any mirroring, because morphs and rate changes need the phase of the forward
    // cycle.
    m_curMetrics.fixedPoint = phase;
    // Only a bounce asks which cycle it is in.
    bool const odd = m_isBounce && (static_cast<std::int64_t>(std::floor(point - m_curMetrics.offset)) & 1) != 0;
    // Reverse and an odd bounce cycle cancel each other out. Mirroring is about the offset: with
    // offset 0.25, phase 0.5 becomes 0, as far before the offset as it was after it.
    if (m_isReverse != odd)
        phase = Frac(2 * m_curMetrics.offset - phase);
    std::int32_t value = 0;
    // Without a valid table the value stays 0, but the effect is still recorded in the feedback
    // below. With an active part of 0.5, phase 0.25 reads the middle of the table, and from phase
    // 0.5 on the table's base value applies.
    if (Lumadex::EffectTable const* const table = ValidTable()) {
        unsigned const size = UMulUIRes16(m_curMetrics.size, static_cast<unsigned>(m_sizeScale));
        float const active = m_curMetrics.active;
        // A whole active cycle, the common case, divides by 1, which is exact:
        // the division, long on the frame's path, is left out then. The phase
        // is never negative, so the conversion truncates as a trunc would.
        if (active != 0 && active > phase)
            value =
                table->Lookup(size, static_cast<std::uint32_t>((active == 1.0f ? phase : phase / active) * 65535.0f));
        else
            value = table->GetBase(size);
    }
    // The playback's fader is applied to intensities here, on the effect's share alone, before it
    // is mixed with what other playels add.
    if (param.IsIntensity())
        value = SMulSIRes16(value, back.m_faderLevel);
    param.m_ltpFadeType = m_timer ? static_cast<std::int16_t>(m_timer->m_fadeType) : PlayParam::NoFadeType;
    param.m_sourceFlags = static_cast<std::uint8_t>((param.m_sourceFlags & ~PlayParam::SourceMarkTimer) |
                                                    (Has(FlagMarkTimer) ? PlayParam::SourceMarkTimer : 0));
    // Added rather than assigned, so several effects on one parameter stack.
    state.m_offset += value;
    // The number of effects recorded so far is packed into bits of m_override. An effect beyond
    // MaxEffects still acts on the parameter but gets no feedback entry.
    unsigned const count = state.EffectCount();
    if (count < pb::fb::MaxEffects && m_paramIdx < device.m_feedback.params.size()) {
        pb::fb::ParamFeedbackData& record = device.m_feedback.params[m_paramIdx];
        pb::fb::EffectFeedbackData& entry = record.effects[count];
        entry.playSetId = back.m_guid;
        entry.itemId = static_cast<std::uint16_t>(m_cueId);
        entry.paletteId = static_cast<std::uint16_t>(m_paletteId);
        entry.bounce = m_isBounce;
        entry.reverse = m_isReverse;
        entry.timer = static_cast<std::uint8_t>(m_fxTimer);
        // Points into this playel and is not a copy, so it holds no longer than the playel lives.
        record.effectMetrics[count] = &m_toMetrics;
        record.numEffects = static_cast<std::uint16_t>(count + 1);
        device.m_effectsCounted = true;
        state.m_override = static_cast<std::uint8_t>((state.m_override & ~ParamState::EffectCountMask) |
                                                     ((count + 1) << ParamState::EffectCountShift));
    }
    back.m_feedbackFlags |= FxFeedbackActive;
}

void EffectPlayel::ReportTimer(PlayBack& back, std::uint16_t sync, std::uint32_t start)
{
    // Repeats are suppressed until the sync mode, the start or the playback's send count changes;
    // a new send count makes the effect report again.
    if (m_reported && m_reportedSends == back.m_fxTimerSends && m_reportedSync == sync && m_reportedStart == start)
        return;
    back.ModifyFxTimerFeedback(pb::fb::ActiveFxTimerData{m_fixture, m_funcId, sync, start});
    m_reported = true;
    m_reportedSends = back.m_fxTimerSends;
    m_reportedSync = sync;
    m_reportedStart = start;
}

void EffectPlayel::MarkRecord(PlayDevice& device) const
{
    if (m_paramIdx < device.m_feedback.params.size())
        device.m_feedback.params[m_paramIdx].changeFlags |= FxRecordEffects;
}

// Called when the parameter is claimed, unavailable or locked. If this playback itself owns the
// parameter and it is available, the playel is deleted and true returned, after which the caller
// must not touch its members. Otherwise the playel stays, out of use, and can return later.
bool EffectPlayel::LoseParameter(PlayParam& param, ParamState& state, PlayBack& back)
{
    if (&back == param.m_ltpOwner && !state.Has(ParamState::Unavailable)) {
        Remove();
        return true;
    }
    ClearFlags(FlagInUse);
    return false;
}

void EffectPlayel::Refresh(PlayBack& playback, PlayDevice& device)
{
    PlayParam& param = device.m_params[m_paramIdx];
    ParamState& state = device.m_states[m_paramIdx];
    // The shot count comes from the previous computation, so the removal follows one refresh after
    // the last shot is counted. The timer is reported gone first because Remove deletes the
    // playel.
    if (m_toMetrics.nShots && m_curMetrics.nShots >= m_toMetrics.nShots) {
        ReportTimer(playback, TimerGone, 0);
        Remove();
        return;
    }
    if (Has(FlagReleasing)) {
        DoReleasingRefresh(param, state, playback, device);
        return;
    }
    // Another playback's override that is merely registered lets the effect run with a size rising
    // under that playel's Modify. One that is also taken makes the effect fade out instead.
    if ((state.m_override & ParamState::OverrideRegistered) && param.m_overridePlayback &&
        param.m_overridePlayback != &playback) {
        if (state.m_override & ParamState::OverrideTaken)
            DoOverriddenRefresh(param, state, playback, device);
        else
            DoNormalRefresh(param, state, playback, device, true);
        return;
    }
    DoNormalRefresh(param, state, playback, device, false);
}

void EffectPlayel::DoNormalRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device,
                                   bool overridden)
{
    // During the delay a new effect has no size yet, so it leaves the parameter alone, without
    // claiming it or fixing its unit.
    if (InDelay() && m_fromMetrics.size == 0)
        return;
    if (state.Has(ParamState::Claimed | ParamState::Unavailable | ParamState::Locked)) {
        PlayBack* const owner = param.m_ltpOwner;
        if (LoseParameter(param, state, back))
            return;
        if (owner && (owner->m_flags & FxFlagEditor) && !(back.m_flags & FxFlagEditor))
            back.m_feedbackFlags |= FxFeedbackActive;
        return;
    }
    MarkRecord(device);
    // The first playel to write fixes the unit; values in another unit cannot be added to it.
    if (state.Has(ParamState::Written) && param.m_unit != m_unitId)
        return;
    param.m_unit = static_cast<std::uint16_t>(m_unitId);
    state.m_status |= ParamState::Written;
    // A morph that Scan put off because of the delay is done here, when the effect first takes
    // hold of the parameter.
    if (!Has(FlagInUse) && m_toMetrics.nShots == 0) {
        if (m_delay && m_morphSource)
            MorphFxParameter();
        m_flags |= FlagStarted;
    }
    RegisterFxOverride(state, param, back, this);
    ClaimFxPartners(device, param, back);
    SetFlags(FlagInUse);
    back.m_feedbackFlags |= m_paused ? FxFeedbackPaused : FxFeedbackRunning;
    CalculateCurrentFxMetrics(back, device);
    // Must follow CalculateCurrentFxMetrics, which sets the size anew on every pass. The arguments
    // run from 0 to the size, so the effect grows as the overriding fade proceeds.
    if (overridden && param.m_overridePlayel)
        m_curMetrics.size = param.m_overridePlayel->Modify(0, m_curMetrics.size, m_unitId, this, param, state, &back);
    CalculateCurrentFx(param, state, back, device);
    ReportTimer(back, static_cast<std::uint16_t>(m_fxTimer), m_toMetrics.startTime);
}

void EffectPlayel::DoOverriddenRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device)
{
    Playel* const over = param.m_overridePlayel;
    // While the override is still fading, a running effect shrinks with it: here Modify goes from
    // the size to 0. An effect not yet in use does not start under an override and merely gives
    // back a finished timer.
    if (over && !over->Complete() && !state.Has(ParamState::Claimed | ParamState::Unavailable | ParamState::Locked)) {
        if (!Has(FlagInUse)) {
            Complete();
            return;
        }
        CalculateCurrentFxMetrics(back, device);
        if (over->IsModifiable())
            m_curMetrics.size = over->Modify(m_curMetrics.size, 0, m_unitId, this, param, state, &back);
        CalculateCurrentFx(param, state, back, device);
        ReportTimer(back, static_cast<std::uint16_t>(m_fxTimer), m_toMetrics.startTime);
        return;
    }
    PlayBack const* const overriding = param.m_overridePlayback;
    if (overriding && (overriding->m_flags & FxFlagEditor) && !(back.m_flags & FxFlagEditor))
        back.m_feedbackFlags |= FxFeedbackActive;
    if (state.Has(ParamState::Claimed | ParamState::Unavailable | ParamState::Locked))
        LoseParameter(param, state, back);
    else
        ClearFlags(FlagInUse);
}

void EffectPlayel::DoReleasingRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device)
{
    // An effect that is not acting on the parameter has nothing to fade out.
    if (!Has(FlagInUse)) {
        ReportTimer(back, TimerGone, 0);
        Remove();
        return;
    }
    // Besides the end of the fade, a unit conflict or a current size and offset equal to the
    // target's end the release, since nothing more would change.
    if (Complete() || (state.Has(ParamState::Written) && param.m_unit != m_unitId) ||
        (m_curMetrics.size == m_toMetrics.size && m_curMetrics.offset == m_toMetrics.offset)) {
        MarkRecord(device);
        ReportTimer(back, TimerGone, 0);
        Remove();
        return;
    }
    if (m_paused)
        return;
    if (state.Has(ParamState::Claimed | ParamState::Unavailable | ParamState::Locked)) {
        LoseParameter(param, state, back);
        return;
    }
    param.m_unit = static_cast<std::uint16_t>(m_unitId);
    state.m_status |= ParamState::Written;
    // Registers the override without marking it taken. An effect of another playback refreshed
    // afterwards therefore runs normally and grows through this playel's Modify while this one
    // shrinks.
    if ((back.m_flags & FxFlagTakesOverrides) &&
        !(state.m_override & (ParamState::OverrideRegistered | ParamState::OverrideTaken))) {
        param.m_overridePlayel = this;
        param.m_overridePlayback = &back;
        state.m_override |= ParamState::OverrideRegistered;
    }
    CalculateCurrentFxMetrics(back, device);
    CalculateCurrentFx(param, state, back, device);
    ReportTimer(back, TimerGone, 0);
}

// Turns the effect into a morph from its present metrics to size 0 on the given timer. It stays in
// the list until a later refresh finds the release done, and the returned successor lets the
// caller go on walking.
Playel* EffectPlayel::Release(PartTimer* timer, unsigned fadeMs, unsigned delayMs)
{
    Playel* const next = this->next();
    m_flags |= FlagReleasing;
    m_flags &= static_cast<std::uint16_t>(~FlagStarted);
    PartTimer* const old = m_timer;
    TakeTimer(timer);
    if (old)
        old->Release();
    m_delay = delayMs;
    m_fadeTime = fadeMs;
    // The release's morph starts at the end of its delay, so the sync tick moves there.
    m_syncTick = NowTicks() + Boss::EffectTicks(delayMs);
    m_fromMetrics.size = m_curMetrics.size;
    m_fromMetrics.period = m_curMetrics.period;
    m_fromMetrics.active = m_curMetrics.active;
    m_fromMetrics.offset = m_curMetrics.offset;
    m_fromMetrics.startTime = m_curMetrics.startTime;
    m_toMetrics.size = 0;
    return next;
}

bool EffectPlayel::Complete()
{
    if (!m_timer)
        return true;
    // A persistent timer is kept even after its time has passed.
    if (m_timer->m_persist || std::int64_t{m_timer->m_position} < std::int64_t{m_delay} + m_fadeTime)
        return false;
    GiveTimerBack();
    return true;
}

void EffectPlayel::Remove()
{
    GiveTimerBack();
    unlink();
    delete this;
}

unsigned EffectPlayel::Modify(unsigned a, unsigned b, unsigned, Playel*, PlayParam&, ParamState&, PlayBack*)
{
    // The delay is tested here because Fraction reports a zero fade as finished even before the
    // delay is over.
    return FadePlayel::Crossfade(LinearPath, a, b, InDelay() ? 0 : Fraction());
}

// Decides what becomes of an older effect on the same parameter. Without timer sync the two simply
// stack. A running one becomes the source of a morph, at once or after the delay; an idle one is
// flagged as releasing, and its next refresh removes it.
void EffectPlayel::Scan(Playel* other)
{
    if (other == this || !other->IsEffect() || other->m_paramIdx != m_paramIdx ||
        m_fxTimer == Lumadex::FxTimerSync_None)
        return;
    auto* const older = static_cast<EffectPlayel*>(other);
    if (older->Has(FlagInUse)) {
        m_morphSource = older;
        if (!m_delay)
            MorphFxParameter();
    } else {
        older->m_flags |= FlagReleasing;
    }
}

// Hands the parameter over from the old effect to this one without a jump in phase or size. Both
// then morph towards the same period, active part and offset on one timer, so they stay in step
// while the old one goes.
void EffectPlayel::MorphFxParameter()
{
    EffectPlayel* const old = m_morphSource;
    if (!old)
        return;
    std::uint32_t const now = NowTicks();
    m_paused = old->m_paused;
    m_fromMetrics.period = old->m_curMetrics.period;
    m_fromMetrics.active = old->m_curMetrics.active;
    m_fromMetrics.offset = old->m_curMetrics.offset;
    m_fromMetrics.fixedPoint = old->m_curMetrics.fixedPoint;
    // Places the start so that the source has the old phase at this tick: at tick 10000 with
    // period 1000, offset 0 and phase 0.25 it becomes 9750. The copied period already includes the
    // rate, hence Unity.
    m_fromMetrics.startTime = now - CalculateTime(m_fromMetrics, m_fromMetrics.fixedPoint, Unity);
    m_curMetrics.startTime = m_fromMetrics.startTime;
    m_curMetrics.period = m_fromMetrics.period;
    m_curMetrics.active = m_fromMetrics.active;
    m_curMetrics.offset = m_fromMetrics.offset;
    m_curMetrics.fixedPoint = m_fromMetrics.fixedPoint;
    // Comes after the source is complete and before the target start is copied to the old effect,
    // since it may move that start.
    CalculateCorrection();
    // With the same table this effect takes over the old size and the old one is emptied, or the
    // two would add up. With different tables the shapes cannot be blended, so the old one shrinks
    // to 0 while this one grows.
    if (old->m_toMetrics.tableId == m_toMetrics.tableId) {
        m_fromMetrics.size = old->m_curMetrics.size;
        old->m_curMetrics.size = old->m_fromMetrics.size = old->m_toMetrics.size = 0;
    } else {
        old->m_fromMetrics.size = old->m_curMetrics.size;
        old->m_toMetrics.size = 0;
    }
    // The old effect's morph starts now, with the new one's.
    old->m_syncTick = m_syncTick;
    old->m_fromMetrics.period = old->m_curMetrics.period;
    old->m_fromMetrics.active = old->m_curMetrics.active;
    old->m_fromMetrics.offset = old->m_curMetrics.offset;
    old->m_fromMetrics.fixedPoint = old->m_curMetrics.fixedPoint;
    old->m_fromMetrics.startTime =
        old->m_syncTick - CalculateTime(old->m_fromMetrics, old->m_fromMetrics.fixedPoint, Unity);
    old->m_toMetrics.period = m_toMetrics.period;
    old->m_toMetrics.active = m_toMetrics.active;
    old->m_toMetrics.offset = m_toMetrics.offset;
    old->m_toMetrics.startTime = m_toMetrics.startTime;
    old->m_flags |= FlagReleasing;
    old->m_correction = 0;
    old->m_fadeTime = m_fadeTime;
    old->m_delay = m_delay;
    PartTimer* const previous = old->m_timer;
    // The old effect takes its own use of the shared timer, so either playel can end first.
    old->TakeTimer(m_timer);
    if (previous)
        previous->Release();
    m_morphSource = nullptr;
}

void EffectPlayel::Update(Lumadex::Lkel const& element, PartTimer* timer, unsigned, PlayDevice&)
{
    if (!TakeEffect(element, true))
        return;
    std::uint32_t const now = NowTicks();
    // The morph begins from what is showing now. This has to be saved before TakeEffect overwrites
    // the target.
    m_fromMetrics = m_curMetrics;
    m_fromMetrics.startTime = now - CalculateTime(m_fromMetrics, m_fromMetrics.fixedPoint, Unity);
    TakeEffect(element, false);
    Lumadex::FadeDelayPath const in = element.GetTiming().inTimeData;
    m_delay = in.delay.data;
    m_fadeTime = in.fade.data;
    unsigned const path = in.path.id;
    m_pathId = path == 1 || path == 0 || path == FadePlayel::NoPath ? LinearPath : path;
    m_flags &= static_cast<std::uint16_t>(~FlagStarted);
    if (timer != m_timer) {
        PartTimer* const old = m_timer;
        TakeTimer(timer);
        if (old)
            old->Release();
    }
    if (m_timer && m_timer->m_rate == 0) {
        m_fadeTime = 0xFFFF;
        m_delay = 0;
    }
    // Uses the final delay, after the adjustment for a stopped timer.
    m_syncTick = now + Boss::EffectTicks(m_delay);
    // With a start of 0, CalculateCurrentFxMetrics does the search and the correction together on
    // the next refresh.
    if (m_toMetrics.startTime)
        CalculateCorrection();
}

void EffectPlayel::UpdateRate(int rate)
{
    // Moves the start so that the present phase holds at the new rate: phase 0.25 with offset 0
    // and period 1000 at double speed puts it 125 ticks back. Rate 0 leaves the start alone, and
    // the held phase is where a later rate resumes.
    if (rate != 0)
        m_toMetrics.startTime = NowTicks() - CalculateTime(m_toMetrics, m_curMetrics.fixedPoint, rate);
    m_rate = rate;
}

void EffectPlayel::Pause(bool on)
{
    if (on == m_paused)
        return;
    m_paused = on;
    // Setting the same rate again re-anchors the start to the held phase; otherwise the effect
    // would jump ahead by the time it was paused.
    if (!on)
        UpdateRate(m_rate);
}

// Lists the parameters of three consecutive functions, in function order, for the two functions
// tested below. At most three are stored, and NoParam ends the list, so the array needs four
// places.
void AbstractEffectPlayel::InitChannels(PlayDevice& device)
{
    if (m_funcId != FxHueFunc && m_funcId != FxSaturationFunc)
        return;
    unsigned n = 0;
    for (unsigned function = FxCyanFunc; function < FxCyanFunc + 3; ++function)
        for (PlayParam const& param : device.m_params)
            if (param.Config().m_funcId == function && n < 3)
                m_cmyParamIdx[n++] = static_cast<std::uint8_t>(param.Config().m_paramIdx);
    m_cmyParamIdx[n] = NoParam;
}

// Follows the base class but turns some claimed partners into locked ones, and neither marks the
// feedback record nor reports a timer.
void AbstractEffectPlayel::DoNormalRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device,
                                           bool overridden)
{
    if (InDelay() && m_fromMetrics.size == 0)
        return;
    if (state.Has(ParamState::Claimed | ParamState::Unavailable | ParamState::Locked)) {
        PlayBack* const owner = param.m_ltpOwner;
        if (LoseParameter(param, state, back))
            return;
        if (owner && (owner->m_flags & FxFlagEditor) && !(back.m_flags & FxFlagEditor))
            back.m_feedbackFlags |= FxFeedbackActive;
        return;
    }
    if (state.Has(ParamState::Written) && param.m_unit != m_unitId)
        return;
    param.m_unit = static_cast<std::uint16_t>(m_unitId);
    state.m_status |= ParamState::Written;
    if (!Has(FlagInUse) && m_toMetrics.nShots == 0) {
        if (m_delay && m_morphSource)
            MorphFxParameter();
        m_flags |= FlagStarted;
    }
    RegisterFxOverride(state, param, back, this);
    std::uint64_t claimed = 0;
    ClaimFxPartners(device, param, back, &claimed);
    // Partners from m_cmyParamIdx that this call newly claimed change from Claimed to Locked,
    // which makes later ClaimFxPartners calls pass over them. Those claimed earlier keep their
    // status.
    for (std::uint8_t const* index = m_cmyParamIdx; *index != NoParam; ++index)
        if (*index < 64 && (claimed & (std::uint64_t{1} << *index)))
            device.m_states[*index].m_status = static_cast<std::uint8_t>(
                (device.m_states[*index].m_status & ~ParamState::Claimed) | ParamState::Locked);
    SetFlags(FlagInUse);
    back.m_feedbackFlags |= m_paused ? FxFeedbackPaused : FxFeedbackRunning;
    CalculateCurrentFxMetrics(back, device);
    if (overridden && param.m_overridePlayel)
        m_curMetrics.size = param.m_overridePlayel->Modify(0, m_curMetrics.size, m_unitId, this, param, state, &back);
    CalculateCurrentFx(param, state, back, device);
}

Os::Log::Context const& FxSyncLogContext()
{
    // Built on the first call, so it does not depend on the order in which static objects of
    // different sources are set up.
    static Os::Log::Context const context("FxSync", pb::PBLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& FxTimingLogContext()
{
    static Os::Log::Context const context("FxTiming", pb::PBLogContext(), Os::Log::AllButDebug);
    return context;
}
