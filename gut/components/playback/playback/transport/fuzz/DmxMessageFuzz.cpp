// The remote DMX state's readers of a peer's bytes, after the LAN header:
// the first byte picks 0 a get request's target, 1 a set request, 2 a
// reply's universe; the rest is the input. What reads whole writes back the
// same bytes.

#include "playback/playback/transport/pb_dmx.h"
#include "playback/playback/transport/pb_dmx_messages.h"

#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills the sender's place in the written requests. Its value doesn't affect the checks, which
// skip the 17 bytes in front of the body.
Gut::Guid const DmxFuzzSender(19, 1, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 1, 2, 3}));

Bytes UniverseOf(pb::Dmx::Universe const& universe)
{
    testsupport::ByteStream out;
    out << universe;
    return out.Bytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // An empty input has no selector byte, so this must come before data[0] is read.
    if (size < 1)
        return 0;
    Bytes const input(data + 1, data + size);
    testsupport::ByteStream in(input);
    std::uint32_t node = 0;
    VirtualDevice::Index output = 0;
    pb::Dmx::Universe state;
    switch (data[0]) {
    case 0:
        // A refused input is a normal outcome and goes unchecked. An accepted one must be
        // rewritten to exactly the same bytes, so a reader that ignored a seventh byte after the
        // six of a get would fail here.
        if (pb::Dmx::ReadGetRequest(in, node, output)) {
            testsupport::ByteStream out;
            pb::Dmx::WriteGetRequest(out, DmxFuzzSender, node, output);
            testsupport::fuzz::Check(Bytes(out.Bytes().begin() + 17, out.Bytes().end()) == input, "get round trip");
        }
        break;
    case 1:
        if (pb::Dmx::ReadSetRequest(in, node, output, state)) {
            testsupport::ByteStream out;
            pb::Dmx::WriteSetRequest(out, DmxFuzzSender, node, output, state);
            testsupport::fuzz::Check(input == Bytes(out.Bytes().begin() + 17, out.Bytes().end()), "set round trip");
            // The count comes from the peer's bytes, so an accepted set must not claim more
            // channels than the universe holds.
            testsupport::fuzz::Check(state.m_active <= pb::Dmx::Universe::ChannelCount, "at most 512 in use");
        }
        break;
    case 2:
        // The reply's state is compared whole, with no 17 bytes to skip, because UniverseOf writes
        // the universe alone.
        if (pb::Dmx::ReadReplyState(in, state))
            testsupport::fuzz::Check(input == UniverseOf(state), "reply round trip");
        break;
    default:
        break;
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    pb::Dmx::Universe universe;
    universe.m_active = 2;
    universe[0].m_source = 0;
    universe[0].SetSlot(0, 255);
    universe[1].m_source = 5;
    universe[1].m_patchId = 44;
    Bytes const state = UniverseOf(universe);
    // After the selector 0 come the node, 12, in four bytes and the output, 2, in two, high byte
    // first.
    seeds.Add("get", Bytes{0, 0, 0, 0, 12, 0, 2});
    Bytes set = {1, 0, 0, 0, 12, 0, 2};
    set.insert(set.end(), state.begin(), state.end());
    seeds.Add("set", set);
    Bytes reply = {2};
    reply.insert(reply.end(), state.begin(), state.end());
    seeds.Add("reply", reply);
}
