// The Art-Net input over any datagram, viewed as the ArtDmx the listener
// hands it: only a packet of its universe changes the input bytes, and
// then to the packet's count and zeros after them.

#include "playback/merrow/dmx/DmxInputArtNet.h"

#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <algorithm>
#include <array>
#include <memory>

namespace {

// The rig listens to universe 5. The seeds build packets for 5 and for 6, so both branches of the
// check below start with an example.
ArtNet::UniverseAddress const input_universe(0, 5);

struct InputRig {
    pb::Dmx::Buffer buffer;
    pb::Dmx::InputArtNet input{
        1, PhysicalDevice::ArtNetId(ArtNet::Address(0x0A000001, input_universe), PhysicalDevice::DmxArtNetInput),
        buffer};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // Built once and kept for the life of the process, so levels carry over from one input to the
    // next.
    static InputRig* const rig = new InputRig;
    ArtNet::Message message;
    // A datagram longer than the message's buffer is cut, so the copy cannot run past it.
    std::size_t const n = std::min<std::size_t>(size, ArtNet::Message::BufferSize);
    std::copy(data, data + n, message.GetBuffer());
    message.SetSize(static_cast<std::uint32_t>(n));
    ArtNet::ArtDmx const dmx(message);
    // The levels left by earlier inputs. A packet for another universe has to leave exactly these,
    // which need not be zeros.
    std::array<std::uint8_t, 512> before{};
    for (std::uint32_t i = 0; i < 512; ++i)
        before[i] = rig->buffer.m_channels[i].GetSlot(3);
    rig->input.processDmx(dmx, 0x0A000002);
    // The packet reaches the channels at the refresh, so the levels are compared after it.
    rig->input.Refresh();
    bool const ours = dmx.GetUniverse() == input_universe;
    // Bytes present after the 18-byte header. The comparison keeps a short datagram from wrapping
    // the unsigned subtraction: 20 bytes hold 2 slots, 10 bytes hold 0.
    std::uint32_t const held = n > ArtNet::ArtDmx::HeaderSize ? static_cast<std::uint32_t>(n) - 18 : 0;
    // The smallest of the three bounds wins: a packet that declares 512 slots but holds 2 counts
    // as 2. It also keeps data[18 + i] inside the input.
    std::uint32_t const count = std::min<std::uint32_t>({dmx.GetDmxDataLength(), held, 512});
    for (std::uint32_t i = 0; i < 512; ++i) {
        std::uint8_t const now = rig->buffer.m_channels[i].GetSlot(3);
        if (!ours)
            testsupport::fuzz::Check(now == before[i], "another universe changes nothing");
        else
            testsupport::fuzz::Check(now == (i < count ? data[18 + i] : 0), "the count, then zeros");
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    for (std::uint32_t const length : {2u, 100u, 512u}) {
        ArtNet::ArtDmx dmx;
        dmx.SetUniverse(input_universe);
        dmx.SetDmxDataLength(length);
        for (std::uint32_t i = 0; i < length; ++i)
            dmx.SetDmxData(static_cast<std::uint8_t>(i + 1), i);
        seeds.Add("dmx-" + std::to_string(length),
                  std::string_view(reinterpret_cast<char const*>(dmx.GetBuffer()), dmx.GetSize()));
    }
    // Seeds the branch where nothing may change.
    ArtNet::ArtDmx other;
    other.SetUniverse(ArtNet::UniverseAddress(0, 6));
    other.SetDmxDataLength(512);
    seeds.Add("other-universe", std::string_view(reinterpret_cast<char const*>(other.GetBuffer()), other.GetSize()));
}
