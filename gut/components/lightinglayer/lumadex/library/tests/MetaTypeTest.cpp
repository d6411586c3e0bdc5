/*
 * Checks the definition type itself, apart from the processing of its rows: its registration,
 * cleaning, copying, storing and small lookups. Filled builds one definition with identification,
 * input rows and working data set, and the tests on cleaning, copying and archiving start from it
 * and check what is left. The members fall into groups that these operations treat differently:
 * Clean resets the identification and much of the working data, while an archive keeps the stored
 * members and drops the working ones. The last test compares setting combinations and needs an
 * open show, because default values and slots are looked up in its functions.
 */
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"

#include "system/xtti/xtti.h"
#include "testsupport/lumadex/CompilerShow.h"
#include "testsupport/system/ArchiveRoundTrip.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Lumadex::ActValRange;
using Lumadex::MetaSettingCombo;
using Lumadex::MetaSettingComboEl;
using Lumadex::MetaType;
using testsupport::CompilerShow;

// The mark for an id that is not set. The firmware id is the exception: it starts at 0 and Clean
// takes it back to 0.
constexpr unsigned int none = 0xFFFFFFFF;

// A definition with every stored member and some working data set.
MetaType Filled()
{
    MetaType t;
    t.name = L"Spot 575";
    t.manuId = 1;
    t.productId = 2;
    t.zub2productId = 3;
    t.configId = 4;
    t.firmwareId = 5;
    t.revisionId = 6;
    t.author = L"Zub";
    t.dateModified = L"2024-05-01";
    t.notes = L"16-bit pan";
    t.status = Lumadex::TypeStatus_Release;
    t.dmxFootprint = 12;
    // Two patch points, each given as start channel and channel count: channels 0 to 7 and 8 to
    // 11. Together they cover the footprint of 12.
    t.metaPatchPoints.push_back(Lumadex::MetaPatchPoint{0, 8});
    t.metaPatchPoints.push_back(Lumadex::MetaPatchPoint{8, 4});
    Lumadex::MetaDmxOutRec rec;
    // Channel offsets count from 0, but Display counts from 1, so this record reads back as "1,
    // 2".
    rec.channelOffsets = {0, 1};
    rec.patchPointIdx = 0;
    t.outRecs.push_back(rec);
    t.unusedChans.push_back(11);
    Lumadex::MetaTypeDmxInputRow row;
    row.funcId = 9;
    row.actValRange = ActValRange(0, 100);
    row.outRecIdx = 0;
    row.dmxField1 = 0;
    row.dmxField2 = 255;
    Lumadex::DmxQualifierEl element;
    element.funcId = 12;
    row.dmxQualifier.elements.push_back(element);
    row.escapeSettings.push_back(MetaSettingComboEl());
    row.affectedFuncData.push_back(Lumadex::VirtualFuncAffectedData{10, 0, true});
    t.dmxInputRows.push_back(row);
    t.protocols.push_back(L"DMX");
    t.outputs = 2;
    t.personalityIDs = {L"16bit"};
    // From here on, apart from the output count and the personality ids, the members are working
    // data, which an archive round trip is expected to lose.
    t.metaParams.emplace_back().funcId = 9;
    t.invalidCombos.emplace_back();
    t.metaDmxDrivers.push_back(Lumadex::MetaDmxDriver());
    // The definition owns its colour matcher through a pointer, which is why copying gets a test
    // of its own.
    t.colourMatcher.reset(new Lumadex::CMYColourMatcher);
    t.warnings = L"    Warning: x\n";
    t.errorText = L"bad";
    return t;
}

