/*
 * Checks the data kept around a show's palettes: the hooks on bodies that keep the plot reference
 * index in step, the start-up that fills a show with built-in palettes and directories, and the
 * usage records of palettes and groups. A palette is a head in array 4 and a body in array 24
 * under the same id; id 6 of the head array holds the index instead. The hook and usage tests edit
 * a show through an edit session, looking at what the session has pending and at what is stored
 * after its commit. The start-up tests open a served show with its own initialization off, prepare
 * it, then run the start-up by hand.
 */
#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/bitvec.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/IdPairs.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using Ref = Comm::ObjectRef<Comm::Object>;
using PalettePairs = testsupport::IdPairs;
using testsupport::IdPairsOf;

// An array id, not a count: the served shows get an array under it through MakeShowSchema.
constexpr unsigned int zones = 10;

// Returns a bare new object; the caller has to hand it to a Ref, as Add does below.
PaletteBody* BodyOf(std::initializer_list<Lkel> elements)
{
    auto* body = new PaletteBody;
    body->look = testsupport::LookOf(elements);
    return body;
}

// A show in memory with palettes, their bodies and, unless told, the index.
class PaletteBodyHookTest : public ::testing::Test {
protected:
    // Objects go in with Store before m_show.Open(). Palettes 7 and 8 start without bodies, so a
    // test's first Add for them is a true first body.
    void Open(bool withIndex = true)
    {
        if (withIndex)
            m_show.Store(4, 6, new PalettePlotRefIndex);
        m_show.Store(4, 7, new Palette);
        m_show.Store(4, 8, new Palette);
        m_show.Open();
    }
    // Looks the index up anew on each call, so a test sees the object as of the latest commit and
    // not one it held from before.
    Comm::ConstObjectRef<PalettePlotRefIndex> Index() const
    {
        return Comm::ConstObjectRef<PalettePlotRefIndex>(m_show.Array(4)->GetObject(6, throw_off));
    }
    // Tells whether the session has the index among its pending changes. The map for array 4 is
    // null when the session has touched nothing there, and it may exist for a palette head alone,
    // so both the map and id 6 are checked.
    static bool WroteIndex(Comm::EditSession const& session)
    {
        Comm::ObjectMap const* heads = session.GetObjectMap(4);
        return heads && heads->count(6) != 0;
    }
    // The stored body of the palette with another look, for an update.
    PaletteBody* Changed(unsigned int id, std::initializer_list<Lkel> elements) const
    {
        // The stored object is const and shared with the show, so the new look is set on a clone
        // and the clone is what goes into the update.
        Comm::ConstObjectRef<PaletteBody> const stored(m_show.Array(24)->GetObject(id, throw_off));
        auto* body = static_cast<PaletteBody*>(stored->Clone());
        body->look = testsupport::LookOf(elements);
        return body;
    }
    // The body is added under the id of its palette's head, which is how the two belong together
    // and which id the index lists.
    static bool Add(Comm::EditSession& session, unsigned int id, PaletteBody* body)
    {
        Comm::object_reference at;
        at.id = id;
        return session.AddObject(24, at, Ref(body), throw_off);
    }

    // The comma expression calls PaletteBodyLogContext() first and drops its result, then passes
    // the name on. The mask lets Debug lines through, which the count of the OnRemove message
    // below depends on.
    testsupport::ScopedLogMask const m_debug{(PaletteBodyLogContext(), "Lumadex.PaletteBody"), Os::Log::All};
    testsupport::ScopedLogRecorder m_log;
    testsupport::CurrentShow m_show{{4, 24}};
};

// A value element refers to no plot and palette 7 is not in the index, so there is nothing to add
// or take out. The check before the commit shows that the hook runs within AddObject and leaves
// the index out of the session.
TEST_F(PaletteBodyHookTest, ABodyWithoutPlotsOfAnUnindexedPaletteLeavesTheIndexUnwritten)
{
    Open();
    Comm::EditControl edit(m_show.Database());
    ASSERT_TRUE(Add(edit, 7, BodyOf({testsupport::ValueElement(1, 1, 0, 5)})));
    EXPECT_FALSE(WroteIndex(edit));
    ASSERT_TRUE(edit.Commit(throw_on, Task::NullProgress));
    EXPECT_TRUE(Index()->paletteRefs.empty());
}

