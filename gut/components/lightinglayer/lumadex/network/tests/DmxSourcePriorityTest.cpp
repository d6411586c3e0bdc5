/*
 * Checks how DMX source maps and per-universe sACN priority maps behave in memory, in a byte
 * stream and as text. Stored forms go through registered type operations, looked up by type code,
 * and are compared as bytes or loaded into a second object. The source map keeps one entry per key
 * whatever the stream holds, whereas the priority map is a list that accepts duplicates from a
 * stream but not through Map.
 */
#include "lightinglayer/lumadex/library/lumadex_dmx_source.h"
#include "lightinglayer/lumadex/network/lumadex_acn_output_priority_map.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::ByteStream;
using Bytes = std::vector<std::uint8_t>;

// Saves through the type's own registration and gives the plain bytes, without the delimiter that
// an archive stream adds.
Bytes Saved(xtti::type_code code, void const* value)
{
    ByteStream s;
    xtti::type_reg const& reg = xtti::TypeReg(code);
    reg.save(s, value, reg);
    return s.Bytes();
}

AcnPriorityBuffer Filled(unsigned char priority)
{
    AcnPriorityBuffer buffer;
    for (unsigned int i = 0; i < AcnPriorityBuffer::Length; ++i)
        buffer[i] = priority;
    return buffer;
}

TEST(DmxSourcePriorityTest, SourceChannelsAndTheirMaps)
{
    DmxSourceChannel const none;
    EXPECT_EQ(none.GetSource(), 0u);
    EXPECT_EQ(none.GetValue(), 0);
    DmxSourceChannel channel(3, 200);
    channel.SetValue(255);
    EXPECT_EQ(channel, DmxSourceChannel(3, 255));
    // The source number takes four bytes, high byte first, and the value one.
    EXPECT_EQ(Saved(1396, &channel), (Bytes{0, 0, 0, 3, 255}));

    // An empty map: its count, and on an archive stream the delimiter alone.
    testsupport::TempDir dir;
    DmxSourceMap const empty;
    EXPECT_EQ(Saved(1400, &empty), (Bytes{0, 0, 0, 0}));
    Bytes tagged;
    DmxSourceMap emptyBack;
    // Indexing creates entry 2, so the load has something to clear.
    emptyBack[2];
    ASSERT_TRUE(xtti_test::TaggedRoundTrip(dir, &empty, &emptyBack, xtti::TypeReg(1400), &tagged));
    EXPECT_EQ(tagged, (Bytes{0, 0, 0, 0, 0xD7, 0x33}));
    EXPECT_TRUE(emptyBack.empty());

    DmxSourceMap map;
    map[1][7] = DmxSourceChannel(1, 10);
    map[1][512] = DmxSourceChannel(4, 20);
    map[3][1] = DmxSourceChannel(2, 30);
    xtti::type_reg const& reg = xtti::TypeReg(1400);
    for (bool archive : {false, true}) {
        DmxSourceMap back;
        // A leftover entry that would break the comparison below if the load merged instead of
        // replacing.
        back[9];
        if (archive) {
            ASSERT_TRUE(xtti_test::TaggedRoundTrip(dir, &map, &back, reg));
        } else {
            ByteStream s;
            reg.save(s, &map, reg);
            reg.load(s, &back, reg);
            ASSERT_TRUE(s.igood());
            // With no bytes left over, the load read exactly what the save wrote.
            EXPECT_TRUE(s.Rest().empty());
        }
        EXPECT_EQ(back, map) << archive;
    }
    EXPECT_STREQ(xtti::TypeReg(1398).name, "std::map<unsigned short XCOMMA DmxSourceChannel>");
    EXPECT_STREQ(reg.name, "std::map<VirtualDevice::Index XCOMMA DmxSourceUniverse>");

    // Two entries for one channel: the first is kept.
    ByteStream twice;
    // The stream form is a count followed by pairs of key and value. It is written by hand because
    // a map cannot hold the same key twice.
    twice << 2u;
    unsigned short const key = 5;
    DmxSourceChannel const a(1, 1), b(2, 2);
    xtti::save_object(twice, &key, 20, 20);
    xtti::save_object(twice, &a, 1396, 1396);
    xtti::save_object(twice, &key, 20, 20);
    xtti::save_object(twice, &b, 1396, 1396);
    DmxSourceUniverse universe;
    xtti::type_reg const& universeReg = xtti::TypeReg(1398);
    universeReg.load(twice, &universe, universeReg);
    ASSERT_TRUE(twice.igood());
    ASSERT_EQ(universe.size(), 1u);
    EXPECT_EQ(universe.at(5), a);
}

