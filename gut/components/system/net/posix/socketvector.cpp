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

// A position inside an array of entries: the entry and the bytes of it
// already moved. Empty entries are passed over, so that Done() tells when
// nothing is left to move.
struct VectorCursor {
    Socket::IoVector const* vector;
    std::size_t count;
    std::size_t entry = 0;
    std::size_t offset = 0;

    VectorCursor(Socket::IoVector const* v, std::size_t n) : vector(v), count(n) { SkipEmpty(); }

    bool Done() const { return entry == count; }

    // Up to a block of elements from the cursor on, the first trimmed by what
    // has moved. Entries whose bytes lie one after another in memory, as
    // frames of one pool block do, make one element: the system pays for
    // each element it copies, about as much as for a frame's bytes.
    std::size_t Fill(iovec (&block)[block_entries]) const
    {
        std::size_t n = 0;
        for (std::size_t i = entry; i < count; ++i) {
            char* base = static_cast<char*>(vector[i].base);
            std::size_t length = vector[i].length;
            if (i == entry) {
                base += offset;
                length -= offset;
            }
            if (n && static_cast<char*>(block[n - 1].iov_base) + block[n - 1].iov_len == base) {
                block[n - 1].iov_len += length;
                continue;
            }
            if (n == block_entries)
                break;
            block[n++] = {base, length};
        }
        return n;
    }

    void Advance(std::size_t bytes)
    {
        while (entry < count) {
            std::size_t left = vector[entry].length - offset;
            if (bytes < left) {
                offset += bytes;
                break;
            }
            bytes -= left;
            ++entry;
            offset = 0;
        }
        SkipEmpty();
    }

    void SkipEmpty()
    {
        while (entry < count && vector[entry].length == offset) {
            ++entry;
            offset = 0;
        }
    }
};

// Both ways of a vectored transfer: a block of entries per system call, a
// block taken in part being finished before the next starts, so that the
// peer never sees a gap in the stream. One entry, as a short message has,
// spares the system reading a vector.
int Vectored(Socket::Data& d, Os::Log::Context const& context, Direction direction, Socket::IoVector const* vector,
             std::size_t count, millisecs timeout)
{
    if (count > max_entries)
        NET_SOCKET_FAILURE(context, &d, "Maximum vector length exceeded");
    bool const sending = direction == Direction::Send;
    VectorCursor cursor(vector, count);
    iovec block[block_entries];
    int const moved = Transfer(d, context, direction, true, timeout, cursor, [&](int fd) -> ssize_t {
        if (cursor.Done())
            return 0;
        msghdr message{};
        message.msg_iov = block;
        message.msg_iovlen = cursor.Fill(block);
        int const flags = MSG_NOSIGNAL | MSG_DONTWAIT;
        if (message.msg_iovlen == 1)
            return sending ? ::send(fd, block[0].iov_base, block[0].iov_len, flags)
                           : ::recv(fd, block[0].iov_base, block[0].iov_len, flags);
        return sending ? ::sendmsg(fd, &message, flags) : ::recvmsg(fd, &message, flags);
    });
    if (moved > 0 || (moved == 0 && cursor.Done()))
        OS_LOG(context, Os::Log::Debug,
               (sending ? "Sent " : "Received ") << moved << " on socket " << d.m_descriptor.load());
    return moved;
}

} // namespace

int Socket::SendVector(IoVector const* vector, std::size_t count, millisecs timeout)
{
    static Os::Log::Context context("SendVector", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    return d ? Vectored(*d, context, Direction::Send, vector, count, timeout) : InvalidSocket;
}

int Socket::ReceiveVector(IoVector* vector, std::size_t count, millisecs timeout)
{
    static Os::Log::Context context("ReceiveVector", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    return d ? Vectored(*d, context, Direction::Receive, vector, count, timeout) : InvalidSocket;
}

} // namespace Net
