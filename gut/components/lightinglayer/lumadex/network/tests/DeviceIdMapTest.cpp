/*
 * Exercises the map from virtual devices, such as DMX 1, to ordered lists of physical device ids.
 * The first tests cover mapping, unmapping, queries and remapping in memory; the later ones cover
 * equality, text and the archive forms. Two rules run through them: entries and lists keep the
 * order in which they were filled, and a refused call leaves the map as it was. The set flag
 * stands apart from the contents: mapping leaves it off, and reading a tagged or binary object
 * archive turns it on.
 */
#include "lightinglayer/lumadex/library/lumadex_device_id_map.h"
#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "system/comm/store/comm_object_file.h"
#include "system/qorlib/text.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lumadex::DeviceIdMap;
using PId = PhysicalDevice::Id;
using VId = VirtualDevice::Id;
using testsupport::ByteStream;

// Two ids of one virtual type and one of another, because a physical id may be held once per
// virtual type.
VId const dmx1(VirtualDevice::DMX, 1);
VId const dmx2(VirtualDevice::DMX, 2);
VId const tc1(VirtualDevice::Timecode, 1);

// Serial and port vary, so tests can tell two ports of one interface from the same port of two
// interfaces.
PId DeviceIdMapUsb(PhysicalDevice::SerialNumber serial, PhysicalDevice::Index port)
{
    return PId(PhysicalDevice::DmxUsbExternal, 0x0403, 0x6001, serial, port);
}

std::string Text(DeviceIdMap const& map)
{
    qor::text_base<char> text(64, 0);
    text << map;
    // The result is copied into a std::string before the local buffer goes out of scope.
    return text.c_str();
}

// EXPECT_EQ cannot deduce a type from a bare braced list, so this gives it one.
PhysicalDevice::IdList List(std::initializer_list<PId> ids)
{
    return PhysicalDevice::IdList(ids);
}

TEST(DeviceIdMapTest, MapRefusesInvalidIdsAndASecondHolderOfOneType)
{
    DeviceIdMap map;
    PId const id = DeviceIdMapUsb(7, 0);
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_FALSE(map.IsSet());
    EXPECT_TRUE(map.Map(dmx1, id));
    EXPECT_FALSE(map.Map(dmx2, id));
    // Even repeating the very same pair is refused, so false does not mean that another device
    // holds the id.
    EXPECT_FALSE(map.Map(dmx1, id));
    // The refused Map above must not leave an empty entry for DMX 2 behind.
    EXPECT_FALSE(map.IsMapped(dmx2));
    // The other virtual type may hold it too; its first holder stays.
    EXPECT_TRUE(map.Map(tc1, id));
    // Both dmx1 and tc1 hold the id now, and the lookup gives the entry made first.
    EXPECT_EQ(map.GetVirtualId(id), dmx1);
    EXPECT_TRUE(map.IsMapped(VirtualDevice::DMX, id));
    // False although tc1 holds the id: the query by type goes by the first holder, which is a DMX
    // one.
    EXPECT_FALSE(map.IsMapped(VirtualDevice::Timecode, id));

    DeviceIdMap const before = map;
    EXPECT_FALSE(map.Map(VId(VirtualDevice::Invalid, 3), DeviceIdMapUsb(8, 0)));
    EXPECT_FALSE(map.Map(VId(VirtualDevice::DMX, 3), PId()));
    EXPECT_FALSE(map.IsMapped(VId(VirtualDevice::Invalid, 3)));
    EXPECT_FALSE(map.IsMapped(VId(VirtualDevice::DMX, 3)));
    EXPECT_EQ(map, before);

    // An id that is not mapped gives a default virtual id, and a missing entry gives an empty
    // list, so neither query needs a check beforehand.
    EXPECT_EQ(map.GetVirtualId(DeviceIdMapUsb(9, 9)), VId());
    EXPECT_FALSE(map.IsMapped(DeviceIdMapUsb(9, 9)));
    EXPECT_TRUE(map.GetPhysicalIdList(dmx2).empty());
    EXPECT_EQ(map.Find(dmx2), map.End());
}

