/*
 * Checks the ids of physical and virtual lighting devices in the forms they are stored in: raw
 * big-endian bytes, colon-separated text, and the registry's binary and text archives. Text and
 * Raw turn an id into something a literal can be compared with, and the tests read those forms
 * back through the stream operators or through an xtti::type_reg found by its numeric code. The
 * constant usbExternal is the only sample id the tests share. Expected codes, names and bytes are
 * spelled out as literals, so a change to a stored form shows up here as a failure.
 */
#include "lightinglayer/lumadex/misc/lumadex_device_id.h"
#include "system/qorlib/text.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::ByteStream;
using PId = PhysicalDevice::Id;
using VId = VirtualDevice::Id;

// Streams a value into a qor text of character type T and narrows the result one character at a
// time. Narrow and wide output can then be compared with the same char literal, which works
// because the expected texts are plain ASCII.
template <class T, class V>
std::string Text(V const& value)
{
    qor::text_base<T> text(64, 0);
    text << value;
    std::string out;
    for (unsigned i = 0; i < text.length(); ++i)
        out.push_back(static_cast<char>(text.c_str()[i]));
    return out;
}

// Returns the bytes that the stream operator writes for a value, with nothing around them. A
// physical id takes 14 bytes: four for the type, two and two for the next fields, four for the
// serial number and two for the last field.
template <class V>
Bytes Raw(V const& value)
{
    ByteStream s;
    s << value;
    return s.Bytes();
}

// Its text form mixes bases: 0x2a is printed as 0000002a, padded to eight hexadecimal digits,
// while the last field is printed in decimal without padding.
PId const usbExternal(PhysicalDevice::DmxUsbExternal, 0x0abc, 0x00ef, 0x2a, 3);

