/*
 * Moves many datagrams per system call: a batch with a destination for each, a run of equal-sized
 * datagrams to one address, and a receive that takes several at once. Each operation first asks
 * Data::Begin whether it may go ahead, then tries its call without blocking. The two sends share
 * AfterFailedCall, which turns an error number into retry, stop or failure and does the waiting
 * through TransferWait; the receive leaves that loop to Transfer. Results are counted in
 * datagrams, not bytes, and a recorded failure's code takes the place of the count.
 */
#include "system/net/datagram_batch.h"
#include "system/net/socket.h"

#include "system/net/posix/socketinternal.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace Net {

using namespace SocketDetail;

namespace {

// Datagrams handed to the system in one call: its limit per call.
constexpr std::size_t batch_block = 1024;

// SendBatch lays three arrays end to end in one byte store, headers, then iovecs, then addresses.
// These divisibilities keep the second and third aligned whatever the number of entries.
static_assert(sizeof(mmsghdr) % alignof(iovec) == 0 && sizeof(iovec) % alignof(sockaddr_in) == 0);

// Datagrams the system cuts from one send: the limit of the oldest kernels
// that can, and what one IP packet holds.
constexpr std::size_t segments_per_call = 64;
// The largest 16-bit length less the IPv4 and UDP headers: 65535 - 20 - 8 = 65507 bytes.
constexpr std::size_t segmented_bytes = 0xFFFF - 20 - 8;

// What a system that cannot cut a send answers: no support at all, a route
// whose device computes no checksums, a datagram larger than the route takes.
bool IsSegmentationRefusal(int error)
{
    // Some of these numbers can also mean an ordinary failure, so the answer counts only after a
    // call that asked for cutting. Such a failure shows up again when the datagrams are sent
    // uncut.
    return error == EIO || error == EINVAL || error == ENOPROTOOPT || error == EOPNOTSUPP;
}

// What a send does after a call that sent nothing: an interrupted call is
// made again, and so is one that found the send buffer full once it has room
// within the time-out (else the send stops); any other error is a failure.
enum class Next {
    Again,
    Stop,
    Failed
};

// May block in wait(), so the caller must copy errno before calling. Time running out gives Stop,
// not Failed, so the caller reports what has left and records no error.
Next AfterFailedCall(int error, TransferWait& wait)
{
    if (error == EINTR)
        return Next::Again;
    if (error == EAGAIN || error == EWOULDBLOCK)
        return wait() > 0 ? Next::Again : Next::Stop;
    return Next::Failed;
}

} // namespace

