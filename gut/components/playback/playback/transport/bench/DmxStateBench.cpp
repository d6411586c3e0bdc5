// One remote DMX state get on loopback, from a requester to this node's own
// server through the LAN framework, beside raw TCP sockets moving the same
// 27 bytes there and 5,129 back on one kept connection.

#include "playback/playback/transport/pb_dmx_feedback.h"

#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr unsigned int BenchNode = 5;
constexpr std::size_t RequestBytes = 4 + 23;
constexpr std::size_t ReplyBytes = 4 + 5125;

// This node's output, a universe of every channel in use.
class BenchOutput : public pb::Dmx::Feedback {
public:
    using Feedback::Feedback;
    ~BenchOutput() override { Shutdown(); }
    bool GetLocalDmxState(std::uint32_t, VirtualDevice::Index, pb::Dmx::Universe& state) const override
    {
        state.m_active = pb::Dmx::Universe::ChannelCount;
        for (std::uint32_t i = 0; i < pb::Dmx::Universe::ChannelCount; ++i) {
            state[i].m_source = 0;
            state[i].SetSlot(0, static_cast<std::uint8_t>(i));
        }
        return true;
    }
};

struct DmxRig {
    DmxRig()
    {
        if (std::string const why = testsupport::EnterNetNamespace(); !why.empty()) {
            error = "needs a network namespace of its own: " + why;
            return;
        }
        app.emplace(L"dmx", 0, nullptr, OB);
        app->SetNodeIndex(1);
        show.emplace(std::initializer_list<unsigned int>{},
                     std::initializer_list<Comm::SchemaRef>{Lumadex::LogicalNodeArray::GetSchema(),
                                                            Lumadex::PhysicalNodeArray::GetSchema()});
        show->Store(29, BenchNode, new Lumadex::OutputBox5200(3));
        auto* running = new Lumadex::PhysicalNode;
        running->constNodeData =
            Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(Lumadex::OutputBox5200::TypeCode), 0);
        running->nodeData.userNum = 3;
        running->guid = ZubNet::GetGuid();
        show->Store(30, 1, running);
        show->Open();
        if (!ZubNet::Get()->Initialize(6736)) {
            error = "the LAN framework did not start";
            return;
        }
        if (!testsupport::OwnTcpAddress(*ZubNet::Get()).IsValid()) {
            error = "the node did not announce itself";
            return;
        }
        server.emplace(*ZubNet::Get());
        server->Initialize();
        requester.emplace(*ZubNet::Get());
    }

    std::string error;
    std::optional<testsupport::TestApplication> app;
    std::optional<testsupport::CurrentShow> show;
    std::optional<BenchOutput> server;
    std::optional<pb::Dmx::Feedback> requester;
};

DmxRig& TheDmxRig()
{
    static DmxRig rig;
    return rig;
}

void GetGut(benchmark::State& state)
{
    DmxRig& rig = TheDmxRig();
    if (!rig.error.empty()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    pb::Dmx::Universe universe;
    for (auto _ : state) {
        if (!rig.requester->GetDmxState(BenchNode, 2, universe)) {
            state.SkipWithError("the get failed");
            return;
        }
        benchmark::DoNotOptimize(universe.m_active);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (RequestBytes + ReplyBytes)));
}

bool MoveAll(int fd, std::uint8_t* data, std::size_t size, bool send)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t const n =
            send ? ::send(fd, data + done, size - done, MSG_NOSIGNAL) : ::recv(fd, data + done, size - done, 0);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The same bytes each way over one kept loopback connection: a thread
// answers each 27-byte request with 5,129 bytes.
void GetReference(benchmark::State& state)
{
    int const listening = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listening, 1) != 0 ||
        ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        state.SkipWithError("no listening socket");
        ::close(listening);
        return;
    }
    int const client = ::socket(AF_INET, SOCK_STREAM, 0);
    int const one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::atomic<bool> stop{false};
    std::thread answerer([&] {
        int const served = ::accept(listening, nullptr, nullptr);
        ::setsockopt(served, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<std::uint8_t> request(RequestBytes);
        std::vector<std::uint8_t> reply(ReplyBytes, 1);
        while (!stop.load() && MoveAll(served, request.data(), request.size(), false) &&
               MoveAll(served, reply.data(), reply.size(), true)) {
        }
        ::close(served);
    });
    ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::vector<std::uint8_t> request(RequestBytes, 2);
    std::vector<std::uint8_t> reply(ReplyBytes);
    for (auto _ : state) {
        if (!MoveAll(client, request.data(), request.size(), true) ||
            !MoveAll(client, reply.data(), reply.size(), false)) {
            state.SkipWithError("the raw exchange failed");
            break;
        }
        benchmark::DoNotOptimize(reply[0]);
    }
    stop = true;
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
    answerer.join();
    ::close(listening);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (RequestBytes + ReplyBytes)));
}

} // namespace

BENCHMARK(GetGut)->Name("DmxStateGetRoundTrip/gut")->UseRealTime();
BENCHMARK(GetReference)->Name("DmxStateGetRoundTrip/reference")->UseRealTime();
