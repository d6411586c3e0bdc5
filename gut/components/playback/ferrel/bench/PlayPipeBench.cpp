// The play pipe's receive with 500 messages queued, beside a decoder written
// for the fader move's bytes alone that appends a plain struct to a
// std::deque after the same merge walk, apart and alternately in one run;
// the time from a multicast send to the message queued, beside a raw
// datagram to a raw socket; and a look sent reliably to 10 nodes, beside the
// same bytes written to 10 connected raw sockets. Node and peers stand in a
// network namespace of the benchmark's own, on loopback.

#include "playback/ferrel/playmessage_pipe.h"

#include "system/qorlib/byte_order.h"
#include "system/xtti/archive.h"
#include "system/xtti/xtti.h"
#include "testsupport/bench/PairedTiming.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"
#include "testsupport/system/NetNamespace.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Both receivers are filled to this length before the first timed call. Each call then takes the
// queue from 500 to 501 and back to 500, so every pass pays for the same walk.
constexpr std::size_t Queued = 500;
// More playbacks than the queue holds, so that each move walks the whole
// queue and is appended.
constexpr std::uint32_t Playbacks = 1000;
constexpr std::uint16_t Port = 6686;
// Where Sink listens. The fake peers are given this port and the raw sockets connect to it, so
// both sides of the look benchmark are read by the same code.
constexpr std::uint16_t NodeTcpPort = 6696;
constexpr int LookNodes = 10;
// Taken whole by the multicast runs. The look runs take a tenth, 200 sends, and as each goes to 10
// nodes that is again 2000 deliveries.
constexpr int Samples = 2000;

Gut::Guid const Sender(19, 2, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 2, 2, 2}));

// Ids differ in the serial alone, so a search that compares ids cannot tell two playbacks apart by
// the device part.
pb::ObjectId PlaybackId(std::uint32_t serial)
{
    return pb::ObjectId(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{1, 2, 3, 4, 5, 6}), serial);
}

// The registry closes as a program's start-up closes it, before the first run.
void CloseRegistry()
{
    // Each benchmark calls this, in whatever order or selection it is run, so later calls must
    // find the work done and leave it.
    if (!xtti::is_initialised())
        xtti::initialise();
}

// Saves under the message's own type code, with PlayMessage as the type it is held by, so a
// derived message is written with its own members and not as a bare PlayMessage. The registry must
// be initialised first.
Bytes Body(PlayMessage const& message)
{
    testsupport::ByteStream out;
    xtti::save_object(out, &message, message.GetTypeCode_private(), PlayMessage::TypeCode);
    return out.Bytes();
}

// Every move carries sequence 1, so a second move for a playback still queued would be no newer
// than the first. The receivers avoid that case by going through 1000 playbacks with only 500
// queued.
Fader_PlayMessage Move(std::uint32_t playback)
{
    Fader_PlayMessage move(PlaybackId(playback));
    move.command = 14;
    move.sequence_number = circ(1);
    move.value = 0x8000;
    return move;
}

// The pipe with 500 moves queued; each call receives one more move and
// drains the oldest, so that the queue stays as long.
class PipeReceive {
public:
    // The bodies are saved here, once, so that no timed call includes writing a message. The
    // registry has to be closed before the first Body. After the fill m_next stands at 500, the
    // first playback not yet queued.
    PipeReceive()
    {
        CloseRegistry();
        for (std::uint32_t i = 0; i < Playbacks; ++i)
            m_streams.push_back(std::make_unique<testsupport::MessageStream>(Body(Move(i))));
        for (std::size_t i = 0; i < Queued; ++i)
            Receive();
    }

    void operator()()
    {
        Receive();
        // The queue is touched only under the pipe's lock. drained is declared after hold and so
        // is destroyed before it, which puts letting go of the message inside the lock and inside
        // the timing.
        Os::Key hold(m_pipe.GetLock());
        auto const drained = m_pipe.GetQueue().pop_front();
        benchmark::DoNotOptimize(drained.message.get());
    }

private:
    void Receive()
    {
        testsupport::MessageStream& stream = *m_streams[m_next];
        // Wraps from 999 to 0. A playback comes round again after 1000 receives, and its earlier
        // move was drained about 500 receives before, so the queue never holds two moves for one
        // playback.
        m_next = (m_next + 1) % Playbacks;
        // The last round left this stream read to its end; without the rewind the pipe would find
        // nothing to read from the second round on.
        stream.irewind();
        m_pipe.HandleMessage(stream, Sender);
    }

    std::vector<std::unique_ptr<testsupport::MessageStream>> m_streams;
    PlayPipe m_pipe;
    std::uint32_t m_next = 0;
};

