/*
 * Turns what the playback stages left in a device's parameters into the values shown for a frame.
 * Init reads the library's description of a parameter into flags, defaults and limits, which the
 * later steps rely on. Refresh then picks the base level, owner, cue and palette from the LTP, HTP
 * or default result and limits the effect offset. CalculateTotalVal adds the offset, scales by
 * intensity or resolves a slot and its offset together, and Match turns the total into a library
 * range and a fraction. Parameters share the device's state array, and intensity scaling and slot
 * pairs read or write other parameters, so the order in which they are calculated matters.
 */
#include "playback/merrow/playparam.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/playback.h"
#include "playback/merrow/playels/fadeplayel.h"
#include "playback/merrow/slot_utils.h"

#include "lightinglayer/lumadex/abstract/colourmatcher.h"
#include "lightinglayer/lumadex/abstract/colourspaces.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/misc/lumadex_func_status.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_table.h"
#include "playback/playback/feedback/pb_log.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/fixed.h"
#include "system/qorlib/thread_safety.h"

#include <algorithm>
#include <set>

namespace {

// Function ids first, then unit ids. Cyan and Yellow are used as the ends of an inclusive range,
// so function 10 between them counts too.
constexpr unsigned int Pan = 2;
constexpr unsigned int Tilt = 3;
constexpr unsigned int Cyan = 9;
constexpr unsigned int Yellow = 11;
constexpr unsigned int HueUnit = 1;
constexpr unsigned int PercentUnit = 0;

// Each slot function with the function that holds its offset.
constexpr unsigned int SlotPairs[][2] = {{15, 16},   {17, 18},   {19, 20},   {34, 35},   {37, 38},
                                         {51, 53},   {86, 87},   {139, 164}, {161, 162}, {571, 572},
                                         {858, 859}, {861, 862}, {864, 865}};

// Takes 64 bits so that the sum of a level and a signed offset arrives whole: -5 becomes 0 and
// 0x10010 becomes 0xFFFF.
std::int32_t Clamp16(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, 0xFFFF));
}

// An id of 0xFFFFFFFF stands for no id and is left out of the text.
void WarnWithStack(char const* what, unsigned int id)
{
    qor::text_base<char> text(Os::Log::TextCapacity, 0);
    text << what;
    if (id != 0xFFFFFFFF)
        text << id;
    text << "\n" << qor::runtime(L"PlayParam").gcallstack(0).c_str();
    OS_LOG_TEXT(PlayParamLogContext(), Os::Log::Warning, text);
}

// One Warning per type body whose parameters store more excluded
// parameters than the type has.
void WarnExtraDependencies(unsigned int typeId)
{
    static qor::checked_mutex lock; // a leaf
    static std::set<unsigned int> warned GUT_GUARDED_BY(lock);
    {
        // The lock covers only the insert into the set that all threads share, and is released
        // before the message is logged, so logging never runs under it.
        qor::checked_lock const hold(lock);
        if (!warned.insert(typeId).second)
            return;
    }
    OS_LOG(PlayParamLogContext(), Os::Log::Warning,
           "Dependency bits past the parameters of type " << typeId << " ignored");
}

// Looks up an id without adding to the cache and returns null if it is absent. The pointer belongs
// to the cache entry.
template <class T>
T const* Cached(HookVector<T> const& cache, unsigned int id)
{
    auto const it = cache.find(id);
    return it == cache.end() ? nullptr : it->second.get();
}

} // namespace

// With slotSide true the id is a slot's and the result is its offset function, otherwise the
// reverse: 51 gives 53 with true, and 53 gives 51 with false. An id that isn't on the side asked
// for gives -1.
int SlotPartnerOf(unsigned int funcId, bool slotSide)
{
    for (auto const& pair : SlotPairs)
        if (pair[slotSide ? 0 : 1] == funcId)
            return static_cast<int>(pair[slotSide ? 1 : 0]);
    return -1;
}

void PlayParamFeature::Init(unsigned int funcId, Lumadex::ParamFeature const& feature)
{
    // A feature without ranges gets no flags and its other fields are not written. ApplyLimits
    // tests for Ranged and so ignores its limits.
    if (feature.paramRanges.empty()) {
        m_flags = 0;
        return;
    }
    m_flags = Ranged;
    if (feature.IsDiscrete())
        m_flags |= Discrete;
    if (feature.canWrap)
        m_flags |= Wraps;
    // Subtractive is only set together with ScalesWithIntensity, because it chooses between the
    // two scaling formulas in CalculateTotalVal.
    if (feature.needsVirtualScaling) {
        m_flags |= ScalesWithIntensity;
        if (funcId >= Cyan && funcId <= Yellow)
            m_flags |= Subtractive;
    }
    m_unitId = feature.defaultVal.GetUnitId();
    m_min = feature.minVal.data;
    m_max = feature.maxVal.data;
    m_default = feature.defaultVal.data;
}

