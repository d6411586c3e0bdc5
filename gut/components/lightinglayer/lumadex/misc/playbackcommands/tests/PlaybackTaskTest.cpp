/*
 * Checks playback tasks from four sides: the items a command gets, the texts built from them, the
 * type registrations, and the binary, tagged and text stored forms. TaskOf builds a task from new
 * items, and Items flattens it into (type, value) pairs, so that most comparisons cover types,
 * values and order at once. ValueOf finds a value through the registration of the item's class, so
 * those comparisons lean on the registry too. Codes and numbers written out here are expectations
 * that must change together with the classes they describe.
 */
#include "lightinglayer/lumadex/misc/playbackcommands/lumadex_playback_commands.h"

#include "system/qorlib/exception.h"
#include "system/xtti/archive.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::ByteStream;

// An item as (type, its one value), the form the tables compare.
using ItemValue = std::pair<PlayBackDataItemType, std::uint32_t>;

// Must not be given a plain PlayBackDataItem, which has no value of its own.
std::uint32_t ValueOf(PlayBackDataItem const& item)
{
    // Every item class stores its one 32-bit value first, after the links.
    xtti::type_reg const& reg = xtti::TypeReg(item.GetTypeCode_private());
    // The offset comes from the registered member map, so one read serves all the item classes
    // without a cast for each. A class that registered some other member first would make this
    // return the wrong field.
    xtti::member const& first = reg.members->entries[0];
    return *reinterpret_cast<std::uint32_t const*>(reinterpret_cast<char const*>(&item) + first.offset);
}

// The pairs come out in list order, so comparing two results also compares the order of the items.
std::vector<ItemValue> Items(PlayBackTask const& task)
{
    std::vector<ItemValue> items;
    for (PlayBackDataItem const& item : task.data)
        items.emplace_back(item.Type(), ValueOf(item));
    return items;
}

std::wstring Wide(qor::gtext const& text)
{
    return std::wstring(text.c_str());
}

// Takes over the items: AddDataItem links each pointer into the task's owning list, which later
// deletes it. Pass freshly allocated items, use each pointer for one task only, and give no two of
// the same type, as the second would trap.
PlayBackTask TaskOf(PlayBackCommand command, std::vector<PlayBackDataItem*> const& items = {})
{
    PlayBackTask task;
    task.command = command;
    for (PlayBackDataItem* item : items)
        task.AddDataItem(*item);
    return task;
}

TEST(PlaybackTaskTest, EachCommandGetsItsDefaultItems)
{
    // 50 in 16.16 fixed point: 50 is 0x32, and shifted up 16 bits it is 0x320000. The summary test
    // shows the same default as "Sensitivity 50".
    constexpr std::uint32_t wheel = 0x320000;
    std::vector<ItemValue> const none;
    std::vector<ItemValue> const sensitivity = {{PlayBackDataItem_WHEELSENSITIVITY, wheel}};
    // The raw enum values: 3 is the 16X upper bound and 4 the ZERO lower bound.
    std::vector<ItemValue> const bounds = {{PlayBackDataItem_SCALER_UPPER_BOUND, 3},
                                           {PlayBackDataItem_SCALER_LOWER_BOUND, 4}};
    // 0 is MULTIPLY and 1 is 2X, so a scale button doubles unless told otherwise.
    std::vector<ItemValue> const button = {{PlayBackDataItem_SCALE_BUTTON_ACTION, 0},
                                           {PlayBackDataItem_SCALE_BUTTON_VALUE, 1}};
    // Commands left out of this table are expected to get no items at all, which the loop below
    // checks as well.
    std::vector<std::pair<unsigned int, std::vector<ItemValue>>> const expected = {
        {10, {{PlayBackDataItem_VALUE, 0x10000}}},
        {15, sensitivity},
        {16, sensitivity},
        {20, sensitivity},
        {21, sensitivity},
        {27, {{PlayBackDataItem_INDEX, 0}}},
        {28, sensitivity},
        {29, sensitivity},
        {30, sensitivity},
        {31, bounds},
        {32, bounds},
        {33, bounds},
        {34, button},
        {35, button},
        {36, button},
        {37, button},
    };
    // 60 is one past the highest command, EFFECT_SIZE_RESET at 59. A command added to the enum
    // needs this bound raised, and a row above if it has default items.
    for (unsigned int command = 0; command < 60; ++command) {
        SCOPED_TRACE(command);
        std::vector<ItemValue> want = none;
        for (auto const& [c, items] : expected)
            if (c == command)
                want = items;
        PlayBackTask established = TaskOf(static_cast<PlayBackCommand>(command));
        established.EstablishData();
        EXPECT_EQ(Items(established), want);
        // A reset drops what the task held and gives the same items.
        PlayBackTask reset = TaskOf(static_cast<PlayBackCommand>(command),
                                    {new PlayBackDataTime(2500), new PlayBackDataFlags(5), new PlayBackDataIndex(7)});
        // SWITCH_MAP is the telling case: its task already holds an index of 7, and the reset must
        // bring back 0 instead of keeping it. For the other commands the three items have to
        // disappear.
        reset.ResetDataDefaults();
        EXPECT_EQ(Items(reset), want);
        // A second call adds nothing.
        established.EstablishData();
        EXPECT_EQ(Items(established), want);
    }
}

