/*
 * Moves one parameter from a start value to a programmed end along a crossfade path, at the pace
 * of a use-counted part timer. Init and Update turn a programmed element into an end value, unit,
 * delay, fade time and path, and SetupStartVal picks where the fade begins. GeneralValue and
 * CalculateCurrentMapVal then work out the value at the timer's position, and
 * CalculateCurrentHtpState lets it compete for the parameter. A map element has no fixed target:
 * it is read from a plot through two process-wide hooks at each calculation. Scan, Release and
 * Remove take fades off the parameter and may delete them, so a caller has to fetch the next list
 * entry beforehand.
 */
#include "playback/merrow/playels/fadeplayel.h"
#include "playback/merrow/playels/fadeplayel_inline.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/parttimer.h"
#include "playback/merrow/playback.h"
#include "playback/merrow/playparam.h"

#include "lightinglayer/lumadex/abstract/colourspaces.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_path.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_table.h"
#include "playback/playback/feedback/pb_log.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/fixed.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace {

using Basic = Lumadex::LkelBasicData;

// The 16-bit form of "no plot" in a map setting. It is widened to NoId before it is stored or
// compared, so the value code has one marker to test.
constexpr unsigned int NoPlot16 = 0xFFFF;
// Cyan, magenta and yellow have consecutive ids from CyanFunc, and red, green and blue from
// RedFunc. An offset of 0 to 2 therefore pairs a colour with its complement: 10 goes with 173.
constexpr unsigned int IntensityFunc = 1, CyanFunc = 9, HueFunc = 29, SaturationFunc = 30, RedFunc = 172;

// Null until SetMapHooks runs; a map then works with OpaqueBlack and a channel value of 0. The two
// are published one after the other and not as a pair, so the reader tests each by itself.
std::atomic<std::uint32_t (*)(std::uint32_t, std::uint32_t)> g_composite{nullptr};
std::atomic<std::int32_t (*)(std::uint32_t, std::int32_t)> g_channelValue{nullptr};

// Gives a plain pointer into the cache, which keeps the ownership. An unknown id gives null, so a
// caller has to test the result.
template <class T>
T const* FromCache(HookVector<T> const& cache, unsigned int id)
{
    auto const it = cache.find(id);
    return it == cache.end() ? nullptr : it->second.get();
}

// The device's first parameter of the function; -1 for none.
int IndexOf(PlayDevice const& device, unsigned int funcId)
{
    for (std::size_t i = 0; i < device.m_params.size(); ++i)
        if (device.m_params[i].Config().m_funcId == funcId)
            return static_cast<int>(i);
    return -1;
}

// The span of a parameter's feature: its first and last unit value.
struct Span {
    double low = 0;
    double high = 0xFFFF;
};

// The high end is inclusive: a minimum of 100 with a range of 50 spans 100 to 150. A feature the
// library does not know keeps the full 16-bit span.
Span SpanOf(PlayParam const& param, unsigned int feature)
{
    Span span;
    if (Lumadex::ParamFeature const* f = param.LibraryFeature(feature)) {
        span.low = f->unitMin.data;
        span.high = span.low + f->unitRange.data;
    }
    return span;
}

unsigned int DefaultOf(PlayParam const& param, unsigned int feature)
{
    Lumadex::ParamFeature const* f = param.LibraryFeature(feature);
    return f ? f->defaultVal.data : param.m_defaultVal;
}

// Ownership by a playback is the test. The colour conversions below either skip a parameter
// without an owner or use its default in place of its held level.
bool Played(PlayParam const& param)
{
    return param.m_owner != nullptr;
}

// Clamping comes before the cast because converting an out-of-range double to an integer is
// undefined: 70000.9 gives 65535 and -3.2 gives 0.
unsigned short ToUnitValue(double v)
{
    return static_cast<unsigned short>(std::clamp(std::trunc(v), 0.0, 65535.0));
}

// The programmed feature of the setting: a value's packed index, the first
// byte of an effect or offset, a map's feature byte.
unsigned int SettingFeature(Lumadex::Lkel const& element)
{
    switch (element.Header().GetSettingType()) {
    case Basic::VALUE_SETTING:
        return element.GetSetting(Lumadex::Lkel::Value::FeatureId);
    case Basic::EFFECT_SETTING:
        return element.GetSetting(Lumadex::Lkel::Effect::FeatureId);
    case Basic::OFFSET_SETTING:
        return element.GetSetting(Lumadex::Lkel::Offset::FeatureId);
    case Basic::MAP_SETTING:
        return element.GetSetting(Lumadex::Lkel::Map::FeatureId);
    default:
        return 0;
    }
}

// Null for an unknown function as well as for an index past its features; Init and Update then use
// unit 0.
Lumadex::Feature const* FunctionFeature(unsigned int funcId, unsigned int feature)
{
    Lumadex::Function const* function = FromCache(_hFunction, funcId);
    return function && feature < function->features.size() ? &function->features[feature] : nullptr;
}

} // namespace

