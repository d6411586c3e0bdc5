/*
 * Checks how the highlight palette of a show is built from its types. The fixture stores a unit,
 * functions, parameters and two types; a test adds the palette, opens the show and then runs
 * either the server's show check, which commits by itself, or the rebuild, which leaves its change
 * in the caller's edit session. The check fills a palette that has no elements, and the values
 * come from the parameters a type owns and the functions they serve. Results are read from the
 * committed palette, so a session's work appears there once it is committed.
 */
#include "lightinglayer/lumadex/network/lumadex_preferences.h"

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/show/lumadex_public_schema.h"
#include "system/comm/database/comm_edit_session.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Lumadex::EditPrefs;
using Lumadex::Function;
using Lumadex::Kind;
using Lumadex::Lkel;
using Lumadex::PaletteBody;
using Lumadex::Parameter;
using Lumadex::TypeBody;
using Lumadex::Unit;
using Basic = Lumadex::LkelBasicData;

constexpr unsigned int highlight = EditPrefs::HighlightPaletteId;
// Function ids with the status flag 0x2 include 4.
constexpr unsigned int colourWheel = 4;
constexpr unsigned int pan = 20;
constexpr unsigned int reset = 21;
constexpr unsigned int moveColour = 22;
constexpr unsigned int gobo = 23;

// Each default value becomes one feature, so a feature's index is its position in the list. With
// {10, 11} and default feature 1, the function's default value is 11.
Function* Made(Kind::Value kind, unsigned int defaultFeature, std::vector<unsigned int> defaults)
{
    auto* function = new Function(L"F", kind, defaultFeature, 0);
    for (unsigned int value : defaults) {
        Lumadex::Feature feature;
        feature.Set(L"Feature", 3, value);
        function->AddFeature(feature, 0);
    }
    return function;
}

// A parameter of the function whose features default to the values, the
// one named its own default.
Parameter* Serving(unsigned int funcId, unsigned int ownDefault, std::vector<unsigned int> defaults)
{
    auto* parameter = new Parameter;
    parameter->funcId = funcId;
    parameter->defaultFeatureId = ownDefault;
    for (unsigned int value : defaults) {
        Lumadex::ParamFeature feature;
        feature.defaultVal.Set(3, value);
        feature.paramRanges.push_back(Lumadex::ParamRange());
        parameter->paramFeatures.push_back(feature);
    }
    return parameter;
}

TypeBody* Owning(std::initializer_list<unsigned int> parameters)
{
    auto* body = new TypeBody;
    for (unsigned int id : parameters)
        body->ownedParamIds.push_back(id);
    return body;
}

PaletteBody* Highlight(std::initializer_list<Lkel> elements = {})
{
    auto* body = new PaletteBody;
    body->look = testsupport::LookOf(elements);
    // Set on purpose: a rebuild clears this flag, so a test can tell an untouched palette from a
    // rebuilt one even when both are empty.
    body->look.hasEmbedded = true;
    return body;
}

// The parts of a palette element that vary between the cases; the settings expected to be the same
// in each are checked in Committed.
struct Element {
    std::uint32_t target;
    std::uint32_t funcId;
    unsigned int feature;
    bool percent;
    unsigned int value;
    bool operator==(Element const&) const = default;
};

// Lets a failed comparison print target and value in hexadecimal and the rest in decimal, and sets
// the stream back to decimal for whatever follows.
std::ostream& operator<<(std::ostream& out, Element const& e)
{
    return out << std::hex << e.target << " " << std::dec << e.funcId << " " << e.feature << " " << e.percent << " "
               << std::hex << e.value << std::dec;
}

