/*
 * Checks that a playback descriptor survives storage, is set up rightly for each type, and can
 * serve as a map key. Descriptors are made by one helper, saved and loaded through the save and
 * load functions of their type registration, and passed to Init with either a fake or a real
 * source of the editor's node. The last test compares Match, operator< and std::map on the same
 * pairs, since a map finds a playback by the order alone and the two must not disagree.
 */
#include "lightinglayer/lumadex/programming/page/lumadex_playback_descriptor.h"

#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/FakeTriggerServices.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/HexBytes.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using namespace Lumadex;

// The defaults for priority, node and flags equal those of a default-constructed descriptor, so a
// test spells out just the fields it is about.
PlayBackDescriptor Descriptor(PlayBackType type, std::uint32_t item, int priority = 100,
                              std::uint32_t node = 0xFFFFFFFF, unsigned int flags = 0)
{
    PlayBackDescriptor d;
    d.type = type;
    d.item = ShowItemId::FromValue(item);
    d.priority.data = priority;
    d.logicalNodeId = node;
    d.flags = flags;
    return d;
}

TEST(PlaybackDescriptorTest, TheDefaultIsStoredAsItsFiveWords)
{
    PlayBackDescriptor const d;
    xtti::type_reg const& reg = xtti::TypeReg(PlayBackDescriptor::TypeCode);
    EXPECT_EQ(reg.size, sizeof(PlayBackDescriptor));
    testsupport::ByteStream out;
    reg.save(out, &d, reg);
    ASSERT_TRUE(out.ogood());
    // Words are written with the most significant byte first, so the priority of 100 ends in 64
    // hexadecimal.
    EXPECT_EQ(out.Bytes(), testsupport::HexBytes("00 00 00 00 "   // Invalid
                                                 "FF FF FF FF "   // no item
                                                 "00 00 00 64 "   // priority 100
                                                 "FF FF FF FF "   // no node
                                                 "00 00 00 00")); // flags

    // Every field here differs from its default, so a word skipped or swapped on load would show;
    // the priority of -1 also checks that the sign survives.
    PlayBackDescriptor const editor = Descriptor(PlayBackType_Editor, 0x00020007, -1, 3, 0x2005);
    testsupport::ByteStream again;
    reg.save(again, &editor, reg);
    testsupport::ByteStream in(again.Bytes());
    PlayBackDescriptor back;
    reg.load(in, &back, reg);
    ASSERT_TRUE(in.igood());
    EXPECT_EQ(back.type, PlayBackType_Editor);
    EXPECT_EQ(back.item.Value(), 0x00020007u);
    EXPECT_EQ(back.priority.data, -1);
    EXPECT_EQ(static_cast<unsigned int>(back.logicalNodeId), 3u);
    EXPECT_EQ(back.flags, 0x2005u);
}

TEST(PlaybackDescriptorTest, InitGivesEachTypeItsPriorityAndFlagsAndKeepsTheItem)
{
    testsupport::FakeTriggerServices services;
    // Init takes an editor's node from these services; 12 can't be mistaken for the invalid node
    // each descriptor below starts with.
    services.logicalNode = 12;
    // An expected priority of 50 means that Init left the earlier value alone. The type is held as
    // an int so that 9, which none of the named rows use, can be tried too: it is stored as given
    // and otherwise treated like Invalid.
    struct Case {
        int type;
        int priority;
        unsigned int flags;
        std::uint32_t node;
    } const cases[] = {
        {PlayBackType_Invalid, 50, 0, 0xFFFFFFFF}, {PlayBackType_List, 100, 0, 0xFFFFFFFF},
        {PlayBackType_Scene, 100, 0, 0xFFFFFFFF},  {PlayBackType_Group, -1, 0, 0xFFFFFFFF},
        {PlayBackType_Editor, 200, 0x2005, 12},    {PlayBackType_Macro, 100, 0, 0xFFFFFFFF},
        {PlayBackType_Batch, 100, 0, 0xFFFFFFFF},  {9, 50, 0, 0xFFFFFFFF},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        // A priority and flags of before: only the types that set a priority
        // change it; every type clears the flags.
        PlayBackDescriptor d = Descriptor(PlayBackType_List, 0x00020004, 50, 0xFFFFFFFF, 0x80);
        d.Init(static_cast<PlayBackType>(c.type));
        EXPECT_EQ(d.type, c.type);
        EXPECT_EQ(d.item.Value(), 0x00020004u);
        EXPECT_EQ(d.priority.data, c.priority);
        EXPECT_EQ(d.flags, c.flags);
        EXPECT_EQ(static_cast<unsigned int>(d.logicalNodeId), c.node);
    }
    // Invalid sets no priority, so the 100 of the constructor remains, where the loop above kept
    // its 50.
    PlayBackDescriptor fresh;
    fresh.Init(PlayBackType_Invalid);
    EXPECT_EQ(fresh.priority.data, 100);
}

