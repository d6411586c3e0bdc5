/*
 * Fades hue or saturation and carries the result over to cyan, magenta and yellow. Init finds the
 * channels on the device, Refresh runs the ordinary LTP fade and marks the channels as locked, and
 * ResolveCompound converts hue and saturation into channel targets and fades each channel towards
 * its own. Modify lets this fade act on the value of another playel. The state shared between
 * these steps lies in the m_cmyFlags of each channel and in the status and override bits of the
 * device's ParamState entries.
 */
#include "playback/merrow/playels/abstractfadeplayel.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/parttimer.h"
#include "playback/merrow/playback.h"

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_path.h"

#include <mutex>

namespace {

constexpr unsigned int HueFunction = 29, SaturationFunction = 30, CyanFunction = 9;

// Filled once by FillDefinitions, on the first Init for hue or saturation. Only row 0 is filled,
// and Init selects that row.
AbstractFadePlayel::Definition _abstractDefinitions[2];
std::once_flag g_definitionsFilled;

// Row 0: hue and saturation into cyan, magenta and yellow, in the units of
// those functions' default features.
void FillDefinitions()
{
    AbstractFadePlayel::Definition& row = _abstractDefinitions[0];
    row.routine = &DoAbstract_HS2CMY;
    for (unsigned int k = 0; k < AbstractFadePlayel::Channels; ++k) {
        auto const it = _hFunction.find(CyanFunction + k);
        Lumadex::Function const* function = it == _hFunction.end() ? nullptr : it->second.get();
        unsigned int const feature = function ? function->defaultFeature.id : 0;
        // A function that is missing, or whose default feature lies outside its list, gives unit
        // 0.
        row.unitIds[k] = function && feature < function->features.size() ? function->features[feature].GetUnitId() : 0;
    }
}

int IndexOfFunction(PlayDevice const& device, unsigned int funcId)
{
    for (std::size_t i = 0; i < device.m_params.size(); ++i)
        if (device.m_params[i].Config().m_funcId == funcId)
            return static_cast<int>(i);
    return -1;
}

std::uint8_t ParamIndex(PlayDevice const& device, unsigned int funcId)
{
    int const index = IndexOfFunction(device, funcId);
    // NoParam is the marker for a missing parameter, so an index that reaches it cannot be stored
    // in 8 bits without being mistaken for the marker; it is reported as missing.
    return index < 0 || index >= Playel::NoParam ? Playel::NoParam : static_cast<std::uint8_t>(index);
}

} // namespace

void AbstractFadePlayel::Init(PlayDevice& device, unsigned paramIdx, unsigned short funcId, PartTimer* timer,
                              Lumadex::Lkel const& element, bool backwards, unsigned ms, unsigned cueId, bool fixedTime,
                              bool isMap)
{
    FadePlayel::Init(device, paramIdx, funcId, timer, element, backwards, ms, cueId, fixedTime, isMap);
    // For other functions the channel indices stay NoParam as constructed, ChannelCount gives 0,
    // and ResolveCompound returns early.
    if (funcId != HueFunction && funcId != SaturationFunction)
        return;
    for (unsigned int k = 0; k < Channels; ++k) {
        m_cmyParamIdx[k] = ParamIndex(device, CyanFunction + k);
        // Channels count only as an unbroken run from cyan. A device with cyan and yellow but no
        // magenta drives cyan alone.
        if (m_cmyParamIdx[k] == NoParam)
            break;
    }
    std::call_once(g_definitionsFilled, FillDefinitions);
    m_definitionIdx = 0;
    m_hueParamIdx = ParamIndex(device, HueFunction);
    m_satParamIdx = ParamIndex(device, SaturationFunction);
}

unsigned int AbstractFadePlayel::ChannelCount() const
{
    unsigned int n = 0;
    while (n < Channels && m_cmyParamIdx[n] != NoParam)
        ++n;
    return n;
}