// The fader move as a struct of its own, decoded by hand.
struct RawMove {
    // Kept as the six bytes that arrived and compared with memcmp, so no byte order applies to
    // them.
    std::uint8_t node[6];
    std::uint32_t serial;
    std::uint32_t command;
    std::uint32_t xtime;
    std::uint32_t sequence;
    std::uint32_t value;
    std::uint32_t time;
    // Not part of the body: Receive sets it, as the pipe is handed its sender beside the stream.
    Gut::Guid sender;
};

// Reads the fixed layout that Body gives a Fader_PlayMessage: two 16-bit codes, then the fader's
// own value and time, then the PlayMessage members. A change to either member list moves these
// offsets. On false the move's decoded fields are left unset and must not be used.
bool DecodeMove(Bytes const& bytes, RawMove& move)
{
    // The size is tested first, so the reads after it stay in bounds: 4 bytes of codes, 8 of value
    // and time, 10 of playback id and 12 of command, time and sequence make 34, and the last read
    // covers bytes 30 to 33.
    if (bytes.size() < 34 || qor::get_be16(bytes, 0) != 0xD731 || qor::get_be16(bytes, 2) != 506)
        return false;
    move.value = qor::get_be32(bytes, 4);
    move.time = qor::get_be32(bytes, 8);
    std::memcpy(move.node, bytes.data() + 12, 6);
    move.serial = qor::get_be32(bytes, 18);
    move.command = qor::get_be32(bytes, 22);
    move.xtime = qor::get_be32(bytes, 26);
    move.sequence = qor::get_be32(bytes, 30);
    return true;
}

// The same with the hand decoder and a std::deque of plain structs.
class RawReceive {
public:
    // Does the same preparation as PipeReceive, with the same moves in the same order, so that the
    // two differ only in how a message is read and queued.
    RawReceive()
    {
        CloseRegistry();
        for (std::uint32_t i = 0; i < Playbacks; ++i)
            m_bodies.push_back(Body(Move(i)));
        for (std::size_t i = 0; i < Queued; ++i)
            Receive();
    }

    void operator()()
    {
        Receive();
        // Uses a decoded field, so the compiler cannot drop the decoding as work without a result.
        benchmark::DoNotOptimize(m_queue.front().value);
        m_queue.pop_front();
    }

private:
    void Receive()
    {
        RawMove move;
        move.sender = Sender;
        if (!DecodeMove(m_bodies[m_next], move))
            return;
        m_next = (m_next + 1) % Playbacks;
        // Looks for a queued fader move of the same playback. The serial is compared before the
        // node because all ids here share the node, so the cheaper test already rejects each
        // entry. With no match the walk covers all 500 entries and the move is appended.
        for (RawMove& queued : m_queue) {
            if (queued.command != 14 || queued.serial != move.serial || std::memcmp(queued.node, move.node, 6) != 0)
                continue;
            // A newer move replaces the value in place and keeps its position in the queue. With
            // sequence 1 queued, an arriving 2 overwrites it, while another 1 is dropped.
            if (move.sequence > queued.sequence) {
                queued.value = move.value;
                queued.sequence = move.sequence;
            }
            return;
        }
        m_queue.push_back(move);
    }

    std::vector<Bytes> m_bodies;
    std::deque<RawMove> m_queue;
    std::uint32_t m_next = 0;
};

void ReceiveGut(benchmark::State& state)
{
    // The receiver is built as an argument, so filling its queue is over before RunAlone begins.
    testsupport::PairedTiming::RunAlone(state, PipeReceive());
}

void ReceiveReference(benchmark::State& state)
{
    testsupport::PairedTiming::RunAlone(state, RawReceive());
}

void ReceivePaired(benchmark::State& state)
{
    testsupport::PairedTiming::Run(state, PipeReceive(), RawReceive());
}

BENCHMARK(ReceiveGut)->Name("ReceiveWith500Queued/gut");
BENCHMARK(ReceiveReference)->Name("ReceiveWith500Queued/reference");
BENCHMARK(ReceivePaired)->Name("ReceiveWith500Queued/paired");

