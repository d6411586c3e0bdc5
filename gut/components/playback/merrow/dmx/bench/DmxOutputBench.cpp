// A frame's Transmit of 1,000 Art-Net and 1,000 sACN universes through the
// engine's outputs, each beside raw system calls on the same bytes: one
// sendmmsg of the whole frame and a plain sendto loop, inside a network
// namespace of the benchmark's own whose loopback stands for the fixture
// network. The same frames once more alternated in chunks of a few frames
// with a raw sendmmsg of the bytes the outputs sent, on the endpoint's own
// socket, so that both meet the same load and the same receiving side. And
// the visualiser output's enciphering of 64 universes beside a bare cipher
// loop over the same bytes.

#include "playback/merrow/dmx/DmxArtNetManager.h"
#include "playback/merrow/dmx/DmxOutputAcn.h"
#include "playback/merrow/dmx/DmxOutputArtNet.h"
#include "playback/merrow/dmx/DmxOutputVisualizer.h"
#include "playback/merrow/dmx/bench/BenchLoopback.h"

#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "system/net/acn/e131_stream.h"
#include "system/net/artnet/artnet_adapter.h"
#include "system/net/datagram_batch.h"
#include "testsupport/bench/PairedTiming.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using dmxbench::OnLoopback;
using dmxbench::rig;

constexpr int universes = 1000;
constexpr int visualised = 64;

// Buffers whose 512 channels show a level each.
std::vector<std::unique_ptr<pb::Dmx::Buffer>> Buffers(int count)
{
    std::vector<std::unique_ptr<pb::Dmx::Buffer>> buffers;
    for (int u = 0; u < count; ++u) {
        auto b = std::make_unique<pb::Dmx::Buffer>();
        for (std::uint32_t i = 0; i < 512; ++i) {
            b->m_channels[i].m_source = 1;
            b->m_channels[i].SetSlot(1, static_cast<std::uint8_t>(i + u));
            b->Use(i);
        }
        buffers.push_back(std::move(b));
    }
    return buffers;
}

// The raw forms of a frame: the packets the outputs made, sent by hand.
struct RawFrame {
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<sockaddr_in> to;
    std::vector<iovec> io;
    std::vector<mmsghdr> messages;
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Where the frames leave: the own socket, or an endpoint's.
    int sender = fd;

