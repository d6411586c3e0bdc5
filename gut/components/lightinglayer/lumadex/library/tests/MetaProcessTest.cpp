// Processing a stored definition: the presence checks, the input rows and
// their qualifiers, the parameter checks, mutual exclusion and twining, and
// the whole pipeline through to the show type.

#include "lightinglayer/lumadex/library/lumadex_meta_lookup.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "system/comm/object/comm_exception.h"
#include "system/qorlib/exception.h"
#include "testsupport/lumadex/CompilerShow.h"
#include "testsupport/lumadex/DriverEvaluation.h"
#include "testsupport/lumadex/MetaDefinitions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lumadex::ActValRange;
using Lumadex::MetaDmxEntry;
using Lumadex::MetaParam;
using Lumadex::MetaType;
using testsupport::CompilerShow;
using testsupport::DmxRow;
using testsupport::IdentifiedDefinition;
using testsupport::QualifierEl;

// ColourMixingGetsHueAndSaturation uses id - Cyan as the output record index, so these three ids
// have to stay consecutive: Cyan gives record 0, Magenta 1 and Yellow 2.
constexpr unsigned int Cyan = 9;
constexpr unsigned int Magenta = 10;
constexpr unsigned int Yellow = 11;
constexpr unsigned int Pan = 15;
constexpr unsigned int PanOffset = 16;
// No input row in these tests names Hue or Saturation. Their parameters appear only when
// ProcessData adds them to a definition that mixes cyan, magenta and yellow.
constexpr unsigned int Hue = 29;
constexpr unsigned int Saturation = 30;
constexpr unsigned int MetaProcessDimmer = 44; // priority 5
constexpr unsigned int Strobe = 45;            // priority 20
constexpr unsigned int MetaProcessGobo = 46;   // priority 30, slots
constexpr unsigned int Speed = 54;             // priority 30
constexpr unsigned int Iris = 63;              // priority 40, exclusive with Zoom in the library
constexpr unsigned int MetaProcessZoom = 64;   // priority 50
constexpr unsigned int Virtual = 65;

ActValRange const All(0, 100);

// Runs the callable and hands back the text of the qor::exception it threw, so a test can compare
// whole messages. ASecondRunGivesTheSameData takes the text "no exception" to mean that nothing
// was thrown.
std::wstring MetaProcessThrown(std::function<void()> const& run)
{
    return testsupport::ThrownText<qor::exception>(run);
}

// Stands up a show whose function library the definitions are processed against. GoogleTest builds
// a new fixture for each test, so no test sees another's functions. The last argument of
// AddFunction is the priority, and the expected sort order and choice of driver depend on it.
class MetaProcessTest : public testing::Test {
protected:
    MetaProcessTest()
    {
        std::pair<unsigned int, wchar_t const*> const mixing[] = {
            {Cyan, L"Cyan"}, {Magenta, L"Magenta"}, {Yellow, L"Yellow"}};
        // The id doubles as the priority here, so the colours get 9, 10 and 11 and sort behind the
        // dimmer at 5 but ahead of the strobe at 20.
        for (auto const& [id, name] : mixing)
            show.AddFunction(id, name, {{L"Level", CompilerShow::Span}}, static_cast<unsigned short>(id));
        show.AddFunction(Hue, L"Hue", {{L"Angle", CompilerShow::Percent}}, 90);
        show.AddFunction(Saturation, L"Saturation", {{L"Level", CompilerShow::Percent}}, 91);
        show.AddFunction(Pan, L"Pan", {{L"Angle", CompilerShow::Span}}, 60);
        show.AddFunction(PanOffset, L"Pan offset", {{L"Angle", CompilerShow::Span}}, 61);
        show.AddFunction(MetaProcessDimmer, L"Dimmer", {{L"Level", CompilerShow::Span}}, 5);
        show.AddFunction(Strobe, L"Strobe", {{L"Rate", CompilerShow::Span}}, 20);
        show.AddFunction(MetaProcessGobo, L"Gobo", {{L"Slot", CompilerShow::Slots}}, 30);
        show.AddFunction(Speed, L"Speed", {{L"Rate", CompilerShow::Span}}, 30);
        Lumadex::Function& iris = show.AddFunction(Iris, L"Iris", {{L"Size", CompilerShow::Span}}, 40);
        Lumadex::Function& zoom = show.AddFunction(MetaProcessZoom, L"Zoom", {{L"Angle", CompilerShow::Span}}, 50);
        // The exclusion is entered once, on Iris, yet TwiningDropsExclusionsAndPicksOneDriver
        // finds it from the Zoom side as well.
        iris.AddMutexFunc(Iris, zoom, MetaProcessZoom);
        show.AddFunction(Virtual, L"Colour temperature", {{L"Kelvin", CompilerShow::Span}}, 70);
        show.Open();
    }