// Takes its values by copy because it sorts them. The rank is p times the count, cut to a whole
// number and held to the last index: for 2000 samples p 0.5 gives index 1000, and p 1.0 would give
// 2000 and is held to 1999. The vector must not be empty.
std::int64_t Percentile(std::vector<std::int64_t> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

void Report(benchmark::State& state, std::vector<std::int64_t> const& micros)
{
    // Manual time is in seconds, so a median of 120 microseconds is reported as 0.00012. It is set
    // once for the run, which fits only benchmarks registered with Iterations(1); with more, the
    // library would divide this one time among them.
    state.SetIterationTime(static_cast<double>(Percentile(micros, 0.5)) * 1e-6);
    state.counters["p50_us"] = static_cast<double>(Percentile(micros, 0.5));
    state.counters["p99_us"] = static_cast<double>(Percentile(micros, 0.99));
}

// Cuts to whole microseconds, so 1.9 counts as 1.
std::int64_t MicrosSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

// The framework of the process on loopback in a namespace of the run's own.
bool StartLan(benchmark::State& state)
{
    // The process enters the namespace once, and the static keeps the outcome for the benchmarks
    // that follow, failure included. An empty answer means it was entered.
    static bool const entered = testsupport::EnterNetNamespace().empty();
    if (!entered) {
        state.SkipWithError("needs a network namespace of its own");
        return false;
    }
    // Started anew by each LAN benchmark, so one that ran before must have shut the framework down
    // by then.
    if (!ZubNet::Get()->Initialize(Port)) {
        state.SkipWithError("the LAN framework did not start");
        return false;
    }
    return true;
}

// Sends one move at a time and waits until the pipe has queued it. Popping it before the next send
// is what makes a queue that is not empty mean that this sample has arrived.
void MulticastGut(benchmark::State& state)
{
    CloseRegistry();
    if (!StartLan(state))
        return;
    PlayPipe pipe;
    if (!pipe.Register(PlayPipe::GetMulticastGroup())) {
        state.SkipWithError("the pipe did not register");
        return;
    }
    std::vector<std::int64_t> micros;
    for (auto _ : state) {
        for (int i = 0; i < Samples; ++i) {
            Fader_PlayMessage move = Move(static_cast<std::uint32_t>(i));
            Clock::time_point const start = Clock::now();
            move.Tx(true);
            for (;;) {
                // The lock is taken afresh on each pass and let go at its end, so the arriving
                // message can be queued between two looks. There is no sleep, which would add its
                // own length to the time measured.
                Os::Key hold(pipe.GetLock());
                if (!pipe.GetQueue().empty()) {
                    pipe.GetQueue().pop_front();
                    break;
                }
                // A move that does not arrive ends the wait after one second, and the sample is
                // kept with that time, where it shows in the p99 before the median.
                if (MicrosSince(start) > 1000000)
                    break;
            }
            micros.push_back(MicrosSince(start));
        }
    }
    pipe.Unregister();
    ZubNet::Get()->Shutdown();
    Report(state, micros);
}

void MulticastReference(benchmark::State& state)
{
    CloseRegistry();
    if (!StartLan(state))
        return;
    // The framework was started only to share StartLan's checks and namespace. It is stopped
    // before the raw sockets take up the same port.
    ZubNet::Get()->Shutdown();
    int const receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    int const sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    ::setsockopt(receiver, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(Port);
    // One address serves three uses: the receiver binds to it, joins it as its group, and the
    // sender sends to it. The sum is in host order, hence htonl.
    at.sin_addr.s_addr = htonl(ZubNet::Framework::MulticastBase(Port) + PlayMessage::GroupOffset);
    ::bind(receiver, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ip_mreq join{};
    join.imr_multiaddr = at.sin_addr;
    // The join and the sender's outgoing interface must name the same interface, here loopback;
    // otherwise the datagram goes out where the receiver has not joined.
    join.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    ::setsockopt(receiver, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join);
    in_addr out{};
    out.s_addr = htonl(INADDR_LOOPBACK);
    ::setsockopt(sender, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
    // The LAN header for play messages followed by a saved fader move, put together once so that
    // the timed part is only the send and the receive.
    testsupport::ByteStream lan;
    lan << ZubNet::Message::Header(PlayMessage::MessageType);
    Bytes datagram = lan.Bytes();
    Bytes const body = Body(Move(1));
    datagram.insert(datagram.end(), body.begin(), body.end());
    std::vector<std::int64_t> micros;
    for (auto _ : state) {
        for (int i = 0; i < Samples; ++i) {
            std::uint8_t buffer[1500];
            Clock::time_point const start = Clock::now();
            ::sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&at), sizeof at);
            pollfd ready{receiver, POLLIN, 0};
            // Waits up to 1000 ms. When nothing comes, recv is skipped, since it would block for
            // good, and the sample keeps the time waited.
            if (::poll(&ready, 1, 1000) == 1)
                benchmark::DoNotOptimize(::recv(receiver, buffer, sizeof buffer, 0));
            micros.push_back(MicrosSince(start));
        }
    }
    ::close(sender);
    ::close(receiver);
    Report(state, micros);
}

// One iteration, because the body takes its 2000 samples itself and reports their median as the
// iteration's time.
BENCHMARK(MulticastGut)->Name("MulticastToQueued/gut")->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(MulticastReference)
    ->Name("MulticastToQueued/reference")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Ten nodes' connections, read on a thread of their own so that no send
// waits for a full buffer.
class Sink {
public:
    // The socket listens before the constructor returns, so connections made after it need not
    // wait for the thread. The address is left zero, which is any local address, so this one
    // socket takes connections for all ten node addresses.
    Sink() : m_listen(::socket(AF_INET, SOCK_STREAM, 0))
    {
        int on = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(NodeTcpPort);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::listen(m_listen, 64);
        m_thread = std::thread([this] { Run(); });
    }
    // Run sees the flag at the latest after its 20 ms poll. The listening socket is closed only
    // after the join, as the thread polls it until then.
    ~Sink()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }

private:
    void Run()
    {
        // Entry 0 is the listening socket for as long as the thread runs; the entries after it are
        // accepted connections.
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
        std::uint8_t buffer[65536];
        while (!m_stop) {
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            // Goes by index because accepting a connection grows the vector and may move it. The
            // new entry has no revents yet, so this pass skips it and the next poll covers it.
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                if (i == 0)
                    fds.push_back({::accept(m_listen, nullptr, nullptr), POLLIN, 0});
                else if (::recv(fds[i].fd, buffer, sizeof buffer, 0) <= 0)
                    fds[i].fd = -1;
            }
        }
        // Starts at 1, since the listening socket belongs to the destructor.
        for (std::size_t i = 1; i < fds.size(); ++i)
            if (fds[i].fd >= 0)
                ::close(fds[i].fd);
    }

    int m_listen;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// In host order, so the raw connect passes it through htonl. For i from 0 to 9 the last byte runs
// from 1 to 10.
Net::HostIp NodeIp(int i)
{
    return 0x7F000200u + static_cast<Net::HostIp>(i + 1); // 127.0.2.(i+1)
}

AddLook_PlayMessage Look()
{
    AddLook_PlayMessage look(PlaybackId(1));
    look.command = 13;
    return look;
}

// Measures how long Tx keeps its caller, not when the nodes have the look. The sink is made before
// the peers, so that a connection to any of them finds a listener.
void LookGut(benchmark::State& state)
{
    CloseRegistry();
    if (!StartLan(state))
        return;
    Sink sink;
    std::vector<std::unique_ptr<testsupport::FakePeer>> peers;
    for (int i = 0; i < LookNodes; ++i) {
        // The nodes are of type OB, one of the types AddLook_PlayMessage lists for reliable
        // sending; a type outside that list would not be a destination. Number and device address
        // both differ from node to node.
        Gut::Guid const guid(OB, static_cast<unsigned>(i + 1),
                             Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0, 0x1b, 0x21, 19, std::uint8_t(i), 1}));
        peers.push_back(std::make_unique<testsupport::FakePeer>(guid, NodeIp(i), Port, NodeTcpPort));
        // Each node has to be known before the timing starts, or the look would go to fewer than
        // ten.
        if (!testsupport::MakeKnown(*ZubNet::Get(), *peers.back())) {
            state.SkipWithError("a node did not become known");
            return;
        }
    }
    AddLook_PlayMessage const look = Look();
    std::vector<std::int64_t> micros;
    for (auto _ : state)
        for (int i = 0; i < Samples / 10; ++i) {
            Clock::time_point const start = Clock::now();
            look.Tx(true);
            micros.push_back(MicrosSince(start));
        }
    ZubNet::Get()->Shutdown();
    Report(state, micros);
}

