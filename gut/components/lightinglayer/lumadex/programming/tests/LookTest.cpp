/*
 * Checks how a Look is saved and loaded and what it reports about its own elements. The archive
 * tests write a look to a byte stream or a file, read it back and compare flags and elements, and
 * they feed in older versions to see which fields are dropped, converted or kept. The version is
 * set on a stream before load or save, since both choose their form by it. The remaining tests
 * build looks from single elements and ask them for kinds, sections, palette and group usage, and
 * plots.
 */
#include "lightinglayer/lumadex/programming/lumadex_look.h"

#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "system/qorlib/exception.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/MiniShow.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/FeedbackHooks.h"
#include "testsupport/system/HexBytes.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/SetBits.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using LookBasic = Lumadex::LkelBasicData;
using Lumadex::Lkel;
using Lumadex::Look;
using testsupport::EffectElement;
using testsupport::HexBytes;
using testsupport::MiniShow;
using testsupport::SetBits;
using testsupport::ValueElement;
using testsupport::WithPalettes;

// A map setting is made first, since the plot is a field of that setting and not of a value.
Lkel LookMapElement(std::uint32_t fgtId, std::uint32_t funcId, unsigned int plot)
{
    Lkel element = testsupport::SettingElement(LookBasic::MAP, fgtId, funcId);
    element.SetSetting(Lkel::Map::Plot, plot);
    return element;
}

// Keeps pack order and duplicates, so one comparison checks both the targets and the number of
// elements.
std::vector<std::uint32_t> Targets(Look const& look)
{
    std::vector<std::uint32_t> targets;
    for (Lkel const& element : look.progPack)
        targets.push_back(element.Header().GetFgtId());
    return targets;
}

// Writes in the version a new stream starts with; tagged chooses between the two binary forms. The
// state of the stream is checked here, so callers can use the bytes directly.
std::vector<std::uint8_t> Saved(Look const& look, bool tagged)
{
    testsupport::ByteStream out({}, 0, tagged);
    look.save(out);
    EXPECT_TRUE(out.ogood());
    return out.Bytes();
}

TEST(LookTest, TheFlagsComeBeforeTheElements)
{
    Look empty;
    EXPECT_EQ(Saved(empty, false), HexBytes("00 00 00 00 00 00"));
    EXPECT_EQ(Saved(empty, true), HexBytes("00 00 D7 33"));

    Look look = testsupport::LookOf({ValueElement(5, 12, 1, 0x8000, 3)});
    // Set by hand, as an element on fixture 5 does not make a look greedy. Save writes the flag as
    // it stands and does not work it out from the elements.
    look.hasGreedy = true;
    EXPECT_EQ(Saved(look, false), HexBytes("00 01 00 00 00 01 0E 07 05 00 00 00 04 0C 00 04 04 43 00 00 80 FF 00"));
    for (bool tagged : {false, true}) {
        testsupport::ByteStream in(Saved(look, tagged), 0, tagged);
        Look back;
        // Starts with the wrong value, so load has to overwrite the flag even when the archive
        // holds false.
        back.hasEmbedded = true;
        back.load(in);
        EXPECT_TRUE(in.igood());
        EXPECT_FALSE(back.hasEmbedded);
        EXPECT_TRUE(back.hasGreedy);
        EXPECT_EQ(testsupport::ElementBytes(back.progPack), testsupport::ElementBytes(look.progPack));
    }
    // Clean resets the flags together with the elements.
    look.Clean();
    EXPECT_TRUE(look.progPack.empty());
    EXPECT_FALSE(look.hasGreedy);
}

