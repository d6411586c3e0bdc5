// DMX driver generation: inputs and their factors, the output order, the
// generator blocks and the faults that stop generation.

#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "system/qorlib/exception.h"
#include "testsupport/lumadex/CompilerShow.h"
#include "testsupport/lumadex/DriverEvaluation.h"
#include "testsupport/lumadex/MetaDefinitions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Lumadex::ActValRange;
using Lumadex::MetaDmxDriver;
using Lumadex::MetaDmxEntry;
using Lumadex::MetaType;
using testsupport::CompilerShow;
using testsupport::DmxRow;
using testsupport::IdentifiedDefinition;
using testsupport::QualifierEl;

// The priorities are given to the show by the fixture's constructor and must agree with it; the
// expected input order and the names in the error texts rest on them.
constexpr unsigned int Colour = 44; // priority 1
constexpr unsigned int Shape = 45;  // priority 5
constexpr unsigned int Size = 46;   // priority 20, two features
constexpr unsigned int Gobo = 54;   // priority 30, slots
constexpr unsigned int First = 70;  // 70 to 78: nine functions of priority 60 on

// An element with this feature names a function as a whole. The tests use it to twine parameters
// without tying a row to one state.
constexpr unsigned int Any = Lumadex::DmxQualifierEl::AnyFeature;

std::wstring Thrown(std::function<void()> const& run)
{
    return testsupport::ThrownText<qor::exception>(run);
}

// Back-to-back spans covering 0 to 100, each with its fixed value on the
// out record.
void AddSpans(MetaType& t, unsigned int funcId, unsigned int featureId, unsigned int count, unsigned short outRec,
              unsigned int valueBase)
{
    // Integer division drops the remainder: 3 spans are 33 wide and 11 spans are 9 wide.
    int const width = 100 / static_cast<int>(count);
    for (unsigned int i = 0; i < count; ++i) {
        int const start = static_cast<int>(i) * width;
        // Both ends of a span belong to it, so an extent of width - 1 stops just before the next
        // start. The last span takes what is left up to 100: for 3 spans the results are 0 to 32,
        // 33 to 65 and 66 to 100.
        int const extent = i + 1 == count ? 100 - start : width - 1;
        t.dmxInputRows.push_back(DmxRow(funcId, featureId, ActValRange(start, extent), outRec, valueBase + i));
    }
}

class MetaDriversTest : public testing::Test {
protected:
    MetaDriversTest()
    {
        // Each feature is given with its unit: Span allows continuous values, while Slots is
        // discrete and refuses them. The functions are added before Open is called.
        show.AddFunction(Colour, L"Colour", {{L"Tone", CompilerShow::Span}}, 1);
        show.AddFunction(Shape, L"Shape", {{L"Form", CompilerShow::Span}}, 5);
        show.AddFunction(Size, L"Size", {{L"Width", CompilerShow::Span}, {L"Height", CompilerShow::Span}}, 20);
        show.AddFunction(Gobo, L"Gobo", {{L"Slot", CompilerShow::Slots}}, 30);
        for (unsigned int k = 0; k < 9; ++k)
            show.AddFunction(First + k, (L"F" + std::to_wstring(k)).c_str(), {{L"Level", CompilerShow::Span}},
                             static_cast<unsigned short>(60 + k));
        show.Open();
    }

    CompilerShow show;
};

