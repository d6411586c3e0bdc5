// SLIP frames arriving in pieces of any size: every packet decoded encodes
// into a frame that decodes to the same packet.

#include "system/net/slip.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <string>

using testsupport::fuzz::Check;

namespace {

std::string Held(Net::SLIP_Base const& slip)
{
    return {reinterpret_cast<char const*>(slip.GetData()), slip.GetSize()};
}

// The packets in the bytes, handed over in pieces of `piece` bytes as a
// socket would; an escape that ends a piece is presented again with the next.
std::vector<std::string> Decode(std::string_view bytes, std::size_t piece)
{
    std::vector<std::string> packets;
    Net::SLIP_Unpack unpack;
    std::string pending;
    while (!bytes.empty() || !pending.empty()) {
        std::string_view const next = bytes.substr(0, piece);
        bytes.remove_prefix(next.size());
        pending.append(next);
        auto const* data = reinterpret_cast<std::uint8_t const*>(pending.data());
        std::size_t used = 0;
        while (used < pending.size()) {
            std::size_t const n = unpack.addData(data + used, pending.size() - used);
            Check(n <= pending.size() - used, "SLIP decoder consumed more than it was given");
            used += n;
            if (unpack.IsPacketComplete()) {
                packets.push_back(Held(unpack));
                unpack.reset();
            } else if (n == 0) {
                break;
            }
        }
        pending.erase(0, used);
        // Only a lone escape byte is ever held back.
        Check(pending.size() <= 1, "SLIP decoder held back more than an escape");
        if (bytes.empty())
            break;
    }
    return packets;
}

std::string Encode(std::string const& packet)
{
    Net::SLIP_Pack pack;
    pack.addData(reinterpret_cast<std::uint8_t const*>(packet.data()), packet.size());
    pack.doneAdding();
    return Held(pack);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::FuzzInput input(data, size);
    std::size_t const piece = input.Byte() % 16 + 1;
    std::string_view const stream = input.Rest();
    for (std::string const& packet : Decode(stream, piece)) {
        std::vector<std::string> const again = Decode(Encode(packet), piece);
        Check(again.size() == 1 && again[0] == packet, "SLIP packet does not survive encoding");
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    std::string const special = "a\xC0"
                                "b\xDB"
                                "c\xDB\xDC\xDD";
    std::string const frames = Encode(special) + Encode("plain") + Encode(std::string(300, '\xC0'));
    for (unsigned piece : {1u, 2u, 16u})
        seeds.Add("frames-piece" + std::to_string(piece), std::string(1, char(piece - 1)) + frames);
    // A stream joined mid-frame, without the leading END.
    seeds.Add("mid-frame", std::string(1, '\x03') + Encode(special).substr(3));
}