void FadePlayel::SetMapHooks(MapHooks const& hooks)
{
    g_composite.store(hooks.composite, std::memory_order_release);
    g_channelValue.store(hooks.channelValue, std::memory_order_release);
}

// Frees the held fade but does not touch the timer. Its use has to be given back before the
// delete, as Remove does for itself and Scan does for a fade it takes to hold.
FadePlayel::~FadePlayel()
{
    DropHeld();
}

PlayParam& FadePlayel::ParamOf(PlayDevice& device, unsigned index)
{
    return device.m_params[index];
}

ParamState& FadePlayel::StateOf(PlayDevice& device, unsigned index)
{
    return device.m_states[index];
}

// The held fade is owned here. The member is cleared before the delete, so nothing that runs
// during the destruction can reach the dying object through it.
void FadePlayel::DropHeld()
{
    if (m_heldPlayel) {
        Playel* const held = m_heldPlayel;
        m_heldPlayel = nullptr;
        delete held;
    }
}

// Balances one AddUse from TakeTimer. Clearing the pointer makes a second call do nothing, so
// paths that overlap, such as Complete followed by Remove, release a use once.
void FadePlayel::GiveTimerBack()
{
    if (m_timer) {
        m_timer->Release();
        m_timer = nullptr;
    }
}

// Overwrites the pointer without releasing what was there: Release and Update give the old timer
// back first, and Init expects to find none. A null timer is allowed and makes the fade count as
// complete.
void FadePlayel::TakeTimer(PartTimer* timer)
{
    m_timer = timer;
    if (m_timer)
        m_timer->AddUse();
}

void FadePlayel::Init(PlayDevice& device, unsigned paramIdx, unsigned short funcId, PartTimer* timer,
                      Lumadex::Lkel const& element, bool backwards, unsigned ms, unsigned cueId, bool fixedTime,
                      bool isMap)
{
    m_paramIdx = static_cast<std::uint8_t>(paramIdx);
    m_funcId = funcId;
    m_isMap = isMap;
    DropHeld();
    TakeTimer(timer);
    if (timer && timer->m_fadeType == FADE_MARK)
        m_flags |= FlagMarkTimer;

    unsigned int feature = SettingFeature(element);
    // An unknown function or an index past its features falls back on feature 0, so the index
    // stored below suits later lookups.
    Lumadex::Function const* function = FromCache(_hFunction, funcId);
    if (!function || feature >= function->features.size())
        feature = 0;
    m_featureIdx = static_cast<std::uint8_t>(feature);
    Lumadex::Feature const* f = FunctionFeature(funcId, feature);
    unsigned int const featureUnit = f ? f->GetUnitId() : 0;
    if (element.Header().GetSettingType() == Basic::MAP_SETTING) {
        unsigned int const plot = element.GetSetting(Lumadex::Lkel::Map::Plot);
        m_plotId = plot == NoPlot16 ? NoId : plot;
        m_fixId = device.m_fixture;
        m_channel = static_cast<std::uint8_t>(element.GetSetting(Lumadex::Lkel::Map::ColourChannel));
        m_unitId = static_cast<std::uint16_t>(featureUnit);
        // Only a stand-by for a map, whose real target comes from the plot in
        // CalculateCurrentMapVal.
        m_endVal = f ? f->defaultValue.data : 0;
    } else {
        m_plotId = m_fixId = NoId;
        m_channel = 0;
        // A value with the IsPercent flag is kept under unit 0 instead of the feature's own unit.
        // Update looks for that same 0 when it decides whether the element has changed.
        bool const raw = element.Header().GetSettingType() == Basic::VALUE_SETTING &&
                         element.GetSetting(Lumadex::Lkel::Value::IsPercent);
        m_unitId = static_cast<std::uint16_t>(raw ? 0 : featureUnit);
        m_endVal = element.Header().GetSettingType() == Basic::VALUE_SETTING
                       ? static_cast<std::uint16_t>(element.GetSetting(Lumadex::Lkel::Value::Data))
                       : 0;
    }

    Lumadex::Timing const timing = element.GetTiming();
    Lumadex::FadeDelayPath const& times = backwards ? timing.outTimeData : timing.inTimeData;
    std::uint32_t const fade = times.fade.data;
    std::uint32_t const delay = times.delay.data;
    unsigned int path = times.path.id;
    if (fixedTime) {
        m_delay = 0;
        m_fadeTime = ms;
        // Path 1 asks SetupPathId for the feature's own path. A fade of a fixed time goes linear
        // instead, while any other programmed path is kept.
        if (path == 1)
            path = LinearPath;
    } else {
        m_delay = delay;
        m_fadeTime = fade;
        // The time already run is taken off the delay first and then off the fade. With a delay of
        // 1000 and a fade of 2000, 400 ms leaves a delay of 600 and the whole fade, while 1500 ms
        // leaves no delay and 1500 of the fade.
        if (ms && (fade || delay)) {
            if (delay >= ms) {
                m_delay = delay - ms;
            } else {
                m_delay = 0;
                // Signed 64-bit arithmetic lets a late start go below zero: 1000 + 2000 - 3500 is
                // -500. A fade programmed longer than LateFadeMs is never cut below LateFadeMs, so
                // it does not jump when joined late; a shorter one may shrink to 0.
                std::int64_t const left = std::int64_t{delay} + fade - ms;
                if (left <= 0)
                    m_fadeTime = fade > LateFadeMs ? LateFadeMs : 0;
                else if (left < LateFadeMs && fade > LateFadeMs)
                    m_fadeTime = LateFadeMs;
                else
                    m_fadeTime = static_cast<std::uint32_t>(left);
            }
        }
    }
    SetupPathId(device, static_cast<unsigned short>(path), backwards, element);
    unsigned int const palette = element.Header().GetSettingPaletteId();
    m_paletteId = palette == Basic::NoPalette ? NoId : palette;
    m_cueId = cueId;
}

