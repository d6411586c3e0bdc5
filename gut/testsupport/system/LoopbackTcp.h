#pragma once

// TCP on the loopback address for tests and benchmarks that talk to a
// server of their own.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

inline sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port nothing listens on now.
inline std::uint16_t FreePort()
{
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Whether this process holds the socket listening on the loopback port: a
// port FreePort gave out may have been given to another test process too,
// whose server then answers there while this one's failed to listen.
inline bool ListensHere(std::uint16_t port)
{
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    // The calling thread's network namespace, which a test may have entered alone.
    std::ifstream table("/proc/thread-self/net/tcp");
    std::string line;
    std::string inode;
    while (inode.empty() && std::getline(table, line)) {
        char local[64] = {};
        char remote[64] = {};
        unsigned state = 0;
        unsigned long node = 0;
        // sl local remote st tx:rx tr:when retrnsmt uid timeout inode
        if (std::sscanf(line.c_str(), "%*d: %63s %63s %x %*s %*s %*s %*u %*u %lu", local, remote, &state, &node) == 4 &&
            state == 0x0A && std::string(local) == wanted)
            inode = "socket:[" + std::to_string(node) + "]";
    }
    if (inode.empty())
        return false;
    std::error_code error;
    for (std::filesystem::directory_entry const& fd : std::filesystem::directory_iterator("/proc/self/fd", error))
        if (std::filesystem::read_symlink(fd.path(), error).string() == inode)
            return true;
    return false;
}

// A connection without Nagle's delay to a server that may still be starting:
// tried every 10 ms for 5 s; -1 if it never answered.
inline int ConnectLoopback(std::uint16_t port)
{
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(port);
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            int const one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        ::usleep(10000);
    }
    ::close(fd);
    return -1;
}

} // namespace testsupport
