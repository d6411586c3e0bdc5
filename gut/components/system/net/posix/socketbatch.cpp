#include "system/net/datagram_batch.h"
#include "system/net/socket.h"

#include "system/net/posix/socketinternal.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace Net {

using namespace SocketDetail;

namespace {

// Datagrams handed to the system in one call: its limit per call.
constexpr std::size_t batch_block = 1024;

static_assert(sizeof(mmsghdr) % alignof(iovec) == 0 && sizeof(iovec) % alignof(sockaddr_in) == 0);

} // namespace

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
    auto* const headers = reinterpret_cast<mmsghdr*>(batch.m_headers.data());
    auto* const io = reinterpret_cast<iovec*>(headers + n);
    auto* const to = reinterpret_cast<sockaddr_in*>(io + n);
    for (std::size_t i = 0; i < n; ++i) {
        DatagramBatch::Entry const& e = entries[i];
        to[i] = sockaddr_in{};
        to[i].sin_family = AF_INET;
        to[i].sin_port = htons(e.to.GetHostPort());
        to[i].sin_addr.s_addr = htonl(e.to.GetHostIp());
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
        int const r = ::sendmmsg(fd, headers + done, chunk, MSG_DONTWAIT | MSG_NOSIGNAL);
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
        if (error == EINTR)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            // A full send buffer: the rest waits for room, within the time-out.
            if (wait() > 0)
                continue;
            break;
        }
        // The first datagram of the call failed: it is passed over, so that
        // one unreachable destination does not hold back the others.
        code = d->Record(error);
        OS_LOG(context, Os::Log::Information, "Send failure" << Suffix(d));
        DatagramBatch::Failed(entries[done]);
        ++done;
    }
    for (std::size_t i = done; i < n; ++i)
        DatagramBatch::Failed(entries[i]);
    OS_LOG(context, Os::Log::Debug, "Sent " << sent << " of " << n << " datagrams on socket " << fd);
    batch.Clear();
    return code != NoError ? code : sent;
}

} // namespace Net
