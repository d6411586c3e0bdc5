// Art-Net and sACN sending and Art-Net receiving beside raw system calls on
// the same bytes, inside a network namespace of the benchmark's own whose
// loopback stands for the fixture network.

#include "system/net/acn/e131_stream.h"
#include "system/net/artnet/artnet_adapter.h"
#include "system/net/artnet/artnet_server.h"

#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr Net::HostIp ours = 0x7F000001;  // the adapter "lo"
constexpr Net::HostIp node = 0x7F000002;  // the rig
constexpr Net::HostIp other = 0x7F000003; // a controller sending to us

// One namespace for the whole run, so that the shared sACN socket and the
// adapter monitor live in the namespace their benchmarks use; never
// destroyed, as they run until the process ends. Its root directory is
// removed at exit.
struct LoopbackRig {
    // Only a reference, read by the constructor alone; the directory belongs to the caller.
    testsupport::TempDir const& root;
    // Stays null when the link to /proc could not be made, which OnLoopbackAdapter takes as having
    // no rig.
    std::unique_ptr<testsupport::ScopedRootPrefix> prefix;
    testsupport::PeerNamespace space;

    // Builds the small tree the adapter code is to find under the prefix: an interfaces file that
    // names "lo", and the real /proc through a link. The namespace member already exists when this
    // body runs.
    explicit LoopbackRig(testsupport::TempDir const& directory) : root(directory)
    {
        ::mkdir((root / "etc").c_str(), 0755);
        ::mkdir((root / "etc/network").c_str(), 0755);
        root.WriteFile("etc/network/interfaces", "iface lo inet loopback\n");
        // The prefix is set last, so that nothing looks under the new root before the tree is
        // complete.
        if (::symlink("/proc", (root / "proc").c_str()) == 0)
            prefix = std::make_unique<testsupport::ScopedRootPrefix>(root.Path());
    }
};

// Runs the body with "lo" as the fixture-network adapter in the benchmark's
// namespace; false when no namespace could be made.
bool OnLoopbackAdapter(std::function<void()> const& body)
{
    // Both statics are made on the first call and shared by the later ones. The directory must
    // come first, as the rig's constructor writes into it.
    static testsupport::TempDir root;
    static LoopbackRig* rig = new LoopbackRig(root);
    // Checked on each call, so after a failed set-up every benchmark is skipped and no body runs
    // outside the namespace.
    if (!rig->prefix || !rig->space.Error().empty())
        return false;
    rig->space.Run([&] {
        // Chosen anew before each body, since the body creates its server or streams after this
        // point.
        ArtNet::Adapter::Set(L"lo");
        body();
        return std::string();
    });
    // True says only that the body was called. A body that gave up has already set its own error
    // on the state.
    return true;
}

// Port 0 lets bind pick a free port, and address 0 stands for any local address; callers below use
// both.
sockaddr_in To(Net::HostIp ip, Net::HostPort port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    return a;
}

// Full packets prepared outside the timed loops. Slot i of packet u holds i + u modulo 256, so
// slot 255 of packet 3 holds 2.
std::vector<ArtNet::ArtDmx> Universes(int count)
{
    std::vector<ArtNet::ArtDmx> universes(static_cast<std::size_t>(count));
    for (int u = 0; u < count; ++u) {
        // The packed address has eight bits, so with 512 packets the addresses repeat: packet 300
        // carries 44. The number of datagrams is unaffected.
        universes[u].SetUniverse(ArtNet::UniverseAddress(std::uint8_t(u)));
        universes[u].SetDmxDataLength(512);
        for (std::uint32_t i = 0; i < 512; ++i)
            universes[u].SetDmxData(std::uint8_t(i + u), i);
    }
    return universes;
}

