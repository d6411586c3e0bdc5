/*
 * Keeps per-thread tallies of allocations and of bytes held, fed by the program's allocator and
 * read by a scoped counter. The macro at the end makes the connection: in a plain build operator
 * new and delete go through CountedAllocate and CountedFree, under a sanitizer two hooks update
 * the same variables. AllocationCounter takes a snapshot when it is built and reports differences
 * from it, so the absolute values carry no meaning. Bytes are tracked whether or not a counter
 * lives, allocations only while one does. The tallies are thread-local, so a counter has to be
 * built, read and destroyed on the thread it measures.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>
#include <new>

// Counting of the global allocations a piece of code makes, to prove that a
// path allocates nothing. A program opts in by writing
// GUT_TESTSUPPORT_COUNTING_NEW once, at namespace scope, in one of its
// source files (a library's test program through gut_add_tests'
// COUNTING_NEW, as its tests are many files): it replaces the global
// operator new and delete of that program only, or under a sanitizer hooks
// its allocator.

namespace testsupport {

namespace detail {
// Grows only while t_counting is non-zero and is never reset; a counter subtracts the value it
// started from. Being inline, the variable is one per thread for the whole program, so the file
// that expands the macro and the files that build counters see the same tally.
inline thread_local std::size_t t_allocations = 0;
// The number of live counters on the thread rather than a flag, so that the end of an inner
// counter leaves an outer one counting.
inline thread_local int t_counting = 0;
// Bytes the thread holds (allocated by it less freed by it) and the most it held.
inline thread_local std::ptrdiff_t t_held = 0;
// Restarted by each new AllocationCounter, and otherwise only raised, by Held.
inline thread_local std::ptrdiff_t t_peak = 0;
// Set by the initializer inside GUT_TESTSUPPORT_COUNTING_NEW, so it is still false for code that
// runs before that file's namespace-scope variables are initialized. Unlike the tallies it is
// shared by all threads.
inline bool g_countingInstalled = false;

// Takes a positive amount for an allocation and a negative one for a release. From 0 with a peak
// of 0, the calls +64, +32, -64, +16 leave t_held at 64, 96, 32 and 48, and t_peak at 96.
inline void Held(std::ptrdiff_t bytes)
{
    // The sum is signed because it can fall below zero: a thread may free blocks that another
    // thread allocated.
    t_held += bytes;
    t_peak = std::max(t_peak, t_held);
}

// Common body of the replaced operator new forms; returns null on failure and leaves it to the
// caller to throw. It must get its memory from the C allocator, since a new expression in here
// would enter the replaced operator and recurse. An alignment of 0 means that the caller asked for
// none.
inline void* CountedAllocate(std::size_t size, std::size_t alignment)
{
    // Counted before the memory is requested, so an attempt that fails counts as well.
    if (t_counting)
        ++t_allocations;
    // operator new has to return a non-null pointer even for size 0, while malloc(0) may return
    // null, which the throwing forms would take for exhaustion.
    if (size == 0)
        size = 1;
    // malloc already aligns for max_align_t, so only stricter requests need aligned_alloc. The
    // size is rounded up to a multiple of the alignment, as C11 asked of aligned_alloc: 100 bytes
    // at alignment 64 give (100 + 63) / 64 * 64 = 128.
    void* p = alignment <= alignof(std::max_align_t)
                  ? std::malloc(size)
                  : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    // Adds what the block can really hold, which may exceed the size asked for. CountedFree sees
    // only the pointer and reads the same figure from it, so the two amounts cancel.
    if (p)
        Held(static_cast<std::ptrdiff_t>(malloc_usable_size(p)));
    return p;
}

// Releases blocks of both kinds, as free takes the results of malloc and aligned_alloc alike. That
// is why the delete forms can drop their size and alignment arguments.
inline void CountedFree(void* p)
{
    // The size has to be read while the block still exists, so this comes before the free. A null
    // pointer changes no tally.
    if (p)
        Held(-static_cast<std::ptrdiff_t>(malloc_usable_size(p)));
    std::free(p);
}
} // namespace detail

// Counts the allocations of the calling thread while it lives, and the most
// bytes it held at once beyond what it held when the counter started.
class AllocationCounter {
public:
    // The snapshot is taken from the calling thread's tallies. Blocks that were already held are
    // part of m_held and so do not show up in PeakBytes.
    AllocationCounter() : m_start(detail::t_allocations), m_held(detail::t_held)
    {
        // From here on the thread's allocations are counted.
        ++detail::t_counting;
        // Without this restart a higher peak from before the counter would be reported as its own.
        detail::t_peak = detail::t_held;
    }
    // Only the nesting depth goes back. t_allocations keeps its value, so an enclosing counter
    // still includes what was allocated during this one.
    ~AllocationCounter() { --detail::t_counting; }
    // A copy would lower t_counting in its destructor without having raised it.
    AllocationCounter(AllocationCounter const&) = delete;
    AllocationCounter& operator=(AllocationCounter const&) = delete;

    // Can be read repeatedly while the counter lives. With t_allocations at 5 on construction and
    // three allocations since, it gives 8 - 5 = 3; frees do not lower it.
    std::size_t Count() const { return detail::t_allocations - m_start; }
    // With 1000 bytes held at the start, adding 300, freeing them and adding 200 moves t_held
    // through 1300, 1000 and 1200. The peak stays 1300 and the result is 300.
    std::size_t PeakBytes() const
    {
        // A later counter on the same thread may restart t_peak at a value below m_held. The
        // difference is then negative and would turn into a huge number when cast to size_t, hence
        // the floor of 0.
        return static_cast<std::size_t>(std::max<std::ptrdiff_t>(detail::t_peak - m_held, 0));
    }
    // False when the program did not opt in: every count would be 0.
    static bool IsInstalled() { return detail::g_countingInstalled; }

private:
    // The value of t_allocations when the counter was built.
    std::size_t m_start;
    // The value of t_held when the counter was built; signed, as that tally may be negative.
    std::ptrdiff_t m_held;
};

} // namespace testsupport

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// GCC announces these sanitizers through predefined macros, Clang through __has_feature. The
// latter is tested in a nested #if because a preprocessor without __has_feature could not parse
// the call, even behind a defined() check on the same line.
#define GUT_TESTSUPPORT_SANITIZER_NEW 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define GUT_TESTSUPPORT_SANITIZER_NEW 1
#endif
#endif

#ifdef GUT_TESTSUPPORT_SANITIZER_NEW
// The sanitizers' runtimes define the global operator new themselves (a
// replacement would hide their new/delete mismatch checks, and the leak
// checker loses Qt's thread data through it), so their allocation hook counts
// instead: every allocation of the thread, malloc's too.
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC installs the runtime's allocator interface without its header.
extern "C" {
// These declarations must keep C linkage and the exact names, since they are resolved against the
// sanitizer runtime at link time.
std::size_t __sanitizer_get_allocated_size(void const volatile* p);
int __sanitizer_get_ownership(void const volatile* p);
// Returns 0 when the hooks could not be installed; the macro turns that into a false
// IsInstalled().
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(void const volatile*, std::size_t),
                                              void (*free_hook)(void const volatile*));
}
#endif

// Sanitizer form: the bool exists for its initializer, which registers both hooks, and counting
// starts only then. A block allocated earlier and freed later subtracts bytes that were never
// added, one more reason to use t_held only for differences. Bytes come from the size the runtime
// reports, not from malloc_usable_size, so a peak may differ from that of a plain build. The
// release hook runs while the block is still allocated, so its size can be asked for. Neither hook
// may allocate, or it would be entered again from within itself.
#define GUT_TESTSUPPORT_COUNTING_NEW                                                                                   \
    namespace {                                                                                                        \
    void gut_count_allocation_(void const volatile*, std::size_t n)                                                    \
    {                                                                                                                  \
        if (::testsupport::detail::t_counting)                                                                         \
            ++::testsupport::detail::t_allocations;                                                                    \
        ::testsupport::detail::Held(static_cast<std::ptrdiff_t>(n));                                                   \
    }                                                                                                                  \
    /* A block of size 0 counts as not owned, and asking its size would stop the program. */                           \
    void gut_count_release_(void const volatile* p)                                                                    \
    {                                                                                                                  \
        void const* const block = const_cast<void const*>(p);                                                          \
        std::size_t const n = __sanitizer_get_ownership(block) ? __sanitizer_get_allocated_size(block) : 0;            \
        ::testsupport::detail::Held(-static_cast<std::ptrdiff_t>(n));                                                  \
    }                                                                                                                  \
    [[maybe_unused]] bool const gut_counting_new_installed_ =                                                          \
        (::testsupport::detail::g_countingInstalled =                                                                  \
             __sanitizer_install_malloc_and_free_hooks(gut_count_allocation_, gut_count_release_) != 0);               \
    }
