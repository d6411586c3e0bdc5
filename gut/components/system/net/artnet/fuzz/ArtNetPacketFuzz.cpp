// Datagrams arriving on the Art-Net port: acceptance takes any bytes, and
// whatever it accepts the controller's dispatch reads only inside the
// datagram.

#include "system/net/artnet/artnet_acceptance.h"
#include "system/net/artnet/artnet_server.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <cstring>

using testsupport::fuzz::Check;

namespace {

// Turns the fuzzer's input into a message as a socket read would: input beyond the buffer is cut
// off, and the size says how many bytes count.
ArtNet::Message Received(std::uint8_t const* data, std::size_t size)
{
    ArtNet::Message message;
    std::size_t const n = size < ArtNet::Message::BufferSize ? size : ArtNet::Message::BufferSize;
    std::memcpy(message.GetBuffer(), data, n);
    message.SetSize(static_cast<std::uint32_t>(n));
    return message;
}

// Exactly the counted bytes of any packet type, taken through the base class.
std::vector<std::uint8_t> Bytes(ArtNet::Message const& m)
{
    return {m.GetBuffer(), m.GetBuffer() + m.GetSize()};
}

} // namespace

// A failed Check is the finding; the return value is 0 on each path, whether the input was refused
// or read to its end.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    ArtNet::Message const message = Received(data, size);
    // As the listener hands datagrams on: only what acceptance takes.
    if (!ArtNet::Accept({message.GetBuffer(), message.GetSize()}).IsAccepted())
        return 0;
    // Made once, on the first accepted input, and shared by all later ones.
    static ArtNet::Server server;
    // Not started: a poll's answer is refused, the signals still go out.
    server.Process(message, 0x0A000009);
    switch (message.GetOpCode()) {
    case ArtNet::Message::OpDmx: {
        ArtNet::ArtDmx const dmx(message);
        // Acceptance refuses an ArtDmx for another Net, so only Net 0 can get here.
        Check(dmx.GetNet() == 0, "an ArtDmx of another Net was accepted");
        // The announced length must be covered by bytes that arrived: with 3 slots the datagram
        // needs at least HeaderSize + 3 bytes.
        Check(ArtNet::ArtDmx::HeaderSize + dmx.GetDmxDataLength() <= dmx.GetSize(),
              "an ArtDmx longer than its datagram was accepted");
        // Starts at the first slot that did not arrive, 2 for a datagram of 20 bytes. The check
        // above ensures the subtraction does not wrap below zero.
        for (std::uint32_t i = dmx.GetSize() - ArtNet::ArtDmx::HeaderSize; i < ArtNet::ArtDmx::MaxSlots; ++i)
            Check(dmx.GetDmxData(i) == 0, "a slot past the datagram reads as data");
        // An odd length is read as it stands, and never sent as it came.
        ArtNet::ArtDmx resent;
        // Passing a received length of 3 through the setter must give 4: even, and not shorter
        // than what came.
        resent.SetDmxDataLength(dmx.GetDmxDataLength());
        Check(resent.GetDmxDataLength() % 2 == 0 && resent.GetDmxDataLength() >= dmx.GetDmxDataLength(),
              "an ArtDmx would leave with an odd length");
        break;
    }
    case ArtNet::Message::OpPollReply: {
        ArtNet::ArtPollReply const reply(message);
        // A length below the field size shows that the terminating zero lies inside the field.
        Check(std::strlen(reply.GetShortName()) < ArtNet::ArtPollReply::ShortNameSize, "short name runs on");
        Check(std::strlen(reply.GetLongName()) < ArtNet::ArtPollReply::LongNameSize, "long name runs on");
        Check(std::strlen(reply.GetReport()) < ArtNet::ArtPollReply::ReportSize, "report runs on");
        // Acceptance also takes replies shorter than Size; the fields they lack must read as zero,
        // not as leftovers.
        for (std::uint32_t i = reply.GetSize(); i < ArtNet::ArtPollReply::Size; ++i)
            Check(reply.GetBuffer()[i] == 0, "a reply byte past the datagram is not zero");
        break;
    }
    // Polls, commands and other OpCodes have been through Process already, and nothing more is
    // checked for them.
    default:
        break;
    }
    return 0;
}

// Valid packets of each kind to start from, so that mutation begins behind the ID and OpCode tests
// instead of having to find them.
void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    ArtNet::ArtPoll poll;
    poll.SetReplyUnicast(true);
    seeds.Add("poll", Bytes(poll));
    ArtNet::ArtPollReply reply;
    reply.SetShortName("node");
    reply.SetLongName("a node of the rig");
    reply.SetOutputPortAddress(1, ArtNet::UniverseAddress(0, 5));
    seeds.Add("reply", Bytes(reply));
    ArtNet::ArtDmx dmx;
    dmx.SetUniverse(ArtNet::UniverseAddress(2, 3));
    dmx.SetDmxDataLength(512);
    for (std::uint32_t i = 0; i < 512; ++i)
        dmx.SetDmxData(std::uint8_t(i), i);
    seeds.Add("dmx-512", Bytes(dmx));
    // The same packet cut to 24 slots, which also shrinks the counted size to 42 bytes.
    dmx.SetDmxDataLength(24);
    seeds.Add("dmx-24", Bytes(dmx));
    ArtNet::ArtCommand command;
    std::uint8_t const text[] = "SwoutText=Playback&";
    // Leaves out the literal's terminating zero: 19 of its 20 bytes are sent.
    command.SetCommandDataLength(sizeof text - 1);
    command.SetCommandData(text, sizeof text - 1);
    seeds.Add("command", Bytes(command));
}