    // Held as a member so that the functions can still be looked up while the test body runs.
    CompilerShow show;
};

TEST_F(MetaProcessTest, PresenceIsCheckedInOrder)
{
    // The lambdas in the table capture nothing, which lets them convert to this plain function
    // pointer.
    struct Case {
        void (*spoil)(MetaType&);
        wchar_t const* text;
    };
    // In each of the first five cases two members are missing, the spoiled one and the revision
    // id, and the message names the spoiled one. With productId and revisionId both unset the text
    // is "No product id specified", so the revision id is tested after the other five.
    Case const cases[] = {
        {[](MetaType& t) { t.name.clear(); }, L"No name specified"},
        {[](MetaType& t) { t.manuId = 0xFFFFFFFF; }, L"No manufacturer specified"},
        {[](MetaType& t) { t.productId = 0xFFFFFFFF; }, L"No product id specified"},
        {[](MetaType& t) { t.configId = 0xFFFFFFFF; }, L"No config id specified"},
        {[](MetaType& t) { t.firmwareId = 0xFFFFFFFF; }, L"No firmware revision id specified"},
        {[](MetaType& t) { t.revisionId = 0xFFFFFFFF; }, L"No personality revision id specified"},
    };
    for (Case const& c : cases) {
        MetaType t = IdentifiedDefinition(1);
        c.spoil(t);
        // Every later member missing too: the first test that fails names it.
        t.revisionId = 0xFFFFFFFF;
        EXPECT_EQ(MetaProcessThrown([&] { t.CheckAllDataPresent(); }), c.text);
    }
    // A new definition's firmware id is 0, and the twin product id is never
    // asked for.
    MetaType t = IdentifiedDefinition(1);
    // Zero counts as present because the mark for a missing id is 0xFFFFFFFF. The twin product id
    // does carry that mark, and the check still passes.
    EXPECT_EQ(t.firmwareId, 0u);
    EXPECT_EQ(t.zub2productId, 0xFFFFFFFFu);
    EXPECT_NO_THROW(t.CheckAllDataPresent());
}

