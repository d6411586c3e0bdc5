/*
 * Checks the command language of trigger macros in both directions, from typed text to fields and
 * from fields back to text. Read parses a command, TargetsOf reduces its targets to plain words
 * that a table row can spell out, and Written gives the macro's text. Which node is left unsaid
 * depends on the current console, so tests of the writer set one in the fake services first. A
 * seeded random test at the end covers combinations that the tables do not list.
 */
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_macro.h"

#include "system/qorlib/text.h"
#include "testsupport/lumadex/FakeTriggerServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;

constexpr std::uint32_t none = 0xFFFFFFFF;
constexpr std::uint32_t invalid = 0xFFFF0000; // the invalid decimal's word

// A target as its three words.
struct Words {
    // The whole part sits in the upper 16 bits and the fraction below it in ten-thousandths: 6.1
    // is 6 << 16 | 1000.
    std::uint32_t number;
    std::uint32_t upper = invalid;
    std::uint32_t data = none;
    bool operator==(Words const&) const = default;
};

std::ostream& operator<<(std::ostream& out, Words const& w)
{
    return out << std::hex << "{" << w.number << " " << w.upper << " " << w.data << "}" << std::dec;
}

constexpr std::uint32_t Whole(unsigned whole)
{
    return whole << 16;
}

// Parses a copy of its own, since CreateFromText consumes the text it is given. The result is null
// when the text makes no macro. With noDefaultNode true, a command that names no node is not tied
// to this one.
std::unique_ptr<TriggerMacro> Read(std::wstring const& command, bool noDefaultNode = true)
{
    qor::text_base<wchar_t> text(command.c_str());
    return std::unique_ptr<TriggerMacro>(TriggerMacro::CreateFromText(text, noDefaultNode));
}

// Leaves out strData, so names need a check of their own, as in the MIDI note test.
std::vector<Words> TargetsOf(TriggerMacro const& macro)
{
    std::vector<Words> words;
    for (MacroTargetItem const& item : macro.targetItems)
        words.push_back({MacroTargetItem::Word(item.number), MacroTargetItem::Word(item.upperNum), item.data});
    return words;
}

// The string copies the characters within this statement, while the text returned by ToText still
// exists.
std::wstring Written(TriggerMacro const& macro)
{
    return macro.ToText().c_str();
}

