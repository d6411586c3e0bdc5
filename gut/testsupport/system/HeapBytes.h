#pragma once

// Header-only: the bytes the process's heap holds for its users now, all
// threads together: what a test of a bound on memory compares. Under the
// address or the thread sanitizer, whose allocators stand in for the C
// library's, the sanitizer's allocator answers (the address sanitizer's
// without the freed blocks it keeps in quarantine); otherwise the C library's
// arena statistics.

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GUT_HEAP_BYTES_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GUT_HEAP_BYTES_SANITIZER 1
#endif

#if defined(GUT_HEAP_BYTES_SANITIZER)
// The sanitizer runtime's own; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace testsupport {

inline std::size_t HeldHeapBytes()
{
#if defined(GUT_HEAP_BYTES_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 const info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Whether a sanitizer's allocator stands in for the C library's: it keeps
// freed blocks resident in quarantine, so resident memory overstates what
// the process holds.
inline constexpr bool HeapUnderSanitizer()
{
#if defined(GUT_HEAP_BYTES_SANITIZER)
    return true;
#else
    return false;
#endif
}

} // namespace testsupport

#undef GUT_HEAP_BYTES_SANITIZER
