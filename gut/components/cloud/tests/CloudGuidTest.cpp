/*
 * Pins the outside forms of a cloud guid: its text, its ten bytes, its bit stream form, its type
 * registry entry and its text archive element. It also pins the guid's ordering and the packing of
 * serials by GenId. Expected values stand as literals, so a change to any form shows up as a
 * failed comparison even when writing and reading still agree with each other. Text and Binary
 * turn a guid into something comparable for several tests. The last test alone depends on the
 * running process, because it takes the framework's own guid as its starting point.
 */
#include "cloud/cloud.h"
#include "cloud/cloud_guid.h"

#include "system/qorlib/bit_stream.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"
#include "zubnet/framework/zubnet.h"

#include "cloud/tests/FakeLan.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using cloud::Guid;
using cloudtest::Bytes;
using cloudtest::Device;

namespace {

// The longest form is 23 characters: twelve hex digits, a colon and a ten-digit serial.
std::string Text(Guid const& guid)
{
    qor::text_base<char> text(31, 0);
    text << guid;
    return text.c_str();
}

Bytes Binary(Guid const& guid)
{
    testsupport::ByteStream stream;
    stream << guid;
    return stream.Bytes();
}

TEST(CloudGuidTest, BinaryAndTextFormsAreExactAndReadBack)
{
    struct Case {
        Gut::DeviceId node;
        std::uint32_t serial;
        char const* text;
        Bytes binary;
    };
    Gut::DeviceId const zero;
    Gut::DeviceId high;
    // Gives F0 F1 F2 F3 F4 F5. Each byte has its top bit set and differs from its neighbours, so
    // sign extension or swapped bytes would both show.
    for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
        high[i] = 0xF0 | static_cast<std::uint8_t>(i);
    // The binary form is the six node bytes, then the serial with its high byte first: 17 ends in
    // 00 00 00 11. The text form prints the serial in decimal, so 0x02000123 reads 33554432 + 291
    // = 33554723.
    Case const cases[] = {
        {Device(0x5e), 17, "001a2b3c4d5e:17", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x00, 0x00, 0x00, 0x11}},
        {zero, 0, "000000000000:0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {high, 0xFFFFFFFF, "f0f1f2f3f4f5:4294967295", {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xFF, 0xFF, 0xFF, 0xFF}},
        {Device(0x01),
         0x02000123,
         "001a2b3c4d01:33554723",
         {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x01, 0x02, 0x00, 0x01, 0x23}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        Guid const guid(c.node, c.serial);
        EXPECT_EQ(Text(guid), c.text);
        EXPECT_EQ(Binary(guid), c.binary);
        EXPECT_EQ(Guid(qor::string<char>(c.text)), guid);
        // Loads from the literal bytes rather than from what Binary wrote, so an error shared by
        // writing and reading cannot cancel out.
        testsupport::ByteStream in(c.binary);
        Guid loaded;
        in >> loaded;
        EXPECT_EQ(loaded, guid);

        // The prefix shows that writing a guid appends to a string and does not replace what it
        // holds.
        qor::string<char> narrow("id ");
        narrow << guid;
        EXPECT_EQ(std::string(narrow.c_str()), std::string("id ") + c.text);
        QString wide("id ");
        wide << guid;
        EXPECT_EQ(wide.toStdString(), std::string("id ") + c.text);
    }
}

TEST(CloudGuidTest, ADefaultGuidIsInvalidAndSetInvalidKeepsTheNode)
{
    EXPECT_FALSE(Guid().IsValid());
    EXPECT_EQ(Guid().Serial(), 0xFFFFFFFFu);
    EXPECT_EQ(Guid::Invalid, Guid(Gut::DeviceId(), 0xFFFFFFFF));
    // SetInvalid leaves the node in place, so a set node is no sign that the guid is valid.
    Guid guid(Device(0x5e), 17);
    guid.SetInvalid();
    EXPECT_FALSE(guid.IsValid());
    EXPECT_EQ(guid.Node(), Device(0x5e));
}

TEST(CloudGuidTest, TextParsingIsLenient)
{
    struct Case {
        char const* text;
        Gut::DeviceId node;
        std::uint32_t serial;
    };
    Gut::DeviceId partial = Device(0x5e);
    partial[1] = 0x01; // "1z": the pair stops at the first non-digit
    // Pairs of node digits are read by position: in "001z2b3c4d5e" the second pair gives 1 and the
    // later bytes still land in their places. The serial may follow spaces and ends at the first
    // non-digit, so ":7x" gives 7. A missing serial reads as 0, not as the 0xFFFFFFFF of a default
    // guid.
    Case const cases[] = {
        {"001a2b3c4d5e:17", Device(0x5e), 17},
        // Without a colon the search for it takes the whole text.
        {"001a2b3c4d5e", Device(0x5e), 0},
        {"001a2b3c4d5e17", Device(0x5e), 0},
        {"001A2B3C4D5E:  42", Device(0x5e), 42},
        {"001z2b3c4d5e:7x", partial, 7},
        {"001a2b3c4d5e junk:9", Device(0x5e), 9},
        {"", Gut::DeviceId(), 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        Guid const guid{qor::string<char>(c.text)};
        EXPECT_EQ(guid.Node(), c.node);
        EXPECT_EQ(guid.Serial(), c.serial);
    }
}

TEST(CloudGuidTest, OrderIsSerialFirstThenNodeBytesUnsigned)
{
    Gut::DeviceId low = Device(0x01);
    Gut::DeviceId high = Device(0x01);
    // As a signed char 0x80 would be negative and sort below 0x00; the cases expect it above.
    high[0] = 0x80;
    struct Case {
        Guid a;
        Guid b;
        int order;
    };
    // The third case has the higher node but the lower serial and still sorts first. 0x80000000
    // against 1 would come out the other way round if serials were compared as signed.
    Case const cases[] = {
        {Guid(low, 5), Guid(high, 5), -1},         {Guid(high, 5), Guid(low, 5), 1}, {Guid(high, 4), Guid(low, 5), -1},
        {Guid(low, 0x80000000), Guid(high, 1), 1}, {Guid(low, 7), Guid(low, 7), 0},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(cloud::compare(c.a, c.b), c.order) << Text(c.a) << " " << Text(c.b);
        EXPECT_EQ(c.a < c.b, c.order < 0);
    }
}

TEST(CloudGuidTest, BitStreamFormIsSixBytesThenOneThirtyTwoBitField)
{
    // A 32-bit field of the bit stream takes its low byte first.
    testsupport::ByteStream bytes({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x11, 0x00, 0x00, 0x80});
    qor::bit_istream bits(bytes);
    Guid guid;
    bits >> guid;
    // The last four bytes, 11 00 00 80, give 0x80000011 here. The byte stream form would read them
    // as 0x11000080, so the two forms cannot stand in for each other.
    EXPECT_EQ(guid, Guid(Device(0x5e), 0x80000011));
}

TEST(CloudGuidTest, RegistryEntryUsesTheGuidForms)
{
    xtti::type_reg const& reg = xtti::TypeReg(1219);
    EXPECT_STREQ(reg.name, "cloud::Guid");
    EXPECT_EQ(reg.size, sizeof(Guid));
    Guid const guid(Device(0x5e), 17);
    EXPECT_EQ(get_type_code(&guid), 1219u);

    // The registry's constructor hands back a new object, which goes back through the registry's
    // destructor function rather than through delete.
    Guid* made = static_cast<Guid*>(reg.ctor(reg));
    EXPECT_FALSE(made->IsValid());
    reg.dtor(made, reg);

    testsupport::ByteStream plain;
    reg.save(plain, &guid, reg);
    EXPECT_EQ(plain.Bytes(), Binary(guid));
    Guid loaded;
    reg.load(plain, &loaded, reg);
    EXPECT_EQ(loaded, guid);
    EXPECT_EQ(reg.compare(&guid, &loaded, reg), 0);
    // Its last node byte is lower than the guid's (0x00 against 0x5e) but its serial is higher, so
    // -1 shows that the registry compares by serial first too.
    Guid const later(Device(0x00), 18);
    EXPECT_EQ(reg.compare(&guid, &later, reg), -1);

    qor::text_base<wchar_t> text(31, 0);
    reg.to_text(text, &guid, reg);
    EXPECT_EQ(std::wstring(text.c_str()), L"001a2b3c4d5e:17");
    Guid parsed;
    reg.from_text(text, &parsed, reg);
    EXPECT_EQ(parsed, guid);
}

std::wstring ReadUtf16(std::string const& bytes)
{
    // Joins two bytes into one character, low byte first: 3C 00 becomes '<'. The casts to unsigned
    // char keep bytes from 0x80 up from being sign-extended over the other half. An odd last byte
    // is dropped.
    std::wstring text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return text;
}

TEST(CloudGuidTest, TextArchiveElementCarriesTheTextForm)
{
    testsupport::TempDir dir;
    std::wstring const path = std::wstring(dir.Path().begin(), dir.Path().end()) + L"/guid.txt";
    Guid const guid(Device(0x5e), 17);
    xtti::type_reg const& reg = xtti::TypeReg(1219);
    {
        // The stream has a scope of its own so that the file is closed before it is read back.
        qor::file_ostream out;
        out.open(path.c_str(), true, true);
        reg.save_text(out, &guid, reg);
        EXPECT_TRUE(out.close());
    }
    std::wstring const text = ReadUtf16(testsupport::TempDir::ReadFile(dir / "guid.txt"));
    // substr throws when its start lies past the end, so a missing element is clamped to an empty
    // text and fails the comparison below instead.
    std::wstring const element = text.substr(std::min(text.find(L"<cloud_Guid"), text.size()));
    EXPECT_EQ(element, L"<cloud_Guid type=\"1219\" guid=\"001a2b3c4d5e:17\"></cloud_Guid>\n");

    qor::file_istream in;
    in.open(path.c_str());
    Guid loaded;
    reg.load_text(in, &loaded, reg);
    EXPECT_TRUE(in.igood());
    EXPECT_EQ(loaded, guid);
}

TEST(CloudGuidTest, GenIdPacksIndexTypeAndCounter)
{
    struct Case {
        unsigned int type;
        unsigned int index;
        unsigned int counter;
        std::uint32_t serial;
    };
    // The serial is index << 25 | type << 20 | counter. Index 1, type 3 and counter 17 give
    // 0x02000000 + 0x00300000 + 0x11 = 0x02300011. In the third row 0x81 is cut to 1, 0x23 to 3
    // and 0x123456 to 0x23456.
    Case const cases[] = {
        {3, 1, 17, 0x02300011},
        {0x1F, 0x7F, 0xFFFFF, 0xFFFFFFFF},
        // Only the low 7 bits of the index, 5 of the type and 20 of the counter survive.
        {0x23, 0x81, 0x123456, 0x02323456},
        {0, 0, 0, 0},
    };
    for (Case const& c : cases) {
        Guid id;
        cloud::Cloud::GenId(id, Gut::Guid(c.type, c.index, Device(0x5e)), c.counter);
        EXPECT_EQ(id.Serial(), c.serial) << c.type << " " << c.index << " " << c.counter;
        EXPECT_EQ(id.Node(), Device(0x5e));
    }
}

TEST(CloudGuidTest, LocalIdsAreTheFrameworksNodeByTwelveBits)
{
    Gut::Guid const self = ZubNet::GetGuid();
    Gut::DeviceId other = self.GetDeviceId();
    // Flipping one bit gives a different device whatever the machine's own id is.
    other[5] ^= 0x01;
    struct Case {
        Gut::Guid maker;
        bool local;
    };
    // An id carries the device, five bits of type and seven of index, and locality is judged by
    // those. Adding 1 to the index or flipping the lowest type bit changes a kept bit, so these
    // ids are foreign.
    Case const cases[] = {
        {self, true},
        // Index 1 + 128 shares the low 7 bits of index 1.
        {Gut::Guid(self.GetNodeType(), self.GetNodeIndex() + 128, self.GetDeviceId()), true},
        {Gut::Guid(self.GetNodeType(), self.GetNodeIndex() + 1, self.GetDeviceId()), false},
        {Gut::Guid(self.GetNodeType() ^ 1, self.GetNodeIndex(), self.GetDeviceId()), false},
        {Gut::Guid(self.GetNodeType(), self.GetNodeIndex(), other), false},
    };
    for (Case const& c : cases) {
        Guid id;
        cloud::Cloud::GenId(id, c.maker, 12345);
        EXPECT_EQ(cloud::Cloud::IsIdLocal(id), c.local) << c.maker.GetTextName(true).c_str();
    }
}

} // namespace