TEST_F(MetaDriversTest, TwinedParametersShareOneDriverInPriorityOrder)
{
    MetaType t = IdentifiedDefinition(3);
    // Shape's rows name the others: all three twined, Colour keeping the
    // driver though Shape was twined first.
    AddSpans(t, Shape, 0, 3, 1, 10);
    // One row is enough to twine whole parameters. Size is named before Colour, so the expected
    // order cannot come from the order of naming.
    t.dmxInputRows.front().dmxQualifier.elements.push_back(QualifierEl(Size, Any, {}));
    t.dmxInputRows.front().dmxQualifier.elements.push_back(QualifierEl(Colour, Any, {}));
    AddSpans(t, Size, 0, 4, 2, 20);
    AddSpans(t, Colour, 0, 2, 0, 30);
    t.ProcessData();

    // The twined list leaves out the parameter that owns it and follows priority: Shape, then
    // Size.
    EXPECT_EQ(t.FindMetaParam(Colour)->twinedFuncIds, (qor::value_list<unsigned int>{Shape, Size}));
    ASSERT_EQ(t.metaDmxDrivers.size(), 1u);
    MetaDmxDriver const& driver = t.metaDmxDrivers[0];
    using Input = MetaDmxDriver::Input;
    // A factor is the product of the range counts of the inputs before it: 1 for Colour, 2 for
    // Shape after Colour's two ranges, and 2 × 3 = 6 for Size.
    EXPECT_EQ(driver.driverInputs, (qor::value_list<Input>{{Colour, 1}, {Shape, 2}, {Size, 6}}));
    // There are 2 × 3 × 4 = 24 combinations, and each needs a generator for each of the three
    // output records.
    EXPECT_EQ(driver.metaGenerators.size(), 24u * 3);
    for (unsigned int id : {Colour, Shape, Size})
        EXPECT_EQ(t.FindMetaParam(id)->dmxDriverId, id == Colour ? 0u : Lumadex::MetaParam::NoDriver);

    // Stored and played: each combination addresses its own block.
    Lumadex::Type* head = nullptr;
    Lumadex::TypeBody* body = nullptr;
    // The head and body come back as raw pointers that the caller owns, so they go into
    // unique_ptrs at once.
    t.MakeLumadexType(head, body, testsupport::Ids({1, 2, 3}));
    std::unique_ptr<Lumadex::Type> const ownedHead(head);
    std::unique_ptr<Lumadex::TypeBody> const ownedBody(body);
    // This refers into the body and stays valid only while ownedBody lives.
    Lumadex::DmxDriver const& stored = body->drivers.dmxDrivers.dmxDriverVec[0];
    std::vector<std::uint32_t> factors;
    for (Lumadex::DmxDriverInput const& input : stored.dmxDriverInputs)
        factors.push_back(input.dmxFactor);
    EXPECT_EQ(factors, (std::vector<std::uint32_t>{1, 2, 6}));
    std::vector<unsigned int> outRecs;
    for (Lumadex::DmxDriverOutput const& output : stored.dmxDriverOutputs)
        outRecs.push_back(output.dmxOutValId);
    // Shape's rows, on record 1, were added first, yet record 0 leads, as Colour does among the
    // inputs. An ASSERT is used because the expected triples below are written in this order.
    ASSERT_EQ(outRecs, (std::vector<unsigned int>{0, 1, 2}));
    for (std::uint32_t c = 0; c < 2; ++c)
        for (std::uint32_t s = 0; s < 3; ++s)
            for (std::uint32_t z = 0; z < 4; ++z) {
                using Out = std::vector<std::optional<std::uint16_t>>;
                // For c = 1, s = 2, z = 3 the factors give 1 × 1 + 2 × 2 + 3 × 6 = 23, the last of
                // the 24 blocks, and the values are 30 + 1, 10 + 2 and 20 + 3.
                Out const expected{static_cast<std::uint16_t>(30 + c), static_cast<std::uint16_t>(10 + s),
                                   static_cast<std::uint16_t>(20 + z)};
                EXPECT_EQ(testsupport::EvaluateDriver(stored, {c, s, z}, {0, 0, 0}), expected);
            }
}

TEST_F(MetaDriversTest, OneParameterCountsTheRangesOfAllItsFeatures)
{
    MetaType t = IdentifiedDefinition(2);
    AddSpans(t, Size, 0, 2, 0, 10);
    AddSpans(t, Size, 1, 3, 0, 20);
    // The second record follows every range continuously.
    for (Lumadex::MetaTypeDmxInputRow row : std::vector(t.dmxInputRows.begin(), t.dmxInputRows.end())) {
        // The loop walks a copy of the rows, since appending to the list being walked could
        // invalidate the iteration or never end.
        row.outRecIdx = 1;
        // From 255 down to 0 over each range: the falling direction is what the inversion check
        // below relies on.
        row.dmxField1 = 255;
        row.dmxField2 = 0;
        t.dmxInputRows.push_back(row);
    }
    t.ProcessData();
    ASSERT_EQ(t.metaDmxDrivers.size(), 1u);
    MetaDmxDriver const& driver = t.metaDmxDrivers[0];
    using Input = MetaDmxDriver::Input;
    // Features of one parameter add their ranges instead of multiplying them: Width's 2 and
    // Height's 3 make one input of 5 ranges, and with two records 10 generators.
    EXPECT_EQ(driver.driverInputs, (qor::value_list<Input>{{Size, 1}}));
    // Record 1 is continuous and so goes ahead of record 0, although record 0 was met first.
    EXPECT_EQ(driver.driverOutRecs, (qor::value_list<unsigned short>{1, 0}));
    ASSERT_EQ(driver.metaGenerators.size(), 10u);
    // Height's last range: the falling span is kept rising and inverted.
    Lumadex::MetaDmxGenerator const& g = driver.metaGenerators[8];
    // The range has index 4 (2 of Width, then Height's third), so its block starts at 4 × 2 = 8.
    // Generator 8 serves record 1 and generator 9 serves record 0, whose fixed value is 20 + 2 =
    // 22.
    EXPECT_TRUE(g.isInverted);
    EXPECT_EQ(g.dmxBase, 0u);
    EXPECT_EQ(g.dmxRange, 255u);
    EXPECT_EQ(driver.metaGenerators[9].dmxBase, 22u);
    // Within this block the combination's text is held by the first generator alone.
    EXPECT_FALSE(driver.metaGenerators[8].comboText.empty());
    EXPECT_TRUE(driver.metaGenerators[9].comboText.empty());
}

