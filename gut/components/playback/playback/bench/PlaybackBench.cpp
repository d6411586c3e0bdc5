// The two paths a console takes most often on a playback: a warm SetFaderPos
// with its position message sent, beside a hand-written 23-byte encoder with
// sendto and a decoder of the same bytes; and a cached Find among 2,000
// playbacks, beside a lookup in a plain std::map of the same keys.

#include "playback/playback/bench/PlaybackBenchRig.h"
#include "playback/playback/pb_playback_messages.h"

#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"

#include "system/qorlib/byte_order.h"
#include "testsupport/system/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <map>

// Each pair sets a library path against a plain equivalent under one name prefix, with
// per-iteration counters where it reports any. The three benchmarks that use playbacks look at the
// rig's error before anything else and skip if it is set, because ScenePlaybacks needs the started
// library. Whichever of them runs first pays for making the playbacks, outside its timed loop, and
// the others reuse the same handles. The socket reference uses neither the rig nor the playbacks.
GUT_TESTSUPPORT_COUNTING_NEW

namespace {

using namespace playback_bench;

constexpr unsigned int FindPlaybacks = 2000;

// A scene playback whose fader runs a command, as the control library's do.
class FaderPlayback : public pb::Playback {
public:
    explicit FaderPlayback(pb::PlaybackCreateStruct const& create) : pb::Playback(create, pb::ObjCScenePlayback)
    {
        // All instances share the one descriptor, so making 2,000 playbacks builds a single style.
        m_styleDescriptor = Style();
    }

private:
    // One mapping whose fader is an intensity fader, without task data.
    static Comm::ConstObjectRef<Lumadex::MasterDescriptor> const& Style()
    {
        // The lambda runs once, on the first call; the static then holds the reference, so what
        // Style returns stays valid for later playbacks.
        static Comm::ConstObjectRef<Lumadex::MasterDescriptor> const style = [] {
            auto* const descriptor = new Lumadex::MasterDescriptor();
            Lumadex::ControlMapping mapping;
            mapping.controlDescriptors.push_back(
                new Lumadex::ControlDescriptor(Lumadex::PlayBackControl_FADER, Lumadex::PlayBackCommand_I_FADER));
            descriptor->controlMappings.push_back(mapping);
            return Comm::ConstObjectRef<Lumadex::MasterDescriptor>(
                Comm::ObjectRef<Lumadex::MasterDescriptor>(descriptor));
        }();
        return style;
    }
};

// The playbacks of scenes 1 to 2,000, created and cached once.
std::vector<pb::HPlayback> const& ScenePlaybacks()
{
    static std::vector<pb::HPlayback> const handles = [] {
        // Set before the loop below, so that playbacks made through the hook carry the fader
        // style. The lambda captures nothing and stays installed after this function returns.
        pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
            return new FaderPlayback(create);
        };
        std::vector<pb::HPlayback> made;
        // Items count from 1, so item n lands at index n - 1. The find benchmarks rely on this
        // order: index 0 is item 1, index 1999 is item 2,000.
        for (unsigned int item = 1; item <= FindPlaybacks; ++item)
            made.push_back(pb::Playback::FindOrCreate(5, item, false));
        return made;
    }();
    return handles;
}

void FindGut(benchmark::State& state)
{
    if (!TheRig().error.empty()) {
        state.SkipWithError(TheRig().error.c_str());
        return;
    }
    std::vector<pb::HPlayback> const& handles = ScenePlaybacks();
    std::vector<Lumadex::PlayBackDescriptor> keys;
    for (unsigned int item = 1; item <= FindPlaybacks; ++item)
        keys.push_back(pb::MakeDescriptor(5, item));
    std::size_t i = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        pb::HPlayback const found = pb::Playback::Find(keys[i]);
        // Compares object identity, not just validity: the counter reads 1 only if each lookup
        // gave the very playback made for that key.
        hits += found.Get() == handles[i].Get();
        // Walks the keys in order and wraps from 1999 to 0, so successive lookups ask for
        // different playbacks.
        i = (i + 1) % keys.size();
    }
    state.counters["hits"] = double(hits) / double(state.iterations());
}