// Follows one definition through ProcessData, then through MakeLumadexParameter for each
// parameter, then through MakeLumadexType, and finally plays the resulting drivers. The later
// calls read the parameters and drivers that ProcessData leaves in the definition, so it has to
// come first.
TEST_F(MetaProcessTest, ADefinitionBecomesParametersDriversAndAType)
{
    MetaType t = IdentifiedDefinition(2);
    // The three gobo rows share function, feature and output record, so they merge into one
    // parameter. They go in ahead of the dimmer row so that the sort has something to change.
    t.dmxInputRows.push_back(DmxRow(MetaProcessGobo, 0, ActValRange(0, -1), 1, 0));
    t.dmxInputRows.push_back(DmxRow(MetaProcessGobo, 0, ActValRange(1, -1), 1, 10));
    t.dmxInputRows.push_back(DmxRow(MetaProcessGobo, 0, ActValRange(2, -1), 1, 20));
    t.dmxInputRows.push_back(DmxRow(MetaProcessDimmer, 0, All, 0, 0, 255));
    t.ProcessData();

    // Sorted by priority: the dimmer first.
    ASSERT_EQ(t.metaParams.size(), 2u);
    // Priority 5 sorts before priority 30, although the dimmer row was entered last.
    EXPECT_EQ(t.metaParams.front().funcId, MetaProcessDimmer);
    EXPECT_EQ(t.metaParams.back().funcId, MetaProcessGobo);
    ASSERT_EQ(t.metaDmxDrivers.size(), 2u);
    // Driver ids follow the sorted parameters, not the rows: the dimmer gets 0 and the gobo 1.
    EXPECT_EQ(t.metaParams.front().dmxDriverId, 0u);
    EXPECT_EQ(t.metaParams.back().dmxDriverId, 1u);
    // The rows are marked as having been read.
    EXPECT_EQ(t.dmxInputRows[0].dmxFlags, MetaDmxEntry::FromInputRow);

    std::vector<unsigned int> ids;
    std::vector<std::unique_ptr<Lumadex::Parameter>> parameters;
    for (MetaParam const& p : t.metaParams) {
        // MakeLumadexParameter returns a raw pointer through its second argument, and the vector
        // of unique_ptr takes ownership of it at once.
        Lumadex::Parameter* made = nullptr;
        p.MakeLumadexParameter(t, made);
        parameters.emplace_back(made);
        // The size is read before the push, so the parameters get ids 700 and 701 in sorted order.
        ids.push_back(700 + static_cast<unsigned int>(ids.size()));
    }
    EXPECT_EQ(parameters[1]->driverId.data, 1u);
    Lumadex::Type* head = nullptr;
    Lumadex::TypeBody* body = nullptr;
    t.MakeLumadexType(head, body, testsupport::Ids({ids[0], ids[1]}));
    // Both objects are put into owners before the first ASSERT, which could otherwise leave the
    // test early and leak them.
    std::unique_ptr<Lumadex::Type> const ownedHead(head);
    std::unique_ptr<Lumadex::TypeBody> const ownedBody(body);
    EXPECT_EQ(head->name, L"Test fixture");
    ASSERT_EQ(body->ownedParamIds.size(), 2u);
    EXPECT_EQ(body->ownedParamIds[1], 701u);

    // What the engine plays: the dimmer follows its level, the gobo gives
    // each slot's value.
    Lumadex::DmxDrivers const& drivers = body->drivers.dmxDrivers;
    ASSERT_EQ(drivers.dmxDriverVec.size(), 2u);
    EXPECT_EQ(drivers.Fault(), nullptr);
    using Out = std::vector<std::optional<std::uint16_t>>;
    // The level 0x8000 is half of the 16-bit scale. Half of the row's 0 to 255 is 127.5, and the
    // driver gives 127, so the fraction is dropped.
    EXPECT_EQ(testsupport::EvaluateDriver(drivers.dmxDriverVec[0], {0}, {0x8000}), Out{127});
    // The 2 picks the third gobo slot, whose row carries the value 20. The gobo rows name output
    // record 1, which is the output id expected below.
    EXPECT_EQ(testsupport::EvaluateDriver(drivers.dmxDriverVec[1], {2}, {0}), Out{20});
    EXPECT_EQ(drivers.dmxDriverVec[1].dmxDriverOutputs[0].dmxOutValId, 1u);
}

