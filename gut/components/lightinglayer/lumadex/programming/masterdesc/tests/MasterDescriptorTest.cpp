/*
 * Checks how master descriptors bind playback controls to commands, from lookups and edits to
 * archiving and the commands each control may take. Most mapping tests build a ControlMapping from
 * control and command pairs with MappingOf, change it through one call, then compare it through
 * Bindings and ItemTypes, so a wrong order shows as well as a wrong value. Address comparisons
 * tell apart a pointer into the stored list, a deep copy and a shared item. The
 * AllowedCommandsTest cases need no mapping: they ask a bare ControlDescriptor for its row by
 * playback type. Each test makes its own objects, so none relies on what another left in a
 * mapping.
 */
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"

#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_desc_schema.h"
#include "lightinglayer/lumadex/programming/masterdesc/tests/TemplateTestSupport.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace Lumadex;
using namespace masterdesc_test;

// The item types of a task, in list order.
std::vector<PlayBackDataItemType> ItemTypes(PlayBackTask const& task)
{
    // Takes the pairs from ItemWords and drops the stored word, for checks where only the kind and
    // order of the items matter.
    std::vector<PlayBackDataItemType> types;
    for (auto const& [type, word] : ItemWords(task))
        types.push_back(type);
    return types;
}

ControlDescriptor const& DescriptorAt(ControlMapping const& mapping, unsigned int index)
{
    // Steps an iterator forward from the front. There is no bounds check, so index must be below
    // the list's size, and the result refers into the mapping, which has to outlive it.
    auto it = mapping.controlDescriptors.begin();
    for (unsigned int i = 0; i < index; ++i)
        ++it;
    return *it;
}

TEST(MasterDescriptorTest, ANewDescriptorBindsNothingInZoneNine)
{
    MasterDescriptor const md;
    EXPECT_EQ(md.GetTypeCode_private(), 461u);
    EXPECT_EQ(md.GetDefaultZoneId(), 0u);
    // The count and the test of bit 9 belong together: one bit set, and that bit is 9, leaves no
    // room for another zone.
    EXPECT_EQ(md.zoneset.count(), 1u);
    EXPECT_TRUE(md.zoneset.test(9));
    EXPECT_TRUE(md.controlMappings.empty());
    ControlDescriptor const d;
    EXPECT_EQ(d.control, PlayBackControl_CLICK);
    EXPECT_EQ(d.task.command, PlayBackCommand_NONE);
    EXPECT_TRUE(d.task.data.empty());
    // The bound is inclusive, so PlayBackControl_MAX, which GetControlForFID gives for an
    // unmatched id, is tried as well. Controls 24 to 28 are the mode-specific ones, which
    // CopyNonModeSpecificData passes over.
    for (int c = 0; c <= PlayBackControl_MAX; ++c)
        EXPECT_EQ(ControlDescriptor(static_cast<PlayBackControl>(c), PlayBackCommand_NONE).IsModeSpecific(),
                  c >= 24 && c <= 28)
            << c;
}