void FindReference(benchmark::State& state)
{
    if (!TheRig().error.empty()) {
        state.SkipWithError(TheRig().error.c_str());
        return;
    }
    std::vector<pb::HPlayback> const& handles = ScenePlaybacks();
    std::map<Lumadex::PlayBackDescriptor, pb::HPlayback> map;
    std::vector<Lumadex::PlayBackDescriptor> keys;
    for (unsigned int item = 1; item <= FindPlaybacks; ++item) {
        keys.push_back(pb::MakeDescriptor(5, item));
        map[keys.back()] = handles[item - 1];
    }
    std::size_t i = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        auto const found = map.find(keys[i]);
        // Takes a handle of its own, as the loop in FindGut does, so both sides pay for one. A
        // missing key gives an empty handle instead of dereferencing end().
        pb::HPlayback const handle = found == map.end() ? pb::HPlayback() : found->second;
        hits += handle.Get() == handles[i].Get();
        i = (i + 1) % keys.size();
    }
    state.counters["hits"] = double(hits) / double(state.iterations());
}

void SetFaderPosGut(benchmark::State& state)
{
    if (!TheRig().error.empty()) {
        state.SkipWithError(TheRig().error.c_str());
        return;
    }
    pb::HPlayback const playback = ScenePlaybacks().front();
    // A local copy whose address goes into each call below, so it must outlive the loop.
    cloud::Guid const source = playback->guid;
    std::uint32_t position = 0;
    std::size_t moved = 0;
    // Warm: the pools hold their blocks.
    for (int i = 0; i < 64; ++i)
        playback->SetFaderPos(static_cast<std::uint32_t>(0x8000 + i), false, false, &source, 1);
    // Made after the handles and the warm-up, to keep their allocations out of the count.
    testsupport::AllocationCounter allocations;
    for (auto _ : state) {
        // Stays within 16 bits: 0xFFFF is followed by 0. Each call therefore asks for a position
        // other than the last one.
        position = (position + 1) & 0xFFFF;
        moved += playback->SetFaderPos(position, false, false, &source, 1);
    }
    state.counters["moved"] = double(moved) / double(state.iterations());
    state.counters["allocations"] = double(allocations.Count()) / double(state.iterations());
}

// The same 23 bytes by hand, sent to loopback and decoded again.
void SetFaderPosReference(benchmark::State& state)
{
    int const out = socket(AF_INET, SOCK_DGRAM, 0);
    int const in = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left zero, so bind lets the system pick a free one; getsockname then writes it
    // back into the address that sendto uses. The order of the two calls matters.
    if (out < 0 || in < 0 || bind(in, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(in, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        state.SkipWithError("no loopback socket");
        return;
    }
    std::array<std::uint8_t, 6> const node = {0x00, 0x1b, 0x21, 1, 2, 3};
    std::uint32_t position = 0;
    std::uint32_t decoded = 0;
    for (auto _ : state) {
        position = (position + 1) & 0xFFFF;
        // Six node bytes, four big-endian words at 6, 10, 14 and 18, and one last byte at 22 make
        // 6 + 16 + 1 = 23.
        std::array<std::uint8_t, 23> bytes{};
        std::copy(node.begin(), node.end(), bytes.begin());
        qor::put_be32(bytes, 6, 7);
        qor::put_be32(bytes, 10, 1);
        qor::put_be32(bytes, 14, 1000 + position);
        qor::put_be32(bytes, 18, position);
        bytes[22] = 0;
        sendto(out, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
        std::array<std::uint8_t, 64> got{};
        // Blocks until the datagram arrives, so each iteration holds a full round trip and no
        // backlog builds up in the socket.
        ssize_t const n = recv(in, got.data(), got.size(), 0);
        // The buffer is larger than the message, so a longer datagram would show as a different
        // length and not be decoded.
        if (n == 23)
            decoded = qor::get_be32(got, 18);
        // Keeps the compiler from dropping the decode, whose result nothing else reads.
        benchmark::DoNotOptimize(decoded);
    }
    close(out);
    close(in);
}

} // namespace

BENCHMARK(FindGut)->Name("CachedFindAmong2000Playbacks/gut");
BENCHMARK(FindReference)->Name("CachedFindAmong2000Playbacks/reference");
BENCHMARK(SetFaderPosGut)->Name("WarmSetFaderPosSent/gut");
BENCHMARK(SetFaderPosReference)->Name("WarmSetFaderPosSent/reference");