// Returns null for an index past the features, as well as for a parameter that was never found, so
// callers have to test the result.
Lumadex::ParamFeature const* PlayParam::LibraryFeature(unsigned int index) const
{
    if (!m_parameter || index >= m_parameter->paramFeatures.size())
        return nullptr;
    return &m_parameter->paramFeatures[index];
}

// Binds the parameter to its library data and sets its default state. It returns false if the
// library parameter is missing, or if the fixture names a slot or offset partner that can't be
// fetched. StatusFresh is set only when all of it succeeded.
bool PlayParam::Init(unsigned int index, Comm::ConstObjectRef<Lumadex::Fixture>& fixture, unsigned int fixtureId,
                     unsigned int paramCount)
{
    PlayParamConfig& config = Config();
    config.m_paramIdx = static_cast<std::uint16_t>(index);
    if (fixture && index < fixture->sharedParamIds.size() && Lumadex::Parameter::parray)
        config.m_param = Comm::ConstObjectRef<Lumadex::Parameter>(
            Lumadex::Parameter::parray->GetObject(fixture->sharedParamIds[index].paramId, throw_off));
    else
        config.m_param = Comm::ConstObjectRef<Lumadex::Parameter>();
    // A plain pointer for quick access. The reference in the config keeps the object alive, so the
    // two have to change together.
    m_parameter = config.m_param.get();
    if (!config.m_param) {
        WarnWithStack("No param data", 0xFFFFFFFF);
        return false;
    }
    // A parameter can only have been found through a fixture, so the fixture is not null from here
    // on.
    Lumadex::Parameter const& parameter = *config.m_param;
    unsigned int const funcId = parameter.funcId.id & 0xFFFF;
    config.m_funcId = static_cast<std::uint16_t>(funcId);
    m_dmxDriver = static_cast<std::uint16_t>(parameter.driverId.data);
    config.m_fixtureId = fixtureId;
    std::uint16_t const status = Lumadex::FuncId(funcId).GetStatus();
    m_kindFlags = 0;
    if (status & Lumadex::FUNC_INTENSITY) {
        m_kindFlags |= KindIntensity;
        // One range with a width in the first feature is enough to mark the intensity as ranged.
        if (!parameter.paramFeatures.empty())
            for (Lumadex::ParamRange const& range : parameter.paramFeatures[0].paramRanges)
                if (range.unitRange.data) {
                    m_kindFlags |= KindRangedIntensity;
                    break;
                }
    }

    std::vector<std::uint8_t>& dependencyMask = config.m_dependencyMask;
    dependencyMask.clear();
    if (!parameter.mutexParams.none()) {
        unsigned int const bits = parameter.mutexParams.size();
        // The mask never gets longer than the device's parameter list, because TakeOverDependents
        // uses its index directly on the states and parameters. With 64 bits and 20 parameters,
        // bit 3 sets entry 3, while bit 30 only leads to the warning.
        dependencyMask.assign(std::min(bits, paramCount), 0);
        bool extra = false;
        for (unsigned int i = 0; i < bits; ++i) {
            if (!parameter.mutexParams.test(i))
                continue;
            if (i < paramCount)
                dependencyMask[i] = 1;
            else
                extra = true;
        }
        if (extra)
            WarnExtraDependencies(fixture->typeId);
    }
    m_hasDependents = !dependencyMask.empty();

    std::vector<PlayParamFeature>& features = config.m_features;
    features.clear();
    features.resize(parameter.paramFeatures.size());
    for (unsigned int i = 0; i < parameter.paramFeatures.size(); ++i)
        features[i].Init(funcId, parameter.paramFeatures[i]);
    // The features were just rebuilt, so the flags and limits copied by LoadShownFeature belong to
    // none of them now.
    m_shownIndex = NoId;

    // A default feature past the end falls back to the first. If there are no features at all, the
    // default unit and value stay as they were.
    unsigned int defaultFeature = parameter.GetDefaultFeatureId();
    if (defaultFeature >= features.size())
        defaultFeature = 0;
    m_defaultFeature = static_cast<std::uint16_t>(defaultFeature);
    if (PlayParamFeature const* f = Feature(defaultFeature)) {
        m_defaultUnit = f->m_unitId;
        m_defaultVal = f->m_default;
    }
    // All stages start from the same level, so the first frame has no leftover from an earlier use
    // of this object.
    m_heldLevel = m_baseLevel = m_ltpVal = m_heldLtpLevel = config.m_mapLevel = m_defaultVal;
    // Until its first frame it shows its default.
    m_unit = static_cast<std::uint16_t>(m_defaultUnit);
    m_feature = m_ltpFeature = m_defaultFeature;
    m_sourceFlags &= static_cast<std::uint8_t>(~SourcePixelMap);
    m_statusFlags &= static_cast<std::uint8_t>(~StatusReportMapLevel);
    if (parameter.releasable)
        m_kindFlags |= KindReleasable;

    // The patch scale is a 16.16 fraction in which 0x10000 is one. Only a different scale sets
    // KindScaledOutput, so Match skips the extra arithmetic for the usual case.
    if (IsIntensity()) {
        config.m_intensityScale = static_cast<std::int32_t>(fixture->proportionalPatch.value);
        if (config.m_intensityScale != 0x10000)
            m_kindFlags |= KindScaledOutput;
    } else if (funcId == Pan || funcId == Tilt) {
        unsigned int const axes = fixture->invertAxesStatus;
        unsigned int const bit = funcId == Pan ? Lumadex::InvertAxesStatus_Pan : Lumadex::InvertAxesStatus_Tilt;
        // Both flags are needed, because Match looks at KindInverted only inside its branch for
        // scaled output.
        if (axes & bit)
            m_kindFlags |= KindInverted | KindScaledOutput;
    } else {
        // A function marked as both is treated as a slot. If the fixture has no partner for it,
        // neither kind is set and it goes on as an ordinary parameter.
        bool const slot = (status & Lumadex::FUNC_HAS_OFFSET) != 0;
        bool const offset = !slot && (status & Lumadex::FUNC_OFFSET) != 0;
        int const partnerFunc = slot || offset ? SlotPartnerOf(funcId, slot) : -1;
        unsigned int const partnerId = partnerFunc < 0 ? Lumadex::Fixture::NoParameter
                                                       : fixture->FuncId2ParamId(static_cast<unsigned>(partnerFunc));
        if (partnerId != Lumadex::Fixture::NoParameter) {
            Comm::ConstObjectRef<Lumadex::Parameter> const partner(
                Lumadex::Parameter::parray->GetObject(partnerId, throw_off));
            if (!partner) {
                WarnWithStack(slot ? "No offset param for slot " : "No slot param for offset ", funcId);
                return false;
            }
            if (slot) {
                m_kindFlags |= KindSlot;
                config.m_slotCount =
                    parameter.paramFeatures.empty()
                        ? 0
                        : static_cast<std::uint8_t>(parameter.paramFeatures[0].paramRanges.size() & 0x1F);
                // The partner's ranges decide how positions become offsets. A first range with a
                // width gives mode 0, any offset. No range, or a single one without a width, gives
                // mode 2, always the centre. Several ranges starting with one without a width give
                // mode 1, where for example 0x8300 snaps to the upper edge 0x9000.
                Lumadex::ParamRanges const* ranges =
                    partner->paramFeatures.empty() ? nullptr : &partner->paramFeatures[0].paramRanges;
                if (ranges && !ranges->empty() && (*ranges)[0].unitRange.data)
                    config.m_offsetMode = 0;
                else if (!ranges || ranges->size() <= 1)
                    config.m_offsetMode = 2;
                else
                    config.m_offsetMode = 1;
            } else {
                // An offset is released together with its slot, so the slot's setting replaces the
                // one taken from the offset's own library entry above.
                m_kindFlags |= KindOffset;
                m_kindFlags &= static_cast<std::uint8_t>(~KindReleasable);
                if (partner->releasable)
                    m_kindFlags |= KindReleasable;
            }
        }
    }
    if (status & Lumadex::FUNC_NOT_CARRIED)
        m_kindFlags |= KindAbstract;
    // Makes TakeOverDependents load the default even into a parameter that isn't releasable, which
    // would otherwise keep its last LTP value.
    m_statusFlags |= StatusFresh;
    return true;
}

