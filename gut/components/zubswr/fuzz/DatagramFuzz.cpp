// Software reload datagrams from the LAN: any bytes, read as a device
// message and as a repository discover answer.

#include "testsupport/fuzz/FuzzTarget.h"
#include "zubswr/zubswr_message.h"

#include <cstring>

using namespace ZubSwr;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (auto const datagram = DecodeDeviceDatagram(data, size)) {
        // What was read writes back to the bytes it came from.
        auto const again = EncodeDeviceDatagram(datagram->type, datagram->message);
        testsupport::fuzz::Check(std::memcmp(again.data(), data, again.size()) == 0, "device message round trip");
        testsupport::fuzz::Check(datagram->message.GetText().size() <= DeviceMessage::TextSize, "text bound");
    } else {
        testsupport::fuzz::Check(size < DeviceMessage::DatagramSize, "whole message refused");
    }
    DiscoverReply const reply = DecodeDiscoverAnswer(data, size);
    if (reply.status == DiscoverReply::Valid) {
        auto const again = EncodeDiscoverAnswer(reply.value);
        testsupport::fuzz::Check(std::memcmp(again.data(), data, again.size()) == 0, "discover answer round trip");
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    HardwareAddress const address{0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c};
    DeviceMessage message(address, software_id(3, 7, 1, 1546, true), "rx5200 node");
    auto const announce = EncodeDeviceDatagram(AnnounceType, message);
    message.state = StateReload;
    auto const reload = EncodeDeviceDatagram(AnswerType, message);
    auto const answer = EncodeDiscoverAnswer(DiscoverMagic);
    auto const legacy = EncodeLegacyAnswer();
    seeds.Add("announce", std::vector<std::uint8_t>(announce.begin(), announce.end()));
    seeds.Add("reload", std::vector<std::uint8_t>(reload.begin(), reload.end()));
    seeds.Add("discover-answer", std::vector<std::uint8_t>(answer.begin(), answer.end()));
    seeds.Add("legacy-answer", std::vector<std::uint8_t>(legacy.begin(), legacy.end()));
}
