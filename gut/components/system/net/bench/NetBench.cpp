/*
 * Measures UDP datagram and TCP message throughput over loopback, once through the library's
 * streams or socket handles and once with raw system calls on descriptors taken from the same kind
 * of sockets. The UDP runs stay on one thread: a burst is sent whole into the receiver's buffer
 * and then fetched whole. The TCP runs write from a second thread, since a message can be larger
 * than the connection's buffers. Each run builds its socket pair before the timed loop and is
 * skipped with an error when that fails.
 */
#include "system/net/socket.h"
#include "system/net/tcpstream.h"
#include "system/net/udpstream.h"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>
#include <vector>

namespace {

constexpr Net::HostIp loopback = 0x7F000001;
// Datagrams sent before they are fetched: fewer than the receive buffer holds.
constexpr int burst = 64;

// GetNetIp and GetNetPort are stored without a swap, since sockaddr_in holds both fields in
// network order.
sockaddr_in ToSockaddr(Net::Address const& address)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = static_cast<in_addr_t>(address.GetNetIp());
    sa.sin_port = static_cast<in_port_t>(address.GetNetPort());
    return sa;
}

// Two bound UDP sockets on loopback, the receiver with room for a burst.
struct UdpPair {
    Net::Socket in{Net::Socket::Udp};
    Net::Socket out{Net::Socket::Udp};
    bool ok;

    UdpPair()
    {
        // Asked for before any traffic, because a burst lies unread in this buffer: at the largest
        // size that is 64 * 1472 = 94208 bytes of payload. The system may grant less than the 1
        // MiB requested.
        in.SetReceiveBufferCapacity(1 << 20);
        // Port 0 lets the system pick a free port, so the sender has to learn the receiver's real
        // one through GetAddress afterwards.
        ok = in.Bind(Net::Address(loopback, 0)) && out.Bind(Net::Address(loopback, 0));
    }
};

void CountDatagrams(benchmark::State& state, std::size_t size)
{
    // One iteration is a whole burst: at 512 bytes it counts 64 items and 32768 bytes.
    state.SetItemsProcessed(state.iterations() * burst);
    state.SetBytesProcessed(state.iterations() * burst * static_cast<std::int64_t>(size));
}

// One commit and one fetch per datagram through the streams.
void UdpStreamGut(benchmark::State& state)
{
    auto const size = static_cast<unsigned>(state.range(0));
    UdpPair pair;
    if (!pair.ok)
        return state.SkipWithError("cannot bind on loopback");
    Net::UdpStream sender, receiver;
    sender.SetSocket(pair.out);
    sender.SetAddress(pair.in.GetAddress());
    sender.SetTimeout(1000);
    receiver.SetSocket(pair.in);
    // A datagram that never arrives ends the run with an error after a second instead of hanging
    // it.
    receiver.SetTimeout(1000);
    std::vector<std::uint8_t> payload(size, 0x5A);
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i) {
            sender.oflush();
            sender.write(payload.data(), size);
            // After SkipWithError the benchmark loop must be left at once, hence the return.
            if (!sender.ocommit())
                return state.SkipWithError("send failed");
        }
        for (int i = 0; i < burst; ++i)
            if (!receiver.ifetch(size))
                return state.SkipWithError("receive failed");
    }
    CountDatagrams(state, size);
}

// The same datagrams through the socket handles.
void UdpSocketGut(benchmark::State& state)
{
    auto const size = static_cast<std::size_t>(state.range(0));
    UdpPair pair;
    if (!pair.ok)
        return state.SkipWithError("cannot bind on loopback");
    Net::Address const to = pair.in.GetAddress();
    // The buffer has the stream's capacity, not the payload's size, so a longer datagram would
    // show as a wrong length instead of being cut to the expected one.
    std::vector<std::uint8_t> payload(size, 0x5A), buffer(Net::UdpStream::Capacity);
    Net::Address from;
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i)
            if (pair.out.SendTo(payload.data(), size, to, 1000) != static_cast<int>(size))
                return state.SkipWithError("send failed");
        for (int i = 0; i < burst; ++i)
            if (pair.in.ReceiveFrom(buffer.data(), buffer.size(), from, 1000) != static_cast<int>(size))
                return state.SkipWithError("receive failed");
    }
    CountDatagrams(state, size);
}

// Raw sendto and recvfrom on the same kind of sockets.
void UdpReference(benchmark::State& state)
{
    auto const size = static_cast<std::size_t>(state.range(0));
    UdpPair pair;
    if (!pair.ok)
        return state.SkipWithError("cannot bind on loopback");
    sockaddr_in const to = ToSockaddr(pair.in.GetAddress());
    int const out = pair.out.GetDescriptor();
    int const in = pair.in.GetDescriptor();
    std::vector<std::uint8_t> payload(size, 0x5A), buffer(Net::UdpStream::Capacity);
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i)
            if (::sendto(out, payload.data(), size, 0, reinterpret_cast<sockaddr const*>(&to), sizeof to) !=
                static_cast<ssize_t>(size))
                return state.SkipWithError("send failed");
        for (int i = 0; i < burst; ++i) {
            sockaddr_in from{};
            // recvfrom overwrites the length with the size of the address it stored, so it is set
            // anew for each call.
            socklen_t length = sizeof from;
            if (::recvfrom(in, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length) !=
                static_cast<ssize_t>(size))
                return state.SkipWithError("receive failed");
        }
    }
    CountDatagrams(state, size);
}

