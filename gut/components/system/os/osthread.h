#pragma once

#include "system/qorlib/string.h"
#include "system/qorlib/thread_safety.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>

namespace Os {

// A thread's id: its POSIX thread handle, kept whole on 64-bit machines.
using ThreadId = std::uint64_t;

// One operating-system thread running an entry function, plus the static
// services every other part uses for the calling thread: id, name, sleeping,
// and the capture of its call stack.
class Thread {
public:
    enum Priority : std::int32_t {
        PriorityDefault = 0,  // as the thread attributes give it
        PriorityLowest = 1,   // the policy's minimum
        PriorityMiddle = 2,   // half way between minimum and maximum
        PriorityHighest = 3,  // the policy's maximum
        PriorityRealTime = 4, // round-robin real time at its maximum
    };

    static constexpr unsigned int DefaultSlice = 0;
    static constexpr unsigned int DefaultStack = 0;
    static constexpr unsigned int MaxFrames = 32;

    using Entry = unsigned int (*)(void*);

    // Starts the thread at once; the name is recorded in the thread-name
    // table. The time slice and stack size are accepted and not used.
    // Throws Os::os_exception when no thread can be created.
    Thread(Entry entry, void* argument, char const* name, Priority priority = PriorityDefault,
           unsigned int slice = DefaultSlice, unsigned int stack = DefaultStack);
    // Joins the thread: tell its loop to stop first.
    virtual ~Thread();
    Thread(Thread const&) = delete;
    Thread& operator=(Thread const&) = delete;

    // Starts `body` on a detached thread of the given name that ends by
    // itself; what the body throws is caught and logged. False (with an
    // Error line) when no thread could be created.
    static bool StartDetached(char const* name, std::function<void()> body, Priority priority = PriorityDefault,
                              unsigned int slice = DefaultSlice, unsigned int stack = DefaultStack);

    // True when no thread is attached or the thread ended and was collected.
    bool Join();
    // True when an attached thread (not the caller) was let go.
    bool Detach();

    ThreadId GetThreadId() const;
    qor::string<wchar_t> GetThreadName() const;

    static ThreadId GetId();
    // The recorded name of a thread, or its id in decimal.
    static qor::string<wchar_t> GetName(ThreadId id);
    static void Sleep(unsigned int ms);
    static void Yield();

    // Records up to 32 return addresses of the calling thread, innermost
    // first (the first lies in this function); no symbol lookup.
    static unsigned int GetCallStack(void* (&frames)[MaxFrames]);
    // How many stacks the calling thread has recorded: lets a test see that
    // the work it drives (a dropped log line) unwound nothing.
    static unsigned int GetCallStackCount();
    // Another thread's stack cannot be captured: 0, frames untouched.
    static unsigned int GetCallStack(ThreadId id, void* (&frames)[MaxFrames]);
    // The calling thread's stack as text, from its caller's caller on.
    static qor::string<char> GetCallStack();
    // One line per frame from `first` to `count` - 1:
    // "[0x<address>]  <symbol> + <offset>\n". A `limit` of 0 shows all.
    static qor::string<char> GetCallStackText(void* const (&frames)[MaxFrames], unsigned int count, unsigned int first,
                                              unsigned int limit);

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

// Detached threads whose starter can wait for their end. Background work of
// a module that uses process-wide objects (its log context, the program
// runner, the process table) runs in a static group made after them: at exit
// the group is destroyed first and waits for the bodies, which would
// otherwise run on into those objects' destructors.
class ThreadGroup {
public:
    // How long the destructor waits for bodies still running.
    static constexpr unsigned int ExitWaitMs = 10000;

    ThreadGroup() = default;
    ~ThreadGroup();
    ThreadGroup(ThreadGroup const&) = delete;
    ThreadGroup& operator=(ThreadGroup const&) = delete;

    // As Thread::StartDetached, the body counted until it and what it
    // holds are gone.
    bool StartDetached(char const* name, std::function<void()> body,
                       Thread::Priority priority = Thread::PriorityDefault, unsigned int slice = Thread::DefaultSlice,
                       unsigned int stack = Thread::DefaultStack);
    // True once no body of the group runs; false when one still runs after `ms`.
    bool Await(unsigned int ms) const;

private:
    void Leave();

    // A leaf.
    mutable qor::checked_mutex m_lock;
    mutable std::condition_variable m_ended;
    unsigned int m_running GUT_GUARDED_BY(m_lock) = 0;
};

} // namespace Os