TEST(DeviceIdMapTest, UnmapEmptiesAndDestroyRemoves)
{
    DeviceIdMap map;
    map.Create(dmx1);
    // Creating an entry that exists adds no second one.
    map.Create(dmx1);
    EXPECT_EQ(map.GetVirtualIdList().size(), 1u);
    // The result tells whether the entry exists, not whether a device was removed: dmx1 has an
    // empty list and gives true, while dmx2 has no entry and gives false. IsEmpty gives true for
    // both.
    EXPECT_TRUE(map.Unmap(dmx1));
    EXPECT_TRUE(map.IsMapped(dmx1));
    EXPECT_TRUE(map.IsEmpty(dmx1));
    EXPECT_FALSE(map.Unmap(dmx2));
    EXPECT_TRUE(map.IsEmpty(dmx2));

    PId const art(PhysicalDevice::DmxArtNetOutput, 0, 0x0200, 0xC0A80001, 0);
    PId const acn = PhysicalDevice::DmxAcnId();
    ASSERT_TRUE(map.Map(dmx1, DeviceIdMapUsb(7, 0)));
    ASSERT_TRUE(map.Map(dmx1, art));
    ASSERT_TRUE(map.Map(dmx2, acn));
    ASSERT_TRUE(map.Map(tc1, art));
    EXPECT_TRUE(map.Unmap(art)); // from DMX 1 only, the first occurrence
    EXPECT_EQ(map.GetPhysicalIdList(dmx1), List({DeviceIdMapUsb(7, 0)}));
    EXPECT_EQ(map.GetPhysicalIdList(tc1), List({art}));
    // The Art-Net id is left under timecode alone, and the call is limited to DMX entries, so
    // nothing matches.
    EXPECT_FALSE(map.Unmap(VirtualDevice::DMX, PhysicalDevice::DmxArtNetOutput));
    // With several types, one match is enough for true. The USB and ACN ids go from both DMX
    // lists, and the timecode list keeps its Art-Net id.
    EXPECT_TRUE(map.Unmap(VirtualDevice::DMX,
                          {PhysicalDevice::DmxArtNetOutput, PhysicalDevice::DmxAcn, PhysicalDevice::DmxUsbExternal}));
    EXPECT_TRUE(map.IsEmpty(dmx1) && map.IsEmpty(dmx2));
    EXPECT_EQ(map.GetPhysicalIdList(tc1), List({art}));
    // Without arguments every list is emptied, and the second call finds nothing to remove. The
    // three entries themselves remain; taking one out needs Destroy.
    EXPECT_TRUE(map.Unmap());
    EXPECT_FALSE(map.Unmap());
    EXPECT_EQ(map.GetVirtualIdList().size(), 3u);

    map.Destroy(dmx2);
    // Destroying an absent entry has no effect, and the others keep their order.
    map.Destroy(dmx2);
    EXPECT_FALSE(map.IsMapped(dmx2));
    EXPECT_EQ(map.GetVirtualIdList(), (DeviceIdMap::VirtualIdList{dmx1, tc1}));
    map.Clear();
    EXPECT_TRUE(map.IsEmpty());
}

TEST(DeviceIdMapTest, QueriesWalkEntriesThenLists)
{
    DeviceIdMap map;
    PId const art(PhysicalDevice::DmxArtNetOutput, 0, 0x0200, 0xC0A80001, 1);
    // DMX 2 is filled before DMX 1 on purpose, so that results in entry order can be told from
    // results sorted by id.
    ASSERT_TRUE(map.Map(dmx2, DeviceIdMapUsb(7, 1)));
    ASSERT_TRUE(map.Map(dmx2, art));
    ASSERT_TRUE(map.Map(dmx1, DeviceIdMapUsb(7, 0)));
    map.Create(tc1);

    EXPECT_EQ(map.GetVirtualIdList(VirtualDevice::DMX), (DeviceIdMap::VirtualIdList{dmx2, dmx1}));
    EXPECT_EQ(map.GetPhysicalIdList(dmx2, PhysicalDevice::DmxUsbExternal), List({DeviceIdMapUsb(7, 1)}));
    EXPECT_EQ(map.Find(PhysicalDevice::DmxUsbExternal), List({DeviceIdMapUsb(7, 1), DeviceIdMapUsb(7, 0)}));
    // A number alone matches the port of any physical type, here the USB and the Art-Net id with
    // port 1, both on DMX 2.
    EXPECT_EQ(map.Find(1), List({DeviceIdMapUsb(7, 1), art}));
    EXPECT_EQ(map.Find(PhysicalDevice::DmxUsbExternal, 0), List({DeviceIdMapUsb(7, 0)}));
    EXPECT_EQ(map.Find(PhysicalDevice::DmxUsbExternal, 1, 0x0403, 0x6001), List({DeviceIdMapUsb(7, 1)}));
    EXPECT_TRUE(map.Find(PhysicalDevice::DmxUsbExternal, 1, 0x0403, 0x6002).empty());
    EXPECT_TRUE(map.IsMapped(PhysicalDevice::DmxArtNetOutput));
    EXPECT_FALSE(map.IsMapped(PhysicalDevice::DmxAcn));

    // Ordered by virtual id, empty lists included for the virtual type.
    DeviceIdMap::IdMap const dmx = map.GetMap(VirtualDevice::DMX);
    ASSERT_EQ(dmx.size(), 2u);
    // DMX 1 comes first here though it was entered second, unlike in GetVirtualIdList above.
    EXPECT_EQ(dmx.begin()->first, dmx1);
    EXPECT_EQ(dmx.rbegin()->second, List({DeviceIdMapUsb(7, 1), art}));
    EXPECT_EQ(map.GetMap(VirtualDevice::Timecode).at(tc1), List({}));
    // By physical type, the lists are cut down to matching ids and entries without a match are
    // left out: DMX 2 loses its Art-Net id and the empty timecode entry is missing.
    DeviceIdMap::IdMap const usb = map.GetMap(PhysicalDevice::DmxUsbExternal);
    ASSERT_EQ(usb.size(), 2u);
    EXPECT_EQ(usb.at(dmx2), List({DeviceIdMapUsb(7, 1)}));
    EXPECT_TRUE(map.GetMap(PhysicalDevice::DmxAcn).empty());
}

