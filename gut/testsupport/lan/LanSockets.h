#pragma once

#include "testsupport/lan/LanTopology.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Plain sockets in the namespaces of a test LAN, the references of the
// benchmarks that time the LAN libraries between the same nodes.

sockaddr_in SocketAddress(std::string const& ip, std::uint16_t port);
// A socket made on the node's namespace thread, so that it belongs to that
// namespace; any thread may use it then. -1, with `error` set, when it
// could not be made.
int SocketIn(LanTopology& lan, unsigned int node, int type, std::string& error);
// Binds to the address, reusing it.
bool BindSocket(int fd, std::string const& ip, std::uint16_t port);
bool Readable(int fd, int ms);
bool SendAll(int fd, std::uint8_t const* data, std::size_t size);
// Every byte, each within 5 s of the last.
bool ReceiveAll(int fd, std::uint8_t* data, std::size_t size);

// Closes the descriptors it holds.
struct Fds {
    Fds() = default;
    Fds(Fds const&) = delete;
    Fds& operator=(Fds const&) = delete;
    ~Fds();
    std::vector<int> fds;
};

} // namespace testsupport
