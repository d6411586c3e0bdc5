/*
 * Implements the IPv4 socket handle over the POSIX calls. A handle refers to a shared Data block
 * with the descriptor, the last result and system error, and a pipe for cancellation. Most
 * transfers make non-waiting calls and do their waiting in Data::Poll, which watches descriptor
 * and pipe together. ReceiveAwaited blocks in the system's read instead, where the pipe cannot
 * wake it, so EndReceives also shuts the reading side. System errors go through Data::Record,
 * which keeps the errno value and returns the library's code for it.
 */
#include "system/net/socket.h"

#include "system/net/posix/socketinternal.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace Net {

using namespace SocketDetail;

namespace {

// Longer queues asked of Listen are cut to this.
constexpr unsigned int max_backlog = 128;
// A connect waits at least this long: a SYN lost once is resent after a second
// or more, and a shorter wait would give up on a peer that is merely slow.
constexpr millisecs min_connect_wait = 3000;

Os::Log::Context const& PollLogContext()
{
    static Os::Log::Context context("Poll", SocketLogContext(), Os::Log::AllButDebug);
    return context;
}

sockaddr_in ToSockaddr(Address const& address)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = static_cast<in_addr_t>(address.GetNetIp());
    sa.sin_port = static_cast<in_port_t>(address.GetNetPort());
    return sa;
}

} // namespace

namespace SocketDetail {

Os::Log::Context const& SocketLogContext()
{
    static Os::Log::Context context("Socket", NetLogContext(), Os::Log::All);
    return context;
}

// This is the strerror_r that returns the message, which need not be in the buffer, so callers
// must use the returned pointer. The buffer still has to outlive that use.
char const* SystemMessage(int error, char* buffer, std::size_t size)
{
    return strerror_r(error, buffer, size);
}

// With a Data the error is the recorded one; without, it is errno, so the Suffix must be made
// before another call changes it.
Suffix::Suffix(Socket::Data const* d) : data(d), error(d ? d->m_systemError.load() : errno) {}

qor::text_base<char>& operator<<(qor::text_base<char>& text, Suffix const& suffix)
{
    char buffer[128];
    if (suffix.data)
        text << " for socket " << suffix.data->m_descriptor.load();
    text << ": " << SystemMessage(suffix.error, buffer, sizeof buffer);
    return text;
}

// The first call starts the deadline and waits the full time-out; later calls wait only for what
// is left. With 1000 ms and a wake-up after 300, the next wait lasts at most 700, so repeated
// waits do not add up beyond the time asked for.
int TransferWait::operator()()
{
    if (m_deadline)
        return m_data.Poll(m_deadline->Remaining(), m_events);
    m_deadline.emplace(SystemTimeout(m_timeout));
    return m_data.Poll(m_timeout, m_events);
}

} // namespace SocketDetail

// Takes over the descriptor, which the destructor closes. The pipe is non-blocking at both ends:
// Cancel cannot get stuck writing, and a waiter whose byte was taken by another thread does not
// get stuck reading. A failed pipe is only logged, as Poll and Cancel check for its ends before
// they use them.
Socket::Data::Data(int descriptor, Protocol protocol) : m_protocol(protocol), m_descriptor(descriptor)
{
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
        m_cancelRead = ends[0];
        m_cancelWrite = ends[1];
    } else {
        int error = errno;
        char buffer[128];
        OS_LOG(SocketLogContext(), Os::Log::Error,
               "Cancellation pipe creation failure: " << SystemMessage(error, buffer, sizeof buffer));
    }
}

// A descriptor already given up by Close has been replaced by -1, so it is not closed a second
// time.
Socket::Data::~Data()
{
    int fd = m_descriptor.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    if (m_cancelRead >= 0)
        ::close(m_cancelRead);
    if (m_cancelWrite >= 0)
        ::close(m_cancelWrite);
}