// Answers the number of datagrams sent whole, or the code of the last failure even when others
// were sent. Whichever way it ends, entries that did not leave are marked through
// DatagramBatch::Failed and the batch is cleared.
int Socket::SendBatch(DatagramBatch& batch, millisecs timeout)
{
    static Os::Log::Context context("SendBatch", SocketLogContext(), Os::Log::AllButDebug);
    std::vector<DatagramBatch::Entry> const& entries = batch.m_entries;
    std::size_t const n = entries.size();
    Data* d = Require(context);
    int ready = d ? d->Begin(timeout, POLLOUT, n == 0) : InvalidSocket;
    if (ready <= 0) {
        std::for_each(entries.begin(), entries.end(), &DatagramBatch::Failed);
        batch.Clear();
        return ready;
    }
    // The headers point into the byte store, which stays put until Clear.
    batch.m_headers.resize(n * (sizeof(mmsghdr) + sizeof(iovec) + sizeof(sockaddr_in)));
    // Taken only after the resize, which may move the store. With 3 entries and sizes of 64, 16
    // and 16 bytes, the headers start at 0, the iovecs at 192 and the addresses at 240, 288 bytes
    // in all.
    auto* const headers = reinterpret_cast<mmsghdr*>(batch.m_headers.data());
    auto* const io = reinterpret_cast<iovec*>(headers + n);
    auto* const to = reinterpret_cast<sockaddr_in*>(io + n);
    for (std::size_t i = 0; i < n; ++i) {
        DatagramBatch::Entry const& e = entries[i];
        to[i] = sockaddr_in{};
        to[i].sin_family = AF_INET;
        to[i].sin_port = htons(e.to.GetHostPort());
        to[i].sin_addr.s_addr = htonl(e.to.GetHostIp());
        // The iovec has no const form; sending only reads the bytes.
        io[i] = iovec{const_cast<std::uint8_t*>(batch.Data(e)), e.length};
        headers[i] = mmsghdr{};
        headers[i].msg_hdr.msg_name = &to[i];
        headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        headers[i].msg_hdr.msg_iov = &io[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    int const fd = d->m_descriptor.load();
    TransferWait wait(*d, timeout, POLLOUT);
    std::size_t done = 0;
    int sent = 0;
    int code = NoError;
    while (done < n) {
        unsigned int const chunk = static_cast<unsigned int>(std::min(n - done, batch_block));
        // MSG_DONTWAIT leaves all waiting to TransferWait, which keeps to the time-out.
        // MSG_NOSIGNAL turns a SIGPIPE into an error number.
        int const r = ::sendmmsg(fd, headers + done, chunk, MSG_DONTWAIT | MSG_NOSIGNAL);
        // The system may take fewer than offered, and reports an error only when the first
        // datagram of a call fails. If the third of five is unreachable, one call answers 2, the
        // next fails and passes over the third, and a last one sends two: sent is 4, yet the
        // error's code is returned.
        if (r > 0) {
            for (std::size_t i = done; i < done + static_cast<std::size_t>(r); ++i) {
                if (headers[i].msg_len == entries[i].length)
                    ++sent;
                else
                    DatagramBatch::Failed(entries[i]);
            }
            done += static_cast<std::size_t>(r);
            continue;
        }
        int const error = errno;
        Next const next = AfterFailedCall(error, wait);
        if (next == Next::Again)
            continue;
        if (next == Next::Stop)
            break;
        // The first datagram of the call failed: it is passed over, so that
        // one unreachable destination does not hold back the others.
        code = d->Record(error);
        OS_LOG(context, Os::Log::Information, "Send failure" << Suffix(d));
        DatagramBatch::Failed(entries[done]);
        ++done;
    }
    // Does nothing unless the loop stopped early because a wait ended without room.
    for (std::size_t i = done; i < n; ++i)
        DatagramBatch::Failed(entries[i]);
    OS_LOG(context, Os::Log::Debug, "Sent " << sent << " of " << n << " datagrams on socket " << fd);
    // Must come last: entries refers into the batch, and the headers point at its bytes.
    batch.Clear();
    return code != NoError ? code : sent;
}

// The data holds count datagrams of size bytes back to back. Unlike in SendBatch, the first real
// failure ends the send, and its code is returned even if earlier datagrams have left.
int Socket::SendSegments(void const* data, std::size_t size, std::size_t count, Address const& to, millisecs timeout)
{
    static Os::Log::Context context("SendSegments", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return InvalidSocket;
    // Also keeps the division by size below from dividing by zero.
    if (count == 0 || size == 0)
        return 0;
    int const ready = d->Begin(timeout, POLLOUT, false);
    if (ready <= 0)
        return ready;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(to.GetHostPort());
    address.sin_addr.s_addr = htonl(to.GetHostIp());
    auto* const bytes = static_cast<std::uint8_t*>(const_cast<void*>(data));
    // For 1200 bytes, 65507 / 1200 gives 54 a call, so 100 datagrams go as 54 and 46; for 500
    // bytes the limit of 64 applies. A size above 65507 gives 0, raised to 1 so that the loop
    // still advances.
    std::size_t const most = std::max<std::size_t>(1, std::min(segments_per_call, segmented_bytes / size));
    int const fd = d->m_descriptor.load();
    TransferWait wait(*d, timeout, POLLOUT);
    std::size_t done = 0;
    int code = NoError;
    while (done < count) {
        std::size_t const n = std::min(count - done, most);
        ssize_t r = 0;
        iovec io{bytes + done * size, n * size};
        // A single datagram needs no cutting. Relaxed order is enough because the flag guards no
        // other data: a thread that reads it late merely meets one more refusal.
        bool const cut = n > 1 && !d->m_segmentsRefused.load(std::memory_order_relaxed);
        if (cut) {
            // The control message is accessed as a cmsghdr, which a plain char array would not be
            // aligned for.
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint16_t))] = {};
            msghdr header{};
            header.msg_name = &address;
            header.msg_namelen = sizeof address;
            header.msg_iov = &io;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            cmsghdr* const segment = CMSG_FIRSTHDR(&header);
            segment->cmsg_level = SOL_UDP;
            segment->cmsg_type = UDP_SEGMENT;
            segment->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
            // Fits 16 bits: cutting needs at least two datagrams within 65507 bytes, so size is at
            // most 32753 here.
            std::uint16_t const gso = static_cast<std::uint16_t>(size);
            std::memcpy(CMSG_DATA(segment), &gso, sizeof gso);
            r = ::sendmsg(fd, &header, MSG_DONTWAIT | MSG_NOSIGNAL);
            // A UDP send is taken whole or not at all, so success counts all n datagrams.
            if (r >= 0) {
                done += n;
                continue;
            }
        } else {
            // One datagram a header, all in one call.
            mmsghdr headers[segments_per_call] = {};
            iovec pieces[segments_per_call];
            for (std::size_t i = 0; i < n; ++i) {
                pieces[i] = iovec{bytes + (done + i) * size, size};
                headers[i].msg_hdr.msg_name = &address;
                headers[i].msg_hdr.msg_namelen = sizeof address;
                headers[i].msg_hdr.msg_iov = &pieces[i];
                headers[i].msg_hdr.msg_iovlen = 1;
            }
            r = ::sendmmsg(fd, headers, static_cast<unsigned int>(n), MSG_DONTWAIT | MSG_NOSIGNAL);
            // Possibly fewer than n; the next round starts at the first one not taken.
            if (r > 0) {
                done += static_cast<std::size_t>(r);
                continue;
            }
        }
        int const error = errno;
        Next const next = AfterFailedCall(error, wait);
        if (next == Next::Again)
            continue;
        if (next == Next::Stop)
            break;
        // Tested before Record, so a refusal never becomes the result of the send. The stored flag
        // makes cut false in the next round, which is what ends the retrying, and it outlives this
        // call.
        if (cut && IsSegmentationRefusal(error)) {
            // Sent datagram by datagram from now on; nothing of this send left.
            d->m_segmentsRefused.store(true, std::memory_order_relaxed);
            OS_LOG(context, Os::Log::Debug, "No segmentation on socket " << fd << ": " << error);
            continue;
        }
        code = d->Record(error);
        OS_LOG(context, Os::Log::Information, "Send failure" << Suffix(d));
        break;
    }
    OS_LOG(context, Os::Log::Debug, "Sent " << done << " of " << count << " datagrams on socket " << fd);
    return code != NoError ? code : static_cast<int>(done);
}

