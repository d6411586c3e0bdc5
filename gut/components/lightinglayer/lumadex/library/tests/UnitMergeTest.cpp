/*
 * Checks how a unit is brought from a fixture library into a show, by merging into one the show
 * holds or by copying one it lacks. A discrete merge joins the two settings lists and renumbers
 * the indexes stored in the show's parameters and looks; a continuous merge takes the library's
 * scale and leaves stored words alone. Most tests fill both sides of a library copy, open it, run
 * the merge or copy, then read the results and count the edits in its session. Recorded log lines
 * and progress calls show what was reported. One test commits to a show on disk and reads it back
 * through a new server.
 */
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"
#include "lightinglayer/lumadex/show/lumadex_show_schema.h"
#include "system/comm/database/comm_array_iterator.h"

#include "testsupport/lumadex/LibraryCopy.h"
#include "testsupport/lumadex/LibraryOnDisk.h"
#include "testsupport/lumadex/LibraryServer.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lumadex::CueBody;
using Lumadex::Function;
using Lumadex::Kind;
using Lumadex::Lkel;
using Lumadex::LookBody;
using Lumadex::PaletteBody;
using Lumadex::Parameter;
using Lumadex::ParamFeature;
using Lumadex::ParamRange;
using Lumadex::SceneBody;
using Lumadex::Unit;
using Lumadex::UnitSetting;
using Lumadex::UnitSettings;
using Lumadex::UnitType;

// Library and show both keep the merged unit under this id, because a merge pairs units by object
// id and not by searching for a name.
constexpr unsigned int gobos = 7;
constexpr unsigned int otherUnit = 3;
// A function whose feature 0 is on the gobos and feature 1 on the other unit.
constexpr unsigned int goboWheel = 12;
// The disk test walks this list once to hand out values and again to read them back, so its
// expected result depends on this order.
constexpr std::initializer_list<unsigned int> bodyArrays = {CueBody::ArrayId, SceneBody::ArrayId, PaletteBody::ArrayId};

// Makes one setting per letter, all of the one kind: "AXB" gives the settings A, X and B at
// indexes 0, 1 and 2. An empty string gives an empty list.
UnitSettings Settings(std::wstring const& names, Kind::Value kind = Kind::Beam)
{
    UnitSettings settings;
    for (wchar_t name : names)
        settings.push_back(UnitSetting(std::wstring(1, name).c_str(), Kind(kind)));
    return settings;
}

Unit* Discrete(UnitSettings const& settings, wchar_t const* name = L"Gobos")
{
    auto* unit = new Unit(name, L"", 0, 0);
    // Set by hand, since a unit built from a minimum and a range is otherwise treated as
    // continuous.
    unit->type = UnitType::Discrete;
    unit->settings = settings;
    return unit;
}

// The default name serves both sides of a pair, as units must agree in name to merge; even
// "percent" against "Percent" is refused.
Unit* Continuous(int min, int range, wchar_t const* symbol, wchar_t const* name = L"Percent")
{
    return new Unit(name, symbol, min, range);
}

// A parameter with one ranged feature of the unit, its range starting at
// `index`, and its default at `index` too.
Parameter* Using(unsigned int unit, unsigned int index)
{
    auto* parameter = new Parameter;
    ParamFeature feature;
    // The default and the range's minimum are stored apart, so a test can tell when a renumbering
    // moved one and missed the other.
    feature.defaultVal.Set(unit, index);
    ParamRange range;
    range.unitMin.Set(unit, index);
    range.unitRange.Set(unit, 0);
    feature.paramRanges.push_back(range);
    parameter->paramFeatures.push_back(feature);
    return parameter;
}

Function* GoboWheel()
{
    auto* function = new Function(L"Gobo Wheel", Kind::Beam, 0, 0);
    // The order of this list sets the feature numbers that the look elements refer to: gobos first
    // makes it feature 0.
    for (unsigned int unit : {gobos, otherUnit}) {
        Lumadex::Feature feature;
        feature.Set(L"Feature", unit, 0);
        function->AddFeature(feature, 0);
    }
    return function;
}