TEST(PlaybackTaskTest, EstablishingKeepsItemsAndAppendsTheMissingOnes)
{
    PlayBackTask scaler =
        TaskOf(PlayBackCommand_PLAYBACK_RATE_SCALER,
               {new PlayBackDataTime(100), new PlayBackScalerLowerBound(PlayBackScalerLowerBound_EIGHTH)});
    scaler.EstablishData();
    // The time stays although this command has no use for it, and the lower bound keeps EIGHTH (2)
    // instead of the default ZERO (4). Only the upper bound is missing, so it goes to the end,
    // which leaves the two bounds in the opposite order to the one a reset gives.
    EXPECT_EQ(Items(scaler), (std::vector<ItemValue>{{PlayBackDataItem_TIME, 100},
                                                     {PlayBackDataItem_SCALER_LOWER_BOUND, 2},
                                                     {PlayBackDataItem_SCALER_UPPER_BOUND, 3}}));

    // Half level is already there, so the default of 0x10000 must not replace it.
    PlayBackTask flash = TaskOf(PlayBackCommand_FLASH_AT, {new PlayBackDataValue(0x8000)});
    flash.EstablishData();
    EXPECT_EQ(Items(flash), (std::vector<ItemValue>{{PlayBackDataItem_VALUE, 0x8000}}));
}

TEST(PlaybackTaskTest, FindRemoveAndCopy)
{
    PlayBackTask task = TaskOf(PlayBackCommand_GO, {new PlayBackDataTime(2000), new PlayBackDataFlags(4)});
    // Looking for or removing a type that the task lacks is an ordinary outcome, reported by null
    // or false, not a trap.
    EXPECT_EQ(task.FindDataItem(PlayBackDataItem_INDEX), nullptr);
    EXPECT_FALSE(task.RemoveDataItem(PlayBackDataItem_INDEX));
    ASSERT_NE(task.FindDataItem(PlayBackDataItem_FLAGS), nullptr);
    EXPECT_EQ(ValueOf(*task.FindDataItem(PlayBackDataItem_FLAGS)), 4u);

    PlayBackTask copy(task);
    EXPECT_EQ(Items(copy), Items(task));
    // The copy needs items of its own. Each list deletes what it holds, so a shared item would be
    // deleted twice.
    EXPECT_NE(copy.FindDataItem(PlayBackDataItem_TIME), task.FindDataItem(PlayBackDataItem_TIME));

    EXPECT_TRUE(task.RemoveDataItem(PlayBackDataItem_TIME));
    EXPECT_EQ(Items(task), (std::vector<ItemValue>{{PlayBackDataItem_FLAGS, 4}}));

    PlayBackTask other = TaskOf(PlayBackCommand_RATE, {new PlayBackWheelSensitivity(1)});
    // Assignment replaces both the command and the items: the wheel sensitivity that `other` held
    // must be gone. `copy` still has its time, although that was removed from `task` above.
    other = copy;
    EXPECT_EQ(other.command, PlayBackCommand_GO);
    EXPECT_EQ(Items(other), Items(copy));
    PlayBackTask& self = other;
    // Self-assignment has to leave the items alone. An operator that cleared its own list before
    // reading the source would end up empty here.
    other = self;
    EXPECT_EQ(Items(other), Items(copy));
}