// Copies the flags and limits of the current feature. A missing feature gives no flags, so
// ApplyLimits then does nothing.
void PlayParam::LoadShownFeature() const
{
    PlayParamFeature const* f = Feature(m_feature);
    m_shownIndex = m_feature;
    m_shownFlags = f ? static_cast<std::uint8_t>(f->m_flags) : 0;
    m_shownMin = f ? f->m_min : 0;
    m_shownMax = f ? f->m_max : 0;
}

// Corrects the offset and never the base, so that their sum lies within the feature's limits.
// Discrete features and slot offsets are left out.
void PlayParam::ApplyLimits(ParamState& state) const
{
    std::uint32_t const flags = ShownFlags();
    if (!(flags & PlayParamFeature::Ranged) || (flags & PlayParamFeature::Discrete) || (m_kindFlags & KindOffset))
        return;
    std::int64_t const min = m_shownMin;
    std::int64_t const max = m_shownMax;
    std::int64_t const base = m_baseLevel;
    std::int64_t const t = base + state.m_offset;
    // With limits 0 and 0xFFFF, base 0xF000 and offset 0x2000, clamping cuts the offset to 0x0FFF.
    // Wrapping makes it 0x2000 - 0xFFFF, which brings the sum to 0x1001. One range is taken off or
    // added once, so an offset longer than the range can still end outside.
    bool const wraps = (flags & PlayParamFeature::Wraps) != 0;
    if (t > max)
        state.m_offset = static_cast<std::int32_t>(wraps ? min + state.m_offset - max : max - base);
    else if (t < min)
        state.m_offset = static_cast<std::int32_t>(wraps ? max + state.m_offset - min : min - base);
}