TEST(MasterDescriptorTest, LookupsOfMissingControlsAndMappingsGiveNothing)
{
    ControlMapping mapping = MappingOf({{PlayBackControl_WHEEL1, PlayBackCommand_RATE}});
    EXPECT_EQ(CommandForControl(mapping, PlayBackControl_FADER), PlayBackCommand_NONE);
    EXPECT_EQ(TaskForControl(mapping, PlayBackControl_FADER), nullptr);
    EXPECT_EQ(DescriptorForControl(mapping, PlayBackControl_FADER), nullptr);
    EXPECT_EQ(mapping.GetTaskForControl(PlayBackControl_FADER), nullptr);
    // A marker for the lookup that reports through its pointer argument: on a miss the argument
    // must keep its old value rather than become null, so callers can't take null as the sign of a
    // miss from this overload.
    ControlDescriptor kept;
    ControlDescriptor* pointer = &kept;
    mapping.DescriptorForControl(PlayBackControl_FADER, pointer);
    EXPECT_EQ(pointer, &kept);
    mapping.DescriptorForControl(PlayBackControl_WHEEL1, pointer);
    // On a hit the pointer leads to the element in the mapping's own list, so a change made
    // through it changes the mapping.
    EXPECT_EQ(pointer, &mapping.controlDescriptors.front());
    EXPECT_EQ(CommandForControl(mapping, PlayBackControl_WHEEL1), PlayBackCommand_RATE);

    Comm::ConstObjectRef<MasterDescriptor> const empty;
    Comm::ConstObjectRef<MasterDescriptor> const none(new MasterDescriptor);
    // The plain pointer is kept beside the reference so that the last checks can compare addresses
    // within the very object the reference holds.
    auto* one = new MasterDescriptor;
    one->controlMappings.push_back(mapping);
    Comm::ConstObjectRef<MasterDescriptor> const oneMapping(one);
    // The cases refer to the references above instead of copying them, so those have to be
    // declared first and live as long as the array.
    struct Case {
        char const* what;
        Comm::ConstObjectRef<MasterDescriptor> const& descriptor;
        int index;
    } const misses[] = {
        {"an empty reference", empty, 0},
        {"no mappings", none, 0},
        {"index -1", oneMapping, -1},
        {"index past the mappings", oneMapping, 1},
    };
    // With one mapping the only valid index is 0, so -1 and 1 are the nearest misses on either
    // side. The pointer lookups answer null, while the command lookup has no null to give and
    // answers PlayBackCommand_NONE.
    for (Case const& c : misses) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ControlMapForIndex(c.descriptor, c.index), nullptr);
        EXPECT_EQ(DescriptorForControl(c.descriptor, c.index, PlayBackControl_WHEEL1), nullptr);
        EXPECT_EQ(TaskForControl(c.descriptor, c.index, PlayBackControl_WHEEL1), nullptr);
        EXPECT_EQ(CommandForControl(c.descriptor, c.index, PlayBackControl_WHEEL1), PlayBackCommand_NONE);
    }
    ASSERT_EQ(ControlMapForIndex(oneMapping, 0), &one->controlMappings[0]);
    EXPECT_EQ(CommandForControl(oneMapping, 0, PlayBackControl_WHEEL1), PlayBackCommand_RATE);
    // The task is the stored one and not a copy, so its address must equal that of the first
    // descriptor's task.
    EXPECT_EQ(TaskForControl(oneMapping, 0, PlayBackControl_WHEEL1),
              &one->controlMappings[0].controlDescriptors.front().task);
}

TEST(MasterDescriptorTest, SetCommandChangesTheDescriptorTheLookupsRead)
{
    // Wheel 1 bound twice: the lookups read the first, so that is the one
    // a new command reaches.
    ControlMapping mapping = MappingOf({{PlayBackControl_WHEEL1, PlayBackCommand_RATE},
                                        {PlayBackControl_FADER, PlayBackCommand_I_FADER},
                                        {PlayBackControl_WHEEL1, PlayBackCommand_EFFECT_RATE}});
    mapping.SetCommand(PlayBackControl_WHEEL1, PlayBackCommand_SWITCH_MAP);
    EXPECT_EQ(CommandForControl(mapping, PlayBackControl_WHEEL1), PlayBackCommand_SWITCH_MAP);
    // The sensitivity of the rate stays, the map index joins it.
    EXPECT_EQ(ItemTypes(DescriptorAt(mapping, 0).task),
              (std::vector<PlayBackDataItemType>{PlayBackDataItem_WHEELSENSITIVITY, PlayBackDataItem_INDEX}));
    // The second wheel 1 entry, at index 2, keeps its command: the search stops at the first
    // match.
    EXPECT_EQ(DescriptorAt(mapping, 2).task.command, PlayBackCommand_EFFECT_RATE);

    // SetCommand changes existing bindings only. ASSERT isn't bound here, so the call is dropped
    // and the list stays at three, whereas AddOrReplaceDescriptor would append.
    mapping.SetCommand(PlayBackControl_ASSERT, PlayBackCommand_GO);
    EXPECT_EQ(mapping.controlDescriptors.size(), 3u);

    MasterDescriptor md;
    md.controlMappings.push_back(mapping);
    // The descriptor has one mapping, so index 1 is out of range and the call must do nothing. The
    // Fader of mapping 0 still holding I_FADER shows that the index isn't clamped to the last
    // mapping.
    md.SetCommand(1, PlayBackControl_FADER, PlayBackCommand_NONE);
    EXPECT_EQ(CommandForControl(md.controlMappings[0], PlayBackControl_FADER), PlayBackCommand_I_FADER);
    md.SetCommand(0, PlayBackControl_FADER, PlayBackCommand_MANUAL_CROSSFADER);
    EXPECT_EQ(CommandForControl(md.controlMappings[0], PlayBackControl_FADER), PlayBackCommand_MANUAL_CROSSFADER);
}