// ProcessData must be repeatable on the same object. The definition mixes a plain row, a qualified
// row that twins two functions and a row that raises a warning, so several kinds of working data
// would show a leftover.
TEST_F(MetaProcessTest, ASecondRunGivesTheSameData)
{
    MetaType t = IdentifiedDefinition(3);
    t.dmxInputRows.push_back(DmxRow(MetaProcessDimmer, 0, All, 0, 0, 255));
    Lumadex::MetaTypeDmxInputRow qualified = DmxRow(Strobe, 0, All, 1, 0, 255);
    qualified.dmxQualifier.elements.push_back(QualifierEl(Speed, Lumadex::DmxQualifierEl::AnyFeature, {}));
    t.dmxInputRows.push_back(qualified);
    t.dmxInputRows.push_back(DmxRow(Speed, 0, All, 2, 0, 255));
    // The default feature's default lies outside every range: a warning.
    t.dmxInputRows.push_back(DmxRow(Iris, 0, ActValRange(10, 20), 0, 7));
    t.ProcessData();
    std::string const first = testsupport::WorkingDataText(t);
    EXPECT_NE(t.warnings.find(L"    Warning: "), std::wstring::npos);
    // This run starts with the parameters, drivers and warnings of the first still in place. Had
    // it added to them, the text compared below would no longer match.
    t.ProcessData();
    EXPECT_EQ(testsupport::WorkingDataText(t), first);

    // A run that threw leaves nothing for the next run to trip over.
    // A continuous value on the gobo's slots fails in the last stage.
    t.dmxInputRows.push_back(DmxRow(MetaProcessGobo, 0, ActValRange(0, -1), 0, 0, 255));
    EXPECT_NE(MetaProcessThrown([&] { t.ProcessData(); }), L"no exception");
    // With the failing gobo row gone, the rows are those of the first run again. A difference now
    // could only come from what the failed run left behind.
    testsupport::DropLastRow(t);
    t.ProcessData();
    EXPECT_EQ(testsupport::WorkingDataText(t), first);
}

// Runs only the first stage, so the features, ranges and entries are seen as the rows made them,
// before sorting, exclusion and driver building.
TEST_F(MetaProcessTest, InputRowsBecomeFeaturesRangesAndEntries)
{
    MetaType t = IdentifiedDefinition(3);
    // These two rows name the same feature with different ranges, so they give one feature with
    // two ranges, both on output record 0.
    t.dmxInputRows.push_back(DmxRow(Strobe, 0, ActValRange(0, 50), 0, 0, 100));
    t.dmxInputRows.push_back(DmxRow(Strobe, 0, ActValRange(51, 49), 0, 101, 200));
    // A wildcard feature: its record and entry go to every feature, and its
    // qualifier is ignored.
    Lumadex::MetaTypeDmxInputRow wildcard = DmxRow(Strobe, 0, {}, 2, 9);
    wildcard.isWildcardFeature = true;
    wildcard.dmxQualifier.elements.push_back(QualifierEl(Speed, 0, All));
    t.dmxInputRows.push_back(wildcard);
    // A virtual row: no record, and its stored flags untouched.
    Lumadex::MetaTypeDmxInputRow virtualRow = DmxRow(Virtual, 0, All, 1, 0);
    virtualRow.isVirtualFunc = true;
    // The virtual row acts on feature 0 of the dimmer. The dimmer has no row of its own, yet it
    // gets a parameter, and that feature is marked as needing virtual scaling.
    virtualRow.affectedFuncData.push_back(Lumadex::VirtualFuncAffectedData{MetaProcessDimmer, 0, false});
    t.dmxInputRows.push_back(virtualRow);
    t.ProcessDmxInputRows();

    MetaParam const& strobe = *t.FindMetaParam(Strobe);
    // Record 0 is used by both range rows but listed once; record 2 comes from the wildcard row.
    EXPECT_EQ(strobe.outRecIdxs, (qor::value_list<unsigned short>{0, 2}));
    ASSERT_EQ(strobe.metaParamFeatures.size(), 1u);
    for (Lumadex::MetaParamRange const& r : strobe.metaParamFeatures.front().metaParamRanges) {
        // Each range holds its own row's entry followed by the wildcard's, so the last entry
        // points at record 2.
        ASSERT_EQ(r.metaDmxEntries.size(), 2u);
        EXPECT_EQ(r.metaDmxEntries.back().outRecIdx, 2);
    }
    // Speed occurs only in the wildcard row's qualifier. As that qualifier is ignored, Speed gets
    // no parameter and Strobe gets no twin.
    EXPECT_EQ(t.FindMetaParam(Speed), nullptr);
    EXPECT_TRUE(strobe.twinedFuncIds.empty());

    MetaParam const& virtualParam = *t.FindMetaParam(Virtual);
    EXPECT_TRUE(virtualParam.isVirtual);
    // A virtual function writes no output record itself, so it has no driver, no record indexes
    // and no entries in its range.
    EXPECT_TRUE(virtualParam.hasNoOwnDriver);
    EXPECT_TRUE(virtualParam.outRecIdxs.empty());
    EXPECT_TRUE(virtualParam.metaParamFeatures.front().metaParamRanges[0].metaDmxEntries.empty());
    EXPECT_EQ(t.dmxInputRows[3].dmxFlags, 0);
    EXPECT_TRUE(t.FindMetaParam(MetaProcessDimmer)->GenericId2MetaParamFeature(0)->needsVirtualScaling);
}