TEST_F(PaletteBodyHookTest, EditsOfABodyKeepItsPlotsIndexed)
{
    Open();
    {
        Comm::EditControl edit(m_show.Database());
        ASSERT_TRUE(Add(edit, 7, BodyOf({testsupport::PlotElement(1, 2, 40), testsupport::PlotElement(2, 2, 41)})));
        ASSERT_TRUE(Add(edit, 8, BodyOf({testsupport::PlotElement(1, 2, 41)})));
        // Checked before the commit: the index has to travel in the same session as the bodies, so
        // that both are stored together.
        EXPECT_TRUE(WroteIndex(edit));
        ASSERT_TRUE(edit.Commit(throw_on, Task::NullProgress));
    }
    // Palette 7 refers to plots 40 and 41 and palette 8 to plot 41, one set of plots for each
    // palette.
    EXPECT_EQ(IdPairsOf(Index()->paletteRefs), (PalettePairs{{7, {40, 41}}, {8, {41}}}));
    // The reverse direction: plot 41 is used by palettes 7 and 8, hence two.
    EXPECT_EQ(Index()->GetPalettes(41).size(), 2u);
    {
        // Dropping its plots takes the palette out and writes the index.
        Comm::EditControl edit(m_show.Database());
        ASSERT_TRUE(edit.UpdateObject(24, 7, Ref(Changed(7, {testsupport::ValueElement(1, 1, 0, 5)})), throw_off));
        EXPECT_TRUE(WroteIndex(edit));
        ASSERT_TRUE(edit.Commit(throw_on, Task::NullProgress));
    }
    EXPECT_EQ(IdPairsOf(Index()->paletteRefs), (PalettePairs{{8, {41}}}));
    // Plot 40 was used by palette 7 alone, so its entry is gone rather than left with an empty
    // set; plot 41 keeps palette 8.
    EXPECT_EQ(IdPairsOf(Index()->plotRefs), (PalettePairs{{41, {8}}}));
    {
        // Cleared so that the count of one below speaks for this removal and not for the edits
        // before it.
        m_log->Clear();
        Comm::EditControl edit(m_show.Database());
        ASSERT_TRUE(edit.RemoveObject(24, 8, throw_off));
        EXPECT_TRUE(WroteIndex(edit));
        ASSERT_TRUE(edit.Commit(throw_on, Task::NullProgress));
        EXPECT_EQ(m_log->Count(Os::Log::Debug, "OnRemove: Palette id=8 removed"), 1u);
    }
    EXPECT_TRUE(Index()->paletteRefs.empty());
    EXPECT_TRUE(Index()->plotRefs.empty());
    {
        // Removing a body the index does not know writes nothing.
        Comm::EditControl edit(m_show.Database());
        // Body 7 is still stored, since the update took away its plots and not the body, so the
        // removal itself succeeds. The session is not committed; its pending changes are all that
        // is looked at.
        ASSERT_TRUE(edit.RemoveObject(24, 7, throw_off));
        EXPECT_FALSE(WroteIndex(edit));
    }
}

// A missing index must not block an edit: each of the three hooks logs one Error and lets its edit
// through.
TEST_F(PaletteBodyHookTest, WithoutTheIndexEachEditIsLoggedAndStillCommits)
{
    Open(false);
    Comm::EditControl edit(m_show.Database());
    ASSERT_TRUE(Add(edit, 7, BodyOf({testsupport::PlotElement(1, 2, 40)})));
    // The commit has to come before the update, because Changed clones the body out of the stored
    // array, where an uncommitted add would not be found.
    ASSERT_TRUE(edit.Commit(throw_on, Task::NullProgress));
    EXPECT_TRUE(m_show.Array(24)->GetObject(7, throw_off));
    ASSERT_TRUE(edit.UpdateObject(24, 7, Ref(Changed(7, {})), throw_off));
    ASSERT_TRUE(edit.RemoveObject(24, 7, throw_off));
    for (char const* hook : {"OnAdd", "OnUpdate", "OnRemove"})
        EXPECT_EQ(m_log->Count(Os::Log::Error, std::string(hook) + ": Plot reference index object not found"), 1u)
            << hook;
}

// The expected built-in effect palettes over units 0 (0 to 100) and 1
// (-270 to 270).
struct Element {
    // Chooses which settings are compared: those of an effect element when true, those of a value
    // element when false.
    bool effect;
    unsigned int function;
    // Left at 0 for a value element, where it is not compared.
    unsigned int curve;
    // The setting of a value element, or the size of an effect element; both use the unit values
    // below.
    unsigned int data;
    unsigned int offsetTenths;
};