// One iteration is one frame: each prepared universe goes once through the server's Transmit.
// Starting the server and filling the packets happen before the loop and are not timed.
void ArtNetSendOurs(benchmark::State& state)
{
    bool const ran = OnLoopbackAdapter([&] {
        ArtNet::Server server;
        if (!server.Start()) {
            // The loop must not be entered after this call. The body returns, and since it did
            // run, the message about the namespace does not replace this one.
            state.SkipWithError("no server");
            return;
        }
        std::vector<ArtNet::ArtDmx> universes = Universes(static_cast<int>(state.range(0)));
        std::int64_t failed = 0;
        for (auto _ : state)
            for (ArtNet::ArtDmx& dmx : universes) {
                // Slot 0 takes the sequence number, so the content changes from frame to frame.
                // The reference loops make the same write, which keeps it out of the comparison.
                dmx.SetDmxData(std::uint8_t(dmx.GetSequence()), 0);
                // Transmit's result is negated and added as 0 or 1, so the counter shows how many
                // sends were refused while the time was taken.
                failed += !server.Transmit(dmx, node);
                dmx.IncrementSequence();
            }
        state.counters["failed"] = double(failed);
        // An item is one datagram: 10 iterations over 64 universes make 640 items, so rates
        // compare across the arguments.
        state.SetItemsProcessed(state.iterations() * state.range(0));
    });
    if (!ran)
        state.SkipWithError("needs a network namespace (root)");
}

// Sends the packets of ArtNetSendOurs with one sendto each. Packet updates are the same in both
// loops, so the difference in time is that between Transmit and the bare call.
void ArtNetSendReference(benchmark::State& state)
{
    bool const ran = OnLoopbackAdapter([&] {
        // The same server runs, so the rig's port takes the datagrams alike.
        ArtNet::Server server;
        server.Start();
        int const fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        std::vector<ArtNet::ArtDmx> universes = Universes(static_cast<int>(state.range(0)));
        // Built once outside the loop, as the destination is the same for all packets.
        sockaddr_in const to = To(node, ArtNet::Port);
        for (auto _ : state)
            for (ArtNet::ArtDmx& dmx : universes) {
                dmx.SetDmxData(std::uint8_t(dmx.GetSequence()), 0);
                ::sendto(fd, dmx.GetBuffer(), dmx.GetSize(), 0, reinterpret_cast<sockaddr const*>(&to), sizeof to);
                dmx.IncrementSequence();
            }
        ::close(fd);
        state.SetItemsProcessed(state.iterations() * state.range(0));
    });
    if (!ran)
        state.SkipWithError("needs a network namespace (root)");
}