TEST(MasterDescriptorTest, AddOrReplaceDescriptorAppendsReplacesInPlaceOrLeavesItsOwn)
{
    ControlMapping mapping = MappingOf({{PlayBackControl_CLICK, PlayBackCommand_FLASH_AT},
                                        {PlayBackControl_WHEEL1, PlayBackCommand_RATE},
                                        {PlayBackControl_FADER, PlayBackCommand_I_FADER}});
    ControlDescriptor source(PlayBackControl_WHEEL1, PlayBackCommand_PLAYBACK_RATE_SCALER);
    // Fills in the command's default items, here the upper and then the lower bound, so that there
    // is data to follow through the replacement.
    source.task.ResetDataDefaults();
    mapping.AddOrReplaceDescriptor(source);
    EXPECT_EQ(Bindings(mapping), (Pairs{{PlayBackControl_CLICK, PlayBackCommand_FLASH_AT},
                                        {PlayBackControl_WHEEL1, PlayBackCommand_PLAYBACK_RATE_SCALER},
                                        {PlayBackControl_FADER, PlayBackCommand_I_FADER}}));
    // The items are replaced along with the command: the wheel sensitivity that RATE had brought
    // is gone. SetCommand differs, as it keeps the items already there.
    EXPECT_EQ(
        ItemTypes(DescriptorAt(mapping, 1).task),
        (std::vector<PlayBackDataItemType>{PlayBackDataItem_SCALER_UPPER_BOUND, PlayBackDataItem_SCALER_LOWER_BOUND}));
    // The mapping must hold its own copies of the items. A shared item would tie the mapping to
    // the lifetime of source.
    EXPECT_NE(&DescriptorAt(mapping, 1).task.data.front(), &source.task.data.front());

    // FLASH_AT gets a value item by default through MappingOf, but the constructor alone adds
    // none. The item added next is therefore the only one, as the size check of 1 below confirms.
    ControlDescriptor asserting(PlayBackControl_ASSERT, PlayBackCommand_FLASH_AT);
    asserting.task.AddDataItem(*new PlayBackDataValue(0x8000));
    mapping.AddOrReplaceDescriptor(asserting);
    ASSERT_EQ(mapping.controlDescriptors.size(), 4u);
    ControlDescriptor const& added = mapping.controlDescriptors.back();
    EXPECT_EQ(added.control, PlayBackControl_ASSERT);
    ASSERT_EQ(added.task.data.size(), 1u);
    EXPECT_EQ(static_cast<PlayBackDataValue const&>(added.task.data.front()).value, 0x8000u);

    // The argument is an element of the list being changed. An implementation that cleared the old
    // entry before copying from the argument would lose the command and its value item, so both
    // are checked afterwards, along with the unchanged count of four.
    mapping.AddOrReplaceDescriptor(mapping.controlDescriptors.front());
    EXPECT_EQ(Bindings(mapping).front(), (std::pair{PlayBackControl_CLICK, PlayBackCommand_FLASH_AT}));
    EXPECT_EQ(ItemTypes(DescriptorAt(mapping, 0).task), (std::vector<PlayBackDataItemType>{PlayBackDataItem_VALUE}));
    EXPECT_EQ(mapping.controlDescriptors.size(), 4u);
}

