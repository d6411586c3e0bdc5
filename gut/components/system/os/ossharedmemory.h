#pragma once

#include "system/os/osdeadline.h"
#include "system/os/oslock.h"
#include "system/os/osmutex.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/string.h"
#include "system/qorlib/thread_safety.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace Os {

// The status header in front of every segment's user area, shared by all
// attached processes in the machine's byte order.
struct SharedMemoryStatus {
    std::int32_t writesInProgress; // unfinished changes; 1 while being initialised
    std::uint32_t initialised;     // SHM_INITIALISED once the user area is set up
    std::int32_t owningProcessId;  // the process holding the lock, 0 for none
    std::uint32_t keyFile;         // the tag of the creator's key file, never 0
};
static_assert(sizeof(SharedMemoryStatus) == 16);

inline constexpr std::uint32_t SHM_INITIALISED = 0x929200FF;

// A named block of memory shared by the processes of one machine: a System V
// segment keyed by the file "/tmp/gutshm_<uid>_<name>", guarded by a lock that
// works across processes and survives the death of its holder. The header
// lets the processes agree on who initialises the block and notice a change
// that a holder left unfinished (a process died, or an exception passed
// between WriteStart and WriteEnd); such a block is initialised again.
// Segments and key files are private to their user.
class SharedMemory : public TimedLockBase {
public:
    using InitFunction = void (*)(void* userArea, bool attached);

    explicit SharedMemory(wchar_t const* name);
    // Put before the name of every segment and lock made afterwards in this
    // process, so that a test program's segments never meet those of the
    // machine's programs or of another run. Empty unless a test sets it.
    static void SetNamePrefix(qor::string<char> const& prefix);
    static qor::string<char> GetNamePrefix();
    // Removes this user's key files and lock objects of every name under
    // the prefix, which stay after their segments otherwise: for a process
    // whose prefix is its own, once nothing uses those names. An empty
    // prefix removes nothing.
    static void RemoveNames(qor::string<char> const& prefix);
    // The keys a name's segment may lie at, first to last: its key file's
    // ftok key, then that key with its top byte (the project's) raised by
    // one each time, since another name's live segment may hold a key. The
    // segment of the name is the one whose header holds its key file's tag.
    static constexpr unsigned int KeyProbes = 64;
    static constexpr std::int32_t ProbeKey(std::int32_t first, unsigned int probe)
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(first) + (probe << 24));
    }
    // Disconnects; the key file and the lock's object stay for the next user.
    virtual ~SharedMemory();
    SharedMemory(SharedMemory const&) = delete;
    SharedMemory& operator=(SharedMemory const&) = delete;

    // Creates or attaches the segment with a user area of `size` bytes,
    // makes sure it is initialised and returns the user area; null when
    // already connected. A dynamic owner initialises only as the first to
    // connect; otherwise every process with an initialisation function runs
    // it on connecting. With throw_on a later Lock that finds an abandoned
    // block throws shmem_abandoned instead of initialising it again.
    void* ConnectSharedMemory(unsigned int size, bool reserved, bool dynamicOwner, InitFunction ctorFunc,
                              exception_action action);
    // Detaches; the last process to go removes the segment.
    void DisconnectSharedMemory();

    // Inline and final, as the lock under them. An outermost take without a
    // limit, as a holder's call makes it, is one layer: the system mutex's
    // take, the owner and the header's checks. A nested take, a limit and a
    // block to recover go through the Mutex, out of line.
    void Lock() const final { Lock(Infinite); }
    bool Lock(unsigned int ms) const final GUT_NO_THREAD_SAFETY_ANALYSIS
    {
        Trap( !m_connected );
        ThreadId const self = Mutex::Self();
        if (ms != Infinite || m_lock.m_owner.load(std::memory_order_relaxed) == self) [[unlikely]]
            return LockThroughMutex(ms);
        int const result = pthread_mutex_lock(m_lock.m_mutex);
        if (result != 0 && !m_lock.TakenOver(result)) [[unlikely]]
            return false;
        m_lock.m_owner.store(self, std::memory_order_relaxed);
        m_lock.m_depth = 1;
        SharedMemoryStatus* const status = Status();
        if (status->writesInProgress != 0 || status->initialised != SHM_INITIALISED) [[unlikely]] {
            Recover();
            return LockThroughMutex(Infinite);
        }
        std::int32_t const id = stampedProcessId.load(std::memory_order_relaxed);
        status->owningProcessId = id != 0 ? id : StampProcessId();
        return true;
    }
    void Unlock() const final GUT_NO_THREAD_SAFETY_ANALYSIS
    {
        if (m_lock.m_depth != 1) [[unlikely]] {
            m_lock.Unlock();
            return;
        }
        Status()->owningProcessId = 0;
        Trap( m_lock.m_owner.load( std::memory_order_relaxed ) != Mutex::Self( ) );
        m_lock.m_depth = 0;
        m_lock.m_owner.store(0, std::memory_order_relaxed);
        Trap( pthread_mutex_unlock( m_lock.m_mutex ) != 0 );
    }
    bool TryLock() const final { return Lock(0); }
    bool AmLockOwner() const { return m_lock.IsOwner(); }

    // Around every change of the user area, while holding the lock.
    void WriteStart();
    void WriteEnd();

    bool NeedInit() const;
    void Init(bool doInit, bool attached) const;

    void* GetUserArea() const;
    bool IsConnected() const { return m_connected; }

private:
    SharedMemoryStatus* Status() const { return static_cast<SharedMemoryStatus*>(m_paddress); }
    // Takes the lock through the Mutex until the header is sound.
    bool LockThroughMutex(unsigned int ms) const;
    void ResetHeader() const;
    // For a lock just taken on an abandoned or reset block: resets it,
    // releases the lock and initialises the block (or throws
    // shmem_abandoned), so that the lock can be taken again.
    void Recover() const;
    // The process id that every lock stamps into the header, kept once a
    // process (getpid is a system call, a lock takes less than one) and
    // read again by a forked child.
    static std::atomic<std::int32_t> stampedProcessId;
    static std::int32_t StampProcessId();

    Mutex m_lock;
    void* m_paddress = nullptr;
    bool m_connected = false;
    bool m_throwOnAbandon = false;
    bool m_dynamicOwner = false;
    InitFunction m_ctorFunc = nullptr;
    qor::string<char> m_name;
    std::int32_t m_key = -1;
    std::int32_t m_id = -1;
};

// A lock holder found the block abandoned; the header has been reset and
// the lock released.
class shmem_abandoned : public qor::exception {
public:
    explicit shmem_abandoned(SharedMemory const* memory) : m_memory(memory) {}
    SharedMemory const* GetSharedMemory() const { return m_memory; }

private:
    SharedMemory const* m_memory;
};

// One structure of type T in a shared segment.
template <class T>
class SharedMemoryPtr : public SharedMemory {
public:
    explicit SharedMemoryPtr(wchar_t const* name) : SharedMemory(name) {}

    // The initialisation function to hand to ConnectSharedMemory.
    static void Ctor(void* p, bool attached)
    {
        if (p)
            new (p) T(attached);
    }

    // Keeps the user area returned by ConnectSharedMemory.
    void Set(void* area) { m_p = static_cast<T*>(area); }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }

private:
    T* m_p = nullptr;
};

} // namespace Os
