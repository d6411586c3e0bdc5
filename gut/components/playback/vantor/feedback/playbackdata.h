#pragma once

#include "cloud/cloud_guid.h"
#include "playback/playback/feedback/feedback_data.h"
#include "system/os/ostime.h"

#include <cstdint>
#include <cstring>
#include <map>

namespace pb::fb {

// What an engine reports of one playback, and the two bits the collector
// keeps itself.
struct PlaybackData {
    // Set alone when a published set no longer holds the playback.
    static constexpr std::uint32_t Missing = 0x8000;
    // Set while the playback has no active fades.
    static constexpr std::uint32_t NoFades = 0x1000;
    // The one engine bit a later record replaces instead of ORing.
    static constexpr std::uint32_t Replaced = 0x10;
    static constexpr std::uint16_t NoCue = 0xFFFF;

    std::uint32_t flags = 0;
    std::uint16_t cue = NoCue;
    std::uint16_t markCue = NoCue;
    // Not on the wire; the list playback fills its own copy.
    std::uint16_t feedbackCue = NoCue;
    // 16.16; full when nothing was reported.
    std::int32_t reportedValue = 0x10000;
};

} // namespace pb::fb

// One playback's engine feedback as the collector publishes it.
struct PlaybackDataElement {
    PlaybackDataElement() = default;
    explicit PlaybackDataElement(cloud::Guid const& id) : playset(id) {}

    cloud::Guid playset;
    pb::fb::PlaybackData data;
    pb::fb::ActiveFades fades;
    // When the collector last changed the fades or the no-fades bit.
    Os::TimeMs updated = 0;
};

// The play-set order of cloud::Guid (serial, then the node bytes; two
// invalid ids equal), inline: the collector compares on every record and
// every publication.
struct PlaysetLess {
    bool operator()(cloud::Guid const& a, cloud::Guid const& b) const
    {
        if (a.Serial() != b.Serial())
            return a.Serial() < b.Serial();
        if (!a.IsValid())
            return false;
        auto const x = a.Node().Bytes();
        auto const y = b.Node().Bytes();
        return std::memcmp(x.data(), y.data(), x.size()) < 0;
    }
};

using PlaybackDataMap = std::map<cloud::Guid, PlaybackDataElement, PlaysetLess>;
