#pragma once

// Header-only: the bytes the process's heap holds for its users now, all
// threads together: what a test of a bound on memory compares. Under the
// address sanitizer its allocator answers, without the freed blocks it keeps
// in quarantine; otherwise the C library's arena statistics.

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GUT_HEAP_BYTES_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define GUT_HEAP_BYTES_ASAN 1
#endif

#if defined(GUT_HEAP_BYTES_ASAN)
// The sanitizer runtime's own; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace testsupport {

inline std::size_t HeldHeapBytes()
{
#if defined(GUT_HEAP_BYTES_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 const info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

} // namespace testsupport

#undef GUT_HEAP_BYTES_ASAN