TEST(DeviceIdMapTest, RemapReplacesInPlace)
{
    DeviceIdMap map;
    PId const a = DeviceIdMapUsb(1, 0), b = DeviceIdMapUsb(2, 0), c = DeviceIdMapUsb(3, 0);
    ASSERT_TRUE(map.Map(dmx1, a));
    ASSERT_TRUE(map.Map(dmx1, c));
    // The new id takes the old one's position, so the list goes from a, c to b, c instead of
    // having b at the end.
    EXPECT_TRUE(map.Remap(a, b));
    EXPECT_EQ(map.GetPhysicalIdList(dmx1), List({b, c}));

    DeviceIdMap const before = map;
    EXPECT_FALSE(map.Remap(a, DeviceIdMapUsb(4, 0))); // not mapped
    EXPECT_FALSE(map.Remap(b, c));                    // target mapped
    EXPECT_FALSE(map.Remap(b, PId()));                // target Invalid
    EXPECT_FALSE(map.Remap(PhysicalDevice::DmxAcn, DeviceIdMapUsb(4, 0)));
    EXPECT_EQ(map, before);

    // A search by type replaces only the first match: b gives way to serial 4, while c, also a USB
    // id, stays.
    EXPECT_TRUE(map.Remap(PhysicalDevice::DmxUsbExternal, DeviceIdMapUsb(4, 0)));
    EXPECT_EQ(map.GetPhysicalIdList(dmx1), List({DeviceIdMapUsb(4, 0), c}));
    // Serial 4 and c both have port 0; the first is replaced, and its successor has port 1.
    EXPECT_TRUE(map.Remap(PhysicalDevice::DmxUsbExternal, 0, DeviceIdMapUsb(5, 1)));
    EXPECT_EQ(map.GetPhysicalIdList(dmx1), List({DeviceIdMapUsb(5, 1), c}));
    EXPECT_TRUE(map.Remap(PhysicalDevice::DmxUsbExternal, 1, 0x0403, 0x6001, DeviceIdMapUsb(6, 1)));
    EXPECT_FALSE(map.Remap(PhysicalDevice::DmxUsbExternal, 1, 0x0403, 0x6002, DeviceIdMapUsb(8, 1)));
    // The cast selects the overload that searches by port alone. The first id now has port 1, so
    // the match is c, the second in the list.
    EXPECT_TRUE(map.Remap(static_cast<unsigned short>(0), DeviceIdMapUsb(7, 0)));
    EXPECT_EQ(map.GetPhysicalIdList(dmx1), List({DeviceIdMapUsb(6, 1), DeviceIdMapUsb(7, 0)}));
}