int Socket::Data::CodeOf(int error)
{
    switch (error) {
    case 0:
        return NoError;
    case EHOSTUNREACH:
        return HostUnreachable;
    case EADDRNOTAVAIL:
        return AddressNotAvailable;
    case EINPROGRESS:
        return InProgress;
    case EINTR:
        return Interrupted;
    case EACCES:
        return AccessDenied;
    case ECONNABORTED:
        return ConnectionAborted;
    case ECONNRESET:
        return ConnectionReset;
    case ECONNREFUSED:
        return ConnectionRefused;
    case ENOTCONN:
        return NotConnected;
    // In both cases the number does not name an open socket.
    case EBADF:
    case ENOTSOCK:
        return InvalidSocket;
    default:
        OS_LOG(SocketLogContext(), Os::Log::Information, "Unknown error code " << error);
        return UnknownError;
    }
}

// Takes the error as an argument because the logging in CodeOf may change errno; callers pass
// errno straight after the failed call. Returning the code lets them record and return in one
// step.
int Socket::Data::Record(int error)
{
    int code = CodeOf(error);
    m_systemError = error;
    m_resultCode = code;
    return code;
}

// Waits for the events or a cancellation. Returns the events that are ready, 0 after a time-out or
// a cancellation, and the recorded code when the wait itself fails, so callers take only a result
// above 0 as readiness.
int Socket::Data::Poll(millisecs timeout, short events)
{
    Os::Log::Context const& context = PollLogContext();
    int fd = m_descriptor.load();
    pollfd fds[2] = {{fd, events, 0}, {m_cancelRead, POLLIN, 0}};
    // Without a pipe the second entry is left out and the wait cannot be cancelled.
    nfds_t count = m_cancelRead >= 0 ? 2 : 1;
    millisecs const wait = SocketDetail::SystemTimeout(timeout);
    // poll takes -1 for an endless wait.
    int given = wait == Os::Infinite ? -1 : static_cast<int>(wait);
    Os::Deadline const deadline(wait);

    int ready;
    for (;;) {
        ready = ::poll(fds, count, given);
        if (ready >= 0 || errno != EINTR)
            break;
        // A signal is no reason to wait longer than asked.
        given = given < 0 ? -1 : static_cast<int>(deadline.Remaining());
    }
    if (ready < 0) {
        int code = Record(errno);
        NET_SOCKET_FAILURE(context, this, "Poll failure");
        return code;
    }
    if (ready == 0) {
        OS_LOG(context, Os::Log::Debug, "Timeout " << given << " on socket " << fd);
        return 0;
    }
    if (count == 2 && (fds[1].revents & POLLIN)) {
        // One byte stands for one cancellation, so two calls of Cancel end two waits. When another
        // thread has already taken the byte, the read gets nothing and the descriptor's own events
        // decide.
        char byte;
        ssize_t n;
        do
            n = ::read(m_cancelRead, &byte, 1);
        while (n < 0 && errno == EINTR);
        OS_LOG(context, Os::Log::Information, "Cancellation on socket " << fd);
        // A cancellation wins over data: the data stays for the next wait, while
        // a lost cancellation would leave its thread running.
        if (n == 1) {
            // Only the waiter that took the byte lowers the count, which keeps it in step with the
            // pipe.
            m_cancelsPending.fetch_sub(1);
            return 0;
        }
    }
    short revents = fds[0].revents;
    if (revents & POLLNVAL)
        return Record(EBADF);
    // Tested before errors and hang-ups, so data that arrived ahead of a hang-up can still be
    // read.
    if (revents & events)
        return revents & events;
    // An error or hang-up is reported as readiness, so that the caller goes on to its system call
    // and gets the real cause from there.
    if (revents & (POLLERR | POLLHUP))
        return events;
    // Reached when only the pipe woke the wait and its byte had gone to another thread; callers
    // see it as a time-out.
    return 0;
}

Socket::Socket(Protocol protocol)
{
    Open(protocol);
}