TEST(MetaTypeTest, TheDefinitionAndItsRecordsAreRegistered)
{
    xtti::type_reg const& reg = xtti::TypeReg(MetaType::TypeCode);
    EXPECT_STREQ(reg.name, "MetaType");
    ASSERT_EQ(reg.members->num_members, 19u);
    ASSERT_EQ(reg.members->num_bases, 1u);
    // The base follows the members in the same array, so with 19 members the entries 0 to 18 are
    // members and entry 19 is ShowItem.
    xtti::member const* m = reg.members->begin();
    EXPECT_EQ(m[8].data, 2267u);
    EXPECT_STREQ(m[8].name, L"dateModified");
    EXPECT_EQ(m[11].data, 2262u);
    EXPECT_EQ(m[15].data, 2285u);
    EXPECT_STREQ(m[15].name, L"dmxInputRows");
    EXPECT_EQ(m[18].data, 3257u);
    EXPECT_EQ(m[19].type, Lumadex::ShowItem::TypeCode);
    EXPECT_EQ(m[19].data, 2248u);

    struct {
        xtti::type_code code;
        char const* name;
        unsigned int members;
    } const records[] = {
        {1045, "MetaPatchPoint", 2},
        {1046, "MetaSettingComboEl", 5},
        {1047, "MetaSettingCombo", 2},
        {1066, "VirtualFuncAffectedData", 3},
        {1064, "MetaTypeDmxInputRow", 14},
        {1050, "qor::value_list<MetaSettingComboEl>", 0},
        {1067, "qor::vector<VirtualFuncAffectedData>", 0},
        {1051, "qor::value_list<MetaParam>", 0},
        {1052, "qor::value_list<MetaSettingCombo>", 0},
        {1053, "qor::vector<MetaPatchPoint>", 0},
        {1054, "qor::vector<MetaDmxOutRec>", 0},
        {1065, "qor::vector<MetaTypeDmxInputRow>", 0},
    };
    for (auto const& r : records) {
        xtti::type_reg const& record = xtti::TypeReg(r.code);
        EXPECT_STREQ(record.name, r.name);
        // Only classes have a member table to count. The lists and vectors in the table are
        // registered without one and are expected to give 0.
        EXPECT_EQ(record.is_class() ? record.members->num_members : 0u, r.members) << r.name;
    }
    // For a container the element code names the registered type it holds.
    EXPECT_EQ(xtti::TypeReg(1051).element_code, 1044);
    EXPECT_EQ(xtti::TypeReg(1054).element_code, 1038);
}

TEST(MetaTypeTest, CleanEmptiesTheIdentificationAndKeepsTheAuthorsWork)
{
    // A new definition shows the same empty state that Clean has to bring back for the name, the
    // ids and the status.
    MetaType const fresh;
    EXPECT_TRUE(fresh.name.empty());
    EXPECT_EQ(fresh.manuId, none);
    EXPECT_EQ(fresh.firmwareId, 0u);
    EXPECT_EQ(fresh.status, MetaType::NoStatus);

    MetaType t = Filled();
    t.Clean();
    // The table is filled after Clean, so it holds the cleaned values. The output count was set to
    // 2 and must still be 2, while the footprint goes from 12 to 0.
    struct {
        char const* what;
        unsigned int value;
        unsigned int cleaned;
    } const ids[] = {
        {"manuId", t.manuId, none},          {"productId", t.productId, none}, {"zub2productId", t.zub2productId, none},
        {"configId", t.configId, none},      {"firmwareId", t.firmwareId, 0},  {"revisionId", t.revisionId, none},
        {"dmxFootprint", t.dmxFootprint, 0}, {"outputs", t.outputs, 2}};
    // Streaming the name into the check tells which id failed, as the loop would otherwise report
    // the same line for each.
    for (auto const& id : ids)
        EXPECT_EQ(id.value, id.cleaned) << id.what;
    EXPECT_TRUE(t.name.empty());
    EXPECT_EQ(t.status, MetaType::NoStatus);
    EXPECT_TRUE(t.metaPatchPoints.empty());
    EXPECT_TRUE(t.outRecs.empty());
    EXPECT_TRUE(t.personalityIDs.empty());
    EXPECT_TRUE(t.metaParams.empty());
    EXPECT_TRUE(t.invalidCombos.empty());
    EXPECT_TRUE(t.metaDmxDrivers.empty());
    EXPECT_FALSE(t.colourMatcher);
    // Kept.
    EXPECT_EQ(t.author, L"Zub");
    EXPECT_EQ(t.dateModified, L"2024-05-01");
    EXPECT_EQ(t.notes, L"16-bit pan");
    EXPECT_EQ(t.unusedChans.size(), 1u);
    EXPECT_EQ(t.dmxInputRows.size(), 1u);
    EXPECT_EQ(t.protocols.size(), 1u);
    EXPECT_EQ(t.warnings, L"    Warning: x\n");
    EXPECT_EQ(t.errorText, L"bad");
}