TEST(LookTest, OlderArchivesHoldOtherFieldsAroundTheElements)
{
    struct Case {
        char const* what;
        int version;
        char const* bytes;
        bool embedded;
        bool greedy;
    };
    // Each ends with an empty list; the greedy flag starts set.
    Case const cases[] = {
        {"version 5: a global flag, no greedy flag", 5, "01 01 00 00 00 00", true, true},
        {"version 6: a type id after the flags", 6, "01 00 00 00 00 07 00 00 00 00", true, false},
        {"version 8", 8, "00 00 00 00 00 00", false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ByteStream in(HexBytes(c.bytes));
        // ByteStream is both an input and an output stream, each side with its own m_version. The
        // qualified name picks the side that load reads.
        in.qor::istream::m_version = c.version;
        Look look;
        look.hasGreedy = true;
        look.load(in);
        EXPECT_TRUE(in.igood());
        // Nothing may be left over: this shows that the extra fields of the older forms are
        // consumed and not taken for part of the list.
        EXPECT_TRUE(in.Rest().empty());
        EXPECT_EQ(look.hasEmbedded, c.embedded);
        EXPECT_EQ(look.hasGreedy, c.greedy);
        // Written again in the newest form.
        EXPECT_EQ(Saved(look, false).size(), 6u);
        // Written to a stream of that version, in the form its readers take.
        testsupport::ByteStream out;
        // Here it is the output side's version that counts, as save writes the older form for it.
        out.qor::ostream::m_version = c.version;
        look.save(out);
        testsupport::ByteStream again(out.Bytes());
        again.qor::istream::m_version = c.version;
        Look back;
        back.load(again);
        EXPECT_TRUE(again.igood());
        EXPECT_TRUE(again.Rest().empty());
        EXPECT_EQ(back.hasEmbedded, c.embedded);
        // Version 5 has no place for the greedy flag. The look that was read kept the true it
        // started with, but a new Look starts without the flag, so after the second trip it is
        // false.
        EXPECT_EQ(back.hasGreedy, c.version > 5 && c.greedy);
    }
}

// Fixture 0 was the global look's one target; an element anywhere else
// leaves nothing a newer show can take, and the log says what went. Text
// archives are never converted.
TEST(LookTest, GlobalLooksOfVersionFiveMoveToTheGlobalTarget)
{
    MiniShow show;
    struct Case {
        char const* what;
        std::uint32_t secondFixture;
        std::vector<std::uint32_t> targets;
        std::size_t warnings;
    };
    // With both elements on fixture 0, both move to the global target and nothing is logged. With
    // the second on fixture 1 the look ends up empty, so the element on fixture 0 goes too, and
    // three warnings are logged.
    Case const cases[] = {
        {"all on fixture 0", 0, {LookBasic::GlobalTarget, LookBasic::GlobalTarget}, 0},
        {"one on fixture 1", 1, {}, 3},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Created before load, which does the conversion and writes the warnings.
        testsupport::ScopedLogRecorder log;
        std::vector<std::uint8_t> const bytes = testsupport::Version5GlobalLook(c.secondFixture);
        testsupport::ByteStream in(bytes);
        in.qor::istream::m_version = 5;
        Look look;
        look.load(in);
        ASSERT_TRUE(in.igood());
        EXPECT_TRUE(in.Rest().empty());
        EXPECT_EQ(Targets(look), c.targets);
        std::size_t warnings = 0;
        for (testsupport::LogRecord const& r : log->Records())
            warnings += r.severity == Os::Log::Warning && r.context.ends_with("Look");
        EXPECT_EQ(warnings, c.warnings);
    }
}

// Only tagged archives of version 7 and older go through the merge: plain
// ones and newer tagged looks keep every effect layer.
TEST(LookTest, NewerLooksKeepTheirEffectLayers)
{
    testsupport::ByteStream old(testsupport::Version7Look());
    old.qor::istream::m_version = 7;
    Look look;
    look.load(old);
    ASSERT_TRUE(old.igood());
    EXPECT_TRUE(old.Rest().empty());
    ASSERT_EQ(look.progPack.size(), 2u);
    // The effect on layer 2 is still there, because this archive is in the plain form.
    EXPECT_EQ(look.progPack.GetAt(1).GetLayerId(), 2u);

    Look const layered = testsupport::LookOf({ValueElement(5, 12, 1, 0x8000, 3), EffectElement(5, 13, 2)});
    // A stream of the current version must keep both elements in either form, so the tagged form
    // alone does not set off the merge.
    for (bool tagged : {true, false}) {
        testsupport::ByteStream in(Saved(layered, tagged), 0, tagged);
        Look back;
        back.load(in);
        EXPECT_TRUE(in.igood());
        EXPECT_EQ(back.progPack.size(), 2u);
    }
}

// The merge of old tagged looks drops the effects above layer 1 and says so
// once, through the alert; the type id between the flags is a class with
// its length blocks.
TEST(LookTest, TaggedLooksOfVersionSevenLoseUpperEffectLayers)
{
    testsupport::SavedFeedbackHooks hooks;
    // Static, so that the lambda below can reach it without a capture. It also keeps its contents
    // if the test runs again in the same process, which is why it is cleared first.
    static std::vector<std::wstring> alerts;
    alerts.clear();
    Os::Alert = [](wchar_t const* message, wchar_t const* caption, unsigned int* word) {
        EXPECT_EQ(caption, nullptr);
        EXPECT_EQ(word, nullptr);
        alerts.emplace_back(message);
    };
    std::vector<std::uint8_t> const bytes = testsupport::Version7Look(true);
    // The flags; the type id: its one member (ArrayObjectId<TYPE_ID_SPACE>,
    // label 65) with its length block, and the class's end; the elements.
    EXPECT_EQ(bytes, HexBytes("00 00"
                              " D7 31 00 8F 00 41 00 00 00 08 00 00 00 07 D7 33"
                              " D7 31 01 C5 00 14 4F FF 0C 00 00 C4 80 00 00 00 00 05"
                              " D7 31 01 C5 00 14 0F FF 0D 00 00 02 00 00 00 05 D7 33"));
    testsupport::ByteStream in(bytes, 0, true);
    in.SkipBlocks(true);
    in.qor::istream::m_version = 7;
    Look look;
    look.load(in);
    ASSERT_TRUE(in.igood());
    EXPECT_TRUE(in.Rest().empty());
    // Read in the plain form, a version 7 look keeps two elements; here the effect above layer 1
    // is gone and the value of function 12 is left.
    ASSERT_EQ(look.progPack.size(), 1u);
    EXPECT_EQ(look.progPack.GetAt(0).Header().GetFuncId(), 12u);
    EXPECT_EQ(alerts, std::vector<std::wstring>{L"Look detected with >1 effect layer, please report"});
}

// A body with a look in both archive forms: the binary form carries the
// elements; the text form has no place for them, so only a body whose look
// has none is written as text.
TEST(LookTest, ABodysLookInBinaryAndTextArchives)
{
    testsupport::TempDir dir;
    Lumadex::PaletteBody body;
    // One element on fixture 5 and one on group 2, so both sorts of target make the trip.
    body.look = testsupport::LookOf({ValueElement(5, 12, 1, 0x8000), ValueElement(0x4000002, 12, 2, 7)});
    body.look.hasEmbedded = true;
    auto const binary = testsupport::ArchiveRoundTrip(dir, body, false);
    ASSERT_TRUE(binary);
    EXPECT_EQ(testsupport::ElementBytes(binary->look.progPack), testsupport::ElementBytes(body.look.progPack));
    EXPECT_TRUE(binary->look.hasEmbedded);
    // The test never sets this zone; it is there without being asked for.
    EXPECT_TRUE(binary->zoneset.test(Lumadex::LookBody::DefaultZone));

    // Written as text, the elements would be lost: the stream fails instead.
    {
        std::string const path = dir / "elements.xml";
        // Widened character by character, which is right for plain ASCII paths only.
        std::wstring const wide(path.begin(), path.end());
        xtti::xtti_file_ostream out;
        out.open(wide.c_str(), true);
        bool failed = false;
        // The failure may come as an exception or as a bad stream state, and either one counts.
        try {
            body.look.save_text(out);
            failed = !out.ogood();
        } catch (qor::stream_failure const&) {
            failed = true;
        }
        EXPECT_TRUE(failed);
    }

    // Empties the pack alone. Unlike Look::Clean this leaves hasEmbedded set, so the text form
    // still has a flag to carry.
    body.look.progPack.Clean();
    auto const text = testsupport::ArchiveRoundTrip(dir, body, true);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->look.hasEmbedded);
    EXPECT_TRUE(text->look.progPack.empty());
}

