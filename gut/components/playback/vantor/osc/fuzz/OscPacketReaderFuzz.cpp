// OSC packets from anyone on the LAN: any bytes. Every message a packet
// gives writes out again and reads back as itself.

#include "playback/vantor/osc/oscpkt.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <sstream>
#include <vector>

// Each message is checked by a round trip: printed, written to a new packet, read back and printed
// again. Failures are reported through Check; the return value is 0 either way.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // A copy of exactly the given length, so the sanitizer sees any read past it.
    std::vector<char> const bytes(data, data + size);
    oscpkt::PacketReader reader(bytes.data(), bytes.size());
    while (oscpkt::Message const* message = reader.popMessage()) {
        testsupport::fuzz::Check(message->isOk(), "only whole messages handed out");
        std::ostringstream text;
        text << *message;
        oscpkt::PacketWriter writer;
        writer.addMessage(*message);
        testsupport::fuzz::Check(writer.isOk(), "a read message writes");
        oscpkt::PacketReader again(writer.packetData(), writer.packetSize());
        oscpkt::Message const* back = again.popMessage();
        // Compares the shape only: address, type tags and argument count. The argument values are
        // left to the comparison of the two texts below.
        testsupport::fuzz::Check(back && back->address() == message->address() &&
                                     back->typeTags() == message->typeTags() &&
                                     back->argumentCount() == message->argumentCount(),
                                 "a written message reads back as itself");
        std::ostringstream backText;
        backText << *back;
        testsupport::fuzz::Check(backText.str() == text.str(), "the same text both ways");
    }
    // The loop ended on a null; a reader that has failed is asked once more and must still give
    // none.
    testsupport::fuzz::Check(reader.isOk() || !reader.popMessage(), "no message of a failed packet");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    oscpkt::Message status("/zub/status/time");
    status.pushStr("12:34:56");
    oscpkt::PacketWriter nested;
    // Two bundles deep, so the corpus starts with a message inside a bundle inside a bundle.
    nested.startBundle().startBundle().addMessage(status).endBundle().endBundle();
    seeds.Add("status-bundle", std::string(nested.packetData(), nested.packetSize()));
    oscpkt::Message fader("/zub/hardware/fader/1");
    fader.pushFloat(0.75f);
    oscpkt::PacketWriter single;
    single.addMessage(fader);
    seeds.Add("fader", std::string(single.packetData(), single.packetSize()));
    // Put together by hand: 4 bytes of address and 12 of tags; 24 zeros for i, f, h and d (4 + 4 +
    // 8 + 8); then 4 for the string and 8 for the blob. T and F add nothing.
    seeds.Add("every-type", std::string("/a\0\0,ifhdsTFb\0\0\0", 16) + std::string(24, '\0') +
                                std::string("hi\0\0\0\0\0\1x\0\0\0", 12));
}