TEST(PlaybackTaskTest, ASecondItemOfOneTypeIsAProgrammingError)
{
    // The statement runs in a child process, so the trap ends that process and not the test run.
    // The pattern quotes the checked condition as it is spelled in the source, so renaming
    // `newItem` or rewording the check breaks this test. Different times, 1 and 2, show that the
    // type alone decides.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            PlayBackTask task = TaskOf(PlayBackCommand_GO, {new PlayBackDataTime(1)});
            task.AddDataItem(*new PlayBackDataTime(2));
        },
        "Trap: 'FindDataItem\\(newItem.Type\\(\\)\\)' is TRUE");
}

TEST(PlaybackTaskTest, TheSummaryJoinsEveryItemsPart)
{
    // With `reset` set, the task's items are replaced by the command's defaults before the summary
    // is taken, which is why those cases list none.
    struct Case {
        PlayBackCommand command;
        std::vector<PlayBackDataItem*> items;
        bool reset;
        std::wstring summary;
    };
    // An item with nothing to show still takes its place between separators: flags of 0 give "Fade
    // 2s, , Sensitivity 50", and 0xC0 holds just the two hidden bits, so the text starts with a
    // comma. Scaler items show their enum number, not the "16x" text of the registration. A cue
    // value of 12 with fraction 2500 is 12.25, shown to one decimal as 12.3. An index is shown one
    // higher than stored, so 0 reads as 1 and 0xFFFFFFFF wraps to 0.
    std::vector<Case> cases = {
        {PlayBackCommand_FLASH_AT, {}, true, L"Level 100%"},
        {PlayBackCommand_RATE, {}, true, L"Sensitivity 50"},
        {PlayBackCommand_SWITCH_MAP, {}, true, L"Map Id 1"},
        {PlayBackCommand_PLAYBACK_RATE_SCALER, {}, true, L"Upper Bound: 3, Lower Bound: 4"},
        {PlayBackCommand_SCALE_EFFECT_RATE, {}, true, L"Action: 0, Value: 1"},
        {PlayBackCommand_GO,
         {new PlayBackDataTime(2500), new PlayBackDataFlags(0x5)},
         false,
         L"Fade 2.5s, + Go on flash, Solo"},
        {PlayBackCommand_GO,
         {new PlayBackDataTime(2000), new PlayBackDataFlags(0), new PlayBackWheelSensitivity(0x320000)},
         false,
         L"Fade 2s, , Sensitivity 50"},
        {PlayBackCommand_GO, {}, false, L""},
        // Shown bits in their own order; 6 and 7 are never shown.
        {PlayBackCommand_GO,
         {new PlayBackDataFlags(0x1FF)},
         false,
         L"+ Go on flash, + Release on off, Solo, Latching, + Go off zero, + Release at zero,  Temporary"},
        {PlayBackCommand_GO, {new PlayBackDataFlags(0xC0), new PlayBackDataTime(0xFFFFFFFF)}, false, L", Fade -1"},
        {PlayBackCommand_GOTO, {new PlayBackDataValue((12u << 16) | 2500u)}, false, L"Target Cue 12.3"},
        {PlayBackCommand_GOTO, {new PlayBackDataValue(0xFFFF0000u)}, false, L"Target Cue ???"},
        {PlayBackCommand_FLASH_AT, {new PlayBackDataValue(0x8000)}, false, L"Level 50%"},
        // Another command's value and index have no label and no number.
        {PlayBackCommand_GO, {new PlayBackDataValue(7), new PlayBackDataIndex(0)}, false, L", 1"},
        {PlayBackCommand_SWITCH_MAP, {new PlayBackDataIndex(0xFFFFFFFF)}, false, L"Map Id 0"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(std::string(c.summary.begin(), c.summary.end()));
        // Ownership of the case's items passes to the task here, and they die with it at the end
        // of the pass. The pointers left in `cases` must not be used again.
        PlayBackTask task = TaskOf(c.command, c.items);
        if (c.reset)
            task.ResetDataDefaults();
        EXPECT_EQ(Wide(task.GetDataSummaryString()), c.summary);
    }
}

TEST(PlaybackTaskTest, LabelsFollowTheCommandAndTheFirstFlag)
{
    struct Case {
        PlayBackCommand command;
        PlayBackDataItemType type;
        unsigned int flags;
        std::wstring label;
    };
    // Flags follow the summary's order, not the bit order: 0x38 sets bits 3, 4 and 5, yet gives
    // the label of bit 5, Latching. Without that bit, 0x18 falls to bit 3. Bit 6 has a label here
    // even though the summary leaves it out, and 0x200 matches no flag, so the label is empty.
    std::vector<Case> const cases = {
        {PlayBackCommand_SWITCH_MAP, PlayBackDataItem_INDEX, 0, L"Map Id "},
        {PlayBackCommand_GO, PlayBackDataItem_INDEX, 0, L""},
        {PlayBackCommand_GOTO, PlayBackDataItem_VALUE, 0, L"Target Cue "},
        {PlayBackCommand_FLASH_AT, PlayBackDataItem_VALUE, 0, L"Level "},
        {PlayBackCommand_GO, PlayBackDataItem_TIME, 0, L"Fade "},
        {PlayBackCommand_GO, PlayBackDataItem_FLAGS, 0x38, L"Latching"},
        {PlayBackCommand_GO, PlayBackDataItem_FLAGS, 0x18, L"+ Go off zero"},
        {PlayBackCommand_GO, PlayBackDataItem_FLAGS, 0x40, L"Use Fade Time"},
        {PlayBackCommand_GO, PlayBackDataItem_FLAGS, 0x200, L""},
        {PlayBackCommand_GO, PlayBackDataItem_HALTDATA, 0, L""},
        {PlayBackCommand_GO, PlayBackDataItem_NONE, 0, L""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.label.begin(), c.label.end()));
        // The task is empty in these cases: the label depends on the command and the arguments,
        // not on the items held.
        EXPECT_EQ(Wide(TaskOf(c.command).GetDataItemLabel(c.type, c.flags)), c.label);
    }
}