// Stores everything but the highlight palette, which each test adds in the state it needs before
// it opens the show.
class HighlightPaletteTest : public ::testing::Test {
protected:
    HighlightPaletteTest()
    {
        m_show.Store(Unit::ArrayId, 0, new Unit(L"Percent", L"%", 0, 100 << 14));
        m_show.Store(Function::ArrayId, 1, Made(Kind::Intensity, 0, {0}));
        m_show.Store(Function::ArrayId, colourWheel, Made(Kind::Colour, 1, {10, 11}));
        m_show.Store(Function::ArrayId, pan, Made(Kind::Position, 0, {0x8000}));
        m_show.Store(Function::ArrayId, reset, Made(Kind::Control, 0, {0}));
        m_show.Store(Function::ArrayId, moveColour, Made(static_cast<Kind::Value>(6), 0, {30, 31}));
        m_show.Store(Function::ArrayId, gobo, Made(Kind::Beam, 0, {40, 41}));
        // Type 3: intensity, pan, reset, both wheels and the mover-colour;
        // type 9 moves only.
        m_show.Store(Parameter::ArrayId, 100, Serving(1, 0, {0}));
        m_show.Store(Parameter::ArrayId, 101, Serving(pan, 0, {1}));
        m_show.Store(Parameter::ArrayId, 102, Serving(reset, 0, {2}));
        // By its own default this parameter would give feature 0 and value 50. A result of feature
        // 1 and value 11 can therefore come from the function alone.
        m_show.Store(Parameter::ArrayId, 103, Serving(colourWheel, 0, {50, 51}));
        m_show.Store(Parameter::ArrayId, 104, Serving(moveColour, 1, {60, 61}));
        m_show.Store(Parameter::ArrayId, 105, Serving(gobo, 1, {70, 71}));
        m_show.Store(Parameter::ArrayId, 106, Serving(pan, 0, {3}));
        // These six parameters yield four elements: pan is a position and reset a control, and a
        // highlight must neither move a light nor reset it.
        m_show.Store(TypeBody::ArrayId, 3, Owning({100, 101, 102, 103, 104, 105}));
        m_show.Store(TypeBody::ArrayId, 9, Owning({106}));
    }

    // The highlight's elements as committed, in key order.
    std::vector<Element> Committed() const
    {
        std::vector<Element> elements;
        // The loop also checks the settings that do not vary, so each test that reads the elements
        // verifies them too.
        for (Lkel const& e : Body()->look.progPack) {
            EXPECT_EQ(e.Header().GetLkelType(), Basic::VALUE);
            EXPECT_EQ(e.GetLength(), 16u);
            EXPECT_EQ(e.Header().GetSettingPaletteId(), Basic::NoPalette);
            EXPECT_EQ(e.GetSetting(Lkel::Value::ProgOrder), 0u);
            EXPECT_EQ(e.GetSetting(Lkel::Value::ReleaseFx), 0u);
            elements.push_back({e.Header().GetFgtId(), e.Header().GetFuncId(), e.GetSetting(Lkel::Value::FeatureId),
                                e.GetSetting(Lkel::Value::IsPercent) != 0, e.GetSetting(Lkel::Value::Data)});
        }
        return elements;
    }
    // Looks the palette up anew at each call, so it gives the committed state of that moment, or
    // an empty reference once the palette is gone.
    Comm::ConstObjectRef<PaletteBody> Body() const
    {
        return Comm::ConstObjectRef<PaletteBody>(m_show.Array(PaletteBody::ArrayId)->GetObject(highlight, throw_off));
    }

    testsupport::CurrentShow m_show{
        {Function::ArrayId, Unit::ArrayId, Parameter::ArrayId, PaletteBody::ArrayId, TypeBody::ArrayId}};
};

// The elements come in order of function id, 1, 4, 22 and 23. The 3 at the end of the target
// 0x4001003 is the type's id; type 9 adds nothing.
TEST_F(HighlightPaletteTest, TheCheckFillsAnEmptyHighlightFromTheTypes)
{
    m_show.Store(PaletteBody::ArrayId, highlight, Highlight());
    m_show.Open();
    Lumadex::PerformServerShowCheck();
    // Intensity at full in percent; the colour wheel, whose id is flagged,
    // at its function's default; the others at their parameters' own.
    EXPECT_EQ(Committed(), (std::vector<Element>{{0x4001003, 1, 0, true, 0xFFFF},
                                                 {0x4001003, colourWheel, 1, false, 11},
                                                 {0x4001003, moveColour, 1, false, 61},
                                                 {0x4001003, gobo, 1, false, 71}}));
    EXPECT_FALSE(Body()->look.hasEmbedded);
    EXPECT_TRUE(Body()->look.hasGreedy);

    // Filled, the highlight is left alone even when the types change.
    {
        Comm::EditControl session(m_show.Database());
        session.RemoveObject(TypeBody::ArrayId, 3, throw_on);
        ASSERT_TRUE(session.Commit(throw_on, Task::NullProgress));
    }
    Lumadex::PerformServerShowCheck();
    // With type 3 gone a rebuild would come out empty, so four elements prove that none took
    // place.
    EXPECT_EQ(Committed().size(), 4u);
}

