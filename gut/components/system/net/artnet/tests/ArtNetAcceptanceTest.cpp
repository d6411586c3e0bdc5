/*
 * Checks what Accept makes of raw datagrams: the refusal it names, the OpCode it read and whether
 * the two agree with IsAccepted. The first test starts from one valid ArtDmx, reply and command
 * and damages a single property for each case, so that the expected refusal can have only one
 * cause. The second test goes the other way and feeds Accept the bytes the packet classes write
 * themselves, so writer and acceptance cannot drift apart unnoticed.
 */
#include "system/net/artnet/artnet_acceptance.h"

#include "system/net/artnet/artnet_packet.h"

#include "testsupport/system/HexBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace ArtNet;
using Bytes = std::vector<std::uint8_t>;
using testsupport::HexBytes;

// The first n bytes; n must not exceed the size.
Bytes Cut(Bytes const& bytes, std::size_t n)
{
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST(ArtNetAcceptanceTest, CompleteNetZeroPacketsAreTakenAndTheRestRefusedWithTheirFault)
{
    // An ArtDmx of two slots for 0:1.
    Bytes const dmx = HexBytes("41 72 74 2d 4e 65 74 00 00 50 00 0e 01 00 01 00 00 02 07 08");
    // Works on a copy, so the valid packet stays intact for the other cases.
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes b = dmx;
        b[at] = value;
        return b;
    };
    // All zero behind the ID and OpCode: the cases need only the length to be right, not the
    // fields.
    Bytes reply(239, 0);
    Bytes const replyHeader = HexBytes("41 72 74 2d 4e 65 74 00 00 21");
    std::copy(replyHeader.begin(), replyHeader.end(), reply.begin());
    Bytes odd = HexBytes("41 72 74 2d 4e 65 74 00 00 50 00 0e 01 00 01 00 00 03 07 08 09");
    // The length field is sent high byte first: 0x02 and 0x01 make 513. The data is extended to
    // 513 slots as well, so that the length is refused for being out of range and not for missing
    // bytes.
    Bytes longDmx = with(16, 0x02);
    longDmx[17] = 0x01; // 513 slots
    longDmx.resize(18 + 513, 0);
    Bytes const command = HexBytes("41 72 74 2d 4e 65 74 00 00 24 00 0e 00 00 00 02 41 42");

    struct Case {
        char const* name;
        Bytes bytes;
        // 0 where the datagram is refused before its OpCode is read, because it is too short or
        // has the wrong ID.
        std::uint16_t opCode;
        Refusal refusal;
    };
    // Byte 15 holds the Net and byte 17 the low byte of the length. Setting the latter to 3 while
    // two slots are present gives DmxTruncated; cutting at 15 bytes ends inside the 18-byte header
    // and gives DmxCut instead.
    Case const cases[] = {
        {"dmx", dmx, Message::OpDmx, Refusal::None},
        {"dmx of an odd length, read as it stands", odd, Message::OpDmx, Refusal::None},
        {"dmx with more bytes than its length", HexBytes("41 72 74 2d 4e 65 74 00 00 50 00 0e 01 00 01 00 00 01 07 08"),
         Message::OpDmx, Refusal::None},
        {"dmx on Net 1", with(15, 0x01), Message::OpDmx, Refusal::DmxOtherNet},
        {"dmx longer than the datagram", with(17, 0x03), Message::OpDmx, Refusal::DmxTruncated},
        {"dmx of no slot", with(17, 0x00), Message::OpDmx, Refusal::DmxLength},
        {"dmx of 513 slots", longDmx, Message::OpDmx, Refusal::DmxLength},
        {"dmx cut in its header", Cut(dmx, 15), Message::OpDmx, Refusal::DmxCut},
        {"wrong ID", with(3, 'X'), 0, Refusal::NoId},
        {"ID alone", Cut(dmx, 8), 0, Refusal::Short},
        {"nothing", {}, 0, Refusal::Short},
        {"poll", HexBytes("41 72 74 2d 4e 65 74 00 00 20 00 0e 00 00"), Message::OpPoll, Refusal::None},
        {"poll cut", HexBytes("41 72 74 2d 4e 65 74 00 00 20 00 0e"), Message::OpPoll, Refusal::PollCut},
        {"full reply", reply, Message::OpPollReply, Refusal::None},
        {"first reply form", Cut(reply, 207), Message::OpPollReply, Refusal::None},
        {"reply cut in its names", Cut(reply, 120), Message::OpPollReply, Refusal::ReplyCut},
        {"command", command, Message::OpCommand, Refusal::None},
        {"command cut in its header", Cut(command, 15), Message::OpCommand, Refusal::CommandCut},
        {"command longer than the datagram", HexBytes("41 72 74 2d 4e 65 74 00 00 24 00 0e 00 00 00 09 41 42"),
         Message::OpCommand, Refusal::CommandTruncated},
        {"another OpCode, passed over by the receiver", HexBytes("41 72 74 2d 4e 65 74 00 00 97 00 0e"), 0x9700,
         Refusal::None},
    };
    for (Case const& c : cases) {
        Acceptance const a = Accept(c.bytes);
        EXPECT_EQ(a.refusal, c.refusal) << c.name << ": " << Describe(a.refusal);
        EXPECT_EQ(a.opCode, c.opCode) << c.name;
        // Acceptance must follow from the refusal alone; an OpCode the receiver does not handle is
        // still accepted.
        EXPECT_EQ(a.IsAccepted(), c.refusal == Refusal::None) << c.name;
    }
}

TEST(ArtNetAcceptanceTest, WhatThePacketsWriteIsTaken)
{
    ArtDmx dmx;
    dmx.SetUniverse(UniverseAddress(0, 3));
    dmx.SetDmxDataLength(512);
    ArtCommand command;
    std::uint8_t const text[] = "SwoutText=Playback&";
    command.SetCommandDataLength(sizeof text - 1);
    command.SetCommandData(text, sizeof text - 1);
    ArtPoll const poll;
    // The element type is spelled out because the three pointers have different types and none
    // could be deduced.
    for (Message const* m : std::initializer_list<Message const*>{&dmx, &command, &poll}) {
        Acceptance const a = Accept({m->GetBuffer(), m->GetSize()});
        EXPECT_TRUE(a.IsAccepted()) << Describe(a.refusal);
        // The OpCode Accept reads from the bytes must be the one the packet reports of itself.
        EXPECT_EQ(a.opCode, m->GetOpCode());
    }
}

} // namespace