// All universes of a frame in one system call.
void ArtNetSendBatched(benchmark::State& state)
{
    bool const ran = OnLoopbackAdapter([&] {
        ArtNet::Server server;
        server.Start();
        int const fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        std::vector<ArtNet::ArtDmx> universes = Universes(static_cast<int>(state.range(0)));
        sockaddr_in to = To(node, ArtNet::Port);
        // Sized once: the message headers keep pointers into this vector, and its entries point at
        // the packet buffers. None of the vectors may grow or move after the set-up loop.
        std::vector<iovec> io(universes.size());
        std::vector<mmsghdr> messages(universes.size());
        for (std::size_t i = 0; i < universes.size(); ++i) {
            // Pointer and length are taken once. The timed loop changes bytes inside the same
            // buffers and leaves the lengths alone, so the headers stay valid for each frame.
            io[i] = {universes[i].GetBuffer(), universes[i].GetSize()};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &to;
            messages[i].msg_hdr.msg_namelen = sizeof to;
            messages[i].msg_hdr.msg_iov = &io[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        for (auto _ : state) {
            // The whole frame is updated before the first call, because the kernel reads all the
            // buffers during it.
            for (ArtNet::ArtDmx& dmx : universes) {
                dmx.SetDmxData(std::uint8_t(dmx.GetSequence()), 0);
                dmx.IncrementSequence();
            }
            // sendmmsg may take fewer messages than offered. If it takes 200 of 512, the next call
            // starts at message 200 and offers the remaining 312.
            for (std::size_t sent = 0; sent < messages.size();) {
                int const n = ::sendmmsg(fd, messages.data() + sent, unsigned(messages.size() - sent), 0);
                // An error gives up the rest of this frame; without the break the loop would not
                // end, or would add -1 to an unsigned count.
                if (n <= 0)
                    break;
                sent += std::size_t(n);
            }
        }
        ::close(fd);
        state.SetItemsProcessed(state.iterations() * state.range(0));
    });
    if (!ran)
        state.SkipWithError("needs a network namespace (root)");
}

// The streams are held by pointer, so each stays where it was made while the vector grows.
std::vector<std::unique_ptr<Acn::E131::Stream>> Streams(int count)
{
    std::vector<std::unique_ptr<Acn::E131::Stream>> streams;
    for (int u = 0; u < count; ++u) {
        auto s = std::make_unique<Acn::E131::Stream>();
        s->BeginMessage();
        // sACN universes count from 1, so index 0 becomes universe 1; SacnSendOurs uses the same
        // shift for its destinations.
        s->SetUniverse(std::uint16_t(u + 1));
        s->SetDmxDataLength(512);
        s->EndMessage();
        streams.push_back(std::move(s));
    }
    return streams;
}

// The sACN counterpart of ArtNetSendOurs. Stream and destination share an index, and both lists
// are complete before the timing starts.
void SacnSendOurs(benchmark::State& state)
{
    bool const ran = OnLoopbackAdapter([&] {
        auto streams = Streams(static_cast<int>(state.range(0)));
        std::vector<Acn::Address> destinations;
        for (int u = 0; u < state.range(0); ++u)
            destinations.emplace_back(node, Acn::UniverseAddress(std::uint16_t(u + 1)));
        std::int64_t failed = 0;
        for (auto _ : state)
            for (std::size_t u = 0; u < streams.size(); ++u) {
                streams[u]->SetDmxData(std::uint8_t(streams[u]->GetSequence()), 0);
                failed += !streams[u]->Send(destinations[u]);
            }
        state.counters["failed"] = double(failed);
        state.SetItemsProcessed(state.iterations() * state.range(0));
    });
    if (!ran)
        state.SkipWithError("needs a network namespace (root)");
}

// Sends the bytes of the same prepared streams from a plain socket, patching the two changing
// bytes in place instead of going through the stream's setters.
void SacnSendReference(benchmark::State& state)
{
    bool const ran = OnLoopbackAdapter([&] {
        int const fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Bound to the adapter's address with a free port, so the datagrams have ours as their
        // source.
        sockaddr_in const from = To(ours, 0);
        ::bind(fd, reinterpret_cast<sockaddr const*>(&from), sizeof from);
        auto streams = Streams(static_cast<int>(state.range(0)));
        sockaddr_in const to = To(node, Acn::E131::Port);
        std::uint8_t sequence = 0;
        for (auto _ : state)
            for (auto& s : streams) {
                // In an E1.31 data packet octet 126 is the first slot and octet 111 the sequence
                // number. Both get the same value, as the increment happens only after the second
                // write. One counter serves all streams: with 64 of them the first stream gets 0,
                // then 64, then 128, wrapping at 256.
                s->At(126) = sequence;
                s->At(111) = sequence++;
                ::sendto(fd, &s->At(0), unsigned(s->osize()), 0, reinterpret_cast<sockaddr const*>(&to), sizeof to);
            }
        ::close(fd);
        state.SetItemsProcessed(state.iterations() * state.range(0));
    });
    if (!ran)
        state.SkipWithError("needs a network namespace (root)");
}

// A controller floods us with ArtDmx; the time until every packet reached
// the engine's slot, against reading the same datagrams and their OpCode.
// A burst the default receive buffer holds whole.
constexpr int burst = 32;

// Gives a socket whose datagrams come from the other controller's address rather than from ours.
// The caller closes it.
int Sender()
{
    int const fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in const from = To(other, 0);
    ::bind(fd, reinterpret_cast<sockaddr const*>(&from), sizeof from);
    return fd;
}

// Sends the same packet 32 times without advancing its sequence number; the receivers count
// packets and do not compare them.
void SendBurst(int fd, ArtNet::ArtDmx const& dmx)
{
    sockaddr_in const to = To(ours, ArtNet::Port);
    for (int i = 0; i < burst; ++i)
        ::sendto(fd, dmx.GetBuffer(), dmx.GetSize(), 0, reinterpret_cast<sockaddr const*>(&to), sizeof to);
}

// Each iteration sends a burst and waits until the slot has counted all of it, so the measured
// time runs from the first send to the last delivery.
void ArtNetReceiveOurs(benchmark::State& state)
{
    bool const ran = OnLoopbackAdapter([&] {
        ArtNet::Server server;
        std::atomic<std::int64_t> received{0};
        // Connected before Start, so that no packet arrives without a slot. The direct connection
        // runs the lambda in whichever thread emits the signal, with no event loop needed here;
        // hence the atomic counter.
        QObject::connect(
            &server, &ArtNet::Server::dmxReceived, &server,
            [&](ArtNet::ArtDmx const& dmx, ArtNet::NodeAddress const&) {
                benchmark::DoNotOptimize(dmx.GetDmxData(511u));
                received.fetch_add(1, std::memory_order_release);
            },
            Qt::DirectConnection);
        if (!server.Start()) {
            state.SkipWithError("no server");
            return;
        }
        int const fd = Sender();
        // A copy, since the vector is a temporary that is gone after this statement.
        ArtNet::ArtDmx const dmx = Universes(1)[0];
        std::int64_t expected = 0;
        for (auto _ : state) {
            SendBurst(fd, dmx);
            expected += burst;
            // A lost datagram would otherwise keep the wait going forever; after two seconds the
            // iteration ends without it.
            auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (received.load(std::memory_order_acquire) < expected && std::chrono::steady_clock::now() < end)
                std::this_thread::yield();
            // Takes up what really arrived, so a loss costs one timeout only. If 31 of 32 came,
            // the next iteration waits for 63 and not for 64.
            expected = received.load();
        }
        ::close(fd);
        // Counts packets delivered, not packets sent.
        state.SetItemsProcessed(received.load());
    });
    if (!ran)
        state.SkipWithError("needs a network namespace (root)");
}

// The same burst and wait as ArtNetReceiveOurs, but a bare thread reads the socket and looks only
// at the OpCode.
void ArtNetReceiveReference(benchmark::State& state)
{
    bool const ran = OnLoopbackAdapter([&] {
        int const in = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Any local address on the Art-Net port, which takes the datagrams SendBurst addresses to
        // ours.
        sockaddr_in const at = To(0, ArtNet::Port);
        ::bind(in, reinterpret_cast<sockaddr const*>(&at), sizeof at);
        std::atomic<std::int64_t> received{0};
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            std::uint8_t buffer[1472];
            // recv returns after 25 ms without data, so the thread gets to see the stop flag.
            // Without the timeout, join would hang once the last burst was read.
            timeval wait{0, 25000};
            ::setsockopt(in, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            while (!stop.load()) {
                ssize_t const n = ::recv(in, buffer, sizeof buffer, 0);
                // The OpCode is sent low byte first, so OpDmx, 0x5000, has 0x50 in byte 9. At
                // least ten bytes must have come for that byte to be from this datagram; the -1 of
                // a timeout fails the same test.
                if (n >= 10 && buffer[9] == 0x50)
                    received.fetch_add(1, std::memory_order_release);
            }
        });
        int const fd = Sender();
        ArtNet::ArtDmx const dmx = Universes(1)[0];
        std::int64_t expected = 0;
        for (auto _ : state) {
            SendBurst(fd, dmx);
            expected += burst;
            auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (received.load(std::memory_order_acquire) < expected && std::chrono::steady_clock::now() < end)
                std::this_thread::yield();
            expected = received.load();
        }
        // The thread is stopped and joined before its socket is closed, so that recv is not left
        // working on a closed descriptor.
        stop = true;
        reader.join();
        ::close(fd);
        ::close(in);
        state.SetItemsProcessed(received.load());
    });
    if (!ran)
        state.SkipWithError("needs a network namespace (root)");
}

} // namespace

// The arguments are universes per frame. Variants of one measurement share the name before the
// slash. Wall-clock time is used so that work done in other threads is not left out.
BENCHMARK(ArtNetSendOurs)->Name("ArtNetSend/gut")->Arg(1)->Arg(64)->Arg(512)->UseRealTime();
BENCHMARK(ArtNetSendReference)->Name("ArtNetSend/reference")->Arg(1)->Arg(64)->Arg(512)->UseRealTime();
BENCHMARK(ArtNetSendBatched)->Name("ArtNetSendBatched/sendmmsg")->Arg(1)->Arg(64)->Arg(512)->UseRealTime();
BENCHMARK(SacnSendOurs)->Name("SacnSend/gut")->Arg(1)->Arg(64)->Arg(512)->UseRealTime();
BENCHMARK(SacnSendReference)->Name("SacnSend/reference")->Arg(1)->Arg(64)->Arg(512)->UseRealTime();
// No argument here, as the burst size is fixed. Wall-clock time includes the wait for the
// receiving thread.
BENCHMARK(ArtNetReceiveOurs)->Name("ArtNetReceive/gut")->UseRealTime();
BENCHMARK(ArtNetReceiveReference)->Name("ArtNetReceive/reference")->UseRealTime();
