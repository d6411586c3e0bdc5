/*
 * Pins down how the cuelist and scene options records behave, both directly and through the type
 * registry that describes them. One group of tests compares the registered members, defaults and
 * calculated columns with literal tables, so a change in order, label or default shows up here.
 * Another fills a record with recognisable values and checks which members the partial copies and
 * the equality operators touch. The last one saves a record to an archive, cuts one member out of
 * the bytes and loads it again, which needs the registry's save, load and compare to agree with
 * each other.
 */
#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"

#include "system/xtti/data_tree.h"
#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/row_buffer.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;

// The registry codes of the two records; lookups by these codes give the member tables, the
// calculated columns and the save, load and compare functions.
constexpr xtti::type_code cuelistCode = 852;
constexpr xtti::type_code sceneCode = 853;

// The 32-bit value at a member's place.
std::uint32_t Word(void const* object, xtti::member const& m)
{
    // Copying the bytes avoids reading members of different types, signed numbers and enums among
    // them, through a pointer of the wrong type.
    std::uint32_t value = 0;
    std::memcpy(&value, static_cast<std::uint8_t const*>(object) + m.offset, sizeof value);
    return value;
}

// The stored members in order with their type codes, data labels and, for
// the 32-bit ones, their defaults.
TEST(PlaybackOptionsTest, TheCuelistRecordsMembersAndDefaults)
{
    // The value column holds the raw 32-bit pattern, so the default timecodeSource appears as
    // 0xFFFFFFFF whatever its class is.
    struct Row {
        wchar_t const* name;
        xtti::type_code type;
        xtti::data_code label;
        std::uint32_t value;
    } const rows[] = {
        {L"flags", 22, 1474, 1},
        {L"priority", 21, 1475, 0},
        {L"releaseTime", 51, 1477, 2000},
        {L"assertTime", 51, 1478, 2000},
        {L"backTime", 51, 1479, 2000},
        {L"timecodeSource", 294, 1548, 0xFFFFFFFF},
        {L"cuelistRate", 45, 1482, 0x10000},
        {L"loopingGoAction", 887, 1676, 4},
        {L"haltedHaltAction", 888, 1677, 1},
        {L"cuelistMasterDescId", 140, 1494, 2},
        {L"chaseRate", 45, 1476, 0x10000},
        {L"chaseDirection", 766, 1480, 0},
        {L"chaseLoops", 22, 1481, 1},
        {L"chaseStepLength", 22, 1483, 96},
        {L"chaseCrossfade", 45, 1484, 0x10000},
        {L"chaseReferenceCueTime", 51, 1958, 2000},
        {L"chaseMasterDescId", 140, 1495, 5},
        {L"cuelistEffect", 45, 2402, 0x10000},
        {L"markTime", 51, 2648, 2000},
        {L"timecodeId", 1160, 2762, 0},
        {L"cuelistEffectSize", 45, 2875, 0x10000},
        {L"maskingOptions", 1468, 2997, 0},
    };
    CuelistOptions const options;
    xtti::member_map const& members = *xtti::TypeReg(cuelistCode).members;
    // This has to stop the test on a mismatch, because the loop below indexes both tables with the
    // same counter.
    ASSERT_EQ(members.num_members, std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        xtti::member const& m = members.entries[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(std::wstring(m.name), rows[i].name);
        EXPECT_EQ(m.type, rows[i].type);
        EXPECT_EQ(m.data, rows[i].label);
        // Types 1160 and 1468 are not compared as one 32-bit word; their zeros in the table are
        // placeholders, and the two defaults are checked through the typed members after the loop.
        if (m.type != 1160 && m.type != 1468) {
            EXPECT_EQ(Word(&options, m), rows[i].value);
        }
    }
    EXPECT_EQ(options.timecodeId, VirtualDevice::Id(VirtualDevice::Timecode, 0));
    EXPECT_EQ(options.maskingOptions.GetMode(), Disabled);
    EXPECT_TRUE(options.maskingOptions.GetKindIds().empty());
    EXPECT_EQ(unsigned(GroupOptions().groupMasterDescId), 1u);
}

CuelistOptions AllOnes()
{
    // Only flags has all its bits set. The numeric members get small values such as 11, 12 or 16,
    // far from defaults like 2000 and 0x10000, so a test can tell a copied member from an
    // untouched one.
    CuelistOptions options;
    options.flags = 0xFFFFFFFF;
    options.priority = -3;
    options.releaseTime = options.assertTime = options.backTime = options.markTime = 11;
    options.cuelistRate = options.cuelistEffect = options.cuelistEffectSize = 12;
    options.timecodeSource = LogicalNodeId(13);
    options.timecodeId = VirtualDevice::Id(VirtualDevice::DMX, 14);
    options.loopingGoAction = LoopingGoAction_Restart;
    options.haltedHaltAction = HaltedHaltAction_ToggleFx;
    options.cuelistMasterDescId = MasterDescriptorId(15);
    options.chaseRate = options.chaseCrossfade = 16;
    options.chaseDirection = ChaseDirection_Bounce;
    options.chaseLoops = 17;
    options.chaseStepLength = 18;
    options.chaseReferenceCueTime = 19;
    options.chaseMasterDescId = MasterDescriptorId(20);
    options.maskingOptions = MaskingOptions(Subtractive, {UserKindId(2)});
    return options;
}

TEST(PlaybackOptionsTest, TheCopyOperationsTakeTheirMembersAndBits)
{
    CuelistOptions const source = AllOnes();
    CuelistOptions chase;
    chase.SetChaseData(source);
    // The target starts with flags at 1 and gains 0x1E00, bits 9 to 12, from a source that has all
    // bits set: 0x1 | 0x1E00 = 0x1E01.
    EXPECT_EQ(chase.flags, 0x1E01u);
    EXPECT_EQ(chase.chaseRate, 16u);
    EXPECT_EQ(chase.chaseCrossfade, 16u);
    EXPECT_EQ(chase.chaseDirection, ChaseDirection_Bounce);
    EXPECT_EQ(chase.chaseLoops, 17u);
    EXPECT_EQ(chase.chaseStepLength, 18u);
    EXPECT_EQ(chase.chaseReferenceCueTime, 19u);
    // The chase master is not part of the chase data: the source holds 20, and the target keeps
    // its default 5.
    EXPECT_EQ(unsigned(chase.chaseMasterDescId), 5u);
    EXPECT_EQ(chase.releaseTime, 2000u);
    EXPECT_EQ(chase.maskingOptions.GetMode(), Disabled);

    CuelistOptions statics;
    statics.SetStaticData(source);
    // Of the all-ones source, the top four bits and bits 9 to 13 do not arrive: 0xFFFFFFFF without
    // 0xF0003E00 is 0x0FFFC1FF. Bit 13, 0x2000, is missing from the chase result above too, so
    // neither copy takes it.
    EXPECT_EQ(statics.flags, 0xFFFC1FFu);
    EXPECT_EQ(statics.priority, -3);
    EXPECT_EQ(statics.releaseTime, 11u);
    EXPECT_EQ(statics.markTime, 11u);
    EXPECT_EQ(statics.cuelistEffectSize, 12u);
    EXPECT_EQ(unsigned(statics.timecodeSource), 13u);
    EXPECT_EQ(statics.timecodeId, VirtualDevice::Id(VirtualDevice::DMX, 14));
    EXPECT_EQ(statics.loopingGoAction, LoopingGoAction_Restart);
    EXPECT_EQ(statics.haltedHaltAction, HaltedHaltAction_ToggleFx);
    EXPECT_EQ(statics.maskingOptions, source.maskingOptions);
    // Both master ids and the chase members stay at their defaults, so a static copy followed by a
    // chase copy still leaves the masters of the target alone.
    EXPECT_EQ(unsigned(statics.cuelistMasterDescId), 2u);
    EXPECT_EQ(unsigned(statics.chaseMasterDescId), 5u);
    EXPECT_EQ(statics.chaseRate, 0x10000u);
    EXPECT_EQ(statics.chaseReferenceCueTime, 2000u);
    // The chase bits and the top four stay.
    CuelistOptions kept;
    // The opposite direction: the target owns the bits and the source has none. A plain assignment
    // of flags would give 0 here.
    kept.flags = 0xF0001E00;
    CuelistOptions cleared;
    cleared.flags = 0;
    kept.SetStaticData(cleared);
    EXPECT_EQ(kept.flags, 0xF0001E00u);

    CuelistOptions times;
    // The four playback times become 0xFFFFFFFF, while the reference cue time of the chase keeps
    // its 2000.
    times.SetTimesToReferenceDefault();
    EXPECT_EQ(times.releaseTime, 0xFFFFFFFFu);
    EXPECT_EQ(times.assertTime, 0xFFFFFFFFu);
    EXPECT_EQ(times.backTime, 0xFFFFFFFFu);
    EXPECT_EQ(times.markTime, 0xFFFFFFFFu);
    EXPECT_EQ(times.chaseReferenceCueTime, 2000u);
    SceneOptions scene;
    scene.SetTimesToReferenceDefault();
    EXPECT_EQ(scene.releaseTime, 0xFFFFFFFFu);
    EXPECT_EQ(scene.assertTime, 0xFFFFFFFFu);
}

// The records' own equality leaves members out that the registry's
// member-by-member comparison takes.
TEST(PlaybackOptionsTest, EqualityIsBlindToTheMembersItLeavesOut)
{
    using Change = void (*)(CuelistOptions&);
    // A case changes one member of a default record and states whether the record's own operator==
    // still calls the two equal.
    struct Case {
        char const* what;
        Change change;
        bool equal;
    } const cases[] = {
        {"timecode input", [](CuelistOptions& o) { o.timecodeId = VirtualDevice::Id(VirtualDevice::DMX, 3); }, true},
        {"timecode source", [](CuelistOptions& o) { o.timecodeSource = LogicalNodeId(4); }, true},
        {"cuelist master", [](CuelistOptions& o) { o.cuelistMasterDescId = MasterDescriptorId(9); }, true},
        {"chase master", [](CuelistOptions& o) { o.chaseMasterDescId = MasterDescriptorId(9); }, true},
        {"reference cue time", [](CuelistOptions& o) { o.chaseReferenceCueTime = 1; }, true},
        {"masking set", [](CuelistOptions& o) { o.maskingOptions.AddKindId(UserKindId(3)); }, true},
        {"flags", [](CuelistOptions& o) { o.flags |= 0x2; }, false},
        {"mark time", [](CuelistOptions& o) { o.markTime = 1; }, false},
        {"effect size", [](CuelistOptions& o) { o.cuelistEffectSize = 1; }, false},
        {"chase step", [](CuelistOptions& o) { o.chaseStepLength = 1; }, false},
        {"halt action", [](CuelistOptions& o) { o.haltedHaltAction = HaltedHaltAction_None; }, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh records for each case keep the changes from adding up, so a result can be put down
        // to the one member named in the trace.
        CuelistOptions const base;
        CuelistOptions changed;
        c.change(changed);
        EXPECT_EQ(changed == base, c.equal);
        EXPECT_EQ(changed != base, !c.equal);
    }
    // The registry's comparison takes the members the record's own leaves out.
    xtti::type_reg const& reg = xtti::TypeReg(cuelistCode);
    // These are positions in the table above: timecode input, reference cue time and masking set.
    // A row inserted before them shifts what is tested here.
    for (std::size_t i : {0u, 4u, 5u}) {
        SCOPED_TRACE(cases[i].what);
        CuelistOptions const base;
        CuelistOptions changed;
        cases[i].change(changed);
        EXPECT_NE(reg.compare(&changed, &base, reg), 0);
    }

    SceneOptions const scene;
    SceneOptions other;
    // The changes to the scene pile up on purpose. The first three leave it equal, so the
    // inequality at the end comes from haltedSceneAction alone. The effect size is ignored here,
    // although the cuelist's equality counts its own.
    other.sceneMasterDescId = MasterDescriptorId(1);
    other.playbackEffectSize = 5;
    other.maskingOptions.SetMode(Additive);
    EXPECT_TRUE(other == scene);
    other.haltedSceneAction = HaltedSceneAction_Release;
    EXPECT_FALSE(other == scene);
}

TEST(PlaybackOptionsTest, TheMaskingSet)
{
    MaskingOptions masking(Additive, {UserKindId(1), UserKindId(4)});
    // Adding an id that is present and removing one that is absent both leave the set as it was.
    masking.AddKindId(UserKindId(4));
    masking.RemoveKindId(UserKindId(7));
    EXPECT_EQ(masking.GetKindIds(), (UserKindIdSet{UserKindId(1), UserKindId(4)}));
    // The object gets its own set back. A setter that cleared its set before reading the argument
    // could lose both ids if the argument referred to that same set.
    masking.SetKindIds(masking.GetKindIds());
    EXPECT_EQ(masking.GetKindIds().size(), 2u);
    masking.SetKindIds({UserKindId(2)});
    EXPECT_EQ(masking.GetKindIds(), (UserKindIdSet{UserKindId(2)}));
}

// The value of the column of `label` that the class registers.
bool Column(xtti::type_code code, void const* object, xtti::data_code label)
{
    xtti::member_map const& members = *xtti::TypeReg(code).members;
    // The list of calculated members ends at an entry without a label, and the list pointer itself
    // may be null; both lead to the failure below.
    for (xtti::calculated_member const* c = members.calculated; c && c->data; ++c) {
        if (c->data != label)
            continue;
        DataTree tree;
        // The getter needs a tree position and a row to write to, so a tree of a single element
        // carrying the wanted label is built for it.
        tree.AddType(18, DataElement::no_index).dataCode = label;
        RowBuffer row(tree);
        DataTreeIterator it(tree);
        // The cell starts as an unsigned number, not a bool. A getter that writes nothing is thus
        // noticed by the null check and not mistaken for one that answered false.
        row.cells[0] = 7u;
        c->get(object, it, row);
        bool const* value = row.cells[0].get<bool>();
        EXPECT_NE(value, nullptr) << label;
        return value && *value;
    }
    // A missing column is recorded as a failure but does not stop the test, so the remaining
    // labels are still tried.
    ADD_FAILURE() << "no column " << label;
    return false;
}

TEST(PlaybackOptionsTest, TheDataViewColumns)
{
    struct Case {
        xtti::data_code label;
        unsigned int bit;
    } const cuelistColumns[] = {
        {2081, 0x200000}, {2366, 0x2},       {2367, 0x10},      {2368, 0x10000},
        {2369, 0x800000}, {2649, 0x2000000}, {2650, 0x4000000},
    };
    // The column must follow its own bit only. For label 2366 the flags go from the default 1
    // (false) to 0x2 (true) to 0xFFFFFFFD (false).
    for (Case const& c : cuelistColumns) {
        CuelistOptions options;
        EXPECT_FALSE(Column(cuelistCode, &options, c.label)) << c.label;
        options.flags = c.bit;
        EXPECT_TRUE(Column(cuelistCode, &options, c.label)) << c.label;
        options.flags = ~c.bit;
        EXPECT_FALSE(Column(cuelistCode, &options, c.label)) << c.label;
    }
    // The scene columns test the same bits as cuelist labels 2366 to 2368, but under labels of
    // their own.
    Case const sceneColumns[] = {{2427, 0x2}, {2428, 0x10}, {2429, 0x10000}};
    for (Case const& c : sceneColumns) {
        SceneOptions options;
        EXPECT_FALSE(Column(sceneCode, &options, c.label)) << c.label;
        options.flags = c.bit;
        EXPECT_TRUE(Column(sceneCode, &options, c.label)) << c.label;
    }
    // Masking shows for either mode, an empty set too.
    for (MaskingMode mode : {Additive, Subtractive, Disabled}) {
        CuelistOptions cuelist;
        cuelist.maskingOptions.SetMode(mode);
        SceneOptions scene;
        scene.maskingOptions.SetMode(mode);
        EXPECT_EQ(Column(cuelistCode, &cuelist, 2999), mode != Disabled) << mode;
        EXPECT_EQ(Column(sceneCode, &scene, 3000), mode != Disabled) << mode;
    }
}

// A record of the form without the timecode input reads with the default
// input; a stored input is read.
TEST(PlaybackOptionsTest, TheTimecodeInputIsStoredInItsPlace)
{
    testsupport::TempDir dir;
    xtti::type_reg const& reg = xtti::TypeReg(cuelistCode);
    CuelistOptions stored = AllOnes();
    // An archive with nothing saved into it; its size tells where to start looking for the member
    // in the full file.
    std::string const header = xtti_test::WriteArchive(dir, "header", [](xtti::xtti_file_ostream&) {});
    std::string const file =
        xtti_test::WriteArchive(dir, "options", [&](xtti::xtti_file_ostream& out) { reg.save(out, &stored, reg); });
    auto read = [&](std::string const& name) {
        // Loading goes into a default record, so a member that the file lacks shows its default
        // afterwards.
        CuelistOptions back;
        xtti_test::ReadArchive(dir / name, [&](xtti::xtti_file_istream& in) {
            reg.load(in, &back, reg);
            EXPECT_TRUE(in.igood());
        });
        return back;
    };
    CuelistOptions const back = read("options");
    EXPECT_EQ(back.timecodeId, VirtualDevice::Id(VirtualDevice::DMX, 14));
    EXPECT_EQ(reg.compare(&back, &stored, reg), 0);

    // The member: its tag, type 1160, label 2762, then its length.
    std::string const tag = xtti_test::Bytes{0xD7, 0x31, 0x04, 0x88, 0x0A, 0xCA}.str();
    // Type 1160 is 0x0488 and label 2762 is 0x0ACA, which are the last four bytes of the tag, high
    // byte first.
    std::size_t const at = file.find(tag, header.size());
    ASSERT_NE(at, std::string::npos);
    // The length follows the six tag bytes, high byte first. The casts to an unsigned byte keep a
    // char of 0x80 or more from being sign-extended.
    std::uint32_t const length = std::uint32_t(std::uint8_t(file[at + 6])) << 24 |
                                 std::uint32_t(std::uint8_t(file[at + 7])) << 16 |
                                 std::uint32_t(std::uint8_t(file[at + 8])) << 8 | std::uint8_t(file[at + 9]);
    std::string older = file;
    // The length counts its own four bytes. A length of 12 would remove 18 bytes: six of tag, four
    // of length and eight of content.
    older.erase(at, 6 + length);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before it is read.
    std::ofstream(dir / "older", std::ios::binary) << older;
    CuelistOptions const interim = read("older");
    EXPECT_EQ(interim.timecodeId, VirtualDevice::Id(VirtualDevice::Timecode, 0));
    // The chase master lies before the cut in the member order, the effect size and the masking
    // after it. Their values show that the reader carries on correctly past the gap.
    EXPECT_EQ(interim.chaseMasterDescId, stored.chaseMasterDescId);
    EXPECT_EQ(interim.cuelistEffectSize, stored.cuelistEffectSize);
    EXPECT_EQ(interim.maskingOptions, stored.maskingOptions);
}

} // namespace