// The braces fill Element by position, here and in X, so a change to the order of its members has
// to be made in both.
Element V(unsigned int function, unsigned int data)
{
    return {false, function, 0, data, 0};
}

Element X(unsigned int function, unsigned int curve, unsigned int size, unsigned int offsetTenths = 0)
{
    return {true, function, curve, size, offsetTenths};
}

// One built-in palette. The id finds both the head and the body, and the elements stand in the
// order in which the body's pack is walked.
struct Expected {
    unsigned int id;
    unsigned int kind;
    std::vector<Element> elements;
};

constexpr unsigned int E = Kind::Effects;
constexpr unsigned int C = Kind::Colour;
// Unit values: 6 and 90 in unit 1, and 25, 50 and 100 in unit 0.
constexpr unsigned int s6 = 728;
// An effect size is a share of the unit's span of 540, without its start at -270. 90 of 540 is a
// sixth, and 65536 / 6 = 10922.67 is cut to 10922; likewise 6 of 540 gives 65536 / 90 = 728.18,
// cut to 728. Counting from -270 would make 90 come out as 43690.
constexpr unsigned int s90 = 10922;
// 25 of 100 on a scale of 65536 is 16384. A scale of 65535 would give 16383.75 and, once cut,
// 0x3FFF, so the scale matters here.
constexpr unsigned int q = 0x4000;
constexpr unsigned int h = 0x8000;
// 100 of 100 would be 0x10000, one more than 16 bits can hold, so the full value is expected at
// 0xFFFF.
constexpr unsigned int f = 0xFFFF;

// The ids run from 7 to 36 without a gap, and the table test works out name and number from them.
// Rows 7 to 15 use a size in unit 1, the later ones get by with unit 0, which the test of the
// missing unit relies on. Where a row has both a value and an effect for a function, the value
// comes first.
std::vector<Expected> const expected_effects = {
    {7, E, {X(2, 1, s6), X(3, 1, s6, 2700)}},
    {8, E, {X(2, 1, s6), X(3, 1, s6, 900)}},
    {9, E, {X(2, 4, s6), X(3, 4, s6, 2700)}},
    {10, E, {X(2, 4, s6), X(3, 4, s6, 900)}},
    {11, E, {X(2, 3, s6), X(3, 3, s6, 2700)}},
    {12, E, {X(2, 3, s6), X(3, 3, s6, 900)}},
    {13, E, {X(3, 1, s90)}},
    {14, E, {X(1, 7, f, 450), X(3, 5, s90)}},
    {15, E, {X(1, 7, f, 450), X(3, 6, s90)}},
    {16, E, {X(1, 7, f, 2700)}},
    {17, E, {X(1, 8, f, 2700)}},
    {18, Kind::Intensity | E, {V(1, h), X(1, 3, q, 2700)}},
    {19, E, {V(1, h), X(1, 4, h, 2700)}},
    {20, E, {V(1, h), X(1, 1, h, 2700)}},
    {21, C | E, {V(9, 0), X(9, 7, f), V(10, 0), X(10, 7, f), V(11, 0)}},
    {22, C | E, {V(9, 0), V(10, 0), X(10, 7, f), V(11, 0), X(11, 7, f)}},
    {23, C | E, {V(9, 0), X(9, 7, f), V(10, 0), V(11, 0), X(11, 7, f)}},
    {24, C | E, {V(9, 0), X(9, 8, f), V(10, 0), X(10, 8, f), V(11, 0)}},
    {25, C | E, {V(9, 0), V(10, 0), X(10, 8, f), V(11, 0), X(11, 8, f)}},
    {26, C | E, {V(9, 0), X(9, 8, f), V(10, 0), V(11, 0), X(11, 8, f)}},
    {27, C | E, {V(9, h), X(9, 4, q), V(10, h), X(10, 4, q), V(11, 0)}},
    {28, C | E, {V(9, 0), V(10, h), X(10, 4, q), V(11, h), X(11, 4, q)}},
    {29, C | E, {V(9, h), X(9, 4, q), V(10, 0), V(11, h), X(11, 4, q)}},
    {30, C | E, {V(9, h), X(9, 4, q, 900), V(10, h), X(10, 4, q), V(11, 0)}},
    {31, C | E, {V(9, 0), V(10, h), X(10, 4, q), V(11, h), X(11, 4, q, 900)}},
    {32, C | E, {V(9, h), X(9, 4, q, 900), V(10, 0), V(11, h), X(11, 4, q)}},
    {33, C | E, {V(9, h), X(9, 4, q, 1199), V(10, h), X(10, 4, q, 2399), V(11, h), X(11, 4, q)}},
    {34, E, {X(63, 7, f, 2700)}},
    {35, E, {X(63, 8, f, 2700)}},
    {36, Kind::Beam | E, {V(63, h), X(63, 4, q, 2700)}},
};