TEST(MetaTypeTest, ACopyHoldsAColourMatcherOfItsOwn)
{
    MetaType const source = Filled();
    MetaType copy(source);
    ASSERT_TRUE(source.colourMatcher);
    ASSERT_TRUE(copy.colourMatcher);
    // The copy has to build a second matcher. Comparing the addresses shows that the two
    // definitions do not share one.
    EXPECT_NE(copy.colourMatcher.get(), source.colourMatcher.get());
    EXPECT_EQ(copy.metaParams.size(), 1u);
    EXPECT_EQ(copy.errorText, L"bad");
    MetaType assigned;
    // Assignment is a separate path from the copy constructor, so it gets the same check.
    assigned = source;
    ASSERT_TRUE(assigned.colourMatcher);
    EXPECT_NE(assigned.colourMatcher.get(), source.colourMatcher.get());
    EXPECT_EQ(assigned.dmxInputRows.size(), 1u);
    // Through the registry, as the database copies its objects.
    std::unique_ptr<MetaType> const cloned(xtti::clone_object(&source));
    ASSERT_TRUE(cloned && cloned->colourMatcher);
    EXPECT_TRUE(source.colourMatcher);
}

TEST(MetaTypeTest, TheStoredMembersSurviveAnArchiveAndTheWorkingOnesDoNot)
{
    testsupport::TempDir dir;
    MetaType const stored = Filled();
    // The same expectations hold for the binary and the text form; the trace names the form that
    // failed.
    for (bool const asText : {false, true}) {
        SCOPED_TRACE(asText ? "text" : "binary");
        std::unique_ptr<MetaType> const back = testsupport::ArchiveRoundTrip(dir, stored, asText);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->name, L"Spot 575");
        EXPECT_EQ(back->zub2productId, 3u);
        EXPECT_EQ(back->firmwareId, 5u);
        EXPECT_EQ(back->dateModified, L"2024-05-01");
        EXPECT_EQ(back->status, Lumadex::TypeStatus_Release);
        ASSERT_EQ(back->metaPatchPoints.size(), 2u);
        EXPECT_EQ(back->metaPatchPoints[1].startChan, 8);
        ASSERT_EQ(back->outRecs.size(), 1u);
        EXPECT_EQ(back->outRecs[0].Display(), L"1, 2");
        EXPECT_EQ(back->unusedChans[0], 11);
        // The row is checked down to its nested lists, since the qualifier, the escape settings
        // and the affected functions are containers inside a container.
        ASSERT_EQ(back->dmxInputRows.size(), 1u);
        Lumadex::MetaTypeDmxInputRow const& row = back->dmxInputRows[0];
        EXPECT_EQ(row.dmxField2, 255u);
        EXPECT_EQ(row.actValRange, ActValRange(0, 100));
        ASSERT_EQ(row.dmxQualifier.elements.size(), 1u);
        EXPECT_EQ(row.dmxQualifier.elements.front().funcId, 12u);
        EXPECT_EQ(row.escapeSettings.size(), 1u);
        ASSERT_EQ(row.affectedFuncData.size(), 1u);
        EXPECT_TRUE(row.affectedFuncData[0].isWrap);
        EXPECT_EQ(back->outputs, 2u);
        EXPECT_EQ(back->personalityIDs, stored.personalityIDs);
        // The stored object had one parameter, a matcher and a warning. The object read back is a
        // new one, so these members are empty.
        EXPECT_TRUE(back->metaParams.empty());
        EXPECT_FALSE(back->colourMatcher);
        EXPECT_TRUE(back->warnings.empty());
    }
}