    void Add(std::uint8_t const* bytes, std::size_t n, Net::HostIp ip, Net::HostPort port)
    {
        packets.emplace_back(bytes, bytes + n);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(ip);
        a.sin_port = htons(port);
        to.push_back(a);
    }
    void Prepare()
    {
        io.resize(packets.size());
        messages.resize(packets.size());
        for (std::size_t i = 0; i < packets.size(); ++i) {
            io[i] = {packets[i].data(), packets[i].size()};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &to[i];
            messages[i].msg_hdr.msg_namelen = sizeof to[i];
            messages[i].msg_hdr.msg_iov = &io[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        int big = 8 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    }
    // The sequence byte moves on, as the outputs' does.
    void Sequence(std::size_t at)
    {
        for (auto& p : packets)
            ++p[at];
    }
    // Datagrams that did not leave, as the outputs count theirs.
    std::int64_t unsent = 0;
    void Batched()
    {
        std::size_t sent = 0;
        while (sent < messages.size()) {
            int const n = ::sendmmsg(sender, messages.data() + sent, unsigned(messages.size() - sent), MSG_DONTWAIT);
            if (n <= 0)
                break;
            sent += std::size_t(n);
        }
        unsent += std::int64_t(messages.size() - sent);
    }
    void Plain()
    {
        for (std::size_t i = 0; i < packets.size(); ++i)
            unsent += ::sendto(sender, packets[i].data(), packets[i].size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr const*>(&to[i]), sizeof to[i]) < 0;
    }
    ~RawFrame() { ::close(fd); }
};

PhysicalDevice::Id ArtNetUniverse(int u)
{
    return PhysicalDevice::ArtNetId(ArtNet::Address(rig, ArtNet::UniverseAddress(std::uint8_t(u))),
                                    PhysicalDevice::DmxArtNetOutput);
}

PhysicalDevice::Id AcnUniverse(int u)
{
    PhysicalDevice::DmxAcnId id(Acn::Address(rig, Acn::UniverseAddress(std::uint16_t(u + 1))));
    id.SetPriority(100);
    return id;
}

// The raw frame of the outputs as they stand after a refresh.
RawFrame ArtNetRaw(std::vector<std::unique_ptr<pb::Dmx::OutputArtNet>> const& outputs)
{
    RawFrame raw;
    for (auto const& o : outputs)
        raw.Add(o->Packet().GetBuffer(), o->Packet().GetSize(), rig, ArtNet::Port);
    raw.Prepare();
    return raw;
}

template <class Output>
std::vector<std::unique_ptr<Output>> Outputs(std::vector<std::unique_ptr<pb::Dmx::Buffer>>& buffers,
                                             PhysicalDevice::Id (*device)(int))
{
    std::vector<std::unique_ptr<Output>> outputs;
    for (int u = 0; u < universes; ++u) {
        outputs.push_back(std::make_unique<Output>(1, device(u), *buffers[std::size_t(u)]));
        outputs.back()->Refresh();
    }
    return outputs;
}

// A frame of the outputs of one protocol as the engine sends it: each
// output's packet, then the batched flush.
template <class Output, PhysicalDevice::Id (*Device)(int)>
void FrameOurs(benchmark::State& state)
{
    if (!OnLoopback([&] {
            auto buffers = Buffers(universes);
            auto outputs = Outputs<Output>(buffers, Device);
            std::int64_t failed = 0;
            for (auto _ : state) {
                for (auto& o : outputs)
                    o->Transmit();
                pb::Dmx::FlushOutputs();
                for (auto const& o : outputs)
                    failed += !o->IsTransmitting();
            }
            state.counters["unsent"] = double(failed);
        }))
        state.SkipWithError("needs a network namespace (root)");
}

template <void (RawFrame::*Send)()>
void ArtNetFrameRaw(benchmark::State& state)
{
    if (!OnLoopback([&] {
            auto buffers = Buffers(universes);
            auto outputs = Outputs<pb::Dmx::OutputArtNet>(buffers, &ArtNetUniverse);
            RawFrame raw = ArtNetRaw(outputs);
            for (auto _ : state) {
                raw.Sequence(12);
                (raw.*Send)();
            }
            state.counters["unsent"] = double(raw.unsent);
        }))
        state.SkipWithError("needs a network namespace (root)");
}

template <void (RawFrame::*Send)()>
void AcnFrameRaw(benchmark::State& state)
{
    if (!OnLoopback([&] {
            auto buffers = Buffers(universes);
            auto outputs = Outputs<pb::Dmx::OutputAcn>(buffers, &AcnUniverse);
            // Packets of the sizes the outputs send; the system pays by size, not by content.
            for (auto& o : outputs)
                o->Transmit();
            RawFrame raw;
            for (auto const& o : outputs) {
                Acn::E131::Stream const& s = o->DmxStream();
                raw.packets.emplace_back(s.GetDmxDataLength() + Acn::E131::Stream::HeaderSize, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(rig);
                a.sin_port = htons(Acn::E131::Port);
                raw.to.push_back(a);
            }
            raw.Prepare();
            pb::Dmx::FlushOutputs();
            for (auto _ : state) {
                raw.Sequence(111);
                (raw.*Send)();
            }
            state.counters["unsent"] = double(raw.unsent);
        }))
        state.SkipWithError("needs a network namespace (root)");
}

// A pairing's chunk: few frames, so that both sides meet the same load.
constexpr std::int64_t chunk_frames = 2;

// The descriptor of the datagram socket bound to the port: the Art-Net
// endpoint's, the only one on it in the benchmark's namespace; -1 for none.
int BoundTo(Net::HostPort port)
{
    for (int fd = 3; fd < 1024; ++fd) {
        sockaddr_in a{};
        socklen_t length = sizeof a;
        int type = 0;
        socklen_t typeLength = sizeof type;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0 && a.sin_family == AF_INET &&
            ntohs(a.sin_port) == port && ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 &&
            type == SOCK_DGRAM)
            return fd;
    }
    return -1;
}

// One frame of the outputs, true when every datagram left.
template <class Output>
bool Frame(std::vector<std::unique_ptr<Output>>& outputs)
{
    for (auto& o : outputs)
        o->Transmit();
    pb::Dmx::FlushOutputs();
    return std::all_of(outputs.begin(), outputs.end(), [](auto const& o) { return o->IsTransmitting(); });
}

// The raw frame's sequence bytes moved on and the frame sent, true when every
// datagram left.
bool RawFrameSent(RawFrame& raw, std::size_t sequenceAt)
{
    std::int64_t const before = raw.unsent;
    raw.Sequence(sequenceAt);
    raw.Batched();
    return raw.unsent == before;
}

void ArtNetFramePaired(benchmark::State& state)
{
    if (!OnLoopback([&] {
            auto buffers = Buffers(universes);
            auto outputs = Outputs<pb::Dmx::OutputArtNet>(buffers, &ArtNetUniverse);
            RawFrame raw = ArtNetRaw(outputs);
            raw.sender = BoundTo(ArtNet::Port);
            if (raw.sender < 0) {
                state.SkipWithError("the Art-Net endpoint has no socket");
                return;
            }
            testsupport::PairedTiming::RunChunks(
                state, [&] { return Frame(outputs); }, [&] { return RawFrameSent(raw, 12); }, chunk_frames);
        }))
        state.SkipWithError("needs a network namespace (root)");
}

// The datagrams of one frame of the outputs, as a receiver on the rig's
// sACN port takes them off the wire; fewer when some did not arrive.
RawFrame AcnReceived(std::vector<std::unique_ptr<pb::Dmx::OutputAcn>>& outputs)
{
    RawFrame raw;
    int const receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    int big = 8 << 20;
    ::setsockopt(receiver, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(rig);
    at.sin_port = htons(Acn::E131::Port);
    if (::bind(receiver, reinterpret_cast<sockaddr const*>(&at), sizeof at) == 0) {
        Frame(outputs);
        std::vector<std::uint8_t> datagram(Net::DatagramBatch::MaxDatagram);
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            pollfd ready{receiver, POLLIN, 0};
            if (::poll(&ready, 1, 1000) != 1)
                break;
            ssize_t const n = ::recv(receiver, datagram.data(), datagram.size(), MSG_DONTWAIT);
            if (n <= 0)
                break;
            raw.Add(datagram.data(), std::size_t(n), rig, Acn::E131::Port);
        }
    }
    ::close(receiver);
    raw.Prepare();
    return raw;
}

void AcnFramePaired(benchmark::State& state)
{
    if (!OnLoopback([&] {
            auto buffers = Buffers(universes);
            auto outputs = Outputs<pb::Dmx::OutputAcn>(buffers, &AcnUniverse);
            RawFrame raw = AcnReceived(outputs);
            Net::Socket const socket = Acn::AcnStreamManager::Get().GetSocket();
            raw.sender = socket.GetDescriptor();
            if (raw.packets.size() != outputs.size() || raw.sender < 0) {
                state.SkipWithError("the outputs' frame did not arrive whole");
                return;
            }
            testsupport::PairedTiming::RunChunks(
                state, [&] { return Frame(outputs); }, [&] { return RawFrameSent(raw, 111); }, chunk_frames);
        }))
        state.SkipWithError("needs a network namespace (root)");
}

PhysicalDevice::Id Visualiser(int u)
{
    PhysicalDevice::VisualizerNetId id(PhysicalDevice::DmxVisualizer);
    id.SetNodeAddress(rig);
    id.SetUniverse(std::uint8_t(u));
    id.SetManufacturerId(std::uint8_t(u % 11));
    return id;
}

// One frame's refresh of 64 visualiser universes: 4,096 cipher blocks.
void VisualiserRefreshOurs(benchmark::State& state)
{
    auto buffers = Buffers(visualised);
    std::vector<std::unique_ptr<pb::Dmx::OutputVisualizer>> outputs;
    for (int u = 0; u < visualised; ++u)
        outputs.push_back(std::make_unique<pb::Dmx::OutputVisualizer>(1, Visualiser(u), *buffers[std::size_t(u)]));
    for (auto _ : state)
        for (auto& o : outputs)
            o->Refresh();
    benchmark::DoNotOptimize(outputs.back()->Packet().GetDmxData());
}

void VisualiserRefreshReference(benchmark::State& state)
{
    auto buffers = Buffers(visualised);
    std::vector<Blowfish_Context> contexts(visualised);
    for (int u = 0; u < visualised; ++u) {
        unsigned char const* entry = BlowfishKeyList[u % 11];
        Blowfish_Init(&contexts[std::size_t(u)], entry + 1, entry[0]);
    }
    std::vector<std::vector<unsigned char>> plain(visualised, std::vector<unsigned char>(512));
    std::vector<std::vector<unsigned char>> out(visualised, std::vector<unsigned char>(512));
    for (auto _ : state)
        for (int u = 0; u < visualised; ++u) {
            for (std::uint32_t i = 0; i < 512; ++i)
                plain[std::size_t(u)][i] = buffers[std::size_t(u)]->OutputLevel(i);
            Blowfish_Data target{512, out[std::size_t(u)].data()};
            Blowfish_Encode(&contexts[std::size_t(u)], plain[std::size_t(u)].data(), 512, &target, 512);
        }
    benchmark::DoNotOptimize(out.back().data());
}

} // namespace

BENCHMARK(FrameOurs<pb::Dmx::OutputArtNet, &ArtNetUniverse>)
    ->Name("ArtNetFrame/gut")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(ArtNetFrameRaw<&RawFrame::Batched>)
    ->Name("ArtNetFrame/reference")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(ArtNetFrameRaw<&RawFrame::Plain>)
    ->Name("ArtNetFrameSendto/reference")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(FrameOurs<pb::Dmx::OutputAcn, &AcnUniverse>)
    ->Name("AcnFrame/gut")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(AcnFrameRaw<&RawFrame::Batched>)->Name("AcnFrame/reference")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(AcnFrameRaw<&RawFrame::Plain>)
    ->Name("AcnFrameSendto/reference")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(ArtNetFramePaired)->Name("ArtNetFrame/paired")->Iterations(200)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(AcnFramePaired)->Name("AcnFrame/paired")->Iterations(200)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(VisualiserRefreshOurs)->Name("VisualiserRefresh/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(VisualiserRefreshReference)->Name("VisualiserRefresh/reference")->Unit(benchmark::kMicrosecond);
