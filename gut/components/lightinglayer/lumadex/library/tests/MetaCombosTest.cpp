// Invalid combinations and the clean-up parameters of a definition.

#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "system/qorlib/exception.h"
#include "testsupport/lumadex/CompilerShow.h"
#include "testsupport/lumadex/MetaDefinitions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Lumadex::ActValRange;
using Lumadex::MetaDmxEntry;
using Lumadex::MetaParam;
using Lumadex::MetaSettingComboEl;
using Lumadex::MetaType;
using testsupport::CompilerShow;
using testsupport::DmxRow;
using testsupport::IdentifiedDefinition;
using testsupport::QualifierEl;

constexpr unsigned int Dimmer = 44; // priority 5, default 0
constexpr unsigned int Strobe = 45; // priority 20, default 0
constexpr unsigned int Gobo = 46;   // priority 30, slots
constexpr unsigned int Prism = 54;  // priority 40, exclusive with the dimmer, default 50 %
constexpr unsigned int Cleanup = 1000;

ActValRange const Low(0, 50);
ActValRange const High(51, 49);
constexpr int Percent = 16384;

std::wstring Thrown(std::function<void()> const& run)
{
    return testsupport::ThrownText<qor::exception>(run);
}

MetaSettingComboEl Setting(unsigned int funcId, unsigned int featureId, ActValRange range)
{
    MetaSettingComboEl setting;
    setting.funcId = funcId;
    setting.featureId = featureId;
    setting.actValRange = range;
    return setting;
}

class MetaCombosTest : public testing::Test {
protected:
    MetaCombosTest()
    {
        Lumadex::Function& dimmer = show.AddFunction(Dimmer, L"Dimmer", {{L"Level", CompilerShow::Span}}, 5);
        show.AddFunction(Strobe, L"Strobe", {{L"Rate", CompilerShow::Span}}, 20);
        show.AddFunction(Gobo, L"Gobo", {{L"Slot", CompilerShow::Slots}}, 30);
        Lumadex::Function& prism =
            show.AddFunction(Prism, L"Prism", {{L"Turn", CompilerShow::Percent, 0, 50 * Percent}}, 40);
        dimmer.AddMutexFunc(Dimmer, prism, Prism);
        for (unsigned int k = 1; k <= 3; ++k)
            show.AddFunction(Cleanup + k, (L"Cleanup " + std::to_wstring(k)).c_str(), {{L"Value", CompilerShow::Span}},
                             900);
        show.Open();
    }

    // A dimmer and a strobe, each in two halves on its own record, that
    // cannot both be high: the dimmer's high row names the strobe's.
    static MetaType Combined(Lumadex::MetaSettingComboEls const& escapes, ActValRange dimmer = High,
                             ActValRange strobe = High)
    {
        MetaType t = IdentifiedDefinition(2);
        t.dmxInputRows.push_back(DmxRow(Dimmer, 0, Low, 0, 0, 127));
        t.dmxInputRows.push_back(DmxRow(Dimmer, 0, High, 0, 128, 255));
        t.dmxInputRows.push_back(DmxRow(Strobe, 0, Low, 1, 0, 127));
        t.dmxInputRows.push_back(DmxRow(Strobe, 0, High, 1, 128, 255));
        Lumadex::MetaTypeDmxInputRow invalid = DmxRow(Dimmer, 0, dimmer, 0, 0, 0xFFFFFFFF, MetaDmxEntry::Disallowed);
        invalid.dmxQualifier.elements.push_back(QualifierEl(Strobe, 0, strobe));
        invalid.escapeSettings = escapes;
        t.dmxInputRows.push_back(invalid);
        return t;
    }

    CompilerShow show;
};

