/*
 * Pins down how trigger macros compare, copy, choose the node they run on and survive storage. The
 * helpers at the top build macros with heap targets, Saved and Loaded pass them through plain byte
 * streams, and Archive passes them through files in a temporary directory. Expected bytes are
 * spelled out, so a change of layout fails here even when saving and loading still agree with each
 * other. The node tests change the fake services between questions, since a macro's answer depends
 * on the current record.
 */
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_macro.h"

#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/FakeTriggerServices.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/HexBytes.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::ByteStream;

// Builds an item whose unnamed fields keep the values that mean nothing was given. It is returned
// by reference because AddTargetItem takes it that way; the macro owns it from then on, so a
// caller neither deletes it nor adds it to two macros.
MacroTargetItem& Target(unsigned whole, unsigned upper = 0xFFFF, std::uint32_t data = 0xFFFFFFFF,
                        QString const& name = {})
{
    auto* item = new MacroTargetItem(decimal(static_cast<std::uint16_t>(whole), 0));
    item->upperNum = decimal(static_cast<std::uint16_t>(upper), 0);
    item->data = data;
    item->strData = name;
    return *item;
}

// Gives the macro one target per number, in order. Masters count from zero here, so {1, 4} stands
// for masters 2 and 5; an empty list leaves the macro without targets.
TriggerMacro Macro(TriggerMacroType type, std::vector<unsigned> const& firsts = {})
{
    TriggerMacro macro(type);
    for (unsigned first : firsts)
        macro.AddTargetItem(Target(first));
    return macro;
}

// Takes the macro by value, so the one passed in keeps its own node and a single base macro can
// serve several cases.
TriggerMacro OnNode(TriggerMacro macro, std::uint32_t nodeClass, std::uint16_t userNum)
{
    macro.execNodeClassId = LogicalNodeClassId(nodeClass);
    macro.execNodeUserNum = userNum;
    return macro;
}

TEST(TriggerMacroTest, EqualityAndOrderReadTheTypeAndTheFirstTarget)
{
    // Both start at target 1 and differ in the second, 4 against 2, which the comparison must not
    // see.
    TriggerMacro const masters25 = Macro(TriggerMacroType_GoMaster, {1, 4});
    TriggerMacro const masters23 = Macro(TriggerMacroType_GoMaster, {1, 2});
    TriggerMacro const master3 = Macro(TriggerMacroType_GoMaster, {2});
    TriggerMacro const halt = Macro(TriggerMacroType_HaltMaster, {0});
    EXPECT_TRUE(masters25 == masters23);
    EXPECT_FALSE(masters25 == master3);
    EXPECT_TRUE(masters25 < master3);
    EXPECT_FALSE(master3 < masters25);
    // The type weighs before the target: the halt's first target 0 is lower than 2, yet it sorts
    // after.
    EXPECT_TRUE(master3 < halt);

    // Without targets a macro reads as one whose first target is the default.
    TriggerMacro const all = Macro(TriggerMacroType_ReleaseAll);
    TriggerMacro const allToo = Macro(TriggerMacroType_ReleaseAll);
    EXPECT_TRUE(all == allToo);
    EXPECT_FALSE(all < allToo);
    TriggerMacro defaulted(TriggerMacroType_ReleaseAll);
    defaulted.AddTargetItem(*new MacroTargetItem());
    EXPECT_TRUE(all == defaulted);
    // A default first target sorts after target 0, so a macro without targets comes after one that
    // names the first master.
    EXPECT_TRUE(Macro(TriggerMacroType_GoMaster, {0}) < Macro(TriggerMacroType_GoMaster));

    std::vector<TriggerMacro> sorted{halt, all, master3, masters25, allToo};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted.front().type, TriggerMacroType_GoMaster);
    EXPECT_EQ(sorted.back().type, TriggerMacroType_ReleaseAll);
}

TEST(TriggerMacroTest, CopiesOwnTargetsOfTheirOwn)
{
    TriggerMacro macro = Macro(TriggerMacroType_GoCuelist, {1, 2});
    macro.time = 500;
    TriggerMacro copy(macro);
    ASSERT_EQ(copy.targetItems.size(), 2u);
    // The copy has items of its own; with shared ones the write of 7 below would reach the
    // original too, and both macros would release the same item.
    EXPECT_NE(&copy.targetItems.front(), &macro.targetItems.front());
    copy.targetItems.front().data = 7;
    EXPECT_EQ(macro.targetItems.front().data, 0xFFFFFFFFu);
    macro = copy;
    EXPECT_EQ(macro.targetItems.front().data, 7u);
    EXPECT_EQ(macro.time, 500u);
}

