// The 99th percentile of the time a LAN message takes to be sent over TCP
// while four threads send to one peer at once, beside four threads that
// frame the same message by hand into a plain buffer and send it with one
// system call on a raw socket each.
//
// Ours runs in two forms: a stream per message, as a request is written
// (the cache lends each of its connections to one sender at a time, and
// keeps one for each of the four senders once they have met), and a stream
// kept by each sender. One peer drains every connection of both on
// 127.0.0.1.

#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include "testsupport/system/ByteStream.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr std::uint16_t BenchType = 0xEA82;
constexpr int senders = 4;
constexpr int messagesPerSender = 2000;
constexpr unsigned int payloadSize = 64;
Gut::Guid const sender(3, 9, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 8, 8, 8}));

using Clock = std::chrono::steady_clock;

// Accepts and reads every connection to it on one epoll thread, throwing
// the bytes away.
class DrainPeer {
public:
    DrainPeer()
    {
        m_listening = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listening, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::listen(m_listening, 128);
        socklen_t length = sizeof at;
        ::getsockname(m_listening, reinterpret_cast<sockaddr*>(&at), &length);
        m_address = Net::Address(ntohl(at.sin_addr.s_addr), ntohs(at.sin_port));
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        ::pipe2(m_stop, O_CLOEXEC);
        Watch(m_listening);
        Watch(m_stop[0]);
        m_thread = std::thread([this] { Run(); });
    }
    ~DrainPeer()
    {
        char const byte = 0;
        (void)!::write(m_stop[1], &byte, 1);
        m_thread.join();
        for (int fd : {m_listening, m_epoll, m_stop[0], m_stop[1]})
            ::close(fd);
    }

    Net::Address Address() const { return m_address; }

private:
    void Watch(int fd)
    {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = fd;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &e);
    }

    void Run()
    {
        std::vector<char> buffer(1 << 16);
        epoll_event events[64];
        for (;;) {
            int const n = ::epoll_wait(m_epoll, events, 64, 1000);
            for (int i = 0; i < n; ++i) {
                int const fd = events[i].data.fd;
                if (fd == m_stop[0])
                    return;
                if (fd == m_listening) {
                    for (int c; (c = ::accept4(m_listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;)
                        Watch(c);
                    continue;
                }
                ssize_t got;
                while ((got = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) {
                }
                if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    ::close(fd);
            }
        }
    }

    int m_listening = -1;
    int m_epoll = -1;
    int m_stop[2] = {-1, -1};
    Net::Address m_address;
    std::thread m_thread;
};

DrainPeer& Peer()
{
    static DrainPeer peer;
    return peer;
}

double Percentile99(std::vector<double>& latencies)
{
    std::size_t const at = latencies.size() * 99 / 100;
    std::nth_element(latencies.begin(), latencies.begin() + static_cast<std::ptrdiff_t>(at), latencies.end());
    return latencies[at];
}

// Runs `send(sender index)` messagesPerSender times on each of four threads
// started together; the 99th percentile of all the sends' times in seconds.
template <typename Send>
double RunSenders(Send const& send)
{
    std::vector<std::vector<double>> times(senders);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s)
        threads.emplace_back([&, s] {
            times[s].reserve(messagesPerSender);
            ready.fetch_add(1);
            while (ready.load() < senders)
                std::this_thread::yield();
            for (int m = 0; m < messagesPerSender; ++m) {
                Clock::time_point const start = Clock::now();
                send(s);
                times[s].push_back(std::chrono::duration<double>(Clock::now() - start).count());
            }
        });
    for (std::thread& t : threads)
        t.join();
    std::vector<double> all;
    for (std::vector<double> const& t : times)
        all.insert(all.end(), t.begin(), t.end());
    return Percentile99(all);
}

void WriteMessage(ZubNet::TcpStream& stream, std::uint8_t const* payload)
{
    stream.BeginMessage();
    stream << ZubNet::Message::Header(BenchType, sender);
    stream.write(payload, payloadSize);
    stream.EndMessage();
}

void StreamPerMessage(benchmark::State& state)
{
    ZubNet::Framework framework;
    Net::Address const to = Peer().Address();
    std::uint8_t const payload[payloadSize] = {};
    std::atomic<int> failures{0};
    for (auto _ : state) {
        state.SetIterationTime(RunSenders([&](int) {
            ZubNet::TcpStream stream(framework);
            stream.SetAddress(to);
            WriteMessage(stream, payload);
            if (!stream.Send())
                failures.fetch_add(1);
        }));
    }
    state.counters["failed"] = failures.load();
}

void StreamPerSender(benchmark::State& state)
{
    ZubNet::Framework framework;
    Net::Address const to = Peer().Address();
    std::uint8_t const payload[payloadSize] = {};
    std::atomic<int> failures{0};
    for (auto _ : state) {
        std::vector<std::unique_ptr<ZubNet::TcpStream>> streams;
        for (int s = 0; s < senders; ++s) {
            streams.push_back(std::make_unique<ZubNet::TcpStream>(framework));
            streams.back()->SetAddress(to);
        }
        state.SetIterationTime(RunSenders([&](int s) {
            ZubNet::TcpStream& stream = *streams[static_cast<std::size_t>(s)];
            WriteMessage(stream, payload);
            if (!stream.Send())
                failures.fetch_add(1);
        }));
    }
    state.counters["failed"] = failures.load();
}

// A connected raw socket per sender; each message is framed by hand into
// a plain buffer and leaves in one send.
void RawSockets(benchmark::State& state)
{
    Net::Address const to = Peer().Address();
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(to.GetHostIp());
    at.sin_port = htons(to.GetHostPort());
    // The sender's guid in its wire form, written by hand into each message.
    testsupport::ByteStream wire;
    Gut::operator<<(wire, sender);
    std::vector<std::uint8_t> const guid = wire.Bytes();
    std::atomic<int> failures{0};
    for (auto _ : state) {
        int fds[senders];
        for (int& fd : fds) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
                failures.fetch_add(1);
        }
        state.SetIterationTime(RunSenders([&](int s) {
            std::uint8_t message[4 + ZubNet::Message::HeaderSize + payloadSize] = {};
            std::uint32_t const length = htonl(ZubNet::Message::HeaderSize + payloadSize);
            std::memcpy(message, &length, 4);
            message[4] = BenchType >> 8;
            message[5] = BenchType & 0xFF;
            std::memcpy(message + 6, guid.data(), Gut::Guid::BinarySize);
            if (::send(fds[s], message, sizeof message, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof message))
                failures.fetch_add(1);
        }));
        for (int fd : fds)
            ::close(fd);
    }
    state.counters["failed"] = failures.load();
}

} // namespace

BENCHMARK(StreamPerMessage)
    ->Name("SendP99/StreamPerMessage/gut")
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(RawSockets)
    ->Name("SendP99/StreamPerMessage/reference")
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(StreamPerSender)
    ->Name("SendP99/StreamPerSender/gut")
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(RawSockets)
    ->Name("SendP99/StreamPerSender/reference")
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