// The services the library installs ask the current show: without one, or
// without its node array, the editor's node stays invalid.
TEST(PlaybackDescriptorTest, AnEditorWithoutAShowOrItsNodeArrayHasNoNode)
{
    // Starting from node 7 shows that Init overwrites the node with the invalid value when it
    // finds none, instead of leaving the old one.
    PlayBackDescriptor alone = Descriptor(PlayBackType_Editor, 1, 100, 7);
    EXPECT_NO_THROW(alone.Init(PlayBackType_Editor));
    EXPECT_EQ(static_cast<unsigned int>(alone.logicalNodeId), 0xFFFFFFFFu);
    EXPECT_EQ(alone.flags, PlayBackDescriptor::EditorFlags);

    testsupport::CurrentShow show({0});
    show.Open();
    PlayBackDescriptor noArray = Descriptor(PlayBackType_Editor, 1, 100, 7);
    EXPECT_NO_THROW(noArray.Init(PlayBackType_Editor));
    EXPECT_EQ(static_cast<unsigned int>(noArray.logicalNodeId), 0xFFFFFFFFu);
    // A failed node lookup does not stop the rest of Init: the editor still gets its priority of
    // 200.
    EXPECT_EQ(noArray.priority.data, 200);
}

// The playback state's map holds one playback for each set of matching
// descriptors: the order and Match agree.
TEST(PlaybackDescriptorTest, MatchAndTheOrderAgreeInAMap)
{
    // Lists match whatever their priority, node and flags, while editors also need equal node and
    // priority. Priorities order as signed numbers, -1 before 100, and items as unsigned ones,
    // 0x00050001 before 0xFFFFFFFF. The type outranks the item: the default precedes group 0
    // although its own item is 0xFFFFFFFF. In a matching row aFirst has no effect.
    struct Case {
        char const* what;
        PlayBackDescriptor a;
        PlayBackDescriptor b;
        bool match;
        bool aFirst;
    } const cases[] = {
        {"a list at two priorities and flags", Descriptor(PlayBackType_List, 5, 50, 1, 1),
         Descriptor(PlayBackType_List, 5, 100, 2, 0), true, false},
        {"editors on nodes 3 and 5", Descriptor(PlayBackType_Editor, 5, 200, 3),
         Descriptor(PlayBackType_Editor, 5, 200, 5), false, true},
        {"editors at -1 and 100", Descriptor(PlayBackType_Editor, 5, -1, 3), Descriptor(PlayBackType_Editor, 5, 100, 3),
         false, true},
        {"editors at 100 and 200", Descriptor(PlayBackType_Editor, 5, 100, 3),
         Descriptor(PlayBackType_Editor, 5, 200, 3), false, true},
        {"editors differing in flags", Descriptor(PlayBackType_Editor, 5, 200, 3, 1),
         Descriptor(PlayBackType_Editor, 5, 200, 3, 0x2005), true, false},
        {"a list before a scene of one item", Descriptor(PlayBackType_List, 5), Descriptor(PlayBackType_Scene, 5),
         false, true},
        {"the default before a group", PlayBackDescriptor(), Descriptor(PlayBackType_Group, 0, -1), false, true},
        {"a valid item before none", Descriptor(PlayBackType_Scene, 0x00050001),
         Descriptor(PlayBackType_Scene, 0xFFFFFFFF), false, true},
        {"a list and an editor of one item", Descriptor(PlayBackType_List, 5, 200, 3),
         Descriptor(PlayBackType_Editor, 5, 200, 3), false, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a.Match(c.b), c.match);
        EXPECT_EQ(c.b.Match(c.a), c.match);
        // Exactly one direction may hold for a differing pair and neither for a matching one, or
        // the map would misplace keys.
        EXPECT_EQ(c.a < c.b, !c.match && c.aFirst);
        EXPECT_EQ(c.b < c.a, !c.match && !c.aFirst);
        std::map<PlayBackDescriptor, int> playbacks;
        playbacks[c.a] = 1;
        // For a matching pair this finds the entry of the first key and overwrites its 1, so the
        // size stays at one.
        playbacks[c.b] = 2;
        EXPECT_EQ(playbacks.size(), c.match ? 1u : 2u);
        if (!c.match) {
            EXPECT_EQ(playbacks.begin()->second, c.aFirst ? 1 : 2);
        }
    }
}

} // namespace