TEST(TriggerMacroTextTest, CommandsReadIntoTheirFields)
{
    // The defaults stand for what a command leaves out, so a row gives only the fields its text
    // sets.
    struct Case {
        wchar_t const* text;
        TriggerMacroType type;
        std::vector<Words> targets;
        // In milliseconds: t1m 30 gives 60000 + 30000 = 90000.
        std::uint32_t time = none;
        std::uint32_t page = invalid;
        std::uint32_t nodeClass = AnyNodeClass;
        std::uint16_t userNum = NoNodeUserNum;
    };
    constexpr auto GM = TriggerMacroType_GoMaster;
    constexpr auto GL = TriggerMacroType_GoCuelist;
    // A node in one word: its class in the upper half and its user number in the lower.
    std::uint32_t const console1 = 283u << 16 | 1;
    // Masters are stored from zero, GM1 as 0, while cuelists keep their number, GL4 as 4. A range
    // whose end lies below its start loses the end, and fade levels are held to 0 to 100. A MIDI
    // string puts four bytes each in number and upper and their count in the top four bits of
    // data, above the node: nine bytes fill one item with eight and start a second with one.
    Case const cases[] = {
        // The code by its prefix, whatever its case; leading blanks skipped.
        {L"gm1", GM, {{0}}},
        {L"Gm1", GM, {{0}}},
        {L" GM1", GM, {{0}}},
        {L"GM", GM, {{invalid}}},
        {L"GM0", GM, {{invalid}}},
        {L"GM*t1", GM, {{invalid}}, 1000},
        {L"GM1>8p4", GM, {{0, Whole(7)}}, none, Whole(4)},
        {L"GM1/2,3/7t2", GM, {{0, invalid, Whole(2)}, {Whole(2), invalid, Whole(7)}}, 2000},
        {L"GM5>3", GM, {{Whole(4)}}},
        {L"HM4", TriggerMacroType_HaltMaster, {{Whole(3)}}},
        {L"HM1/2", TriggerMacroType_HaltMaster, {{0}}},
        // Masters outside 1 to 65535 drop their item or their range end.
        {L"GM1,65536", GM, {{0}}},
        {L"GM1>65537", GM, {{0}}},
        {L"GM65535", GM, {{Whole(65534)}}},
        {L"GM-3", GM, {{invalid}}},
        // The time ends at the next modifier the command takes.
        {L"GM1t2p4", GM, {{0}}, 2000, Whole(4)},
        {L"GM1p4t2", GM, {{0}}, 2000, Whole(4)},
        {L"GM1t2z3", GM, {{0}}, 2000, invalid, ConsoleClientClass, 3},
        {L"GM1t1m 30", GM, {{0}}, 90000},
        {L"FM2/100t10", TriggerMacroType_FadeMaster, {{Whole(1), invalid, 100}}, 10000},
        {L"FM2/150", TriggerMacroType_FadeMaster, {{Whole(1), invalid, 100}}},
        {L"FM2/-5", TriggerMacroType_FadeMaster, {{Whole(1), invalid, 0}}},
        {L"GL4/1", GL, {{Whole(4), invalid, Whole(1)}}},
        {L"GL6.1,23/4t5", GL, {{Whole(6) | 1000}, {Whole(23), invalid, Whole(4)}}, 5000},
        {L"GL5>3", GL, {{Whole(5)}}},
        {L"GL3>5", GL, {{Whole(3), Whole(5)}}},
        {L"GL1,,2", GL, {{Whole(1)}, {0}, {Whole(2)}}},
        // The decimal reader skips no blank.
        {L"GL1, 2", GL, {{Whole(1)}, {0}}},
        {L"HL1.2", TriggerMacroType_HaltCuelist, {{Whole(1) | 2000}}},
        {L"HS3.9", TriggerMacroType_HaltScene, {{Whole(3) | 9000}}},
        {L"HB3.9", TriggerMacroType_HaltBatch, {{Whole(3) | 9000}}},
        {L"RS6/4", TriggerMacroType_ReleaseScene, {{Whole(6)}}},
        {L"GK1,2", TriggerMacroType_GoMacro, {{Whole(1)}, {Whole(2)}}},
        {L"CM1", TriggerMacroType_ChooseMaster, {{0}}},
        {L"CM+", TriggerMacroType_ChooseMaster, {{invalid, invalid, 1}}},
        {L"CM-", TriggerMacroType_ChooseMaster, {{invalid, invalid, 0}}},
        {L"CP2.5", TriggerMacroType_ChangePage, {{Whole(2) | 5000}}},
        {L"CP+", TriggerMacroType_ChangePage, {{invalid, invalid, 1}}},
        {L"RV7", TriggerMacroType_RecallView, {{Whole(7)}}},
        {L"RV2z2", TriggerMacroType_RecallView, {{Whole(2)}}, none, invalid, ConsoleClientClass, 2},
        {L"ET1", TriggerMacroType_EnableTimecode, {{Whole(1)}}},
        {L"DC1>3/1", TriggerMacroType_DisableClock, {{Whole(1), Whole(3)}}},
        {L"OTi1", TriggerMacroType_OpenTimecodeToolbar, {{invalid, invalid, 282u << 16 | 1}}},
        {L"OTr1/2", TriggerMacroType_OpenTimecodeToolbar, {{Whole(1), Whole(2)}}},
        {L"RNi1", TriggerMacroType_HardResetNode, {{invalid, invalid, 282u << 16 | 1}}},
        {L"RNr4", TriggerMacroType_HardResetNode, {{invalid, invalid, 287u << 16 | 4}}},
        {L"MSz1/a0 b0 c0 d0",
         TriggerMacroType_MidiStringOutput,
         {{0xA0B0C0D0, invalid, 4u << 28 | console1}},
         none,
         invalid,
         ConsoleClientClass,
         1},
        {L"MSz1/.240 7f .247",
         TriggerMacroType_MidiStringOutput,
         {{0xF07FF700, invalid, 3u << 28 | console1}},
         none,
         invalid,
         ConsoleClientClass,
         1},
        {L"MSz1/f0 01 02 03 04 05 06 07 08",
         TriggerMacroType_MidiStringOutput,
         {{0xF0010203, 0x04050607, 8u << 28 | console1}, {0x08000000, invalid, 1u << 28 | console1}},
         none,
         invalid,
         ConsoleClientClass,
         1},
        {L"MSz1/a0 ",
         TriggerMacroType_MidiStringOutput,
         {{0xA0000000, invalid, 1u << 28 | console1}},
         none,
         invalid,
         ConsoleClientClass,
         1},
        {L"MSz1/", TriggerMacroType_MidiStringOutput, {}, none, invalid, ConsoleClientClass, 1},
        {L"FGM75t10", TriggerMacroType_FadeGrandMaster, {{Whole(65533), invalid, 75}}, 10000},
        {L"RA", TriggerMacroType_ReleaseAll, {}},
        {L"RA5", TriggerMacroType_ReleaseAll, {}},
        {L"DAT", TriggerMacroType_DisableAllTimecode, {}},
        {L"DOT", TriggerMacroType_DisableOtherTimecode, {}},
    };
    for (Case const& c : cases) {
        auto const macro = Read(c.text);
        ASSERT_TRUE(macro) << c.text;
        EXPECT_EQ(macro->type, c.type) << c.text;
        EXPECT_EQ(TargetsOf(*macro), c.targets) << c.text;
        EXPECT_EQ(macro->time, c.time) << c.text;
        EXPECT_EQ(MacroTargetItem::Word(macro->pageNum), c.page) << c.text;
        EXPECT_EQ(macro->execNodeClassId.GetType(), c.nodeClass) << c.text;
        EXPECT_EQ(macro->execNodeUserNum, c.userNum) << c.text;
    }
}