TEST(MasterDescriptorTest, CopyNonModeSpecificDataLeavesTheWheels)
{
    ControlMapping mapping = MappingOf({{PlayBackControl_WHEEL1, PlayBackCommand_RATE},
                                        {PlayBackControl_FADER, PlayBackCommand_I_FADER},
                                        {PlayBackControl_GOTO, PlayBackCommand_GOTO_CMDLINE}});
    ControlMapping const other = MappingOf({{PlayBackControl_WHEEL1, PlayBackCommand_EFFECT_SIZE},
                                            {PlayBackControl_FADER, PlayBackCommand_MANUAL_CROSSFADER},
                                            {PlayBackControl_IWHEEL, PlayBackCommand_I_FADER},
                                            {PlayBackControl_MAIN_GO, PlayBackCommand_GO}});
    // Each kind of entry has one outcome here: WHEEL1 is mode-specific and keeps RATE, IWHEEL is
    // mode-specific and isn't added, FADER is replaced in place, GOTO is absent from the source
    // and stays, and MAIN_GO is new and goes to the end.
    mapping.CopyNonModeSpecificData(other);
    EXPECT_EQ(Bindings(mapping), (Pairs{{PlayBackControl_WHEEL1, PlayBackCommand_RATE},
                                        {PlayBackControl_FADER, PlayBackCommand_MANUAL_CROSSFADER},
                                        {PlayBackControl_GOTO, PlayBackCommand_GOTO_CMDLINE},
                                        {PlayBackControl_MAIN_GO, PlayBackCommand_GO}}));
    EXPECT_EQ(Bindings(other).size(), 4u);
    EXPECT_EQ(ItemTypes(DescriptorAt(mapping, 0).task),
              (std::vector<PlayBackDataItemType>{PlayBackDataItem_WHEELSENSITIVITY}));

    // Between descriptors: the first mappings only, and nothing without one.
    MasterDescriptor md;
    // Both mappings start out alike, so a difference after the copy can only come from the copy
    // reaching the first and not the second.
    md.controlMappings.push_back(MappingOf({{PlayBackControl_FADER, PlayBackCommand_I_FADER}}));
    md.controlMappings.push_back(MappingOf({{PlayBackControl_FADER, PlayBackCommand_I_FADER}}));
    MasterDescriptor source;
    source.controlMappings.push_back(other);
    md.CopyNonModeSpecificData(source);
    EXPECT_EQ(CommandForControl(md.controlMappings[0], PlayBackControl_FADER), PlayBackCommand_MANUAL_CROSSFADER);
    EXPECT_EQ(CommandForControl(md.controlMappings[1], PlayBackControl_FADER), PlayBackCommand_I_FADER);
    // A source without mappings has nothing to give, and must not clear what the target already
    // holds.
    MasterDescriptor const bare;
    md.CopyNonModeSpecificData(bare);
    // Its Fader replaced, Main Go added.
    EXPECT_EQ(md.controlMappings[0].controlDescriptors.size(), 2u);
    // The other way round, a target without mappings stays without: the copy doesn't create one to
    // receive the data.
    MasterDescriptor empty;
    empty.CopyNonModeSpecificData(source);
    EXPECT_TRUE(empty.controlMappings.empty());
}

