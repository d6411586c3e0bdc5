#pragma once

// Hand-offs the thread sanitizer cannot see, announced to it by hand. Qt is
// not built with the sanitizer: what one thread hands another through Qt's
// event queue, its signals or its thread's end is ordered by Qt's own locks
// and atomics, out of the sanitizer's sight. The giver announces the release
// once its part is written, the taker the acquire before it reads, both on
// the same token; everything else the two threads share stays checked. In
// other builds both are nothing.

#if defined(__SANITIZE_THREAD__)
#define GUT_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define GUT_THREAD_SANITIZER 1
#endif
#endif

#ifdef GUT_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace qor {

// What this thread wrote so far is handed over through the token.
inline void AnnounceRelease(void const* token)
{
#ifdef GUT_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(token));
#else
    (void)token;
#endif
}

// What was handed over through the token is this thread's to read.
inline void AnnounceAcquire(void const* token)
{
#ifdef GUT_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(token));
#else
    (void)token;
#endif
}

} // namespace qor