TEST_F(MetaDriversTest, ContinuousOutputsComeFirst)
{
    struct Case {
        std::vector<bool> continuous;
        std::vector<unsigned short> outputs;
    };
    // The second case is not a full grouping: record 2 is continuous but stays behind the fixed
    // record 1, because a continuous record already leads.
    Case const cases[] = {
        // W fixed, X continuous, Y fixed, Z continuous.
        {{false, true, false, true}, {1, 3, 0, 2}},
        // The first continuous: the rest in discovery order.
        {{true, false, true}, {0, 1, 2}},
        {{false, false}, {0, 1}},
    };
    for (Case const& c : cases) {
        MetaType t = IdentifiedDefinition(static_cast<unsigned short>(c.continuous.size()));
        for (unsigned short o = 0; o < c.continuous.size(); ++o)
            t.dmxInputRows.push_back(
                DmxRow(Colour, 0, ActValRange(0, 100), o, 5, c.continuous[o] ? 200 : MetaDmxEntry::FixedValue));
        t.ProcessData();
        ASSERT_EQ(t.metaDmxDrivers.size(), 1u);
        EXPECT_EQ(std::vector<unsigned short>(t.metaDmxDrivers[0].driverOutRecs.begin(),
                                              t.metaDmxDrivers[0].driverOutRecs.end()),
                  c.outputs);
    }
}

TEST_F(MetaDriversTest, AQualifierOutsideTheDriverKeepsTheRecordOut)
{
    // Shape drives record 1 only under a state of Colour, which is not in
    // its driver: the record is Colour's output instead.
    MetaType t = IdentifiedDefinition(2);
    AddSpans(t, Colour, 0, 2, 0, 30);
    // Colour gives record 1 a value over its whole span, 7 up to 49 and 8 from 50, with no
    // condition on another function.
    t.dmxInputRows.push_back(DmxRow(Colour, 0, ActValRange(0, 49), 1, 7));
    t.dmxInputRows.push_back(DmxRow(Colour, 0, ActValRange(50, 50), 1, 8));
    Lumadex::MetaTypeDmxInputRow qualified = DmxRow(Shape, 0, ActValRange(0, 100), 1, 9);
    qualified.dmxQualifier.elements.push_back(QualifierEl(Colour, 0, ActValRange(0, 49)));
    t.dmxInputRows.push_back(qualified);
    // Record 0 is driven by Shape without a condition. It must stay in the list, which shows that
    // only the qualified record is held back.
    t.dmxInputRows.push_back(DmxRow(Shape, 0, ActValRange(0, 100), 0, 30));
    // Only the rows and parameters are processed here, so that CreateOutputs can be called by hand
    // on a driver that is given Shape alone.
    t.ProcessDmxInputRows();
    t.CheckAndSortParams();
    MetaDmxDriver driver;
    qor::vector<Lumadex::MetaParam> shapeAlone;
    shapeAlone.push_back(*t.FindMetaParam(Shape));
    driver.CreateOutputs(shapeAlone);
    EXPECT_EQ(driver.driverOutRecs, (qor::value_list<unsigned short>{0}));
}