TEST(MasterDescriptorTest, MakeControlDescriptorsAppendsEveryPairWithItsDefaults)
{
    ControlMapping mapping = MappingOf({{PlayBackControl_FADER, PlayBackCommand_I_FADER}});
    // An empty list of pairs adds nothing and leaves the existing descriptor in place.
    MasterDescSchema::makeControlDescriptors(mapping, {});
    EXPECT_EQ(mapping.controlDescriptors.size(), 1u);
    // The same pair twice gives two entries, since this call appends without looking for the
    // control. Tests that need a control bound twice rely on that.
    MasterDescSchema::makeControlDescriptors(
        mapping, {{PlayBackControl_WHEEL1, PlayBackCommand_RATE}, {PlayBackControl_WHEEL1, PlayBackCommand_RATE}});
    EXPECT_EQ(Bindings(mapping), (Pairs{{PlayBackControl_FADER, PlayBackCommand_I_FADER},
                                        {PlayBackControl_WHEEL1, PlayBackCommand_RATE},
                                        {PlayBackControl_WHEEL1, PlayBackCommand_RATE}}));
    // Stops the test here if the item is missing, because front() on an empty list is undefined.
    ASSERT_EQ(DescriptorAt(mapping, 2).task.data.size(), 1u);
    // The default sensitivity is 50 shifted into the upper 16 bits, which is 50 * 65536 = 3276800.
    // A plain 50 would fail.
    EXPECT_EQ(static_cast<PlayBackWheelSensitivity const&>(DescriptorAt(mapping, 2).task.data.front()).sensitivity,
              50u << 16);
}

TEST(MasterDescriptorTest, EveryPlaybackFunctionHasItsControl)
{
    // Each row is a function id and its control's number. The ids don't rise with the controls,
    // for instance 402 gives 21 but 401 gives 22, so a single offset can't replace the table.
    std::vector<std::pair<int, int>> rows = {
        {404, 0},  {405, 1},  {406, 2},  {407, 3},  {397, 16}, {391, 17}, {393, 18}, {395, 19}, {396, 20},
        {402, 21}, {401, 22}, {420, 23}, {421, 24}, {422, 25}, {423, 26}, {424, 27}, {425, 28}, {426, 29},
        {427, 30}, {428, 31}, {429, 37}, {437, 32}, {438, 33}, {439, 34}, {440, 35}, {441, 36}};
    // Adds the regular run, ids 408 to 419 for controls 4 to 15. With k = 11 the row is 419 and
    // 15, and the 26 rows above become 38.
    for (int k = 0; k < 12; ++k)
        rows.emplace_back(408 + k, 4 + k);
    ASSERT_EQ(rows.size(), 38u);
    // Marks the controls the rows name. Since 38 rows fill all 38 places, no control from 0 to 37
    // is missing or listed twice, which guards the table of this test as well as the function.
    std::vector<bool> seen(38, false);
    for (auto [fid, control] : rows) {
        EXPECT_EQ(GetControlForFID(static_cast<FID>(fid)), control) << fid;
        seen[static_cast<std::size_t>(control)] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 38);
    // These ids lie in the gaps and just outside the ends: 392 and 394 sit between matched ids,
    // 403 comes right before 404, 430 and 436 bound the gap after 429, and 442 follows the last. A
    // range test that is one too wide would fail here.
    for (int fid : {0, 390, 392, 394, 398, 403, 430, 436, 442, -1})
        EXPECT_EQ(GetControlForFID(static_cast<FID>(fid)), PlayBackControl_MAX) << fid;
}

