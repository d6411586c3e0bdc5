/*
 * Checks what a stream keeps in its packet buffer, without sending, and how an address moves its
 * multicast group with its universe. Each stream test calls BeginMessage first, since the header
 * and the slots exist only from then on, and reads the packet back through the stream's byte
 * access or its getters. Together the tests fix the byte layout, the limits of the header fields
 * and the growth of the slot data.
 */
#include "system/net/acn/e131_stream.h"

#include "system/qorlib/exception.h"
#include "system/qorlib/text.h"
#include "testsupport/system/HexBytes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Acn::E131::Stream;
using Bytes = std::vector<std::uint8_t>;
using testsupport::HexBytes;

// Copies the packet byte by byte up to its current size, so a wrong length shows in the comparison
// as well as a wrong byte.
Bytes Of(Stream& stream)
{
    Bytes bytes;
    for (std::int32_t i = 0; i < stream.osize(); ++i)
        bytes.push_back(stream.At(static_cast<unsigned int>(i)));
    return bytes;
}

TEST(AcnAddressTest, AGroupFollowsItsUniverse)
{
    struct Case {
        Net::HostIp node;
        std::uint16_t from;
        std::uint16_t to;
        Net::HostIp expected;
    };
    Case const cases[] = {
        {0xEFFF0007, 7, 300, 0xEFFF012C}, // 239.255.0.7 -> 239.255.1.44
        {0xEFFF0008, 7, 300, 0xEFFF0008}, // a group of another universe stays
        {0x0A000005, 5, 9, 0x0A000005},   // unicast stays
        {0xEFFE0007, 7, 9, 0xEFFE0007},   // outside 239.255/16 stays
    };
    for (Case const& c : cases) {
        Acn::Address a(c.node, Acn::UniverseAddress(c.from));
        // The group moves only when it lies in the sACN range and its low 16 bits match the old
        // universe: 7 to 300 turns 0x0007 into 0x012C. Other addresses were chosen by hand and
        // stay, though the universe itself changes.
        a.SetUniverseAddress(Acn::UniverseAddress(c.to));
        EXPECT_EQ(a.GetNodeAddress(), c.expected) << std::hex << c.node;
        EXPECT_EQ(a.GetUniverseAddress().GetUniverseId(), c.to);
    }
    Acn::Address fresh;
    EXPECT_EQ(fresh.GetNodeAddress(), 0xEFFF0000u);
    // A fresh address stands at the base of the range and follows its first universe to
    // 0xEFFF000C.
    fresh.SetUniverseAddress(Acn::UniverseAddress(12));
    EXPECT_EQ(fresh.GetNodeAddress(), 0xEFFF000Cu);

    qor::text_base<wchar_t> text(64, 0);
    text << fresh;
    EXPECT_STREQ(text.c_str(), L"239.255.0.12,12");
    // The types are looked up by number, so a changed registration number fails here.
    EXPECT_STREQ(xtti::TypeReg(1208).name, "Acn::Address");
    EXPECT_STREQ(xtti::TypeReg(1207).name, "Acn::UniverseAddress");
}

TEST(E131StreamTest, AFullUniverseIs638BytesWithItsVectorsAndCid)
{
    Stream stream;
    stream.BeginMessage();
    stream.SetUniverse(7);
    stream.SetSourceName(L"gut");
    stream.SetDmxDataLength(512);
    stream.EndMessage();
    // The slots are written after EndMessage, which is allowed because the length was already set
    // to 512 and does not change.
    for (std::uint32_t i = 0; i < 512; ++i)
        stream.SetDmxData(static_cast<std::uint8_t>(i), i);

    Bytes expected = HexBytes("00 10 00 00 41 53 43 2d 45 31 2e 31 37 00 00 00"
                              " 72 6e 00 00 00 04"
                              " 00 00 00 00 00 00 00 10 00 00 00 00 00 00 00 00" // CID, no adapter
                              " 72 58 00 00 00 02");
    expected.insert(expected.end(), {'g', 'u', 't'});
    expected.resize(108, 0);
    // These 18 bytes run from the priority at 108 (0x64 is 100) to the start code at 125: universe
    // 7 at 113, the DMP length 0x720b at 115 and the count 0x0201, 512 slots and the start code,
    // at 123.
    Bytes const tail = HexBytes("64 00 00 00 00 00 07 72 0b 02 a1 00 00 00 01 02 01 00");
    expected.insert(expected.end(), tail.begin(), tail.end());
    for (std::uint32_t i = 0; i < 512; ++i)
        expected.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(Of(stream), expected);
    EXPECT_EQ(stream.GetSourceName(), qor::string<wchar_t>(L"gut"));
    EXPECT_EQ(stream.GetDmxDataLength(), 512u);
}

