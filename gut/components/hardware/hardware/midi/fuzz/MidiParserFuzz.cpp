// Received MIDI bytes through the parser. Whatever comes, every message it
// delivers is well formed: a short message has a status byte and data bytes
// below 0x80 and reads back the same when sent again; a system-exclusive
// message runs from 0xF0 to 0xF7 within the buffer; every real-time byte of
// the input comes out as a message of its own; and the input fed in reads
// of any size gives the same messages as byte by byte.

#include "hardware/hardware/midi/midi_message.h"
#include "hardware/hardware/midi/midi_parser.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <algorithm>
#include <string>
#include <vector>

using Hardware::Midi::Parser;
using testsupport::fuzz::Check;

namespace {

class Collector : public Parser::Sink {
public:
    void ShortMessage(std::uint32_t message) override { m_short.push_back(message); }
    void SysExMessage(unsigned char const* bytes, std::uint32_t count) override
    {
        Check(count >= 2 && count <= Parser::MaxSysEx, "system-exclusive length out of bounds");
        Check(bytes[0] == 0xF0 && bytes[count - 1] == 0xF7, "system-exclusive message not framed");
        for (std::uint32_t i = 1; i + 1 < count; ++i)
            Check(bytes[i] < 0x80, "status byte inside a system-exclusive message");
        m_sysEx.emplace_back(bytes, bytes + count);
    }

    std::vector<std::uint32_t> m_short;
    std::vector<std::vector<unsigned char>> m_sysEx;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Collector collector;
    Parser parser(collector);
    std::size_t realTime = 0;
    for (std::size_t i = 0; i < size; ++i) {
        parser.Feed(data[i]);
        realTime += data[i] >= Hardware::Midi::FirstRealTime;
    }

    std::size_t realTimeOut = 0;
    for (std::uint32_t message : collector.m_short) {
        Check((message & 0x80) && message < 0x1000000, "short message without status or with high bits");
        Check(((message >> 8) & 0x80) == 0 && ((message >> 16) & 0x80) == 0, "status byte as data");
        realTimeOut += (message & 0xFF) >= Hardware::Midi::FirstRealTime;
        Hardware::Midi::EncodedShortMessage const e = Hardware::Midi::EncodeShortMessage(message, false, 0);
        Check(e.count >= 1 && e.count <= 3, "delivered message cannot be sent");
        Collector again;
        Parser reparse(again);
        for (unsigned int i = 0; i < e.count; ++i)
            reparse.Feed(e.bytes[i]);
        Check(again.m_short.size() == 1 && again.m_short[0] == message, "message does not read back");
    }
    Check(realTime == realTimeOut, "a real-time byte was lost");

    if (size > 0) {
        std::size_t const read = 1 + data[0] % 64;
        Collector inReads;
        Parser chunked(inReads);
        for (std::size_t at = 0; at < size; at += read)
            chunked.Feed(data + at, std::min(read, size - at));
        Check(inReads.m_short == collector.m_short && inReads.m_sysEx == collector.m_sysEx,
              "reads parse otherwise than single bytes");
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // What the port sends: notes with running status, controllers, system
    // messages, clocks in between, and system-exclusive messages.
    std::vector<std::uint32_t> const messages{0x7F3C90, 0x003C90, 0x7F3E90, 0x6407B0, 0x05C2, 0x4000E1,
                                              0x25F1,   0x2010F2, 0xF8,     0x7F3C90, 0xFE,   0x003C80};
    std::string stream;
    unsigned char last = 0;
    for (std::uint32_t message : messages) {
        Hardware::Midi::EncodedShortMessage const e = Hardware::Midi::EncodeShortMessage(message, true, last);
        stream.append(reinterpret_cast<char const*>(e.bytes + e.offset), e.count);
        if (e.offset == 0)
            last = e.bytes[0];
    }
    seeds.Add("running-status", stream);
    std::string const sysEx = "\xF0\x7E\x7F\x06\x01\xF7";
    seeds.Add("sysex", sysEx);
    seeds.Add("clock-in-sysex", std::string("\xF0\x7E\xF8\x7F\x06\xFE\x01\xF7", 8));
    std::string longest(1, '\xF0');
    longest.append(127, '\x11');
    seeds.Add("longest-sysex", longest + "\xF7");
    seeds.Add("overlong-sysex", longest + "\x11\xF7\x90\x3C\x7F");
}
