#include "lightinglayer/lumadex/misc/lumadex_zone_set.h"

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/ZoneSets.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

namespace {

using Lumadex::ZoneSet;
using testsupport::ByteStream;
using testsupport::Zones;
using Bytes = std::vector<std::uint8_t>;

xtti::type_reg const& Reg()
{
    return xtti::TypeReg(ZoneSet::TypeCode);
}

// Messages carry the bit vector.
TEST(ZoneSetTest, UntaggedStreamsCarryTheBits)
{
    struct Case {
        ZoneSet set;
        Bytes bytes;
    } const cases[] = {
        {ZoneSet(), {0, 0, 0, 0}},
        {ZoneSet(10, true), {0, 0, 0, 10, 0, 0, 0x03, 0xFF}},
        {Zones(20, {3}), {0, 0, 0, 20, 0, 0, 0, 0x08}},
    };
    for (Case const& c : cases) {
        ByteStream s;
        Reg().save(s, &c.set, Reg());
        EXPECT_EQ(s.Bytes(), c.bytes) << c.set.size();
        ZoneSet back = Zones(8, {5, 6});
        Reg().load(s, &back, Reg());
        EXPECT_TRUE(s.igood());
        EXPECT_EQ(back.size(), c.set.size());
        EXPECT_EQ(back.count(), c.set.count());
    }
}

// Files carry the count of zones and each zone's id, so a set comes back as
// long as its highest zone needs.
class ZoneSetFileTest : public ::testing::Test {
protected:
    // The bytes after the archive's header.
    Bytes Written(ZoneSet const& set)
    {
        std::string const header = xtti_test::WriteArchive(m_dir, "header.z3", [](xtti::xtti_file_ostream&) {});
        std::string const file = xtti_test::WriteArchive(
            m_dir, "zones.z3", [&](xtti::xtti_file_ostream& out) { Reg().save(out, &set, Reg()); });
        EXPECT_EQ(file.substr(0, header.size()), header);
        return Bytes(file.begin() + static_cast<long>(header.size()), file.end());
    }
    // Read into a set that holds zones already: a load replaces them.
    ZoneSet Read(std::function<void(xtti::xtti_file_ostream&)> const& body, bool good = true)
    {
        xtti_test::WriteArchive(m_dir, "in.z3", body);
        ZoneSet set = Zones(8, {5, 6});
        xtti_test::ReadArchive(m_dir / "in.z3", [&](xtti::xtti_file_istream& in) {
            // The failure as a state, not as the file's exception.
            in.set_exceptions(0);
            Reg().load(in, &set, Reg());
            EXPECT_EQ(in.igood(), good);
        });
        return set;
    }
    // A set stored as these zone ids, the first `count` of them.
    ZoneSet ReadIds(unsigned int count, std::initializer_list<unsigned int> ids, bool good = true)
    {
        return Read(
            [&](xtti::xtti_file_ostream& out) {
                out << count;
                xtti::type_reg const& zoneId = xtti::TypeReg(155);
                for (unsigned int id : ids) {
                    Lumadex::ZoneId const zone(id);
                    zoneId.save(out, &zone, zoneId);
                }
            },
            good);
    }

    testsupport::TempDir m_dir;
};

TEST_F(ZoneSetFileTest, FilesHoldTheCountAndEachZone)
{
    struct Case {
        ZoneSet set;
        unsigned int lengthBack;
    } const cases[] = {{ZoneSet(), 0}, {ZoneSet(10, true), 10}, {Zones(20, {3}), 4}, {Zones(70, {0, 69}), 70}};
    for (Case const& c : cases) {
        Bytes const bytes = Written(c.set);
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0, 0, 0, static_cast<std::uint8_t>(c.set.count())}));
        ZoneSet const back = Read([&](xtti::xtti_file_ostream& out) { Reg().save(out, &c.set, Reg()); });
        EXPECT_EQ(back.size(), c.lengthBack);
        EXPECT_EQ(back.count(), c.set.count());
        for (unsigned int z = 0; z < c.set.size(); ++z)
            EXPECT_EQ(back.test(z), c.set.test(z)) << z;
    }
}