// A template with data items of several kinds, in both archives: read back
// whole, the controls and commands by their names in text.
TEST(MasterDescriptorTest, ATemplateSurvivesBothArchivesAndTheRegistrysCopy)
{
    Comm::ObjectRef<MasterDescriptor> const made = MasterDescSchema::defaultCueListMaster();
    // Works on a copy, so that the mapping added below goes into md and not into the template
    // made.
    MasterDescriptor md = *made.get();
    ControlMapping scaled = MappingOf({{PlayBackControl_LOWER_DOWN, PlayBackCommand_SCALE_EFFECT_RATE},
                                       {PlayBackControl_FADER, PlayBackCommand_EFFECT_SIZE_SCALER},
                                       {PlayBackControl_WHEEL4, PlayBackCommand_SWITCH_MAP}});
    // The characters <, & and > have a meaning in XML, so the name comes back unchanged from the
    // text archive only if they are escaped on writing and restored on reading.
    scaled.name = L"Scaled <&>";
    md.controlMappings.push_back(scaled);

    xtti::type_reg const& reg = xtti::TypeReg(MasterDescriptor::TypeCode);
    testsupport::TempDir const dir;
    for (bool text : {false, true}) {
        SCOPED_TRACE(text);
        std::unique_ptr<MasterDescriptor> const back = testsupport::ArchiveRoundTrip(dir, md, text);
        // The checks that follow dereference back, so a failed round trip has to end the test
        // here.
        ASSERT_TRUE(back);
        // One mapping from the default template and the one added above.
        ASSERT_EQ(back->controlMappings.size(), 2u);
        EXPECT_EQ(back->controlMappings[1].name, L"Scaled <&>");
        EXPECT_EQ(Bindings(back->controlMappings[0]), Bindings(md.controlMappings[0]));
        EXPECT_EQ(Bindings(back->controlMappings[1]), Bindings(md.controlMappings[1]));
        EXPECT_EQ(ItemTypes(DescriptorAt(back->controlMappings[1], 0).task),
                  ItemTypes(DescriptorAt(md.controlMappings[1], 0).task));
        EXPECT_TRUE(back->zoneset.test(9));
    }
    // Has to come after the loop, whose text pass writes the file, and while dir still exists.
    // Reading the archive back only shows that reader and writer agree, whereas this asks a
    // separate XML parser.
    EXPECT_TRUE(testsupport::XmlLintAccepts(dir / "round_trip.xml"));

    // The registry's copy function is called through the type's record and hands back a new
    // object, which the unique_ptr takes over.
    std::unique_ptr<MasterDescriptor> const copy(static_cast<MasterDescriptor*>(reg.cpyctor(&md, reg)));
    ASSERT_EQ(copy->controlMappings.size(), 2u);
    // Different addresses show a deep copy of the data items. The equal bindings checked next
    // would also hold if the two objects shared them.
    EXPECT_NE(&copy->controlMappings[1].controlDescriptors.front().task.data.front(),
              &md.controlMappings[1].controlDescriptors.front().task.data.front());
    EXPECT_EQ(Bindings(copy->controlMappings[1]), Bindings(md.controlMappings[1]));
}

