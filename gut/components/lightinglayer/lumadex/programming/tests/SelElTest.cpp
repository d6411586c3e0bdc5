/*
 * Checks how a selection element holds a fixture or group, an order and a remove flag in one word,
 * and how packs of elements are stored and read. Three forms are covered: plain bytes with a
 * leading count, tagged bytes closed by an end mark, and text. The tests build packs with PackOf,
 * compare stored data exactly, load it again and compare through Elements. Ids too large for a
 * fixture are left out with an error, and a failed load must not touch its target. Bind gives a
 * stream the database that turns object ids into archive ids.
 */
#include "lightinglayer/lumadex/programming/lumadex_sel_el.h"

#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/comm/MappingServer.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/HexBytes.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Lumadex::Pack;
using Lumadex::SelEl;
using testsupport::ByteStream;
using testsupport::HexBytes;
using Bytes = std::vector<std::uint8_t>;

// What GetFixId answers when the 14-bit field is all ones.
constexpr unsigned int none = 0xFFFFFFFF;

// (fixture field, order, remove) of each element in pack order.
using SelElFields = std::tuple<unsigned int, unsigned int, bool>;

// Tuples are compared by value and keep the pack's order, so an equal result also means equal
// order.
std::vector<SelElFields> Elements(Pack<SelEl> const& pack)
{
    std::vector<SelElFields> elements;
    for (SelEl const& element : pack)
        elements.emplace_back(element.GetFixField(), element.GetOrder(), element.IsRemove());
    return elements;
}

// The order of appending is not kept: elements given as 9, 3 come out as 3, 9.
Pack<SelEl> PackOf(std::vector<SelEl> const& elements)
{
    Lumadex::PackBuilder<SelEl> builder;
    for (SelEl const& element : elements)
        builder.Append(element);
    Pack<SelEl> pack;
    builder.Finish(pack);
    return pack;
}

// The stream has an output and an input side, each with its own context. Both need the database in
// slot 0, or ids would be translated in one direction only.
void Bind(ByteStream& s, Comm::Database* database)
{
    static_cast<qor::ostream&>(s).SetContext(0, database);
    static_cast<qor::istream&>(s).SetContext(0, database);
}

TEST(SelElTest, TheDefaultElementAndTheWordOrder)
{
    SelEl const element;
    EXPECT_EQ(element.Word(), SelEl::defaultSelEl.Word());
    // The field is the raw 14 bits, the id what they mean: 0x3FFF is no fixture and reads as the
    // invalid id.
    EXPECT_EQ(element.GetFixField(), 0x3FFFu);
    EXPECT_EQ(unsigned(element.GetFixId()), none);
    EXPECT_EQ(element.GetOrder(), 0u);
    EXPECT_FALSE(element.IsRemove());
    // Fixture 5 in the top 14 bits gives 0x00140000, the remove flag in bit 16 gives 0x00010000
    // and order 3, shifted by three bits, gives 0x18. Fixture 0x2000 therefore sets the sign bit.
    EXPECT_EQ(SelEl(5, 3, true).Word(), 0x00150018u);

    // The words compare signed: a fixture of the top half, the default
    // element's among them, sorts below fixture 0.
    struct Case {
        SelEl a;
        SelEl b;
        int order;
    } const cases[] = {
        {SelEl(1, 0), SelEl(2, 0), -1},      {SelEl(2, 0), SelEl(2, 1), -1}, {SelEl(2, 1, true), SelEl(2, 1), 1},
        {SelEl(0x2000, 0), SelEl(0, 0), -1}, {SelEl(), SelEl(0, 0), -1},     {SelEl(7, 9), SelEl(7, 9), 0},
    };
    // The registered compare takes its elements by address and has to agree with the free
    // function.
    xtti::type_reg const& reg = xtti::TypeReg(SelEl::TypeCode);
    for (Case const& c : cases) {
        EXPECT_EQ(Lumadex::compare(c.a, c.b), c.order) << std::hex << c.a.Word() << " " << c.b.Word();
        EXPECT_EQ(reg.compare(&c.a, &c.b, reg), c.order);
    }
}

