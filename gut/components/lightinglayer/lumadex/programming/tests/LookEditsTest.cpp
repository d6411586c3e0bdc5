/*
 * Checks the edits that remove, resolve or redirect references inside a Look, those that drop
 * fixtures from it, and the repair of its map elements. The edit tests build a look from a few
 * elements, run the edit and compare the bytes of what stays and, where the edit reports it, of
 * what was removed. The palettes, groups and palette bodies come from the fixture's show, which
 * the code reaches through static parray references. PaletteLook is both the content of palette 4
 * and a look handed over directly, so the two ways of resolving can be compared.
 */
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_look.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/MiniShow.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/SetBits.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Basic = Lumadex::LkelBasicData;
using Lumadex::Lkel;
using Lumadex::Look;
using testsupport::MiniShow;
using testsupport::SetBits;
using testsupport::TimedElement;
using testsupport::ValueElement;
using testsupport::WithPalettes;

// Marks a section without a palette. The three ids given to WithPalettes are for timing, setting
// and fanning, in that order.
constexpr std::uint32_t None = Basic::NoPalette;
constexpr std::uint32_t Global = Basic::GlobalTarget;

constexpr std::uint32_t GroupTarget(std::uint32_t id)
{
    return 0x4000000 | id;
}

constexpr std::uint32_t Type(std::uint32_t id)
{
    return Basic::TypeTarget | id;
}

Lkel WithFanning(Lkel element)
{
    element.Header().SetFanningType(Basic::FANNING);
    return element;
}

// Neither the plot nor the channel is checked here, so the tests can also make elements with
// invalid ones.
Lkel MapElement(std::uint32_t fgtId, std::uint32_t funcId, unsigned int plot, unsigned int channel)
{
    Lkel element = testsupport::SettingElement(Basic::MAP, fgtId, funcId);
    element.SetSetting(Lkel::Map::Plot, plot);
    element.SetSetting(Lkel::Map::ColourChannel, channel);
    return element;
}

// Comparing whole elements as bytes catches a change in any header field or setting, and in the
// order of the elements.
std::vector<std::vector<std::uint8_t>> Bytes(Look const& look)
{
    return testsupport::ElementBytes(look.progPack);
}

std::vector<std::vector<std::uint8_t>> Bytes(std::initializer_list<Lkel> elements)
{
    return testsupport::ElementBytes(testsupport::PackOf(elements));
}

// The text must match in full, not just in part. The tests expect exactly 1, so a message logged
// twice fails as well.
std::size_t Lines(testsupport::ScopedLogRecorder const& log, Os::Log::Severity severity, std::string const& text)
{
    std::size_t count = 0;
    for (testsupport::LogRecord const& r : log->Records())
        count += r.severity == severity && r.text == text;
    return count;
}

// Palettes 0 to 9 and groups 0 to 4 exist. Palette 4 programs fixture 5's
// cyan with a reference to palette 3, type 9's magenta (fixture 8 is of
// type 9) and the global intensity; palette 6 holds nothing.
class LookEditsTest : public ::testing::Test {
protected:
    // The show is a member and already filled when this body runs, so its arrays can be fetched
    // here.
    LookEditsTest()
    {
        Lumadex::Palette::parray = m_show.Show().Array(Lumadex::PALETTE_ID_SPACE);
        Lumadex::Group::parray = m_show.Show().Array(Lumadex::GROUP_ID_SPACE);
        Lumadex::PaletteBody::parray = m_show.Show().Array(Lumadex::PaletteBody::ArrayId);
    }
    // Runs before the show is destroyed, so the static references never point at arrays that are
    // gone.
    ~LookEditsTest() override
    {
        Lumadex::Palette::parray = Comm::ArrayRef();
        Lumadex::Group::parray = Comm::ArrayRef();
        Lumadex::PaletteBody::parray = Comm::ArrayRef();
    }

    // The three elements stand for the three ways an element can be served: by its own key, by its
    // fixture's type and by the global target. The cyan holds a reference in turn, and the
    // intensity has programming order 2, so tests can see both being carried along.
    static Look PaletteLook()
    {
        return testsupport::LookOf({
            WithPalettes(ValueElement(5, MiniShow::Cyan, 0, 0x1111), None, 3, None),
            ValueElement(Type(MiniShow::MovingHead), MiniShow::Magenta, 0, 0x2222),
            ValueElement(Global, MiniShow::Intensity, 0, 0x3333, 2),
        });
    }

