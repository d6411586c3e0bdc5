// Routed LAN messages per second on one receiver thread, beside a receive
// loop of raw system calls that reads the same frame and calls a handler as
// plainly as it can; and how many datagrams of a burst the kernel drops for
// each. Sender and receiver stand in two network namespaces of the
// benchmark's own, joined by a veth pair.

#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"

#include "system/net/stream.h"
#include "testsupport/system/NetInterfaces.h"
#include "testsupport/system/NetNamespace.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

// Goes on the wire high byte first, as 0xEA then 0x70; the frame's first two bytes and the raw
// receiver's check both follow from it.
constexpr std::uint16_t BenchType = 0xEA70;
constexpr char const* receiverIp = "10.62.0.1";
constexpr char const* senderIp = "10.62.0.2";
// 2 << 20 is 2,097,152 bytes. Both receivers ask for the same size, so that their drop counts can
// be compared.
constexpr int receiveBuffer = 2 << 20;
// Messages parked in the socket before each timed run: well inside the buffer.
constexpr int batch = 512;
// At 24 bytes a frame a burst carries 480,000 bytes, less than the buffer's size, but the kernel
// also charges its own bookkeeping for each datagram to the buffer, so a slow receiver can still
// overflow it.
constexpr int burst = 20000;

// The handler a message reaches: a count, and a gate that holds the receiver
// while the next batch fills its socket.
struct Sink {
    // Messages taken since the last reset, without the one that parked the receiver.
    std::atomic<int> count{0};
    // Set and cleared by the benchmark thread; parked is the receiver's reply that it has stopped
    // reading.
    std::atomic<bool> armed{false};
    std::atomic<bool> parked{false};

    // Runs on the receiver's thread. A first byte of 1 while the gate is armed holds that thread
    // here until the gate opens, so further datagrams pile up in the socket. That message returns
    // uncounted, which leaves a batch of 512 counting exactly 512.
    void Take(std::uint8_t first)
    {
        if (first == 1 && armed.load(std::memory_order_acquire)) {
            parked.store(true, std::memory_order_release);
            while (armed.load(std::memory_order_acquire))
                std::this_thread::yield();
            return;
        }
        // Relaxed is enough: the waiting thread needs the number alone, and no other data is
        // handed over with it.
        count.fetch_add(1, std::memory_order_relaxed);
    }
};

// Asks for no validation and gives none, so the server routes the benchmark's messages without the
// sender having validated first. The sink must be set before the handler is registered.
struct Handler : ZubNet::Server::MessageHandler {
    Sink* sink = nullptr;
    bool IsAuthNeeded() const override { return false; }
    bool IsAuthProvider() const override { return false; }
    bool HandleMessage(Net::Stream& stream, Gut::Guid const&) override
    {
        std::uint8_t first = 0;
        stream >> first;
        sink->Take(first);
        return true;
    }
};

// The reference: a receive loop on raw calls that checks the type, takes the
// guid and calls its handler.
struct RawReceiver {
    int fd = -1;
    Sink sink;
    std::thread thread;

    // Blocks in recv and ends only when that fails. What it does for each datagram mirrors the
    // server's work: check the type, take the guid, call the sink.
    void Run()
    {
        std::uint8_t buffer[1472];
        for (;;) {
            ssize_t const n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0)
                return;
            // At least 17 bytes are needed, 16 of header and one of payload, or the read at
            // HeaderSize below would take a byte that this datagram did not bring.
            if (n < static_cast<ssize_t>(ZubNet::Message::HeaderSize) + 1)
                continue;
            std::uint16_t const type = static_cast<std::uint16_t>((buffer[0] << 8) | buffer[1]);
            if (type != BenchType)
                continue;
            std::uint8_t guid[Gut::Guid::BinarySize];
            std::memcpy(guid, buffer + ZubNet::Message::TypeSize, sizeof guid);
            // Nothing else reads the guid, so without this the copy could be optimised away and
            // the reference would look cheaper than it is.
            benchmark::DoNotOptimize(guid);
            sink.Take(buffer[ZubNet::Message::HeaderSize]);
        }
    }
};

// Keeps the first error of a chain. The next step is an argument and has already run by then, so
// later steps are carried out even after a failure; only their errors are dropped.
std::string Step(std::string error, std::string const& next)
{
    return error.empty() ? next : error;
}

// The port is left at 0, so the kernel picks a free one, which AddressOf finds out later. The
// socket belongs to the network namespace of the calling thread and stays there whichever thread
// uses it.
int BoundRawSocket(char const* ip, bool receiving)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (receiving)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

sockaddr_in AddressOf(int fd)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return a;
}