TEST(TriggerMacroTextTest, TextsThatMakeNoMacro)
{
    // A missing or zero number is refused where the command cannot do without one: FM2 lacks its
    // level, CP0 names page zero, OTr1 lacks its second number. MS needs both a node and the
    // slash; MSz1/ with nothing after it is accepted in the table above.
    for (wchar_t const* text :
         {L"",           L"   ",     L"G M1", L"xGM1", L"GCD",   L"HCD",  L"RCD",  L"NCD",    L"PCD",        L"GCD2z1",
          L"FM2",        L"FM/5",    L"CM0",  L"CP0",  L"CP",    L"RV0",  L"OTr1", L"OTr1/0", L"OTr65535/2", L"OTr-1/2",
          L"OTr1/65536", L"OTr1/-2", L"OT",   L"RN1",  L"MS/a0", L"MSz1", L"FGM",  L"QQ",     L"MNunknown"})
        EXPECT_FALSE(Read(text)) << text;
}

TEST(TriggerMacroTextTest, TheReaderConsumesAndLowerCasesWhatFollowsTheCode)
{
    // Calls the parser directly, because Read hides the text it consumed. The capital T must count
    // as the time modifier, and nothing may be left over.
    qor::text_base<wchar_t> text(L"GL1T5");
    std::unique_ptr<TriggerMacro> const macro(TriggerMacro::CreateFromText(text, true));
    ASSERT_TRUE(macro);
    EXPECT_EQ(macro->time, 5000u);
    EXPECT_EQ(text.length(), 0u);
}

TEST(TriggerMacroTextTest, AMidiNoteNamesANoteOfTheSharedPreferences)
{
    testsupport::FakeTriggerServices services;
    services.notes = {QStringLiteral("Big Drum"), QStringLiteral("z1/yournamehere")};
    // Blanks around the name are dropped and the one inside it is kept, then the name is compared
    // with its case, so big drum finds nothing.
    auto const drum = Read(L"MN  Big Drum ");
    ASSERT_TRUE(drum);
    ASSERT_EQ(drum->targetItems.size(), 1u);
    EXPECT_EQ(drum->targetItems.front().strData, QStringLiteral("Big Drum"));
    EXPECT_EQ(MacroTargetItem::Word(drum->targetItems.front().number), invalid);
    EXPECT_EQ(Written(*drum), L"MNBig Drum");
    EXPECT_FALSE(Read(L"MNbig drum"));
    // The table's example is the name "z1/yournamehere".
    EXPECT_TRUE(Read(L"MNz1/yournamehere"));
}

TEST(TriggerMacroTextTest, ACommandTypedWithoutANodeRunsWhereItWasTyped)
{
    testsupport::FakeTriggerServices services;
    services.Console(3);
    // With the default allowed, the macro takes the class and number of the console in the fake's
    // record.
    auto const typed = Read(L"GM1", false);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->execNodeClassId.GetType(), ConsoleClientClass);
    EXPECT_EQ(typed->execNodeUserNum, 3u);
    // Written on that console the node goes without saying.
    EXPECT_EQ(Written(*typed), L"GM1");
    EXPECT_TRUE(Read(L"GM1", true)->CanExecuteOnAnyNode());
    // A cuelist command stays free to run anywhere, default or not.
    EXPECT_TRUE(Read(L"GL1", false)->CanExecuteOnAnyNode());

    // Elsewhere, or with no record of this node, the writer names the node.
    services.Console(4);
    EXPECT_EQ(Written(*typed), L"GM1z3");
    services.node.reset();
    EXPECT_EQ(Written(*typed), L"GM1z3");
    // Without a record there is no node to bind to, so the default falls back to any node.
    EXPECT_TRUE(Read(L"GM1", false)->CanExecuteOnAnyNode());
}