    static void Store(testsupport::CurrentShow& show)
    {
        // Only the ids count: any object holds their places.
        show.Store(Lumadex::PALETTE_ID_SPACE, 9, new Lumadex::Group);
        // The highest id decides how many there are: 4 makes 5 groups, the size that
        // RemoveFixtures gives its group vector, as 9 makes 10 palettes.
        show.Store(Lumadex::GROUP_ID_SPACE, 4, new Lumadex::Group);
        auto* programmed = new Lumadex::PaletteBody;
        programmed->look = PaletteLook();
        show.Store(Lumadex::PaletteBody::ArrayId, 4, programmed);
        show.Store(Lumadex::PaletteBody::ArrayId, 6, new Lumadex::PaletteBody);
    }

    MiniShow m_show{{Lumadex::PALETTE_ID_SPACE, Lumadex::GROUP_ID_SPACE, Lumadex::PaletteBody::ArrayId}, &Store};
};

// An element loses only the sections that named the palette. The first keeps its timing and
// fanning and becomes BLANK; the second named it in all three, has nothing left and goes. Both are
// reported as they were before the edit.
TEST_F(LookEditsTest, RemovePaletteRefDropsTheSectionsThatNameIt)
{
    Lkel const settingOnly = WithFanning(WithPalettes(TimedElement(ValueElement(5, 1, 0, 7), 500), None, 7, None));
    Lkel const allThree = WithPalettes(TimedElement(WithFanning(ValueElement(6, 1, 0, 7)), 500), 7, 7, 7);
    Lkel const other = WithPalettes(testsupport::SettingElement(Basic::EMBEDDING_REF, 7, 1), None, 8, None);
    Look look = testsupport::LookOf({settingOnly, allThree, other});
    // Filled beforehand to show that the call replaces what the vector of removed elements held;
    // the failing call further down empties it too.
    Look removed = testsupport::LookOf({ValueElement(9, 1, 0, 1)});
    EXPECT_TRUE(look.RemovePaletteRef(7, removed));

    Lkel kept = settingOnly;
    kept.Header().SetSettingPaletteId(None);
    kept.Header().SetLkelType(Basic::BLANK);
    EXPECT_EQ(Bytes(look), Bytes({kept, other}));
    EXPECT_TRUE(look.hasEmbedded);
    EXPECT_EQ(Bytes(removed), Bytes({settingOnly, allThree}));

    // Palette 5 is named nowhere, so the call returns false and the look stays as it was.
    EXPECT_FALSE(look.RemovePaletteRef(5, removed));
    EXPECT_TRUE(removed.progPack.empty());
    EXPECT_EQ(Bytes(look), Bytes({kept, other}));
}

// Each section that named the palette takes the palette's own programming:
// of the element's key, its fixture's type, or the global target.
TEST_F(LookEditsTest, ResolvePaletteRefTakesThePalettesProgramming)
{
    Lkel const ownKey = WithPalettes(TimedElement(ValueElement(5, MiniShow::Cyan, 0, 1), 300), None, 4, None);
    Lkel const byType = WithPalettes(ValueElement(8, MiniShow::Magenta, 0, 1), None, 4, None);
    Lkel const byGlobal = WithPalettes(ValueElement(8, MiniShow::Intensity, 0, 1), None, 4, None);
    // Palette 4 has no tilt for the fixture, its type or the global target. With its only section
    // gone, this element leaves the look.
    Lkel const nothing = WithPalettes(ValueElement(8, MiniShow::Tilt, 0, 1), None, 4, None);
    // Names palettes 2 and 5 only, so it stays, and neither of them may turn up in newRefs.
    Lkel const elsewhere = WithPalettes(ValueElement(9, MiniShow::Tilt, 0, 1), 2, 5, None);
    Look look = testsupport::LookOf({ownKey, byType, byGlobal, nothing, elsewhere});
    qor::bitvec newRefs;
    Look removed;
    EXPECT_TRUE(look.ResolvePaletteRef(4, newRefs, removed));

    // The timing of 300 is the element's own and stays; only the setting comes from the palette,
    // along with its reference to palette 3.
    Lkel fromOwn = TimedElement(ValueElement(5, MiniShow::Cyan, 0, 0x1111), 300);
    fromOwn.Header().SetSettingPaletteId(3);
    Lkel const fromType = ValueElement(8, MiniShow::Magenta, 0, 0x2222);
    // The global element's data, its programming order with it.
    Lkel const fromGlobal = ValueElement(8, MiniShow::Intensity, 0, 0x3333, 2);
    // Expected in key order: intensity comes before magenta on fixture 8, although the look was
    // listed the other way round.
    EXPECT_EQ(Bytes(look), Bytes({fromOwn, fromGlobal, fromType, elsewhere}));
    EXPECT_EQ(Bytes(removed), Bytes({ownKey, byGlobal, byType, nothing}));
    // Palette 3 is reached through the resolution alone.
    EXPECT_EQ(newRefs.size(), 10u);
    EXPECT_EQ(SetBits(newRefs), (std::vector<unsigned int>{3}));
}