// A body of the array with a look of these elements.
LookBody* BodyOf(unsigned int array, std::initializer_list<Lkel> elements)
{
    // Each branch is cast to the shared base because the conditional operator needs one common
    // type. An array id that is neither the cues' nor the scenes' gives a palette body.
    LookBody* body = array == CueBody::ArrayId     ? static_cast<LookBody*>(new CueBody)
                     : array == SceneBody::ArrayId ? static_cast<LookBody*>(new SceneBody)
                                                   : static_cast<LookBody*>(new PaletteBody);
    body->look = testsupport::LookOf(elements);
    return body;
}

// The value words of a body's elements in key order.
std::vector<unsigned int> Values(Comm::ConstObjectRef<LookBody> const& body)
{
    std::vector<unsigned int> values;
    for (Lkel const& element : body->look.progPack)
        values.push_back(element.GetSetting(Lkel::Value::Data));
    return values;
}

class UnitMergeTest : public ::testing::Test {
protected:
    // Keeps the order in which the lines were logged. It depends on m_debug, which lets the unit
    // context's Debug lines through to the recorder.
    std::vector<std::string> Debug() const
    {
        std::vector<std::string> lines;
        for (auto const& record : m_log->Records())
            if (record.severity == Os::Log::Debug)
                lines.push_back(record.text);
        return lines;
    }
    UnitSettings Merged(unsigned int id) const { return m_copy.InSession<Unit>(Unit::ArrayId, id)->settings; }

    // Made without the look body arrays, so a renumbering in this fixture reports one pass over
    // references where the body test below reports four.
    testsupport::LibraryCopy m_copy;
    testsupport::RecordingProgress m_progress;
    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedNoFloodControl const m_unlimited;
    // Made before the mask, which would not reach a context made after it.
    Os::Log::Context const& m_context = Lumadex::UnitLogContext();
    testsupport::ScopedLogMask const m_debug{"Lumadex.Unit", Os::Log::All};
};