// What both benchmarks share: two namespaces, the sending socket, and the two receivers side by
// side. The other members are of use only while error is empty.
struct Rig {
    testsupport::PeerNamespace receiving;
    testsupport::PeerNamespace sending;
    std::string error;
    std::unique_ptr<ZubNet::Framework> framework;
    Net::Socket socket;
    Handler handler;
    Sink ours;
    RawReceiver raw;
    int sender = -1;
    // 24 bytes: the 16 of the header and 8 of payload, of which only the first is ever set to
    // something other than zero.
    std::uint8_t frame[ZubNet::Message::HeaderSize + 8] = {};

    Rig()
    {
        error = Step(receiving.Error(), sending.Error());
        if (error.empty())
            error = receiving.Run([&] {
                // Both ends of the pair start in the receiving namespace, and zb1 then moves to
                // the sender's, so the pair has to exist before the move.
                std::string e = testsupport::AddVethPair("zb0", "zb1");
                e = Step(e, testsupport::MoveToNamespace("zb1", sending.ThreadId()));
                e = Step(e, testsupport::SetInterfaceAddress("zb0", receiverIp, "255.255.255.0"));
                return Step(e, testsupport::SetInterfaceUp("zb0", true));
            });
        if (error.empty())
            error = sending.Run([&] {
                std::string e = testsupport::SetInterfaceAddress("zb1", senderIp, "255.255.255.0");
                e = Step(e, testsupport::SetInterfaceUp("zb1", true));
                // Opened inside the sending namespace, so that its datagrams cross the veth pair
                // although Send is called from a thread outside.
                if (e.empty())
                    sender = BoundRawSocket(senderIp, false);
                return Step(e, testsupport::AwaitRunning("zb1"));
            });
        if (!error.empty())
            return;
        // A second visit, because a veth end runs only once its peer is up too: zb0 cannot be
        // awaited before zb1 has been set up above.
        error = receiving.Run([&] {
            std::string e = testsupport::AwaitRunning("zb0");
            framework = std::make_unique<ZubNet::Framework>();
            ZubNet::Server& server = framework->GetServer();
            server.Initialize();
            handler.sink = &ours;
            server.Register(BenchType, handler);
            socket.Open(Net::Socket::Udp);
            socket.SetReceiveBufferCapacity(receiveBuffer);
            Net::HostIp ip = 0;
            ::inet_pton(AF_INET, receiverIp, &ip);
            // inet_pton writes network order while HostIp takes host order, hence the ntohl. Port
            // 0 lets the system choose.
            if (!socket.Bind(Net::Address(Net::HostIp(ntohl(ip)), 0)))
                return Step(e, "cannot bind the receiving socket");
            server.CreateReceiver(socket);
            raw.fd = BoundRawSocket(receiverIp, true);
            // Started after raw.fd is set, because the thread reads it without any lock.
            raw.thread = std::thread([this] { raw.Run(); });
            return e;
        });
        // The guid's wire form is written by hand below: the type in bytes 0 and 1, two big-endian
        // 32-bit numbers from 2 and 6, the device id in 10 to 15. The values 3 and 1 thus land in
        // their low bytes, 5 and 9.
        Gut::Guid const guid(3, 1, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0, 0x1b, 0x21, 1, 2, 3}));
        frame[0] = BenchType >> 8;
        frame[1] = BenchType & 0xFF;
        frame[2 + 3] = 3;
        frame[6 + 3] = 1;
        for (unsigned int i = 0; i < 6; ++i)
            frame[10 + i] = guid.GetDeviceId()[i];
    }

    // Where to send: the framework's socket for gut, the raw receiver's otherwise.
    sockaddr_in Target(bool gut) const
    {
        if (!gut)
            return AddressOf(raw.fd);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(socket.GetAddress().GetHostIp());
        a.sin_port = htons(socket.GetAddress().GetHostPort());
        return a;
    }

    void Send(sockaddr_in const& to, std::uint8_t first)
    {
        frame[ZubNet::Message::HeaderSize] = first;
        ::sendto(sender, frame, sizeof frame, 0, reinterpret_cast<sockaddr const*>(&to), sizeof to);
    }

    // As fast as the sender can: many datagrams a system call.
    void SendBurst(sockaddr_in const& to, int count)
    {
        // Zero throughout, so no message of a burst can park the receiver.
        frame[ZubNet::Message::HeaderSize] = 0;
        constexpr int chunk = 64;
        iovec io{frame, sizeof frame};
        mmsghdr messages[chunk] = {};
        // All 64 entries share one frame and one address, since the datagrams of a burst are
        // identical.
        for (mmsghdr& m : messages) {
            m.msg_hdr.msg_name = const_cast<sockaddr_in*>(&to);
            m.msg_hdr.msg_namelen = sizeof to;
            m.msg_hdr.msg_iov = &io;
            m.msg_hdr.msg_iovlen = 1;
        }
        // The last call takes what is left: 20000 is 312 chunks of 64 and one of 32. The kernel
        // may accept fewer than asked, so progress follows its return value.
        for (int sent = 0; sent < count;) {
            int const n = ::sendmmsg(sender, messages, static_cast<unsigned int>(std::min(chunk, count - sent)), 0);
            if (n <= 0)
                return;
            sent += n;
        }
    }

    // Waits, at most 2 s, until the sink counted n.
    static bool Await(Sink& sink, int n)
    {
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (sink.count.load(std::memory_order_relaxed) < n)
            if (std::chrono::steady_clock::now() > end)
                return false;
        return true;
    }
};