// Wraps a descriptor that is already open, as Accept does with a new connection, and owns it from
// then on.
Socket::Socket(int descriptor, Protocol protocol) : m_data(std::make_shared<Data>(descriptor, protocol)) {}

Socket::Data* Socket::Uninitialized(Os::Log::Context const& context) const
{
    NET_SOCKET_FAILURE(context, m_data.get(), "Uninitialized socket");
    return nullptr;
}

qor::string<char> Socket::GetErrorString() const
{
    if (!m_data)
        return "Socket not initialized";
    // An orderly end by the peer sets no system error, so it has to be told from the result code
    // first.
    if (m_data->m_resultCode.load() == GracefulShutdown)
        return "connection gracefully terminated";
    char buffer[128];
    return SystemMessage(m_data->m_systemError.load(), buffer, sizeof buffer);
}

int Socket::GetDescriptor() const
{
    static Os::Log::Context context("GetDescriptor", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    return d ? d->m_descriptor.load() : -1;
}

Socket::Protocol Socket::GetProtocol() const
{
    static Os::Log::Context context("GetProtocol", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    // A handle without Data answers Tcp too, so the answer alone does not show that a socket is
    // there.
    return d ? d->m_protocol : Tcp;
}

// Gives this handle a new Data; copies made earlier keep the old one and its descriptor. On
// failure the handle is left without any.
bool Socket::Open(Protocol protocol)
{
    static Os::Log::Context context("Open", SocketLogContext(), Os::Log::AllButDebug);
    int type = 0;
    int proto = 0;
    switch (protocol) {
    case Udp:
        type = SOCK_DGRAM;
        proto = IPPROTO_UDP;
        break;
    case Tcp:
        type = SOCK_STREAM;
        proto = IPPROTO_TCP;
        break;
    case Icmp:
        type = SOCK_RAW;
        proto = IPPROTO_ICMP;
        break;
    default:
        Trap("Unsupported protocol");
        return false;
    }
    // Made before the descriptor exists, so that a failure has a place to be recorded and logged
    // from.
    m_data = std::make_shared<Data>(-1, protocol);
    // SOCK_CLOEXEC keeps the descriptor from passing to programs started with exec.
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, proto);
    if (fd < 0) {
        m_data->Record(errno);
        NET_SOCKET_FAILURE(context, m_data.get(), "Socket open failure");
        m_data.reset();
        return false;
    }
    m_data->m_descriptor = fd;
    OS_LOG(context, Os::Log::Debug, "Opened socket " << fd);
    return true;
}

void Socket::Close()
{
    static Os::Log::Context context("Close", SocketLogContext(), Os::Log::AllButDebug);
    if (!m_data)
        return;
    // Swapping in -1 first means that of two threads closing at once only one gets the descriptor.
    // Otherwise the second could close a number the system has meanwhile given to something else.
    int fd = m_data->m_descriptor.exchange(-1);
    if (fd < 0)
        return;
    // Ends the connection and wakes a thread blocked in a read on it, which close alone does not
    // do.
    if (m_data->m_protocol == Tcp)
        ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    OS_LOG(context, Os::Log::Debug, "Closed socket " << fd);
    // The Data stays with its descriptor at -1, and an earlier failure is no longer reported
    // through it.
    m_data->m_resultCode = NoError;
    m_data->m_systemError = 0;
}

bool Socket::Bind(Address const& address)
{
    static Os::Log::Context context("Bind", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return false;
    int fd = d->m_descriptor.load();
    OS_LOG(context, Os::Log::Debug, "Binding to " << address << " for socket " << fd);
    sockaddr_in sa = ToSockaddr(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        d->Record(errno);
        NET_SOCKET_FAILURE(context, d, "Bind failure");
        return false;
    }
    return true;
}

bool Socket::Listen(unsigned int backlog)
{
    static Os::Log::Context context("Listen", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return false;
    int fd = d->m_descriptor.load();
    OS_LOG(context, Os::Log::Debug, "Listening on socket " << fd << " with backlog " << backlog);
    // Limited before the cast, so a huge unsigned value becomes 128 and not a negative number.
    if (::listen(fd, static_cast<int>(std::min(backlog, max_backlog))) != 0) {
        d->Record(errno);
        NET_SOCKET_FAILURE(context, d, "Listen failure");
        return false;
    }
    return true;
}

// Waits in Poll first, so that the time-out and a cancellation apply. A time-out, a cancellation
// and a failure all return an empty socket, and from is written only for an accepted connection.
Socket Socket::Accept(Address& from, millisecs timeout)
{
    static Os::Log::Context context("Accept", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d || d->Poll(timeout, POLLIN) <= 0)
        return Socket();
    int fd = d->m_descriptor.load();
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    int accepted;
    do
        accepted = ::accept4(fd, reinterpret_cast<sockaddr*>(&sa), &length, SOCK_CLOEXEC);
    while (accepted < 0 && errno == EINTR);
    if (accepted < 0) {
        d->Record(errno);
        NET_SOCKET_FAILURE(context, d, "Accept failure");
        return Socket();
    }
    from = FromSockaddr(sa);
    OS_LOG(context, Os::Log::Debug, "Connection accepted from " << from << ", opened socket " << accepted);
    return Socket(accepted, Tcp);
}

// Switches the socket to non-blocking so that connect returns at once, then waits for writability
// under the time-out and reads the outcome from the socket. The former disposition is put back on
// every way out.
bool Socket::Connect(Address const& address, millisecs timeout)
{
    static Os::Log::Context context("Connect", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return false;
    int fd = d->m_descriptor.load();
    OS_LOG(context, Os::Log::Debug, "Connecting to " << address << " on socket " << fd << " with timeout " << timeout);
    bool wasBlocking = IsBlocking();
    SetBlocking(false);
    auto restore = [&] {
        if (wasBlocking)
            SetBlocking(true);
    };

    sockaddr_in sa = ToSockaddr(address);
    // Success at once is usual for a datagram socket, where connect only sets the peer.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
        restore();
        return true;
    }
    // Saved now, because the calls that follow may change errno.
    int error = errno;
    if (error == EINPROGRESS && !IsBlocking()) {
        // A time-out of 500 ms becomes 3000, one of 10000 stays, and an endless wait is left
        // endless.
        millisecs wait = timeout == Os::Infinite ? timeout : std::max(timeout, min_connect_wait);
        int ready = d->Poll(wait, POLLOUT);
        if (ready > 0) {
            // Writable also means the attempt ended in failure: the pending error tells.
            int pending = 0;
            socklen_t length = sizeof pending;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0)
                pending = errno;
            restore();
            if (pending == 0)
                return true;
            d->Record(pending);
            NET_SOCKET_FAILURE(context, d, "Connect failure");
            return false;
        }
        restore();
        // Nothing failed in the system when the time ran out or the wait was cancelled, so the
        // unfinished attempt is recorded as the cause. After a failed wait Poll has already
        // recorded its own error, which must not be overwritten.
        if (ready == 0)
            d->Record(EINPROGRESS);
        NET_SOCKET_FAILURE(context, d, "Connect failure timeout");
        return false;
    }
    restore();
    d->Record(error);
    NET_SOCKET_FAILURE(context, d, "Connect failure");
    return false;
}

// Returns the bytes sent, 0 when nothing left in time, or a failure code. The cursor holds the
// progress: if the first call takes 600 of 1000 bytes, the next one starts at byte 600 with 400 to
// go.
int Socket::Send(void const* data, std::size_t length, millisecs timeout)
{
    static Os::Log::Context context("Send", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return InvalidSocket;
    auto const* bytes = static_cast<char const*>(data);
    BufferCursor cursor{length};
    int const sent = Transfer(*d, context, Direction::Send, true, timeout, cursor, [&](int fd) {
        // MSG_DONTWAIT leaves the waiting to Poll, where time-out and cancellation work, even on a
        // blocking socket. MSG_NOSIGNAL makes a broken connection an error instead of a SIGPIPE.
        return ::send(fd, bytes + cursor.moved, length - cursor.moved, MSG_NOSIGNAL | MSG_DONTWAIT);
    });
    // A 0 is logged as sent only if there was nothing to send; otherwise it means that the wait
    // ended first.
    if (sent > 0 || (sent == 0 && cursor.Done()))
        OS_LOG(context, Os::Log::Debug, "Sent " << sent << " of " << length << " on socket " << d->m_descriptor.load());
    return sent;
}

int Socket::SendTo(void const* data, std::size_t length, Address const& to, millisecs timeout)
{
    static Os::Log::Context context("SendTo", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return InvalidSocket;
    sockaddr_in const sa = ToSockaddr(to);
    auto const* bytes = static_cast<char const*>(data);
    BufferCursor cursor{length};
    int const sent = Transfer(*d, context, Direction::Send, true, timeout, cursor, [&](int fd) {
        return ::sendto(fd, bytes + cursor.moved, length - cursor.moved, MSG_DONTWAIT,
                        reinterpret_cast<sockaddr const*>(&sa), sizeof sa);
    });
    if (sent > 0 || (sent == 0 && cursor.Done()))
        OS_LOG(context, Os::Log::Debug, "Sent " << sent << " of " << length << " on socket " << d->m_descriptor.load());
    return sent;
}

int Socket::Receive(void* buffer, std::size_t size, millisecs timeout)
{
    static Os::Log::Context context("Receive", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return InvalidSocket;
    auto* bytes = static_cast<char*>(buffer);
    BufferCursor cursor{size};
    // A stream is read until the whole size has come, so that a stalled peer
    // holds the caller no longer than the time-out.
    int const got = Transfer(*d, context, Direction::Receive, true, timeout, cursor, [&](int fd) {
        return ::recv(fd, bytes + cursor.moved, size - cursor.moved, MSG_NOSIGNAL | MSG_DONTWAIT);
    });
    // A time-out, a cancellation, the peer's end and failures are not logged as received data.
    if (got > 0)
        OS_LOG(context, Os::Log::Debug,
               "Received " << got << " of " << size << " on socket " << d->m_descriptor.load());
    return got;
}

// Returns as soon as some bytes are there, up to size, where Receive goes on for all of them. 0
// means a time-out or cancellation. The size has to be above 0, since a recv that returns 0 is
// taken as the peer's end of the stream.
int Socket::ReceiveSome(void* buffer, std::size_t size, millisecs timeout)
{
    static Os::Log::Context context("ReceiveSome", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return InvalidSocket;
    TransferWait wait(*d, timeout, POLLIN);
    int const fd = d->m_descriptor.load();
    int ready = wait();
    while (ready > 0) {
        ssize_t const n = ::recv(fd, buffer, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            OS_LOG(context, Os::Log::Debug, "Received " << n << " of " << size << " on socket " << fd);
            return static_cast<int>(n);
        }
        if (n == 0) {
            OS_LOG(context, Os::Log::Debug, "Graceful shutdown on socket " << fd);
            // Set directly and not through Record, as there is no system error to translate.
            d->m_resultCode = GracefulShutdown;
            return GracefulShutdown;
        }
        int const error = errno;
        // The data is still waiting after a signal, so the read is repeated without another wait.
        if (error == EINTR)
            continue;
        if (error != EAGAIN && error != EWOULDBLOCK) {
            int const code = d->Record(error);
            NET_SOCKET_FAILURE(context, d, "Receive failure");
            return code;
        }
        // Readiness that another reader took first.
        ready = wait();
    }
    return ready;
}

// Like ReceiveSome, but blocks in recv itself under the socket's own receive time-out, which saves
// the poll before each read. It turns to ReceiveSome whenever the blocking read cannot give the
// right answer.
int Socket::ReceiveAwaited(void* buffer, std::size_t size, millisecs timeout)
{
    static Os::Log::Context context("ReceiveAwaited", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return InvalidSocket;
    millisecs const wait = SystemTimeout(timeout);
    // A zero time-out would mean an endless wait to the system, and a pending cancellation can be
    // seen only by Poll, not by a blocked read.
    if (wait == 0 || d->m_cancelsPending.load() > 0)
        return ReceiveSome(buffer, size, timeout);
    int const fd = d->m_descriptor.load();
    // The system's 0 is no time-out at all.
    millisecs const given = wait == Os::Infinite ? 0 : wait;
    // The option is set only when it differs from the last value, so repeated reads with the same
    // time-out cost no extra system call.
    if (d->m_receiveTimeout.exchange(given) != given) {
        // Splits milliseconds into seconds and microseconds: 2500 becomes 2 and 500000.
        timeval const tv{static_cast<time_t>(given / 1000), static_cast<suseconds_t>(given % 1000 * 1000)};
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
            // Forgets the value that was not applied, so the next call with a time-out tries to
            // set it again.
            d->m_receiveTimeout.store(0);
            return ReceiveSome(buffer, size, timeout);
        }
    }
    Os::Deadline const deadline(wait);
    // Without MSG_DONTWAIT this waits in the system until data, the end of the stream, an error or
    // the time-out.
    ssize_t const n = ::recv(fd, buffer, size, MSG_NOSIGNAL);
    if (n > 0) {
        OS_LOG(context, Os::Log::Debug, "Received " << n << " of " << size << " on socket " << fd);
        return static_cast<int>(n);
    }
    if (n == 0) {
        // Ended by EndReceives: answered as the cancelled wait it stands for,
        // which takes the cancellation when it is there yet.
        if (d->m_cancelsPending.load() > 0) {
            // Takes the byte out of the pipe and lowers the count, so that this cancellation does
            // not also end a later wait.
            d->Poll(0, POLLIN);
            return 0;
        }
        OS_LOG(context, Os::Log::Debug, "Graceful shutdown on socket " << fd);
        d->m_resultCode = GracefulShutdown;
        return GracefulShutdown;
    }
    int const error = errno;
    if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
        int const code = d->Record(error);
        NET_SOCKET_FAILURE(context, d, "Receive failure");
        return code;
    }
    // The read gave up early (a signal, a socket left non-blocking, another
    // thread's shorter time-out): the rest of the time as ReceiveSome waits.
    millisecs const left = deadline.Remaining();
    return left == 0 ? 0 : ReceiveSome(buffer, size, left);
}

// Reads one datagram per call. The system drops whatever part of it exceeds size, and from is
// written only when bytes came.
int Socket::ReceiveFrom(void* buffer, std::size_t size, Address& from, millisecs timeout)
{
    static Os::Log::Context context("ReceiveFrom", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return InvalidSocket;
    sockaddr_in sa{};
    BufferCursor cursor{size};
    int const got = Transfer(*d, context, Direction::Receive, false, timeout, cursor, [&](int fd) {
        // recvfrom changes the length, so each attempt starts with the full size again.
        socklen_t length = sizeof sa;
        return ::recvfrom(fd, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa), &length);
    });
    if (got > 0) {
        from = FromSockaddr(sa);
        OS_LOG(context, Os::Log::Debug,
               "Received " << got << " of " << size << " on socket " << d->m_descriptor.load());
    }
    return got;
}

// True only for readiness; a time-out, a cancellation and a failure are all false.
bool Socket::Wait(WaitCondition condition, millisecs timeout)
{
    static Os::Log::Context context("Wait", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return false;
    short events;
    switch (condition) {
    case WaitForConnect:
    case WaitForSend:
        events = POLLOUT;
        break;
    // The system reports a connection waiting on a listening socket as input, and a finished
    // connect as writability, so two event kinds cover the four conditions.
    case WaitForAccept:
    case WaitForReceive:
        events = POLLIN;
        break;
    default:
        OS_LOG(context, Os::Log::Error, "Unknown wait condition " << static_cast<int>(condition));
        return false;
    }
    return d->Poll(timeout, events) > 0;
}

// Looks without waiting and without taking a cancellation. A hang-up, an error or a failed poll
// also counts as input, so the read that follows reports the cause.
bool Socket::HasInput() const
{
    static Os::Log::Context context("HasInput", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return false;
    // A poll rather than a peek: the system answers it without the socket's
    // lock, which a peek takes against the segments arriving from the peer.
    pollfd look{d->m_descriptor.load(), POLLIN, 0};
    int n;
    do
        n = ::poll(&look, 1, 0);
    while (n < 0 && errno == EINTR);
    return n != 0;
}

// Ends one wait on this socket. If no thread is waiting, the byte stays in the pipe and ends the
// next wait that goes through Poll.
bool Socket::Cancel()
{
    static Os::Log::Context context("Cancel", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d || d->m_cancelWrite < 0)
        return false;
    char const zero = 0;
    // Counted first, so that a transfer starting while the byte is on its way
    // already waits for it.
    d->m_cancelsPending.fetch_add(1);
    ssize_t n;
    do
        n = ::write(d->m_cancelWrite, &zero, 1);
    while (n < 0 && errno == EINTR);
    // Without a byte in the pipe no waiter would ever lower the count, so it is taken back here.
    if (n != 1)
        d->m_cancelsPending.fetch_sub(1);
    return n == 1;
}

// Also reaches a thread blocked in ReceiveAwaited, which the pipe alone cannot wake. On a TCP
// socket the reading side stays shut afterwards.
bool Socket::EndReceives()
{
    static Os::Log::Context context("EndReceives", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return false;
    // Has to come before the shutdown: the woken read returns 0 and looks at the pending count to
    // tell a cancellation from the peer's end of the stream.
    bool const cancelled = Cancel();
    // The system would shut a datagram socket's reads too, connected or not.
    if (d->m_protocol != Tcp)
        return cancelled;
    // The shutdown stands first in the condition, so it is made even when the cancellation failed.
    return ::shutdown(d->m_descriptor.load(), SHUT_RD) == 0 && cancelled;
}

bool Socket::SetBlocking(bool blocking)
{
    static Os::Log::Context context("SetBlocking", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return false;
    int fd = d->m_descriptor.load();
    OS_LOG(context, Os::Log::Debug,
           "Setting blocking disposition on socket " << fd << " to " << (blocking ? "true" : "false"));
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        d->Record(errno);
        NET_SOCKET_FAILURE(context, d, "Socket flag state retrieval failure");
        return false;
    }
    // Changes the one bit and keeps the other status flags as they were read.
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (::fcntl(fd, F_SETFL, flags) != 0) {
        d->Record(errno);
        NET_SOCKET_FAILURE(context, d, "Socket blocking disposition set failure");
        return false;
    }
    return true;
}

// A failure gives false as well, so false does not prove that the socket is non-blocking.
bool Socket::IsBlocking()
{
    static Os::Log::Context context("IsBlocking", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return false;
    int flags = ::fcntl(d->m_descriptor.load(), F_GETFL);
    if (flags < 0) {
        d->Record(errno);
        NET_SOCKET_FAILURE(context, d, "Socket flag state retrieval failure");
        return false;
    }
    return (flags & O_NONBLOCK) == 0;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, Socket const& socket)
{
    if (!socket.IsValid())
        return text << "Invalid socket";
    // Indexed by the protocol's value, so the names must stay in the order of the enumerators from
    // Udp to Icmp; the range check below guards the index.
    static char const* const names[] = {"UDP", "TCP", "ICMP"};
    Socket::Protocol protocol = socket.GetProtocol();
    text << (protocol >= Socket::Udp && protocol <= Socket::Icmp ? names[protocol] : "Unknown");
    return text << " socket descriptor " << socket.GetDescriptor();
}

} // namespace Net
