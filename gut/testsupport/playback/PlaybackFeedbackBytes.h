/*
 * Builds the byte form of playback feedback records in memory: Record lays out one playback
 * through Put, Playset supplies its guid, and Join strings several records into one buffer.
 */
#pragma once

// Header-only: the playback feedback records as an engine writes them, for
// the collector's tests, fuzz seeds and benchmarks.

#include "cloud/cloud_guid.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace testsupport::playbackfeedback {

using Bytes = std::vector<std::uint8_t>;

struct Fade {
    std::uint16_t id;
    std::uint16_t kind;
    std::uint32_t elapsed;
    std::uint32_t total;
};

// Appends the low `bytes` bytes, highest first: Put(out, 0x1234, 2) adds 0x12, 0x34. Higher bits
// are dropped silently, so the width must suit the value.
inline void Put(Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Marker 0 and one playback's record.
inline Bytes Record(cloud::Guid const& playset, std::uint32_t flags, std::uint16_t cue, std::uint16_t markCue,
                    std::uint32_t value, std::vector<Fade> const& fades = {})
{
    Bytes out{0};
    for (std::uint8_t byte : playset.Node().Bytes())
        out.push_back(byte);
    Put(out, playset.Serial(), 4);
    Put(out, flags, 4);
    Put(out, cue, 2);
    Put(out, markCue, 2);
    Put(out, value, 4);
    // The count precedes the fades, 12 bytes each; without any, the record ends in four zero
    // bytes.
    Put(out, fades.size(), 4);
    for (Fade const& fade : fades) {
        Put(out, fade.id, 2);
        Put(out, fade.kind, 2);
        Put(out, fade.elapsed, 4);
        Put(out, fade.total, 4);
    }
    return out;
}

inline Bytes Join(std::initializer_list<Bytes> parts)
{
    // Nothing separates the parts, so a following record is told apart only by its own marker.
    Bytes out;
    for (Bytes const& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline cloud::Guid Playset(std::uint8_t last, std::uint32_t serial)
{
    return cloud::Guid(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x11, 0x22, 0x33, 0x44, last}), serial);
}

} // namespace testsupport::playbackfeedback
