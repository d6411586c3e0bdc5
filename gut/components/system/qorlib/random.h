#pragma once

namespace qor {

// The process-wide pseudo-random sequence: state = state * 69069 + 1 modulo
// 2^32, reseeded from the millisecond clock whenever the state is 1. Under
// the system's own name, so the C library's random() stays the platform's.
unsigned int random();

} // namespace qor
