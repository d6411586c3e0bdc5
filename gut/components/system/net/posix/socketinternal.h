#pragma once

// Shared by the POSIX socket sources: the "Socket" log context, the failure
// line suffix, the time-out as the system takes it, a sender's address and
// the loop of a transfer with its waits.

#include "system/net/netlog.h"
#include "system/net/socket.h"

#include <cerrno>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/types.h>

namespace Net::SocketDetail {

Os::Log::Context const& SocketLogContext();

// The system's message for an error number.
char const* SystemMessage(int error, char* buffer, std::size_t size);

// The tail of a failure line: " for socket <d>: <message of the recorded error>"
// with a record, ": <message of the current error>" without one.
struct Suffix {
    Socket::Data const* data;
    int error;
    explicit Suffix(Socket::Data const* d);
};
qor::text_base<char>& operator<<(qor::text_base<char>& text, Suffix const& suffix);

// A time-out as the system is given it: a finite one loses its top bit, so
// 0x80000000 only looks.
inline millisecs SystemTimeout(millisecs timeout)
{
    return timeout == Os::Infinite ? timeout : timeout & 0x7FFFFFFFu;
}

// The waits of one transfer, which is tried before it waits: the clock starts
// at the first wait, which gets the whole time-out, and each later wait gets
// what is left, so a transfer that never waits never reads the clock.
class TransferWait {
public:
    TransferWait(Socket::Data& data, millisecs timeout, short events)
        : m_data(data), m_timeout(timeout), m_events(events)
    {}

    // What Socket::Data::Poll answers.
    int operator()();

private:
    Socket::Data& m_data;
    millisecs const m_timeout;
    short const m_events;
    std::optional<Os::Deadline> m_deadline;
};

enum class Direction {
    Send,
    Receive
};

// The loop of every send and receive. The call is tried at once, without
// waiting, and the socket is waited for only when the system would block, so
// a busy socket costs one system call per transfer and every wait is one that
// a cancellation ends; an interrupted call is made again. A send goes on until
// the cursor has moved everything, and so does a receive that fills on a stream
// socket; any other receive takes what one call brings (one datagram). A wait
// that ends without readiness (the time-out ran out, a cancellation) answers
// the bytes moved, or the wait's own answer when none moved; a receive that
// finds the peer closed answers the bytes before it, or GracefulShutdown; a
// failed call is recorded and logged and answers its code.
//
// The cursor answers Done() and takes Advance(bytes); call(fd) makes one
// system call without waiting for what the cursor has left.
template <class Cursor, class Call>
int Transfer(Socket::Data& d, Os::Log::Context const& context, Direction direction, bool fills, millisecs timeout,
             Cursor& cursor, Call call)
{
    bool const sending = direction == Direction::Send;
    short const events = sending ? POLLOUT : POLLIN;
    TransferWait wait(d, timeout, events);
    int ready = d.Begin(timeout, events, cursor.Done());
    if (ready <= 0)
        return ready;
    int const fd = d.m_descriptor.load();
    bool const toTheEnd = sending || (fills && d.m_protocol == Socket::Tcp);
    std::size_t total = 0;
    for (;;) {
        ssize_t const n = call(fd);
        if (n > 0 || (n == 0 && sending)) {
            total += static_cast<std::size_t>(n);
            cursor.Advance(static_cast<std::size_t>(n));
            if (cursor.Done() || !toTheEnd)
                break;
            continue;
        }
        if (n == 0) {
            if (total > 0)
                break; // the next receive reports the close
            OS_LOG(context, Os::Log::Debug, "Graceful shutdown on socket " << fd);
            d.m_resultCode = Socket::GracefulShutdown;
            return Socket::GracefulShutdown;
        }
        int const error = errno;
        if (error == EINTR)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            ready = wait();
            if (ready > 0)
                continue;
            if (total == 0)
                return ready;
            break;
        }
        int const code = d.Record(error);
        OS_LOG(context, Os::Log::Information, (sending ? "Send failure" : "Receive failure") << Suffix(&d));
        return code;
    }
    return static_cast<int>(total);
}

// The address of a sender as the system gives it.
inline Address FromSockaddr(sockaddr_in const& sa)
{
    return Address(static_cast<int>(sa.sin_addr.s_addr), static_cast<short>(sa.sin_port));
}

// The cursor of one contiguous buffer.
struct BufferCursor {
    std::size_t length;
    std::size_t moved = 0;

    bool Done() const { return moved == length; }
    void Advance(std::size_t bytes) { moved += bytes; }
};

} // namespace Net::SocketDetail

// A failure line at Information in the operation's context.
#define NET_SOCKET_FAILURE(context, data, text)                                                                        \
    OS_LOG((context), ::Os::Log::Information, (text) << ::Net::SocketDetail::Suffix(data))