TEST_F(HighlightPaletteTest, AHighlightThatHoldsElementsIsLeftAlone)
{
    // One element is enough to stop the check. Its target 7 and value 5 match nothing the types
    // would give, so a rebuild could not go unnoticed.
    m_show.Store(PaletteBody::ArrayId, highlight, Highlight({testsupport::ValueElement(7, 1, 0, 5)}));
    m_show.Open();
    Lumadex::PerformServerShowCheck();
    EXPECT_EQ(Committed(), (std::vector<Element>{{7, 1, 0, false, 5}}));
    EXPECT_TRUE(Body()->look.hasEmbedded);
}

TEST_F(HighlightPaletteTest, AShowWithoutTypesGetsAnEmptyGreedyLook)
{
    m_show.Store(PaletteBody::ArrayId, highlight, Highlight());
    m_show.Open();
    {
        Comm::EditControl session(m_show.Database());
        // The types go after the show is open, so the check meets a type array that is there but
        // empty.
        for (unsigned int id : {3u, 9u})
            session.RemoveObject(TypeBody::ArrayId, id, throw_on);
        ASSERT_TRUE(session.Commit(throw_on, Task::NullProgress));
    }
    Lumadex::PerformServerShowCheck();
    // An empty result is committed as well: the flags change although there is no element to
    // store.
    EXPECT_TRUE(Committed().empty());
    EXPECT_TRUE(Body()->look.hasGreedy);
    EXPECT_FALSE(Body()->look.hasEmbedded);
}

// The rebuild's change joins what the caller's session holds: it sees the
// session's own edits and commits none of them.
TEST_F(HighlightPaletteTest, TheRebuildJoinsTheCallersSession)
{
    m_show.Store(PaletteBody::ArrayId, highlight, Highlight());
    m_show.Open();
    Comm::EditControl session(m_show.Database());
    session.RemoveObject(TypeBody::ArrayId, 3, throw_on);
    // The call is given no session; its change ends up in the one the caller has open on the
    // show's database.
    EditPrefs::RecalculateHighlightPalette();
    // Nothing shows in the arrays before the commit: type 3 is still there although the session
    // has removed it.
    EXPECT_TRUE(m_show.Array(TypeBody::ArrayId)->GetObject(3, throw_off));
    EXPECT_TRUE(Committed().empty());
    ASSERT_NE(session.GetObjectMap(PaletteBody::ArrayId), nullptr);
    // Each array has one changed object in the session: the rebuilt palette here and the removed
    // type below.
    EXPECT_EQ(session.GetObjectMap(PaletteBody::ArrayId)->size(), 1u);
    ASSERT_NE(session.GetObjectMap(TypeBody::ArrayId), nullptr);
    EXPECT_EQ(session.GetObjectMap(TypeBody::ArrayId)->size(), 1u);
    // The caller's commit carries both changes. Had the rebuild read the committed types instead
    // of the session's, type 3 would have given four elements.
    EXPECT_TRUE(session.Commit(throw_off, Task::NullProgress));
    EXPECT_FALSE(m_show.Array(TypeBody::ArrayId)->GetObject(3, throw_off));
    // Type 9 moves only, so nothing is left.
    EXPECT_TRUE(Committed().empty());
    EXPECT_TRUE(Body()->look.hasGreedy);
}

// A parameter the caller's session changed counts as the session holds it.
TEST_F(HighlightPaletteTest, TheRebuildReadsTheParametersOfTheSession)
{
    m_show.Store(PaletteBody::ArrayId, highlight, Highlight());
    m_show.Open();
    Comm::ConstObjectRef<Parameter> const stored(m_show.Array(Parameter::ArrayId)->GetObject(105, throw_on));
    // The stored parameter is const, so the edit is made on a clone, which is then handed to the
    // session.
    Comm::ObjectRef<Parameter> edited(static_cast<Parameter*>(stored->Clone()));
    edited->defaultFeatureId = 0;
    Comm::EditControl session(m_show.Database());
    ASSERT_TRUE(
        session.UpdateObject(Parameter::ArrayId, 105, Comm::ObjectRef<Comm::Object>(edited.GetObject()), throw_off));
    EditPrefs::RecalculateHighlightPalette();
    ASSERT_TRUE(session.Commit(throw_off, Task::NullProgress));
    std::vector<Element> const elements = Committed();
    auto const ofGobo =
        std::find_if(elements.begin(), elements.end(), [](Element const& e) { return e.funcId == gobo; });
    ASSERT_NE(ofGobo, elements.end());
    // Feature 0 of the parameter defaults to 70; the stored version, whose default is feature 1,
    // would have given 71.
    EXPECT_EQ(ofGobo->feature, 0u);
    EXPECT_EQ(ofGobo->value, 70u);
}