TEST(TriggerMacroTest, CommandsThatNeedANodeAndTheDisabledOnes)
{
    std::set<unsigned> const needing{0, 1, 2, 3, 4, 13, 14, 15, 16, 17, 19, 20, 32, 33, 34};
    std::set<unsigned> const disabled{21, 22, 23, 24, 25};
    // Runs four values past the last type, 41 to 44, which must be disabled and write an empty
    // text. Types 21 to 25 are inside the range but disabled all the same.
    for (unsigned type = 0; type < 45; ++type) {
        TriggerMacro const macro(static_cast<TriggerMacroType>(type));
        EXPECT_EQ(macro.NeedsExecutionNode(), needing.count(type) > 0) << type;
        EXPECT_EQ(macro.Enabled(), type <= 40 && !disabled.count(type)) << type;
        if (type > 40) {
            EXPECT_EQ(macro.ToText().length(), 0u) << type;
        }
    }
}

TEST(TriggerMacroTest, TheNodeRulesAskThisNodesRecord)
{
    testsupport::FakeTriggerServices services;
    TriggerMacro const anywhere = Macro(TriggerMacroType_GoMaster, {0});
    TriggerMacro const console2 = OnNode(anywhere, ConsoleClientClass, 2);
    // The last record's number 65538 is 0x10002, whose low 16 bits are 2. Comparing only those
    // bits would take it for console 2, so the record's full 32-bit number has to be compared.
    struct Case {
        char const* node;
        std::optional<ThisNodeRecord> record;
        bool console2Runs;
    } const cases[] = {
        {"none yet", std::nullopt, false},
        {"console 1", ThisNodeRecord{283, 1}, false},
        {"console 2", ThisNodeRecord{283, 2}, true},
        {"I/O processor 2", ThisNodeRecord{282, 2}, false},
        {"console 65538", ThisNodeRecord{283, 65538}, false},
    };
    for (Case const& c : cases) {
        services.node = c.record;
        EXPECT_TRUE(anywhere.CanExecuteOnAnyNode()) << c.node;
        EXPECT_TRUE(anywhere.CanExecuteOnThisNode()) << c.node;
        EXPECT_FALSE(console2.CanExecuteOnAnyNode()) << c.node;
        EXPECT_EQ(console2.CanExecuteOnThisNode(), c.console2Runs) << c.node;
    }

    // With no record there is nothing to bind to, and the macro stays free to run on any node.
    services.node.reset();
    TriggerMacro bound = anywhere;
    bound.SetExecutionNodeToThis();
    EXPECT_TRUE(bound.CanExecuteOnAnyNode());
    EXPECT_EQ(bound.execNodeUserNum, NoNodeUserNum);
    // The macro keeps 16 bits of the user number, so 0x10005 is stored as 5.
    services.node = ThisNodeRecord{282, 0x10005};
    bound.SetExecutionNodeToThis();
    EXPECT_EQ(bound.execNodeClassId.GetType(), IOBoxClass);
    EXPECT_EQ(bound.execNodeUserNum, 5u);
}

// A plain stream's bytes of a value.
std::vector<std::uint8_t> Saved(xtti::type_reg const& reg, void const* value, bool tagged = false)
{
    ByteStream out({}, 0, tagged);
    reg.save(out, value, reg);
    EXPECT_TRUE(out.ogood());
    return out.Bytes();
}

TriggerMacro Loaded(std::vector<std::uint8_t> const& bytes)
{
    xtti::type_reg const& reg = xtti::TypeReg(TriggerMacro::TypeCode);
    ByteStream in(bytes);
    TriggerMacro macro;
    reg.load(in, &macro, reg);
    EXPECT_TRUE(in.igood());
    // A loader that stops early would still leave the stream good, so the position must reach the
    // end of the bytes.
    EXPECT_EQ(in.ReadPosition(), bytes.size());
    return macro;
}