void PlayParam::Refresh(PlayDevice& device, ParamState& state)
{
    if (IsIntensity())
        DoIntensityRefresh(device, state);
    else
        DoNonIntensityRefresh(device, state);
    // Comes last because the refresh above chooses the base level and feature that the limits
    // apply to.
    ApplyLimits(state);
}

// Resets only what is shown. The LTP and HTP results and the effect offset in the state are not
// touched.
void PlayParam::ResetToDefault()
{
    m_paletteId = m_cueId = m_plotId = m_colourChannel = NoId;
    m_feature = m_defaultFeature;
    m_owner = nullptr;
    m_unit = static_cast<std::uint16_t>(m_defaultUnit);
    m_baseLevel = m_heldLevel = m_defaultVal;
}

// Inline in both refreshes, which every parameter takes each frame.
[[gnu::always_inline]] inline void PlayParam::TakeOverDependents(PlayDevice& device, ParamState& state)
{
    // A parameter that nothing took still claims the ones it excludes, apart from locked ones. A
    // claimed parameter leaves its refresh before it gets here, so of two that exclude each other
    // the first to be refreshed wins.
    if (HasDependents()) {
        std::vector<std::uint8_t> const& dependencyMask = Dependents();
        for (std::size_t i = 0; i < dependencyMask.size(); ++i) {
            if (!dependencyMask[i] || device.m_states[i].Has(ParamState::Locked))
                continue;
            device.m_states[i].m_status |= ParamState::Claimed;
            device.m_params[i].m_ltpOwner = nullptr;
        }
    }
    // A parameter that is neither releasable nor fresh keeps its last LTP value, though it loses
    // its owner, cue and palette below. The unit is set first because SetLtpToDefault compares it
    // with the default unit.
    if (IsReleasable() || (m_statusFlags & StatusFresh)) {
        m_unit = static_cast<std::uint16_t>(m_defaultUnit);
        SetLtpToDefault(state);
    }
    m_ltpOwner = nullptr;
    m_ltpCueId = m_ltpPaletteId = m_plotId = m_colourChannel = NoId;
}

// The shown result from the LTP stage: feature, owner, cue, palette and
// fade type.
[[gnu::always_inline]] inline void PlayParam::TakeLtpStageResult(ParamState& state)
{
    m_heldLevel = m_heldLtpLevel;
    m_baseLevel = m_ltpVal;
    m_feature = m_ltpFeature;
    m_owner = m_ltpOwner;
    // A registered override counts as the owner only if no LTP owner is there.
    if (!m_owner && (state.m_override & ParamState::OverrideRegistered))
        m_owner = m_overridePlayback;
    m_cueId = m_ltpCueId;
    m_paletteId = m_ltpPaletteId;
    m_fadeType = m_ltpFadeType;
    // The modifier fills in the cue and palette only where the LTP stage left none. The cast
    // requires that an LTP modifier marked as present is a FadePlayel.
    if (state.Has(ParamState::LtpModifierPresent) && m_ltpModifier) {
        auto const* modifier = static_cast<FadePlayel const*>(m_ltpModifier);
        if (m_cueId == NoId)
            m_cueId = static_cast<std::uint16_t>(modifier->GetCueId());
        if (m_paletteId == NoId)
            m_paletteId = static_cast<std::uint16_t>(modifier->m_paletteId);
    }
}

void PlayParam::DoNonIntensityRefresh(PlayDevice& device, ParamState& state)
{
    if (state.Has(ParamState::Claimed | ParamState::Unavailable)) {
        ResetToDefault();
        return;
    }
    // Has to come before the results are taken, because it may replace the LTP value and clears
    // the owner that the next step copies.
    if (!state.Has(ParamState::LtpTaken))
        TakeOverDependents(device, state);
    TakeLtpStageResult(state);
}

// Records the mark on the playback first, then asks whether the fixture's mark can begin, which
// also yields the part. The message carries the playback's guid and not a pointer, and without a
// Boss nothing is posted.
void PlayParam::FireMark(PlayBack& playback)
{
    PlayParamConfig const& config = Config();
    playback.SetMark(config.m_fixtureId, config.m_funcId);
    unsigned int part = 0;
    if (playback.CanFixtureMarkBegin(config.m_fixtureId, part)) {
        OS_LOG(MarkParamLogContext(), Os::Log::Debug,
               "pMarkingPlayback->CanFixtureMarkBegin() is true: fixId " << config.m_fixtureId);
        if (Boss::s_pBoss)
            Boss::s_pBoss->PostMark(playback.m_guid, part, config.m_fixtureId);
    }
}