// The commands per type and control, as the console's template editor
// offers them.
TEST(AllowedCommandsTest, EveryRowHoldsItsCommandsInOrder)
{
    using Set = std::vector<int>;
    // Both ends are included, so range(0, 3) gives 0, 1, 2, 3.
    auto range = [](int a, int b) {
        Set s;
        for (int c = a; c <= b; ++c)
            s.push_back(c);
        return s;
    };
    // Sorts the joined parts because the comparison with the returned row depends on order.
    // Duplicates aren't removed, so the parts of one row must not overlap.
    auto join = [](std::initializer_list<Set> parts) {
        Set all;
        for (Set const& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        std::sort(all.begin(), all.end());
        return all;
    };
    // One row per playback type, with a set for each group of controls that share their commands.
    // The total is the sum over all controls: for type 3 that is 6 for click, 3 * 1 for down, 20 *
    // 1 for buttons, 2 for the fader and 1 + 1 + 1 + 2 for the wheels, 36 in all. A changed set
    // needs its total changed too.
    struct Rows {
        int type;
        Set click, down, buttons, fader, wheel1, wheel2, wheel3, wheel4;
        std::size_t total;
    } const types[] = {
        {3, {1, 10, 26, 38, 39, 40}, {26}, {26}, {12, 26}, {26}, {26}, {26}, {12, 26}, 36},
        {2,
         join({range(0, 3), {10, 26}, range(34, 40)}),
         join({range(0, 3), {26}, range(34, 37)}),
         join({range(0, 3), {26}}),
         {12, 13, 26, 31, 32, 33},
         {16, 26},
         {26, 28},
         {26, 30},
         {12, 26},
         154},
        {1,
         join({range(0, 10), {26}, range(34, 40)}),
         join({range(0, 9), {26}, range(34, 37)}),
         join({range(0, 9), {26}}),
         {12, 13, 14, 26, 31, 32, 33},
         {16, 20, 26},
         {26, 28},
         {26, 30},
         {12, 26},
         300},
    };
    // Turns the commands into plain integers so that they compare with a Set. The descriptor's own
    // command is NONE throughout, as the row is chosen by control and type.
    auto allowed = [](int type, int control) {
        qor::vector<PlayBackCommand> const got =
            ControlDescriptor(static_cast<PlayBackControl>(control), PlayBackCommand_NONE)
                .GetAllowedCommands(static_cast<PlayBackType>(type));
        return Set(got.begin(), got.end());
    };
    for (Rows const& t : types) {
        SCOPED_TRACE(t.type);
        std::size_t total = 0;
        for (int control = 0; control <= PlayBackControl_MAX; ++control) {
            SCOPED_TRACE(control);
            // Stays empty for controls that no branch below names, such as 1, 28 to 31 and 34 to
            // 37. For those the function must return no commands at all, not even NONE.
            Set expected;
            if (control == 0)
                expected = t.click;
            else if (control == 2 || control == 3 || control == 32)
                expected = t.down;
            else if ((control >= 4 && control <= 22) || control == 33)
                expected = t.buttons;
            else if (control == 23)
                expected = t.fader;
            else if (control >= 24 && control <= 27)
                expected = std::vector<Set>{t.wheel1, t.wheel2, t.wheel3, t.wheel4}[control - 24];
            EXPECT_EQ(allowed(t.type, control), expected);
            total += expected.size();
        }
        // A second check on the sets and the branches together: a control put in the wrong group
        // would usually shift this sum.
        EXPECT_EQ(total, t.total);
    }
    // Batches take the lists' rows.
    for (int control = 0; control <= PlayBackControl_MAX; ++control)
        EXPECT_EQ(allowed(PlayBackType_Batch, control), allowed(PlayBackType_List, control)) << control;
    // Pins the size apart from the comparison with the lists, which would also pass if both rows
    // were empty. The 19 are 0 to 10, then 26, then 34 to 40: 11 + 1 + 7.
    EXPECT_EQ(allowed(PlayBackType_Batch, PlayBackControl_CLICK).size(), 19u);
    // Types without a row, including a negative one, must give an empty result for every control.
    for (int type : {0, 4, 5, 7, -1})
        for (int control = 0; control <= PlayBackControl_MAX; ++control)
            EXPECT_TRUE(allowed(type, control).empty()) << type << " " << control;
    EXPECT_EQ(allowed(1, 17), allowed(1, 17));
}

// The first callers build the table once between them (the thread
// sanitiser build watches the build and the reads).
TEST(AllowedCommandsTest, TheFirstCallsFromManyThreadsAgree)
{
    // Sized before the threads start and not resized while they run. Each thread writes only its
    // own element, so the results need no lock.
    std::vector<std::vector<PlayBackCommand>> results(8);
    std::vector<std::thread> threads;
    // The index is captured by value, since the loop goes on changing i while the threads run. The
    // results are captured by reference, as the threads fill them in place.
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] {
            qor::vector<PlayBackCommand> const got =
                ControlDescriptor(PlayBackControl_FADER, PlayBackCommand_NONE).GetAllowedCommands(PlayBackType_List);
            results[i].assign(got.begin(), got.end());
        });
    // Joining makes each thread's writes visible to the comparison below. It is also required,
    // because destroying a thread that is still joinable ends the program.
    for (std::thread& t : threads)
        t.join();
    // Each result is compared with the written-out row and not just with the others, so threads
    // that agreed on a half-built table would still fail. The row has seven commands, as many as
    // the type 1 fader row above.
    for (auto const& r : results)
        EXPECT_EQ(r, (std::vector<PlayBackCommand>{
                         PlayBackCommand_I_FADER, PlayBackCommand_IPCB_CROSSFADER, PlayBackCommand_MANUAL_CROSSFADER,
                         PlayBackCommand_NONE, PlayBackCommand_PLAYBACK_RATE_SCALER, PlayBackCommand_EFFECT_RATE_SCALER,
                         PlayBackCommand_EFFECT_SIZE_SCALER}));
}

} // namespace