void AbstractFadePlayel::Refresh(PlayBack& playback, PlayDevice& device)
{
    // The LTP refresh may remove this playel: what comes after it works
    // from copies.
    unsigned int const n = ChannelCount();
    std::uint8_t channels[Channels];
    bool wasTaken[Channels] = {};
    for (unsigned int k = 0; k < n; ++k) {
        channels[k] = m_cmyParamIdx[k];
        // Records who was taken before the LTP refresh. Only the difference afterwards shows which
        // channels this playel's own refresh has claimed.
        wasTaken[k] = device.m_states[channels[k]].Has(ParamState::Claimed | ParamState::Unavailable);
    }
    ParamState& own = device.m_states[m_paramIdx];
    // When the abstract parameter is already claimed, its update mark follows the 0x2000 flag of
    // the playback that owns cyan; with no owner the mark is cleared.
    if (own.Has(ParamState::Claimed) && n) {
        PlayBack const* cyanOwner = device.m_params[channels[0]].m_ltpOwner;
        bool const mark = cyanOwner && (cyanOwner->m_flags & 0x2000);
        own.m_override = static_cast<std::uint8_t>((own.m_override & ~ParamState::AutoUpdateMark) |
                                                   (mark ? ParamState::AutoUpdateMark : 0));
    }
    // From here on no member may be used, only the local copies, the playback and the device.
    LtpFadePlayel::Refresh(playback, device);
    bool const autoUpdate = (playback.m_flags & 0x2000) != 0;
    for (unsigned int k = 0; k < n; ++k) {
        ParamState& state = device.m_states[channels[k]];
        if (wasTaken[k] || !state.Has(ParamState::Claimed | ParamState::Unavailable))
            continue;
        // Turns a fresh claim into a lock. Cyan that was free before and claimed by the refresh
        // ends up Locked, which ResolveCompound accepts, while a claimed channel would be passed
        // over there. Channels taken earlier keep their state.
        state.m_status = static_cast<std::uint8_t>((state.m_status & ~(ParamState::Claimed | ParamState::Unavailable)) |
                                                   ParamState::Locked);
        state.m_override = static_cast<std::uint8_t>((state.m_override & ~ParamState::AutoUpdateMark) |
                                                     (autoUpdate ? ParamState::AutoUpdateMark : 0));
    }
}

Playel* AbstractFadePlayel::Release(PartTimer* timer, unsigned fadeMs, unsigned delayMs)
{
    // The next ResolveCompound may then take new start values, so the release begins at the level
    // the channel has by then and not at the start of the old fade.
    for (std::uint16_t& flags : m_cmyFlags)
        flags &= static_cast<std::uint16_t>(~ChannelStarted);
    return FadePlayel::Release(timer, fadeMs, delayMs);
}

// Blends a value b that another playel has worked out with this fade's start. It serves the
// abstract parameter and the driven channels; for a parameter that is neither, b comes back
// unchanged.
unsigned AbstractFadePlayel::Modify(unsigned a, unsigned b, unsigned unitId, Playel* asker, PlayParam& param,
                                    ParamState&, PlayBack*)
{
    if (param.Config().m_paramIdx == m_paramIdx) {
        // The stored start replaces a only when there is no asker, or when the asker is an LTP
        // fade in the same unit. Values in different units cannot be blended, so otherwise the
        // caller's a stays.
        if (!asker || (asker->IsLtpFade() && unitId == m_unitId)) {
            unsigned progress = 0;
            a = m_isMap ? CalculateCurrentMapVal(progress) : m_startVal;
        }
        // The wrap decision is made once, on the first call, from the values at that moment. Later
        // calls keep the same direction, even if b has moved.
        if (!Has(FlagStarted)) {
            SetupWrapXFadeFlag(param, a, b);
            m_flags |= FlagStarted;
        }
    } else {
        unsigned int k = 0;
        unsigned int const n = ChannelCount();
        while (k < n && m_cmyParamIdx[k] != param.Config().m_paramIdx)
            ++k;
        if (k == n)
            return b;
        if (!asker || (asker->IsLtpFade() && unitId == _abstractDefinitions[m_definitionIdx].unitIds[k]))
            a = m_cmyStartVals[k];
    }
    unsigned const progress = InDelay() ? 0 : Fraction();
    // A manual release uses the path in reverse, and this is tested before wrapping, so such a
    // release does not wrap.
    if (m_timer && m_timer->m_fadeType == FADE_MANUAL_RELEASE)
        return Crossfade(Lumadex::CrossfadePath::ReversePath(Lumadex::CrossfadePathId(m_pathId)).id, a, b, progress);
    if (Has(FlagWrapXFade))
        return CalculateWrapXFadeVal(a, b, param, progress);
    return Crossfade(LinearPath, a, b, progress);
}