// Tagged forms, which archive files carry: the file's bytes of a macro at
// the version, and the macro a file holds.
class Archive {
public:
    std::string Write(TriggerMacro const& macro, int version = 18)
    {
        return xtti_test::WriteArchive(
            m_dir, "macro", [&](xtti::xtti_file_ostream& out) { xtti_test::SaveAs(out, &macro, Reg(), false); }, false,
            version);
    }
    TriggerMacro Read(std::string const& bytes)
    {
        std::string const path = m_dir / "macro";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is read. Inserting the string writes its full length, zero bytes included.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        TriggerMacro macro;
        xtti_test::ReadArchive(path, [&](xtti::xtti_file_istream& in) {
            xtti_test::LoadAs(in, &macro, Reg(), false);
            EXPECT_TRUE(in.igood());
        });
        return macro;
    }
    TriggerMacro RoundTrip(TriggerMacro const& macro) { return Read(Write(macro)); }

private:
    static xtti::type_reg const& Reg() { return xtti::TypeReg(TriggerMacro::TypeCode); }
    // Write and Read use the same file name in this directory, so each call replaces the file of
    // the one before.
    testsupport::TempDir m_dir;
};

TEST(TriggerMacroTest, MacroCommandsFromTaggedArchivesWithoutANodeRunOnConsoleOne)
{
    xtti::type_reg const& reg = xtti::TypeReg(TriggerMacro::TypeCode);
    struct Case {
        char const* what;
        TriggerMacro macro;
        bool tagged;
        std::uint32_t nodeClass;
        std::uint16_t userNum;
    } const cases[] = {
        {"halt macro, tagged", Macro(TriggerMacroType_HaltMacro, {3}), true, ConsoleClientClass, 1},
        {"halt macro, untagged", Macro(TriggerMacroType_HaltMacro, {3}), false, AnyNodeClass, NoNodeUserNum},
        {"go macro without a number, tagged",
         OnNode(Macro(TriggerMacroType_GoMacro), ConsoleClientClass, NoNodeUserNum), true, ConsoleClientClass, 1},
        {"release macro on console 4, tagged", OnNode(Macro(TriggerMacroType_ReleaseMacro), ConsoleClientClass, 4),
         true, ConsoleClientClass, 4},
        {"go cuelist, tagged", Macro(TriggerMacroType_GoCuelist, {1}), true, AnyNodeClass, NoNodeUserNum},
    };
    Archive archive;
    for (Case const& c : cases) {
        // Only the tagged path fills in a node. A go macro with the console class but no number
        // comes back as console 1, a number already given, such as 4, stays, and the cuelist
        // command is left on any node.
        TriggerMacro const back = c.tagged ? archive.RoundTrip(c.macro) : Loaded(Saved(reg, &c.macro));
        EXPECT_EQ(back.execNodeClassId.GetType(), c.nodeClass) << c.what;
        EXPECT_EQ(back.execNodeUserNum, c.userNum) << c.what;
        EXPECT_EQ(back.targetItems.size(), c.macro.targetItems.size()) << c.what;
    }
}

TEST(TriggerMacroTest, TheUntaggedFormIsTheMembersInOrder)
{
    TriggerMacro macro(TriggerMacroType_FadeMaster);
    macro.AddTargetItem(Target(1, 0xFFFF, 100, QStringLiteral("a")));
    macro.time = 10000;
    xtti::type_reg const& reg = xtti::TypeReg(TriggerMacro::TypeCode);
    // A decimal's whole part takes the upper 16 bits, so target 1 is 00 01 00 00. The level 100 is
    // 0x64 and the time 10000 ms is 0x2710; the name is a count of characters followed by 16-bit
    // units.
    EXPECT_EQ(Saved(reg, &macro), testsupport::HexBytes("00 00 00 04 "       // type
                                                        "00 00 00 01 "       // one target
                                                        "D7 31 03 82 "       // a MacroTargetItem object
                                                        "00 01 00 00 "       // number
                                                        "FF FF 00 00 "       // upperNum
                                                        "00 00 00 64 "       // data
                                                        "00 00 00 01 00 61 " // strData
                                                        "FF FF 00 00 "       // pageNum
                                                        "00 00 27 10 "       // time
                                                        "FF FF FF FF "       // class
                                                        "FF FF"));           // user number
    TriggerMacro const back = Loaded(Saved(reg, &macro));
    ASSERT_EQ(back.targetItems.size(), 1u);
    EXPECT_EQ(back.targetItems.front(), macro.targetItems.front());
    EXPECT_EQ(back.time, 10000u);
}