Rig& TheRig()
{
    // Built by the first benchmark that runs and kept for good: raw.thread is still joinable, and
    // destroying a joinable std::thread ends the program.
    static Rig* rig = new Rig;
    return *rig;
}

// One receiver thread routing a batch that waits whole in its socket.
void Route(benchmark::State& state, bool gut)
{
    Rig& rig = TheRig();
    if (!rig.error.empty()) {
        state.SkipWithError(("no network namespaces: " + rig.error).c_str());
        return;
    }
    Sink& sink = gut ? rig.ours : rig.raw.sink;
    sockaddr_in const to = rig.Target(gut);
    for (auto _ : state) {
        // The order matters. The count and the receiver's reply are cleared before the gate is
        // armed, and the gate is armed before its message goes out; a 1 that met an open gate
        // would be counted and would park nobody.
        sink.count.store(0);
        sink.parked.store(false);
        sink.armed.store(true);
        rig.Send(to, 1);
        // Until the receiver has parked, it would take messages of the batch before the clock
        // starts.
        while (!sink.parked.load())
            std::this_thread::yield();
        for (int i = 0; i < batch; ++i)
            rig.Send(to, 0);
        // Sent over the veth pair before the clock starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Read just before the gate opens, so the time covers draining the batch and not sending
        // it.
        auto const start = std::chrono::steady_clock::now();
        sink.armed.store(false);
        bool const whole = Rig::Await(sink, batch);
        auto const end = std::chrono::steady_clock::now();
        if (!whole) {
            state.SkipWithError("datagrams of a batch were lost");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    // The gate message is left out here as it is in the count.
    state.SetItemsProcessed(state.iterations() * batch);
}

// A burst sent as fast as the sender can while the receiver runs: what the
// kernel dropped for a full receive buffer, and what reached the handler.
void Burst(benchmark::State& state, bool gut)
{
    Rig& rig = TheRig();
    if (!rig.error.empty()) {
        state.SkipWithError(("no network namespaces: " + rig.error).c_str());
        return;
    }
    Sink& sink = gut ? rig.ours : rig.raw.sink;
    sockaddr_in const to = rig.Target(gut);
    long dropped = 0;
    long routed = 0;
    // The kernel keeps this counter for each network namespace, so it is read inside the
    // receiver's. Run returns an error text, so the value leaves through the capture.
    auto errors = [&] {
        long value = 0;
        rig.receiving.Run([&] {
            value = testsupport::ReceiveBufferErrors();
            return std::string();
        });
        return value;
    };
    for (auto _ : state) {
        // The counter only grows, so a burst's losses are the difference from this reading.
        long const before = errors();
        sink.count.store(0);
        auto const start = std::chrono::steady_clock::now();
        rig.SendBurst(to, burst);
        // Over when every datagram was either routed or dropped, or after 2 s.
        long lost = 0;
        auto const limit = start + std::chrono::seconds(2);
        // The losses are read again on each pass and kept for the sum below. With 15000 routed,
        // for example, the loop ends once 5000 are lost.
        while (sink.count.load() + (lost = errors() - before) < burst && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        dropped += lost;
        routed += sink.count.load();
    }
    // kAvgIterations divides the totals by the number of iterations, so the report shows drops for
    // each burst.
    state.counters["dropped"] = benchmark::Counter(static_cast<double>(dropped), benchmark::Counter::kAvgIterations);
    state.counters["routed"] = benchmark::Counter(static_cast<double>(routed), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * burst);
}

// Manual time makes the library use what SetIterationTime reports, which leaves the parking and
// the sending of a batch out of the result.
BENCHMARK_CAPTURE(Route, gut, true)->Name("Route/gut")->UseManualTime()->MinTime(0.5);
BENCHMARK_CAPTURE(Route, reference, false)->Name("Route/reference")->UseManualTime()->MinTime(0.5);
// Five bursts whatever they take, as a burst may last up to its limit of 2 s.
BENCHMARK_CAPTURE(Burst, gut, true)->Name("Burst/gut")->Iterations(5)->UseManualTime();
BENCHMARK_CAPTURE(Burst, reference, false)->Name("Burst/reference")->Iterations(5)->UseManualTime();

} // namespace
