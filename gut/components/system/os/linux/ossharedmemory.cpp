#include "system/os/ossharedmemory.h"

#include "system/os/osprocess.h"
#include "system/os/osthread.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/thread_safety.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace Os {

namespace {

constexpr unsigned int header_size = sizeof(SharedMemoryStatus);
constexpr int project_id = 97;

// A leaf: nothing else is taken while it is held.
qor::checked_mutex prefix_lock;
qor::string<char>& Prefix() GUT_REQUIRES(prefix_lock)
{
    static qor::string<char> prefix;
    return prefix;
}

std::string LockName(wchar_t const* name)
{
    std::string lock = SharedMemory::GetNamePrefix();
    for (; name && *name; ++name)
        lock.push_back(*name >= 0 && *name < 128 ? static_cast<char>(*name) : static_cast<char>(0xFF));
    return lock + "_sharedmemory_mutex";
}

qor::string<char> SegmentName(wchar_t const* name)
{
    qor::string<char> segment = SharedMemory::GetNamePrefix();
    for (; name && *name; ++name)
        segment.push_back(static_cast<char>(*name & 0xFF));
    return segment;
}

// The start of a key file's name in /tmp.
std::string KeyFileLead()
{
    return "gutshm_" + std::to_string(getuid()) + "_";
}

[[noreturn]] void Fatal(std::string const& text, unsigned int line)
{
    _FatalError(text.c_str(), line, GUT_SOURCE_FILE);
    std::abort();
}

// The segment's first key and its key file's tag. The key file is opened
// without following a link and must be a plain file of this user; the key is
// derived from the opened file as the C library's ftok derives it from a
// path, so that processes using ftok on the same file agree. Since that key
// is the file's inode cut to 16 bits, two names' files may share it: the
// tag, the whole inode and device with the path, tells a segment of this
// name from another's, also from that of a name whose key file was removed
// while its segment lived and whose inode the file system gave this one.
struct SegmentKey {
    key_t key;
    std::uint32_t tag;
};
SegmentKey KeyOf(std::string const& path)
{
    int const fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat status {};
    bool const usable = fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid();
    if (fd >= 0)
        close(fd);
    if (!usable)
        Fatal("Couldn't create file for " + path, __LINE__);
    key_t const key = static_cast<key_t>((status.st_ino & 0xFFFF) | ((status.st_dev & 0xFF) << 16) |
                                         (static_cast<std::uint32_t>(project_id & 0xFF) << 24));
    if (key == -1)
        Fatal("Couldn't generate key for " + path, __LINE__);
    // FNV-1a: the same in every process, unlike the library's hash.
    std::uint64_t named = 0xCBF29CE484222325ull;
    for (char const c : path)
        named = (named ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    std::uint64_t const identity = static_cast<std::uint64_t>(status.st_ino) * 0x9E3779B97F4A7C15ull ^
                                   static_cast<std::uint64_t>(status.st_dev) ^ named;
    // Never 0, which a segment that no tag was written to holds.
    return {key, static_cast<std::uint32_t>(identity ^ identity >> 32) | 1u};
}

// Whether kill finds no process of the id; an id of 0 names none to ask for.
bool Gone(pid_t pid)
{
    return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

// Who last attached or detached a probe key's segment before this process
// attached it to read its tag, which makes this process the last.
struct LastUser {
    int id = -1;
    pid_t pid = 0;
};

// A segment that no process holds at a key of this name, since keys are key
// files' inodes cut to 16 bits, may be another name's left by processes that
// died without disconnecting, its contents nobody's; but it may as well be
// one made just now by a process that holds only its own name's lock and has
// not attached it yet, or one whose last user still runs and may attach it
// again. Only one whose maker and last user are gone (none has attached it,
// or just this process, to read its tag) is removed, to be made anew; any
// other is passed over as a live one is.
bool RemoveOrphan(key_t key, LastUser const& before)
{
    int const id = shmget(key, 0, 0600);
    struct shmid_ds state {};
    if (id < 0 || shmctl(id, IPC_STAT, &state) != 0)
        return false;
    if (state.shm_nattch != 0 || state.shm_perm.uid != geteuid())
        return false;
    pid_t const self = getpid();
    pid_t const last = state.shm_lpid == self && id == before.id ? before.pid : state.shm_lpid;
    if (!Gone(state.shm_cpid) || (last != 0 && last != self && !Gone(last)))
        return false;
    return shmctl(id, IPC_RMID, nullptr) == 0;
}

std::string MemoryErrorText(int error)
{
    char buffer[128];
    return strerror_r(error, buffer, sizeof buffer);
}

} // namespace

std::atomic<std::int32_t> SharedMemory::stampedProcessId{0};

std::int32_t SharedMemory::StampProcessId()
{
    static bool const forgottenOnFork =
        pthread_atfork(nullptr, nullptr, [] { stampedProcessId.store(0, std::memory_order_relaxed); }) == 0;
    (void)forgottenOnFork;
    auto const id = static_cast<std::int32_t>(Process::GetId());
    stampedProcessId.store(id, std::memory_order_relaxed);
    return id;
}

void SharedMemory::SetNamePrefix(qor::string<char> const& prefix)
{
    qor::checked_lock const guard(prefix_lock);
    Prefix() = prefix;
}

qor::string<char> SharedMemory::GetNamePrefix()
{
    qor::checked_lock const guard(prefix_lock);
    return Prefix();
}

void SharedMemory::RemoveNames(qor::string<char> const& prefix)
{
    if (prefix.empty())
        return;
    std::string const start = KeyFileLead() + prefix.c_str();
    if (DIR* const dir = opendir("/tmp")) {
        while (dirent const* entry = readdir(dir))
            if (std::string_view(entry->d_name).starts_with(start))
                unlinkat(dirfd(dir), entry->d_name, 0);
        closedir(dir);
    }
    // Every lock's name is the prefix and the segment's.
    Mutex::UnlinkStartingWith(prefix.c_str());
}

SharedMemory::SharedMemory(wchar_t const* name) : m_lock(LockName(name).c_str()), m_name(SegmentName(name)) {}

SharedMemory::~SharedMemory()
{
    DisconnectSharedMemory();
}

void* SharedMemory::ConnectSharedMemory(unsigned int size, bool /*reserved*/, bool dynamicOwner, InitFunction ctorFunc,
                                        exception_action action)
{
    m_dynamicOwner = dynamicOwner;
    m_ctorFunc = ctorFunc;
    m_throwOnAbandon = action == throw_on;
    Trap( dynamicOwner && !ctorFunc );
    if (m_connected)
        return nullptr;

    std::string const path = "/tmp/" + KeyFileLead() + m_name.c_str();
    SegmentKey const first = KeyOf(path);

    bool amCreator = true;
    void* paddress = nullptr;
    key_t key = -1;
    int id = -1;
    {
        // Held while the segment is found or made, so that no process of
        // this name removes it or makes another in between.
        Key hold(m_lock);
        // The probes change the key's top byte, the project's: key files
        // made one after another have neighbouring inodes, so their first
        // keys are neighbours, and every first key has the project's byte.
        auto const keyAt = [&](unsigned int probe) { return static_cast<key_t>(ProbeKey(first.key, probe)); };
        // This name's segment may lie at any of its keys: one before it can
        // have been freed since it was made.
        amCreator = false;
        std::array<LastUser, KeyProbes> seen{};
        for (unsigned int probe = 0; probe < KeyProbes && !paddress; ++probe) {
            key = keyAt(probe);
            id = key == -1 ? -1 : shmget(key, 0, 0600);
            struct shmid_ds state {};
            if (id < 0 || shmctl(id, IPC_STAT, &state) != 0)
                continue;
            seen[probe] = {id, state.shm_lpid};
            if (state.shm_perm.uid != geteuid() || state.shm_segsz < header_size)
                continue;
            void* const view = shmat(id, nullptr, 0);
            if (view == reinterpret_cast<void*>(-1))
                continue;
            bool const ours = static_cast<SharedMemoryStatus const*>(view)->keyFile == first.tag;
            // One of this name that no process held was left by processes
            // that died without disconnecting: its contents belong to no one.
            // This name's makers attach and tag theirs under the lock held
            // here, so no maker of this name is still to attach it.
            if (!ours || state.shm_nattch == 0) {
                shmdt(view);
                if (ours)
                    shmctl(id, IPC_RMID, nullptr);
                continue;
            }
            if (state.shm_segsz < size + header_size)
                Fatal("Unable to get memory id for " + path + ". error is " + MemoryErrorText(EINVAL), __LINE__);
            paddress = view;
        }
        // Else it is made at the first key that no live segment holds.
        for (unsigned int probe = 0; probe < KeyProbes && !paddress; ++probe) {
            key = keyAt(probe);
            if (key == -1)
                continue;
            id = shmget(key, size + header_size, IPC_CREAT | IPC_EXCL | 0600);
            int failure = id < 0 ? errno : 0;
            if (failure == EEXIST && RemoveOrphan(key, seen[probe])) {
                id = shmget(key, size + header_size, IPC_CREAT | IPC_EXCL | 0600);
                failure = id < 0 ? errno : 0;
            }
            if (failure == EEXIST)
                continue;
            if (id < 0)
                Fatal("Unable to get memory id for " + path + ". error is " + MemoryErrorText(failure), __LINE__);
            amCreator = true;
            paddress = shmat(id, nullptr, 0);
            if (paddress == reinterpret_cast<void*>(-1))
                Fatal("Could not map view of file.", __LINE__);
            static_cast<SharedMemoryStatus*>(paddress)->keyFile = first.tag;
        }
        if (!paddress)
            Fatal("Unable to get memory id for " + path + ": its keys are all taken", __LINE__);
        Trap( amCreator && ((SharedMemoryStatus *)paddress)->initialised == SHM_INITIALISED );
        m_key = key;
        m_id = id;
        m_paddress = paddress;
        m_connected = true;
    }

    bool doInit;
    if (amCreator)
        doInit = m_ctorFunc != nullptr;
    else if (NeedInit())
        doInit = m_ctorFunc != nullptr;
    else
        doInit = !m_dynamicOwner && m_ctorFunc;
    Init(doInit, !amCreator);
    return GetUserArea();
}

void SharedMemory::DisconnectSharedMemory()
{
    if (!m_connected)
        return;
    SharedMemoryStatus const* pstatus = Status();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
    Trap( pstatus->owningProcessId == Os::Process::GetId() );
#pragma GCC diagnostic pop
    {
        Key hold(m_lock);
        if (shmdt(m_paddress) != 0)
            Fatal("Could not unmap view of file.", __LINE__);
        struct shmid_ds state {};
        if (shmctl(m_id, IPC_STAT, &state) != 0)
            Fatal("Unable to stat shared memory", __LINE__);
        if (state.shm_nattch == 0 && shmctl(m_id, IPC_RMID, nullptr) != 0)
            Fatal("Unable to set shared memory to self-destuct", __LINE__);
    }
    m_connected = false;
    m_paddress = nullptr;
    m_key = -1;
    m_id = -1;
}

void* SharedMemory::GetUserArea() const
{
    return m_paddress ? static_cast<char*>(m_paddress) + header_size : nullptr;
}

void SharedMemory::ResetHeader() const
{
    SharedMemoryStatus* status = Status();
    status->writesInProgress = 0;
    status->initialised = 0;
    status->owningProcessId = 0;
}

bool SharedMemory::NeedInit() const
{
    Key hold(m_lock);
    SharedMemoryStatus* status = Status();
    if (status->initialised == SHM_INITIALISED && status->writesInProgress != 0) {
        ResetHeader();
        return true;
    }
    if (status->initialised == SHM_INITIALISED && status->owningProcessId != 0)
        status->owningProcessId = 0; // a stale owner: the lock is free
    return false;
}

void SharedMemory::Init(bool doInit, bool attached) const
{
    SharedMemoryStatus* status = Status();
    if (doInit) {
        Key hold(m_lock);
        status->owningProcessId = static_cast<std::int32_t>(Process::GetId());
        status->initialised = 0;
        status->writesInProgress = 1;
        m_ctorFunc(GetUserArea(), attached);
        status->initialised = SHM_INITIALISED;
        status->writesInProgress = 0;
        status->owningProcessId = 0;
        return;
    }
    for (;;) {
        {
            Key hold(m_lock);
            if (status->initialised == SHM_INITIALISED)
                return;
            // Seen under the lock, a running initialisation means that its
            // process died in it: one that can initialises instead.
            if (status->writesInProgress != 0 && m_ctorFunc) {
                ResetHeader();
                Init(true, attached);
                return;
            }
        }
        Thread::Sleep(100);
    }
}

GUT_NO_THREAD_SAFETY_ANALYSIS bool SharedMemory::LockThroughMutex(unsigned int ms) const
{
    for (;;) {
        if (!m_lock.Lock(ms))
            return false;
        SharedMemoryStatus* status = Status();
        // An unfinished change counts only when the lock was not held by
        // this thread before: a holder's own writes are its business, and
        // its id is in the header already.
        bool const outermost = m_lock.Depth() == 1;
        if ((!outermost || status->writesInProgress == 0) && status->initialised == SHM_INITIALISED) {
            if (outermost) {
                std::int32_t const id = stampedProcessId.load(std::memory_order_relaxed);
                status->owningProcessId = id != 0 ? id : StampProcessId();
            }
            return true;
        }
        Recover();
        ms = Infinite;
    }
}

void SharedMemory::Recover() const
{
    SharedMemoryStatus* status = Status();
    if (m_lock.Depth() == 1 && status->writesInProgress != 0)
        ResetHeader();
    else
        status->owningProcessId = 0;
    m_lock.Unlock();
    // Every process that can initialise (a dynamic owner always can)
    // repairs an abandoned or reset block; the others wait for one.
    bool const canInit = m_ctorFunc != nullptr;
    if (m_throwOnAbandon && canInit)
        throw shmem_abandoned(this);
    Init(canInit, true);
}

void SharedMemory::WriteStart()
{
    std::atomic_ref<std::int32_t>(Status()->writesInProgress).fetch_add(1);
}

void SharedMemory::WriteEnd()
{
    std::atomic_ref<std::int32_t>(Status()->writesInProgress).fetch_sub(1);
}

} // namespace Os
