#pragma once

// Helpers of libskarn's tests: an engine on a loopback port, raw HTTP
// peers, and the pump of the test thread's Qt events.

#include "testsupport/system/Eventually.h"
#include "testsupport/system/HeapBytes.h"
#include "testsupport/system/LoopbackTcp.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/ResidentMemory.h"
#include "testsupport/system/ThreadTimes.h"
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
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace skarntest {

using testsupport::FreePort;
using testsupport::Loopback;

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
    // From `from`, a loopback address in host order, when given.
    explicit RawPeer(std::uint16_t port, std::uint32_t from = 0)
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        if (from) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            source.sin_addr.s_addr = htonl(from);
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
        }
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
    // Sends the piece over and over, reading what comes meanwhile, until
    // `bytes` went, the peer closed or refused a send, or the time is up;
    // what went. A refused send leaves Closed() to the reads: the engine's
    // last words can be in the kernel's buffer still, ahead of its reset.
    std::size_t Pour(std::string const& piece, std::size_t bytes, unsigned int ms)
    {
        auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::size_t sent = 0;
        std::size_t at = 0;
        bool refused = false;
        while (!m_closed && !refused && sent < bytes && std::chrono::steady_clock::now() < end) {
            pollfd ready{m_fd, POLLIN | POLLOUT, 0};
            if (::poll(&ready, 1, 10) <= 0)
                continue;
            if (ready.revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[65536];
                ssize_t const count = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (count <= 0) {
                    m_closed = true;
                    break;
                }
                m_read.append(buffer, static_cast<std::size_t>(count));
            }
            if (ready.revents & POLLOUT) {
                ssize_t const count = ::send(m_fd, piece.data() + at, piece.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
                refused = count < 0 && errno != EAGAIN;
                if (count > 0) {
                    sent += static_cast<std::size_t>(count);
                    at = (at + static_cast<std::size_t>(count)) % piece.size();
                }
            }
        }
        return sent;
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

// Waits, reading nothing, until the engine closes the peer's connection or
// the time is up; the milliseconds it took, or -1.
inline long long MsUntilClosedUnread(RawPeer const& peer, int ms)
{
    auto const start = std::chrono::steady_clock::now();
    for (int round = 0; round < ms / 10 + 1; ++round) {
        pollfd hung{peer.Descriptor(), POLLRDHUP, 0};
        if (::poll(&hung, 1, 10) > 0 && (hung.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
    }
    return -1;
}

// How often `part` occurs in the text.
inline std::size_t Count(std::string const& text, std::string const& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The address the probes beside an attack come from; attacks come from 127.0.0.1.
inline constexpr std::uint32_t probeAddress = 0x7F000002u;

// A well-behaved client polling an engine while it is attacked: one request
// at a time from an address of its own, each timed, and the process's
// resident memory sampled beside it.
class Prober {
public:
    Prober(std::uint16_t port, std::string path = "/echo")
        : m_startKiB(testsupport::ResidentKiB()), m_peakKiB(m_startKiB),
          m_startHeap(static_cast<long long>(testsupport::HeldHeapBytes())), m_peakHeap(m_startHeap),
          m_thread([this, port, path] { Run(port, path); })
    {}
    ~Prober() { Stop(); }
    Prober(Prober const&) = delete;
    Prober& operator=(Prober const&) = delete;

    // After a few probes at least, which a short attack would not leave time for.
    void Stop()
    {
        testsupport::Eventually([&] { return m_served + m_failed >= 5; }, 5000, 5);
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int Served() const { return m_served; }
    int Failed() const { return m_failed; }
    // The slowest answer of the fastest 99 in a hundred, in milliseconds.
    double P99Ms() const
    {
        std::vector<double> sorted = m_ms;
        if (sorted.empty())
            return 0;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    }
    // How far resident memory rose above its level at the start, in KiB.
    long long GrowthKiB() const { return m_peakKiB - m_startKiB; }
    // How far the heap's bytes in use rose, in KiB: what resident memory
    // shows where a sanitizer's allocator keeps freed blocks in quarantine.
    long long HeapGrowthKiB() const { return (m_peakHeap - m_startHeap) / 1024; }

private:
    void Run(std::uint16_t port, std::string const& path)
    {
        // Bounded: the test stops it, and each probe is bounded by its read.
        for (int i = 0; i < 100000 && !m_stop; ++i) {
            m_peakKiB = std::max(m_peakKiB, testsupport::ResidentKiB());
            m_peakHeap = std::max(m_peakHeap, static_cast<long long>(testsupport::HeldHeapBytes()));
            auto const start = std::chrono::steady_clock::now();
            RawPeer peer(port, probeAddress);
            peer.Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
            // A late answer is judged by the p99 bound, which grants the
            // attacked engine's wait for a processor; only none at all fails.
            std::string const answer = peer.Read(30000);
            std::chrono::duration<double, std::milli> const took = std::chrono::steady_clock::now() - start;
            if (answer.rfind("HTTP/1.1 200 OK", 0) == 0) {
                ++m_served;
                m_ms.push_back(took.count());
            } else {
                ++m_failed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    long long const m_startKiB;
    long long m_peakKiB;
    long long const m_startHeap;
    long long m_peakHeap;
    std::vector<double> m_ms;
    std::atomic<int> m_served{0};
    std::atomic<int> m_failed{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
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
    // On a port FreePort gives, taken again when another process got it too.
    explicit TestEngine(char const* name) : skarn_Base(name), m_port(FreePort()), m_portChosen(true)
    {
        testsupport::EnsureQtCore();
    }
    TestEngine(char const* name, std::uint16_t port) : skarn_Base(name), m_port(port) { testsupport::EnsureQtCore(); }
    Net::Address getListenAddress() override { return Net::Address(0x7F000001u, m_port); }
    std::uint16_t Port() const { return m_port; }

    // Starts and waits until a connection is taken.
    bool Start()
    {
        for (int attempt = 0;; ++attempt) {
            startIt();
            bool const up = testsupport::Eventually([&] { return Listening(); }, 5000, 5);
            if (!m_portChosen || (up && testsupport::ListensHere(m_port)) || attempt == 4)
                return up && (!m_portChosen || testsupport::ListensHere(m_port));
            stopIt();
            m_port = FreePort();
        }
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
    bool const m_portChosen = false;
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

using testsupport::ThreadTimes;
using testsupport::TimesOfThreadsNamed;

// An engine that nobody attacks, probed beside an attacked one, and the
// attacked engine's threads' wait for a processor: together what the
// machine's load alone costs the probes.
class CalmProbe {
public:
    explicit CalmProbe(std::string attacked)
        : m_engine("ProbeCalm"), m_attacked(std::move(attacked)), m_start(TimesOfThreadsNamed(m_attacked))
    {
        static EchoHandler const echo("/echo", "ProbeCalm");
        if (m_engine.Start())
            m_probe.emplace(m_engine.Port());
    }
    ~CalmProbe() { Stop(); }
    CalmProbe(CalmProbe const&) = delete;
    CalmProbe& operator=(CalmProbe const&) = delete;

    void Stop()
    {
        if (m_stopped)
            return;
        m_stopped = true;
        ThreadTimes const end = TimesOfThreadsNamed(m_attacked);
        m_ran = end.ran - m_start.ran;
        m_waited = end.waited - m_start.waited;
        if (m_probe)
            m_probe->Stop();
        m_engine.stopIt();
    }
    bool Started() const { return m_probe.has_value(); }
    double P99Ms() const { return m_probe ? m_probe->P99Ms() : 0; }
    // How much longer than its own work the attacked engine took for want of
    // a processor: 1 on an idle machine.
    double Starved() const
    {
        return m_ran > 0 ? std::max(1.0, static_cast<double>(m_ran + m_waited) / static_cast<double>(m_ran)) : 1.0;
    }

private:
    TestEngine m_engine;
    std::optional<Prober> m_probe;
    std::string const m_attacked;
    ThreadTimes const m_start;
    long long m_ran = 0;
    long long m_waited = 0;
    bool m_stopped = false;
};

// What every attack of a table must leave its prober: every probe served, at
// least five of them, p99 within bounds and memory within 64 MiB of the start.
inline void ExpectProbesHeld(Prober const& probe, CalmProbe const& calm, char const* attack)
{
    std::printf("%s: %d probes served, p99 %.1f ms (unattacked %.1f ms, starved x%.2f), resident memory %+lld KiB, "
                "heap %+lld KiB\n",
                attack, probe.Served(), probe.P99Ms(), calm.P99Ms(), calm.Starved(), probe.GrowthKiB(),
                probe.HeapGrowthKiB());
    EXPECT_TRUE(calm.Started()) << attack;
    EXPECT_EQ(probe.Failed(), 0) << attack;
    EXPECT_GE(probe.Served(), 5) << attack;
    // The goal on an idle machine is 50 ms; on a loaded one, what the
    // unattacked engine took at the same time is granted besides, and the
    // attacked engine's wait for a processor.
    EXPECT_LT(probe.P99Ms(), (500 + 4 * calm.P99Ms()) * calm.Starved()) << attack;
    EXPECT_LT(probe.HeapGrowthKiB(), 64 * 1024) << attack;
    if (!testsupport::HeapUnderSanitizer()) {
        EXPECT_LT(probe.GrowthKiB(), 64 * 1024) << attack;
    }
}

} // namespace skarntest