// Each element of the plain form, the pack's count before them; the same
// bytes back.
TEST(SelElTest, ThePlainFormsByteForByte)
{
    ByteStream element;
    SelEl(5, 2, true).save(element);
    // Ten bytes: the remove flag, 1 for a fixture or 0 for a group, then order and id with four
    // bytes each, highest first.
    EXPECT_EQ(element.Bytes(), HexBytes("01 01 00 00 00 02 00 00 00 05"));

    // Appended as 9, 3 and the default element, saved as 3, 9, default. The default comes last in
    // the pack, although compare() puts it below fixture 0.
    Pack<SelEl> const pack = PackOf({SelEl(9, 0), SelEl(3, 1), SelEl()});
    ByteStream plain;
    pack.save(plain);
    EXPECT_EQ(plain.Bytes(), HexBytes("00 00 00 03 "
                                      "00 01 00 00 00 01 00 00 00 03 "
                                      "00 01 00 00 00 00 00 00 00 09 "
                                      "00 01 00 00 00 00 00 00 3F FF"));
    Pack<SelEl> back;
    back.load(plain);
    EXPECT_TRUE(plain.igood());
    // The load must use up exactly the bytes that the save wrote.
    EXPECT_TRUE(plain.Rest().empty());
    EXPECT_EQ(Elements(back), Elements(pack));
}

