/*
 * Checks the binary and text forms of the id maps, flat ones and those keyed by schema. A flat map
 * is written as big-endian pairs of key and value closed by FF FF FF FF; a schema map puts the
 * schema id before an inner map of that form and closes with one more FF FF FF FF. Reading merges
 * into the map it is given, but a read that ends short must change nothing.
 */
#include "system/comm/store/comm_id_map.h"

#include "system/qorlib/text.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/HexBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Comm::ArchiveIdMap;
using Comm::ObjectIdMap;
using Comm::SchemaArchiveIdMap;
using Comm::SchemaObjectIdMap;
using testsupport::HexBytes;

template <class M>
Bytes Written(M const& map)
{
    testsupport::ByteStream out;
    out << map;
    return out.Bytes();
}

template <class M>
std::string Text(M const& map)
{
    qor::ctext text(256, 0);
    text << map;
    return text.c_str();
}

// Reads `bytes` into `map`; whether the stream stayed good and took them all.
template <class M>
bool ReadWhole(Bytes const& bytes, M& map)
{
    testsupport::ByteStream in(bytes);
    in >> map;
    // Both halves are needed: a good stream alone would also pass a reader that stopped early and
    // left bytes behind.
    return in.igood() && in.ReadPosition() == bytes.size();
}

TEST(IdMapTest, EachMapIsWrittenInKeyOrderAndReadsBackAsItself)
{
    struct Case {
        char const* name;
        ArchiveIdMap map;
        char const* bytes;
        char const* text;
    };
    // 70000, or 0x11170, is listed before 1022, or 0x3FE, yet written after it. A key of FF FF FF
    // FF would read as the end, so FF FF FF FE is the largest; a value may be FF FF FF FF, since
    // its place after a key tells it apart.
    Case const cases[] = {
        {"empty", {}, "FF FF FF FF", ""},
        {"one pair", {{5, 65536}}, "00 00 00 05 00 01 00 00 FF FF FF FF", "5:65536"},
        {"in key order",
         {{70000, 3}, {1022, 1022}},
         "00 00 03 FE 00 00 03 FE 00 01 11 70 00 00 00 03 FF FF FF FF",
         "1022:1022, 70000:3"},
        {"the largest key that can be carried",
         {{0xFFFFFFFE, 0xFFFFFFFF}},
         "FF FF FF FE FF FF FF FF FF FF FF FF",
         "4294967294:4294967295"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Written(c.map), HexBytes(c.bytes));
        EXPECT_EQ(Text(c.map), c.text);
        ArchiveIdMap back;
        EXPECT_TRUE(ReadWhole(HexBytes(c.bytes), back));
        EXPECT_EQ(back, c.map);
        // The other direction's map has the same form.
        ObjectIdMap const other(c.map.begin(), c.map.end());
        EXPECT_EQ(Written(other), HexBytes(c.bytes));
        EXPECT_EQ(Text(other), c.text);
    }
}

TEST(IdMapTest, ASchemaMapCarriesEmptyInnerMapsAndItsTextLeavesThemOut)
{
    SchemaArchiveIdMap const map{{3, {{5, 65536}}}, {4, {}}};
    // Two end markers follow schema 4: the first closes its empty inner map, the second the whole
    // map. That is how the empty entry survives the round trip.
    Bytes const bytes = HexBytes("00 00 00 03  00 00 00 05  00 01 00 00  FF FF FF FF "
                                 "00 00 00 04  FF FF FF FF  FF FF FF FF");
    EXPECT_EQ(Written(map), bytes);
    EXPECT_EQ(Text(map), "Schema 3, IDs: 5:65536");
    SchemaArchiveIdMap back;
    EXPECT_TRUE(ReadWhole(bytes, back));
    EXPECT_EQ(back, map);

    // An empty schema between two printed ones leaves no separator behind.
    SchemaObjectIdMap const three{{1, {{7, 8}}}, {2, {}}, {9, {{65536, 100}, {65537, 101}}}};
    // Pairs and schemas share the same separator, so with schema 2 skipped exactly one must stand
    // between 7:8 and Schema 9.
    EXPECT_EQ(Text(three), "Schema 1, IDs: 7:8, Schema 9, IDs: 65536:100, 65537:101");
    SchemaObjectIdMap backThree;
    EXPECT_TRUE(ReadWhole(Written(three), backThree));
    EXPECT_EQ(backThree, three);
    EXPECT_EQ(Written(SchemaObjectIdMap()), HexBytes("FF FF FF FF"));
}