TEST_F(MetaProcessTest, BadRowsAndQualifiersAreRefused)
{
    // Builds a Strobe row that is valid apart from its qualifier, so a refusal can only come from
    // the elements or the way they are joined.
    auto const qualified = [](std::vector<Lumadex::DmxQualifierEl> const& elements, bool isOr) {
        Lumadex::MetaTypeDmxInputRow row = DmxRow(Strobe, 0, All, 0, 0, 255);
        for (Lumadex::DmxQualifierEl const& e : elements)
            row.dmxQualifier.elements.push_back(e);
        row.dmxQualifier.isOr = isOr;
        return row;
    };
    struct Case {
        Lumadex::MetaTypeDmxInputRow row;
        wchar_t const* text;
    };
    // The first two cases break the qualifier, the third leaves out the DMX value, and the fourth
    // names record 5 in a definition set up for far fewer. The message names the function in the
    // last two, which a fixture author needs to find the row.
    Case const cases[] = {
        {qualified({QualifierEl(Strobe, 0, All)}, false),
         L"Error in qualifier - cannot have a function in its own qualifier"},
        {qualified({QualifierEl(Speed, 0, All), QualifierEl(Speed, 0, ActValRange(1, 2))}, false),
         L"Error in qualifier - cannot have a function appearing twice in an AND qualifier"},
        {DmxRow(Strobe, 0, All, 0, 0xFFFFFFFF), L"DMX value missing for function Strobe"},
        {DmxRow(Strobe, 0, All, 5, 0), L"Output record 5 of function Strobe does not exist"},
    };
    for (Case const& c : cases) {
        // A new definition per case keeps a refused row from failing the next one too.
        MetaType t = IdentifiedDefinition(1);
        t.dmxInputRows.push_back(c.row);
        EXPECT_EQ(MetaProcessThrown([&] { t.ProcessDmxInputRows(); }), c.text);
    }
    // Twice in an OR qualifier is fine; a non-asserting row needs no value.
    MetaType t = IdentifiedDefinition(1);
    t.dmxInputRows.push_back(qualified({QualifierEl(Speed, 0, All), QualifierEl(Speed, 0, ActValRange(1, 2))}, true));
    t.dmxInputRows.push_back(DmxRow(MetaProcessDimmer, 0, All, 0, 0xFFFFFFFF, 0xFFFFFFFF, MetaDmxEntry::NonAsserting));
    EXPECT_NO_THROW(t.ProcessDmxInputRows());

    MetaType missing = IdentifiedDefinition(1);
    // The fixture registers no function 999. This failure has a type of its own, Comm::not_ready,
    // so it is checked by type and not by text.
    missing.dmxInputRows.push_back(DmxRow(999, 0, All, 0, 0));
    EXPECT_THROW(missing.ProcessDmxInputRows(), Comm::not_ready);
}