// What a reader keeps of each field.
TEST(SelElTest, ReadingKeepsTheFieldsBits)
{
    // Too many bits are cut off for orders and groups: 0x12005 keeps 0x0005, and group 0x1234
    // keeps 0x234. The invalid id is not cut that way; for a group as for a fixture it becomes
    // 0x3FFF, so 0x3FFE is the highest real fixture.
    struct Case {
        char const* what;
        char const* bytes;
        SelElFields element;
    } const cases[] = {
        {"the order's low 13 bits", "00 01 00 01 20 05 00 00 00 07", {7, 5, false}},
        {"any non-zero remove byte", "02 01 00 00 00 00 00 00 00 07", {7, 0, true}},
        {"a group id's low 12 bits", "00 00 00 00 00 04 00 00 12 34", {0x234, 4, false}},
        {"no group", "00 00 00 00 00 00 FF FF FF FF", {0x3FFF, 0, false}},
        {"no fixture, as its field", "00 01 00 00 00 00 00 00 3F FF", {0x3FFF, 0, false}},
        {"no fixture, as the invalid id", "00 01 00 00 00 00 FF FF FF FF", {0x3FFF, 0, false}},
        {"the highest fixture", "00 01 00 00 00 00 00 00 3F FE", {0x3FFE, 0, false}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ByteStream in(HexBytes(c.bytes));
        // Starts with other values in its fields, so that one the load does not set would show.
        SelEl element(1, 1, true);
        element.load(in);
        EXPECT_TRUE(in.igood());
        EXPECT_EQ(SelElFields(element.GetFixField(), element.GetOrder(), element.IsRemove()), c.element);
    }
}

// An id that does not fit 14 bits is never taken for another fixture: the
// element is left out with an Error and the pack reads on.
TEST(SelElTest, AFixtureIdBeyondFourteenBitsIsLeftOut)
{
    testsupport::ScopedLogRecorder log;
    // 0x4002 is 16386 and 0x10005 is 65541. Cut to 14 bits they would pass for fixtures 2 and 5,
    // and 2 is even in the pack already.
    ByteStream in(HexBytes("00 00 00 03 "
                           "00 01 00 00 00 00 00 00 00 02 "
                           "00 01 00 00 00 01 00 00 40 02 "
                           "00 01 00 00 00 02 00 01 00 05"));
    Pack<SelEl> pack;
    pack.load(in);
    EXPECT_TRUE(in.igood());
    EXPECT_EQ(Elements(pack), (std::vector<SelElFields>{{2, 0, false}}));
    EXPECT_EQ(log->Count(Os::Log::Error, "Selection element of fixture ID 16386 does not fit 14 bits; left out"), 1u);
    EXPECT_EQ(log->Count(Os::Log::Error, "Selection element of fixture ID 65541 does not fit 14 bits; left out"), 1u);
}

// An archive stream of the server's show holds archive ids: a fixture's of
// array 13, a group's of array 6; without the server's database the ids
// pass as they are.
TEST(SelElTest, AnArchivePackCarriesArchiveIds)
{
    testsupport::MappingServer mapping({6u, 13u});
    // In the stored bytes 70003 is 0x11173, 70009 is 0x11179, 70012 is 0x1117C and 70020 is
    // 0x11184.
    ASSERT_TRUE(mapping.Mapper(13).Map(70003, 3));
    ASSERT_TRUE(mapping.Mapper(13).Map(70009, 9));
    ASSERT_TRUE(mapping.Mapper(6).Map(70012, 0x1234));
    // An object id one past the 14-bit range, for the element that must be left out on loading.
    ASSERT_TRUE(mapping.Mapper(13).Map(70020, 0x4001));
    Pack<SelEl> const pack = PackOf({SelEl(9, 0, true), SelEl(3, 1), SelEl()});

    ByteStream tagged({}, 0, true);
    Bind(tagged, mapping.server.get());
    pack.save(tagged);
    EXPECT_TRUE(tagged.ogood());
    // Each element is led by D7 31 and its type code 0x01E6, 486; D7 33 ends the list, and there
    // is no count. The default element has no id to map and is written as the invalid id, not as
    // 3F FF as in the plain form.
    EXPECT_EQ(tagged.Bytes(), HexBytes("D7 31 01 E6 00 01 00 00 00 01 00 01 11 73 "
                                       "D7 31 01 E6 01 01 00 00 00 00 00 01 11 79 "
                                       "D7 31 01 E6 00 01 00 00 00 00 FF FF FF FF "
                                       "D7 33"));
    Pack<SelEl> back;
    back.load(tagged);
    EXPECT_TRUE(tagged.igood());
    EXPECT_EQ(Elements(back), Elements(pack));

    // A group's archive id, and a fixture whose object id does not fit.
    ByteStream groups(HexBytes("D7 31 01 E6 00 00 00 00 00 03 00 01 11 7C "
                               "D7 31 01 E6 00 01 00 00 00 04 00 01 11 84 "
                               "D7 33"),
                      0, true);
    Bind(groups, mapping.server.get());
    testsupport::ScopedLogRecorder log;
    back.load(groups);
    EXPECT_TRUE(groups.igood());
    // The ids are mapped first and checked afterwards: 70003 does not fit 14 bits either, yet
    // loads as fixture 3. Here 70012 becomes group 0x1234, kept as 0x234, while 70020 becomes
    // fixture 0x4001, 16385, and is dropped.
    EXPECT_EQ(Elements(back), (std::vector<SelElFields>{{0x234, 3, false}}));
    EXPECT_EQ(log->Count(Os::Log::Error, "Selection element of fixture ID 16385 does not fit 14 bits; left out"), 1u);

    // Without a server's database the stored ids are the object ids.
    ByteStream alone({}, 0, true);
    PackOf({SelEl(3, 1)}).save(alone);
    EXPECT_EQ(alone.Bytes(), HexBytes("D7 31 01 E6 00 01 00 00 00 01 00 00 00 03 D7 33"));
    back.load(alone);
    EXPECT_EQ(Elements(back), (std::vector<SelElFields>{{3, 1, false}}));
}

TEST(SelElTest, AFailedLoadLeavesThePackAsItWas)
{
    // With a known size the count is checked against the data first: two elements need 20 bytes
    // and only 13 follow. With the size hidden, the cut shows only when the data runs out. A count
    // of 0x4001 fails on the limit, even though no data follows it.
    struct Case {
        char const* what;
        char const* bytes;
        bool tagged;
        // Left empty where only the failure is checked and not its text.
        std::wstring message;
    } const cases[] = {
        {"an element of another type", "D7 31 01 E6 00 01 00 00 00 00 00 00 00 05 D7 31 01 E7 00 D7 33", true,
         L"Expecting type SelEl (486), got type code 487"},
        {"an element cut short", "00 00 00 02 00 01 00 00 00 00 00 00 00 05 00 01 00", false,
         L"count read from the stream exceeds the data"},
        {"an element cut short where the size is not known", "00 00 00 01 00 01 00 00 00 00 00 00", false,
         L"end of data"},
        {"a count past any pack", "00 00 40 01", false, L"pack count beyond its limit"},
        {"a list without its end", "D7 31 01 E6 00 01 00 00 00 00 00 00 00 05", true, L""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Pack<SelEl> pack = PackOf({SelEl(8, 0)});
        ByteStream in(HexBytes(c.bytes), 0, c.tagged);
        // The case's description decides this: the size is hidden where it contains "not known",
        // so rewording that case changes what it tests.
        in.HideSize(std::string(c.what).find("not known") != std::string::npos);
        pack.load(in);
        EXPECT_FALSE(in.igood());
        if (!c.message.empty()) {
            EXPECT_EQ(in.LastMessage(), c.message);
        }
        EXPECT_EQ(Elements(pack), (std::vector<SelElFields>{{8, 0, false}}));
    }
    // No elements is an empty pack.
    Pack<SelEl> pack = PackOf({SelEl(8, 0)});
    ByteStream in(HexBytes("00 00 00 00"));
    // Unlike the failures above, a count of zero is a good load and does replace fixture 8.
    pack.load(in);
    EXPECT_TRUE(in.igood());
    EXPECT_TRUE(pack.empty());
}

// Loads a text pack over start and returns the result, so a caller can tell by start's own
// elements whether a failed load changed them. The stream's state is taken inside the callback,
// while the stream is at hand.
Pack<SelEl> ReadText(std::string const& path, Pack<SelEl> start, bool* good = nullptr)
{
    xtti::type_reg const& reg = xtti::TypeReg(483);
    xtti_test::ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        reg.load_text(in, &start, reg);
        if (good)
            *good = in.igood();
    });
    return start;
}

