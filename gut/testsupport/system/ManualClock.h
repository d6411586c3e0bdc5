#pragma once

#include "system/os/ostime.h"

#include <atomic>
#include <cstdint>

namespace testsupport {

// A wall-clock stand-in for code that takes its clock as a plain function
// (Os::TimeMs (*)()): it stands still until the test moves it, so a test of a
// two-second rule neither sleeps nor depends on the machine's load. One per
// process; a test sets it before use.
class ManualClock {
public:
    static Os::TimeMs Read() { return M_now.load(); }
    static void Set(std::uint32_t ms) { M_now.store(ms); }
    // Wraps at 32 bits, as the wall clock's time stamps do.
    static void Advance(std::uint32_t ms) { M_now.fetch_add(ms); }

private:
    static inline std::atomic<std::uint32_t> M_now{0};
};

} // namespace testsupport