// A served show with the palettes' arrays, started by hand after the test
// has put in place what it needs.
class PaletteSchemaTest : public ::testing::Test {
protected:
    PaletteSchemaTest()
    {
        // Has to be set before Open, so that opening the show does not already run the start-up
        // that the tests want to prepare and run themselves.
        m_show.Server().SetInitializeSchema(false);
        // EXPECT_TRUE and not ASSERT_TRUE, because the assert returns from its function in a way
        // that a constructor does not allow.
        EXPECT_TRUE(m_show.Open());
    }
    void AddUnits(bool withDegrees = true)
    {
        Comm::object_reference at;
        at.id = 0;
        // Unit limits are fixed-point numbers with 16384 for one, so 100 is written as 100 *
        // 16384.
        ASSERT_TRUE(m_show.Array(14)->AddObject(at, Ref(new Unit(L"Percent", L"%", 0, 100 * 16384)), throw_off));
        if (!withDegrees)
            return;
        at.id = 1;
        // The two numbers are the start and the span, not the two ends: -270 plus 540 gives the
        // upper end of 270.
        ASSERT_TRUE(
            m_show.Array(14)->AddObject(at, Ref(new Unit(L"Degrees", L"deg", -270 * 16384, 540 * 16384)), throw_off));
    }
    // The types' start-up keeps the global target's id.
    bool Start() const
    {
        // The types go first because the palettes' bodies refer to the global target. If the types
        // fail, && leaves the palettes' start-up out altogether, so a false result can come from
        // either.
        return Type::GetSchema()->Initialize(m_show.Server()) && Palette::GetSchema()->Initialize(m_show.Server());
    }
    // Asks the show for the array on each call, so the result is still right after a test has
    // served the show again.
    Comm::ArrayRef Heads() const { return m_show.Array(4); }
    Comm::ArrayRef Bodies() const { return m_show.Array(24); }
    // Read through the common base class, so one helper serves all five kind directories; the
    // reference is empty when nothing is stored under the id.
    Comm::ConstObjectRef<PublicDirectory> Directory(unsigned int id) const
    {
        return Comm::ConstObjectRef<PublicDirectory>(m_show.Array(1)->GetObject(id, throw_off));
    }

    // Declared before m_show, so it is already recording while the show is built and opened, and
    // outlives it.
    testsupport::ScopedLogRecorder m_log;
    // The bodies' global targets and curves and the directories' user kinds
    // are stored through the mappers of the types, the effect curves and the
    // user kinds.
    testsupport::ShowServer m_show{{Type::GetSchema(), Palette::GetSchema(), PaletteBody::GetSchema(),
                                    Directory::GetSchema(), MakeShowSchema(Unit::ArrayId),
                                    MakeShowSchema(EFFECTCURVE_ID_SPACE), MakeShowSchema(USERKIND_ID_SPACE),
                                    MakeShowSchema(zones)}};
};

TEST_F(PaletteSchemaTest, ANewShowGetsTheIndexTheHighlightThirtyEffectsAndTheDirectories)
{
    AddUnits();
    ASSERT_TRUE(Start());
    // The highlight at 5, the index at 6 and the thirty effects at 7 to 36 make 32 heads. The
    // index has no body, which leaves 31 bodies.
    EXPECT_EQ(Heads()->GetSize(), 32u);
    EXPECT_EQ(Bodies()->GetSize(), 31u);
    EXPECT_TRUE(Comm::ConstObjectRef<PalettePlotRefIndex>(Heads()->GetObject(6, throw_off)));
    EXPECT_FALSE(Bodies()->GetObject(6, throw_off));

    Comm::ConstObjectRef<Palette> const highlight(Heads()->GetObject(5, throw_off));
    ASSERT_TRUE(highlight);
    EXPECT_EQ(highlight->name, LanguageString(90));
    EXPECT_EQ(highlight->number.whole, 0xFFFFu);
    // All ones stands for no directory, so the highlight is listed in none of the directories
    // checked below.
    EXPECT_EQ(highlight->directoryNumber, 0xFFFFFFFFu);
    EXPECT_EQ(highlight->kind.data, 0u);
    EXPECT_TRUE(highlight->zoneset.test(0));
    Comm::ConstObjectRef<PaletteBody> const highlightBody(Bodies()->GetObject(5, throw_off));
    ASSERT_TRUE(highlightBody);
    EXPECT_TRUE(highlightBody->look.progPack.empty());

    unsigned int const kindDirectories[] = {474, 475, 476, 477, 478};
    for (unsigned int id = 2; id <= 6; ++id) {
        Comm::ConstObjectRef<PublicDirectory> const directory = Directory(id);
        ASSERT_TRUE(directory) << id;
        EXPECT_EQ(directory->GetTypeCode_private(), kindDirectories[id - 2]);
        EXPECT_TRUE(directory->directory.GetPContentArray()) << id;
        // The effect palettes are filed in directory 6, which therefore lists thirty; the other
        // four exist but start empty.
        EXPECT_EQ(directory->directory.m_list.size(), id == 6 ? 30u : 0u) << id;
    }
    EXPECT_EQ(m_log->Count(Os::Log::Error, ""), 0u);
}

