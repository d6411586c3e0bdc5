#pragma once

// The key set-up both set-up functions share, with the tables it draws on.

#include "security/blowfish/Blowfish.h"

#include <cstddef>
#include <cstdint>

namespace Blowfish {

using SBoxes = std::uint32_t[4][256];
using PositionConstants = std::uint8_t[4];

// The published initial values: the fractional part of pi in hexadecimal,
// the P-array first, then S[0] to S[3].
extern std::uint32_t const PublishedP[18];
extern SBoxes const PublishedS;

// The system's own values, fixed with the stored records that depend on them:
// the constants each key byte is XORed with by its position within a group of
// four, and the S-boxes of the visualiser variant.
extern PositionConstants const KeyPositionConstants;
extern SBoxes const WygS;

// Fills the context from `length` (at least 1) key bytes used cyclically:
// P[i] is the published P[i] XOR the next four key bytes, most significant
// first, each XORed with its position's constant; S is `boxes`, with the two
// bytes of each 16-bit half exchanged when `swapHalves` is set. Then the
// chain of encipherments from a zero block replaces P and S two words at a
// time.
void Schedule(Blowfish_Context& context, unsigned char const* key, std::size_t length,
              PositionConstants const& constants, SBoxes const& boxes, bool swapHalves);

} // namespace Blowfish