// Path 1 resolves to the path of the parameter's feature, or to linear when the feature is missing
// or itself says 1. Path 0 and NoPath are linear too. Only a path found through the feature is
// reversed for a backwards move; an explicit one is used as programmed.
void FadePlayel::SetupPathId(PlayDevice& device, unsigned short pathId, bool backwards, Lumadex::Lkel const&)
{
    if (pathId == 1) {
        Lumadex::ParamFeature const* f =
            m_paramIdx < device.m_params.size() ? device.m_params[m_paramIdx].LibraryFeature(m_featureIdx) : nullptr;
        unsigned int path = f ? f->crossfadePathId.id : 1;
        if (path == 1)
            path = LinearPath;
        if (backwards)
            path = Lumadex::CrossfadePath::ReversePath(Lumadex::CrossfadePathId(path)).id;
        m_pathId = static_cast<std::uint16_t>(path);
    } else if (pathId == 0 || pathId == NoPath) {
        m_pathId = LinearPath;
    } else {
        m_pathId = pathId;
    }
}

unsigned FadePlayel::Fraction() const
{
    return FractionAt(m_timer, m_delay, m_fadeTime);
}

// Without a timer there is no delay. Both sides are widened so that they compare by value whatever
// their signedness; a position equal to the delay is already past it.
bool FadePlayel::InDelay() const
{
    return m_timer && std::int64_t{m_timer->m_position} < std::int64_t{m_delay};
}

// A path without a table, or with an invalid one, fades linearly instead of failing.
unsigned FadePlayel::CrossfadeByTable(unsigned path, unsigned start, unsigned end, unsigned progress)
{
    Lumadex::CrossfadeTable const* table = FromCache(_hCrossfadeTable, path);
    if (table && table->IsValidTable())
        return table->Crossfade(start, end, progress);
    return Lumadex::CrossfadeTable::CrossfadeLinear(start, end, progress) & 0xFFFF;
}

// The fader scales the distance from zeroPercent and not from 0, so a value at zeroPercent stays
// there at any level. Only a ranged intensity follows the fader all the way; other parameters keep
// their full value until the scaled result lands exactly on zeroPercent.
unsigned FadePlayel::ScaleByFader(unsigned current, PlayParam const& param, PlayBack const& back)
{
    std::int32_t const zero = PlaybackFader::zeroPercent;
    std::int32_t const s = SMulSIRes16(static_cast<std::int32_t>(current) - zero, back.m_faderLevel) + zero;
    if ((param.m_kindFlags & PlayParam::KindRangedIntensity) || s == zero)
        return static_cast<unsigned>(s);
    return current;
}

// An unknown unit counts as continuous, so it does not hold.
bool FadePlayel::UnitHolds(unsigned unitId)
{
    Lumadex::Unit const* unit = FromCache(_hUnit, unitId);
    return unit && unit->fadeType != Lumadex::UnitType::Continuous;
}

// More than a query: on reaching the end it gives up the timer and the held fade, and later calls
// then return at the first test. A delay of 500 and a fade of 2000 complete at position 2500,
// unless the timer persists. A false result guarantees that m_timer is set.
bool FadePlayel::Complete()
{
    if (!m_timer)
        return true;
    if (std::int64_t{m_timer->m_position} < std::int64_t{m_delay} + m_fadeTime || m_timer->m_persist)
        return false;
    GiveTimerBack();
    DropHeld();
    return true;
}

// The object is gone on return. It has to leave the list before the delete, or its neighbours
// would point at freed memory.
void FadePlayel::Remove()
{
    GiveTimerBack();
    DropHeld();
    unlink();
    delete this;
}

