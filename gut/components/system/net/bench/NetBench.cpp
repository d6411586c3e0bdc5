#include "net/socket.h"
#include "net/tcpstream.h"
#include "net/udpstream.h"

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

namespace {

constexpr Net::HostIp loopback = 0x7F000001;

// UDP datagrams through the streams on loopback: one commit and one fetch per
// datagram, in bursts that the receive buffer holds.
void BM_UdpDatagrams(benchmark::State& state)
{
    auto const size = static_cast<unsigned>(state.range(0));
    Net::Socket in(Net::Socket::Udp), out(Net::Socket::Udp);
    in.SetReceiveBufferCapacity(1 << 20);
    if (!in.Bind(Net::Address(loopback, 0)) || !out.Bind(Net::Address(loopback, 0))) {
        state.SkipWithError("cannot bind on loopback");
        return;
    }
    Net::UdpStream sender, receiver;
    sender.SetSocket(out);
    sender.SetAddress(in.GetAddress());
    sender.SetTimeout(1000);
    receiver.SetSocket(in);
    receiver.SetTimeout(1000);
    std::vector<std::uint8_t> payload(size, 0x5A);
    constexpr int burst = 64;
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i) {
            sender.oflush();
            sender.write(payload.data(), size);
            if (!sender.ocommit()) {
                state.SkipWithError("send failed");
                return;
            }
        }
        for (int i = 0; i < burst; ++i)
            if (!receiver.ifetch(size)) {
                state.SkipWithError("receive failed");
                return;
            }
    }
    state.SetItemsProcessed(state.iterations() * burst);
    state.SetBytesProcessed(state.iterations() * burst * size);
}
BENCHMARK(BM_UdpDatagrams)->Arg(64)->Arg(512)->Arg(1472)->UseRealTime();

// TCP message-stream throughput on loopback: a writer thread commits messages
// of the given size while the benchmark thread fetches and reads them.
void BM_TcpMessages(benchmark::State& state)
{
    auto const size = static_cast<unsigned>(state.range(0));
    Net::Socket listener(Net::Socket::Tcp);
    if (!listener.Bind(Net::Address(loopback, 0)) || !listener.Listen(1)) {
        state.SkipWithError("cannot listen on loopback");
        return;
    }
    Net::Socket client(Net::Socket::Tcp);
    client.Connect(listener.GetAddress(), 2000);
    Net::Address from;
    Net::Socket server = listener.Accept(from, 2000);
    if (!server.IsValid()) {
        state.SkipWithError("no connection");
        return;
    }
    std::int64_t const messages = state.max_iterations;
    std::thread writer([client, size, messages]() mutable {
        Net::TcpStream out(client);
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
    in.SetSocket(server);
    in.SetTimeout(10000);
    std::vector<std::uint8_t> buffer(size);
    std::int64_t done = 0;
    for (auto _ : state) {
        if (!in.ifetch(size)) {
            state.SkipWithError("receive failed");
            break;
        }
        in.read(buffer.data(), size);
        ++done;
    }
    if (done < messages)
        client.Cancel();
    writer.join();
    state.SetItemsProcessed(done);
    state.SetBytesProcessed(done * size);
}
BENCHMARK(BM_TcpMessages)->Arg(1024)->Arg(64 * 1024)->Arg(1024 * 1024)->UseRealTime();

} // namespace
