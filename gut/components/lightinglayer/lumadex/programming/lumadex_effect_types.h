#pragma once

// The value types of an effect's stored fields, which the older stored
// forms of look elements carry as registered values.

#include "system/xtti/glue.h"

#include <cstdint>
#include <string>

namespace Lumadex {

// Whether an effect's phases spread over the chase or over the fixtures.
enum class EffectBeatOption : std::uint32_t {
    Chase = 0,
    Fixture = 1,
};

// The text of a beat option, "Chase" or "Fixture".
std::wstring EffectBeatOptionText(unsigned int option);

// A time in pips, the effect clock's steps.
class Pips {
public:
    static xtti::member_map const member_list;

    std::uint32_t m_pips = 0;
};

// The share of an effect's step given to the crossfade into the next.
class CrossfadePercent {
public:
    static xtti::member_map const member_list;

    std::uint32_t m_percent = 0;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::EffectBeatOption);
XTTI_DECLARE(Lumadex::Pips);
XTTI_DECLARE(Lumadex::CrossfadePercent);