Playel* FadePlayel::Release(PartTimer* timer, unsigned fadeMs, unsigned delayMs)
{
    // Read before anything else, because Remove deletes this object and its link with it.
    Playel* const next = this->next();
    // A fade that never got in use has nothing on the parameter to fade out, and one without fade
    // and delay has no time to do it in, so both go at once.
    if (!Has(FlagInUse) || (!fadeMs && !delayMs)) {
        Remove();
        return next;
    }
    m_flags |= FlagReleasing;
    GiveTimerBack();
    TakeTimer(timer);
    m_delay = delayMs;
    m_fadeTime = fadeMs;
    if (UnitHolds(m_unitId) && timer && timer->m_fadeType != FADE_MANUAL_RELEASE)
        m_pathId = 4;
    m_flags &= static_cast<std::uint16_t>(~FlagStarted);
    return next;
}

// May delete `other` or take it out of the list, so a caller walking the list needs its successor
// first. The tests are ordered: a map to be held is taken before the checks that could spare or
// remove it.
void FadePlayel::Scan(Playel* other)
{
    if (other == this || other->m_paramIdx != m_paramIdx || other->m_funcId != m_funcId)
        return;
    if (other->IsLtpFade() || other->IsHtpFade()) {
        auto* const fade = static_cast<FadePlayel*>(other);
        // A value fading in over a map keeps the map alive as a moving start, which GeneralValue
        // reads again for each value. Without its timer the held map counts as complete and gives
        // its plain level. Any fade held before is dropped first, as there is room for one.
        if (!m_isMap && fade->m_isMap) {
            fade->unlink();
            fade->GiveTimerBack();
            DropHeld();
            m_heldPlayel = fade;
            return;
        }
        // A fade that is in use and already releasing is left to run out by itself.
        if ((other->m_flags & (FlagInUse | FlagReleasing)) == (FlagInUse | FlagReleasing))
            return;
        if (m_delay) {
            // With a delay of its own, this fade removes the other only if its delay ends first.
            // Starts of 1000 and 1200 with delays of 500 and 400 end at 1500 and 1600; the
            // difference is -100, so the other goes. Taking the sign of the difference, instead of
            // comparing the sums, keeps the order across a clock wrap.
            bool const earlier = m_timer && other->m_timer &&
                                 static_cast<std::int32_t>((m_timer->m_start + m_delay) -
                                                           (other->m_timer->m_start + other->m_delay)) < 0;
            if (!earlier)
                return;
        }
        other->Remove();
        return;
    }
    if (other->IsAssert() && !InDelay())
        other->Remove();
}

void FadePlayel::Update(Lumadex::Lkel const& element, PartTimer* timer, unsigned, PlayDevice& device)
{
    m_flags |= FlagUpdated;
    unsigned int const palette = element.Header().GetSettingPaletteId();
    m_paletteId = palette == Basic::NoPalette ? NoId : palette;
    // Asked once and kept, because the call may give the timer back. The code below therefore
    // tests m_timer again before using it.
    bool const complete = Complete();
    if (!complete && InDelay()) {
        OS_LOG(FadePlayelLogContext(), Os::Log::Debug, "This playEl is in a m_delay..\n");
        // While this fade waits, those after it on the same parameter may still be in place, as
        // Scan can spare them during a delay, so they get the updated mark too.
        for (Playel* p = next(); p; p = p->next())
            if (p->m_paramIdx == m_paramIdx)
                p->m_flags |= FlagUpdated;
    }
    Lumadex::FadeDelayPath const in = element.GetTiming().inTimeData;
    Basic::SettingType const type = element.Header().GetSettingType();
    unsigned int feature = SettingFeature(element);
    // Stays false for settings other than values and maps, which therefore always take the full
    // path below.
    bool same = false;
    if (type == Basic::VALUE_SETTING) {
        bool const raw = element.GetSetting(Lumadex::Lkel::Value::IsPercent) != 0;
        same = !m_isMap && feature == m_featureIdx && element.GetSetting(Lumadex::Lkel::Value::Data) == m_endVal &&
               (!raw || m_unitId == 0);
    } else if (type == Basic::MAP_SETTING) {
        unsigned int const plot = element.GetSetting(Lumadex::Lkel::Map::Plot);
        same = m_isMap && feature == m_featureIdx && (plot == NoPlot16 ? NoId : plot) == m_plotId &&
               m_fixId == device.m_fixture && element.GetSetting(Lumadex::Lkel::Map::ColourChannel) == m_channel;
    }
    if (same) {
        // With an unchanged target only the times of a running fade are taken over, and its timer
        // and start stay as they are. A new delay alone matters only while the old one is still
        // running.
        if (!complete && m_timer && m_timer->m_rate != 0 &&
            ((InDelay() && m_delay != in.delay.data) || m_fadeTime != in.fade.data)) {
            m_delay = in.delay.data;
            m_fadeTime = in.fade.data;
        }
        return;
    }
    Lumadex::Function const* function = FromCache(_hFunction, m_funcId);
    if (!function || feature >= function->features.size())
        feature = 0;
    m_featureIdx = static_cast<std::uint8_t>(feature);
    Lumadex::Feature const* f = FunctionFeature(m_funcId, feature);
    if (type == Basic::MAP_SETTING) {
        m_isMap = true;
        unsigned int const plot = element.GetSetting(Lumadex::Lkel::Map::Plot);
        m_plotId = plot == NoPlot16 ? NoId : plot;
        m_fixId = device.m_fixture;
        m_channel = static_cast<std::uint8_t>(element.GetSetting(Lumadex::Lkel::Map::ColourChannel));
    } else if (type == Basic::VALUE_SETTING) {
        m_isMap = false;
        m_endVal = static_cast<std::uint16_t>(element.GetSetting(Lumadex::Lkel::Value::Data));
        m_unitId = static_cast<std::uint16_t>(
            element.GetSetting(Lumadex::Lkel::Value::IsPercent) ? 0 : (f ? f->GetUnitId() : 0));
    }
    // A fade that completed above has already dropped its timer, so any timer passed in counts as
    // new here. When both are the same, no use is added, which keeps the count balanced.
    if (timer != m_timer) {
        m_flags &= static_cast<std::uint16_t>(~FlagStarted);
        GiveTimerBack();
        TakeTimer(timer);
    }
    SetupPathId(device, static_cast<unsigned short>(in.path.id), false, element);
    if (m_timer && m_timer->m_rate == 0) {
        m_fadeTime = 0xFFFF;
        m_delay = 0;
    } else {
        m_delay = in.delay.data;
        m_fadeTime = in.fade.data;
    }
}