// Each element is its 12-byte header and the 4 bytes of its value setting.
TEST_F(HighlightPaletteTest, TheElementsBytes)
{
    m_show.Store(PaletteBody::ArrayId, highlight, Highlight());
    m_show.Open();
    Lumadex::PerformServerShowCheck();
    std::vector<std::vector<std::uint8_t>> bytes;
    // The span starts at the header and runs for the element's whole length, which takes in the
    // setting behind it.
    for (Lkel const& e : Body()->look.progPack)
        bytes.emplace_back(e.Header().Bytes(), e.Header().Bytes() + e.GetLength());
    ASSERT_EQ(bytes.size(), 4u);
    // The fifth byte holds the function id times eight, here 8 for function 1. In the last four
    // bytes, 0x02 is percent with feature 0, and FF FF is full.
    EXPECT_EQ(bytes[0], (std::vector<std::uint8_t>{0x03, 0x10, 0x00, 0x24, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                   0xFF, 0x02, 0x00, 0xFF, 0xFF}));
    // Function 4 gives 0x20. In the setting, feature 1 gives 0x04 with percent unset, and 0x0B is
    // the wheel's default of 11.
    EXPECT_EQ(bytes[1], (std::vector<std::uint8_t>{0x03, 0x10, 0x00, 0x24, 0x20, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                   0xFF, 0x04, 0x00, 0x0B, 0x00}));
}

// Type ids the target's 12 bits cannot hold, and 4095, which targets no
// type, would alias another type: they are passed over.
TEST_F(HighlightPaletteTest, TypesWithoutATargetAreLeftOut)
{
    testsupport::ScopedLogRecorder log;
    m_show.Store(PaletteBody::ArrayId, highlight, Highlight());
    m_show.Store(Parameter::ArrayId, 110, Serving(gobo, 1, {80, 81}));
    // 4097 is 0x1001, whose low 12 bits would read as type 1. If either type were used, parameter
    // 110 would add a gobo element with value 81.
    m_show.Store(TypeBody::ArrayId, 4097, Owning({110}));
    m_show.Store(TypeBody::ArrayId, 4095, Owning({110}));
    m_show.Open();
    Lumadex::PerformServerShowCheck();
    std::vector<Element> const elements = Committed();
    ASSERT_EQ(elements.size(), 4u);
    for (Element const& e : elements)
        EXPECT_EQ(e.target, 0x4001003u);
    std::vector<std::string> const texts = (*log).Texts();
    // Each of the two skipped types is logged once.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](std::string const& t) { return t.find("has no type target") != std::string::npos; }),
              2);
}

// What the rebuild cannot find: a parameter fails it, and the highlight
// stays empty for the next check; unit 0 only leaves intensity out; without
// the highlight's body nothing changes.
TEST_F(HighlightPaletteTest, WhatIsMissing)
{
    m_show.Store(PaletteBody::ArrayId, highlight, Highlight());
    // Parameter 100 exists and 200 does not. The one gap drops the whole result, including what
    // type 3 could give; a half-filled palette would hold elements, and later checks would leave
    // it as it is.
    m_show.Store(TypeBody::ArrayId, 4, Owning({100, 200}));
    m_show.Open();
    Lumadex::PerformServerShowCheck();
    EXPECT_TRUE(Committed().empty());
    EXPECT_TRUE(Body()->look.hasEmbedded);
    {
        Comm::EditControl session(m_show.Database());
        session.RemoveObject(TypeBody::ArrayId, 4, throw_on);
        // Unit 0 is the percent unit, which the intensity element depends on; the other three
        // elements do without it.
        session.RemoveObject(Unit::ArrayId, 0, throw_on);
        ASSERT_TRUE(session.Commit(throw_on, Task::NullProgress));
    }
    Lumadex::PerformServerShowCheck();
    EXPECT_EQ(Committed().size(), 3u);
    EXPECT_EQ(Committed().front().funcId, static_cast<std::uint32_t>(colourWheel));

    {
        Comm::EditControl session(m_show.Database());
        session.RemoveObject(PaletteBody::ArrayId, highlight, throw_on);
        ASSERT_TRUE(session.Commit(throw_on, Task::NullProgress));
    }
    // A fresh session shows what the rebuild adds. With no palette to update it must leave no
    // entry here, and the check that follows does not create the palette either.
    Comm::EditControl session(m_show.Database());
    EditPrefs::RecalculateHighlightPalette();
    EXPECT_EQ(session.GetObjectMap(PaletteBody::ArrayId), nullptr);
    Lumadex::PerformServerShowCheck();
    EXPECT_FALSE(Body());
}

} // namespace