TEST_F(MetaProcessTest, AQualifierTwinsAndLeavesReverseEntries)
{
    MetaType t = IdentifiedDefinition(2);
    // An OR qualifier ties Strobe to Speed, with a feature and a range, and to the dimmer, without
    // a feature. The two elements show what a twin gets in each case.
    Lumadex::MetaTypeDmxInputRow row = DmxRow(Strobe, 0, ActValRange(0, 50), 0, 10, 20);
    row.dmxQualifier.isOr = true;
    row.dmxQualifier.elements.push_back(QualifierEl(Speed, 0, ActValRange(0, 30)));
    // No feature: twined, but no reverse entry.
    row.dmxQualifier.elements.push_back(QualifierEl(MetaProcessDimmer, Lumadex::DmxQualifierEl::AnyFeature, All));
    t.dmxInputRows.push_back(row);
    t.ProcessDmxInputRows();

    MetaParam const& strobe = *t.FindMetaParam(Strobe);
    // The twins are listed in the order of the qualifier's elements, not by priority or id.
    EXPECT_EQ(strobe.twinedFuncIds, (qor::value_list<unsigned int>{Speed, MetaProcessDimmer}));
    // An OR qualifier twins no element with another.
    EXPECT_FALSE(t.FindMetaParam(Speed)->IsTwinedWith(MetaProcessDimmer));
    // The reverse entry swaps the roles. It sits on the range Speed has in the qualifier, 0 to 30,
    // keeps Strobe's values 10 and 20, and its own qualifier names Strobe with the range of the
    // original row.
    Lumadex::MetaParamRange const& reverse = t.FindMetaParam(Speed)->metaParamFeatures.front().metaParamRanges[0];
    EXPECT_EQ(reverse.actValRange, ActValRange(0, 30));
    ASSERT_EQ(reverse.metaDmxEntries.size(), 1u);
    MetaDmxEntry const& e = reverse.metaDmxEntries.front();
    // The flags are compared as a whole, so a reverse entry does not also carry FromInputRow.
    EXPECT_EQ(e.flags, MetaDmxEntry::Reverse);
    EXPECT_EQ(e.field1, 10u);
    EXPECT_EQ(e.field2, 20u);
    ASSERT_EQ(e.qualifier.elements.size(), 1u);
    EXPECT_EQ(e.qualifier.elements.front(), QualifierEl(Strobe, 0, ActValRange(0, 50)));
    // The dimmer's parameter exists so that it can be a twin, but with no feature named there is
    // no range for a reverse entry to sit on.
    EXPECT_TRUE(t.FindMetaParam(MetaProcessDimmer)->metaParamFeatures.empty());
    // Strobe (20) against Speed (30): Speed gives up its driver; against the
    // dimmer (5) Strobe gives up its own.
    EXPECT_TRUE(t.FindMetaParam(Speed)->hasNoOwnDriver);
    EXPECT_TRUE(strobe.hasNoOwnDriver);
    EXPECT_FALSE(t.FindMetaParam(MetaProcessDimmer)->hasNoOwnDriver);
}

