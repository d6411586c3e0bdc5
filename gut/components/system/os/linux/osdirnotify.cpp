// Directory-change notification through the kernel's directory notices: each
// watched directory's descriptor raises a real-time signal whose handler
// marks the descriptor's bit in the changed set.
//
// The handler may run on any thread, also while another thread adds a
// watch, so the set is never reallocated: it is a fixed table of chunks of
// atomic words, a chunk allocated (outside the handler) the first time a
// descriptor in its range is watched and kept for the life of the process.
// The handler only loads a chunk pointer and sets a bit, both lock-free.

#include "system/os/osdirnotify.h"

#include "system/os/osfilesystem.h"
#include "system/os/oslog.h"
#include "system/qorlib/crt_compat.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr unsigned int chunk_bits = 4096;
constexpr unsigned int chunk_words = chunk_bits / 64;
// Descriptors below 4,194,304 can be watched.
constexpr unsigned int max_chunks = 1024;

struct Chunk {
    std::atomic<uint64_t> words[chunk_words] = {};
};

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<Chunk*>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

// The changed set, filled with nulls before any code runs.
std::atomic<Chunk*> changed_set[max_chunks];

int NotifySignal()
{
    return SIGRTMIN + 3;
}

void OnDirectoryChanged(int, siginfo_t* info, void*)
{
    int fd = info->si_fd;
    if (fd < 0 || static_cast<unsigned int>(fd) / chunk_bits >= max_chunks)
        return;
    unsigned int bit = static_cast<unsigned int>(fd) % chunk_bits;
    if (Chunk* chunk = changed_set[fd / chunk_bits].load(std::memory_order_acquire))
        chunk->words[bit / 64].fetch_or(uint64_t(1) << (bit % 64), std::memory_order_relaxed);
}

// The chunk that holds the handle's bit, made when missing; null beyond the table.
Chunk* ChunkFor(Os::notify_handle handle, bool make)
{
    unsigned int index = static_cast<unsigned int>(handle) / chunk_bits;
    if (index >= max_chunks)
        return nullptr;
    Chunk* chunk = changed_set[index].load(std::memory_order_acquire);
    if (chunk || !make)
        return chunk;
    auto fresh = std::make_unique<Chunk>();
    if (changed_set[index].compare_exchange_strong(chunk, fresh.get(), std::memory_order_acq_rel))
        return fresh.release();
    return chunk; // another thread made it first
}

uint64_t BitOf(Os::notify_handle handle)
{
    return uint64_t(1) << (static_cast<unsigned int>(handle) % chunk_bits % 64);
}

std::atomic<uint64_t>& WordOf(Chunk* chunk, Os::notify_handle handle)
{
    return chunk->words[static_cast<unsigned int>(handle) % chunk_bits / 64];
}

} // namespace

bool directory_notify_init()
{
    struct sigaction action = {};
    action.sa_sigaction = OnDirectoryChanged;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(NotifySignal(), &action, nullptr) != 0)
        return false;
    struct sigaction other = {};
    if (sigaction(SIGRTMIN + 6, nullptr, &other) == 0 && other.sa_handler == SIG_DFL) {
        other.sa_handler = SIG_IGN;
        sigaction(SIGRTMIN + 6, &other, nullptr);
    }
    // An empty request tells whether the facility works at all.
    int fd = ::open("/tmp", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool works = ::fcntl(fd, F_NOTIFY, 0) == 0;
    ::close(fd);
    return works;
}

Os::notify_handle Os::directory_notify_open(char const* path)
{
    notify_handle handle = path ? ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : notify_invalid_handle;
    if (handle >= 0) {
        Chunk* chunk = ChunkFor(handle, true);
        if (!chunk) {
            ::close(handle);
            handle = notify_invalid_handle;
        } else {
            WordOf(chunk, handle).fetch_and(~BitOf(handle), std::memory_order_relaxed);
            ::fcntl(handle, F_SETSIG, NotifySignal());
            ::fcntl(handle, F_NOTIFY, DN_CREATE | DN_DELETE | DN_RENAME | DN_MULTISHOT);
        }
    }
    OS_LOG(FileSystemLogContext(), Log::Debug,
           "directory_notify_open on " << (path ? path : "") << " returned " << handle);
    return handle;
}

Os::notify_handle Os::directory_notify_open(wchar_t const* path)
{
    std::unique_ptr<char[]> narrow(path ? _wcs_to_mbs_dup(path) : nullptr);
    return narrow ? directory_notify_open(narrow.get()) : notify_invalid_handle;
}

bool Os::directory_is_changed(notify_handle handle)
{
    if (handle < 0)
        return false;
    Chunk* chunk = ChunkFor(handle, false);
    if (!chunk)
        return false;
    uint64_t bit = BitOf(handle);
    return (WordOf(chunk, handle).fetch_and(~bit, std::memory_order_acq_rel) & bit) != 0;
}

void Os::directory_notify_close(notify_handle handle)
{
    OS_LOG(FileSystemLogContext(), Log::Debug, "directory_notify_close on " << handle);
    if (handle != notify_invalid_handle)
        ::close(handle);
}