TEST(IdMapTest, ReadingAddsToTheMapAndAKeyReadReplacesItsValue)
{
    // Key 1 is not in the input and keeps 10, key 2 goes from 20 to 0x63, which is 99, and key 3
    // is added with 0x1E, which is 30.
    ArchiveIdMap map{{1, 10}, {2, 20}};
    EXPECT_TRUE(ReadWhole(HexBytes("00 00 00 02 00 00 00 63  00 00 00 03 00 00 00 1E  FF FF FF FF"), map));
    EXPECT_EQ(map, (ArchiveIdMap{{1, 10}, {2, 99}, {3, 30}}));

    // A key twice in one map: the later value holds; a schema twice adds to its map.
    SchemaArchiveIdMap schemas{{3, {{1, 1}}}};
    EXPECT_TRUE(ReadWhole(HexBytes("00 00 00 03  00 00 00 02 00 00 00 05  00 00 00 02 00 00 00 06  FF FF FF FF "
                                   "00 00 00 07  FF FF FF FF "
                                   "00 00 00 03  00 00 00 09 00 00 00 09  FF FF FF FF  FF FF FF FF"),
                          schemas));
    EXPECT_EQ(schemas, (SchemaArchiveIdMap{{3, {{1, 1}, {2, 6}, {9, 9}}}, {7, {}}}));
}

// A map read short is never taken for whole: the stream fails and the map
// it was read into keeps what it had.
TEST(IdMapTest, AMapReadShortLeavesTheStreamFailedAndTheMapAsItWas)
{
    // Twenty bytes: schema id, one pair, inner end, outer end. Cut at 16, the inner map is
    // complete and just the outer end is missing, yet its pair must not reach the caller's map.
    Bytes const whole = HexBytes("00 00 00 03  00 00 00 05 00 01 00 00  FF FF FF FF  FF FF FF FF");
    struct Case {
        char const* name;
        Bytes bytes;
    };
    std::vector<Case> cases = {{"nothing", {}}};
    // Stops before the full length, which would read well; with the empty case, lengths 0 to 19
    // are tried.
    for (std::size_t cut = 1; cut < whole.size(); ++cut)
        cases.push_back({"cut", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))});
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.bytes.size()));
        // Uses the schema id that the input has too, so a pair merged too early would show beside
        // 1:1.
        SchemaArchiveIdMap schemas{{3, {{1, 1}}}};
        testsupport::ByteStream in(c.bytes);
        in >> schemas;
        EXPECT_FALSE(in.igood());
        EXPECT_EQ(schemas, (SchemaArchiveIdMap{{3, {{1, 1}}}}));

        // The inner form alone, cut after its schema id.
        if (c.bytes.size() > 4 && c.bytes.size() < 16) {
            // Lengths 5 to 15 leave 1 to 11 of the inner form's 12 bytes. Below 4 the begin
            // iterator would pass the end, and at 16 the inner map would be whole and the read
            // would succeed.
            ArchiveIdMap inner{{1, 1}};
            testsupport::ByteStream innerIn(Bytes(c.bytes.begin() + 4, c.bytes.end()));
            innerIn >> inner;
            EXPECT_FALSE(innerIn.igood());
            EXPECT_EQ(inner, (ArchiveIdMap{{1, 1}}));
        }
    }
}

} // namespace