void LookReference(benchmark::State& state)
{
    CloseRegistry();
    if (!StartLan(state))
        return;
    ZubNet::Get()->Shutdown();
    Sink sink;
    std::vector<int> connections;
    for (int i = 0; i < LookNodes; ++i) {
        int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(NodeTcpPort);
        to.sin_addr.s_addr = htonl(NodeIp(i));
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        connections.push_back(fd);
    }
    testsupport::ByteStream lan;
    lan << ZubNet::Message::Header(PlayMessage::MessageType);
    Bytes const body = Body(Look());
    // Four bytes of big-endian length, then header and body. The length counts what follows it and
    // not itself: 8 bytes of header and 30 of body would give 38.
    Bytes frame(4);
    qor::put_be32(frame, 0, static_cast<std::uint32_t>(lan.Bytes().size() + body.size()));
    frame.insert(frame.end(), lan.Bytes().begin(), lan.Bytes().end());
    frame.insert(frame.end(), body.begin(), body.end());
    std::vector<std::int64_t> micros;
    for (auto _ : state)
        for (int i = 0; i < Samples / 10; ++i) {
            Clock::time_point const start = Clock::now();
            // One sample covers all ten sends. MSG_NOSIGNAL makes a send to a closed connection
            // return an error instead of raising SIGPIPE, which would end the process.
            for (int fd : connections)
                benchmark::DoNotOptimize(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL));
            micros.push_back(MicrosSince(start));
        }
    for (int fd : connections)
        ::close(fd);
    Report(state, micros);
}

BENCHMARK(LookGut)->Name("LookTo10Nodes/gut")->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(LookReference)
    ->Name("LookTo10Nodes/reference")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