// Real time makes the rates count the wall clock, including time spent waiting, and not just this
// thread's CPU time.
BENCHMARK(UdpStreamGut)->Name("UdpStream/gut")->Arg(64)->Arg(512)->Arg(1472)->UseRealTime();
BENCHMARK(UdpReference)->Name("UdpStream/reference")->Arg(64)->Arg(512)->Arg(1472)->UseRealTime();
BENCHMARK(UdpSocketGut)->Name("UdpSocket/gut")->Arg(512)->UseRealTime();
// The reference function is registered under a second name, so that each gut result has a partner
// with the same prefix.
BENCHMARK(UdpReference)->Name("UdpSocket/reference")->Arg(512)->UseRealTime();

// Both ends of a TCP connection on loopback.
struct TcpPair {
    Net::Socket client{Net::Socket::Tcp};
    Net::Socket server;

    // Any failure leaves server without a connection, which is the one thing callers check. A
    // failed Connect needs no test of its own: Accept then times out and returns an empty socket.
    TcpPair()
    {
        Net::Socket listener(Net::Socket::Tcp);
        if (!listener.Bind(Net::Address(loopback, 0)) || !listener.Listen(1))
            return;
        // The system completes the handshake from the listen queue, so Connect can return before
        // Accept is called on this same thread.
        client.Connect(listener.GetAddress(), 2000);
        Net::Address from;
        server = listener.Accept(from, 2000);
    }
};

// A writer thread sends messages of the given size while the benchmark thread
// receives and reads them, through the message streams.
void TcpMessagesGut(benchmark::State& state)
{
    auto const size = static_cast<unsigned>(state.range(0));
    TcpPair pair;
    if (!pair.server.IsValid())
        return state.SkipWithError("no connection");
    // The number of passes the loop will make, so the writer sends exactly as many messages as are
    // read.
    std::int64_t const messages = state.max_iterations;
    std::thread writer([client = pair.client, size, messages]() mutable {
        Net::TcpStream out;
        out.SetSocket(client);
        out.SetTimeout(10000);
        std::vector<std::uint8_t> payload(size, 0xA5);
        for (std::int64_t i = 0; i < messages; ++i) {
            out.oflush();
            out.write(payload.data(), size);
            if (!out.ocommit())
                break;
        }
    });
    Net::TcpStream in;
    in.SetSocket(pair.server);
    in.SetTimeout(10000);
    std::vector<std::uint8_t> buffer(size);
    std::int64_t done = 0;
    for (auto _ : state) {
        if (!in.ifetch(size)) {
            state.SkipWithError("receive failed");
            // Leaves the loop but not the function: the writer still has to be joined, as
            // destroying a joinable std::thread terminates the process.
            break;
        }
        in.read(buffer.data(), size);
        ++done;
    }
    // When the reader stops early, the writer may be stuck in a send that nobody drains. Closing
    // the connection makes that send fail, so the join below returns.
    if (done < messages)
        pair.client.Close();
    writer.join();
    // Counts messages received, not iterations planned, so a run cut short does not overstate its
    // rate.
    state.SetItemsProcessed(done);
    state.SetBytesProcessed(done * size);
}

// The same messages with raw send and recv (wait for all) on the descriptors.
void TcpMessagesReference(benchmark::State& state)
{
    auto const size = static_cast<std::size_t>(state.range(0));
    TcpPair pair;
    if (!pair.server.IsValid())
        return state.SkipWithError("no connection");
    std::int64_t const messages = state.max_iterations;
    int const out = pair.client.GetDescriptor();
    std::thread writer([out, size, messages] {
        std::vector<std::uint8_t> payload(size, 0xA5);
        for (std::int64_t i = 0; i < messages; ++i)
            for (std::size_t sent = 0; sent < size;) {
                // send may take only part of a large message, so it is repeated from the first
                // unsent byte. MSG_NOSIGNAL turns a closed connection into an error return instead
                // of a SIGPIPE that would end the process.
                ssize_t n = ::send(out, payload.data() + sent, size - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                sent += static_cast<std::size_t>(n);
            }
    });
    int const in = pair.server.GetDescriptor();
    std::vector<std::uint8_t> buffer(size);
    std::int64_t done = 0;
    for (auto _ : state) {
        // With MSG_WAITALL a short count means that the stream ended, failed or was interrupted
        // inside a message.
        if (::recv(in, buffer.data(), size, MSG_WAITALL) != static_cast<ssize_t>(size)) {
            state.SkipWithError("receive failed");
            break;
        }
        ++done;
    }
    if (done < messages)
        pair.client.Close();
    writer.join();
    state.SetItemsProcessed(done);
    state.SetBytesProcessed(done * static_cast<std::int64_t>(size));
}

BENCHMARK(TcpMessagesGut)->Name("TcpMessages/gut")->Arg(1024)->Arg(64 * 1024)->Arg(1024 * 1024)->UseRealTime();
BENCHMARK(TcpMessagesReference)
    ->Name("TcpMessages/reference")
    ->Arg(1024)
    ->Arg(64 * 1024)
    ->Arg(1024 * 1024)
    ->UseRealTime();

} // namespace