TEST_F(PaletteSchemaTest, TheEffectPalettesHoldTheirTable)
{
    AddUnits();
    ASSERT_TRUE(Start());
    for (Expected const& row : expected_effects) {
        // Position in the run of effects, from 0. Id 7 gives name text 1407 and number 1, id 36
        // gives name text 1436 and number 30.
        unsigned int const n = row.id - 7;
        Comm::ConstObjectRef<Palette> const head(Heads()->GetObject(row.id, throw_off));
        ASSERT_TRUE(head) << row.id;
        EXPECT_EQ(head->name, LanguageString(1407 + n)) << row.id;
        EXPECT_EQ(head->number.whole, n + 1) << row.id;
        EXPECT_EQ(head->number.fraction, 0u) << row.id;
        EXPECT_EQ(head->directoryNumber, 6u) << row.id;
        EXPECT_EQ(head->kind.data, row.kind) << row.id;
        EXPECT_TRUE(head->isGreedy) << row.id;
        EXPECT_FALSE(head->isEmbeddable || head->isAuto || head->hasEmbedded || head->pUsageRecords) << row.id;

        Comm::ConstObjectRef<PaletteBody> const body(Bodies()->GetObject(row.id, throw_off));
        ASSERT_TRUE(body) << row.id;
        EXPECT_TRUE(body->look.hasGreedy) << row.id;
        EXPECT_FALSE(body->look.hasEmbedded) << row.id;
        // Has to be an assert: the loop below indexes the expected elements by the body's own
        // count and would run past their end if the body had more.
        ASSERT_EQ(body->look.progPack.size(), row.elements.size()) << row.id;
        std::size_t i = 0;
        for (Lkel const& element : body->look.progPack) {
            Element const& want = row.elements[i++];
            // The index has already moved on, so the label counts from one: 7/2 is the second
            // element of palette 7.
            std::string const at = std::to_string(row.id) + "/" + std::to_string(i);
            LkelBasicData const& header = element.Header();
            EXPECT_EQ(header.GetFgtId(), 0x40013FEu) << at;
            EXPECT_EQ(header.GetTimingType(), LkelBasicData::NO_TIMING) << at;
            EXPECT_EQ(header.GetFanningType(), LkelBasicData::NO_FANNING) << at;
            EXPECT_EQ(header.GetFuncId(), want.function) << at;
            EXPECT_EQ(header.GetTimingPaletteId(), 0xFFFFu) << at;
            EXPECT_EQ(header.GetSettingPaletteId(), 0xFFFFu) << at;
            EXPECT_EQ(header.GetFanningPaletteId(), 0xFFFFu) << at;
            if (!want.effect) {
                EXPECT_EQ(header.GetLkelType(), LkelBasicData::VALUE) << at;
                EXPECT_EQ(element.GetSetting(Lkel::Value::Data), want.data) << at;
                EXPECT_EQ(element.GetSetting(Lkel::Value::FeatureId), 0u) << at;
                EXPECT_EQ(element.GetSetting(Lkel::Value::IsPercent), 0u) << at;
                // The settings checked further down belong to effect elements and have no meaning
                // for a value element.
                continue;
            }
            EXPECT_EQ(header.GetLkelType(), LkelBasicData::EFFECT) << at;
            EXPECT_EQ(element.GetSetting(Lkel::Effect::CurveId), want.curve) << at;
            EXPECT_EQ(element.GetSetting(Lkel::Effect::Size), want.data) << at;
            EXPECT_EQ(element.GetSetting(Lkel::Effect::Offset), want.offsetTenths) << at;
            EXPECT_EQ(element.GetSetting(Lkel::Effect::LayerId), 1u) << at;
            EXPECT_EQ(element.GetSetting(Lkel::Effect::Precision), 0u) << at;
            EXPECT_EQ(element.GetSetting(Lkel::Effect::Period), 768u) << at;
            EXPECT_EQ(element.GetSetting(Lkel::Effect::Active), 1000u) << at;
            for (PackedField field :
                 {Lkel::Effect::FeatureId, Lkel::Effect::FxTimer, Lkel::Effect::IsPercent, Lkel::Effect::ProgOrder,
                  Lkel::Effect::NShot, Lkel::Effect::BeatOption, Lkel::Effect::IsBounce, Lkel::Effect::IsReverse,
                  Lkel::Effect::CrossfadeLow, Lkel::Effect::CrossfadeHigh})
                EXPECT_EQ(element.GetSetting(field), 0u) << at;
        }
    }
}