TEST_F(MetaDriversTest, GenerationFaultsAreNamed)
{
    // Two twined parameters give one record different values.
    MetaType clash = IdentifiedDefinition(1);
    Lumadex::MetaTypeDmxInputRow row = DmxRow(Colour, 0, ActValRange(0, 100), 0, 10);
    // The qualifier twines Colour and Shape into one driver. Each combination then gets 10 for
    // record 0 from one and 20 from the other.
    row.dmxQualifier.elements.push_back(QualifierEl(Shape, Any, {}));
    clash.dmxInputRows.push_back(row);
    clash.dmxInputRows.push_back(DmxRow(Shape, 0, ActValRange(0, 100), 0, 20));
    std::wstring const text = Thrown([&] { clash.ProcessData(); });
    std::wstring const head = L"Error - channel 1 has clashing values 10 and 20\nInputs: Colour#Shape\nCombo:  Tone ";
    // Only the start is compared, because the text goes on with the range of each input. Record 0
    // is reported as channel 1, counted from 1.
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find(L"#Form "), std::wstring::npos);
    EXPECT_EQ(text.back(), L'\n');

    // A continuous value on a discrete feature.
    MetaType discrete = IdentifiedDefinition(1);
    // The values 0 to 100 make the row continuous, which Gobo's slot feature cannot follow.
    discrete.dmxInputRows.push_back(DmxRow(Gobo, 0, ActValRange(0, -1), 0, 0, 100));
    EXPECT_EQ(Thrown([&] { discrete.ProcessData(); }),
              L"Error - trying to assign continuous fraction from function Gobo, feature Slot which is discrete\n");

    // A record that one range of the driver leaves alone.
    MetaType unasserted = IdentifiedDefinition(2);
    // Both records have a value for 0 to 49, but from 50 on only record 0 has one. The combination
    // of Colour's second range therefore lacks record 1, which is channel 2.
    unasserted.dmxInputRows.push_back(DmxRow(Colour, 0, ActValRange(0, 49), 0, 1));
    unasserted.dmxInputRows.push_back(DmxRow(Colour, 0, ActValRange(0, 49), 1, 1));
    unasserted.dmxInputRows.push_back(DmxRow(Colour, 0, ActValRange(50, 50), 0, 2));
    std::wstring const missing = Thrown([&] { unasserted.ProcessData(); });
    std::wstring const start = L"Error - channel 2 was not asserted on for inputs Colour, combo Tone ";
    EXPECT_EQ(missing.substr(0, start.size()), start);

    // Nine inputs are more than the engine keeps.
    MetaType nine = IdentifiedDefinition(9);
    for (unsigned int k = 0; k < 9; ++k)
        nine.dmxInputRows.push_back(DmxRow(First + k, 0, ActValRange(0, 100), static_cast<unsigned short>(k), 0, 255));
    // The first row names the other eight functions, which pulls all nine into one driver although
    // each writes a record of its own.
    for (unsigned int k = 1; k < 9; ++k)
        nine.dmxInputRows.front().dmxQualifier.elements.push_back(QualifierEl(First + k, Any, {}));
    EXPECT_EQ(Thrown([&] { nine.ProcessData(); }),
              L"Error - the DMX driver of functions F0#F1#F2#F3#F4#F5#F6#F7#F8 has 9 inputs, more than 8\n");
    // Taking F8 out of the qualifier and dropping its row leaves eight inputs, exactly the limit.
    // Offset 8 then has no row and is listed as unused before the same definition is processed
    // again.
    nine.dmxInputRows.front().dmxQualifier.elements.pop_back();
    testsupport::DropLastRow(nine);
    nine.unusedChans.push_back(8);
    EXPECT_NO_THROW(nine.ProcessData());
}

TEST_F(MetaDriversTest, TooManyGeneratorsAreRefused)
{
    // 8 × 11 × 11 × 11 × 11 × 11 combinations of two outputs each pass
    // 1,048,576 generators.
    MetaType t = IdentifiedDefinition(6);
    // The combinations alone number 8 × 161,051 = 1,288,408, already above 1,048,576 before the
    // outputs multiply them.
    AddSpans(t, First, 0, 8, 0, 0);
    for (unsigned int k = 1; k < 6; ++k) {
        AddSpans(t, First + k, 0, 11, static_cast<unsigned short>(k), 0);
        // The front row belongs to F0 and names the other five in turn. Six inputs stay under the
        // limit of eight, so the generator limit is the one that is met.
        t.dmxInputRows.front().dmxQualifier.elements.push_back(QualifierEl(First + k, Any, {}));
    }
    EXPECT_EQ(Thrown([&] { t.ProcessData(); }),
              L"Error - the DMX driver of functions F0#F1#F2#F3#F4#F5 needs more than 1048576 DMX generators\n");
}

} // namespace