void FadePlayel::SetupStartVal(PlayParam& param, PlayBack& back, PlayDevice& device)
{
    // Levels in another unit cannot be compared with this fade's end, so the fade starts from the
    // default of its own feature.
    if (m_unitId != param.m_unit) {
        m_startVal = static_cast<std::uint16_t>(m_featureIdx != param.m_defaultFeature ? DefaultOf(param, m_featureIdx)
                                                                                       : param.m_defaultVal);
        return;
    }
    unsigned short converted = 0;
    // Tried before the parameter's own levels: the colour on stage may come from the fixture's
    // other colour system, and the fade should begin at that colour.
    if (TransformStartVal(device, m_funcId, converted)) {
        m_startVal = converted;
        return;
    }
    std::uint32_t start;
    // A value fade starts from the default if another playback owns the intensity by HTP. If its
    // own playback is the owner it starts from the held level, as does a release not caught by the
    // first case. Otherwise, and for a map that is not releasing, it is the base level.
    if (param.m_owner && param.IsIntensity()) {
        if (!m_isMap && param.m_owner != &back && param.m_owner == param.m_htpOwner)
            start = param.m_defaultVal;
        else if ((!m_isMap && param.m_owner == &back) || Has(FlagReleasing))
            start = param.m_heldLevel;
        else
            start = param.m_baseLevel;
    } else if (!param.m_owner && param.IsReleasable()) {
        start = param.m_defaultVal;
    } else {
        start = param.m_heldLevel;
    }
    m_startVal = static_cast<std::uint16_t>(start);
}