TEST_F(PaletteSchemaTest, ALaterStartAddsOnlyWhatIsMissing)
{
    AddUnits();
    ASSERT_TRUE(Start());
    // A renamed built-in stays; a missing one comes back; a head without
    // its body gets only the body.
    auto* renamed = static_cast<Palette*>(Comm::ConstObjectRef<Palette>(Heads()->GetObject(18, throw_off))->Clone());
    // The change is made on a clone and stored with UpdateObject, since the object in the array is
    // const.
    renamed->SetName(L"Mine");
    ASSERT_TRUE(Heads()->UpdateObject(18, Ref(renamed), throw_off));
    ASSERT_TRUE(Heads()->RemoveObject(12, throw_off));
    ASSERT_TRUE(Bodies()->RemoveObject(12, throw_off));
    ASSERT_TRUE(Bodies()->RemoveObject(9, throw_off));
    // The addresses of palette 9's head and of the index are kept for comparing after the second
    // start. The same address then means that the start left the object alone instead of storing
    // an equal new one.
    Comm::Object const* head9 = Heads()->GetObject(9, throw_off).GetObject();
    Comm::Object const* index = Heads()->GetObject(6, throw_off).GetObject();

    ASSERT_TRUE(Start());
    EXPECT_EQ(Heads()->GetSize(), 32u);
    EXPECT_EQ(Bodies()->GetSize(), 31u);
    EXPECT_EQ(Comm::ConstObjectRef<Palette>(Heads()->GetObject(18, throw_off))->name, L"Mine");
    // The palette that was removed gets its built-in name again: 1407 + (12 - 7) = 1412.
    EXPECT_EQ(Comm::ConstObjectRef<Palette>(Heads()->GetObject(12, throw_off))->name, LanguageString(1412));
    EXPECT_TRUE(Bodies()->GetObject(12, throw_off));
    EXPECT_TRUE(Bodies()->GetObject(9, throw_off));
    EXPECT_EQ(Heads()->GetObject(9, throw_off).GetObject(), head9);
    EXPECT_EQ(Heads()->GetObject(6, throw_off).GetObject(), index);
    // Palette 12 is listed again after its return, once, and the others have not been entered a
    // second time.
    EXPECT_EQ(Directory(6)->directory.m_list.size(), 30u);

    // What the start-ups made is stored with the show.
    m_show.ServeAgain();
    ASSERT_TRUE(m_show.Open());
    EXPECT_EQ(Heads()->GetSize(), 32u);
    EXPECT_EQ(Bodies()->GetSize(), 31u);
    Comm::ConstObjectRef<PaletteBody> const body(Bodies()->GetObject(33, throw_off));
    ASSERT_TRUE(body);
    // Row 33 is the longest of the table, with a value and an effect for each of three functions,
    // so all six elements must have come back from storage.
    EXPECT_EQ(body->look.progPack.size(), 6u);
    EXPECT_EQ(body->look.progPack.begin()->Header().GetFgtId(), 0x40013FEu);
}

