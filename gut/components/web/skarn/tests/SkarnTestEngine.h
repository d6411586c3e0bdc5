#pragma once

// Helpers of libskarn's tests: an engine on a loopback port, raw HTTP
// peers, and the pump of the test thread's Qt events.

#include "testsupport/system/Eventually.h"
#include "testsupport/system/QtCore.h"
#include "web/skarn/skarn_base.h"
#include "web/skarn/webrequest_base.h"
#include "web/skarn/webtransaction.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace skarntest {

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

// Runs the test thread's Qt events for a while.
inline void Pump(unsigned int ms = 0)
{
    auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (ms)
            QThread::msleep(1);
    } while (std::chrono::steady_clock::now() < end);
}

// A TCP client of the engine, written and read by hand.
class RawPeer {
public:
    explicit RawPeer(std::uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address = Loopback(port);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        int const one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~RawPeer() { ::close(m_fd); }
    RawPeer(RawPeer const&) = delete;
    RawPeer& operator=(RawPeer const&) = delete;

    bool Connected() const { return m_connected; }
    bool Send(std::string const& bytes)
    {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Reads until the text holds `until` (when given), the peer closes, or the time is up.
    std::string Read(unsigned int ms = 5000, std::string const& until = std::string())
    {
        auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!m_closed && (until.empty() || m_read.find(until) == std::string::npos)) {
            auto const left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // What has come already is read even when no time is left.
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, std::max(0, static_cast<int>(left.count()))) <= 0)
                break;
            char buffer[65536];
            ssize_t const count = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (count <= 0) {
                m_closed = true;
                break;
            }
            m_read.append(buffer, static_cast<std::size_t>(count));
        }
        return m_read;
    }
    bool Closed() const { return m_closed; }
    void Clear() { m_read.clear(); }
    int Descriptor() const { return m_fd; }

private:
    int m_fd;
    bool m_connected = false;
    bool m_closed = false;
    std::string m_read;
};

// One request on a connection of its own, read to the close.
inline std::string Exchange(std::uint16_t port, std::string const& request, unsigned int ms = 5000)
{
    RawPeer peer(port);
    if (!peer.Connected())
        return "not connected";
    peer.Send(request);
    return peer.Read(ms);
}

// The body of the first whole answer read from a socket, its chunks joined.
inline std::string BodyOf(std::string const& answer)
{
    std::size_t const end = answer.find("\r\n\r\n");
    if (end == std::string::npos)
        return std::string();
    std::string const body = answer.substr(end + 4);
    if (answer.substr(0, end).find("Transfer-Encoding: chunked") == std::string::npos)
        return body;
    std::string joined;
    for (std::size_t at = 0; at < body.size();) {
        std::size_t const line = body.find("\r\n", at);
        if (line == std::string::npos)
            break;
        std::size_t const size = std::stoul(body.substr(at, line - at), nullptr, 16);
        if (size == 0)
            break;
        joined += body.substr(line + 2, size);
        at = line + 2 + size + 2;
    }
    return joined;
}

// An engine on a loopback port of its own, listening once the service runs.
class TestEngine : public skarn_Base {
public:
    explicit TestEngine(char const* name, std::uint16_t port = FreePort()) : skarn_Base(name), m_port(port)
    {
        testsupport::EnsureQtCore();
    }
    Net::Address getListenAddress() override { return Net::Address(0x7F000001u, m_port); }
    std::uint16_t Port() const { return m_port; }

    // Starts and waits until a connection is taken.
    bool Start()
    {
        startIt();
        return testsupport::Eventually([&] { return Listening(); }, 5000, 5);
    }
    bool Listening() const
    {
        int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(m_port);
        bool const ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    using skarn_Base::HandleEvent;
    using skarn_Base::m_running;

private:
    std::uint16_t m_port;
};

inline int const echoContext = 7;

// Answers with what it was asked, a line each: method, URL, every header as
// it came, whose context it got, body length and body.
class EchoHandler : public webRequest_Base {
public:
    EchoHandler(char const* path, char const* engine) : webRequest_Base(path, engine, &echoContext) {}
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override
    {
        QByteArray text = request->method() + "\n" + request->url() + "\n";
        for (auto const& [name, value] : request->headers())
            text += name + ": " + value + "\n";
        QByteArray body;
        request->getBody(body);
        text += "context " + QByteArray(context == &echoContext ? "echo" : "other") + "\n";
        text += QByteArray::number(body.size()) + "\n" + body;
        respondOkContent(response, "text/plain", text);
    }
};

// Parks each request under the key its query names ("?k=key").
class ParkHandler : public webRequest_Base {
public:
    ParkHandler(char const* path, char const* engine) : webRequest_Base(path, engine, nullptr) {}
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response, void const*) override
    {
        NameValueMap values;
        buildNameValueMap(request, values);
        new webTransaction(findOptionalValue(values, "k", "key"), request, response, "text/plain", *this);
        parked.fetch_add(1);
    }
    std::atomic<int> parked{0};
};

} // namespace skarntest