// Converts what the fixture shows through other parameters into a start value for funcId. On false
// `out` is untouched and the caller goes on with the plain levels.
bool FadePlayel::TransformStartVal(PlayDevice& device, unsigned short funcId, unsigned short& out)
{
    auto const param = [&device](int index) -> PlayParam const& { return device.m_params[index]; };
    if (funcId >= CyanFunc && funcId <= CyanFunc + 2) {
        int const rgb = IndexOf(device, RedFunc + (funcId - CyanFunc));
        if (rgb < 0 || !Played(param(rgb)))
            return false;
        PlayParam const& c = param(rgb);
        // The complement within the span: with a top of 65535, a default of 0 and red held at
        // 20000, cyan starts at 45535.
        out = ToUnitValue(SpanOf(c, c.m_feature).high + c.m_defaultVal - c.m_heldLevel);
        return true;
    }
    if (funcId >= RedFunc && funcId <= RedFunc + 2) {
        int const cmy = IndexOf(device, CyanFunc + (funcId - RedFunc));
        if (cmy < 0 || !Played(param(cmy)))
            return false;
        PlayParam const& c = param(cmy);
        double const cHigh = SpanOf(c, c.m_feature).high;
        int const intensity = IndexOf(device, IntensityFunc);
        if (intensity < 0) {
            out = ToUnitValue(cHigh + c.m_defaultVal - c.m_heldLevel);
            return true;
        }
        PlayParam const& i = param(intensity);
        Span const span = SpanOf(i, i.m_feature);
        // The complement is scaled by the intensity: with a top of 65535, cyan held at 15535 and
        // intensity at half, red starts at 25000. An empty span counts as full intensity and
        // avoids a division by zero.
        double const level = span.high > span.low ? (i.m_heldLevel - span.low) / (span.high - span.low) : 1.0;
        out = ToUnitValue(std::trunc(level * (cHigh - c.m_heldLevel)) + c.m_defaultVal);
        return true;
    }
    int const cmy[3] = {IndexOf(device, CyanFunc), IndexOf(device, CyanFunc + 1), IndexOf(device, CyanFunc + 2)};
    int const rgb[3] = {IndexOf(device, RedFunc), IndexOf(device, RedFunc + 1), IndexOf(device, RedFunc + 2)};
    int const hs[2] = {IndexOf(device, HueFunc), IndexOf(device, SaturationFunc)};
    auto const all = [](int const* indexes, int n) {
        for (int k = 0; k < n; ++k)
            if (indexes[k] < 0)
                return false;
        return true;
    };
    // Indexes the parameters directly, so all() has to pass for the same set first; a missing
    // function has index -1.
    auto const anyPlayed = [&](int const* indexes) {
        return Played(param(indexes[0])) || Played(param(indexes[1])) || Played(param(indexes[2]));
    };
    // An intensity nobody plays starts at the top of its default feature when red, green or blue
    // is played and LTP has taken one of the CMY, hue or saturation partners.
    if (funcId == IntensityFunc) {
        int const self = IndexOf(device, IntensityFunc);
        if (self < 0 || Played(param(self)) || !all(rgb, 3) || !anyPlayed(rgb) || !all(cmy, 3) || !all(hs, 2))
            return false;
        bool taken = false;
        for (int index : {cmy[0], cmy[1], cmy[2], hs[0], hs[1]})
            taken = taken || device.m_states[index].Has(ParamState::LtpTaken);
        if (!taken)
            return false;
        PlayParam const& i = param(self);
        out = ToUnitValue(SpanOf(i, i.m_defaultFeature).high);
        return true;
    }
    if (funcId != HueFunc && funcId != SaturationFunc)
        return false;
    int const self = IndexOf(device, funcId);
    if (self < 0 || Played(param(self)))
        return false;
    Lumadex::RGB colour;
    int* const channels[3] = {&colour.r, &colour.g, &colour.b};
    if (all(cmy, 3) && anyPlayed(cmy)) {
        PlayParam const& y = param(cmy[2]);
        Span const yellow = SpanOf(y, 0);
        // Stretches the yellow span to 24 bits for all three channels: over 0 to 65535 an amount
        // of 32768 becomes 8388735. An empty span gives scale 0 and so black. A channel nobody
        // plays joins in with its default.
        double const scale = yellow.high > yellow.low ? 0xFFFFFF / (yellow.high - yellow.low) : 0;
        for (int k = 0; k < 3; ++k) {
            PlayParam const& c = param(cmy[k]);
            double const amount = SpanOf(c, 0).high - (Played(c) ? c.m_heldLevel : c.m_defaultVal);
            *channels[k] = static_cast<int>(std::clamp(amount * scale, 0.0, double{0xFFFFFF}));
        }
    } else if (all(rgb, 3) && anyPlayed(rgb)) {
        PlayParam const& b = param(rgb[2]);
        Span const blue = SpanOf(b, 0);
        double const scale = blue.high > blue.low ? 0xFFFFFF / (blue.high - blue.low) : 0;
        for (int k = 0; k < 3; ++k) {
            PlayParam const& c = param(rgb[k]);
            double const amount = (Played(c) ? c.m_heldLevel : c.m_defaultVal) - SpanOf(c, 0).low;
            *channels[k] = static_cast<int>(std::clamp(amount * scale, 0.0, double{0xFFFFFF}));
        }
    } else {
        return false;
    }
    Lumadex::XfHS const converted = Lumadex::RGBtoXfHS(colour);
    double const value = funcId == HueFunc ? converted.h : converted.s;
    PlayParam const& target = param(self);
    Span const span = SpanOf(target, target.m_defaultFeature);
    // Maps the 24-bit result back onto the target's span: 0 gives its low end and 0xFFFFFF its
    // high end.
    out = ToUnitValue(span.low + value / 0xFFFFFF * (span.high - span.low));
    return true;
}

// Marks the fade to go the short way round when the feature can wrap and the ends are more than
// half a turn apart. On a span of 0 to 65535, 60000 to 5000 is 55000 apart, over the half of
// 32768, so it wraps; exactly half goes direct. The flag is cleared otherwise, as it may be left
// from an earlier start.
void FadePlayel::SetupWrapXFadeFlag(PlayParam& param, unsigned start, unsigned end)
{
    Lumadex::ParamFeature const* f = param.LibraryFeature(m_featureIdx);
    std::uint32_t const period = f ? std::uint32_t{f->unitRange.data} + 1 : 0;
    if (f && f->canWrap &&
        static_cast<std::uint32_t>(std::abs(static_cast<int>(start) - static_cast<int>(end))) > period / 2)
        m_flags |= FlagWrapXFade;
    else
        m_flags &= static_cast<std::uint16_t>(~FlagWrapXFade);
}

