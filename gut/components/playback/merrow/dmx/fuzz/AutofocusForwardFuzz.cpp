// The visualiser link's forwarding over any datagram on its port: every
// command becomes one LAN record, whose payload length is what it holds.

#include "playback/merrow/dmx/DmxArtNetManager.h"

#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    ArtNet::Message message;
    // The cut to the buffer's size also makes n the packet length that the payload check relies
    // on.
    std::size_t const n = std::min<std::size_t>(size, ArtNet::Message::BufferSize);
    std::copy(data, data + n, message.GetBuffer());
    message.SetSize(static_cast<std::uint32_t>(n));
    // The whole path of the listener: signal, base handling or forwarding.
    pb::Dmx::DmxVisualizerNetManager::Get().Process(message, 0x0A000002);

    testsupport::ByteStream out;
    pb::Dmx::DmxVisualizerNetManager::WriteAutofocus(out, message);
    std::vector<std::uint8_t> const& bytes = out.Bytes();
    // This has to hold before the fixed offsets are read: 2 bytes of type, 14 of guid, 2 of
    // command and 4 of length make 22.
    testsupport::fuzz::Check(bytes.size() >= 22, "type, guid and record");
    testsupport::fuzz::Check(bytes[0] == 0xA0 && bytes[1] == 0x06, "the type");
    // The length is stored high byte first, so 00 00 00 03 reads as 3.
    std::uint32_t const length =
        std::uint32_t(bytes[18]) << 24 | std::uint32_t(bytes[19]) << 16 | std::uint32_t(bytes[20]) << 8 | bytes[21];
    testsupport::fuzz::Check(bytes.size() == 22 + length, "the payload its length says");
    // A payload is wrapped in 16 header bytes, 4 skipped bytes and 5 bytes of message framing. A
    // packet of 28 bytes can thus carry 3. The floor of 25 lets shorter packets pass with a length
    // of 0.
    testsupport::fuzz::Check(length + 16 + 4 + 5 <= std::max<std::size_t>(n, 25), "no payload past the packet");
    if (bytes[16] == 0x7F && bytes[17] == 0x7F)
        testsupport::fuzz::Check(length == 0, "the no-message record");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // A valid message with the payload 41 42 43, so that mutation starts from a command that gets
    // past the checksum.
    std::vector<std::uint8_t> const autofocus{1, 2, 3, 4, 0x01, 0x00, 0x02, 0x41, 0x42, 0x43, 0x36, 0xF7};
    ArtNet::ArtCommand command;
    command.SetCommandData(autofocus.data(), static_cast<std::uint32_t>(autofocus.size()));
    command.SetCommandDataLength(static_cast<std::uint32_t>(autofocus.size()));
    seeds.Add("command", std::string_view(reinterpret_cast<char const*>(command.GetBuffer()), command.GetSize()));
    ArtNet::ArtPoll const poll;
    seeds.Add("poll", std::string_view(reinterpret_cast<char const*>(poll.GetBuffer()), poll.GetSize()));
}
