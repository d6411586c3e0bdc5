#pragma once

#include "system/ids/gutdeviceid.h"

#include <linux/filter.h>

#include <cstdint>
#include <span>
#include <vector>

namespace ZubNet {

// A LAN message type from one sender: the header that opens every datagram
// of the framework (the type, then the sender's guid).
struct MessageSource {
    std::uint16_t type = 0;
    Gut::Guid sender;
};

// The most sources one filter tells apart: its jumps span at most 255
// instructions.
inline constexpr std::size_t MaxFilteredSources = 25;

// A classic socket filter for a UDP socket that drops each datagram whose
// header names one of the sources and lets every other one through, shorter
// ones too. Empty for no sources, or for more than the filter holds.
std::vector<sock_filter> SourceFilter(std::span<MessageSource const> dropped);

} // namespace ZubNet