// A unit that is not there makes the start report failure but not stop: it goes on to the other
// bodies and the directories.
TEST_F(PaletteSchemaTest, AMissingUnitSkipsItsBodiesButNotTheRest)
{
    AddUnits(false);
    EXPECT_FALSE(Start());
    // At least one and not an exact count, since more than one body needs the unit.
    EXPECT_GE(m_log->Count(Os::Log::Error, "Unit ID 1 not found"), 1u);
    // The palettes 7 to 15 need unit 1; the rest are whole.
    for (unsigned int id = 7; id <= 36; ++id) {
        EXPECT_TRUE(Heads()->GetObject(id, throw_off)) << id;
        // Every head is there, but a body is left out as a whole when one of its elements cannot
        // be sized. Palette 14 has an effect in unit 0 as well, and still gets no body.
        EXPECT_EQ(bool(Bodies()->GetObject(id, throw_off)), id > 15) << id;
    }
    // The highlight's look has no elements, so it needs no unit.
    EXPECT_TRUE(Bodies()->GetObject(5, throw_off));
    for (unsigned int id = 2; id <= 6; ++id)
        EXPECT_TRUE(Directory(id)) << id;

    // Once the unit is there, the next start completes the show.
    Comm::object_reference at;
    at.id = 1;
    ASSERT_TRUE(
        m_show.Array(14)->AddObject(at, Ref(new Unit(L"Degrees", L"deg", -270 * 16384, 540 * 16384)), throw_off));
    EXPECT_TRUE(Start());
    // The first start stored 22 bodies, the highlight's and those of 16 to 36; the nine for 7 to
    // 15 have now been added.
    EXPECT_EQ(Bodies()->GetSize(), 31u);
}

TEST_F(PaletteSchemaTest, AnotherClassUnderADirectoryIdFailsTheStart)
{
    AddUnits();
    Comm::object_reference at;
    at.id = 4;
    // Put under the colour directory's id before the start, which then finds an object there that
    // it can neither use nor take for missing.
    ASSERT_TRUE(m_show.Array(1)->AddObject(at, Ref(new PalettePlotRefIndex), throw_off));
    EXPECT_FALSE(Start());
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Colour directory object is not a directory"), 1u);
    EXPECT_TRUE(Directory(3));
    // The directories are made in the order of their ids, and the start ends at the failure: 3 was
    // made before it, 5 would have come after it.
    EXPECT_FALSE(Directory(5));
    // The object in the way is neither replaced nor removed.
    EXPECT_TRUE(Comm::ConstObjectRef<PalettePlotRefIndex>(m_show.Array(1)->GetObject(4, throw_off)));
}

TEST(PaletteSchemaStartTest, AFailedIndexAddStopsEverything)
{
    testsupport::ScopedLogRecorder log;
    // Palettes of at most six ids: object 6 cannot be added.
    Comm::SchemaRef const narrow(new Comm::Schema(4, L"palettes"));
    // Six ids are 0 to 5. The highlight's id 5 would fit, so a failure can only come from the
    // index.
    narrow->SetArchiveSize(6);
    narrow->SetSimpleIdMapper(0);
    testsupport::ShowServer show{{narrow, PaletteBody::GetSchema(), Directory::GetSchema(),
                                  MakeShowSchema(Unit::ArrayId), MakeShowSchema(zones)}};
    show.Server().SetInitializeSchema(false);
    ASSERT_TRUE(show.Open());
    // Run directly, without the types' start-up or any units, because the start must end before it
    // needs them.
    EXPECT_FALSE(Palette::GetSchema()->Initialize(show.Server()));
    EXPECT_EQ(log->Count(Os::Log::Error, "Palette head add for ID 6 failed"), 1u);
    // The highlight would have fitted but is not there, which shows that the index is added first
    // and that nothing follows its failure.
    EXPECT_EQ(show.Array(4)->GetSize(), 0u);
    EXPECT_EQ(show.Array(24)->GetSize(), 0u);
    EXPECT_EQ(show.Array(1)->GetSize(), 0u);

    // This show has no array for palettes at all, so the start fails before it can add anything.
    testsupport::ShowServer bare{{Directory::GetSchema()}};
    bare.Server().SetInitializeSchema(false);
    ASSERT_TRUE(bare.Open());
    EXPECT_FALSE(Palette::GetSchema()->Initialize(bare.Server()));
    EXPECT_EQ(log->Count(Os::Log::Error, "Palette array not found"), 1u);
}