// Discrete merges: the merged list, and what the show's stored indexes become.
TEST(UnitMergeCasesTest, DiscreteSettingsMergeAndRenumberTheShowsParameters)
{
    testsupport::RecordingProgress m_progress;
    struct Case {
        char const* what;
        UnitSettings library;
        UnitSettings show;
        UnitSettings merged;
        // Show parameter i stores index i; what each holds after the merge.
        std::vector<unsigned int> indexes;
    };
    // The library's settings keep their places and those only the show has go at the end. For "a
    // setting differs", A, X and A, B join to A, X, B: the show's A stays at 0 and its B moves
    // from 1 to 2. For "swapped", the library's order B, A wins, so A goes from 0 to 1 and B from
    // 1 to 0.
    Case const cases[] = {
        {"library a prefix of the show", Settings(L"AB"), Settings(L"ABC"), Settings(L"ABC"), {0, 1, 2}},
        {"show a prefix of the library", Settings(L"ABC"), Settings(L"AB"), Settings(L"ABC"), {0, 1}},
        {"an empty library unit", Settings(L""), Settings(L"AB"), Settings(L"AB"), {0, 1}},
        {"an empty show unit", Settings(L"AB"), Settings(L""), Settings(L"AB"), {}},
        {"a setting differs", Settings(L"AX"), Settings(L"AB"), Settings(L"AXB"), {0, 2}},
        {"swapped", Settings(L"BA"), Settings(L"AB"), Settings(L"BA"), {1, 0}},
        {"same names, other kinds",
         Settings(L"A", Kind::Colour),
         Settings(L"A"),
         [] {
             // A setting is matched by name and kind together. The library's colour A and the
             // show's beam A therefore both stay, and the show's A moves from index 0 to 1.
             UnitSettings both = Settings(L"A", Kind::Colour);
             both.push_back(UnitSetting(L"A", Kind(Kind::Beam)));
             return both;
         }(),
         {1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LibraryCopy copy(bodyArrays);
        copy.InLibrary(Unit::ArrayId, gobos, Discrete(c.library));
        copy.InShow(Unit::ArrayId, gobos, Discrete(c.show));
        // A look element names a function and a feature but no unit. The show's function supplies
        // the link to the unit, so without it no look value would be renumbered.
        copy.InShow(Function::ArrayId, goboWheel, GoboWheel());
        for (unsigned int i = 0; i < c.indexes.size(); ++i) {
            copy.InShow(Parameter::ArrayId, 20 + i, Using(gobos, i));
            // The same index in a look of each body array.
            for (unsigned int array : bodyArrays)
                copy.InShow(array, 20 + i, BodyOf(array, {testsupport::ValueElement(5, goboWheel, 0, i)}));
        }
        // Of another unit: never renumbered, whatever it holds.
        copy.InShow(Parameter::ArrayId, 30, Using(otherUnit, 0));
        // Both sides are filled before opening. What the merge changes afterwards sits in the
        // session, which is what Edits counts.
        copy.Open();

        EXPECT_TRUE(Unit::Merge(gobos, copy.Library(), copy.Show(), m_progress));
        EXPECT_EQ(copy.InSession<Unit>(Unit::ArrayId, gobos)->settings, c.merged);
        for (unsigned int i = 0; i < c.indexes.size(); ++i) {
            ParamFeature const& feature = copy.InSession<Parameter>(Parameter::ArrayId, 20 + i)->paramFeatures[0];
            EXPECT_EQ(feature.paramRanges[0].unitMin.GetValNoM(), c.indexes[i]) << "parameter " << i;
            EXPECT_EQ(feature.defaultVal.GetValNoM(), c.indexes[i]) << "parameter " << i;
        }
        // Only what moved is in the session.
        std::size_t moved = 0;
        // Counts the stored indexes whose expected value differs from the old one: 2 for
        // "swapped", 1 for "a setting differs", 0 for the two prefix cases, where no parameter or
        // body may be edited at all.
        for (unsigned int i = 0; i < c.indexes.size(); ++i)
            moved += c.indexes[i] != i;
        EXPECT_EQ(copy.Edits(Parameter::ArrayId), moved);
        for (unsigned int array : bodyArrays) {
            SCOPED_TRACE(array);
            for (unsigned int i = 0; i < c.indexes.size(); ++i)
                EXPECT_EQ(Values(copy.InSession<LookBody>(array, 20 + i)), std::vector<unsigned int>{c.indexes[i]});
            EXPECT_EQ(copy.Edits(array), moved);
        }
        // In the "swapped" case index 0 of the gobos becomes 1, so a pass that ignored which unit
        // a value belongs to would show up here.
        EXPECT_EQ(copy.InSession<Parameter>(Parameter::ArrayId, 30)->paramFeatures[0].defaultVal.GetValNoM(), 0u);
        // The library is only read.
        EXPECT_EQ(
            Comm::ConstObjectRef<Unit>(copy.Library().GetArray(Unit::ArrayId)->GetObject(gobos, throw_off))->settings,
            c.library);
    }
}

TEST_F(UnitMergeTest, ARenumberingReportsItsPassAndEveryMergeItsStart)
{
    // Opposite orders make both indexes move, which ensures that the merge has a renumbering to do
    // and to report.
    m_copy.InLibrary(Unit::ArrayId, gobos, Discrete(Settings(L"BA")));
    m_copy.InShow(Unit::ArrayId, gobos, Discrete(Settings(L"AB")));
    m_copy.Open();
    EXPECT_TRUE(Unit::Merge(gobos, m_copy.Library(), m_copy.Show(), m_progress));
    // The number in each recorded call tells messages apart: progress texts carry 0 here, and the
    // failures in later tests carry 2.
    EXPECT_EQ(m_progress.Calls(),
              (std::vector<std::string>{"text 0 Merging unit Gobos", "text 0 Updating unit references in array"}));
    EXPECT_EQ(Debug(),
              (std::vector<std::string>{
                  "Merged unit Gobos from source database library into target database show with object ID 7"}));
}

// Of a look, only value elements of the unit's own feature, whose whole
// value word is an index that moves, are renumbered; a body without one is
// left out of the session, and one with one is rebuilt slot for slot.
TEST(UnitMergeBodiesTest, OnlyValuesOfTheUnitsFeaturesAreRenumbered)
{
    testsupport::LibraryCopy copy(bodyArrays);
    copy.InLibrary(Unit::ArrayId, gobos, Discrete(Settings(L"BA")));
    copy.InShow(Unit::ArrayId, gobos, Discrete(Settings(L"AB")));
    copy.InShow(Function::ArrayId, goboWheel, GoboWheel());
    using testsupport::ValueElement;
    // An effect on the same function as the value elements. It is no value element, so the merge
    // must pass over it even though the function matches.
    Lkel effect;
    effect.Header().Set(Lumadex::LkelBasicData::NO_TIMING, Lumadex::LkelBasicData::EFFECT,
                        Lumadex::LkelBasicData::NO_FANNING, 5, goboWheel, 0xFFFF, 0xFFFF, 0xFFFF);
    effect.SetSetting(Lkel::Effect::LayerId, 1);
    // The array behind a named initializer list lives as long as the list does, so the elements
    // can still be read when BodyOf copies them below.
    std::initializer_list<Lkel> const untouched = {
        // A multiple set: the word is no index of the map.
        ValueElement(1, goboWheel, 0, 0x4001),
        // A feature the function lacks, and one of another unit.
        ValueElement(2, goboWheel, 5, 0),
        ValueElement(3, goboWheel, 1, 0),
        // A function the show lacks, and no function.
        ValueElement(4, 40, 0, 0),
        ValueElement(5, Lumadex::LkelBasicData::NoFunction, 0, 0),
        effect,
    };
    copy.InShow(PaletteBody::ArrayId, 8, BodyOf(PaletteBody::ArrayId, untouched));
    // The same, with one value that moves, built out of key order.
    copy.InShow(PaletteBody::ArrayId, 9,
                BodyOf(PaletteBody::ArrayId, {ValueElement(0x4000002, goboWheel, 0, 1),
                                              ValueElement(1, goboWheel, 0, 0x4001), ValueElement(2, goboWheel, 5, 0),
                                              ValueElement(3, goboWheel, 1, 0), ValueElement(4, 40, 0, 0), effect}));
    copy.Open();
    // Held across the merge. The changed body has to be a new object in the session, with this one
    // left as it was, which the last check confirms.
    Comm::ConstObjectRef<LookBody> const before = copy.InSession<LookBody>(PaletteBody::ArrayId, 9);

    testsupport::RecordingProgress progress;
    EXPECT_TRUE(Unit::Merge(gobos, copy.Library(), copy.Show(), progress));
    // Each body array is announced even when nothing in it changes: this show was given no cue or
    // scene bodies, yet both passes are reported.
    EXPECT_EQ(progress.Calls(),
              (std::vector<std::string>{"text 0 Merging unit Gobos", "text 0 Updating unit references in array",
                                        "text 0 Updating unit references in cuebodies",
                                        "text 0 Updating unit references in scenebodies",
                                        "text 0 Updating unit references in palettebodies"}));
    // Two palette bodies were stored but only one may be edited; the next check makes sure that
    // body 8 is the one left out.
    EXPECT_EQ(copy.Edits(PaletteBody::ArrayId), 1u);
    EXPECT_FALSE(copy.Session().GetObjectMap(PaletteBody::ArrayId)->contains(8));
    Comm::ConstObjectRef<LookBody> const after = copy.InSession<LookBody>(PaletteBody::ArrayId, 9);
    // The expected bytes are the old ones with a single byte changed: index 1, the show's B,
    // becomes 0 in the library's order B, A. Comparing every element's bytes also catches a lost
    // or reordered slot and a changed header.
    auto bytes = testsupport::ElementBytes(before->look.progPack);
    // The group's element, last in key order, takes the new index.
    bytes.back()[14] = 0;
    EXPECT_EQ(testsupport::ElementBytes(after->look.progPack), bytes);
    EXPECT_EQ(Values(after).back(), 0u);
    EXPECT_EQ(Values(before).back(), 1u);
}

// From the process's fixture library into a show on disk: the renumbered
// bodies are committed, and a server that serves the show again reads them.
TEST(UnitMergeBodiesTest, RenumberedBodiesCommitIntoAServedShow)
{
    testsupport::LibraryServer library;
    testsupport::ShowServer show;
    // The schema is registered before the show opens, here and again for the second server.
    ASSERT_TRUE(Lumadex::RegisterShowSchema(qor::counted_ref<Comm::Database>(&show.Server())));
    ASSERT_TRUE(show.Open());
    constexpr unsigned int shutter = testsupport::LibraryServer::Shutter;
    {
        // This session ends with its block, so the starting content is committed and closed before
        // the merge gets a session of its own.
        Comm::EditControl session(show.Server());
        auto* unit = new Unit(L"Shutter", nullptr, 0, 0);
        unit->type = UnitType::Discrete;
        for (char const* setting : {"Open", "Closed"})
            unit->AddUnitSetting(setting, Kind(Kind::Beam));
        auto* function = new Function(L"Shutter", Kind::Beam, 0, 0);
        Lumadex::Feature feature;
        feature.Set(L"Setting", shutter, 0);
        function->AddFeature(feature, 0);
        // The unit must stand under the library's own id for it, since both the merge and the
        // function's feature refer to it by that number.
        ASSERT_TRUE(testsupport::AddUnder(session, Unit::ArrayId, shutter, unit));
        ASSERT_TRUE(testsupport::AddUnder(session, Function::ArrayId, goboWheel, function));
        // Runs on across the arrays, so the first element gets 0 in the cue body, 1 in the scene
        // body and 0 in the palette body. The second element holds 2 in all three, an index past
        // the show's two settings.
        unsigned int value = 0;
        for (unsigned int array : bodyArrays) {
            // Past the palettes' built-in bodies, which the show's start made.
            unsigned int const id = array == PaletteBody::ArrayId ? 37 : 7;
            ASSERT_TRUE(testsupport::AddUnder(session, array, id,
                                              BodyOf(array, {testsupport::ValueElement(5, goboWheel, 0, value++ % 2),
                                                             testsupport::ValueElement(0x4000003, goboWheel, 0, 2)})));
        }
        ASSERT_TRUE(session.Commit(throw_off, Task::NullProgress));
    }
    {
        // Merge is given the server and not this session. Its edits still land here, because this
        // is the session open on that server, and the commit below is what stores them.
        Comm::EditControl session(show.Server());
        // Library "Closed", "Open", "Strobe" over the show's "Open", "Closed".
        ASSERT_TRUE(Unit::Merge(shutter, library.Database(), show.Server(), Task::NullProgress));
        ASSERT_TRUE(session.Commit(throw_off, Task::NullProgress));
    }
    show.ServeAgain();
    // The show is now served by a new server, which needs the schema registered before it opens,
    // just as the first one did.
    ASSERT_TRUE(Lumadex::RegisterShowSchema(qor::counted_ref<Comm::Database>(&show.Server())));
    ASSERT_TRUE(show.Open());
    std::vector<std::vector<unsigned int>> read;
    // The new server gives each body the first dynamic id of its array.
    for (unsigned int array : bodyArrays) {
        Comm::ConstIterator<LookBody> body(show.Array(array));
        std::vector<std::vector<unsigned int>> found;
        // The bodies no longer have the ids they were added under, so the test walks the whole
        // array and leaves out those it did not make.
        while (body.next(Comm::ObjectIsType<LookBody>(), throw_off)) {
            // The built-in palettes (the empty highlight and the global effects)
            // and the body of built-in scene 1.
            if (body->look.progPack.empty() || body->look.hasGreedy)
                continue;
            EXPECT_EQ(body->GetTypeCode_private(), array == CueBody::ArrayId     ? CueBody::TypeCode
                                                   : array == SceneBody::ArrayId ? SceneBody::TypeCode
                                                                                 : PaletteBody::TypeCode);
            found.push_back(Values(body));
        }
        // Exactly one body per array must remain after the skipping; this also guards the call to
        // front below.
        ASSERT_EQ(found.size(), 1u) << array;
        read.push_back(found.front());
    }
    // "Open" moves from 0 to 1 and "Closed" from 1 to 0, so the first values 0, 1, 0 read back as
    // 1, 0, 1. The value 2 matches no setting of the show's old list and stays 2.
    EXPECT_EQ(read, (std::vector<std::vector<unsigned int>>{{1, 2}, {0, 2}, {1, 2}}));
}

TEST_F(UnitMergeTest, AContinuousUnitTakesTheLibrarysScaleAndSymbolOnly)
{
    auto* wide = Continuous(-100, 400, L"pc");
    // Differs from the show's unit on purpose, to prove that the merge does not take over the fade
    // type.
    wide->fadeType = UnitType::Discrete;
    auto* narrow = Continuous(0, 100, L"%");
    // Only the show's unit has control data; it must still be there after the merge, though the
    // library's unit has none.
    narrow->controlDataVec.push_back(Lumadex::UnitControlData{2, 3, 4});
    m_copy.InLibrary(Unit::ArrayId, 0, wide);
    m_copy.InShow(Unit::ArrayId, 0, narrow);
    m_copy.InLibrary(Unit::ArrayId, 1, Continuous(0, 100, L"m", L"Metres"));
    m_copy.InShow(Unit::ArrayId, 1, Continuous(0, 100, L"m", L"Metres"));
    m_copy.Open();

    EXPECT_TRUE(Unit::Merge(0, m_copy.Library(), m_copy.Show(), m_progress));
    Comm::ConstObjectRef<Unit> const merged = m_copy.InSession<Unit>(Unit::ArrayId, 0);
    EXPECT_EQ(merged->actMin.data, -100);
    EXPECT_EQ(merged->actRange.data, 400);
    EXPECT_EQ(merged->symbol, L"pc");
    EXPECT_EQ(merged->fadeType, UnitType::Continuous);
    ASSERT_EQ(merged->controlDataVec.size(), 1u);
    EXPECT_EQ(merged->controlDataVec[0].decimalPlaces, 2u);
    EXPECT_EQ(Debug().size(), 1u);

    // Equal already: nothing in the session and no Debug line.
    m_log->Clear();
    EXPECT_TRUE(Unit::Merge(1, m_copy.Library(), m_copy.Show(), m_progress));
    // The count is still the 1 left by the first merge, so the second has added no edit.
    EXPECT_EQ(m_copy.Edits(Unit::ArrayId), 1u);
    EXPECT_TRUE(Debug().empty());
}

// A continuous merge moves the scale under values that the show already
// stores in unit words: they keep their words, and so now stand for other
// actual values. The library's scale is what its types' values are made
// for, so that is the one taken.
TEST_F(UnitMergeTest, StoredWordsOfAContinuousUnitKeepTheirWordsOnTheNewScale)
{
    m_copy.InLibrary(Unit::ArrayId, 0, Continuous(0, 200, L"%"));
    m_copy.InShow(Unit::ArrayId, 0, Continuous(0, 100, L"%"));
    m_copy.InShow(Parameter::ArrayId, 20, Using(0, 0x2000));
    m_copy.Open();
    Comm::ConstObjectRef<Unit> const before = m_copy.InSession<Unit>(Unit::ArrayId, 0);
    // Worked out before the merge, while the range is still 100, to have something to compare the
    // new reading with.
    int const was = before->UnitVal2ActVal(0x2000);

    EXPECT_TRUE(Unit::Merge(0, m_copy.Library(), m_copy.Show(), m_progress));
    // Unlike a discrete merge, this one must not touch the parameter: the word 0x2000 stays and
    // only its meaning changes.
    EXPECT_EQ(m_copy.Edits(Parameter::ArrayId), 0u);
    EXPECT_EQ(m_copy.InSession<Parameter>(Parameter::ArrayId, 20)->paramFeatures[0].defaultVal.GetValNoM(), 0x2000u);
    int const now = m_copy.InSession<Unit>(Unit::ArrayId, 0)->UnitVal2ActVal(0x2000);
    EXPECT_NE(now, was);
    // The expected value comes from a fresh unit with the library's minimum 0 and range 200, so
    // the test needs no conversion formula of its own. Name and symbol are left empty because only
    // the scale is compared.
    EXPECT_EQ(now, Unit(L"", L"", 0, 200).UnitVal2ActVal(0x2000));
}

TEST(UnitMergeCasesTest, OnlyAnExtentChangeMerges)
{
    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedNoFloodControl const unlimited;
    // A null unit means that this side gets nothing under id 4. The expected report is empty for
    // the one case that succeeds.
    struct Case {
        char const* what;
        Unit* library;
        Unit* show;
        bool merged;
        std::string report;
    };
    // A type that is neither discrete nor continuous. A pair of such units merges with a true
    // result but without any edit. Each call makes a new unit, so the two sides do not share one
    // object.
    auto otherType = [] {
        Unit* unit = Continuous(0, 10, L"");
        unit->type = static_cast<UnitType>(2);
        return unit;
    };
    // The first place takes the library unit's name and the second the show's. The two spaces
    // after the second are part of the expected text, which is compared whole.
    std::string const notExtent = "Unit %1 from source database library is not an extent-only change from unit %2  "
                                  "from target database show";
    auto named = [&](char const* first, char const* second) {
        std::string text = notExtent;
        text.replace(text.find("%1"), 2, first);
        text.replace(text.find("%2"), 2, second);
        return text;
    };
    Case const cases[] = {
        {"another type", Discrete(Settings(L"A"), L"Percent"), Continuous(0, 10, L""), false,
         named("Percent", "Percent")},
        {"a name in other letter case", Continuous(0, 10, L"", L"percent"), Continuous(0, 10, L""), false,
         named("percent", "Percent")},
        {"neither type", otherType(), otherType(), true, ""},
        {"no unit in the show", Continuous(0, 10, L""), nullptr, false,
         "Unit object for ID 4 not found in target database show"},
        {"no unit in the library", nullptr, Continuous(0, 10, L""), false,
         "Unit object for ID 4 not found in source database library"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LibraryCopy copy;
        if (c.library)
            copy.InLibrary(Unit::ArrayId, 4, c.library);
        if (c.show)
            copy.InShow(Unit::ArrayId, 4, c.show);
        copy.Open();
        // Cleared after opening, so that only what the merge itself logs is counted.
        m_log->Clear();
        testsupport::RecordingProgress progress;
        EXPECT_EQ(Unit::Merge(4, copy.Library(), copy.Show(), progress), c.merged);
        // Holds for every case, including the one that returns true: none of these pairs may leave
        // an edit behind.
        EXPECT_EQ(copy.Edits(Unit::ArrayId), 0u);
        std::vector<std::string> const calls = progress.Calls();
        if (c.report.empty()) {
            EXPECT_EQ(m_log->Count(Os::Log::Error, c.report), 0u);
            continue;
        }
        ASSERT_FALSE(calls.empty());
        // Only the last call is compared, since the merge may report its start before it fails.
        EXPECT_EQ(calls.back(), "text 2 " + c.report);
        EXPECT_EQ(m_log->Count(Os::Log::Error, c.report), 1u);
    }
}

TEST_F(UnitMergeTest, ACancelledMergeDoesNothingAndSaysNothing)
{
    m_copy.InLibrary(Unit::ArrayId, 0, Continuous(0, 200, L"%"));
    m_copy.InShow(Unit::ArrayId, 0, Continuous(0, 100, L"%"));
    m_copy.Open();
    // Cancelled before the merge starts, so the merge has to notice it before its first progress
    // text and its first edit.
    m_progress.SetCancelled(true);
    EXPECT_FALSE(Unit::Merge(0, m_copy.Library(), m_copy.Show(), m_progress));
    EXPECT_TRUE(m_progress.Calls().empty());
    EXPECT_EQ(m_copy.Edits(Unit::ArrayId), 0u);
    // A copy of a unit the show holds merges through the null progress, uncancelled.
    EXPECT_TRUE(Unit::Copy(0, m_copy.Library(), m_copy.Show(), m_progress));
    // The library's range of 200 has arrived although m_progress is still cancelled, so the copy
    // did not pass that progress on to its merge.
    EXPECT_EQ(m_copy.InSession<Unit>(Unit::ArrayId, 0)->actRange.data, 200);
    EXPECT_TRUE(m_progress.Calls().empty());
}

// Gives the show units 0 to 4, so a copy of a higher id finds its first free place at 5. SetUp
// runs ahead of the test body and thus before the copy is opened.
class UnitCopyTest : public UnitMergeTest {
protected:
    void SetUp() override
    {
        for (unsigned int id = 0; id < 5; ++id)
            m_copy.InShow(Unit::ArrayId, id, Continuous(0, 100, L"", L"Held"));
    }
    // Picks the unit names out of the "Added unit" lines in log order. That prefix is 11
    // characters long and the name is cut at the next space, so this works only for names without
    // spaces, such as "U5".
    std::vector<std::string> Added() const
    {
        std::vector<std::string> lines;
        for (std::string const& line : Debug())
            if (line.rfind("Added unit ", 0) == 0)
                lines.push_back(line.substr(11, line.find(' ', 11) - 11));
        return lines;
    }
};

TEST_F(UnitCopyTest, TheUnitsBelowAreFilledInUpwards)
{
    for (unsigned int id : {5u, 6u, 7u})
        m_copy.InLibrary(Unit::ArrayId, id, Continuous(0, 100, L"", (L"U" + std::to_wstring(id)).c_str()));
    m_copy.Open();
    // The show ends at unit 4, so asking for 7 also brings in 5 and 6, lowest first. The progress
    // names only the unit that was asked for.
    EXPECT_TRUE(Unit::Copy(7, m_copy.Library(), m_copy.Show(), m_progress));
    EXPECT_EQ(Added(), (std::vector<std::string>{"U5", "U6", "U7"}));
    EXPECT_EQ(m_progress.Calls(), (std::vector<std::string>{"text 0 Copying unit U7"}));
    EXPECT_EQ(m_copy.InSession<Unit>(Unit::ArrayId, 6)->name, L"U6");
}

TEST_F(UnitCopyTest, AGapInTheLibraryFailsTheFillKeepingWhatCameBefore)
{
    for (unsigned int id : {5u, 7u})
        m_copy.InLibrary(Unit::ArrayId, id, Continuous(0, 100, L"", L"U"));
    m_copy.Open();
    // Unit 5 is added, then 6 is missing from the library and the copy stops; 7 is not added
    // although the library has it.
    EXPECT_FALSE(Unit::Copy(7, m_copy.Library(), m_copy.Show(), m_progress));
    // The progress text for the requested unit comes only once the units below it are in, so here
    // there is none.
    EXPECT_TRUE(m_progress.Calls().empty());
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Unit object for ID 6 not found in source database library"), 1u);
    // A false result does not mean that nothing changed: unit 5 stays in the session as an edit.
    EXPECT_TRUE(m_copy.InSession<Unit>(Unit::ArrayId, 5));
    EXPECT_FALSE(m_copy.InSession<Unit>(Unit::ArrayId, 7));
}

TEST_F(UnitCopyTest, NoUnitIsNothingToCopy)
{
    m_copy.Open();
    // These ids count as success with nothing done, unlike an ordinary id missing from the
    // library, which fails with an error.
    for (unsigned int id : {Unit::NoUnit, 255u, 300u})
        EXPECT_TRUE(Unit::Copy(id, m_copy.Library(), m_copy.Show(), m_progress)) << id;
    EXPECT_EQ(m_copy.Edits(Unit::ArrayId), 0u);
    EXPECT_TRUE(m_progress.Calls().empty());
}

TEST_F(UnitCopyTest, MissingArraysAreReported)
{
    m_copy.Open();
    // Stands in for the source in the first call and for the target in the second. Its name is set
    // because the messages quote it.
    qor::counted_ref<testsupport::MemoryDatabase> const bare(new testsupport::MemoryDatabase(0, false));
    bare->SetName(L"bare");
    // The show already holds unit 1, and a copy of a held unit merges through the null progress.
    // The error still reaches m_progress, so Copy looks for the arrays before it turns to merging.
    EXPECT_FALSE(Unit::Copy(1, *bare, m_copy.Show(), m_progress));
    EXPECT_FALSE(Unit::Merge(1, m_copy.Library(), *bare, m_progress));
    EXPECT_EQ(m_progress.Calls(), (std::vector<std::string>{"text 2 Unit array not found in source database bare",
                                                            "text 2 Unit array not found in target database bare"}));
}

} // namespace
