#include "testsupport/lan/LanSockets.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

sockaddr_in SocketAddress(std::string const& ip, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = ::inet_addr(ip.c_str());
    return address;
}

int SocketIn(LanTopology& lan, unsigned int node, int type, std::string& error)
{
    int fd = -1;
    error = lan.Node(node).Run([&] {
        fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        return fd < 0 ? std::string("socket: ") + std::strerror(errno) : std::string();
    });
    return fd;
}

bool BindSocket(int fd, std::string const& ip, std::uint16_t port)
{
    int const on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in const address = SocketAddress(ip, port);
    return ::bind(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0;
}

bool Readable(int fd, int ms)
{
    pollfd wait{fd, POLLIN, 0};
    return ::poll(&wait, 1, ms) == 1;
}

bool SendAll(int fd, std::uint8_t const* data, std::size_t size)
{
    while (size > 0) {
        ssize_t const n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReceiveAll(int fd, std::uint8_t* data, std::size_t size)
{
    while (size > 0 && Readable(fd, 5000)) {
        ssize_t const n = ::recv(fd, data, size, 0);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return size == 0;
}

Fds::~Fds()
{
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
}

} // namespace testsupport