TEST(DeviceIdMapTest, RemapOfThePresentAdoptsAReplacedInterface)
{
    DeviceIdMap map;
    PId const other(PhysicalDevice::DmxUsbExternal, 0x0403, 0x7777, 8, 0);
    ASSERT_TRUE(map.Map(dmx1, DeviceIdMapUsb(7, 0)));
    ASSERT_TRUE(map.Map(dmx2, DeviceIdMapUsb(7, 1)));
    ASSERT_TRUE(map.Map(dmx2, PhysicalDevice::DmxAcnId()));
    // Serial 7 is gone and two like interfaces, 8 and 9, are present. Each missing id takes the
    // first free present one with the same type, numbers and port: 7 port 0 becomes 8 port 0, and
    // 7 port 1 becomes 8 port 1. The id with 0x7777 does not match, and the ACN id is present and
    // stays.
    PhysicalDevice::IdList const present{
        DeviceIdMapUsb(8, 0),      DeviceIdMapUsb(8, 1), DeviceIdMapUsb(9, 0), DeviceIdMapUsb(9, 1), other,
        PhysicalDevice::DmxAcnId()};
    EXPECT_TRUE(map.Remap(present));
    EXPECT_EQ(map.GetPhysicalIdList(dmx1), List({DeviceIdMapUsb(8, 0)}));
    EXPECT_EQ(map.GetPhysicalIdList(dmx2), List({DeviceIdMapUsb(8, 1), PhysicalDevice::DmxAcnId()}));
    EXPECT_FALSE(map.IsMapped(DeviceIdMapUsb(9, 0)) || map.IsMapped(DeviceIdMapUsb(9, 1)) || map.IsMapped(other));

    DeviceIdMap const adopted = map;
    // Every mapped id is present now, so a repeat changes nothing and serial 9 is not taken up.
    EXPECT_FALSE(map.Remap(present));
    EXPECT_EQ(map, adopted);

    // A gone id that nothing replaces stays.
    EXPECT_FALSE(map.Remap(PhysicalDevice::IdList{DeviceIdMapUsb(8, 0)}));
    EXPECT_TRUE(map.IsMapped(DeviceIdMapUsb(8, 1)));
}

TEST(DeviceIdMapTest, EqualityAndTextFollowTheEntryOrder)
{
    PId const art(PhysicalDevice::DmxArtNetOutput, 0, 0x0200, 0xC0A80001, 0);
    PhysicalDevice::DmxAcnId acn;
    acn.SetUniverseAddress(Acn::UniverseAddress(1));
    DeviceIdMap map;
    ASSERT_TRUE(map.Map(dmx1, art));
    ASSERT_TRUE(map.Map(dmx1, acn));
    map.Create(dmx2);
    // Ids within an entry are parted by a space and entries by a comma; an entry without ids still
    // shows its dash.
    EXPECT_EQ(Text(map), "DMX:1 - DmxArtNet Output:0000:0200:c0a80001:0 DmxAcn:0000:0164:efff0001:1, DMX:2 -");
    EXPECT_EQ(Text(DeviceIdMap()), "");

    DeviceIdMap reordered;
    reordered.Create(dmx2);
    ASSERT_TRUE(reordered.Map(dmx1, art));
    ASSERT_TRUE(reordered.Map(dmx1, acn));
    // Same lists, but DMX 2 was entered first; swapped below has the entries in order and the ids
    // within DMX 1 exchanged. Order counts at both levels.
    EXPECT_NE(map, reordered);
    DeviceIdMap swapped;
    ASSERT_TRUE(swapped.Map(dmx1, acn));
    ASSERT_TRUE(swapped.Map(dmx1, art));
    swapped.Create(dmx2);
    EXPECT_NE(map, swapped);

    // A copy keeps the set flag, which equality passes over.
    testsupport::TempDir dir;
    xtti::type_reg const& reg = xtti::TypeReg(DeviceIdMap::TypeCode);
    DeviceIdMap read;
    ASSERT_TRUE(xtti_test::TaggedRoundTrip(dir, &map, &read, reg));
    EXPECT_TRUE(read.IsSet());
    EXPECT_FALSE(map.IsSet());
    EXPECT_EQ(read, map);
    // cpyctor returns an untyped pointer to a new object, so the cast names its type and the
    // unique_ptr takes it over.
    std::unique_ptr<DeviceIdMap> copy(static_cast<DeviceIdMap*>(reg.cpyctor(&read, reg)));
    EXPECT_TRUE(copy->IsSet());
    EXPECT_EQ(*copy, map);
}

