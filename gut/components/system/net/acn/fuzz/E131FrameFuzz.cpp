// Datagrams read as E1.31 data packets: whatever the reader takes lies
// inside the datagram and is written back to the same bytes.

#include "system/net/acn/e131_frame.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <algorithm>
#include <vector>

using testsupport::fuzz::Check;
using namespace Acn::E131;

namespace {

// The vector is sized once for the header and the values together, and the length fields follow
// from that size: 512 values give a frame of 638 bytes.
std::vector<std::uint8_t> Encode(FrameHeader const& header, std::span<std::uint8_t const> values)
{
    std::vector<std::uint8_t> frame(Frame::HeaderSize + values.size());
    Frame::WriteHeader(header, frame);
    std::copy(values.begin(), values.end(), frame.begin() + Frame::HeaderSize);
    Frame::WriteLengths(frame);
    return frame;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::span<std::uint8_t const> const datagram(data, size);
    Frame::Decoded const decoded = Frame::Read(datagram);
    // A refusal is a normal outcome for arbitrary input; what is still required is that no values
    // come with it.
    if (decoded.error != Frame::Error::None) {
        Check(decoded.slotValues.empty(), "a refused packet has values");
        return 0;
    }
    // The values must be a view into the input and not a copy: a datagram of 638 bytes gives 512
    // values that start at its byte 126.
    Check(decoded.slotValues.data() == data + Frame::HeaderSize &&
              decoded.slotValues.size() == size - Frame::HeaderSize,
          "the values are not the datagram's");
    Check(decoded.header.sourceName.back() == 0, "the source name runs on");
    std::vector<std::uint8_t> const again = Encode(decoded.header, decoded.slotValues);
    // Only the name's last byte may differ: the reader ends the name there.
    std::vector<std::uint8_t> expected(data, data + size);
    // The name field covers bytes 44 to 107, so this is its last byte.
    expected[44 + 63] = 0;
    Check(again == expected, "a packet read and written again is not the same bytes");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    FrameHeader header;
    header.universe = 7;
    std::copy_n("gut", 3, header.sourceName.begin());
    std::vector<std::uint8_t> values(512);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint8_t>(i);
    seeds.Add("levels-512", Encode(header, values));
    // The one header is carried from seed to seed, so the universe and the name stay, and the
    // terminated packet below still has sequence 9.
    header.startCode = 0xDD;
    header.sequence = 9;
    seeds.Add("priorities-512", Encode(header, std::vector<std::uint8_t>(512, 100)));
    header.startCode = 0;
    header.options = Frame::TerminatedOption;
    seeds.Add("terminated-1", Encode(header, std::vector<std::uint8_t>{0x80}));
}
