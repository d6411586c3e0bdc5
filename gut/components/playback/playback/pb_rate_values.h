#pragma once

#include "system/xtti/glue.h"

#include <cstdint>

namespace pb {

// A playback's rate as the playback data views show it: stored, compared,
// copied and shown as text by the registry's generic class operations.
struct RateValues {
    static constexpr xtti::type_code TypeCode = 1643;
    // The signed fixed point of actual values, 14 fraction bits.
    static constexpr xtti::type_code RatevalTypeCode = 508;

    static xtti::member_map const member_list;

    std::int32_t base = 65536;
    std::int32_t offset = 0;
    float scale = 1.0f;
    bool isChase = false;
    std::uint32_t places = 0;
};

// Called by a program that reads rates: a link that drops unused libraries
// would otherwise drop these registrations with the library.
void RateValuesLinkControl();

} // namespace pb

XTTI_DECLARE(pb::RateValues);