// Lets the HTP and LTP results compete for the intensity. The LTP side is brought up to date
// first, then the HTP level is raised by its modifier, and the winner's level, owner, cue, palette
// and fade type become the shown ones. A pending mark fires once the winning level reaches the
// mark level.
void PlayParam::DoIntensityRefresh(PlayDevice& device, ParamState& state)
{
    bool const ltpTaken = state.Has(ParamState::LtpTaken);
    bool const htp = state.Has(ParamState::HtpContributed);
    // An unavailable intensity still shows a level if an LTP or HTP source gave one. A claimed one
    // goes to its default regardless, and a pending mark stays pending.
    if (state.Has(ParamState::Claimed) || (state.Has(ParamState::Unavailable) && !ltpTaken && !htp)) {
        ResetToDefault();
        if (m_statusFlags & StatusMarkPending)
            OS_LOG(MarkParamLogContext(), Os::Log::Debug, "PlayParam::DoIntensityRefresh(): paramState.overlapped");
        return;
    }
    if (!ltpTaken)
        TakeOverDependents(device, state);
    if (htp && state.Has(ParamState::HtpModifierPresent) && m_htpModifier) {
        unsigned const e = m_htpModifier->Modify(0, m_ltpVal, m_unit, nullptr, *this, state, nullptr);
        // The modifier can only raise the HTP level, and its fade type is taken over only while it
        // is still running.
        if (m_htpLevel < e) {
            if (!m_htpModifier->Complete())
                m_htpFadeType =
                    m_htpModifier->m_timer ? static_cast<std::int16_t>(m_htpModifier->m_timer->m_fadeType) : NoFadeType;
            // Equal levels mean that no scaling was applied, so the new level serves for both. The
            // comparison needs the old HTP level and therefore has to come before the assignment
            // below.
            m_unscaledHtpLevel = m_unscaledHtpLevel == m_htpLevel
                                     ? e
                                     : m_htpModifier->Modify(0, m_heldLtpLevel, m_unit, nullptr, *this, state, nullptr);
            m_htpLevel = e;
        }
    }
    // An LTP owner with a priority of 200 or more keeps its level even against a higher HTP level.
    bool const editorKeeps = ltpTaken && m_ltpOwner && m_ltpOwner->m_priority > 199;
    // The effect offset counts for the LTP side: 0x4000 with an offset of 0x1000 holds against an
    // HTP level of 0x5000, because a tie goes to LTP. The sum is 64 bits wide so that a negative
    // offset isn't turned into a large unsigned number.
    bool const htpWins = htp && std::int64_t{state.m_offset} + m_ltpVal < std::int64_t{m_htpLevel} && !editorKeeps;
    bool const markable = (m_statusFlags & StatusMarkPending) && state.EffectCount() == 0;
    if (htpWins) {
        if (ltpTaken && m_ltpOwner)
            m_ltpOwner->m_feedbackFlags |= 0x400;
        // The mark is compared with the unscaled level, so a scaled output doesn't keep it from
        // firing. The pending flag is cleared first, which makes it fire only once.
        if (markable && Config().m_markingPlayback && m_unscaledHtpLevel == Config().m_markLevel) {
            m_statusFlags &= static_cast<std::uint8_t>(~StatusMarkPending);
            FireMark(*Config().m_markingPlayback);
        }
        m_heldLevel = m_unscaledHtpLevel;
        m_owner = m_htpOwner;
        // The LTP owner is dropped only after it was flagged above.
        m_ltpOwner = nullptr;
        m_feature = m_defaultFeature;
        m_paletteId = m_htpPaletteId;
        m_cueId = m_htpCueId;
        m_fadeType = m_htpFadeType;
        m_baseLevel = m_htpLevel;
        // The offset belonged to the losing side. Left in place, it would be added to the HTP
        // level in CalculateTotalVal.
        state.m_offset = 0;
        return;
    }
    m_htpOwner = nullptr;
    if (markable && m_heldLtpLevel == Config().m_markLevel) {
        m_statusFlags &= static_cast<std::uint8_t>(~StatusMarkPending);
        // The LTP owner itself takes the mark if there is one; the marking playback only stands in
        // for it.
        if (PlayBack* const marker = m_ltpOwner ? m_ltpOwner : Config().m_markingPlayback)
            FireMark(*marker);
    }
    TakeLtpStageResult(state);
    // The modifier's playback is the last choice, after the LTP owner and the override that
    // TakeLtpStageResult has already tried.
    if (!m_owner && state.Has(ParamState::LtpModifierPresent))
        m_owner = m_ltpModifierPlayback;
}