TEST(E131StreamTest, HeaderFieldsKeepToTheirRanges)
{
    Stream stream;
    stream.BeginMessage();
    EXPECT_EQ(stream.GetPriority(), 100);
    stream.SetPriority(250);
    EXPECT_EQ(stream.GetPriority(), 200);
    stream.SetUniverse(0);
    EXPECT_EQ(stream.GetUniverse(), 1);
    stream.SetUniverse(64000);
    EXPECT_EQ(stream.GetUniverse(), 63999);
    stream.SetStartCode(0xDD);
    // The byte is read from the packet, so the setter must have written it at once and not only
    // kept it for the next BeginMessage.
    EXPECT_EQ(stream.At(125), 0xDD);
    stream.SetPreview(true);
    stream.SetTerminated(true);
    stream.SetPreview(false);
    // Clearing one option must leave the other: of 0xC0 only the terminated bit 0x40 remains.
    EXPECT_EQ(stream.At(112), 0x40);
    stream.SetSourceName(qor::string<wchar_t>(70, L's'));
    // Of 70 characters 63 are kept, so that byte 107, the last of the field, can end the name.
    EXPECT_EQ(stream.GetSourceName().size(), 63u);
    EXPECT_EQ(stream.At(44 + 63), 0);

    // The start code stays for the next header.
    stream.BeginMessage();
    EXPECT_EQ(stream.At(125), 0xDD);
    // A new message drops the slots and leaves the header alone.
    EXPECT_EQ(stream.osize(), 126);
}

TEST(E131StreamTest, SlotsGrowWithZerosUpTo512AndNoFurther)
{
    Stream stream;
    stream.BeginMessage();
    stream.SetDmxDataLength(512);
    EXPECT_THROW(stream.GetDmxData(512), qor::boundary);
    stream.SetDmxDataLength(10);
    // Slot 19 lies past the 10 slots in place, so the data grows to 20: slots 10 to 18 become zero
    // and slot 19 takes the value.
    stream.SetDmxData(7, 19);
    EXPECT_EQ(stream.GetDmxDataLength(), 20u);
    for (std::uint32_t i = 10; i < 19; ++i)
        EXPECT_EQ(stream.GetDmxData(i), 0) << i;
    EXPECT_EQ(stream.GetDmxData(19), 7);

    stream.SetDmxDataLength(512);
    try {
        stream.SetDmxData(7, 519);
        ADD_FAILURE() << "slot 519 written";
    } catch (qor::boundary const& e) {
        EXPECT_EQ(e.gwhat(), L"channel index out of bounds");
    }
    // The refused write must not have grown the data before it threw.
    EXPECT_EQ(stream.GetDmxDataLength(), 512u);
    // A length beyond the limit is cut to 512 and does not throw, unlike a slot index beyond it.
    stream.SetDmxDataLength(700);
    EXPECT_EQ(stream.GetDmxDataLength(), 512u);
    stream.ClearDmxData();
    EXPECT_EQ(stream.GetDmxDataLength(), 0u);
    // With no data left, even slot 0 is out of bounds.
    EXPECT_THROW(stream.GetDmxData(0), qor::boundary);
}

} // namespace