TEST(SelElTest, TheTextForm)
{
    testsupport::TempDir dir;
    Pack<SelEl> const pack = PackOf({SelEl(9, 0, true), SelEl(3, 1)});
    xtti::type_reg const& reg = xtti::TypeReg(483);
    std::wstring const text = xtti_test::Utf16Text(xtti_test::WriteArchive(
        dir, "pack", [&](xtti::xtti_file_ostream& out) { reg.save_text(out, &pack, reg); }, true));
    // The order comes first, unnamed, then the id under its own type; the reader of the group
    // element below gets its parts in the same sequence.
    std::wstring const fixture3 = L"<SelEl type=\"486\" is_remove=\"0\" is_fix=\"1\">\n"
                                  L"            <unsigned_int type=\"22\">1</unsigned_int>\n"
                                  L"            <FixId type=\"147\">\n"
                                  L"                <unsigned_int data=\"67\" type=\"22\">3</unsigned_int>\n"
                                  L"            </FixId>\n"
                                  L"        </SelEl>";
    std::size_t const at3 = text.find(fixture3);
    std::size_t const at9 = text.find(L"<SelEl type=\"486\" is_remove=\"1\" is_fix=\"1\">");
    EXPECT_NE(text.find(L"<PackTSelElT type=\"483\">"), std::wstring::npos) << text;
    EXPECT_NE(at3, std::wstring::npos) << text;
    EXPECT_NE(at9, std::wstring::npos) << text;
    // Text keeps the pack's order too: fixture 3 is written before 9, although it was appended
    // after it.
    EXPECT_LT(at3, at9) << text;
    EXPECT_TRUE(testsupport::XmlLintAccepts(dir / "pack"));
    bool good = false;
    EXPECT_EQ(Elements(ReadText(dir / "pack", PackOf({SelEl(1, 1)}), &good)), Elements(pack));
    EXPECT_TRUE(good);

    // An element of a group, as the form allows: the low 12 bits of its id.
    xtti_test::WriteArchive(
        dir, "group",
        [&](xtti::xtti_file_ostream& out) {
            // Written piece by piece: the attributes must be closed before the nested values,
            // which are the order and then a group id in place of a fixture id.
            out.save_element_start("Pack<SelEl>", 483);
            out.save_attribute_end();
            out.save_element_start("SelEl", 486);
            out.save_attribute(L"is_remove", 0u);
            out.save_attribute(L"is_fix", 0u);
            out.save_attribute_end();
            unsigned int const order = 1;
            Lumadex::GroupId const group(0x1234);
            xtti::TypeReg(22).save_text(out, &order, xtti::TypeReg(22));
            xtti::TypeReg(130).save_text(out, &group, xtti::TypeReg(130));
            out.save_element_end("SelEl");
            SelEl(9, 0, true).save_text(out);
            out.save_element_end("Pack<SelEl>");
        },
        true);
    // The group element stands first in the file but second in the pack, since loading puts the
    // elements in pack order.
    EXPECT_EQ(Elements(ReadText(dir / "group", Pack<SelEl>(), &good)),
              (std::vector<SelElFields>{{9, 0, true}, {0x234, 1, false}}));
    EXPECT_TRUE(good);

    // A text pack cut inside an element leaves the target as it was.
    std::string const whole = testsupport::TempDir::ReadFile(dir / "pack");
    // Binary mode copies the UTF-16 bytes unchanged, with no conversion of line ends.
    std::ofstream(dir / "cut", std::ios::binary) << whole.substr(0, whole.size() / 2);
    EXPECT_EQ(Elements(ReadText(dir / "cut", PackOf({SelEl(1, 1)}), &good)), (std::vector<SelElFields>{{1, 1, false}}));
    // The flag was still true from the read before, so this also shows that the callback ran and
    // set it.
    EXPECT_FALSE(good);
}

} // namespace
