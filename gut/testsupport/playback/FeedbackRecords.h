/*
 * Draws pseudo-random feedback records from a seed and decides whether two of them look alike to a
 * receiver of the live stream. One generator feeds every draw through Pick, so a draw added,
 * dropped or moved changes what the same seed yields from there on. Record builds on Guid and
 * Metrics, and Metrics on Float. SameCarriedFields is looser than a field-by-field equality, and
 * the pools reach its special cases with NaN, both zeros and guids of the invalid serial.
 */
#pragma once

// Header-only: include from tests that link libplayback.

#include "playback/playback/feedback/feedback_data.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace testsupport {

// Parameter records drawn from small pools of values, so that equal fields,
// equal records and records one field apart are all common, as in a rig.
class FeedbackRecords {
public:
    explicit FeedbackRecords(std::uint32_t seed) : m_random(seed) {}

    cloud::Guid Guid()
    {
        // One guid in four has the invalid serial behind a random first address byte, so two of
        // these mostly differ in their bytes.
        if (Pick(4) == 0)
            return cloud::Guid(
                Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{std::uint8_t(Pick(256)), 0, 0, 0, 0, 0}),
                cloud::Guid::InvalidSerial);
        // Three addresses share a few serials: 0 to 4, or one time in three 0xFFFFFFFE or
        // 0xFFFFFFFD, near the top of the 32-bit range.
        return cloud::Guid(
            Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0, 0x1b, 0x21, 1, 2, std::uint8_t(Pick(3))}),
            static_cast<std::uint32_t>(Pick(3) == 0 ? 0xFFFFFFFEu - Pick(2) : Pick(5)));
    }

    // Finite, NaN and both zeros, with and without a fraction.
    float Float()
    {
        // The finite values fit 16.16 without rounding: 1.5 becomes 98304, and -32768 is the
        // lowest number a signed 32-bit 16.16 value can hold.
        static float const values[] = {0.0f,  -0.0f,  1.5f,      -1.5f,
                                       0.25f, 100.0f, -32768.0f, std::numeric_limits<float>::quiet_NaN()};
        return values[Pick(sizeof values / sizeof *values)];
    }

    pb::fb::EffectMetrics Metrics()
    {
        pb::fb::EffectMetrics m;
        m.tableId = static_cast<std::uint16_t>(Pick(3));
        // Gives 0, 0x10001 or 0x20002: a non-zero size has bits in both 16-bit halves, so losing
        // either half shows.
        m.size = static_cast<std::uint32_t>(Pick(3) * 0x10001);
        m.period = static_cast<std::uint32_t>(Pick(2) * 1000);
        m.active = Float();
        m.offset = Float();
        m.nShots = static_cast<std::uint8_t>(Pick(3));
        return m;
    }

    // changeFlags is never 0.
    pb::fb::ParamFeedbackData Record(unsigned int effects)
    {
        pb::fb::ParamFeedbackData r;
        r.changeFlags = static_cast<std::uint16_t>(1 + Pick(0x3FF));
        r.funcId = static_cast<std::uint16_t>(Pick(3));
        r.feature = static_cast<std::uint16_t>(Pick(2));
        // One draw in four spans all 16 bits; the rest stay at 0 to 2 to make repeats common.
        r.value = static_cast<std::uint16_t>(Pick(4) == 0 ? Pick(65536) : Pick(3));
        r.totalVal = static_cast<std::uint16_t>(Pick(3));
        r.unitId = static_cast<std::uint16_t>(Pick(2) ? 0xFFFF : 3);
        r.dataFlags = static_cast<std::uint16_t>(Pick(2));
        r.playsetId = Guid();
        r.itemId = static_cast<std::uint16_t>(Pick(3));
        r.paletteId = static_cast<std::uint16_t>(Pick(2) ? 0xFFFF : Pick(3));
        r.plotId = static_cast<std::uint16_t>(Pick(2));
        r.colorChannel = static_cast<std::uint16_t>(Pick(2));
        r.fadeType = static_cast<std::uint16_t>(Pick(2));
        r.autoupdatePlaysetId = Guid();
        r.autoupdateItemId = static_cast<std::uint16_t>(Pick(2));
        r.autoupdatePaletteId = static_cast<std::uint16_t>(Pick(2));
        r.numEffects = static_cast<std::uint16_t>(effects);
        // The count is not clamped here, so the caller must keep it within the record's effects
        // array.
        for (unsigned int i = 0; i < effects; ++i) {
            pb::fb::EffectFeedbackData& e = r.effects[i];
            e.playSetId = Guid();
            e.itemId = static_cast<std::uint16_t>(Pick(3));
            e.paletteId = static_cast<std::uint16_t>(Pick(2));
            e.bounce = Pick(2) != 0;
            e.reverse = Pick(2) != 0;
            e.timer = static_cast<std::uint8_t>(Pick(16));
            e.metrics = Metrics();
        }
        return r;
    }

    // The distribution includes both ends, hence n - 1: Pick(3) gives 0, 1 or 2. n must be at
    // least 1, as 0 would wrap to the full unsigned range.
    unsigned int Pick(unsigned int n) { return std::uniform_int_distribution<unsigned int>(0, n - 1)(m_random); }