TEST(DeviceIdTest, RawAndTextForms)
{
    // One row holds an id with both of its stored forms, so the loop can check writing and reading
    // against the same data. In the last row 65535 prints in decimal but is stored as ff ff.
    struct Case {
        char const* what;
        PId id;
        char const* text;
        Bytes bytes;
    } const physical[] = {
        {"default", PId(), "Invalid:0000:0000:00000000:0", {0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"external USB",
         usbExternal,
         "DmxUsbExternal:0abc:00ef:0000002a:3",
         {0x00, 0x00, 0x00, 0x02, 0x0a, 0xbc, 0x00, 0xef, 0x00, 0x00, 0x00, 0x2a, 0x00, 0x03}},
        {"Art-Net output",
         PId(PhysicalDevice::DmxArtNetOutput, 0, 0x0201, 0xc0a8000a, 65535),
         "DmxArtNet Output:0000:0201:c0a8000a:65535",
         {0, 0, 0, 3, 0, 0, 0x02, 0x01, 0xc0, 0xa8, 0x00, 0x0a, 0xff, 0xff}},
    };
    for (Case const& c : physical) {
        EXPECT_EQ(Text<char>(c.id), c.text) << c.what;
        EXPECT_EQ(Text<wchar_t>(c.id), c.text) << c.what;
        EXPECT_EQ(Raw(c.id), c.bytes) << c.what;
        ByteStream in(c.bytes);
        // Starts out different from the expected ids, so a read that left the target untouched
        // would fail the comparison below.
        PId back(PhysicalDevice::TimecodeMidi, 1, 2, 3, 4);
        in >> back;
        EXPECT_TRUE(in.igood());
        EXPECT_EQ(back, c.id) << c.what;
        // Parsing the text that was printed must give the same id again, so the printed form loses
        // nothing.
        qor::text_base<wchar_t> text(c.text);
        PId parsed;
        text >> parsed;
        EXPECT_EQ(parsed, c.id) << c.what;
    }

    EXPECT_EQ(Text<char>(VId()), "Invalid:0");
    EXPECT_EQ(Text<char>(VId(VirtualDevice::DMX, 1)), "DMX:1");
    // A virtual id takes six bytes, four for the type and two for the number: Timecode is 1 and
    // the number here is 2.
    EXPECT_EQ(Raw(VId(VirtualDevice::Timecode, 2)), (Bytes{0x00, 0x00, 0x00, 0x01, 0x00, 0x02}));
    ByteStream in(Bytes{0x00, 0x00, 0x00, 0x01, 0x00, 0x02});
    VId back;
    in >> back;
    EXPECT_EQ(back, VId(VirtualDevice::Timecode, 2));

    // A type outside the enumeration prints the registry's text for one.
    PId const odd(static_cast<PhysicalDevice::Type>(40), 1, 2, 3, 4);
    // The other fields still print after an unknown type, so 1, 2, 3 and 4 come out as
    // 0001:0002:00000003:4.
    EXPECT_EQ(Text<char>(odd), Text<char>(PhysicalDevice::TypeName(odd.GetType())) + ":0001:0002:00000003:4");
    // With a start position of 0, rfind returns 0 only when the text begins with the word. An
    // out-of-range type must therefore stay distinguishable from the real Invalid type.
    EXPECT_NE(Text<char>(odd).rfind("Invalid", 0), 0u);
}

TEST(DeviceIdTest, AShortRawReadFailsAndChangesNothing)
{
    // Thirteen of the fourteen bytes are present, so the type and the next three fields are
    // complete and only the last one is cut. None of the complete fields may reach the target
    // either: the id is replaced as a whole or not at all.
    ByteStream in(Bytes{0, 0, 0, 2, 0x0a, 0xbc, 0, 0xef, 0, 0, 0, 0x2a, 0});
    PId id = usbExternal;
    in >> id;
    EXPECT_FALSE(in.igood());
    EXPECT_EQ(id, usbExternal);

    // Five of the six bytes of a virtual id; the old value DMX 9 has to survive.
    ByteStream shortVirtual(Bytes{0, 0, 0, 1, 0});
    VId v(VirtualDevice::DMX, 9);
    shortVirtual >> v;
    EXPECT_FALSE(shortVirtual.igood());
    EXPECT_EQ(v, VId(VirtualDevice::DMX, 9));
}

TEST(DeviceIdTest, TheParserIsLenient)
{
    // Each row gives the input, the id it parses to and the text left over. Type names match
    // without regard to case, leading colons are skipped, a 0x prefix or a blank before a field is
    // accepted, and missing fields become zero. Without a prefix the middle fields are still
    // hexadecimal, so 12 in "DmxAcn:12" means 0x12.
    struct Case {
        wchar_t const* text;
        PId id;
        wchar_t const* rest;
    } const cases[] = {
        {L"dmxartnet output:0:1:2:3", PId(PhysicalDevice::DmxArtNetOutput, 0, 1, 2, 3), L""},
        {L"DMXACN:0x10: 0Xff:0x1:7 tail", PId(PhysicalDevice::DmxAcn, 0x10, 0xff, 1, 7), L" tail"},
        {L"::TimecodeMidi:1:2:3:4", PId(PhysicalDevice::TimecodeMidi, 1, 2, 3, 4), L""},
        {L"Bogus:0000:0000:00000000:0", PId(), L""},
        {L"DmxAcn:12", PId(PhysicalDevice::DmxAcn, 0x12, 0, 0, 0), L""},
        {L"DmxEmbedded", PId(PhysicalDevice::DmxEmbedded, 0, 0, 0, 0), L""},
        {L"DmxEmbedded:1:2:3", PId(PhysicalDevice::DmxEmbedded, 1, 2, 3, 0), L""},
        // Hexadecimal fields are narrowed to their member's width.
        {L"DmxEmbedded:12345:fffff:1ffffffff:70000", PId(PhysicalDevice::DmxEmbedded, 0x2345, 0xffff, 0xffffffff, 4464),
         L""},
        {L"", PId(), L""},
    };
    for (auto const& c : cases) {
        qor::text_base<wchar_t> wide(c.text);
        // The nines make stale fields visible: after "DmxEmbedded:1:2:3" the last field must be 0,
        // not the 9 it held before.
        PId id(PhysicalDevice::TimecodeCdAudio, 9, 9, 9, 9);
        wide >> id;
        EXPECT_EQ(id, c.id) << Text<char>(c.text);
        // Parsing consumes the text it reads, so what the text still holds is the rest. After the
        // 7 in the second row only " tail" remains.
        EXPECT_EQ(std::wstring(wide.c_str()), c.rest) << Text<char>(c.text);

        // The same input goes through the narrow parser as well, so the two character types cannot
        // drift apart.
        std::string const narrowText = Text<char>(c.text);
        qor::text_base<char> narrow(narrowText.c_str());
        PId fromNarrow;
        narrow >> fromNarrow;
        EXPECT_EQ(fromNarrow, c.id) << narrowText;
    }

    // An unknown type name does not discard the number: "Nothing:3" gives Invalid with 3. The
    // number is decimal and keeps its low 16 bits, so 70000 becomes 70000 - 65536 = 4464.
    struct VirtualCase {
        char const* text;
        VId id;
    } const virtualCases[] = {
        {"DMX", VId(VirtualDevice::DMX, 0)},          {"timecode:12", VId(VirtualDevice::Timecode, 12)},
        {"DMX: 7", VId(VirtualDevice::DMX, 7)},       {"Nothing:3", VId(VirtualDevice::Invalid, 3)},
        {"DMX:70000", VId(VirtualDevice::DMX, 4464)},
    };
    for (auto const& c : virtualCases) {
        qor::text_base<char> text(c.text);
        VId id;
        text >> id;
        EXPECT_EQ(id, c.id) << c.text;
    }
}

TEST(DeviceIdTest, IdsOrderUnsignedFieldByField)
{
    using PhysicalDevice::DmxEmbedded;
    using PhysicalDevice::DmxUsbInternal;
    // Each pair differs first in a later field than the pair before it, down to the serial number
    // and the last field. The final pair shows that Invalid, whose value is 11, sorts after
    // DmxArtNetInput, whose value is 10.
    struct Case {
        PId low;
        PId high;
    } const cases[] = {
        // Type first, whatever the other fields.
        {PId(DmxEmbedded, 0xffff, 0xffff, 0xffffffff, 0xffff), PId(DmxUsbInternal, 0, 0, 0, 0)},
        {PId(DmxEmbedded, 1, 0xffff, 0, 0), PId(DmxEmbedded, 2, 0, 0, 0)},
        {PId(DmxEmbedded, 1, 1, 0xffffffff, 0), PId(DmxEmbedded, 1, 2, 0, 0)},
        // The serial number alone, its top bit set: compared unsigned.
        {PId(DmxEmbedded, 1, 1, 7, 5), PId(DmxEmbedded, 1, 1, 0x80000000, 5)},
        {PId(DmxEmbedded, 1, 1, 7, 5), PId(DmxEmbedded, 1, 1, 7, 0x8000)},
        {PId(PhysicalDevice::DmxArtNetInput, 0, 0, 0, 0), PId(PhysicalDevice::Invalid, 0, 0, 0, 0)},
    };
    for (Case const& c : cases) {
        // The operators are checked against one another, because a sorted container or search that
        // mixes them needs one consistent order.
        EXPECT_TRUE(c.low < c.high) << Text<char>(c.low) << " < " << Text<char>(c.high);
        EXPECT_TRUE(c.low <= c.high);
        EXPECT_FALSE(c.low > c.high);
        EXPECT_FALSE(c.low >= c.high);
        EXPECT_TRUE(c.high > c.low);
        EXPECT_TRUE(c.low != c.high);
        // An id compared with itself must not be less than itself; ordered containers rely on this
        // to recognise equal keys.
        EXPECT_TRUE(c.low <= c.low && c.low >= c.low && !(c.low < c.low) && c.low == PId(c.low));
    }

    EXPECT_TRUE(VId(VirtualDevice::DMX, 5) < VId(VirtualDevice::Timecode, 0));
    EXPECT_TRUE(VId(VirtualDevice::DMX, 1) < VId(VirtualDevice::DMX, 2));
    EXPECT_TRUE(VId(VirtualDevice::DMX, 0xffff) < VId(VirtualDevice::Timecode, 0));
    EXPECT_FALSE(VId(VirtualDevice::DMX, 2) < VId(VirtualDevice::DMX, 2));

    // The registry orders them alike.
    xtti::type_reg const& reg = xtti::TypeReg(1155);
    // Row 3 is the serial number pair, 7 against 0x80000000. Read as signed, the second would be
    // negative and the sign would flip.
    EXPECT_LT(reg.compare(&cases[3].low, &cases[3].high, reg), 0);
    EXPECT_GT(reg.compare(&cases[0].high, &cases[0].low, reg), 0);
    EXPECT_EQ(reg.compare(&usbExternal, &usbExternal, reg), 0);
}

TEST(DeviceIdTest, Registrations)
{
    // These codes identify types to the registry, so a code and its name have to stay paired as
    // listed.
    struct Case {
        xtti::type_code code;
        char const* name;
    } const cases[] = {
        {1150, "PhysicalDevice::Type"},
        {1155, "PhysicalDevice::Id"},
        {1156, "qor::value_list<PhysicalDevice::Id>"},
        {1158, "VirtualDevice::Type"},
        {1160, "VirtualDevice::Id"},
        {1161, "VirtualDevice::Pair"},
        {1162, "qor::value_list<VirtualDevice::Pair>"},
    };
    for (Case const& c : cases)
        EXPECT_STREQ(xtti::TypeReg(c.code).name, c.name);
    // Aliases name their targets.
    EXPECT_EQ(xtti::TypeReg(1151).code, 20u);
    // Looking up an alias returns the target's own registration: asking for 1157 gives one whose
    // code is 1156, the list of physical ids.
    EXPECT_EQ(xtti::TypeReg(1157).code, 1156u);
    EXPECT_EQ(xtti::TypeReg(1163).code, 1162u);
    EXPECT_EQ(xtti::TypeReg(1159).code, 20u);
    // A list registration also names the type of its elements by code, here PhysicalDevice::Id for
    // 1156 and VirtualDevice::Pair for 1162.
    EXPECT_EQ(xtti::TypeReg(1156).element_code, 1155u);
    EXPECT_EQ(xtti::TypeReg(1162).element_code, 1161u);

    // Names read back without regard to case; an unknown one is Invalid.
    xtti::type_reg const& type = xtti::TypeReg(1150);
    // One variable takes the result of three parses. The unknown name has to overwrite the 10 left
    // by the first parse with 11, the value of Invalid.
    std::uint32_t value = 0;
    qor::text_base<wchar_t> name(L"dmxartnet input");
    type.from_text(name, &value, type);
    EXPECT_EQ(value, 10u);
    qor::text_base<wchar_t> unknown(L"Nothing");
    type.from_text(unknown, &value, type);
    EXPECT_EQ(value, 11u);
    qor::text_base<wchar_t> timecode(L"TIMECODE");
    xtti::type_reg const& virtualType = xtti::TypeReg(1158);
    virtualType.from_text(timecode, &value, virtualType);
    EXPECT_EQ(value, 1u);

    EXPECT_STREQ(PhysicalDevice::PhysicalDeviceLogContext().GetName().c_str(), "PhysicalDevice");
    // A null parent makes this log context a root.
    EXPECT_EQ(PhysicalDevice::PhysicalDeviceLogContext().GetParent(), nullptr);
}

TEST(DeviceIdTest, ThePairListInBothArchives)
{
    // The second pair keeps its list of physical ids empty, so the nested list is stored once with
    // two entries and once with none.
    VirtualDevice::PairList list(2);
    list.front().virtualId = VId(VirtualDevice::DMX, 1);
    list.front().physicalIdList = {usbExternal, PId(PhysicalDevice::DmxArtNetOutput, 0, 0x0201, 0xc0a8000a, 2)};
    list.back().virtualId = VId(VirtualDevice::Timecode, 2);
    xtti::type_reg const& reg = xtti::TypeReg(1163);

    testsupport::TempDir dir;
    // The tagged form goes through the archive helper and the directory, the untagged one through
    // a stream in memory. Both must restore the same list.
    for (bool tagged : {false, true}) {
        VirtualDevice::PairList back;
        if (tagged) {
            ASSERT_TRUE(xtti_test::TaggedRoundTrip(dir, &list, &back, reg));
        } else {
            ByteStream s;
            reg.save(s, &list, reg);
            reg.load(s, &back, reg);
            ASSERT_TRUE(s.igood());
            // The load has to consume exactly what the save wrote. Bytes left over would be taken
            // for the start of the next value in a longer archive.
            EXPECT_TRUE(s.Rest().empty());
        }
        ASSERT_EQ(back.size(), 2u) << tagged;
        EXPECT_EQ(back.front().virtualId, list.front().virtualId);
        EXPECT_EQ(back.front().physicalIdList, list.front().physicalIdList);
        EXPECT_EQ(back.back().virtualId, list.back().virtualId);
        EXPECT_TRUE(back.back().physicalIdList.empty());
    }

    // The list's indexed access: the n-th element, none past the end.
    void* cursor = nullptr;
    // A null cursor and an index of 0xFFFFFFFF mean that no position has been reached yet. The
    // caller owns both, and get_void carries them from one call to the next.
    unsigned at = 0xFFFFFFFF;
    EXPECT_EQ(reg.get_void(1, cursor, at, &list, reg), &list.back());
    EXPECT_EQ(reg.get_void(2, cursor, at, &list, reg), nullptr);
}

TEST(DeviceIdTest, ACountBeyondTheBytesLeftFailsTheLoad)
{
    xtti::type_reg const& reg = xtti::TypeReg(1157);
    // A count of 2^31 and the bytes of one element.
    ByteStream s(Bytes{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x83});
    // Holds one id beforehand, so the empty list at the end shows that a failed load also drops
    // the old contents.
    PhysicalDevice::IdList list{usbExternal};
    reg.load(s, &list, reg);
    EXPECT_FALSE(s.igood());
    EXPECT_TRUE(list.empty());
}

// Runs a shell command and returns what it prints to standard output, or an empty string if the
// pipe cannot be opened. The exit status is dropped, so callers judge the command by its output.
std::string CommandOf(std::string const& line)
{
    std::string out;
    // The deleter closes the pipe on every way out. For a null pointer unique_ptr does not call
    // it, so the early return below is covered too.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(line.c_str(), "r"), ::pclose);
    if (!pipe)
        return out;
    char buffer[256];
    // fgets returns at most 255 characters at a time, and appending the pieces puts longer lines
    // back together.
    while (std::fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    return out;
}

TEST(DeviceIdTest, TextArchivesHoldTheTextForm)
{
    testsupport::TempDir dir;
    // The Art-Net view's id for 192.168.0.10, sub-net 1, universe 2.
    VirtualDevice::Pair pair;
    pair.virtualId = VId(VirtualDevice::DMX, 3);
    pair.physicalIdList = {PId(PhysicalDevice::DmxArtNetOutput, 0, 0x0201, 0xc0a8000a, 2), usbExternal};
    // The round trip is checked before the external tool is needed, so this half of the test runs
    // on machines without xmllint as well.
    std::unique_ptr<VirtualDevice::Pair> back = testsupport::ArchiveRoundTrip(dir, pair, true);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->virtualId, pair.virtualId);
    EXPECT_EQ(back->physicalIdList, pair.physicalIdList);

    // GTEST_SKIP returns from the test, so the searches below run only when the shell finds the
    // tool.
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint is not installed";
    std::string const text = CommandOf("xmllint --xpath 'string(/*)' '" + dir / "round_trip.xml" + "'");
    EXPECT_NE(text.find("DmxArtNet Output:0000:0201:c0a8000a:2"), std::string::npos) << text;
    EXPECT_NE(text.find("DmxUsbExternal:0abc:00ef:0000002a:3"), std::string::npos) << text;
    EXPECT_NE(text.find("DMX:3"), std::string::npos) << text;
}

} // namespace
