/*
 * Brings a device's feedback records in line with its play parameters and reports which of them to
 * send. ProcessLiveFeedback decides between a full and a delta pass, then walks parameters, states
 * and records by one shared index. For each index HandleMutexed settles claimed parameters by
 * itself and passes the others on to FeedbackFullSend or FeedbackDeltaSend. The record doubles as
 * the memory of what was last reported, so a delta is found by comparing against it and writing
 * the new value back. Change flags are only added here, and the indices that changed become the
 * range stored in m_feedback.
 */
#include "playback/merrow/boss_feedback.h"
#include "playback/merrow/device.h"
#include "playback/merrow/playback.h"

#include <algorithm>
#include <cstdint>

namespace {

using pb::fb::ParamFeedbackData;

// changeFlags
constexpr std::uint16_t ValueGroupChanged = 0x002;
constexpr std::uint16_t ValuesChanged = 0x004;
constexpr std::uint16_t FeatureChanged = 0x008;
constexpr std::uint16_t UnitChanged = 0x010;
constexpr std::uint16_t PaletteChanged = 0x020;
constexpr std::uint16_t PlaysetChanged = 0x040;
constexpr std::uint16_t ItemChanged = 0x080;
constexpr std::uint16_t FadeTypeChanged = 0x100;
constexpr std::uint16_t PlotChanged = 0x200;
// dataFlags
constexpr std::uint16_t DataMutexed = 0x01;
constexpr std::uint16_t DataOwnerHidden = 0x02;
constexpr std::uint16_t DataOwnerPaused = 0x04;
constexpr std::uint16_t DataMarkTimer = 0x08;
constexpr std::uint16_t DataPixelMap = 0x10;
constexpr std::uint16_t DataReportsMapLevel = 0x20;
// The bits derived from the parameter alone, replaced as a group; the mutexed, hidden and paused
// bits are kept separately and must stay outside this mask.
constexpr std::uint16_t DataSourceFlags = DataMarkTimer | DataPixelMap | DataReportsMapLevel;

constexpr std::uint32_t FullSendIntervalMs = 10000;
constexpr std::uint32_t PrefetchAhead = 3;
constexpr std::size_t CacheLine = 64;
constexpr std::uint32_t ResyncSpreadMs = 2000;

// Milliseconds from b to a, negative when a is earlier. The unsigned subtraction survives a wrap
// of the 32-bit clock: a = 5 and b = 0xFFFFFFFB give 10. It holds while the two times lie less
// than 2^31 ms apart.
std::int32_t Until(Os::TimeMs a, Os::TimeMs b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

bool OwnerHidden(ParamState const& state)
{
    return (state.m_override & ParamState::AbstractDriven) != 0;
}

// What the record's source flags are to be, from the parameter.
std::uint16_t SourceFlagsOf(PlayParam const& param)
{
    std::uint16_t flags = 0;
    if (param.m_sourceFlags & PlayParam::SourceMarkTimer)
        flags |= DataMarkTimer;
    if (param.m_sourceFlags & PlayParam::SourcePixelMap)
        flags |= DataPixelMap;
    if (param.m_statusFlags & PlayParam::StatusReportMapLevel)
        flags |= DataReportsMapLevel;
    return flags;
}

struct Values {
    std::uint16_t value;
    std::uint16_t total;
};

// Picks the pair to report by three cases: the held level with and without its offset for a
// parameter that scales with intensity, the map level twice when that is reported, else base level
// and total. The sum is cut to 16 bits, so a negative offset still works: 30000 with -1000 gives
// 29000.
Values ValuesOf(PlayParam const& param, ParamState const& state)
{
    if (param.ShownFlags() & PlayParamFeature::ScalesWithIntensity)
        return {static_cast<std::uint16_t>(param.m_heldLtpLevel),
                static_cast<std::uint16_t>(param.m_heldLtpLevel + static_cast<std::uint32_t>(state.m_unscaledOffset))};
    bool const map = (param.m_statusFlags & PlayParam::StatusReportMapLevel) != 0;
    return {static_cast<std::uint16_t>(map ? param.Config().m_mapLevel : param.m_baseLevel),
            static_cast<std::uint16_t>(map ? param.Config().m_mapLevel : param.m_totalVal)};
}

void SetFlag(std::uint16_t& flags, std::uint16_t bit, bool on)
{
    flags = static_cast<std::uint16_t>(on ? flags | bit : flags & ~bit);
}

} // namespace

bool PlayDevice::ProcessLiveFeedback(Os::TimeMs now, int generation)
{
    // A newer generation pulls the full send forward, spread by fixture number so that devices
    // don't all send in full at once: fixture 7 is due after 71 ms, fixture 201 after 11 ms. A
    // full send already due within 2000 ms keeps its time.
    if (generation > m_feedbackGeneration) {
        if (Until(m_nextFullFeedback, now) > static_cast<std::int32_t>(ResyncSpreadMs))
            m_nextFullFeedback = now + (m_fixture * 10 % ResyncSpreadMs) + 1;
        m_feedbackGeneration = generation;
    }
    bool const full = Until(now, m_nextFullFeedback) >= 0;
    if (full)
        m_nextFullFeedback = now + FullSendIntervalMs;
    auto const n = static_cast<std::uint32_t>(m_params.size());
    m_feedbackChanged = false;
    // An inverted range to start with, so that the first changed index sets both ends through min
    // and max.
    m_firstChanged = n;
    m_lastChanged = 0;
    Os::Log::Context const& log = PlayDeviceLogContext();
    // The records may differ in number from the parameters; only indices present in both are
    // visited.
    auto const count = std::min<std::uint32_t>(n, static_cast<std::uint32_t>(m_feedback.params.size()));
    for (std::uint32_t i = 0; i < count; ++i) {
        ParamFeedbackData& record = m_feedback.params[i];
        PlayParam& param = m_params[i];
        ParamState const& state = m_states[i];
        // A parameter is read over all its lines and a record over its
        // first two, from memory on a large rig: those a few ahead are
        // fetched while this one is compared.
        if (i + PrefetchAhead < count) {
            auto const* const ahead = reinterpret_cast<char const*>(&m_params[i + PrefetchAhead]);
            for (std::size_t at = 0; at < sizeof(PlayParam); at += CacheLine)
                __builtin_prefetch(ahead + at);
            __builtin_prefetch(&m_feedback.params[i + PrefetchAhead], 1);
            __builtin_prefetch(reinterpret_cast<char const*>(&m_feedback.params[i + PrefetchAhead]) + CacheLine, 1);
        }
        int const r = HandleMutexed(record, param, state, full);
        if (r == 0)
            continue;
        if (r == 2) {
            // Must follow HandleMutexed, which compares these two bits with the new state to
            // notice a claim released or an owner hidden or shown.
            record.dataFlags &= static_cast<std::uint16_t>(~(DataMutexed | DataOwnerHidden));
            if (OwnerHidden(state))
                record.dataFlags |= DataOwnerHidden;
            if (full)
                FeedbackFullSend(record, param, state);
            else
                FeedbackDeltaSend(record, param, state);
            // Tests the record's whole flags, not just what this pass found: a bit set by
            // HandleMutexed, or still set from before, also puts the record in the range.
            if (record.changeFlags == 0) {
                // The comparison found nothing to report, so the parameter's pending mark is
                // settled as well.
                param.m_statusFlags &= static_cast<std::uint8_t>(~PlayParam::StatusChangedFeedback);
                continue;
            }
        }
        OS_LOG(log, Os::Log::Debug, "Feedback data changed for fixture ID " << m_fixture);
        m_feedbackChanged = true;
        m_firstChanged = std::min(m_firstChanged, i);
        m_lastChanged = std::max(m_lastChanged, i);
        param.m_statusFlags &= static_cast<std::uint8_t>(~PlayParam::StatusChangedFeedback);
    }
    m_feedback.device = m_feedbackFixture;
    m_feedback.hasFeedback = m_feedbackChanged;
    // An unchanged device of the batch sends no record: an empty range.
    m_feedback.firstParam = m_feedbackChanged ? m_firstChanged : 1;
    m_feedback.lastParam = m_feedbackChanged ? m_lastChanged : 0;
    return m_feedbackChanged;
}

int PlayDevice::HandleMutexed(ParamFeedbackData& record, PlayParam const& param, ParamState const& state,
                              bool full) const
{
    bool const claimed = (param.m_statusFlags & PlayParam::StatusClaimedLastFrame) != 0;
    bool const wasMutexed = (record.dataFlags & DataMutexed) != 0;
    // Runs before the mutexed bit is updated below; afterwards the transition could no longer be
    // seen.
    if (claimed != wasMutexed || OwnerHidden(state) != ((record.dataFlags & DataOwnerHidden) != 0))
        record.changeFlags |= ValueGroupChanged;
    if (claimed) {
        record.dataFlags |= DataMutexed;
        // Forgetting the playset also makes the first delta after the claim ends find a difference
        // and report the owner again.
        record.playsetId = cloud::Guid::Invalid;
        // The pending mark matters for claimed parameters only; unclaimed ones are compared field
        // by field whether it is set or not.
        if (full || (param.m_statusFlags & PlayParam::StatusChangedFeedback))
            return 1;
        // Without a full send or a pending mark, a claim is reported once, when it begins, and
        // then stays silent.
        return wasMutexed ? 0 : 1;
    }
    if (full)
        record.changeFlags |= ParamFeedbackData::AllChanged;
    return 2;
}

void PlayDevice::FeedbackFullSend(ParamFeedbackData& record, PlayParam const& param, ParamState const& state) const
{
    // With no owner but a modifier present, neither branch runs and the record keeps the playset
    // it had.
    if (PlayBack const* const owner = param.m_owner) {
        if (OwnerHidden(state)) {
            record.playsetId = cloud::Guid::Invalid;
            record.dataFlags &= static_cast<std::uint16_t>(~DataOwnerPaused);
        } else {
            record.playsetId = owner->m_guid;
            SetFlag(record.dataFlags, DataOwnerPaused, (owner->m_status & PlayBack::StatusPaused) != 0);
        }
        record.changeFlags |= PlaysetChanged;
    } else if (!state.Has(ParamState::LtpModifierPresent | ParamState::HtpModifierPresent)) {
        record.playsetId = cloud::Guid::Invalid;
        record.changeFlags |= PlaysetChanged;
    }
    record.feature = param.m_feature;
    // Clears the source bits before setting the new ones, leaving the mutexed, hidden and paused
    // bits as they are.
    record.dataFlags = static_cast<std::uint16_t>((record.dataFlags & ~DataSourceFlags) | SourceFlagsOf(param));
    record.fadeType = static_cast<std::uint16_t>(param.m_fadeType);
    Values const values = ValuesOf(param, state);
    record.value = values.value;
    record.totalVal = values.total;
    record.unitId = param.m_unit;
    record.paletteId = param.m_paletteId;
    record.itemId = param.m_cueId;
    record.plotId = param.m_plotId;
    record.colorChannel = param.m_colourChannel;
    record.changeFlags |= FeatureChanged | ItemChanged | FadeTypeChanged | ValueGroupChanged | ValuesChanged |
                          UnitChanged | PaletteChanged | PlotChanged;
    OS_LOG(PlayDeviceLogContext(), Os::Log::Debug,
           "Sending full param feedback data for fixture ID" << m_fixture << ": " << record);
}

void PlayDevice::FeedbackDeltaSend(ParamFeedbackData& record, PlayParam const& param, ParamState const& state) const
{
    // Collects what this call alone finds, so the log line below stays quiet when the record
    // merely carries earlier flags.
    std::uint16_t changed = 0;
    PlayBack const* const owner = param.m_owner;
    if (owner && !OwnerHidden(state)) {
        bool const paused = (owner->m_status & PlayBack::StatusPaused) != 0;
        // A pause or resume counts as a playset change even though the id is the same.
        if (!pb::fb::SameGuid(owner->m_guid, record.playsetId) ||
            paused != ((record.dataFlags & DataOwnerPaused) != 0)) {
            record.playsetId = owner->m_guid;
            SetFlag(record.dataFlags, DataOwnerPaused, paused);
            changed |= PlaysetChanged;
        }
    } else if ((owner || !state.Has(ParamState::LtpModifierPresent | ParamState::HtpModifierPresent)) &&
               record.playsetId.IsValid()) {
        // Reached for a hidden owner, or for no owner and no modifier. The validity test in the
        // condition keeps an id already cleared from being reported again.
        record.playsetId = cloud::Guid::Invalid;
        changed |= PlaysetChanged;
    }
    if (record.feature != param.m_feature) {
        record.feature = param.m_feature;
        changed |= FeatureChanged;
    }
    // The source bits that differ, turned over at once.
    if (auto const moved = static_cast<std::uint16_t>((record.dataFlags ^ SourceFlagsOf(param)) & DataSourceFlags)) {
        // XOR flips just the differing bits: a record with 0x18 against a parameter giving 0x30
        // has moved = 0x28 and ends at 0x30. The source bits have no change flag of their own and
        // travel under the item's.
        record.dataFlags = static_cast<std::uint16_t>(record.dataFlags ^ moved);
        changed |= ItemChanged;
    }
    auto const fadeType = static_cast<std::uint16_t>(param.m_fadeType);
    if (record.fadeType != fadeType) {
        record.fadeType = fadeType;
        changed |= FadeTypeChanged;
    }
    Values const values = ValuesOf(param, state);
    // Value and total are reported together, so a change in either one writes and flags both.
    if (record.value != values.value || record.totalVal != values.total) {
        record.value = values.value;
        record.totalVal = values.total;
        changed |= ValueGroupChanged | ValuesChanged;
    }
    if (record.unitId != param.m_unit) {
        record.unitId = param.m_unit;
        changed |= UnitChanged;
    }
    if (record.paletteId != param.m_paletteId) {
        record.paletteId = param.m_paletteId;
        changed |= PaletteChanged;
    }
    if (record.itemId != param.m_cueId) {
        record.itemId = param.m_cueId;
        changed |= ItemChanged;
    }
    // The colour channel shares the plot's change flag.
    if (record.plotId != param.m_plotId || record.colorChannel != param.m_colourChannel) {
        record.plotId = param.m_plotId;
        record.colorChannel = param.m_colourChannel;
        changed |= PlotChanged;
    }
    // Added rather than assigned, to keep the value group bit HandleMutexed may have just set.
    record.changeFlags |= changed;
    if (changed)
        OS_LOG(PlayDeviceLogContext(), Os::Log::Debug,
               "Sending delta param feedback data for fixture ID" << m_fixture << ": " << record);
}
