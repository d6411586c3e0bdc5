#include "system/net/socket.h"

#include "system/net/posix/socketinternal.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace Net {

using namespace SocketDetail;

static_assert(sizeof(Socket::IoVector) == sizeof(iovec));
static_assert(offsetof(Socket::IoVector, base) == offsetof(iovec, iov_base));
static_assert(offsetof(Socket::IoVector, length) == offsetof(iovec, iov_len));

namespace {

// Entries handed to the system in one call: its limit per call.
constexpr std::size_t block_entries = 1024;
// Above this many entries a transfer is logged, and still carried out.
constexpr std::size_t max_entries = 65536;

// A position inside an array of entries: the entry and the bytes of it already moved.
struct Cursor {
    Socket::IoVector const* vector;
    std::size_t count;
    std::size_t entry = 0;
    std::size_t offset = 0;

    Cursor(Socket::IoVector const* v, std::size_t n) : vector(v), count(n) {}

    bool Done() const { return entry == count; }

    // Up to a block of entries from the cursor on, the first trimmed by what has moved.
    std::size_t Fill(iovec (&block)[block_entries]) const
    {
        std::size_t n = std::min(block_entries, count - entry);
        for (std::size_t i = 0; i < n; ++i) {
            block[i].iov_base = vector[entry + i].base;
            block[i].iov_len = vector[entry + i].length;
        }
        if (n) {
            block[0].iov_base = static_cast<char*>(block[0].iov_base) + offset;
            block[0].iov_len -= offset;
        }
        return n;
    }

    void Advance(std::size_t bytes)
    {
        while (entry < count) {
            std::size_t left = vector[entry].length - offset;
            if (bytes < left) {
                offset += bytes;
                return;
            }
            bytes -= left;
            ++entry;
            offset = 0;
        }
    }

    // Skips empty entries so that Done() tells when nothing is left to move.
    void SkipEmpty()
    {
        while (entry < count && vector[entry].length == offset) {
            ++entry;
            offset = 0;
        }
    }
};

} // namespace

int Socket::SendVector(IoVector const* vector, std::size_t count, millisecs timeout)
{
    static Os::Log::Context context("SendVector", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return InvalidSocket;
    if (count > max_entries)
        NET_SOCKET_FAILURE(context, d, "Maxiumum vector length exceeded");
    Cursor cursor(vector, count);
    cursor.SkipEmpty();
    TransferWait wait(*d, timeout, POLLOUT);
    int ready = d->Begin(timeout, POLLOUT, cursor.Done());
    if (ready <= 0)
        return ready;
    int fd = d->m_descriptor.load();

    // Every block goes out whole, a partly taken block being finished before the
    // next starts, so that the peer never sees a gap in the stream.
    std::size_t total = 0;
    iovec block[block_entries];
    for (; !cursor.Done(); cursor.SkipEmpty()) {
        msghdr message{};
        message.msg_iov = block;
        message.msg_iovlen = cursor.Fill(block);
        // One entry, as a short message has, spares the system reading a vector.
        ssize_t n = message.msg_iovlen == 1
                        ? ::send(fd, block[0].iov_base, block[0].iov_len, MSG_NOSIGNAL | MSG_DONTWAIT)
                        : ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            total += static_cast<std::size_t>(n);
            cursor.Advance(static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            ready = wait();
            if (ready > 0)
                continue;
            if (ready < 0)
                return ready;
            break; // ran out of time or cancelled: answer what went
        }
        int code = d->Record(errno);
        NET_SOCKET_FAILURE(context, d, "Send failure");
        return code;
    }
    OS_LOG(context, Os::Log::Debug, "Sent " << total << " on socket " << fd);
    return static_cast<int>(total);
}

int Socket::ReceiveVector(IoVector* vector, std::size_t count, millisecs timeout)
{
    static Os::Log::Context context("ReceiveVector", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return InvalidSocket;
    if (count > max_entries)
        NET_SOCKET_FAILURE(context, d, "Maximum vector length exceeded");
    Cursor cursor(vector, count);
    cursor.SkipEmpty();
    TransferWait wait(*d, timeout, POLLIN);
    int ready = d->Begin(timeout, POLLIN, cursor.Done());
    if (ready <= 0)
        return ready;
    int fd = d->m_descriptor.load();
    bool stream = d->m_protocol == Tcp;

    // A stream is filled entry by entry until every entry is full, each wait
    // bounded by what is left of the time-out; a datagram arrives in one call.
    std::size_t total = 0;
    iovec block[block_entries];
    for (; !cursor.Done(); cursor.SkipEmpty()) {
        msghdr message{};
        message.msg_iov = block;
        message.msg_iovlen = cursor.Fill(block);
        ssize_t n = message.msg_iovlen == 1
                        ? ::recv(fd, block[0].iov_base, block[0].iov_len, MSG_NOSIGNAL | MSG_DONTWAIT)
                        : ::recvmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            total += static_cast<std::size_t>(n);
            cursor.Advance(static_cast<std::size_t>(n));
            if (!stream)
                break;
            continue;
        }
        if (n == 0)
            break; // the peer closed
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            ready = wait();
            if (ready > 0)
                continue;
            if (total == 0)
                return ready;
            break; // ran out of time or cancelled: answer what came
        }
        int code = d->Record(errno);
        NET_SOCKET_FAILURE(context, d, "Receive failure");
        return code;
    }
    if (total == 0) {
        OS_LOG(context, Os::Log::Debug, "Graceful shutdown on socket " << fd);
        d->m_resultCode = GracefulShutdown;
        return GracefulShutdown;
    }
    OS_LOG(context, Os::Log::Debug, "Received " << total << " on socket " << fd);
    return static_cast<int>(total);
}

} // namespace Net