TEST(DmxSourcePriorityTest, MapKeepsOneEntryPerUniverseInRange)
{
    AcnOutputPriorityMap map;
    EXPECT_TRUE(map.IsEmpty());
    // Universes 1 to 63999 are accepted; both neighbours of that range and the largest 16-bit
    // number are refused.
    struct Case {
        unsigned short universe;
        bool stored;
    } const cases[] = {{0, false}, {64000, false}, {65535, false}, {1, true}, {63999, true}};
    for (Case const& c : cases)
        EXPECT_EQ(map.Map(Acn::UniverseAddress(c.universe), Filled(50)), c.stored) << c.universe;
    EXPECT_EQ(map.GetUniverseList(),
              (std::list<Acn::UniverseAddress>{Acn::UniverseAddress(1), Acn::UniverseAddress(63999)}));

    AcnOutputPriorityMap order;
    ASSERT_TRUE(order.Map(Acn::UniverseAddress(7), Filled(10)));
    ASSERT_TRUE(order.Map(Acn::UniverseAddress(3), Filled(20)));
    ASSERT_TRUE(order.Map(Acn::UniverseAddress(7), Filled(30)));
    // Mapping 7 again drops its old entry and appends the new one, so 7 now comes after 3.
    EXPECT_EQ(order.GetUniverseList(),
              (std::list<Acn::UniverseAddress>{Acn::UniverseAddress(3), Acn::UniverseAddress(7)}));
    EXPECT_EQ(order.GetPriorityList(Acn::UniverseAddress(7)), Filled(30));

    // A universe without an entry gives the default and adds nothing.
    EXPECT_EQ(order.GetPriorityList(Acn::UniverseAddress(9)), AcnPriorityBuffer());
    EXPECT_FALSE(order.IsMapped(Acn::UniverseAddress(9)));
    // Removing an absent universe does nothing, while the call without an argument empties the
    // map.
    order.Destroy(Acn::UniverseAddress(9));
    EXPECT_EQ(order.GetUniverseList().size(), 2u);
    order.Destroy(Acn::UniverseAddress(3));
    EXPECT_EQ(order.GetUniverseList(), std::list<Acn::UniverseAddress>{Acn::UniverseAddress(7)});
    order.Destroy();
    EXPECT_TRUE(order.IsEmpty());
}

TEST(DmxSourcePriorityTest, AnArchiveWithTwoEntriesForOneUniverseKeepsBoth)
{
    // Written entry by entry as the list's own form, universe 2 twice.
    AcnChannelPriorityPairList list;
    list.push_back(AcnChannelPriorityPair{Acn::UniverseAddress(2), Filled(11)});
    list.push_back(AcnChannelPriorityPair{Acn::UniverseAddress(5), Filled(12)});
    list.push_back(AcnChannelPriorityPair{Acn::UniverseAddress(2), Filled(13)});
    // The map's plain form is its one member, the list.
    ByteStream s;
    xtti::type_reg const& listReg = xtti::TypeReg(1272);
    xtti::type_reg const& reg = xtti::TypeReg(1274);
    // Bytes saved as a list are loaded as a map below. Building the map through Map would have
    // dropped the first entry for universe 2.
    listReg.save(s, &list, listReg);
    {
        AcnOutputPriorityMap map;
        reg.load(s, &map, reg);
        ASSERT_TRUE(s.igood());
        EXPECT_EQ(map.GetUniverseList().size(), 3u);
        // Lookup and removal both stop at the first match. The list holds 2, 5, 2 with priorities
        // 11, 12, 13, so universe 2 reads 11, and 13 after one Destroy.
        EXPECT_EQ(map.GetPriorityList(Acn::UniverseAddress(2)), Filled(11));
        map.Destroy(Acn::UniverseAddress(2));
        EXPECT_EQ(map.GetPriorityList(Acn::UniverseAddress(2)), Filled(13));
        EXPECT_EQ(map.GetUniverseList(),
                  (std::list<Acn::UniverseAddress>{Acn::UniverseAddress(5), Acn::UniverseAddress(2)}));

        // The copy comes back as an untyped pointer to a new object, which the caller has to own
        // and delete.
        std::unique_ptr<AcnOutputPriorityMap> copy(static_cast<AcnOutputPriorityMap*>(reg.cpyctor(&map, reg)));
        EXPECT_EQ(copy->GetUniverseList(), map.GetUniverseList());
        // Neither assignment nor comparison is registered for the map, so generic code has to test
        // these pointers before it calls them.
        EXPECT_EQ(reg.ass, nullptr);
        EXPECT_EQ(reg.compare, nullptr);
        EXPECT_EQ(xtti::TypeReg(1271).pctor, nullptr);
    }

    // In an archive too.
    testsupport::TempDir dir;
    AcnChannelPriorityPairList back;
    ASSERT_TRUE(xtti_test::TaggedRoundTrip(dir, &list, &back, listReg));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back.back().m_universe, Acn::UniverseAddress(2));
    EXPECT_EQ(back.back().m_acnChannelPriorityList, Filled(13));

    // A count past the bytes left fails the load.
    ByteStream bad(Bytes{0x00, 0x10, 0x00, 0x00, 0x00});
    AcnOutputPriorityMap map;
    // The count reads as 0x00100000, over a million entries, with a single byte behind it. The map
    // must stay empty after the failure.
    reg.load(bad, &map, reg);
    EXPECT_FALSE(bad.igood());
    EXPECT_TRUE(map.IsEmpty());
}

TEST(DmxSourcePriorityTest, TheTextHoldsEveryChannel)
{
    AcnOutputPriorityMap map;
    AcnPriorityBuffer first = Filled(100);
    first[0] = 7;
    first[511] = 200;
    ASSERT_TRUE(map.Map(Acn::UniverseAddress(1), first));
    ASSERT_TRUE(map.Map(Acn::UniverseAddress(2), Filled(0)));
    qor::text_base<char> text(64, 0);
    text << map;
    std::string const s = text.c_str();
    // A universe is written as its number, a dash and 512 priorities, each after a space, and a
    // comma joins two universes. The whole comes to 3078 characters, far past the 64 given to the
    // text's constructor.
    std::string expected = "1 - 7";
    for (int i = 1; i < 511; ++i)
        expected += " 100";
    expected += " 200, 2 -";
    for (int i = 0; i < 512; ++i)
        expected += " 0";
    EXPECT_EQ(s, expected);

    qor::text_base<char> none(8, 0);
    none << AcnOutputPriorityMap();
    EXPECT_EQ(none.length(), 0u);
}

} // namespace
