#pragma once

#include "cloud/cloud_guid.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace qor {
class istream;
class ostream;
template <class T>
class text_base;
} // namespace qor

namespace pb::fb {

// The engines report at most this many effects on one parameter.
inline constexpr std::uint16_t MaxEffects = 4;

// Play-set identities compare as the feedback has them: two "none" guids
// (serial 0xFFFFFFFF) are equal whatever their node bytes hold. Inline: the
// live writer compares every record with up to 16 others.
inline bool SameGuid(cloud::Guid const& a, cloud::Guid const& b)
{
    if (a.Serial() != b.Serial())
        return false;
    if (!a.IsValid())
        return true;
    auto const x = a.Node().Bytes();
    auto const y = b.Node().Bytes();
    return std::memcmp(x.data(), y.data(), x.size()) == 0;
}

// The timing of one running effect.
struct EffectMetrics {
    std::uint16_t tableId = 0;
    std::uint32_t size = 0;
    // While 0 the engine reports fixedPoint as the position.
    std::uint32_t period = 0;
    std::uint8_t nShots = 0;
    // The engine's own; no stream carries these two.
    std::uint32_t startTime = 0;
    float fixedPoint = 0;
    float active = 0;
    float offset = 0;
};

// One effect acting on a parameter.
struct EffectFeedbackData {
    cloud::Guid playSetId;
    std::uint16_t itemId = 0xFFFF;
    std::uint16_t paletteId = 0xFFFF;
    bool bounce = false;
    bool reverse = false;
    // The live stream carries only the low 4 bits.
    std::uint8_t timer = 0;
    // Filled by the readers.
    EffectMetrics metrics;
};

// The feedback of one fixture parameter. Its fields up to the effects are
// what every send compares and codes: on a cache line of their own they
// take two lines, not three, of a large rig's stream of records.
struct alignas(64) ParamFeedbackData {
    // The groups of changeFlags.
    static constexpr std::uint16_t AutoupdateGroup = 0x001;
    static constexpr std::uint16_t FeatureGroup = 0x018;
    static constexpr std::uint16_t SourceGroup = 0x3E0;
    static constexpr std::uint16_t AllChanged = 0x3FF;

    // The parts changed since the record was last sent; 0: nothing to send.
    std::uint16_t changeFlags = 0;
    std::uint16_t funcId = 0xFFFF;
    std::uint16_t feature = 0xFFFF;
    std::uint16_t value = 0;
    std::uint16_t totalVal = 0;
    std::uint16_t unitId = 0xFFFF;
    std::uint16_t dataFlags = 0;
    // The leading entries of effects in use. Beside the fields every send
    // compares rather than after the effects, so that a record's search
    // reads the line it has already fetched.
    std::uint16_t numEffects = 0;
    cloud::Guid playsetId;
    std::uint16_t itemId = 0xFFFF;
    std::uint16_t paletteId = 0xFFFF;
    std::uint16_t plotId = 0xFFFF;
    std::uint16_t colorChannel = 0xFFFF;
    std::uint16_t fadeType = 0xFFFF;
    cloud::Guid autoupdatePlaysetId;
    std::uint16_t autoupdateItemId = 0xFFFF;
    std::uint16_t autoupdatePaletteId = 0xFFFF;
    // The engine's metrics of each effect; the writers take them through
    // these. Null: the effect's own metrics.
    EffectMetrics const* effectMetrics[MaxEffects] = {};
    EffectFeedbackData effects[MaxEffects];

    EffectMetrics const& MetricsOf(unsigned int effect) const
    {
        return effectMetrics[effect] ? *effectMetrics[effect] : effects[effect].metrics;
    }

    // Every field but the metrics, and of the effects only the first
    // numEffects of the other record.
    void CopyExcludeEffectMetrics(ParamFeedbackData const& other);
};

// One decoded parameter record as the decoders hand it out.
struct ParamFeedbackDataHolder {
    std::uint16_t device = 0;
    ParamFeedbackData data;
    std::uint32_t word = 0;
};

// The engine's per-device container that the live writer reads. The engine
// owns it and keeps it alive while the writer runs.
struct DeviceFeedbackData {
    std::vector<ParamFeedbackData> params;
    // Set by the engine when any parameter has feedback; the writer does
    // not read it.
    bool hasFeedback = false;
    // The parameter numbers that carry feedback, both inclusive.
    std::uint32_t firstParam = 0;
    std::uint32_t lastParam = 0;
    std::uint16_t device = 0;
};

struct ActiveFadeData {
    std::uint16_t id = 0;
    std::uint16_t kind = 0;
    std::uint32_t elapsed = 0;
    std::uint32_t total = 0;
};

// A playback's running fades, in descending (id, kind) order where merges
// built them, and a value of the engine's that no stream carries.
class ActiveFades : public std::vector<ActiveFadeData> {
public:
    std::uint32_t value = 0xFFFFFFFF;

    // Each key once: a fade already present takes the other's elapsed and
    // total only when its elapsed is larger.
    void Merge(ActiveFades const& other);
};

struct ActiveFxTimerData {
    std::uint32_t id = 0;
    std::uint16_t index = 0;
    std::uint16_t status = 0;
    std::uint32_t value = 0;
};

// A playback's effect timers, in descending (id, index) order where merges
// built them.
class ActiveFxTimers : public std::vector<ActiveFxTimerData> {
public:
    // Each key once: a timer already present takes all of the other's
    // fields only when its status differs.
    void Merge(ActiveFxTimers const& other);
};

// The byte-aligned stream forms, numbers big-endian. A parameter record
// whose changeFlags is 0 writes nothing; writing clears changeFlags, so
// that each change goes out once. A reader that meets an effect count above
// 4 or a list count larger than the stream fails the stream with its
// message and stores nothing further.
qor::ostream& operator<<(qor::ostream& stream, EffectMetrics const& metrics);
qor::istream& operator>>(qor::istream& stream, EffectMetrics& metrics);
qor::istream& operator>>(qor::istream& stream, EffectFeedbackData& effect);
qor::ostream& operator<<(qor::ostream& stream, ParamFeedbackData& record);
qor::istream& operator>>(qor::istream& stream, ParamFeedbackData& record);
qor::ostream& operator<<(qor::ostream& stream, ActiveFades const& fades);
qor::istream& operator>>(qor::istream& stream, ActiveFades& fades);
qor::ostream& operator<<(qor::ostream& stream, ActiveFxTimers const& timers);
qor::istream& operator>>(qor::istream& stream, ActiveFxTimers& timers);

// The log lines' forms.
qor::text_base<char>& operator<<(qor::text_base<char>& text, EffectMetrics const& metrics);
qor::text_base<char>& operator<<(qor::text_base<char>& text, ParamFeedbackData const& record);

} // namespace pb::fb