TEST(DeviceIdMapTest, OnlyAnArchiveReadSetsTheMapAndLogsIt)
{
    DeviceIdMap map;
    ASSERT_TRUE(map.Map(dmx1, DeviceIdMapUsb(7, 0)));
    xtti::type_reg const& reg = xtti::TypeReg(DeviceIdMap::TypeCode);
    // Keeps the lines of the map's own context, as the recorder may hold lines from others too.
    auto const lines = [](testsupport::ScopedLogRecorder const& log) {
        std::vector<std::string> found;
        for (auto const& record : log->Records())
            if (record.context == "Lumadex.DeviceIdMap")
                found.push_back(record.text);
        return found;
    };

    testsupport::TempDir dir;
    {
        // This recorder ends with the block, so the one below starts without its lines. The plain
        // stream leaves the map unset and the tagged archive sets it, silently while the mask is
        // not raised.
        testsupport::ScopedLogRecorder log;
        ByteStream s;
        reg.save(s, &map, reg);
        DeviceIdMap plain;
        reg.load(s, &plain, reg);
        EXPECT_TRUE(s.igood());
        EXPECT_FALSE(plain.IsSet());
        DeviceIdMap tagged;
        EXPECT_TRUE(xtti_test::TaggedRoundTrip(dir, &map, &tagged, reg));
        EXPECT_TRUE(tagged.IsSet());
        EXPECT_TRUE(lines(log).empty()) << "Debug is off";
    }

    // Called for its effect alone: the context then exists when the mask is set by its name.
    Lumadex::DeviceIdMapLogContext();
    testsupport::ScopedLogMask debug("Lumadex.DeviceIdMap", Os::Log::All);
    testsupport::ScopedLogRecorder log;
    DeviceIdMap read;
    EXPECT_TRUE(xtti_test::TaggedRoundTrip(dir, &map, &read, reg));
    EXPECT_EQ(lines(log), std::vector<std::string>{
                              "ID map loaded from persistent storage:  DMX:1 - DmxUsbExternal:0403:6001:00000007:0"});
}

TEST(DeviceIdMapTest, AMapWrittenUnsetReadsBackSetFromAnObjectFile)
{
    testsupport::TempDir dir;
    auto* map = new DeviceIdMap;
    ASSERT_TRUE(map->Map(dmx1, DeviceIdMapUsb(7, 0)));
    ASSERT_TRUE(map->Map(tc1, PId(PhysicalDevice::TimecodeMidi, 0, 0, 0, 0)));
    // The reference takes over the map, and the raw pointer is used below only while object is
    // alive.
    Comm::ObjectRef<Comm::Object> const object(map);
    std::string const file = dir / "rx5k_1_device_id_map.%";
    qor::string<wchar_t> const path(file.begin(), file.end());
    for (bool text : {false, true}) {
        ASSERT_TRUE(Comm::ObjectFile::WriteObject(object, path, nullptr, text, Comm::ObjectFile::CurrentFileVersion,
                                                  throw_on, true));
        bool badSkip = false;
        Comm::ObjectRef<Comm::Object> const read =
            Comm::ObjectFile::ReadObject(path, nullptr, text, 0xFFFFFFFF, throw_on, badSkip);
        // Points into the object that read holds, and is null if the file gave another type, hence
        // the assertion before it is used.
        auto const* back = dynamic_cast<DeviceIdMap const*>(read.get());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(*back, *map);
        // Text archives read the members alone.
        EXPECT_EQ(back->IsSet(), !text);
    }
}

TEST(DeviceIdMapTest, ABadCountFailsTheLoad)
{
    // The map's tagged form with its list count raised past the bytes left.
    DeviceIdMap map;
    ASSERT_TRUE(map.Map(dmx1, DeviceIdMapUsb(7, 0)));
    ByteStream untagged;
    xtti::type_reg const& reg = xtti::TypeReg(DeviceIdMap::TypeCode);
    reg.save(untagged, &map, reg);
    std::vector<std::uint8_t> bytes = untagged.Bytes();
    ASSERT_GE(bytes.size(), 4u);
    // The count leads the saved bytes, so 0x7F in its first byte turns a single entry into far
    // more than the stream can hold.
    bytes[0] = 0x7F;
    ByteStream s(bytes);
    DeviceIdMap read;
    // Starts the target with an entry that is not in the data, so that the load runs on a map
    // already in use. After the failure DMX 1 from the data must not appear in it.
    ASSERT_TRUE(read.Map(dmx2, DeviceIdMapUsb(1, 1)));
    reg.load(s, &read, reg);
    EXPECT_FALSE(s.igood());
    EXPECT_FALSE(read.IsMapped(dmx1));
}

} // namespace