// Palettes and groups of the current show, their records kept through the
// selected session.
class UsageRecordsUpdateTest : public ::testing::Test {
protected:
    // Palette 7 and group 3 start without records; palette 8 already has one from a scene, so the
    // tests can tell an added use from one that was there.
    UsageRecordsUpdateTest()
    {
        m_show.Store(4, 7, new Palette);
        auto* used = new Palette;
        used->pUsageRecords.reset(new UsageRecords);
        used->pUsageRecords->AddUsage(SCENE_ID_SPACE, 2);
        m_show.Store(4, 8, used);
        m_show.Store(4, 6, new PalettePlotRefIndex);
        m_show.Store(6, 3, new Group);
        m_show.Open();
        // UsageRecords::Update is given neither arrays nor a session, so the static arrays must
        // point into this show before a test calls it.
        Palette::parray = m_show.Array(4);
        Group::parray = m_show.Array(6);
    }
    ~UsageRecordsUpdateTest() override
    {
        // The statics outlive the fixture. They are emptied here, before m_show is destroyed, so
        // that no later test reaches an array of this show through them.
        Palette::parray = Comm::ArrayRef();
        Group::parray = Comm::ArrayRef();
    }
    template <class T>
    Comm::ConstObjectRef<T> Stored(unsigned int array, unsigned int id) const
    {
        return Comm::ConstObjectRef<T>(m_show.Array(array)->GetObject(id, throw_off));
    }
    // A set of ids with one bit for each; the fixed size of 64 limits them to 0 to 63.
    static qor::bitvec Bits(std::initializer_list<unsigned int> ids)
    {
        qor::bitvec bits;
        bits.resize(64, false);
        for (unsigned int id : ids)
            bits.set(id);
        return bits;
    }

    testsupport::CurrentShow m_show{{4, 6, 3}};
};

TEST_F(UsageRecordsUpdateTest, TheUserIsAddedAndRemovedInTheSession)
{
    // Palette 20 and, in the next line, group 4 are not stored, and 6 is the index. Update has to
    // pass over them without failing.
    qor::bitvec const added = Bits({7, 8, 6, 20});
    qor::bitvec const groups = Bits({3, 4});
    {
        // The session is not passed to Update, which works on the selected one, so it has to be
        // open before the call.
        Comm::EditControl edit(m_show.Database());
        // The last four arguments are the palettes added and removed, then the groups added and
        // removed; null stands for none.
        UsageRecords::Update(CUE_ID_SPACE, 12, &added, nullptr, &groups, nullptr);
        // Only palettes and groups are touched, and not the index.
        EXPECT_FALSE(edit.GetObjectMap(3));
        ASSERT_TRUE(edit.GetObjectMap(4));
        EXPECT_EQ(edit.GetObjectMap(4)->count(6), 0u);
        ASSERT_TRUE(edit.Commit(throw_on, Task::NullProgress));
    }
    ASSERT_TRUE(Stored<Palette>(4, 7)->pUsageRecords);
    EXPECT_EQ(Stored<Palette>(4, 7)->pUsageRecords->cueIdVector.size(), 1u);
    EXPECT_EQ(Stored<Palette>(4, 7)->pUsageRecords->UsageCount(), 1u);
    // The scene from the fixture and the cue added here.
    EXPECT_EQ(Stored<Palette>(4, 8)->pUsageRecords->UsageCount(), 2u);
    ASSERT_TRUE(Stored<Group>(6, 3)->pUsageRecords);
    EXPECT_EQ(Stored<Group>(6, 3)->pUsageRecords->cueIdVector.size(), 1u);

    qor::bitvec const removed = Bits({7, 8});
    {
        Comm::EditControl edit(m_show.Database());
        UsageRecords::Update(CUE_ID_SPACE, 12, nullptr, &removed, nullptr, &groups);
        ASSERT_TRUE(edit.Commit(throw_on, Task::NullProgress));
    }
    // The records object stays in place when its last use is taken out; it is just empty.
    EXPECT_EQ(Stored<Palette>(4, 7)->pUsageRecords->UsageCount(), 0u);
    // The cue is gone again while the scene's use is untouched.
    EXPECT_EQ(Stored<Palette>(4, 8)->pUsageRecords->UsageCount(), 1u);
    EXPECT_EQ(Stored<Group>(6, 3)->pUsageRecords->UsageCount(), 0u);
}

// There is no use to take out, so the palette must not be put into the session, nor be given empty
// records for the sake of the removal.
TEST_F(UsageRecordsUpdateTest, RemovingFromAPaletteWithoutRecordsChangesNothing)
{
    qor::bitvec const removed = Bits({7});
    Comm::EditControl edit(m_show.Database());
    UsageRecords::Update(CUE_ID_SPACE, 12, nullptr, &removed, nullptr, nullptr);
    EXPECT_FALSE(edit.GetObjectMap(4));
    ASSERT_TRUE(edit.Commit(throw_on, Task::NullProgress));
    EXPECT_FALSE(Stored<Palette>(4, 7)->pUsageRecords);
}

} // namespace