// The kind letters: a function's own, E for a layered element (whose
// function counts only when asked), T for a timing or timing palette.
TEST(LookTest, GenerateKind)
{
    // The kind of a function is looked up in the show, which is why function 99 below adds no
    // letter.
    MiniShow show;
    constexpr unsigned int I = Lumadex::Kind::Intensity, C = Lumadex::Kind::Colour, E = Lumadex::Kind::Effects,
                           T = Lumadex::Kind::Time;
    Lkel const layered = EffectElement(5, MiniShow::Intensity, 3);
    Lkel const noFunction = ValueElement(5, LookBasic::NoFunction, 0, 1);
    Lkel const unknownFunction = ValueElement(5, 99, 0, 1);
    Lkel const timed = testsupport::TimedElement(ValueElement(5, MiniShow::Cyan, 0, 1), 1000);
    Lkel const timingPalette =
        WithPalettes(ValueElement(6, MiniShow::Cyan, 0, 1), 4, LookBasic::NoPalette, LookBasic::NoPalette);
    // Still on layer 3, but without a setting it counts neither as an effect nor for its function.
    Lkel noSetting = layered;
    noSetting.Header().SetLkelType(LookBasic::BLANK);
    struct Case {
        char const* what;
        std::vector<Lkel> elements;
        unsigned int without;
        unsigned int with;
    };
    Case const cases[] = {
        {"layer 3 of an intensity function", {layered}, E, I | E},
        {"the same timed", {testsupport::TimedElement(layered, 500)}, E | T, I | E | T},
        {"a timing palette", {timingPalette}, C | T, C | T},
        {"a timing", {timed}, C | T, C | T},
        {"no function, or one not in the show", {noFunction, unknownFunction}, 0, 0},
        {"no setting", {noSetting}, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Look look;
        testsupport::BuildPack(look.progPack, c.elements);
        EXPECT_EQ(look.GenerateKind(false).data, c.without);
        EXPECT_EQ(look.GenerateKind(true).data, c.with);
    }
}

TEST(LookTest, GenerateSectionsAddsToTheSet)
{
    Look const look = testsupport::LookOf({testsupport::TimedElement(ValueElement(5, 1, 0, 1), 100)});
    // The element has no fanning, so this entry survives only if the call adds to the set and does
    // not replace it.
    LookBasic::Sections sections{LookBasic::FanningSection};
    look.GenerateSections(sections);
    EXPECT_EQ(sections,
              (LookBasic::Sections{LookBasic::TimingSection, LookBasic::SettingSection, LookBasic::FanningSection}));
    LookBasic::Sections none;
    // A look without elements adds nothing, not even the setting section.
    Look().GenerateSections(none);
    EXPECT_TRUE(none.empty());
}

// Palettes 0 to 9 and groups 0 to 4 exist.
class LookUsageTest : public ::testing::Test {
protected:
    // An object at id 9 and one at id 4 make the arrays 10 and 5 long, and these are the sizes the
    // usage sets grow to. The static references are taken once the show has been filled and
    // opened.
    LookUsageTest()
    {
        // Only the ids count: any object holds palette 9's place.
        m_show.Store(Lumadex::PALETTE_ID_SPACE, 9, new Lumadex::Group);
        m_show.Store(Lumadex::GROUP_ID_SPACE, 4, new Lumadex::Group);
        m_show.Open();
        Lumadex::Palette::parray = m_show.Array(Lumadex::PALETTE_ID_SPACE);
        Lumadex::Group::parray = m_show.Array(Lumadex::GROUP_ID_SPACE);
    }
    // Lets go of the arrays before m_show, a member, is destroyed after this body.
    ~LookUsageTest() override
    {
        Lumadex::Palette::parray = Comm::ArrayRef();
        Lumadex::Group::parray = Comm::ArrayRef();
    }

    // A group target is the group's id with the bit 0x4000000 set, so group 3 becomes 0x4000003.
    static constexpr std::uint32_t Group(std::uint32_t id) { return 0x4000000 | id; }

    testsupport::CurrentShow m_show{{Lumadex::PALETTE_ID_SPACE, Lumadex::GROUP_ID_SPACE}};
};

TEST_F(LookUsageTest, UsageMarksPalettesAndGroupsInTheirArrays)
{
    Look const look = testsupport::LookOf({
        WithPalettes(ValueElement(5, 1, 0, 1), 2, LookBasic::NoPalette, 12),
        WithPalettes(ValueElement(Group(3), 1, 0, 1), LookBasic::NoPalette, 7, LookBasic::NoPalette),
        ValueElement(Group(4095), 1, 0, 1),
        ValueElement(Group(6), 1, 0, 1),
        ValueElement(0x4001005, 1, 0, 1),
        ValueElement(LookBasic::GlobalTarget, 1, 0, 1),
    });
    // Shorter than the palette array and with bit 1 already set: the call has to grow the set to
    // 10 and keep what was marked before.
    qor::bitvec palettes(3, false);
    palettes.set(1);
    qor::bitvec groups;
    look.GenerateUsage(palettes, groups);
    EXPECT_EQ(palettes.size(), 10u);
    EXPECT_EQ(groups.size(), 5u);
    // Palettes 2 and 7 come from the look and 1 was there before. Palette 12 lies past the array
    // and is left out.
    EXPECT_EQ(SetBits(palettes), (std::vector<unsigned int>{1, 2, 7}));
    // Groups 6 and 4095 lie past the five that exist, and neither 0x4001005 nor the global target
    // marks a group.
    EXPECT_EQ(SetBits(groups), (std::vector<unsigned int>{3}));
}

// Usage recorded while the arrays were smaller still compares bit by bit.
TEST_F(LookUsageTest, UsageDiffsReportOnlyRealChanges)
{
    Look const before =
        testsupport::LookOf({WithPalettes(ValueElement(Group(1), 1, 0, 1), 2, 3, LookBasic::NoPalette)});
    Look const after = testsupport::LookOf({WithPalettes(ValueElement(Group(2), 1, 0, 1), 3, 8, LookBasic::NoPalette)});
    qor::bitvec addedPalettes, removedPalettes, addedGroups, removedGroups;
    // This overload takes both added sets first and then both removed sets. All four have the same
    // type, so a wrong order would compile. Palette 3 is used before and after and is not
    // reported; 8 is new and 2 is gone.
    after.GenerateUsageDiffs(before, addedPalettes, addedGroups, removedPalettes, removedGroups);
    EXPECT_EQ(SetBits(addedPalettes), (std::vector<unsigned int>{8}));
    EXPECT_EQ(SetBits(removedPalettes), (std::vector<unsigned int>{2}));
    EXPECT_EQ(SetBits(addedGroups), (std::vector<unsigned int>{2}));
    EXPECT_EQ(SetBits(removedGroups), (std::vector<unsigned int>{1}));

    // Four and two bits long, as if recorded when fewer objects existed. Palette 8 and group 2 lie
    // past their ends and have to count as unused before.
    qor::bitvec oldPalettes(4, false), oldGroups(2, false);
    oldPalettes.set(2);
    oldPalettes.set(3);
    oldGroups.set(1);
    // The order differs from the overload above: added and removed palettes come first, then added
    // and removed groups.
    after.GenerateUsageDiffs(oldPalettes, oldGroups, addedPalettes, removedPalettes, addedGroups, removedGroups);
    EXPECT_EQ(SetBits(addedPalettes), (std::vector<unsigned int>{8}));
    EXPECT_EQ(SetBits(removedPalettes), (std::vector<unsigned int>{2}));
    EXPECT_EQ(SetBits(addedGroups), (std::vector<unsigned int>{2}));
    EXPECT_EQ(SetBits(removedGroups), (std::vector<unsigned int>{1}));
}

TEST(LookTest, GetAllPlotsCountsTheNewOnes)
{
    Look const look = testsupport::LookOf(
        {LookMapElement(5, 1, 4), LookMapElement(6, 1, 0xFFFF), LookMapElement(7, 1, 9), ValueElement(8, 1, 0, 4)});
    std::set<Lumadex::PlotId> plots{Lumadex::PlotId(9)};
    // Plot 4 is the one new id, since 9 is in the set already and 0xFFFF is left out. The call
    // returns 1 and the set grows from one entry to two.
    EXPECT_EQ(look.GetAllPlots(plots), 1u);
    EXPECT_EQ(plots.size(), 2u);
    // A second call on the same set finds nothing new, so the result counts insertions and not the
    // plots in use.
    EXPECT_EQ(look.GetAllPlots(plots), 0u);
}

} // namespace