TEST(PlaybackTaskTest, TimesAsTextAndBack)
{
    EXPECT_EQ(Wide(GetTimeString(0xFFFFFFFF)), L"-1");
    // Only 0xFFFFFFFF is expected to read "-1"; this other value with the top bit set gives an
    // empty text.
    EXPECT_EQ(Wide(GetTimeString(0x80000000)), L"");
    EXPECT_EQ(Wide(GetTimeString(2500)), L"2.5s");
    // 62345 ms is one minute and 2.345 s, rounded to 2.35 s. Reading that text back gives 62350,
    // so a trip through text can shift a time by a few milliseconds.
    EXPECT_EQ(Wide(GetTimeString(62345)), L"1m 2.35s");
    EXPECT_EQ(GetStringTime(L"-1"), 0xFFFFFFFFu);
    // A number without a unit counts as seconds.
    EXPECT_EQ(GetStringTime(L"2.5"), 2500u);
    EXPECT_EQ(GetStringTime(L"1m 2.35s"), 62350u);
    EXPECT_EQ(GetStringTime(nullptr), 0u);
}

TEST(PlaybackTaskTest, TheRegistrationsAndTheirTexts)
{
    struct Reg {
        xtti::type_code code;
        char const* name;
    };
    // The stored forms identify classes by these codes, so changing one would make existing data
    // unreadable.
    for (Reg const& r : std::vector<Reg>{{407, "PlayBackCommand"},
                                         {867, "PlayBackDataItemType"},
                                         {408, "PlayBackDataItem"},
                                         {409, "PlayBackDataIndex"},
                                         {799, "PlayBackDataValue"},
                                         {750, "PlayBackDataTime"},
                                         {872, "PlayBackDataFlags"},
                                         {749, "PlayBackWheelSensitivity"},
                                         {1471, "PlayBackScalerUpperBoundEntryType"},
                                         {1469, "PlayBackScalerUpperBound"},
                                         {1472, "PlayBackScalerLowerBoundEntryType"},
                                         {1470, "PlayBackScalerLowerBound"},
                                         {1474, "PlayBackScalerButtonActionType"},
                                         {1473, "PlayBackScalerButtonAction"},
                                         {1476, "PlayBackScalerButtonValueType"},
                                         {1475, "PlayBackScalerButtonValue"},
                                         {431, "qor::owner_dlist< PlayBackDataItem >"},
                                         {433, "PlayBackTask"}})
        EXPECT_STREQ(xtti::TypeReg(r.code).name, r.name) << r.code;
    // The list answers to two codes that lead to one registration. The tagged form of a task names
    // its list member by 432.
    EXPECT_EQ(&xtti::TypeReg(432), &xtti::TypeReg(431));
    // The task is stored, never made or copied, by the registry.
    xtti::type_reg const& task = xtti::TypeReg(433);
    EXPECT_TRUE(task.save && task.load && task.save_text && task.load_text);
    EXPECT_FALSE(task.ctor || task.pctor || task.cpyctor || task.ass);

    struct Text {
        xtti::type_code code;
        std::uint32_t value;
        wchar_t const* text;
    };
    // Some values are registered with a readable text and others with the bare enumerator name, so
    // both kinds are sampled.
    for (Text const& t : std::vector<Text>{{407, 11, L"PlayBackCommand_FLASH_OFF"},
                                           {407, 37, L"Scale Fader Assignment"},
                                           {407, 59, L"PlayBackCommand_EFFECT_SIZE_RESET"},
                                           {867, 10, L"PlayBackDataItem_SCALE_BUTTON_VALUE"},
                                           {1471, 3, L"16x"},
                                           {1472, 4, L"0x"},
                                           {1474, 1, L"Set"},
                                           {1476, 5, L"1/2x"}}) {
        xtti::value_map const& map = *xtti::TypeReg(t.code).values;
        // Stops the test before a value past the end of the map is looked up.
        ASSERT_LE(t.value, map.last) << t.code;
        EXPECT_EQ(std::wstring(map.get_english(t.value)), t.text) << t.code;
    }
    // Matches the bound of 60 in the default items test: the registered map must reach the last
    // command.
    EXPECT_EQ(xtti::TypeReg(407).values->last, 59u);

    // A registry-made item holds its default.
    for (auto [code, value] : std::vector<std::pair<xtti::type_code, std::uint32_t>>{
             {409, 0}, {799, 0}, {750, 0}, {872, 0}, {749, 0}, {1469, 3}, {1470, 4}, {1473, 0}, {1475, 1}}) {
        xtti::type_reg const& reg = xtti::TypeReg(code);
        auto* item = static_cast<PlayBackDataItem*>(reg.ctor(reg));
        EXPECT_EQ(item->GetTypeCode_private(), code);
        EXPECT_EQ(ValueOf(*item), value) << code;
        // An item made by a registration goes back through the same one. The checks above are
        // non-fatal, so this runs even when one of them fails.
        reg.dtor(item, reg);
    }
}

