#include "system/os/osrwlock.h"

#include "system/qorlib/globals.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

namespace Os {

namespace {

// The lock word: holding readers, the writer bit, a mark that readers sleep,
// and the count of writers waiting. Readers count threads, and a Linux
// process has fewer than 2^22 of them.
constexpr std::uint64_t reader_mask = (std::uint64_t(1) << 22) - 1;
constexpr std::uint64_t writer_bit = std::uint64_t(1) << 22;
constexpr std::uint64_t readers_asleep = std::uint64_t(1) << 23;
constexpr std::uint64_t one_waiting_writer = std::uint64_t(1) << 32;

// Tries before a waiter sleeps: most holds last less than a system call.
constexpr int spins = 5;

std::uint64_t Readers(std::uint64_t state)
{
    return state & reader_mask;
}

std::uint64_t WaitingWriters(std::uint64_t state)
{
    return state >> 32;
}

void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
static_assert(std::atomic<std::uint32_t>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free);

// Sleeps while the word still holds the value read before the last look at
// the lock word; every change of the lock word that can let a sleeper in
// bumps the word afterwards.
void Sleep(std::atomic<std::uint32_t>& word, std::uint32_t seen)
{
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void Wake(std::atomic<std::uint32_t>& word, int count)
{
    word.fetch_add(1, std::memory_order_acq_rel);
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

// One read hold of the calling thread: which lock and how often it was taken.
struct Hold {
    RwLock::Impl const* lock;
    std::uint32_t depth;
};

// The read holds of the calling thread, so that a holder takes its lock again
// without asking the lock. A thread holds few locks at once: they fit a short
// array, and more spill over to the heap. Plain data, so that it costs no
// initialisation check and outlives every other thread-exit destructor.
struct Holds {
    static constexpr std::uint32_t inline_count = 8;
    Hold inline_holds[inline_count];
    Hold* spill;
    std::uint32_t count;
    std::uint32_t capacity;

    Hold* begin() { return spill ? spill : inline_holds; }

    Hold* Find(RwLock::Impl const* lock)
    {
        Hold* const first = begin();
        for (std::uint32_t i = 0; i < count; ++i)
            if (first[i].lock == lock)
                return first + i;
        return nullptr;
    }

    void Add(RwLock::Impl const* lock)
    {
        if (count == (spill ? capacity : inline_count))
            Grow();
        begin()[count++] = {lock, 1};
    }

    [[gnu::noinline]] void Grow();

    // The last hold, usually the one released, is not copied onto itself: a
    // copy would read the depth just written and wait for that store to land.
    void Remove(Hold* hold)
    {
        Hold* const last = begin() + --count;
        if (hold != last)
            *hold = *last;
    }
};

// Initial-exec: the library is loaded with the program, and the holds are
// looked up on every read lock, so they are reached without a lookup call.
[[gnu::tls_model("initial-exec")]] thread_local Holds t_holds;

// Gives the spilled holds back when the thread ends.
struct SpillRelease {
    ~SpillRelease()
    {
        Holds& holds = t_holds;
        holds.count = std::min(holds.count, Holds::inline_count);
        std::memcpy(holds.inline_holds, holds.spill, holds.count * sizeof(Hold));
        delete[] holds.spill;
        holds.spill = nullptr;
        holds.capacity = 0;
    }
};

void Holds::Grow()
{
    static thread_local SpillRelease release;
    (void)release;
    std::uint32_t const room = spill ? capacity : inline_count;
    Hold* bigger = new Hold[room * 2];
    std::memcpy(bigger, begin(), count * sizeof(Hold));
    delete[] spill;
    spill = bigger;
    capacity = room * 2;
}

} // namespace

// Readers enter while no writer holds or waits and fewer than the limit hold;
// a writer waits for both to leave. Sleepers sleep on a sequence word of their
// kind, which wakers bump after they changed the lock word. The lock starts a
// cache line of its own, so that writes next to it do not slow its users.
struct [[gnu::visibility("hidden")]] alignas(64) RwLock::Impl
{
    explicit Impl(unsigned int readers) : limit(std::min<std::uint64_t>(readers, reader_mask)) {}

    bool ReaderMayEnter(std::uint64_t s) const
    {
        return (s & writer_bit) == 0 && WaitingWriters(s) == 0 && Readers(s) < limit;
    }

    static bool WriterMayEnter(std::uint64_t s)
    {
        return (s & writer_bit) == 0 && Readers(s) == 0;
    }

    // Counts itself in first and looks after: one instruction when the lock is
    // free, and readers arriving together never retry. A reader that may not
    // enter takes itself out again as a leaver would.
    bool TryEnterReader()
    {
        if (ReaderMayEnter(state.fetch_add(1, std::memory_order_seq_cst))) [[likely]]
            return true;
        LeaveReader();
        return false;
    }

    [[gnu::noinline]] void EnterReader()
    {
        bool const holdsWriteLock = writer.load(std::memory_order_relaxed) == Thread::GetId();
        Trap( holdsWriteLock );
        for (int i = 0; i < spins; ++i) {
            if (ReaderMayEnter(state.load(std::memory_order_relaxed)) && TryEnterReader())
                return;
            Pause();
        }
        for (;;) {
            std::uint32_t const seen = readerTurn.load(std::memory_order_acquire);
            std::uint64_t s = state.load(std::memory_order_acquire);
            if (ReaderMayEnter(s)) {
                if (state.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
                    return;
                continue;
            }
            if ((s & readers_asleep) == 0 &&
                !state.compare_exchange_weak(s, s | readers_asleep, std::memory_order_acq_rel,
                                             std::memory_order_relaxed))
                continue;
            Sleep(readerTurn, seen);
        }
    }

    // The common leave, with nobody to wake, stays small enough to inline.
    void LeaveReader()
    {
        std::uint64_t const s = state.fetch_sub(1, std::memory_order_seq_cst);
        if ((s & ~(reader_mask | writer_bit)) != 0) [[unlikely]]
            WakeAfterReader(s);
    }

    [[gnu::noinline]] void WakeAfterReader(std::uint64_t s)
    {
        if (WaitingWriters(s) > 0) {
            if (Readers(s) == 1)
                WakeWriter();
            return;
        }
        if ((s & readers_asleep) == 0)
            return;
        // A freed place goes to sleeping readers, unless a writer came meanwhile:
        // then they sleep until it has been.
        std::uint64_t t = state.load(std::memory_order_relaxed);
        while ((t & readers_asleep) && WaitingWriters(t) == 0)
            if (state.compare_exchange_weak(t, t & ~readers_asleep, std::memory_order_seq_cst,
                                            std::memory_order_relaxed)) {
                Wake(readerTurn, INT_MAX);
                return;
            }
    }

    // Wakes one sleeping writer, unless one woken before has not yet run: it
    // takes the lock or sleeps again, and the next leave wakes another, so a
    // busy lock pays one system call per sleeper that comes back, not one per
    // leave.
    void WakeWriter()
    {
        if (sleepingWriters.load(std::memory_order_seq_cst) == 0 || writerWoken.load(std::memory_order_seq_cst) ||
            writerWoken.exchange(true, std::memory_order_seq_cst))
            return;
        Wake(writerTurn, 1);
    }

    bool TryEnterWriter()
    {
        std::uint64_t s = state.load(std::memory_order_relaxed);
        while (WriterMayEnter(s))
            if (state.compare_exchange_weak(s, s | writer_bit, std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        return false;
    }

    void EnterWriter()
    {
        // Writers are not served in order: one that finds the lock free takes
        // it, which keeps a busy lock with its running threads.
        if (TryEnterWriter())
            return;
        // From here on no new reader enters.
        state.fetch_add(one_waiting_writer, std::memory_order_acq_rel);
        bool slept = false;
        for (int i = 0;; ++i) {
            std::uint32_t const seen = writerTurn.load(std::memory_order_acquire);
            std::uint64_t s = state.load(std::memory_order_acquire);
            if (WriterMayEnter(s)) {
                if (!state.compare_exchange_weak(s, (s - one_waiting_writer) | writer_bit, std::memory_order_acq_rel,
                                                 std::memory_order_relaxed))
                    continue;
                // Whoever was woken is on its way no longer: this writer's
                // leave wakes the next sleeper.
                if (slept)
                    writerWoken.store(false, std::memory_order_seq_cst);
                return;
            }
            if (i < spins) {
                Pause();
                continue;
            }
            // Counted and the wake taken back before the last look at the lock
            // word, so that a leaver either sees a sleeper to wake or has left
            // before that look.
            sleepingWriters.fetch_add(1, std::memory_order_seq_cst);
            writerWoken.store(false, std::memory_order_seq_cst);
            if (!WriterMayEnter(state.load(std::memory_order_seq_cst)))
                Sleep(writerTurn, seen);
            sleepingWriters.fetch_sub(1, std::memory_order_relaxed);
            slept = true;
        }
    }

    void LeaveWriter()
    {
        std::uint64_t s = state.load(std::memory_order_relaxed);
        std::uint64_t next;
        do {
            next = s & ~writer_bit;
            if (WaitingWriters(s) == 0)
                next &= ~readers_asleep;
        } while (!state.compare_exchange_weak(s, next, std::memory_order_seq_cst, std::memory_order_relaxed));
        // A waiting writer goes before sleeping readers.
        if (WaitingWriters(s) > 0)
            WakeWriter();
        else if (s & readers_asleep)
            Wake(readerTurn, INT_MAX);
    }

    std::atomic<std::uint64_t> state{0};
    std::atomic<std::uint32_t> readerTurn{0};
    std::atomic<std::uint32_t> writerTurn{0};
    std::atomic<std::uint32_t> sleepingWriters{0};
    std::atomic<bool> writerWoken{false};
    // Only for the checks against self-deadlock: a thread finds itself here
    // only when it stored itself.
    std::atomic<ThreadId> writer{0};
    // Read by every reader right after it changed the lock word: on a line of
    // its own it stays in every reader's cache while the word's line moves.
    alignas(64) std::uint64_t const limit;
};

RwLock::RwLock(unsigned int readers) : m_pImpl(std::make_unique<Impl>(readers)) {}

RwLock::~RwLock() = default;

bool RwLock::ReadLock() const
{
    Impl& impl = *m_pImpl;
    Holds& holds = t_holds;
    if (Hold* held = holds.Find(&impl)) {
        ++held->depth;
        return true;
    }
    if (!impl.TryEnterReader()) [[unlikely]]
        impl.EnterReader();
    holds.Add(&impl);
    return true;
}

bool RwLock::TryReadLock() const
{
    Impl& impl = *m_pImpl;
    Holds& holds = t_holds;
    if (Hold* held = holds.Find(&impl)) {
        ++held->depth;
        return true;
    }
    if (!impl.TryEnterReader())
        return false;
    holds.Add(&impl);
    return true;
}

void RwLock::ReadUnlock() const
{
    Impl& impl = *m_pImpl;
    Holds& holds = t_holds;
    Hold* held = holds.Find(&impl);
    Trap( !held );
    if (--held->depth > 0)
        return;
    holds.Remove(held);
    impl.LeaveReader();
}

void RwLock::WriteLock() const
{
    Impl& impl = *m_pImpl;
    ThreadId const self = Thread::GetId();
    bool const holdsWriteLock = impl.writer.load(std::memory_order_relaxed) == self;
    Trap( holdsWriteLock );
    bool const holdsReadLock = t_holds.Find(&impl) != nullptr;
    Trap( holdsReadLock );
    impl.EnterWriter();
    impl.writer.store(self, std::memory_order_relaxed);
}

bool RwLock::TryWriteLock() const
{
    Impl& impl = *m_pImpl;
    if (!impl.TryEnterWriter())
        return false;
    impl.writer.store(Thread::GetId(), std::memory_order_relaxed);
    return true;
}

void RwLock::WriteUnlock() const
{
    Impl& impl = *m_pImpl;
    bool const holdsWriteLock = impl.writer.load(std::memory_order_relaxed) == Thread::GetId();
    Verify( holdsWriteLock );
    impl.writer.store(0, std::memory_order_relaxed);
    impl.LeaveWriter();
}

} // namespace Os
