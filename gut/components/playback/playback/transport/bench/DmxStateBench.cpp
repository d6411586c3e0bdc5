// One remote DMX state get on loopback, from a requester to this node's own
// server through the LAN framework, beside raw TCP sockets moving the same
// 27 bytes there and 5,129 back on one kept connection: each timed on its
// own, and both alternated within one benchmark; alternated too beside raw
// sockets that also do a get's universe work by hand.

#include "playback/playback/transport/pb_dmx_feedback.h"

#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/qorlib/byte_order.h"
#include "testsupport/bench/PairedTiming.h"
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr unsigned int BenchNode = 5;
constexpr std::size_t RequestBytes = 4 + 23;
constexpr std::size_t ReplyBytes = 4 + 5125;

// This node's output, a universe of every channel in use.
void FillOutput(pb::Dmx::Universe& state)
{
    state.m_active = pb::Dmx::Universe::ChannelCount;
    for (std::uint32_t i = 0; i < pb::Dmx::Universe::ChannelCount; ++i) {
        state[i].m_source = 0;
        state[i].SetSlot(0, static_cast<std::uint8_t>(i));
    }
}

class BenchOutput : public pb::Dmx::Feedback {
public:
    using Feedback::Feedback;
    ~BenchOutput() override { Shutdown(); }
    bool GetLocalDmxState(std::uint32_t, VirtualDevice::Index, pb::Dmx::Universe& state) const override
    {
        FillOutput(state);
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

// A universe into and out of its 5,124 bytes by hand, into a plain buffer.
void Pack(pb::Dmx::Universe const& universe, std::uint8_t* out)
{
    qor::put_be32({out, 4}, 0, universe.m_active);
    out += 4;
    for (pb::Dmx::Channel const& channel : universe.m_channels) {
        out[0] = static_cast<std::uint8_t>(channel.m_source);
        qor::put_be32({out + 1, 4}, 0, static_cast<std::uint32_t>(channel.m_patchId));
        channel.GetSlots(out + 5);
        out += 10;
    }
}

bool Unpack(std::uint8_t const* in, pb::Dmx::Universe& universe)
{
    std::uint32_t const active = qor::get_be32({in, 4}, 0);
    if (active > pb::Dmx::Universe::ChannelCount)
        return false;
    universe.m_active = active;
    in += 4;
    for (pb::Dmx::Channel& channel : universe.m_channels) {
        channel.m_source = in[0];
        channel.m_patchId = static_cast<std::int32_t>(qor::get_be32({in + 1, 4}, 0));
        channel.SetSlots(in + 5);
        in += 10;
    }
    return true;
}

// The same bytes each way over one kept loopback connection: a thread
// answers each 27-byte request with 5,129 bytes. With the codec, the
// answerer fills a fresh default universe from the output and packs it, and
// the requester unpacks the answer into its universe, by hand: the whole of
// a get's work on raw sockets, not the bytes' moves alone.
class RawExchange {
public:
    enum Work {
        Bytes,
        Codec
    };

    explicit RawExchange(Work work) : m_work(work)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listening, 1) != 0 ||
            ::getsockname(m_listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            error = "no listening socket";
            return;
        }
        int const one = 1;
        ::setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_answerer = std::thread([this, one] {
            int const served = ::accept(m_listening, nullptr, nullptr);
            ::setsockopt(served, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::vector<std::uint8_t> request(RequestBytes);
            std::vector<std::uint8_t> reply(ReplyBytes, 1);
            qor::put_be32(reply, 0, static_cast<std::uint32_t>(ReplyBytes - 4));
            while (!m_stop.load() && MoveAll(served, request.data(), request.size(), false)) {
                if (m_work == Codec) {
                    pb::Dmx::Universe state;
                    FillOutput(state);
                    Pack(state, reply.data() + 5);
                }
                if (!MoveAll(served, reply.data(), reply.size(), true))
                    break;
            }
            ::close(served);
        });
        if (::connect(m_client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            error = "no connection";
    }
    ~RawExchange()
    {
        m_stop = true;
        ::shutdown(m_client, SHUT_RDWR);
        ::close(m_client);
        if (m_answerer.joinable()) {
            // Wakes an accept that never got its connection.
            ::shutdown(m_listening, SHUT_RDWR);
            m_answerer.join();
        }
        ::close(m_listening);
    }
    RawExchange(RawExchange const&) = delete;
    RawExchange& operator=(RawExchange const&) = delete;

    bool Exchange()
    {
        return MoveAll(m_client, m_request.data(), m_request.size(), true) &&
               MoveAll(m_client, m_reply.data(), m_reply.size(), false) &&
               (m_work == Bytes || Unpack(m_reply.data() + 5, m_universe));
    }
    std::uint8_t FirstByte() const { return m_reply[0]; }

    std::string error;

private:
    Work const m_work;
    int const m_listening = ::socket(AF_INET, SOCK_STREAM, 0);
    int const m_client = ::socket(AF_INET, SOCK_STREAM, 0);
    std::atomic<bool> m_stop{false};
    std::thread m_answerer;
    std::vector<std::uint8_t> m_request = std::vector<std::uint8_t>(RequestBytes, 2);
    std::vector<std::uint8_t> m_reply = std::vector<std::uint8_t>(ReplyBytes);
    pb::Dmx::Universe m_universe;
};

void GetReference(benchmark::State& state)
{
    RawExchange raw(RawExchange::Bytes);
    if (!raw.error.empty()) {
        state.SkipWithError(raw.error.c_str());
        return;
    }
    for (auto _ : state) {
        if (!raw.Exchange()) {
            state.SkipWithError("the raw exchange failed");
            break;
        }
        benchmark::DoNotOptimize(raw.FirstByte());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (RequestBytes + ReplyBytes)));
}

// Both exchanges alternated in short chunks within each iteration, the
// first of them changing every round, so that a load that comes and goes
// falls on both alike: the ratio reference time / our time of the totals,
// of the fastest chunks, and the spread of the rounds' own ratios.
void GetAlternated(benchmark::State& state, RawExchange::Work work)
{
    constexpr int Chunk = 64;
    DmxRig& rig = TheDmxRig();
    if (!rig.error.empty()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    RawExchange raw(work);
    if (!raw.error.empty()) {
        state.SkipWithError(raw.error.c_str());
        return;
    }
    pb::Dmx::Universe universe;
    testsupport::PairedTiming::RunChunks(
        state, [&] { return rig.requester->GetDmxState(BenchNode, 2, universe); }, [&] { return raw.Exchange(); },
        Chunk);
}

} // namespace

BENCHMARK(GetGut)->Name("DmxStateGetRoundTrip/gut")->UseRealTime();
BENCHMARK(GetReference)->Name("DmxStateGetRoundTrip/reference")->UseRealTime();
BENCHMARK_CAPTURE(GetAlternated, bytes, RawExchange::Bytes)->Name("DmxStateGetRoundTrip/alternated")->UseRealTime();
BENCHMARK_CAPTURE(GetAlternated, codec, RawExchange::Codec)
    ->Name("DmxStateGetRoundTrip/alternated_codec")
    ->UseRealTime();