// A task stored in a tagged stream: command, then the counted item list.
xtti_test::Bytes TaggedScalerTask()
{
    // The class's own member comes first, then the base item's part, which is empty but for its
    // delimiter because the base has no fields.
    xtti_test::Bytes upper = xtti_test::Bytes()
                                 .member(1471, 3002, xtti_test::Bytes().u32(3))
                                 .member(408, 3001, xtti_test::Bytes().delimit())
                                 .delimit();
    xtti_test::Bytes lower = xtti_test::Bytes()
                                 .member(1472, 3004, xtti_test::Bytes().u32(4))
                                 .member(408, 3003, xtti_test::Bytes().delimit())
                                 .delimit();
    // The count comes first. Each item then has the 0xD731 marker, its class code, a length four
    // more than the size of its body, and the body. The bodies are built beforehand because the
    // length precedes them.
    xtti_test::Bytes list = xtti_test::Bytes().u32(2);
    list.u16(0xD731).u16(1469).u32(4 + static_cast<std::uint32_t>(upper.size())).add(upper);
    list.u16(0xD731).u16(1470).u32(4 + static_cast<std::uint32_t>(lower.size())).add(lower);
    list.delimit();
    return xtti_test::Bytes().member(407, 468, xtti_test::Bytes().u32(31)).member(432, 469, list).delimit();
}

