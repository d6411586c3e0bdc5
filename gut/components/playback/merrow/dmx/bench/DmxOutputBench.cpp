// A frame's Transmit of 1,000 Art-Net and 1,000 sACN universes through the
// engine's outputs, each beside raw system calls on the same bytes: one
// sendmmsg of the whole frame and a plain sendto loop, inside a network
// namespace of the benchmark's own whose loopback stands for the fixture
// network. And the visualiser output's enciphering of 64 universes beside a
// bare cipher loop over the same bytes.

#include "playback/merrow/dmx/DmxArtNetManager.h"
#include "playback/merrow/dmx/DmxOutputAcn.h"
#include "playback/merrow/dmx/DmxOutputArtNet.h"
#include "playback/merrow/dmx/DmxOutputVisualizer.h"
#include "playback/merrow/dmx/bench/BenchLoopback.h"

#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "system/net/artnet/artnet_adapter.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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
            int const n = ::sendmmsg(fd, messages.data() + sent, unsigned(messages.size() - sent), MSG_DONTWAIT);
            if (n <= 0)
                break;
            sent += std::size_t(n);
        }
        unsent += std::int64_t(messages.size() - sent);
    }
    void Plain()
    {
        for (std::size_t i = 0; i < packets.size(); ++i)
            unsent += ::sendto(fd, packets[i].data(), packets[i].size(), MSG_DONTWAIT,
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
BENCHMARK(VisualiserRefreshOurs)->Name("VisualiserRefresh/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(VisualiserRefreshReference)->Name("VisualiserRefresh/reference")->Unit(benchmark::kMicrosecond);