// The span of a range is inclusive, so a full turn is one more than its
// width: 0 to 0xFFFF turns in 0x10000 steps.
unsigned FadePlayel::CalculateWrapXFadeVal(unsigned start, unsigned end, PlayParam& param, unsigned progress)
{
    Lumadex::ParamFeature const* f = param.LibraryFeature(m_featureIdx);
    std::int64_t const r = f ? std::int64_t{f->unitRange.data} + 1 : 0x10000;
    std::int64_t const l = f ? f->unitMin.data : 0;
    std::int64_t const s = start;
    std::int64_t const e = end;
    std::int64_t result;
    if (s < e) {
        // Going down through the low end. From 5000 to 60000 the way is 5000 + 65536 - 60000 =
        // 10536 steps; halfway on a linear path is 5268, which passes 0 and comes out at 65268.
        // The path shapes this short distance and not the raw values.
        std::int64_t const d = s + r - e;
        std::int64_t const k = Crossfade(m_pathId, 0, static_cast<unsigned>(d), progress);
        result = k < s - l ? s - k : s + r - k;
    } else {
        std::int64_t const d = e + r - s;
        std::int64_t const k = Crossfade(m_pathId, 0, static_cast<unsigned>(d), progress);
        result = k < r + l - s ? s + k : s + k - r;
    }
    return static_cast<unsigned>(result) & 0xFFFF;
}

// Out of line, so that the direct path inlines into its callers alone.
[[gnu::noinline]] void FadePlayel::GeneralValue(unsigned& current, unsigned& progress, PlayParam& param, PlayBack& back)
{
    // These results stand for a completed fade. The progress also stays at 0x10000 during the
    // delay; only a running fade replaces it with its fraction.
    progress = 0x10000;
    current = m_endVal;
    if (Complete())
        return;
    // The held map may have changed since the last value, so the start is read again each time.
    // Scan puts nothing but fades here, which the cast relies on.
    if (m_heldPlayel) {
        unsigned heldProgress = 0;
        m_startVal =
            static_cast<std::uint16_t>(static_cast<FadePlayel*>(m_heldPlayel)->CalculateCurrentMapVal(heldProgress));
    }
    if (InDelay()) {
        current = m_startVal;
        return;
    }
    progress = Fraction();
    current = Has(FlagWrapXFade) ? CalculateWrapXFadeVal(m_startVal, m_endVal, param, progress)
                                 : Crossfade(m_pathId, m_startVal, m_endVal, progress);
    if (m_timer && m_timer->m_fadeType != FADE_UPDATE)
        back.m_feedbackFlags |= 0x1;
}

void FadePlayel::CalculateValues(unsigned& current, unsigned& scaled, PlayParam& param, ParamState&, PlayBack& back,
                                 unsigned& progress)
{
    ValuesNow(current, scaled, param, back, progress);
}

// Goes from the plot's colour to one channel, then to an actual value, to a level in the feature's
// unit and, while fading, to a crossfade from the start value. An unknown unit gives level 0.
unsigned FadePlayel::CalculateCurrentMapVal(unsigned& progress)
{
    auto const composite = g_composite.load(std::memory_order_acquire);
    auto const channelValue = g_channelValue.load(std::memory_order_acquire);
    std::uint32_t const colour = composite && m_plotId != NoId ? composite(m_plotId, m_fixId) : OpaqueBlack;
    std::int32_t channel = m_channel;
    // An invalid channel is replaced by the function's default one. If there is none either, the
    // error is logged and the programmed number is passed on.
    if (!Lumadex::IsValid(static_cast<Lumadex::ColourChannel>(channel))) {
        Lumadex::ColourChannel const fallback = Lumadex::Preferences::GetDefaultColourChannel(m_funcId);
        if (Lumadex::IsValid(fallback)) {
            OS_LOG(FadePlayelLogContext(), Os::Log::Debug,
                   "Invalid channel=" << channel << " programmed, using default channel=" << int{fallback});
            channel = fallback;
        } else {
            qor::text_base<char> text(Os::Log::TextCapacity, 0);
            text << "Invalid channel=" << channel << " programmed, no default colour channel for funcId=" << m_funcId
                 << "\n"
                 << qor::runtime(L"FadePlayel").gcallstack(0).c_str();
            OS_LOG_TEXT(FadePlayelLogContext(), Os::Log::Error, text);
        }
    }
    std::int32_t const act = channelValue ? channelValue(colour, channel) : 0;
    Lumadex::Unit const* unit = FromCache(_hUnit, m_unitId);
    unsigned level = unit ? unit->ActVal2UnitVal(act) : 0;
    // Complete has to be tested first: false means there is a timer to read. Progress is written
    // only inside this branch, so a caller sets it beforehand.
    if (!Complete() && m_timer->m_fadeType != FADE_MANUAL_RELEASE && m_timer->m_fadeType != FADE_RELEASE &&
        !InDelay()) {
        progress = Fraction();
        level = Crossfade(m_pathId, m_startVal, level, progress);
    }
    return level;
}