// Runs after the LTP refresh: decides which channels are free, converts hue and saturation, then
// writes each free channel. It needs both hue and saturation on the device, even when this playel
// fades only one of them.
void AbstractFadePlayel::ResolveCompound(PlayBack& playback, PlayDevice& device)
{
    if (!Has(FlagInUse))
        return;
    Definition const& definition = _abstractDefinitions[m_definitionIdx];
    unsigned int const n = ChannelCount();
    if (!n || !definition.routine || m_hueParamIdx == NoParam || m_satParamIdx == NoParam)
        return;
    bool skipped[Channels] = {};
    bool takenByOther = false;
    bool anyFree = false;
    for (unsigned int k = 0; k < n; ++k) {
        PlayParam const& param = device.m_params[m_cmyParamIdx[k]];
        ParamState const& state = device.m_states[m_cmyParamIdx[k]];
        // A channel taken but not locked has a direct value and is left alone. It counts as taken
        // by another when another playback owns it or an abstract fade drives it.
        if (state.Has(ParamState::LtpTaken) && !state.Has(ParamState::Locked)) {
            skipped[k] = true;
            m_cmyFlags[k] &= static_cast<std::uint16_t>(~ChannelDriven);
            takenByOther =
                takenByOther || param.m_ltpOwner != &playback || (state.m_override & ParamState::AbstractDriven);
        } else if (!state.Has(ParamState::Written) || param.m_unit == m_unitId) {
            anyFree = true;
        } else {
            skipped[k] = true;
            takenByOther = true;
        }
    }
    if (!anyFree) {
        // With no channel free, the playel goes only if this playback's own direct values hold all
        // of them. If even one is held by another, the playel stays, since that channel may come
        // free again.
        if (!takenByOther)
            Remove();
        return;
    }
    LSetting settings[Channels];
    for (unsigned int k = 0; k < n; ++k)
        settings[k] = LSetting{0, device.m_params[m_cmyParamIdx[k]].m_heldLtpLevel};
    // Each setting goes in as feature 0 at the channel's held level. What the array holds after
    // the call is taken as target value and feature of each channel.
    definition.routine(device, m_hueParamIdx, m_satParamIdx, settings);
    PlayParam const& abstract = device.m_params[m_paramIdx];
    for (unsigned int k = 0; k < n; ++k) {
        PlayParam& param = device.m_params[m_cmyParamIdx[k]];
        ParamState& state = device.m_states[m_cmyParamIdx[k]];
        if (skipped[k] || state.Has(ParamState::Claimed))
            continue;
        state.m_status |= ParamState::LtpTaken;
        RegisterOverride(state, param, playback);
        // Dependents of a driven channel are claimed for this playback too, so that they do not
        // get values that work against it. Locked and abstract parameters are passed over.
        for (std::size_t i = 0; i < param.Dependents().size(); ++i) {
            if (!param.Dependents()[i] || device.m_states[i].Has(ParamState::Locked) ||
                (device.m_params[i].m_kindFlags & PlayParam::KindAbstract))
                continue;
            device.m_states[i].m_status |= ParamState::Claimed;
            device.m_params[i].m_ltpOwner = &playback;
        }
        m_cmyFlags[k] |= ChannelDriven;
        std::uint32_t const target = settings[k].value;
        unsigned int const feature = settings[k].feature;
        Lumadex::ParamFeature const* f = param.LibraryFeature(feature);
        std::uint32_t const featureDefault = f ? f->defaultVal.data : param.m_defaultVal;
        // Start values are taken once per start. If an abstract fade already drives the channel,
        // no start is taken, and unless ChannelFading is still set the target is written directly.
        if (!(m_cmyFlags[k] & ChannelStarted) && !(state.m_override & ParamState::AbstractDriven)) {
            m_cmyFlags[k] |= ChannelDriven | ChannelFading;
            unsigned short converted = 0;
            // The start is the current LTP value if the channel has an owner, else a converted
            // value, else the default of the target feature.
            if (param.m_owner)
                m_cmyStartVals[k] = static_cast<std::uint16_t>(param.m_ltpVal);
            else if (TransformStartVal(device, param.Config().m_funcId, converted))
                m_cmyStartVals[k] = converted;
            else
                m_cmyStartVals[k] = static_cast<std::uint16_t>(featureDefault);
            m_cmyFlags[k] |= ChannelStarted;
        }
        std::uint32_t value = target;
        // Progress runs to 0x10000. On a linear path from 0 to 40000, progress 0x8000 gives 20000.
        // Once complete, the fading flag goes and later passes write the target itself, so they
        // follow changes of hue or saturation at once.
        if (m_cmyFlags[k] & ChannelFading) {
            if (Complete()) {
                param.m_mapProgress = 0x10000;
                m_cmyFlags[k] &= static_cast<std::uint16_t>(~ChannelFading);
            } else if (InDelay()) {
                value = m_cmyStartVals[k];
            } else {
                unsigned const progress = Fraction();
                value = Crossfade(m_pathId, m_cmyStartVals[k], target, progress);
                param.m_mapProgress = progress;
            }
        }
        // A modifier gets the last word on the faded value, with the feature's default as the
        // start it may replace.
        if (state.Has(ParamState::LtpModifierPresent) && param.m_ltpModifier)
            value = param.m_ltpModifier->Modify(featureDefault, value, m_unitId, this, param, state, &playback);
        // The channel takes its owner from the abstract parameter, but its unit from the
        // definition, because its value is no longer in units of hue or saturation.
        param.m_ltpOwner = abstract.m_ltpOwner;
        param.m_ltpPaletteId = static_cast<std::uint16_t>(m_paletteId);
        param.m_ltpCueId = static_cast<std::uint16_t>(m_cueId);
        param.m_ltpFadeType = m_timer ? static_cast<std::int16_t>(m_timer->m_fadeType) : PlayParam::NoFadeType;
        param.m_unit = static_cast<std::uint16_t>(definition.unitIds[k]);
        param.m_ltpVal = value;
        param.m_ltpFeature = static_cast<std::uint16_t>(feature);
        // These bits tell playels that come later in the pass that the channel has a value and
        // that it came from a conversion.
        state.m_override |= ParamState::AbstractDriven;
        state.m_status |= ParamState::Written;
    }
}
