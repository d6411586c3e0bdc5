#pragma once

#include "cloud/cloud_guid.h"

#include <cstdint>
#include <tuple>

// Which effect timer a start belongs to: the playback, the fixture and the
// effect's function. The playback is its whole guid, so that two playbacks
// whose guids differ only in their node bytes keep their starts apart.
struct FxTimerKey {
    static constexpr std::uint32_t None = 0xFFFFFFFF;

    cloud::Guid playset = cloud::Guid::Invalid;
    std::uint32_t fixture = None;
    std::uint32_t function = None;

    bool operator<(FxTimerKey const& other) const
    {
        if (int const order = playset.compare(other.playset))
            return order < 0;
        return std::tie(fixture, function) < std::tie(other.fixture, other.function);
    }
};

// When an effect's timer started, in effect ticks of 1/192 s, and its
// sync mode.
struct FxTimerPayload {
    std::uint32_t start = 0;
    std::uint16_t syncMode = 0;
};