// A failed resolve returns false, leaves the look byte for byte as it was and logs one error.
TEST_F(LookEditsTest, ResolvePaletteRefFailures)
{
    Look const before = testsupport::LookOf({WithPalettes(ValueElement(5, MiniShow::Cyan, 0, 1), None, 4, None)});
    struct Case {
        char const* what;
        unsigned int palette;
        bool own;
        std::string error;
    };
    // With a palette look supplied, the id itself is still checked. Without one the body is
    // fetched first, so the same id gives the message about the missing body.
    Case const cases[] = {
        {"the invalid id", 0xFFFFFFFF, true, "Invalid object ID"},
        {"the invalid id, fetched", 0xFFFFFFFF, false, "PaletteBody object not found for ID 4294967295"},
        {"no body", 42, false, "PaletteBody object not found for ID 42"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedLogRecorder log;
        Look look = before;
        qor::bitvec newRefs;
        Look removed;
        // The two overloads differ in where the programming comes from: handed over by the caller,
        // or fetched by the palette's id.
        bool const resolved = c.own ? look.ResolvePaletteRef(c.palette, PaletteLook(), newRefs, removed)
                                    : look.ResolvePaletteRef(c.palette, newRefs, removed);
        EXPECT_FALSE(resolved);
        EXPECT_EQ(Bytes(look), Bytes(before));
        EXPECT_EQ(Lines(log, Os::Log::Error, c.error), 1u);
    }
}

TEST_F(LookEditsTest, ReplacePaletteRefKeepsOnlyWhatTheNewPalettePrograms)
{
    Lkel const served = WithPalettes(ValueElement(5, MiniShow::Cyan, 0, 1), 2, 2, None);
    // Palette 4 has cyan for fixture 5 only; its type element is magenta and its global one
    // intensity. The setting section is therefore dropped, and the timing of 100 keeps the element
    // as BLANK.
    Lkel const notServed = WithPalettes(TimedElement(ValueElement(6, MiniShow::Cyan, 0, 1), 100), None, 2, None);
    Lkel const untouched = WithPalettes(ValueElement(7, MiniShow::Cyan, 0, 1), None, 3, None);
    Look look = testsupport::LookOf({served, notServed, untouched});
    Look removed;
    EXPECT_TRUE(look.ReplacePaletteRef(2, 4, removed));
    // Palette 4 holds no timing for fixture 5: that section goes.
    Lkel redirected = WithPalettes(ValueElement(5, MiniShow::Cyan, 0, 1), None, 4, None);
    Lkel dropped = TimedElement(ValueElement(6, MiniShow::Cyan, 0, 1), 100);
    dropped.Header().SetLkelType(Basic::BLANK);
    EXPECT_EQ(Bytes(look), Bytes({redirected, dropped, untouched}));
    EXPECT_EQ(Bytes(removed), Bytes({served, notServed}));

    testsupport::ScopedLogRecorder log;
    Look const before = look;
    // The first element names palette 4 by now, so there is a reference to replace, but no body 42
    // to replace it with. The look must not be changed halfway.
    EXPECT_FALSE(look.ReplacePaletteRef(4, 42, removed));
    EXPECT_EQ(Bytes(look), Bytes(before));
    EXPECT_EQ(Lines(log, Os::Log::Error, "PaletteBody object not found for ID 42"), 1u);
}

TEST_F(LookEditsTest, ResolveGreedyFindsTypeThenGlobalProgramming)
{
    Look const palette = PaletteLook();
    struct Case {
        char const* what;
        Lkel element;
        Basic::Section section;
        bool found;
        std::uint32_t target;
        char const* error;
    };
    // The type is tried before the global target. A section that the palette's element lacks is a
    // plain miss with no error, while a group target or an unknown fixture logs one.
    Case const cases[] = {
        {"the fixture's type", ValueElement(8, MiniShow::Magenta, 0, 1), Basic::SettingSection, true,
         Type(MiniShow::MovingHead), nullptr},
        {"the global target, any order", ValueElement(8, MiniShow::Intensity, 0, 1), Basic::SettingSection, true,
         Global, nullptr},
        {"a section the palette lacks", ValueElement(8, MiniShow::Intensity, 0, 1), Basic::TimingSection, false, 0,
         nullptr},
        {"a group element", ValueElement(GroupTarget(2), MiniShow::Intensity, 0, 1), Basic::SettingSection, false, 0,
         "Cannot resolve greedy non-fixture programming"},
        {"a fixture not in the show", ValueElement(77, MiniShow::Intensity, 0, 1), Basic::SettingSection, false, 0,
         "Fixture object not found for ID 77"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedLogRecorder log;
        // Starts at the end of the palette's pack; the target it points to is checked only when
        // something was found.
        Lumadex::Pack<Lkel>::const_iterator found = palette.progPack.end();
        EXPECT_EQ(Look::ResolveGreedy(c.element, c.section, palette, found), c.found);
        if (c.found) {
            EXPECT_EQ(found->Header().GetFgtId(), c.target);
        }
        if (c.error) {
            EXPECT_EQ(Lines(log, Os::Log::Error, c.error), 1u);
        }
    }
}

// The whole element goes, its timing included, unlike a palette reference, where the other
// sections stay. The second call finds no element of plot 3 and returns false.
TEST_F(LookEditsTest, RemovePlotRefMovesTheMapElementsOfThePlot)
{
    Lkel const timedMap = TimedElement(MapElement(5, 1, 3, 7), 400);
    Lkel const otherPlot = MapElement(6, 1, 4, 7);
    Lkel const value = ValueElement(7, 1, 0, 3);
    Look look = testsupport::LookOf({timedMap, otherPlot, value});
    Look removed;
    EXPECT_TRUE(look.RemovePlotRef(3, removed));
    EXPECT_EQ(Bytes(look), Bytes({otherPlot, value}));
    EXPECT_EQ(Bytes(removed), Bytes({timedMap}));
    EXPECT_FALSE(look.RemovePlotRef(3, removed));
}

// A palette or group that a kept element still uses is not freed.
TEST_F(LookEditsTest, RemoveFixturesReportsWhatNoKeptElementUses)
{
    Lkel const gone = WithPalettes(ValueElement(5, 1, 0, 1), 8, 7, None);
    Lkel const goneFar = WithPalettes(ValueElement(6, 1, 0, 1), None, 12, None);
    Lkel const keptGroup = WithPalettes(ValueElement(GroupTarget(2), 1, 0, 1), None, 7, None);
    Lkel const keptFixture = ValueElement(7, 1, 0, 1);
    Look look = testsupport::LookOf({gone, goneFar, keptGroup, keptFixture});
    // Covers ids 0 to 6, so fixture 7 lies beyond the vector and is kept.
    qor::bitvec fixtures(7, false);
    fixtures.set(5);
    fixtures.set(6);
    qor::bitvec freedPalettes;
    // Goes in with groups 1 and 2 as candidates. The kept element on group 2 clears that bit,
    // group 1 stays, and the vector grows from 3 to the show's 5 groups.
    qor::bitvec freedGroups(3, false);
    freedGroups.set(1);
    freedGroups.set(2);
    Look removed;
    EXPECT_TRUE(look.RemoveFixtures(fixtures, freedPalettes, freedGroups, removed));
    EXPECT_EQ(Bytes(look), Bytes({keptGroup, keptFixture}));
    EXPECT_EQ(Bytes(removed), Bytes({gone, goneFar}));
    // The removed elements used palettes 7, 8 and 12. Palette 7 is still used by the kept group
    // element; 12 is reported although the show has only 10 palettes, so the vector has to grow
    // for it.
    EXPECT_EQ(SetBits(freedPalettes), (std::vector<unsigned int>{8, 12}));
    EXPECT_EQ(SetBits(freedGroups), (std::vector<unsigned int>{1}));
    EXPECT_EQ(freedGroups.size(), 5u);

    // A fixture beyond the vector is not removed.
    Look none;
    EXPECT_FALSE(look.RemoveFixtures(qor::bitvec(2, true), freedPalettes, freedGroups, none));
}

// Fixtures outside the set are dropped, while group and global elements stay. The exception is the
// element with the longest time: fixture 5's 4000 + 1000 = 5000 beats the group's 2000 and is kept
// with an empty set too. Stripping intensity as well makes no such exception, so there the longest
// goes.
TEST_F(LookEditsTest, StripFixturesKeepsTheLongestInTime)
{
    Lkel const longest = TimedElement(ValueElement(5, MiniShow::Intensity, 0, 1), 4000, 1000);
    Lkel const inSet = TimedElement(ValueElement(6, MiniShow::Intensity, 0, 1), 1000);
    Lkel const cyan = ValueElement(6, MiniShow::Cyan, 0, 1);
    Lkel const group = TimedElement(ValueElement(GroupTarget(2), MiniShow::Intensity, 0, 1), 2000);
    Lkel const global = ValueElement(Global, MiniShow::Cyan, 0, 1);
    struct Case {
        char const* what;
        std::set<unsigned int> fixtures;
        std::vector<std::vector<std::uint8_t>> kept;
        std::vector<std::vector<std::uint8_t>> keptWithoutIntensity;
    };
    Case const cases[] = {
        {"no fixtures: the others, and the longest", {}, Bytes({longest, group, global}), Bytes({global})},
        {"fixture 6", {6}, Bytes({longest, inSet, cyan, group, global}), Bytes({cyan, global})},
        {"fixture 5 holds the longest itself",
         {5, 6},
         Bytes({longest, inSet, cyan, group, global}),
         Bytes({cyan, global})},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Look look = testsupport::LookOf({longest, inSet, cyan, group, global});
        // Set by hand to see that StripFixtures leaves the flag on.
        look.hasGreedy = true;
        // Copied before the strip, so both calls start from the same five elements.
        Look intensityless = look;
        look.StripFixtures(c.fixtures);
        EXPECT_EQ(Bytes(look), c.kept);
        EXPECT_TRUE(look.hasGreedy);
        intensityless.StripFixturesAndIntensity(c.fixtures);
        EXPECT_EQ(Bytes(intensityless), c.keptWithoutIntensity);
    }
}

// An element with plot 0xFFFF is removed, and a channel of 0 is replaced by the function's
// default, 7 for cyan. Pan has no default, so that element stays unchanged with an error. The
// result counts the removal and the replacement, which makes 2, but not the element left as it
// was.
TEST_F(LookEditsTest, CheckLkelMapDataRepairsMapElements)
{
    testsupport::ScopedLogRecorder log;
    Look plain = testsupport::LookOf({ValueElement(5, 1, 0, 1)});
    // With no map element to repair, the pack must keep its buffer, so the pointer is compared and
    // not just the content.
    std::uint8_t const* const buffer = plain.progPack.GetBytes();
    EXPECT_EQ(plain.CheckLkelMapData(), 0u);
    EXPECT_EQ(plain.progPack.GetBytes(), buffer);

    Lkel const noPlot = MapElement(5, MiniShow::Cyan, 0xFFFF, Lumadex::CyanChannel);
    Lkel const badChannel = MapElement(6, MiniShow::Cyan, 2, 0);
    Lkel const noDefault = MapElement(7, MiniShow::Pan, 2, 0);
    Lkel const good = MapElement(8, MiniShow::Cyan, 2, Lumadex::MagentaChannel);
    Look look = testsupport::LookOf({noPlot, badChannel, noDefault, good});
    EXPECT_EQ(look.CheckLkelMapData(), 2u);
    EXPECT_EQ(Bytes(look), Bytes({MapElement(6, MiniShow::Cyan, 2, Lumadex::CyanChannel), noDefault, good}));
    EXPECT_EQ(Lines(log, Os::Log::Warning, "Found an invalid plot id in the lkel, removing"), 1u);
    EXPECT_EQ(Lines(log, Os::Log::Warning,
                    "Found an invalid colour channel=0 in the lkel, using default channel=7 for funcId=9"),
              1u);
    EXPECT_EQ(Lines(log, Os::Log::Error,
                    "Found an invalid colour channel=0 in the lkel, unable to find default channel for funcId=2"),
              1u);
}

} // namespace