void PlayParam::SetLtpToDefault(ParamState& state)
{
    m_ltpFeature = m_defaultFeature;
    if (state.Has(ParamState::LtpModifierPresent) && m_ltpModifier) {
        // The old value is kept before Modify replaces it. If the shown unit isn't the default
        // one, the old value means nothing in the default unit, so the default value is passed
        // instead.
        m_heldLtpLevel = m_ltpVal;
        unsigned const v = m_unit != m_defaultUnit ? m_defaultVal : m_ltpVal;
        m_ltpVal = m_ltpModifier->Modify(v, m_defaultVal, m_defaultUnit, nullptr, *this, state, nullptr);
        if (m_ltpModifier->m_timer)
            m_ltpFadeType = static_cast<std::int16_t>(m_ltpModifier->m_timer->m_fadeType);
        return;
    }
    // For a slot that has a partner and isn't releasable, the LTP value is a slot index, as
    // SlotTotal expects. On a wheel with ten values a slot, a default of 25 is stored as 2. A
    // releasable slot stores the plain default, since CalculateTotalVal doesn't send it to
    // SlotTotal while untaken.
    if ((m_kindFlags & (KindSlot | KindReleasable)) == KindSlot) {
        if (Lumadex::ParamFeature const* f = LibraryFeature(0)) {
            m_ltpVal = m_heldLtpLevel = f->Val2RangeId(m_defaultVal).id;
            return;
        }
    }
    m_ltpVal = m_heldLtpLevel = m_defaultVal;
}

// Computes the total from base level and offset. Parameter 0 has to be calculated first, because
// its total scales the others, and a slot has to come before its offset.
void PlayParam::CalculateTotalVal(PlayDevice& device, ParamState& state)
{
    std::uint32_t const flags = ShownFlags();
    bool const claimedAndUnavailable = (state.m_status & (ParamState::Claimed | ParamState::Unavailable)) ==
                                       (ParamState::Claimed | ParamState::Unavailable);
    if (!claimedAndUnavailable && (flags & PlayParamFeature::ScalesWithIntensity) && !device.m_params.empty()) {
        std::int32_t const zero = PlaybackFader::zeroPercent;
        std::int32_t const hundred = PlaybackFader::hundredPercent;
        std::int32_t const span = hundred - zero;
        // An empty percent range scales by one rather than dividing by zero.
        std::int32_t const k =
            span ? SDivSIRes16(static_cast<std::int32_t>(device.m_params[0].m_totalVal) - zero, span) : 0x10000;
        auto const base = static_cast<std::int32_t>(m_baseLevel);
        // At half intensity a plain level of 40 percent becomes 20. A subtractive one becomes 70,
        // because the 60 percent of light it lets through is halved; at zero intensity it closes
        // fully.
        if (flags & PlayParamFeature::Subtractive)
            m_baseLevel = static_cast<std::uint32_t>(hundred - SMulSIRes16(hundred - base, k));
        else
            m_baseLevel = static_cast<std::uint32_t>(SMulSIRes16(base - zero, k) + zero);
        // Saved before scaling, since the line below overwrites the only other copy.
        state.m_unscaledOffset = state.m_offset;
        state.m_offset = SMulSIRes16(state.m_offset, k);
    }
    bool const slotWithPartner = (m_kindFlags & KindSlot) != 0;
    // An untaken releasable slot holds a plain wheel value instead of a slot index and direction,
    // so it takes the ordinary sum at the end.
    if (slotWithPartner && !(!state.Has(ParamState::LtpTaken) && IsReleasable()) && m_ltpFeature == 0) {
        SlotTotal(device, state);
        return;
    }
    // SlotTotal of the slot one index lower also writes this parameter's total. Returning here
    // keeps the plain sum from overwriting it.
    if ((m_kindFlags & KindOffset) && Config().m_paramIdx > 0) {
        unsigned int const slotIdx = Config().m_paramIdx - 1u;
        PlayParam const& slot = device.m_params[slotIdx];
        ParamState const& slotState = device.m_states[slotIdx];
        if ((slot.m_kindFlags & KindSlot) && slot.m_ltpFeature == 0 &&
            (slotState.Has(ParamState::LtpTaken | ParamState::LtpModifierPresent) || !slot.IsReleasable()))
            return;
    }
    m_totalVal = static_cast<std::uint32_t>(Clamp16(std::int64_t{m_baseLevel} + state.m_offset));
}

// The slot parameter's LTP value holds the slot a wheel position counts
// from (bits 0 to 7) and its direction (bit 8); the offset partner's, the
// position. An effect offset moves the shown position on from there.
void PlayParam::SlotTotal(PlayDevice& device, ParamState const& state)
{
    PlayParamConfig const& config = Config();
    if (config.m_paramIdx + 1u >= device.m_params.size())
        return;
    // The offset is taken to be the next parameter and isn't looked up by its function.
    PlayParam& partner = device.m_params[config.m_paramIdx + 1u];
    Lumadex::ParamFeature const* f = LibraryFeature(0);
    if (!f)
        return;
    unsigned short slotIdx = 0;
    unsigned offsetValue = 0;
    // An LTP value of 0x102 means slot 2, going up. With a position of 0x9800, three slots
    // further, six slots and mode 0, this gives slot 5 at its centre, 0x8000.
    CalculateFinalSlotValues(static_cast<unsigned short>(m_ltpVal & 0xFF), m_ltpVal > 255,
                             static_cast<unsigned short>(partner.m_ltpVal), config.m_slotCount, config.m_offsetMode,
                             slotIdx, offsetValue);
    // A slot the wheel doesn't have leaves both parameters with their previous totals.
    if (slotIdx >= f->paramRanges.size())
        return;
    m_baseLevel = m_heldLevel = f->paramRanges[slotIdx].Low();
    partner.m_baseLevel = offsetValue;
    if (state.m_offset == 0) {
        m_totalVal = m_baseLevel;
        partner.m_totalVal = offsetValue;
        return;
    }
    // An effect offset of 0x2000 on a centred slot gives 0xA000, which stretches to 0x8800, one
    // slot on. From the last slot going up that wraps to slot 0. Only the totals move; the base
    // levels keep the position without the effect.
    auto v = static_cast<unsigned short>(offsetValue + static_cast<std::uint32_t>(state.m_offset));
    ConvertToStretchedOffsetSpace(v);
    unsigned short shown = 0;
    unsigned shownOffset = 0;
    CalculateFinalSlotValues(slotIdx, state.m_offset > 0, v, config.m_slotCount, config.m_offsetMode, shown,
                             shownOffset);
    if (shown >= f->paramRanges.size())
        return;
    m_totalVal = f->paramRanges[shown].Low();
    partner.m_totalVal = shownOffset;
}