// Each zone is a zone id in its class form: its one member, the 32-bit id
// behind its tags, then the class's delimiter.
TEST_F(ZoneSetFileTest, TheFileFormIsTheCountThenEachZoneId)
{
    auto zoneIds = [](std::uint32_t count, std::initializer_list<std::uint32_t> ids) {
        xtti_test::Bytes bytes;
        bytes.u32(count);
        for (std::uint32_t id : ids)
            bytes.member(154, 72, xtti_test::Bytes().u32(id)).delimit();
        return bytes.vec();
    };
    struct Case {
        ZoneSet set;
        Bytes bytes;
    } const cases[] = {
        {ZoneSet(), zoneIds(0, {})},
        {ZoneSet(10, true), zoneIds(10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {Zones(20, {3}), zoneIds(1, {3})},
        {Zones(41, {2, 40}), zoneIds(2, {2, 40})},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Written(c.set), c.bytes) << c.set.size();
}

TEST_F(ZoneSetFileTest, StoredZonesGrowTheSetAndNoneAddsNothing)
{
    ZoneSet const back = ReadIds(4, {40, 0xFFFFFFFF, 40, 2});
    EXPECT_EQ(back.size(), 41u);
    EXPECT_EQ(back.count(), 2u);
    EXPECT_TRUE(back.test(40));
    EXPECT_TRUE(back.test(2));
}

// A hostile id would ask the bit vector for more than it may hold.
TEST_F(ZoneSetFileTest, AZoneBeyondAnySetFailsTheLoad)
{
    ReadIds(1, {0x7FFFFFF0}, false);
    ReadIds(1, {0x10000}, false);
    EXPECT_TRUE(ReadIds(1, {0xFFFF}).test(0xFFFF));
}

// Counts are weighed against the limit and the bytes left before any entry
// is read, and a set whose entries end early is dropped: the set stays
// empty.
TEST_F(ZoneSetFileTest, ACountTheInputCannotHoldFailsBeforeAnyEntry)
{
    EXPECT_EQ(ReadIds(0xFFFFFFFF, {1}, false).size(), 0u);
    EXPECT_EQ(ReadIds(0x10001, {1}, false).size(), 0u);
    EXPECT_EQ(ReadIds(3, {1}, false).size(), 0u);
}

// A message's bit length names zones too: beyond any zone set, or beyond the
// words that follow, it fails the read with the set left empty.
TEST(ZoneSetTest, AnUntaggedLengthBeyondAnySetFailsTheRead)
{
    struct Case {
        Bytes bytes;
        bool good;
        unsigned int length;
    } const cases[] = {
        {{0x00, 0x01, 0x00, 0x00}, false, 0},
        {{0x00, 0x01, 0x00, 0x01}, false, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF}, false, 0},
        {{0x00, 0x00, 0x00, 0x21, 0, 0, 0, 1}, false, 0},
        {{0x00, 0x00, 0x00, 0x21, 0, 0, 0, 1, 0, 0, 0, 1}, true, 33},
    };
    for (Case const& c : cases) {
        ByteStream s(c.bytes);
        ZoneSet set = Zones(8, {5});
        Reg().load(s, &set, Reg());
        EXPECT_EQ(s.igood(), c.good) << c.bytes.size();
        EXPECT_EQ(set.size(), c.length);
    }
}

TEST(ZoneSetTest, TextFormListsTheZones)
{
    testsupport::TempDir dir;
    ZoneSet const set = Zones(20, {0, 3, 17});
    std::string const file = xtti_test::WriteArchive(
        dir, "zones.xml",
        [&](xtti::xtti_file_ostream& out) {
            Reg().save_text(out, &set, Reg());
            ZoneSet const empty;
            Reg().save_text(out, &empty, Reg());
        },
        true);
    EXPECT_NE(file.find(xtti_test::Utf16File(L"<ZoneSet type=\"4\" size=\"3\">").substr(2)), std::string::npos);
    ZoneSet back = Zones(30, {29});
    ZoneSet empty = Zones(2, {1});
    xtti_test::ReadArchive(dir / "zones.xml", [&](xtti::xtti_file_istream& in) {
        Reg().load_text(in, &back, Reg());
        Reg().load_text(in, &empty, Reg());
        EXPECT_TRUE(in.igood());
    });
    EXPECT_EQ(back.size(), 18u);
    EXPECT_EQ(back.count(), 3u);
    EXPECT_TRUE(back.test(0) && back.test(3) && back.test(17));
    EXPECT_EQ(empty.size(), 0u);
}

} // namespace