TEST(TriggerMacroTest, TargetsStoredAsAVectorUnder1701LoadIntoTheList)
{
    TriggerMacro macro(TriggerMacroType_GoMaster);
    macro.AddTargetItem(Target(0, 7, 0x00020000, QStringLiteral("one")));
    macro.AddTargetItem(Target(9, 0xFFFF, 0xFFFFFFFF, QStringLiteral("two")));
    // Archives of version 5 hold the vector in place of the list.
    Archive archive;
    std::string const old = archive.Write(macro, 5);
    // The bytes end in the data code, 0x06A5 or 1701, under which the old vector is stored. The
    // offset is needed below to change that code.
    std::size_t const at = old.find("\xD7\x31\x03\x85\x06\xA5");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(old.find("\xD7\x31\x03\x9A\x06\xDE"), std::string::npos);

    TriggerMacro const back = archive.Read(old);
    ASSERT_EQ(back.targetItems.size(), 2u);
    EXPECT_EQ(back.targetItems.front(), macro.targetItems.front());
    EXPECT_EQ(back.targetItems.back(), macro.targetItems.back());
    EXPECT_EQ(back.type, TriggerMacroType_GoMaster);

    // Under another data code the vector is passed over.
    std::string other = old;
    // The sixth byte is the low half of the code: A6 turns 1701 into 1702. The macro then loads
    // without targets, but with a good stream and its type.
    other[at + 5] = '\xA6';
    TriggerMacro const skipped = archive.Read(other);
    EXPECT_TRUE(skipped.targetItems.empty());
    EXPECT_EQ(skipped.type, TriggerMacroType_GoMaster);
}

TEST(TriggerMacroTest, TheListsStoreTheirCountAndElements)
{
    xtti::type_reg const& owned = xtti::TypeReg(921);
    TriggerMacros empty;
    EXPECT_EQ(Saved(owned, &empty, false), testsupport::HexBytes("00 00 00 00"));
    // Tagging adds two bytes after the count, even for an empty list.
    EXPECT_EQ(Saved(owned, &empty, true), testsupport::HexBytes("00 00 00 00 D7 33"));
    for (bool tagged : {false, true}) {
        ByteStream in(Saved(owned, &empty, tagged), 0, tagged);
        TriggerMacros back;
        // The list starts with one macro, so a load that appended instead of replacing would not
        // leave it empty.
        back.push_back(new TriggerMacro(TriggerMacroType_ReleaseAll));
        owned.load(in, &back, owned);
        EXPECT_TRUE(in.igood());
        EXPECT_TRUE(back.empty());
    }

    TriggerMacros macros;
    // This list holds pointers and owns them, hence the new; the other two containers below take
    // copies by value.
    macros.push_back(new TriggerMacro(Macro(TriggerMacroType_GoMaster, {0, 1})));
    macros.push_back(new TriggerMacro(Macro(TriggerMacroType_ReleaseAll)));
    TriggerMacroVector vector;
    TriggerMacroStdList standard;
    for (TriggerMacro const& macro : macros) {
        vector.push_back(macro);
        standard.push_back(macro);
    }
    struct Case {
        xtti::type_code code;
        void const* value;
    } const lists[] = {{921, &macros}, {900, &vector}, {1652, &standard}};
    testsupport::TempDir dir;
    for (Case const& c : lists) {
        xtti::type_reg const& reg = xtti::TypeReg(c.code);
        for (bool text : {false, true}) {
            xtti_test::WriteArchive(
                dir, "list", [&](xtti::xtti_file_ostream& out) { xtti_test::SaveAs(out, c.value, reg, text); }, text);
            if (text) {
                EXPECT_TRUE(testsupport::XmlLintAccepts(dir / "list")) << c.code;
            }
            void* back = reg.ctor(reg);
            xtti_test::ReadArchive(dir / "list", [&](xtti::xtti_file_istream& in) {
                xtti_test::LoadAs(in, back, reg, text);
                EXPECT_TRUE(in.igood()) << c.code << " text " << text;
            });
            EXPECT_EQ(reg.compare(back, c.value, reg), 0) << c.code << " text " << text;
            reg.dtor(back, reg);
        }
    }
    // The copy glue copies every macro.
    void* copy = owned.cpyctor(&macros, owned);
    EXPECT_EQ(owned.compare(copy, &macros, owned), 0);
    // Equal contents at different addresses: a copy of the pointers alone would have both lists
    // release the same macros.
    EXPECT_NE(&static_cast<TriggerMacros*>(copy)->front(), &macros.front());
    owned.dtor(copy, owned);
}

} // namespace