// Finds the library range that holds the total and how far into it the value lies, as a fraction
// in which 0x10000 is the end. Range ids count on from the feature's own first id.
void PlayParam::Match(MatchRes& res) const
{
    OS_LOG(PlayParamLogContext(), Os::Log::Debug, "PlayParam::Match()");
    res = MatchRes();
    Lumadex::ParamFeature const* f = LibraryFeature(m_feature);
    Lumadex::Unit const* unit = Cached(_hUnit, m_unit);
    if (!f || f->paramRanges.empty() || !unit) {
        res.noMatch = true;
        return;
    }
    Lumadex::ParamRanges const& ranges = f->paramRanges;
    std::uint32_t v = m_totalVal;
    // A discrete value has to equal the start of a range exactly; anything between two starts has
    // no match.
    if (!unit->IsCont()) {
        for (unsigned int i = 0; i < ranges.size(); ++i)
            if (ranges[i].unitMin.data == v) {
                res.rangeId = f->offset + i;
                return;
            }
        res.noMatch = true;
        return;
    }
    std::uint32_t const unitMin = f->unitMin.data;
    std::uint32_t const unitRange = f->unitRange.data;
    // A percent value shown on a feature with another unit is mapped onto that feature's range, so
    // half of full scale lands half way between its lowest and highest value.
    if (m_unit == 0 && f->defaultVal.GetUnitId() != 0)
        v = unitMin + UMulUIRes16(unitRange, v - static_cast<std::uint32_t>(PlaybackFader::zeroPercent));
    v = static_cast<std::uint32_t>(static_cast<std::int64_t>(v) + f->offsetVal.GetOffset());
    if (m_kindFlags & KindScaledOutput) {
        // The value becomes a fraction of the whole feature range, is inverted and scaled, and is
        // then turned back. Inverting 0x4000 gives 0xC000. A feature without a width counts as
        // full, which also avoids dividing by zero.
        std::uint32_t g;
        if (v <= unitMin)
            g = 0;
        else if (!unitRange)
            g = 0x10000;
        else
            g = std::min<std::uint32_t>(UDivUIRes16(v - unitMin, unitRange), 0x10000);
        if (m_kindFlags & KindInverted)
            g = 0x10000 - g;
        g = UMulUIRes16(g, static_cast<std::uint32_t>(Config().m_intensityScale));
        v = unitMin + UMulUIRes16(unitRange, g);
    }
    // Searches from the last range down for the first start not above the value, which relies on
    // ascending starts. With starts 0 and 100 and widths of 50, 25 gives half of the first range,
    // and 70 in the gap gives its end. A range without a width also ends at 0x10000 and never
    // reaches the division.
    for (unsigned int i = ranges.size(); i-- > 0;) {
        std::uint32_t const s = ranges[i].unitMin.data;
        if (s > v)
            continue;
        std::uint32_t const n = ranges[i].unitRange.data;
        res.rangeId = f->offset + i;
        if (v < s + n) {
            std::uint32_t const fraction = UDivUIRes16(v - s, n);
            Lumadex::ConvTable const* table = Cached(_hConvTable, f->convCurveId);
            res.fraction = table && table->IsValidTable() ? table->Convert(fraction) : fraction;
        } else {
            res.fraction = 0x10000;
        }
        return;
    }
    // A value below all the ranges goes to the first one, with the fraction that a new MatchRes
    // holds.
    res.rangeId = f->offset;
}

// Frees the memory of the lists and drops the pointers to playbacks and playels without deleting
// them. The cached feature index and the dependents flag are reset along with the lists they
// describe.
void PlayParam::Clean()
{
    PlayParamConfig& config = Config();
    config.m_features.clear();
    config.m_features.shrink_to_fit();
    m_shownIndex = NoId;
    config.m_dependencyMask.clear();
    config.m_dependencyMask.shrink_to_fit();
    m_hasDependents = false;
    config.m_assertingPlayback = config.m_markingPlayback = nullptr;
    m_ltpOwner = m_htpOwner = m_owner = m_overridePlayback = nullptr;
    m_ltpModifierPlayback = m_sentOwner = nullptr;
    m_ltpModifier = m_htpModifier = m_overridePlayel = nullptr;
}