TEST(TriggerMacroTextTest, TheWritersForms)
{
    testsupport::FakeTriggerServices services;
    services.Console(2);
    EXPECT_EQ(Written(*Read(L"RV2z2")), L"RV2");
    services.Console(1);
    EXPECT_EQ(Written(*Read(L"RV2z2")), L"RV2z2");
    // The reader took both macros, but the writer gives the first alone.
    EXPECT_EQ(Written(*Read(L"GK1,2")), L"GK1");

    TriggerMacro timecode(TriggerMacroType_EnableTimecode);
    auto* target = new MacroTargetItem(decimal(1, 0));
    target->data = 1;
    // The macro now owns the target; the pointer stays usable because the item is kept and not
    // copied, which the change to off below relies on.
    timecode.AddTargetItem(*target);
    EXPECT_EQ(Written(timecode), L"ET1/on");
    target->data = 0;
    EXPECT_EQ(Written(timecode), L"ET1/off");

    // A time past the time text is left out.
    TriggerMacro master = *Read(L"GM1");
    master.time = 0x80000000;
    EXPECT_EQ(Written(master), L"GM1");
    EXPECT_EQ(Written(TriggerMacro(TriggerMacroType_MidiStringOutput)), L"MS/");
    EXPECT_EQ(Written(*Read(L"MSi2/")), L"MSi2/");
    EXPECT_EQ(Written(TriggerMacro(TriggerMacroType_ChooseMaster)), L"CM");
}

TEST(TriggerMacroTextTest, TheTablesExamplesComeBackFromTheWriter)
{
    testsupport::FakeTriggerServices services;
    services.Console(1);
    // The texts differ for the MIDI string alone: the writer ends every byte with a blank. That
    // command also keeps its z1 on console 1, where the writer leaves out a node that was only
    // filled in by default.
    struct Case {
        wchar_t const* text;
        wchar_t const* written;
    } const cases[] = {
        {L"GM1/2,3/7t2", L"GM1/2,3/7t2"},
        {L"FM2/100t10", L"FM2/100t10"},
        {L"GL6.1,23/4t5", L"GL6.1,23/4t5"},
        {L"CP2.5", L"CP2.5"},
        {L"OTi1", L"OTi1"},
        {L"OTr1/2", L"OTr1/2"},
        {L"MSz1/a0 b0 c0 d0", L"MSz1/a0 b0 c0 d0 "},
        {L"GM*t1", L"GM*t1"},
        {L"GM1>8p4", L"GM1>8p4"},
        {L"FGM75t10", L"FGM75t10"},
        {L"RNi1", L"RNi1"},
        {L"GL4/1", L"GL4/1"},
        {L"HL1.2", L"HL1.2"},
        {L"AL8t0", L"AL8t0"},
        {L"DC1", L"DC1"},
        {L"CM-", L"CM-"},
        {L"CP+", L"CP+"},
        {L"GM1t1m 30", L"GM1t1m 30"},
    };
    for (Case const& c : cases) {
        auto const macro = Read(c.text, false);
        ASSERT_TRUE(macro) << c.text;
        EXPECT_EQ(Written(*macro), c.written) << c.text;
    }
}

// Texts made of the language's pieces: whatever the reader takes, the writer
// writes a text that reads back to a macro writing the same text again.
TEST(TriggerMacroTextTest, WhatTheWriterWritesReadsBackToTheSameText)
{
    testsupport::FakeTriggerServices services;
    services.Console(3);
    // Matches the piece below, so that some of the random note commands can name a note that
    // exists.
    services.notes = {QStringLiteral("note")};
    wchar_t const* const pieces[] = {L"1",    L"2",    L"12", L"0",  L"65535", L"70000", L"3.5", L"6.0001", L"*",
                                     L",",    L"/",    L">",  L"+",  L"-",     L" ",     L"t",   L"p",      L"z",
                                     L"i",    L"r",    L".",  L"m",  L"s",     L"h",     L"a0",  L"f7",     L"on",
                                     L"note", L"t1.5", L"p2", L"z4", L"i2",    L"t1m 3", L"r1/2"};
    // The engine's sequence for a seed is fixed by the standard, and the modulo avoids
    // distributions, whose results differ between libraries, so a failure can be repeated.
    std::mt19937 random(75);
    int read = 0;
    for (int i = 0; i < 6000; ++i) {
        std::wstring text = triggerMacroDefs[random() % TriggerMacroTypeCount].code.c_str();
        for (unsigned n = random() % 7; n > 0; --n)
            text += pieces[random() % std::size(pieces)];
        auto const first = Read(text, false);
        if (!first)
            continue;
        ++read;
        // The first writing may differ from the typed text, as GK1,2 becomes GK1, so it is the
        // second writing that has to match the first.
        std::wstring const once = Written(*first);
        auto const again = Read(once, false);
        ASSERT_TRUE(again) << "from " << std::string(text.begin(), text.end()) << " the writer wrote "
                           << std::string(once.begin(), once.end());
        ASSERT_EQ(Written(*again), once) << "from " << std::string(text.begin(), text.end());
    }
    // Guards against a reader that refuses nearly everything, which would let the loop pass
    // without testing much.
    EXPECT_GT(read, 1000);
}

} // namespace