TEST(MetaTypeTest, PatchPointsParametersAndWarnings)
{
    MetaType t = Filled();
    EXPECT_EQ(t.Channel2PatchPointIdx(0), 0u);
    EXPECT_EQ(t.Channel2PatchPointIdx(7), 0u);
    EXPECT_EQ(t.Channel2PatchPointIdx(8), 1u);
    // The last patch point starts at 8 and has 4 channels, so 11 is its last channel and 12
    // belongs to none.
    EXPECT_EQ(t.Channel2PatchPointIdx(12), MetaType::NoPatchPoint);
    EXPECT_TRUE(t.NeedsColCalData());
    // Only the row's function changes; the parameter for function 9 is still there. The answer
    // therefore follows the input rows and not the parameters.
    t.dmxInputRows[0].funcId = 10;
    EXPECT_FALSE(t.NeedsColCalData());

    Lumadex::Function const function(L"Pan", Lumadex::Kind::Position, 0, 1);
    Lumadex::MetaParam& added = t.FindOrAddMetaParam(function, 20);
    EXPECT_EQ(added.funcId, 20u);
    // A second call with the same id returns the existing parameter, shown by its address and by
    // the count of two: 9 from Filled and 20 from here.
    EXPECT_EQ(&t.FindOrAddMetaParam(function, 20), &added);
    EXPECT_EQ(t.metaParams.size(), 2u);
    EXPECT_EQ(t.FindMetaParam(9), &t.metaParams.front());
    EXPECT_EQ(t.FindMetaParam(21), nullptr);

    // Filled leaves a warning behind, so it is cleared before the exact text is compared.
    // AddWarning appends to the text and supplies the indent, the label and the line end itself.
    t.warnings.clear();
    t.AddWarning(qor::text_base<wchar_t>(L"one"));
    t.AddWarning(qor::text_base<wchar_t>(L"two"));
    EXPECT_EQ(t.warnings, L"    Warning: one\n    Warning: two\n");
}

TEST(MetaTypeTest, CombinationsAreComparedByTheirSettings)
{
    CompilerShow show;
    // The last figure is the default value, 40, which the checks for settings at their default
    // depend on.
    show.AddFunction(1, L"Dimmer", {{L"Level", CompilerShow::Span, 0, 40}}, 20);
    show.AddFunction(12, L"Gobo", {{L"Open", CompilerShow::Span}, {L"Slot", CompilerShow::Slots}}, 50);
    show.Open();
    auto el = [](unsigned int funcId, unsigned int featureId, unsigned int rangeId, ActValRange range) {
        MetaSettingComboEl e;
        e.funcId = funcId;
        e.featureId = featureId;
        e.rangeId = rangeId;
        e.actValRange = range;
        return e;
    };
    MetaSettingCombo a;
    a.invalidSettings = {el(1, 0, 2, ActValRange(40, -1)), el(12, 1, 0, ActValRange(0, -1))};
    a.escapeSettings = {el(12, 0, 0, ActValRange())};
    MetaSettingCombo b;
    // The same two settings as in a, in the other order and with other value ranges. They still
    // count as identical, because function, feature and range id match.
    b.invalidSettings = {el(12, 1, 0, ActValRange(5, -1)), el(1, 0, 2, ActValRange(10, 20))};
    EXPECT_TRUE(a.HasIdenticalInvalidSettings(b));
    // The touched flag is part of the comparison, so one changed flag is enough to make the
    // combinations differ.
    b.invalidSettings.back().isTouched = true;
    EXPECT_FALSE(a.HasIdenticalInvalidSettings(b));
    EXPECT_EQ(a.GetEscapeElement(12), &a.escapeSettings.front());
    // Function 1 is among the invalid settings of a but has no escape setting, and only the escape
    // settings are searched.
    EXPECT_EQ(a.GetEscapeElement(1), nullptr);

    // The setting for function 1 is at 40, its default. A function without a setting in the
    // combination, such as 7, gives false.
    EXPECT_TRUE(a.HasInvalidSettingAtDefault(1));
    EXPECT_FALSE(a.HasInvalidSettingAtDefault(12));
    EXPECT_FALSE(a.HasInvalidSettingAtDefault(7));
    // A setting whose value range is left unset counts as being at the default here, while 41
    // misses the default of 40.
    EXPECT_TRUE(el(1, 0, 0, ActValRange()).IsAtDefaultVal());
    EXPECT_FALSE(el(1, 0, 0, ActValRange(41, -1)).IsAtDefaultVal());
    EXPECT_TRUE(a.ContainsSlotElement());
    EXPECT_FALSE(MetaSettingCombo().ContainsSlotElement());
    // The higher priority value first.
    EXPECT_TRUE(a.invalidSettings.back() < a.invalidSettings.front());
    // The show has no function 3, so its default cannot be looked up and the call throws.
    EXPECT_ANY_THROW((void)el(3, 0, 0, ActValRange()).IsAtDefaultVal());
}

} // namespace