// Computes hue and saturation and writes them as three colour settings, so out needs room for
// three. On an early return out isn't written, although the two parameters may already have been
// changed.
void DoAbstract_HS2CMY(PlayDevice& device, unsigned char hueIndex, unsigned char satIndex, LSetting* out)
{
    if (hueIndex >= device.m_params.size() || satIndex >= device.m_params.size())
        return;
    unsigned char const indexes[2] = {hueIndex, satIndex};
    unsigned int const units[2] = {HueUnit, PercentUnit};
    std::int64_t totals[2];
    for (unsigned int k = 0; k < 2; ++k) {
        PlayParam& param = device.m_params[indexes[k]];
        ParamState& state = device.m_states[indexes[k]];
        // The feature has to be set before ApplyLimits runs, because the limits come from the
        // shown feature.
        param.m_feature = 0;
        bool const modified = state.Has(ParamState::LtpModifierPresent) && param.m_ltpModifier;
        std::uint32_t base;
        // A taken parameter starts from its LTP value and an untaken one from its default; a
        // modifier that is present is applied to either.
        if (state.Has(ParamState::LtpTaken)) {
            base = modified ? param.m_ltpModifier->Modify(param.m_defaultVal, param.m_ltpVal, units[k], nullptr, param,
                                                          state, param.m_ltpOwner)
                            : param.m_ltpVal;
            param.m_fadeType = param.m_ltpFadeType;
        } else if (modified) {
            base = param.m_ltpModifier->Modify(param.m_defaultVal, param.m_defaultVal, units[k], nullptr, param, state,
                                               nullptr);
            if (param.m_ltpModifier->m_timer)
                param.m_fadeType = static_cast<std::int16_t>(param.m_ltpModifier->m_timer->m_fadeType);
        } else {
            base = param.m_defaultVal;
        }
        // ApplyLimits works with the member, so the base is stored before the call.
        param.m_baseLevel = base;
        param.ApplyLimits(state);
        std::int64_t const t = std::int64_t{base} + state.m_offset;
        // A sum outside 16 bits falls back to the default here, where CalculateTotalVal would
        // clamp it.
        totals[k] = t < 0 || t > 0xFFFF ? param.m_defaultVal : t;
    }
    Lumadex::Unit const* hueUnit = Cached(_hUnit, HueUnit);
    Lumadex::Unit const* percent = Cached(_hUnit, PercentUnit);
    if (!hueUnit || !percent)
        return;
    Lumadex::XfHS hs;
    // Actual values have 14 fraction bits, and ten more make a 24-bit fraction: 180 degrees gives
    // 0x2000 and then 0x800000. The mask turns a full 360 degrees into 0, the same hue.
    hs.h = ((hueUnit->UnitVal2ActVal(static_cast<unsigned>(totals[0])) / 360) << 10) & 0xFFFFFF;
    hs.s = (percent->UnitVal2ActVal(static_cast<unsigned>(totals[1])) / 100) << 10;
    Lumadex::CMY cmy;
    // A matcher of another kind ends the conversion without a result. Without any matcher, each
    // colour is simply one minus its RGB counterpart.
    Lumadex::ColourMatcher const* matcher = device.m_typeBody ? device.m_typeBody->pColourMatcher.get() : nullptr;
    if (matcher) {
        if (matcher->kind != Lumadex::ColourMatcherType_Cmy)
            return;
        cmy = static_cast<Lumadex::CMYColourMatcher const*>(matcher)->XfHStoCMY(hs);
    } else {
        Lumadex::RGB const rgb = Lumadex::XfHStoRGB(hs);
        cmy.c = Lumadex::Res24One - rgb.r;
        cmy.m = Lumadex::Res24One - rgb.g;
        cmy.y = Lumadex::Res24One - rgb.b;
    }
    // 24-bit fractions as percent actual values, 14 fraction bits.
    int const amounts[3] = {cmy.c, cmy.m, cmy.y};
    for (unsigned int i = 0; i < 3; ++i) {
        out[i].feature = 0;
        // Half, 0x800000, times 100 and shifted down by ten gives 50 with 14 fraction bits.
        out[i].value = percent->ActVal2UnitVal(static_cast<int>((std::int64_t{amounts[i]} * 100) >> 10));
    }
}

// The context is built at the first call, so it doesn't depend on the order in which static
// objects of other source files are initialised.
Os::Log::Context const& PlayParamLogContext()
{
    static Os::Log::Context const context("PlayParam", pb::PBLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& MarkParamLogContext()
{
    static Os::Log::Context const context("markparam", pb::PBLogContext(), Os::Log::AllButDebug);
    return context;
}