TEST_F(MetaCombosTest, AnInvalidCombinationFlagsItsRangesAndItsDriver)
{
    // An escape setting at its default goes with a warning; one of a
    // function outside the combination goes without a word.
    MetaType t = Combined({Setting(Dimmer, 0, {}), Setting(Gobo, 0, ActValRange(1, -1)), Setting(Strobe, 0, High)});
    t.ProcessData();
    EXPECT_EQ(t.warnings, L"    Warning: Warning: found combo escape setting set to function default - removing\n");
    ASSERT_EQ(t.invalidCombos.size(), 1u);
    Lumadex::MetaSettingCombo const& combo = t.invalidCombos.front();
    // The higher priority value first, each with its range's index.
    ASSERT_EQ(combo.invalidSettings.size(), 2u);
    EXPECT_EQ(combo.invalidSettings.front().funcId, Strobe);
    EXPECT_EQ(combo.invalidSettings.front().rangeId, 1u);
    EXPECT_EQ(combo.invalidSettings.back().funcId, Dimmer);
    ASSERT_EQ(combo.escapeSettings.size(), 1u);
    EXPECT_EQ(combo.escapeSettings.front().funcId, Strobe);
    EXPECT_EQ(combo.escapeSettings.front().rangeId, 1u);
    for (unsigned int funcId : {Dimmer, Strobe}) {
        auto const& ranges = t.FindMetaParam(funcId)->metaParamFeatures.front().metaParamRanges;
        EXPECT_FALSE(ranges[0].isInInvalidCombo);
        EXPECT_TRUE(ranges[1].isInInvalidCombo);
    }
    // One driver for the twined pair; only the combination of both high is
    // marked, and it reports no clash.
    ASSERT_EQ(t.metaDmxDrivers.size(), 1u);
    std::vector<bool> marked;
    Lumadex::MetaDmxDriver const& driver = t.metaDmxDrivers[0];
    for (unsigned int c = 0; c < 4; ++c)
        marked.push_back(driver.metaGenerators[c * 2].isInvalidCombo &&
                         driver.metaGenerators[c * 2 + 1].isInvalidCombo);
    EXPECT_EQ(marked, (std::vector<bool>{false, false, false, true}));
}

TEST_F(MetaCombosTest, CombinationsNeedTwoWaysOut)
{
    // Both at their defaults, no escape setting, no slot: no way out.
    MetaType stuck = Combined({}, Low, Low);
    EXPECT_EQ(Thrown([&] { stuck.ProcessData(); }), L"Unescapable combo for function Strobe");
    // An escape setting of either function counts for it.
    MetaType escaped = Combined({Setting(Strobe, 0, High)}, Low, Low);
    EXPECT_EQ(Thrown([&] { escaped.ProcessData(); }), L"Unescapable combo for function Strobe");
    MetaType both = Combined({Setting(Strobe, 0, High), Setting(Dimmer, 0, High)}, Low, Low);
    EXPECT_NO_THROW(both.ProcessData());
    // A range that the feature does not have.
    MetaType unmatched = Combined({Setting(Strobe, 0, ActValRange(60, 10))});
    EXPECT_EQ(Thrown([&] { unmatched.ProcessData(); }), L"Couldn't match real world range value");
}

TEST_F(MetaCombosTest, QualifierKindsGiveTheirCombinations)
{
    MetaType t = IdentifiedDefinition(3);
    t.dmxInputRows.push_back(DmxRow(Dimmer, 0, Low, 0, 0, 127));
    t.dmxInputRows.push_back(DmxRow(Dimmer, 0, High, 0, 128, 255));
    Lumadex::DmxQualifier either;
    either.isOr = true;
    for (unsigned int funcId : {Strobe, Gobo, Prism})
        either.elements.push_back(QualifierEl(funcId, 0, {}));
    t.AddInvalidCombo(Dimmer, 0, High, either, {});
    // A repeat of the first two settings.
    Lumadex::DmxQualifier strobe;
    strobe.elements.push_back(QualifierEl(Strobe, 0, {}));
    t.AddInvalidCombo(Dimmer, 0, High, strobe, {});
    ASSERT_EQ(t.invalidCombos.size(), 4u);
    for (Lumadex::MetaSettingCombo const& c : t.invalidCombos)
        EXPECT_EQ(c.invalidSettings.size(), 2u);
    EXPECT_EQ(t.invalidCombos.back().invalidSettings.back().funcId, Strobe);

    // An AND qualifier of two elements is one combination of three settings.
    Lumadex::DmxQualifier all = either;
    all.isOr = false;
    all.elements.pop_back();
    MetaType andCombo = IdentifiedDefinition(1);
    andCombo.AddInvalidCombo(Dimmer, 0, High, all, {});
    ASSERT_EQ(andCombo.invalidCombos.size(), 1u);
    EXPECT_EQ(andCombo.invalidCombos.front().invalidSettings.size(), 3u);

    // Processed, the repeat goes, and the gobo's slots make its setting
    // escapable at the default where the strobe's is not.
    MetaType slotted = IdentifiedDefinition(3);
    slotted.dmxInputRows.push_back(DmxRow(Dimmer, 0, Low, 0, 0, 127));
    slotted.dmxInputRows.push_back(DmxRow(Dimmer, 0, High, 0, 128, 255));
    slotted.dmxInputRows.push_back(DmxRow(Strobe, 0, Low, 1, 0));
    slotted.dmxInputRows.push_back(DmxRow(Gobo, 0, ActValRange(0, -1), 2, 0));
    slotted.dmxInputRows.push_back(DmxRow(Gobo, 0, ActValRange(1, -1), 2, 10));
    slotted.ProcessDmxInputRows();
    slotted.CheckAndSortParams();
    Lumadex::DmxQualifier gobo;
    gobo.elements.push_back(QualifierEl(Gobo, 0, {}));
    slotted.AddInvalidCombo(Dimmer, 0, High, gobo, {});
    slotted.AddInvalidCombo(Dimmer, 0, High, gobo, {});
    slotted.ProcessInvalidCombos();
    ASSERT_EQ(slotted.invalidCombos.size(), 1u);
    EXPECT_EQ(slotted.invalidCombos.front().invalidSettings.front().funcId, Gobo);
    for (Lumadex::MetaParamRange const& r : slotted.FindMetaParam(Gobo)->metaParamFeatures.front().metaParamRanges)
        EXPECT_TRUE(r.isInInvalidCombo);
    slotted.AddInvalidCombo(Dimmer, 0, High, strobe, {});
    EXPECT_EQ(Thrown([&] { slotted.ProcessInvalidCombos(); }), L"Unescapable combo for function Strobe");
}