TEST_F(MetaProcessTest, TwiningDropsExclusionsAndPicksOneDriver)
{
    // Adds parameters straight from the library functions, without input rows. Each one brings the
    // library's exclusions with it, which the iris and zoom part relies on.
    auto const paramsOf = [](MetaType& t, std::initializer_list<unsigned int> ids) {
        for (unsigned int id : ids)
            t.FindOrAddMetaParam(*Lumadex::MetaFunction(id), id);
    };
    // Equal priorities: the first keeps its driver; twining again changes
    // nothing.
    MetaType equal;
    paramsOf(equal, {Speed, MetaProcessGobo});
    equal.TwineMetaParams(Speed, MetaProcessGobo);
    equal.TwineMetaParams(Speed, MetaProcessGobo);
    // Naming the pair the other way round must not hand the driver to the gobo or list either twin
    // a second time. Both have priority 30, so only the first call decides.
    equal.TwineMetaParams(MetaProcessGobo, Speed);
    EXPECT_EQ(equal.FindMetaParam(Speed)->twinedFuncIds, (qor::value_list<unsigned int>{MetaProcessGobo}));
    EXPECT_FALSE(equal.FindMetaParam(Speed)->hasNoOwnDriver);
    EXPECT_TRUE(equal.FindMetaParam(MetaProcessGobo)->hasNoOwnDriver);

    // A pair the library makes exclusive ends up twined, not exclusive.
    MetaType exclusive;
    paramsOf(exclusive, {MetaProcessZoom, Iris});
    // Without this check the test would pass even if there had been no exclusion for the twining
    // to remove.
    ASSERT_TRUE(exclusive.FindMetaParam(MetaProcessZoom)->IsMutexTo(Iris));
    // Zoom is named first but has priority 50 against 40, so Iris keeps the driver. Order of
    // naming counts only between equal priorities.
    exclusive.TwineMetaParams(MetaProcessZoom, Iris);
    for (unsigned int id : {MetaProcessZoom, Iris}) {
        EXPECT_TRUE(exclusive.FindMetaParam(id)->mutexFuncIds.empty());
        EXPECT_EQ(exclusive.FindMetaParam(id)->twinedFuncIds.size(), 1u);
    }
    // The lower priority value keeps the driver whatever the order.
    EXPECT_FALSE(exclusive.FindMetaParam(Iris)->hasNoOwnDriver);
    EXPECT_TRUE(exclusive.FindMetaParam(MetaProcessZoom)->hasNoOwnDriver);

    // Library data that lists the exclusion on one side only.
    for (unsigned int listing : {MetaProcessZoom, Iris}) {
        MetaType oneWay;
        paramsOf(oneWay, {MetaProcessZoom, Iris});
        // Clears the list of the side that is not listing. With Zoom listing, Iris's list is
        // emptied, and twining has to remove Zoom's entry while finding nothing to remove on Iris.
        oneWay.FindMetaParam(listing == MetaProcessZoom ? Iris : MetaProcessZoom)->mutexFuncIds.clear();
        EXPECT_NO_THROW(oneWay.TwineMetaParams(MetaProcessZoom, Iris));
        EXPECT_TRUE(oneWay.FindMetaParam(MetaProcessZoom)->IsTwinedWith(Iris));
        EXPECT_FALSE(oneWay.FindMetaParam(listing)->IsMutexTo(listing == MetaProcessZoom ? Iris : MetaProcessZoom));
    }
}

TEST_F(MetaProcessTest, OffsetFunctionsNeedTheirPartner)
{
    MetaType t = IdentifiedDefinition(2);
    t.dmxInputRows.push_back(DmxRow(Pan, 0, All, 0, 0, 255));
    t.ProcessDmxInputRows();
    // The number in the message is that of the function present, Pan with 15, and not that of the
    // absent partner, 16.
    EXPECT_EQ(MetaProcessThrown([&] { t.CheckAndSortParams(); }), L"Missing offset partner for funcId 15");

    t.dmxInputRows.push_back(DmxRow(PanOffset, 0, All, 1, 0, 255));
    // The stages are called directly here, so the parameters of the first pass are emptied by hand
    // before the rows, Pan's included, are read again.
    t.metaParams.clear();
    t.ProcessDmxInputRows();
    EXPECT_NO_THROW(t.CheckAndSortParams());
}

