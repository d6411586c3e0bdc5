#include "web/skarn/tufao/takenbytes.h"

#include <QAbstractSocket>

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

namespace Tufao {

namespace {

// The kernel's connection states in which the peer has not ended its stream.
constexpr std::uint8_t Established = 1;
constexpr std::uint8_t FinWait1 = 4;
constexpr std::uint8_t FinWait2 = 5;

} // namespace

std::optional<std::uint64_t> BytesTakenFromKernel(QAbstractSocket const& socket)
{
    qintptr const descriptor = socket.socketDescriptor();
    if (descriptor < 0)
        return std::nullopt;
    int const fd = static_cast<int>(descriptor);
    // The queue on both sides of the count, so that no byte arriving between
    // the calls is counted as taken.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int before = 0;
        int after = 0;
        tcp_info info{};
        socklen_t size = sizeof info;
        if (::ioctl(fd, SIOCINQ, &before) != 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
            ::ioctl(fd, SIOCINQ, &after) != 0)
            return std::nullopt;
        if (size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
            return std::nullopt;
        if (info.tcpi_state != Established && info.tcpi_state != FinWait1 && info.tcpi_state != FinWait2)
            return std::nullopt;
        if (before == after)
            return info.tcpi_bytes_received - static_cast<std::uint64_t>(before);
    }
    return std::nullopt;
}

} // namespace Tufao