#else
// Plain form: replaces the single, array, nothrow, aligned and sized operators as one set, because
// memory from CountedAllocate must come back through CountedFree. Forms without an alignment pass
// 0, which selects malloc. The throwing array forms forward to the single-object ones, so an array
// still counts as one allocation. Throwing forms turn null into std::bad_alloc, nothrow forms hand
// the null on. The operators have external linkage, so a second expansion in the same program is a
// duplicate definition. The bool only carries the initializer that sets the installed flag.
#define GUT_TESTSUPPORT_COUNTING_NEW                                                                                   \
    namespace {                                                                                                        \
    [[maybe_unused]] bool const gut_counting_new_installed_ = (::testsupport::detail::g_countingInstalled = true);     \
    }                                                                                                                  \
    void* operator new(std::size_t n)                                                                                  \
    {                                                                                                                  \
        if (void* p = ::testsupport::detail::CountedAllocate(n, 0))                                                    \
            return p;                                                                                                  \
        throw std::bad_alloc();                                                                                        \
    }                                                                                                                  \
    void* operator new[](std::size_t n)                                                                                \
    {                                                                                                                  \
        return ::operator new(n);                                                                                      \
    }                                                                                                                  \
    void* operator new(std::size_t n, std::nothrow_t const&) noexcept                                                  \
    {                                                                                                                  \
        return ::testsupport::detail::CountedAllocate(n, 0);                                                           \
    }                                                                                                                  \
    void* operator new[](std::size_t n, std::nothrow_t const&) noexcept                                                \
    {                                                                                                                  \
        return ::testsupport::detail::CountedAllocate(n, 0);                                                           \
    }                                                                                                                  \
    void* operator new(std::size_t n, std::align_val_t a)                                                              \
    {                                                                                                                  \
        if (void* p = ::testsupport::detail::CountedAllocate(n, static_cast<std::size_t>(a)))                          \
            return p;                                                                                                  \
        throw std::bad_alloc();                                                                                        \
    }                                                                                                                  \
    void* operator new[](std::size_t n, std::align_val_t a)                                                            \
    {                                                                                                                  \
        return ::operator new(n, a);                                                                                   \
    }                                                                                                                  \
    void* operator new(std::size_t n, std::align_val_t a, std::nothrow_t const&) noexcept                              \
    {                                                                                                                  \
        return ::testsupport::detail::CountedAllocate(n, static_cast<std::size_t>(a));                                 \
    }                                                                                                                  \
    void* operator new[](std::size_t n, std::align_val_t a, std::nothrow_t const&) noexcept                            \
    {                                                                                                                  \
        return ::testsupport::detail::CountedAllocate(n, static_cast<std::size_t>(a));                                 \
    }                                                                                                                  \
    void operator delete(void* p) noexcept                                                                             \
    {                                                                                                                  \
        ::testsupport::detail::CountedFree(p);                                                                         \
    }                                                                                                                  \
    void operator delete[](void* p) noexcept                                                                           \
    {                                                                                                                  \
        ::testsupport::detail::CountedFree(p);                                                                         \
    }                                                                                                                  \
    void operator delete(void* p, std::size_t) noexcept                                                                \
    {                                                                                                                  \
        ::testsupport::detail::CountedFree(p);                                                                         \
    }                                                                                                                  \
    void operator delete[](void* p, std::size_t) noexcept                                                              \
    {                                                                                                                  \
        ::testsupport::detail::CountedFree(p);                                                                         \
    }                                                                                                                  \
    void operator delete(void* p, std::nothrow_t const&) noexcept                                                      \
    {                                                                                                                  \
        ::testsupport::detail::CountedFree(p);                                                                         \
    }                                                                                                                  \
    void operator delete[](void* p, std::nothrow_t const&) noexcept                                                    \
    {                                                                                                                  \
        ::testsupport::detail::CountedFree(p);                                                                         \
    }                                                                                                                  \
    void operator delete(void* p, std::align_val_t) noexcept                                                           \
    {                                                                                                                  \
        ::testsupport::detail::CountedFree(p);                                                                         \
    }                                                                                                                  \
    void operator delete[](void* p, std::align_val_t) noexcept                                                         \
    {                                                                                                                  \
        ::testsupport::detail::CountedFree(p);                                                                         \
    }                                                                                                                  \
    void operator delete(void* p, std::size_t, std::align_val_t) noexcept                                              \
    {                                                                                                                  \
        ::testsupport::detail::CountedFree(p);                                                                         \
    }                                                                                                                  \
    void operator delete[](void* p, std::size_t, std::align_val_t) noexcept                                            \
    {                                                                                                                  \
        ::testsupport::detail::CountedFree(p);                                                                         \
    }                                                                                                                  \
    void operator delete(void* p, std::align_val_t, std::nothrow_t const&) noexcept                                    \
    {                                                                                                                  \
        ::testsupport::detail::CountedFree(p);                                                                         \
    }                                                                                                                  \
    void operator delete[](void* p, std::align_val_t, std::nothrow_t const&) noexcept                                  \
    {                                                                                                                  \
        ::testsupport::detail::CountedFree(p);                                                                         \
    }
#endif
