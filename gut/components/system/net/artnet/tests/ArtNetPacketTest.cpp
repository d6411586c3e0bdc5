/*
 * Pins the packet classes down to the byte. Setters are called and the counted bytes compared with
 * hex written out by hand, so a shifted field or a swapped byte order shows at once. Other tests
 * push values past the limits of fields, ports and slots and look at the neighbouring bytes, or
 * build packets from cut datagrams to see that missing bytes read as zero. Validation is checked
 * through its result and through the line it logs, for which a recorder must be alive during the
 * call.
 */
#include "system/net/artnet/artnet_packet.h"

#include "system/application/gutapplication.h"
#include "system/os/osplatform.h"
#include "system/qorlib/text.h"
#include "testsupport/system/HexBytes.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ArtNet;
using Bytes = std::vector<std::uint8_t>;
using testsupport::HexBytes;

// Only the bytes that would be sent; what lies behind them in the buffer is left out.
Bytes Packed(Message const& message)
{
    return Bytes(message.GetBuffer(), message.GetBuffer() + message.GetSize());
}

// Overwrites in place; the part must fit, as the vector does not grow.
void Put(Bytes& bytes, std::size_t at, Bytes const& part)
{
    std::copy(part.begin(), part.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// A received datagram of exactly these bytes.
Message Received(Bytes const& bytes)
{
    Message message;
    // The filling makes stale bytes visible: a packet class that reads past the datagram finds
    // 0xEE and not a harmless zero.
    std::memset(message.GetBuffer(), 0xEE, Message::BufferSize); // stale content
    std::memcpy(message.GetBuffer(), bytes.data(), bytes.size());
    message.SetSize(static_cast<std::uint32_t>(bytes.size()));
    return message;
}

// Compares whole lines, so a message with other numbers in it does not match.
bool Logged(testsupport::ScopedLogRecorder const& log, std::string const& text)
{
    for (std::string const& line : log->Texts())
        if (line == text)
            return true;
    return false;
}

TEST(ArtNetPacketTest, ArtPollIsFourteenBytes)
{
    ArtPoll poll;
    EXPECT_EQ(Packed(poll), HexBytes("41 72 74 2d 4e 65 74 00  00 20  00 0e  00  00"));
    poll.SetReplyUnicast(true);
    poll.SetReplyOnChange(true);
    // Clearing one flag must leave the other set; only bit 1, value 0x02, remains in byte 12.
    poll.SetReplyUnicast(false);
    EXPECT_EQ(Packed(poll)[12], 0x02);
    EXPECT_FALSE(poll.IsReplyUnicast());
    EXPECT_TRUE(poll.IsReplyOnChange());

    qor::text_base<wchar_t> text(128, 0);
    text << poll;
    EXPECT_STREQ(text.c_str(), L"ProtVer = 14, TalkToMe:0 = false, TalkToMe:1 = true");
}

TEST(ArtNetPacketTest, ArtDmxOfAFullUniverseIs530Bytes)
{
    ArtDmx dmx;
    // A new packet has sequence 1 and no slots, so it is just the 18-byte header.
    EXPECT_EQ(Packed(dmx), HexBytes("41 72 74 2d 4e 65 74 00  00 50  00 0e  01  00  00  00  00 00"));
    ASSERT_TRUE(dmx.SetUniverse(UniverseAddress(3, 10)));
    dmx.SetDmxDataLength(512);
    for (std::uint32_t i = 0; i < 512; ++i)
        dmx.SetDmxData(static_cast<std::uint8_t>(i * 7), i);
    dmx.IncrementSequence();

    // The sequence has gone from 1 to 2, 3:10 packs to 0x3a, and the length 512 is sent high byte
    // first as 02 00, while the OpCode has its low byte first.
    Bytes expected = HexBytes("41 72 74 2d 4e 65 74 00  00 50  00 0e  02  00  3a  00  02 00");
    for (std::uint32_t i = 0; i < 512; ++i)
        expected.push_back(static_cast<std::uint8_t>(i * 7));
    EXPECT_EQ(Packed(dmx), expected);
    EXPECT_EQ(dmx.GetSize(), 530u);
    EXPECT_TRUE(dmx.IsValid());
    EXPECT_EQ(dmx.GetUniverse(), UniverseAddress(3, 10));
}

TEST(ArtNetPacketTest, ArtPollReplyIs239BytesFromTheAdapterVersionAndPlatform)
{
    ArtPollReply reply;
    reply.SetAddress(0x0A000005);
    reply.SetMacAddress({0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c});
    reply.SetShortName("node");
    reply.SetLongName("a long name");
    reply.SetPortCount(2);
    reply.SetStyleCode(1);
    reply.SetOutputPortAddress(1, UniverseAddress(0, 5));
    reply.SetInputPortAddress(4, UniverseAddress(15, 15));
    reply.SetPortArtNetTransmitter(1, true);
    reply.SetPortOutputType(1, 0x05);
    reply.SetOutputPortTransmittedData(2, true);

    // Build number and OEM code are asked for at run time, so the expected bytes hold on every
    // platform and for every build.
    std::uint16_t const oem = static_cast<std::uint16_t>(Os::Platform().GetArtNetOemCode());
    std::uint16_t const build = GutApplication::SoftwareVersion.build;
    Bytes expected(239, 0);
    // The address is sent high byte first, but the port low byte first: 36 19 is 0x1936, or 6454.
    Put(expected, 0, HexBytes("41 72 74 2d 4e 65 74 00  00 21  0a 00 00 05  36 19"));
    Put(expected, 16, {std::uint8_t(build >> 8), std::uint8_t(build), 0, 0, std::uint8_t(oem >> 8), std::uint8_t(oem)});
    Put(expected, 22, HexBytes("00 d0 f0 7f"));
    Put(expected, 26, HexBytes("6e 6f 64 65"));
    Put(expected, 44, Bytes{'a', ' ', 'l', 'o', 'n', 'g', ' ', 'n', 'a', 'm', 'e'});
    // Two ports, then one type byte for each of four: 0x45 is the transmitter bit 0x40 together
    // with the output type 0x05.
    Put(expected, 172, HexBytes("00 02  45 00 00 00"));
    // Groups of four bytes, one for each port. Port 2 has sent data (0x80 in byte 183), input port
    // 4 is 15:15 (0xff in byte 189) and output port 1 is 0:5 (byte 190).
    Put(expected, 182, HexBytes("00 80 00 00  00 00 00 ff  05 00 00 00"));
    // The style code, then the MAC address in bytes 201 to 206.
    Put(expected, 200, HexBytes("01  00 1b 21 0a 0b 0c"));
    EXPECT_EQ(Packed(reply), expected);
    EXPECT_TRUE(reply.IsValid());

    qor::text_base<wchar_t> text(512, 0);
    text << reply;
    // The address is printed as a plain decimal number: 0x0A000005 is 167772165.
    std::wstring const expectedText = L"IP Addr = 167772165, Port = 6454, VersInfo = " + std::to_wstring(build) +
                                      L", Oem = " + std::to_wstring(oem) +
                                      L", ShortName = node, LongName = a long name, Report = , NumPorts = 2, "
                                      L"Style = 1, MAC = 00:1b:21:0a:0b:0c";
    EXPECT_EQ(std::wstring(text.c_str()), expectedText);
}

TEST(ArtNetPacketTest, ReplyTextsAndPortsStayInsideTheirFields)
{
    ArtPollReply reply;
    reply.SetShortName(std::string(30, 'x').c_str());
    // The field has 18 bytes from offset 26 on; 17 characters fit and the last byte keeps the
    // zero. Without it the name would run into the long name at offset 44.
    EXPECT_EQ(std::string(reply.GetShortName()), std::string(17, 'x'));
    EXPECT_EQ(reply.GetBuffer()[26 + 17], 0);
    reply.SetLongName(std::string(80, 'y').c_str());
    EXPECT_EQ(std::strlen(reply.GetLongName()), 63u);

    // The counter belongs to the class and is shared by all replies, so it is set to a known value
    // for the text below.
    ArtPollReply::M_statusCounter = 7;
    reply.SetReport(0x0001, std::string(100, 'r').c_str());
    // The prefix with code and counter takes 10 of the 62 characters, which leaves 52 for the
    // message.
    EXPECT_EQ(std::string(reply.GetReport()), "#0001 [7] " + std::string(52, 'r'));
    EXPECT_EQ(std::strlen(reply.GetReport()), 62u);
    reply.ClearReport();
    EXPECT_STREQ(reply.GetReport(), "");

    // Port numbers outside 1 to 4 touch no byte of the packet.
    Bytes const before = Packed(reply);
    // Ports count from 1. Taken as an index, 0 would reach the byte before a port array and 5 the
    // byte behind it.
    for (unsigned int p : {0u, 5u, 200u}) {
        EXPECT_FALSE(reply.SetOutputPortAddress(p, UniverseAddress(1, 1)));
        reply.SetPortArtNetReceiver(p, true);
        reply.SetOutputPortShorted(p, true);
        reply.SetPortOutputType(p, 0x1F);
        EXPECT_FALSE(reply.GetOutputPortAddress(p).IsValid());
        EXPECT_FALSE(reply.IsPortArtNetReceiver(p));
    }
    // An invalid universe is not packed into a port either.
    EXPECT_FALSE(reply.SetOutputPortAddress(1, UniverseAddress()));
    // Compared before the first successful call, so it covers all the refused ones together.
    EXPECT_EQ(Packed(reply), before);
    EXPECT_TRUE(reply.SetOutputPortAddress(1, UniverseAddress(0, 5)));
    EXPECT_EQ(reply.GetBuffer()[190], 0x05);
    EXPECT_EQ(reply.GetOutputPortAddress(1), UniverseAddress(0, 5));
}

TEST(ArtNetPacketTest, SequenceRunsFromOneTo255AndNeverShowsZero)
{
    ArtDmx dmx;
    EXPECT_EQ(dmx.GetSequence(), 1);
    std::vector<int> seen;
    // Starting at 1, the 254th step reaches 255 and the 255th returns to 1. Art-Net uses a
    // sequence of 0 to say that sequencing is off, so it must not turn up in between.
    for (int i = 0; i < 255; ++i) {
        dmx.IncrementSequence();
        seen.push_back(dmx.GetSequence());
    }
    EXPECT_EQ(dmx.GetSequence(), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 0);
    EXPECT_EQ(seen[253], 255);
}

TEST(ArtNetPacketTest, DmxDataStaysInsideTheUniverse)
{
    ArtDmx dmx;
    ASSERT_TRUE(dmx.SetUniverse(UniverseAddress(0, 1)));
    dmx.SetDmxDataLength(512);
    dmx.SetDmxData(9, 0);
    dmx.ClearDmxData();
    EXPECT_EQ(dmx.GetDmxData(0u), 0);
    EXPECT_EQ(dmx.GetDmxDataLength(), 0) << "the Length field agrees with the size";
    EXPECT_EQ(dmx.GetSize(), ArtDmx::HeaderSize);

    // No slot, length or copy reaches past slot 511.
    dmx.SetDmxDataLength(600);
    EXPECT_EQ(dmx.GetDmxDataLength(), 512);
    EXPECT_EQ(dmx.GetSize(), 530u);
    // Slot 512 would be byte 530, the first one behind a full universe, which is read back below.
    EXPECT_FALSE(dmx.SetDmxData(1, 512));
    EXPECT_FALSE(dmx.SetDmxData(1, 1453));
    EXPECT_EQ(dmx.GetBuffer()[530], 0);
    // Far more than a universe: the first 512 bytes are taken and the rest is dropped.
    Bytes big(2000, 0xAB);
    dmx.SetDmxData(big.data(), static_cast<std::uint32_t>(big.size()));
    EXPECT_EQ(dmx.GetDmxData(511u), 0xAB);
    EXPECT_EQ(dmx.GetBuffer()[530], 0);

    ArtCommand command;
    command.SetCommandDataLength(5000);
    // The length is capped so that header and data together just fill the buffer.
    EXPECT_EQ(command.GetSize(), Message::BufferSize);
}

TEST(ArtNetPacketTest, AnOddLengthLeavesWithOneZeroSlotMore)
{
    struct Case {
        std::uint32_t set;
        std::uint16_t length;
    };
    // Odd lengths round up to the next even one, 3 to 4 and 511 to 512. The limit wins over
    // rounding: 513 becomes 512 and not 514.
    Case const cases[] = {{0, 0}, {1, 2}, {2, 2}, {3, 4}, {24, 24}, {511, 512}, {512, 512}, {513, 512}};
    for (Case const& c : cases) {
        ArtDmx dmx;
        ASSERT_TRUE(dmx.SetUniverse(UniverseAddress(0, 3)));
        // Without this the added slot would be zero already, and the test would pass even if
        // nobody cleared it.
        for (std::uint32_t i = 0; i < ArtDmx::MaxSlots; ++i)
            dmx.SetDmxData(0xAB, i); // what an earlier frame left
        dmx.SetDmxDataLength(c.set);
        EXPECT_EQ(dmx.GetDmxDataLength(), c.length) << c.set;
        EXPECT_EQ(dmx.GetSize(), ArtDmx::HeaderSize + c.length) << c.set;
        // Only where a slot was added: for length 1 that is slot 1. The case of 513 is left out,
        // as it was cut and has no added slot.
        if (c.length != c.set && c.set <= ArtDmx::MaxSlots) {
            EXPECT_EQ(dmx.GetDmxData(c.set), 0) << c.set;
        }
    }

    ArtDmx one;
    ASSERT_TRUE(one.SetUniverse(UniverseAddress(0, 3)));
    // The length comes before the data, as setting it clears the added slot: one slot of 0xff
    // leaves as ff 00.
    one.SetDmxDataLength(1);
    one.SetDmxData(0xFF, 0);
    EXPECT_EQ(Packed(one), HexBytes("41 72 74 2d 4e 65 74 00 00 50 00 0e 01 00 03 00 00 02 ff 00"));
    EXPECT_TRUE(one.IsValid());
}

TEST(ArtNetPacketTest, AnInvalidUniverseIsNeverPackedAsUniverseOneZero)
{
    ArtDmx dmx;
    dmx.SetDmxDataLength(512);
    testsupport::ScopedLogRecorder log;
    EXPECT_FALSE(dmx.SetUniverse(UniverseAddress()));
    // An invalid address is 16:16. Packed without a check, 16 * 16 + 16 is 0x110, whose low byte
    // 0x10 is the valid address 1:0.
    EXPECT_NE(dmx.GetBuffer()[14], 0x10);
    EXPECT_FALSE(dmx.IsValid());
    EXPECT_TRUE(Logged(log, "Universe field validation failure"));
    // The real 1:0 has just that byte and must still be accepted.
    EXPECT_TRUE(dmx.SetUniverse(UniverseAddress(1, 0)));
    EXPECT_TRUE(dmx.IsValid());
    EXPECT_EQ(dmx.GetBuffer()[14], 0x10);
}

TEST(ArtNetPacketTest, ValidationNamesTheFirstFailingField)
{
    auto dmxWithLength = [](std::uint32_t n) {
        ArtDmx dmx;
        dmx.SetUniverse(UniverseAddress(0, 0));
        dmx.SetDmxDataLength(n);
        return dmx;
    };
    ArtDmx empty = dmxWithLength(0);
    ArtDmx overlong = dmxWithLength(512);
    // Written straight into the buffer, since the setter would cap the length at 512.
    overlong.GetBuffer()[16] = 0x02; // 513 written by a peer
    overlong.GetBuffer()[17] = 0x01;
    ArtPoll old;
    old.SetVersion(13);
    ArtPoll wrongId;
    wrongId.GetBuffer()[0] = 'a';
    ArtPollReply notAReply;
    notAReply.SetOpCode(Message::OpDmx);

    struct Case {
        char const* name;
        // Points at the local packets above, which must outlive the table.
        Message const* packet;
        char const* logged; // null: valid
    };
    ArtPoll poll;
    ArtCommand command;
    Case const cases[] = {
        {"poll", &poll, nullptr},
        {"command", &command, nullptr},
        {"dmx of 513", &overlong, "Data field length 513 is out of bounds"},
        {"dmx of 0", &empty, "Data field length 0 is out of bounds"},
        {"poll of version 13", &old, "Version field validation failure"},
        {"poll with a wrong ID", &wrongId, "ID field validation failure"},
        {"reply with another OpCode", &notAReply, "OpCode field validation failure"},
    };
    for (Case const& c : cases) {
        // A new recorder for each case, so that a line logged for one packet cannot satisfy the
        // next.
        testsupport::ScopedLogRecorder log;
        EXPECT_EQ(c.packet->IsValid(), c.logged == nullptr) << c.name;
        if (c.logged) {
            EXPECT_TRUE(Logged(log, c.logged)) << c.name;
        }
    }
}

TEST(ArtNetPacketTest, ReceivedPacketsAreReadOnlyAsFarAsTheDatagram)
{
    // A 20-byte ArtDmx: slots 0 and 1 arrived, the rest reads as 0.
    Message const shortDmx = Received(HexBytes("41 72 74 2d 4e 65 74 00 00 50 00 0e 05 00 01 00 02 00 2a 2b"));
    ArtDmx const dmx(shortDmx);
    EXPECT_EQ(dmx.GetSize(), 20u);
    EXPECT_EQ(dmx.GetDmxData(1u), 0x2b);
    // Received left 0xEE in these places, so the zero comes from building the ArtDmx.
    EXPECT_EQ(dmx.GetDmxData(2u), 0);
    EXPECT_EQ(dmx.GetBuffer()[20], 0);

    // A reply cut after its short name leaves no stale byte behind; a name
    // that fills its field without a zero ends inside it.
    Bytes cut = HexBytes("41 72 74 2d 4e 65 74 00 00 21 0a 00 00 09");
    // 44 bytes end exactly with the short name field, 26 + 18, and every byte from 14 on is an n,
    // so the name has no zero of its own.
    cut.resize(44, 'n');
    ArtPollReply const reply(Received(cut));
    // The eighteenth character gives way to the terminating zero.
    EXPECT_EQ(std::string(reply.GetShortName()), std::string(17, 'n'));
    EXPECT_STREQ(reply.GetLongName(), "");
    EXPECT_EQ(reply.GetMacAddress(), (Os::NetworkAdapter::HardwareAddress{}));
}

TEST(ArtNetPacketTest, HexDumpShowsTheCountedBytes)
{
    ArtPoll poll;
    qor::text_base<char> text(128, 0);
    // The cast selects the output operator of the base class, which dumps bytes; ArtPoll's own
    // prints the fields by name. Each byte takes three characters, with a space after the last one
    // too.
    text << static_cast<Message const&>(poll);
    EXPECT_STREQ(text.c_str(), "41 72 74 2d 4e 65 74 00 00 20 00 0e 00 00 ");
}

} // namespace
