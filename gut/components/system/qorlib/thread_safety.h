#pragma once

#include <condition_variable>
#include <mutex>

// clang's thread-safety attributes: which lock a member is guarded by, which
// locks a function needs, takes or gives back, checked at compile time with
// -Wthread-safety. Other compilers see nothing.

#if defined(__clang__)
#define GUT_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define GUT_THREAD_ATTRIBUTE(x)
#endif

#define GUT_CAPABILITY(name) GUT_THREAD_ATTRIBUTE(capability(name))
#define GUT_SCOPED_CAPABILITY GUT_THREAD_ATTRIBUTE(scoped_lockable)
#define GUT_GUARDED_BY(lock) GUT_THREAD_ATTRIBUTE(guarded_by(lock))
#define GUT_PT_GUARDED_BY(lock) GUT_THREAD_ATTRIBUTE(pt_guarded_by(lock))
#define GUT_ACQUIRED_BEFORE(...) GUT_THREAD_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define GUT_ACQUIRED_AFTER(...) GUT_THREAD_ATTRIBUTE(acquired_after(__VA_ARGS__))
#define GUT_REQUIRES(...) GUT_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define GUT_REQUIRES_SHARED(...) GUT_THREAD_ATTRIBUTE(requires_shared_capability(__VA_ARGS__))
#define GUT_ACQUIRE(...) GUT_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define GUT_ACQUIRE_SHARED(...) GUT_THREAD_ATTRIBUTE(acquire_shared_capability(__VA_ARGS__))
#define GUT_RELEASE(...) GUT_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define GUT_RELEASE_SHARED(...) GUT_THREAD_ATTRIBUTE(release_shared_capability(__VA_ARGS__))
#define GUT_TRY_ACQUIRE(...) GUT_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define GUT_TRY_ACQUIRE_SHARED(...) GUT_THREAD_ATTRIBUTE(try_acquire_shared_capability(__VA_ARGS__))
#define GUT_EXCLUDES(...) GUT_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define GUT_RETURN_CAPABILITY(lock) GUT_THREAD_ATTRIBUTE(lock_returned(lock))
#define GUT_NO_THREAD_SAFETY_ANALYSIS GUT_THREAD_ATTRIBUTE(no_thread_safety_analysis)

namespace qor {

// std::mutex as a capability: the standard library's own is not annotated.
class GUT_CAPABILITY("mutex") checked_mutex {
public:
    void lock() GUT_ACQUIRE() { m_mutex.lock(); }
    void unlock() GUT_RELEASE() { m_mutex.unlock(); }
    bool try_lock() GUT_TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

private:
    friend class checked_lock;
    std::mutex m_mutex;
};

// Holds a checked_mutex for a scope; a condition variable waits on it
// through native(), and it may be given back and taken again within the scope.
class GUT_SCOPED_CAPABILITY checked_lock {
public:
    explicit checked_lock(checked_mutex& mutex) GUT_ACQUIRE(mutex) : m_lock(mutex.m_mutex) {}
    ~checked_lock() GUT_RELEASE() {}
    checked_lock(checked_lock const&) = delete;
    checked_lock& operator=(checked_lock const&) = delete;

    void lock() GUT_ACQUIRE() { m_lock.lock(); }
    void unlock() GUT_RELEASE() { m_lock.unlock(); }

    // For std::condition_variable's waits, which give the mutex back while
    // they wait and hold it again when they return.
    std::unique_lock<std::mutex>& native() { return m_lock; }

private:
    std::unique_lock<std::mutex> m_lock;
};

} // namespace qor