TEST_F(MetaProcessTest, ColourMixingGetsHueAndSaturation)
{
    MetaType t = IdentifiedDefinition(4);
    // One record for each colour: Cyan on 0, Magenta on 1, Yellow on 2.
    for (unsigned int id : {Cyan, Magenta, Yellow})
        t.dmxInputRows.push_back(DmxRow(id, 0, All, static_cast<unsigned short>(id - Cyan), 0, 255));
    // Cyan and the dimmer share a record with different values.
    t.dmxInputRows.push_back(DmxRow(MetaProcessDimmer, 0, All, 0, 0, 128));
    // Strobe has record 3 to itself, so it stays free of exclusions with the colours and with Hue.
    t.dmxInputRows.push_back(DmxRow(Strobe, 0, All, 3, 0, 255));
    t.ProcessData();

    MetaParam const& hue = *t.FindMetaParam(Hue);
    MetaParam const& saturation = *t.FindMetaParam(Saturation);
    Lumadex::MetaParamFeature const& angle = hue.metaParamFeatures.front();
    // Hue may wrap round from the end of its range to the start; saturation may not.
    EXPECT_TRUE(angle.canWrap);
    EXPECT_EQ(angle.metaParamRanges[0].actValRange, ActValRange(0, 0x5A0000));
    EXPECT_FALSE(saturation.metaParamFeatures.front().canWrap);
    EXPECT_EQ(saturation.metaParamFeatures.front().metaParamRanges[0].actValRange, ActValRange(0, 0x190000));
    for (MetaParam const* p : {&hue, &saturation}) {
        // Hue and saturation have no output records of their own and so no driver either.
        EXPECT_TRUE(p->hasNoOwnDriver);
        EXPECT_TRUE(p->outRecIdxs.empty());
        // Cyan's exclusions, the dimmer, come along.
        EXPECT_EQ(p->mutexFuncIds, (qor::value_list<unsigned int>{Cyan, Magenta, Yellow, MetaProcessDimmer}));
    }
    EXPECT_TRUE(t.FindMetaParam(Cyan)->IsMutexTo(MetaProcessDimmer));
    EXPECT_TRUE(t.FindMetaParam(MetaProcessDimmer)->IsMutexTo(Cyan));
    EXPECT_FALSE(t.FindMetaParam(Strobe)->IsMutexTo(Hue));
    // The dimmer releases what hue and saturation hold and it does not.
    EXPECT_EQ(t.FindMetaParam(MetaProcessDimmer)->unmutexFuncIds, (qor::value_list<unsigned int>{Magenta, Yellow}));

    // Hue and saturation need all three colours. With Yellow absent nothing is added, and the two
    // colour parameters stay the only ones.
    MetaType twoColours = IdentifiedDefinition(2);
    for (unsigned int id : {Cyan, Magenta})
        twoColours.dmxInputRows.push_back(DmxRow(id, 0, All, static_cast<unsigned short>(id - Cyan), 0, 255));
    twoColours.ProcessData();
    EXPECT_EQ(twoColours.FindMetaParam(Hue), nullptr);
    EXPECT_EQ(twoColours.metaParams.size(), 2u);
}

TEST_F(MetaProcessTest, SharedRecordsExcludeUnlessEveryEntryMatches)
{
    MetaType t = IdentifiedDefinition(2);
    // Strobe and Speed both write the single value 5 to record 0, so their entries there agree. On
    // record 1 Speed runs from 0 to 255 and the dimmer from 0 to 128, so those differ.
    t.dmxInputRows.push_back(DmxRow(Strobe, 0, All, 0, 5));
    t.dmxInputRows.push_back(DmxRow(Speed, 0, All, 0, 5));
    t.dmxInputRows.push_back(DmxRow(Speed, 0, All, 1, 0, 255));
    t.dmxInputRows.push_back(DmxRow(MetaProcessDimmer, 0, All, 1, 0, 128));
    t.ProcessDmxInputRows();
    t.CheckAndSortParams();
    // Exclusion is worked out last, from the parameters that the two calls before it built and
    // sorted.
    t.CalculateLocalMutexParams();
    // Strobe's entry on record 0 occurs in Speed; Speed's on record 1 does
    // not occur in the dimmer.
    EXPECT_FALSE(t.FindMetaParam(Strobe)->IsMutexTo(Speed));
    // Speed's entry on record 1 does not count against Strobe, as Strobe does not write that
    // record.
    EXPECT_FALSE(t.FindMetaParam(Speed)->IsMutexTo(Strobe));
    EXPECT_TRUE(t.FindMetaParam(Speed)->IsMutexTo(MetaProcessDimmer));
    EXPECT_TRUE(t.FindMetaParam(MetaProcessDimmer)->IsMutexTo(Speed));
}

} // namespace