TEST(PlaybackTaskTest, TheStoredFormsOfATask)
{
    PlayBackTask task = TaskOf(PlayBackCommand_PLAYBACK_RATE_SCALER);
    task.ResetDataDefaults();
    xtti::type_reg const& reg = xtti::TypeReg(433);

    ByteStream plain;
    reg.save(plain, &task, reg);
    // The plain form has no lengths, member tags or delimiters: command 31, a count of 2, then
    // marker, class code and value for each item. A reader therefore has to know the exact layout.
    EXPECT_EQ(plain.Bytes(),
              (xtti_test::Bytes().u32(31).u32(2).u16(0xD731).u16(1469).u32(3).u16(0xD731).u16(1470).u32(4).vec()));

    ByteStream in(plain.Bytes());
    // The target starts with another command and an item of its own, so a load that appended to
    // the list instead of replacing it would show up as a leftover time.
    PlayBackTask back = TaskOf(PlayBackCommand_GO, {new PlayBackDataTime(5)});
    reg.load(in, &back, reg);
    EXPECT_TRUE(in.igood());
    EXPECT_EQ(back.command, PlayBackCommand_PLAYBACK_RATE_SCALER);
    EXPECT_EQ(Items(back), Items(task));

    testsupport::TempDir dir;
    std::vector<std::uint8_t> tagged;
    PlayBackTask again = TaskOf(PlayBackCommand_GO, {new PlayBackDataTime(5)});
    ASSERT_TRUE(xtti_test::TaggedRoundTrip(dir, &task, &again, reg, &tagged));
    // Comparing the bytes as well as the result catches a change of format made equally in writer
    // and reader, which a round trip alone would miss.
    EXPECT_EQ(tagged, TaggedScalerTask().vec());
    EXPECT_EQ(again.command, PlayBackCommand_PLAYBACK_RATE_SCALER);
    EXPECT_EQ(Items(again), Items(task));
}

TEST(PlaybackTaskTest, AStoredListKeepsTheFirstItemOfEachType)
{
    // The recorder has to be in place before the load, which is when the warning is written.
    testsupport::ScopedLogRecorder log;
    xtti::type_reg const& list = xtti::TypeReg(431);
    xtti_test::Bytes const stored =
        xtti_test::Bytes().u32(3).u16(0xD731).u16(750).u32(100).u16(0xD731).u16(872).u32(1).u16(0xD731).u16(750).u32(
            200);
    ByteStream in(stored.vec());
    PlayBackTask task;
    list.load(in, &task.data, list);
    EXPECT_TRUE(in.igood());
    // Loading is more lenient than AddDataItem: a repeated type is dropped with a warning instead
    // of trapping, and the stream stays good. The time of 100 wins over the later 200 because it
    // comes first.
    EXPECT_EQ(Items(task), (std::vector<ItemValue>{{PlayBackDataItem_TIME, 100}, {PlayBackDataItem_FLAGS, 1}}));
    EXPECT_EQ(log->Count(Os::Log::Warning, "Dropped a second data item of type 2 (class 750)"), 1u);
}

TEST(PlaybackTaskTest, AListCountBeyondTheBytesLeftFailsTheRead)
{
    xtti::type_reg const& list = xtti::TypeReg(431);
    // The stream holds a single item. 2 is just one too many, while the large counts test the
    // arithmetic: 0x40000000 times 4 is 0 in 32 bits, so a size check computed that way would let
    // it through.
    for (std::uint32_t count : {2u, 0x40000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        ByteStream in(xtti_test::Bytes().u32(count).u16(0xD731).u16(750).u32(100).vec());
        PlayBackData data;
        data.push_back(new PlayBackDataFlags(3));
        list.load(in, &data, list);
        EXPECT_FALSE(in.igood());
        // A failed read leaves neither the flags item from before nor the time that could still be
        // read, so callers never see a partial list.
        EXPECT_TRUE(data.empty());
    }
}

TEST(PlaybackTaskTest, TheTextFormReadsBack)
{
    testsupport::TempDir dir;
    // GO has no default items, so this also shows that loading keeps items the command does not
    // call for. 0x101 combines the lowest flag with the highest, GO_ON_FLASH and TEMPORARY.
    PlayBackTask task = TaskOf(PlayBackCommand_GO, {new PlayBackDataTime(2500), new PlayBackDataFlags(0x101),
                                                    new PlayBackScalerButtonValue(PlayBackScalerButtonValue_ZERO)});
    xtti::type_reg const& reg = xtti::TypeReg(433);
    std::string const path = dir / "task.xml";
    xtti_test::WriteArchive(
        dir, "task.xml", [&](xtti::xtti_file_ostream& out) { reg.save_text(out, &task, reg); }, true);
    EXPECT_TRUE(testsupport::XmlLintAccepts(path));

    xtti::xtti_file_istream in;
    std::wstring const wide(path.begin(), path.end());
    in.open(wide.c_str());
    // The archive header comes before the task in the file, so it must be consumed before
    // load_text.
    in.ReadHeader();
    PlayBackTask back;
    reg.load_text(in, &back, reg);
    EXPECT_TRUE(in.igood());
    EXPECT_EQ(back.command, PlayBackCommand_GO);
    EXPECT_EQ(Items(back), Items(task));
}

} // namespace