// OverrideTaken ends repeated calls early. If it has been cleared while OverrideRegistered is
// still set, the override is taken again but the playel and playback registered first are kept.
void FadePlayel::RegisterOverride(ParamState& state, PlayParam& param, PlayBack& back)
{
    if (!(back.m_flags & 0x0001) || (state.m_override & ParamState::OverrideTaken))
        return;
    state.m_override |= ParamState::OverrideTaken;
    if (!(state.m_override & ParamState::OverrideRegistered)) {
        param.m_overridePlayel = this;
        param.m_overridePlayback = &back;
        state.m_override |= ParamState::OverrideRegistered;
    }
}

// The dependents list is indexed like the device's parameters, so entry i speaks for parameter and
// state i. Locked ones are passed over and keep their owner.
void FadePlayel::ClaimPartners(PlayDevice& device, PlayParam const& param, PlayBack& back)
{
    if (!param.HasDependents())
        return;
    for (std::size_t i = 0; i < param.Dependents().size(); ++i) {
        if (!param.Dependents()[i] || device.m_states[i].Has(ParamState::Locked))
            continue;
        device.m_states[i].m_status |= ParamState::Claimed;
        device.m_params[i].m_ltpOwner = &back;
    }
}

void FadePlayel::CalculateCurrentHtpState(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device)
{
    unsigned current = 0, scaled = 0, progress = 0;
    ValuesNow(current, scaled, param, back, progress);
    // The modifier works before the comparison, because its result is what competes for the
    // parameter.
    if (state.Has(ParamState::HtpModifierPresent) && param.m_htpModifier)
        scaled = param.m_htpModifier->Modify(0, scaled, m_unitId, this, param, state, &back);
    // The highest level wins, and on a tie the later one: against 30000, 29999 gives up and 30000
    // takes over. The first contribution is accepted at any level, since m_htpLevel may still hold
    // an old value.
    if (state.Has(ParamState::HtpContributed) && scaled < param.m_htpLevel) {
        if (!back.IsFaderAtZero())
            back.m_feedbackFlags |= 0x100;
        return;
    }
    // Set only for a winner. Release relies on it: a fade without this flag is removed at once
    // instead of fading out.
    SetFlags(FlagInUse);
    ClaimPartners(device, param, back);
    param.m_htpLevel = scaled;
    param.m_htpOwner = &back;
    param.m_unscaledHtpLevel = current;
    param.m_htpPaletteId = static_cast<std::uint16_t>(m_paletteId);
    param.m_htpCueId = static_cast<std::uint16_t>(m_cueId);
    param.m_htpFadeType = m_timer ? static_cast<std::int16_t>(m_timer->m_fadeType) : PlayParam::NoFadeType;
    param.m_unit = m_unitId;
    param.m_sourceFlags = static_cast<std::uint8_t>((param.m_sourceFlags & ~PlayParam::SourceMarkTimer) |
                                                    (Has(FlagMarkTimer) ? PlayParam::SourceMarkTimer : 0));
    state.m_status |= ParamState::HtpContributed | ParamState::Written;
    // The mark follows the winner, so it is cleared when a playback without it takes over.
    state.m_override = static_cast<std::uint8_t>((state.m_override & ~ParamState::AutoUpdateMark) |
                                                 ((back.m_flags & 0x2000) ? ParamState::AutoUpdateMark : 0));
}

// Modifies m_ltpVal in place, so that has to be set first. The parameter's default is passed as
// the base here, where the HTP side passes 0.
void FadePlayel::ApplyLtpModifier(PlayParam& param, ParamState& state, PlayBack& back)
{
    if (state.Has(ParamState::LtpModifierPresent) && param.m_ltpModifier)
        param.m_ltpVal =
            param.m_ltpModifier->Modify(param.m_defaultVal, param.m_ltpVal, m_unitId, this, param, state, &back);
}

// Built at the first call, so the logging does not depend on the order in which static objects
// elsewhere are set up.
Os::Log::Context const& FadePlayelLogContext()
{
    static Os::Log::Context const context("FadePlayel", pb::PBLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& LtpFadeLogContext()
{
    static Os::Log::Context const context("LtpFade", pb::PBLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& HtpFadeLogContext()
{
    static Os::Log::Context const context("HtpFade", pb::PBLogContext(), Os::Log::AllButDebug);
    return context;
}