TEST_F(MetaCombosTest, DisplacedChannelsGetCleanupParameters)
{
    // The prism drives channels 1 to 3; the dimmer leads it and drives
    // channel 0 only.
    MetaType t = IdentifiedDefinition(4);
    t.dmxInputRows.push_back(DmxRow(Dimmer, 0, Low, 0, 0, 127));
    t.dmxInputRows.push_back(DmxRow(Dimmer, 0, High, 0, 128, 255));
    t.dmxInputRows.push_back(DmxRow(Prism, 0, ActValRange(0, 100 * Percent), 1, 10, 110));
    t.dmxInputRows.push_back(DmxRow(Prism, 0, ActValRange(0, 100 * Percent), 2, 7));
    t.dmxInputRows.push_back(DmxRow(Prism, 0, ActValRange(0, 100 * Percent), 3, 0, 0xFFFF));
    t.ProcessDmxInputRows();
    t.CheckAndSortParams();
    qor::vector<unsigned short> chans;
    t.GetUnassertedOnClearChans(chans);
    EXPECT_EQ(std::vector<unsigned short>(chans.begin(), chans.end()), (std::vector<unsigned short>{1, 2, 3}));

    t.ProcessData();
    // The third channel takes the third clean-up function, each the
    // prism's value at its default of 50 %: in 64 bits for the wide one.
    struct Expected {
        unsigned int funcId;
        unsigned short outRec;
        unsigned int value;
    };
    for (Expected const& e :
         {Expected{Cleanup + 1, 1, 60}, Expected{Cleanup + 2, 2, 7}, Expected{Cleanup + 3, 3, 32767}}) {
        MetaParam const* const cleanup = t.FindMetaParam(e.funcId);
        ASSERT_NE(cleanup, nullptr);
        EXPECT_EQ(cleanup->outRecIdxs, (qor::value_list<unsigned short>{e.outRec}));
        MetaDmxEntry const& entry = cleanup->metaParamFeatures.front().metaParamRanges[0].metaDmxEntries.front();
        EXPECT_EQ(entry.field1, e.value);
        EXPECT_EQ(entry.field2, MetaDmxEntry::FixedValue);
        // Out whenever the prism is in.
        EXPECT_TRUE(cleanup->IsMutexTo(Prism));
        EXPECT_FALSE(cleanup->IsMutexTo(Dimmer));
        EXPECT_FALSE(cleanup->hasNoOwnDriver);
    }
    EXPECT_EQ(t.metaDmxDrivers.size(), 5u);
}

TEST_F(MetaCombosTest, CleanupFailuresAreNamed)
{
    // A fourth channel needs a function the library lacks.
    MetaType four = IdentifiedDefinition(5);
    four.dmxInputRows.push_back(DmxRow(Dimmer, 0, Low, 0, 0));
    for (unsigned short c = 1; c <= 4; ++c)
        four.dmxInputRows.push_back(DmxRow(Prism, 0, ActValRange(0, 100 * Percent), c, 7));
    EXPECT_EQ(Thrown([&] { four.ProcessData(); }), L"Couldn't find necessary Cleanup function 4");

    // A channel nobody drives has no donor.
    MetaType orphan = IdentifiedDefinition(2);
    orphan.dmxInputRows.push_back(DmxRow(Dimmer, 0, Low, 0, 0));
    EXPECT_EQ(Thrown([&] { orphan.ProcessData(); }), L"MetaType::CreateCleanupFuncs() failed");
    EXPECT_EQ(orphan.errorText, L"Unable to create suitable cleanup function for dmx channel 2");

    // Unused channels need none; one beyond the footprint is refused.
    orphan.unusedChans.push_back(1);
    EXPECT_NO_THROW(orphan.ProcessData());
    orphan.unusedChans.push_back(2);
    EXPECT_EQ(Thrown([&] { orphan.ProcessData(); }), L"Channel offset 2 outside the footprint");
}

} // namespace