// Datagram i lands at buffer + i * size, with its length in lengths[i] and its sender in from[i].
// One call brings at most 64, so the arrays need room for the smaller of count and 64.
int Socket::ReceiveDatagrams(void* buffer, std::size_t size, std::size_t count, std::size_t* lengths, Address* from,
                             millisecs timeout)
{
    static Os::Log::Context context("ReceiveDatagrams", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return InvalidSocket;
    std::size_t const n = std::min(count, segments_per_call);
    mmsghdr headers[segments_per_call] = {};
    iovec pieces[segments_per_call];
    sockaddr_in senders[segments_per_call];
    auto* const bytes = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < n; ++i) {
        pieces[i] = iovec{bytes + i * size, size};
        headers[i].msg_hdr.msg_name = &senders[i];
        headers[i].msg_hdr.msg_namelen = sizeof senders[i];
        headers[i].msg_hdr.msg_iov = &pieces[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    // Counted in datagrams: a receive takes what its one call brings.
    BufferCursor cursor{n};
    // With fills false, Transfer ends after the first call that brings something, even if fewer
    // than n came. Its total adds up what the call answers, here datagrams.
    int const got = Transfer(*d, context, Direction::Receive, false, timeout, cursor, [&](int fd) {
        return ::recvmmsg(fd, headers, static_cast<unsigned int>(n), MSG_DONTWAIT, nullptr);
    });
    // A time-out or failure answers zero or less, so the loop is skipped and lengths and from stay
    // untouched.
    for (int i = 0; i < got; ++i) {
        lengths[i] = headers[i].msg_len;
        from[i] = FromSockaddr(senders[i]);
    }
    if (got > 0)
        OS_LOG(context, Os::Log::Debug, "Received " << got << " datagrams on socket " << d->m_descriptor.load());
    return got;
}

} // namespace Net