private:
    std::mt19937 m_random;
};

// What the live stream carries of a record, compared as its receivers see
// it: "none" guids alike, the 16.16 metrics after their trip, the low 4
// bits of a timer.
inline bool SameCarriedFields(pb::fb::ParamFeedbackData const& a, pb::fb::ParamFeedbackData const& b)
{
    using pb::fb::SameGuid;
    // changeFlags is left out, so records that differ only there compare equal. Equal numEffects
    // lets the loop below go by a's count alone.
    if (a.funcId != b.funcId || a.feature != b.feature || a.value != b.value || a.totalVal != b.totalVal ||
        a.unitId != b.unitId || a.dataFlags != b.dataFlags || !SameGuid(a.playsetId, b.playsetId) ||
        a.itemId != b.itemId || a.paletteId != b.paletteId || a.plotId != b.plotId ||
        a.colorChannel != b.colorChannel || a.fadeType != b.fadeType ||
        !SameGuid(a.autoupdatePlaysetId, b.autoupdatePlaysetId) || a.autoupdateItemId != b.autoupdateItemId ||
        a.autoupdatePaletteId != b.autoupdatePaletteId || a.numEffects != b.numEffects)
        return false;
    auto const fixed = [](float v) {
        double const s = static_cast<double>(v) * 65536.0;
        // NaN has no integer value to convert to, so it counts as 0, like both zeros. The step
        // through 64 bits lets 32768.0, scaled to 2147483648, wrap to the 32-bit minimum instead
        // of overflowing the conversion.
        return std::isnan(s) ? 0 : static_cast<std::int32_t>(static_cast<std::int64_t>(s));
    };
    for (unsigned int i = 0; i < a.numEffects && i < pb::fb::MaxEffects; ++i) {
        pb::fb::EffectFeedbackData const& x = a.effects[i];
        pb::fb::EffectFeedbackData const& y = b.effects[i];
        pb::fb::EffectMetrics const& m = a.MetricsOf(i);
        pb::fb::EffectMetrics const& n = b.MetricsOf(i);
        if (!SameGuid(x.playSetId, y.playSetId) || x.itemId != y.itemId || x.paletteId != y.paletteId ||
            x.bounce != y.bounce || x.reverse != y.reverse || (x.timer & 15) != (y.timer & 15) ||
            m.tableId != n.tableId || m.size != n.size || m.period != n.period || m.nShots != n.nShots ||
            fixed(m.active) != fixed(n.active) || fixed(m.offset) != fixed(n.offset))
            return false;
    }
    return true;
}

} // namespace testsupport
