// Show type generation from a processed definition.

#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "system/qorlib/exception.h"
#include "testsupport/lumadex/MetaDefinitions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Lumadex::DmxPatchPointId;
using Lumadex::MetaDmxDriver;
using Lumadex::MetaDmxGenerator;
using Lumadex::MetaType;
using testsupport::Ids;

// Owns both results of one generation, so that a test may look into them for as long as it keeps
// this object.
struct Made {
    std::unique_ptr<Lumadex::Type> head;
    std::unique_ptr<Lumadex::TypeBody> body;
};

Made Generate(MetaType const& t, qor::vector<unsigned int> const& ids)
{
    // MakeLumadexType returns its results through these two references. They start as null and are
    // wrapped straight after the call, before anything else can leave the function.
    Lumadex::Type* head = nullptr;
    Lumadex::TypeBody* body = nullptr;
    t.MakeLumadexType(head, body, ids);
    return {std::unique_ptr<Lumadex::Type>(head), std::unique_ptr<Lumadex::TypeBody>(body)};
}

// Three patch points, out records on the first and the last, two working
// drivers and two parameters: what generation reads, without processing.
MetaType Processed()
{
    MetaType t;
    t.name = L"Wash";
    // Several ids are wider than the stored fields on purpose, so that the head test can see the
    // high bits dropped.
    t.manuId = 0x12345;
    t.productId = 0xFFFFFFFF;
    t.zub2productId = 0x10007;
    t.configId = 0x1FF;
    t.firmwareId = 2;
    t.revisionId = 0x103;
    t.notes = L"RGBW";
    t.protocols.push_back(L"DMX");
    t.outputs = 0x102;
    t.personalityIDs = {L"std"};
    // Each patch point is a start offset and a footprint, and they join without gaps: 0 to 1, 2 to
    // 9 and 10 to 11. No output record uses the middle one.
    t.metaPatchPoints.push_back(Lumadex::MetaPatchPoint{0, 2});
    t.metaPatchPoints.push_back(Lumadex::MetaPatchPoint{2, 8});
    t.metaPatchPoints.push_back(Lumadex::MetaPatchPoint{10, 2});
    Lumadex::MetaDmxOutRec intensity;
    intensity.channelOffsets = {0};
    intensity.patchPointIdx = 0;
    t.outRecs.push_back(intensity);
    Lumadex::MetaDmxOutRec wide;
    // Offsets here count from the start of the whole fixture, so the first of them equals the
    // start of patch point 2.
    wide.channelOffsets = {10, 11};
    wide.patchPointIdx = 2;
    t.outRecs.push_back(wide);
    // The position in this list becomes the stored parameter index: function 44 is 0 and function
    // 45 is 1.
    t.metaParams.emplace_back().funcId = 44;
    t.metaParams.emplace_back().funcId = 45;

    // One input: its factor stays 1 whatever the working one says.
    t.metaDmxDrivers.push_back(MetaDmxDriver());
    MetaDmxDriver& single = t.metaDmxDrivers.back();
    // The pair is function id and factor. The 7 is out of place for a lone input, which makes it
    // visible whether it is carried over.
    single.driverInputs.push_back({45, 7});
    single.driverOutRecs = {1, 0};
    MetaDmxGenerator silent;
    silent.isNoValue = true;
    // A generator without a value should not pass its base on; 99 would show up in the stored one
    // if it did.
    silent.dmxBase = 99;
    MetaDmxGenerator falling;
    // Held as base 10, range 190 and inverted, on input 2.
    falling.SetValues(200, 10, 2);
    single.metaGenerators.push_back(silent);
    single.metaGenerators.push_back(falling);

    t.metaDmxDrivers.push_back(MetaDmxDriver());
    MetaDmxDriver& pair = t.metaDmxDrivers.back();
    pair.driverInputs.push_back({44, 1});
    // No parameter has function 99, so looking up its index must fail without stopping generation.
    pair.driverInputs.push_back({99, 3});
    pair.driverOutRecs = {0};
    MetaDmxGenerator fixed;
    // The base needs more than 16 bits, and an input is given although a fixed value has no use
    // for it.
    fixed.SetValues(0x12345, MetaDmxGenerator::Unset, 0);
    pair.metaGenerators.push_back(fixed);
    return t;
}

TEST(MetaMakeTypeTest, TheHeadTakesTheNarrowedIdentity)
{
    MetaType t = Processed();
    Made const made = Generate(t, Ids({500, 501}));
    Lumadex::Type const& head = *made.head;
    EXPECT_EQ(head.name, L"Wash");
    // The stored fields keep the low bits: 16 of them turn 0x12345 into 0x2345, and 8 of them turn
    // 0x1FF into 0xFF and 0x103 into 3.
    EXPECT_EQ(head.manuUid, 0x2345);
    EXPECT_EQ(head.prodUid, 0xFFFF);
    EXPECT_EQ(head.z2prodUid, 7);
    EXPECT_EQ(head.configUid, 0xFF);
    EXPECT_EQ(head.firmwareUid, 2);
    EXPECT_EQ(head.revisionUid, 3);
    EXPECT_EQ(head.outputsU, 2);
    EXPECT_EQ(head.notes, L"RGBW");
    EXPECT_EQ(head.protocols.size(), 1u);
    EXPECT_EQ(head.personalityIDs.count(L"std"), 1u);
    // Processed sets no status, so this is the default carried through.
    EXPECT_EQ(head.status, Lumadex::TypeStatus_Alpha);
    EXPECT_FALSE(head.isConventional);

    t.status = Lumadex::TypeStatus_User;
    EXPECT_EQ(Generate(t, Ids({500, 501})).head->status, Lumadex::TypeStatus_User);
}

TEST(MetaMakeTypeTest, TheBodyTakesTheDmxRecords)
{
    // Three ids are given for two parameters. A surplus is accepted and the first two are taken in
    // order, whereas too few are refused.
    Made const made = Generate(Processed(), Ids({500, 501, 502}));
    Lumadex::TypeBody const& body = *made.body;
    ASSERT_EQ(body.ownedParamIds.size(), 2u);
    EXPECT_EQ(body.ownedParamIds[0], 500u);
    EXPECT_EQ(body.ownedParamIds[1], 501u);
    Lumadex::DmxDrivers const& drivers = body.drivers.dmxDrivers;
    ASSERT_EQ(drivers.dmxPatchPoints.size(), 3u);
    std::vector<DmxPatchPointId> points;
    for (Lumadex::DmxPatchPoint const& p : drivers.dmxPatchPoints)
        points.push_back(p.dmxPatchPointId);
    // In this definition the first patch point is stored as Intensity and the other two as
    // Fixture; the output records below take the id of the patch point they name.
    EXPECT_EQ(points, (std::vector{DmxPatchPointId::Intensity, DmxPatchPointId::Fixture, DmxPatchPointId::Fixture}));
    EXPECT_EQ(drivers.dmxPatchPoints[1].dmxFootprint, 8u);
    ASSERT_EQ(drivers.dmxOutRecs.size(), 2u);
    EXPECT_EQ(drivers.dmxOutRecs[0].dmxPatchPointId, DmxPatchPointId::Intensity);
    EXPECT_EQ(drivers.dmxOutRecs[1].dmxPatchPointId, DmxPatchPointId::Fixture);
    // Low byte first, counted from 0 within the patch point: within its
    // footprint, and the channel the engine writes.
    EXPECT_EQ(std::vector<unsigned int>(drivers.dmxOutRecs[1].dmxChannelOffsets.begin(),
                                        drivers.dmxOutRecs[1].dmxChannelOffsets.end()),
              (std::vector<unsigned int>{1, 0}));

    ASSERT_EQ(drivers.dmxDriverVec.size(), 2u);
    Lumadex::DmxDriver const& single = drivers.dmxDriverVec[0];
    EXPECT_EQ(single.dmxDriverType, 0u);
    ASSERT_EQ(single.dmxDriverInputs.size(), 1u);
    // Function 45 is the second parameter, hence index 1.
    EXPECT_EQ(single.dmxDriverInputs[0].dmxParameterIndex, 1u);
    EXPECT_EQ(single.dmxDriverInputs[0].dmxFactor, 1u);
    ASSERT_EQ(single.dmxDriverOutputs.size(), 2u);
    // The output order of the working driver, record 1 before record 0, is kept.
    EXPECT_EQ(single.dmxDriverOutputs[0].dmxOutValId, 1u);
    ASSERT_EQ(single.dmxGenerators.size(), 2u);
    EXPECT_TRUE(single.dmxGenerators[0].isNoValue);
    // The working base of 99 is replaced by 0.
    EXPECT_EQ(single.dmxGenerators[0].dmxBase, 0);
    Lumadex::DmxGenerator const& falling = single.dmxGenerators[1];
    EXPECT_TRUE(falling.isInverted);
    EXPECT_EQ(falling.dmxBase, 10);
    EXPECT_EQ(falling.dmxRange, 190);
    EXPECT_EQ(falling.inputId, 2u);

    Lumadex::DmxDriver const& pair = drivers.dmxDriverVec[1];
    EXPECT_EQ(pair.dmxDriverInputs[0].dmxParameterIndex, 0u);
    // 0xFFFF marks an input whose function is not among the parameters.
    EXPECT_EQ(pair.dmxDriverInputs[1].dmxParameterIndex, 0xFFFFu);
    // With two inputs the working factor is carried, unlike the 7 of the single input.
    EXPECT_EQ(pair.dmxDriverInputs[1].dmxFactor, 3u);
    // A fixed value: base narrowed, no range, no input.
    EXPECT_EQ(pair.dmxGenerators[0].dmxBase, 0x2345);
    EXPECT_EQ(pair.dmxGenerators[0].dmxRange, 0);
    // The input 0 given to the working generator is dropped, since 0 would otherwise read as a
    // real input.
    EXPECT_EQ(pair.dmxGenerators[0].inputId, Lumadex::DmxGenerator::NoInput);

    EXPECT_TRUE(body.invalidSettingComboVec.empty());
    EXPECT_TRUE(body.escapeComboVec.empty());
    EXPECT_FALSE(body.pColourMatcher);
}

TEST(MetaMakeTypeTest, CombinationsAndTheMatcherAreCarried)
{
    MetaType t = Processed();
    Lumadex::MetaSettingCombo combo;
    Lumadex::MetaSettingComboEl setting;
    setting.funcId = 44;
    setting.featureId = 1;
    setting.rangeId = 2;
    combo.invalidSettings.push_back(setting);
    // The same object is changed and added again: the second entry differs from the first by this
    // flag, and the escape setting below inherits it.
    setting.isTouched = true;
    combo.invalidSettings.push_back(setting);
    setting.funcId = 45;
    combo.escapeSettings.push_back(setting);
    t.invalidCombos.push_back(combo);
    t.colourMatcher.reset(new Lumadex::CMYColourMatcher());

    Made const first = Generate(t, Ids({1, 2}));
    ASSERT_EQ(first.body->invalidSettingComboVec.size(), 1u);
    ASSERT_EQ(first.body->invalidSettingComboVec[0].size(), 2u);
    // Index 1 is the touched copy, so the flag is checked along with the three ids.
    Lumadex::SettingComboEl const& stored = first.body->invalidSettingComboVec[0][1];
    EXPECT_EQ(stored.funcId, 44u);
    EXPECT_EQ(stored.featureId.id, 1u);
    EXPECT_EQ(stored.paramRangeId.id, 2u);
    EXPECT_TRUE(stored.isTouched);
    // Invalid and escape settings are stored in two separate lists; the same index in both belongs
    // to one combination.
    ASSERT_EQ(first.body->escapeComboVec[0].size(), 1u);
    EXPECT_EQ(first.body->escapeComboVec[0][0].funcId, 45u);

    // Each generation gets a matcher of its own; the definition keeps its.
    ASSERT_TRUE(first.body->pColourMatcher);
    EXPECT_EQ(first.body->pColourMatcher->kind, Lumadex::ColourMatcherType_Cmy);
    Made const second = Generate(t, Ids({1, 2}));
    ASSERT_TRUE(second.body->pColourMatcher);
    // Both results are still alive here, so different addresses prove two objects and not a reused
    // allocation.
    EXPECT_NE(second.body->pColourMatcher.get(), first.body->pColourMatcher.get());
    EXPECT_TRUE(t.colourMatcher);
}

TEST(MetaMakeTypeTest, BadInputIsRefusedBeforeAnythingIsMade)
{
    struct Case {
        // A plain function pointer is enough because the lambdas capture nothing; they work on the
        // definition and ids passed to them.
        void (*spoil)(MetaType&, qor::vector<unsigned int>&);
        wchar_t const* text;
    };
    // Each case spoils one thing. The limits follow from Processed: status ends at 3, two
    // parameters need two ids, and with three patch points the highest index is 2.
    Case const cases[] = {
        {[](MetaType& t, qor::vector<unsigned int>&) { t.status = static_cast<Lumadex::TypeStatus>(4); },
         L"Type status 4 is not one of 0 to 3"},
        {[](MetaType&, qor::vector<unsigned int>& ids) { ids = Ids({1}); }, L"1 parameter ids given for 2 parameters"},
        {[](MetaType& t, qor::vector<unsigned int>&) { t.outRecs[1].patchPointIdx = 3; },
         L"Output record 1 names patch point 3 of 3"},
        {[](MetaType& t, qor::vector<unsigned int>&) {
             // Patch point 2 starts at 10, so offset 9 would become -1 when counted within it.
             t.outRecs[1].channelOffsets = {9, 10};
         },
         L"Output record 1 has channel offset 9 below its patch point's start 10"},
    };
    for (Case const& c : cases) {
        // A fresh definition for each case keeps one fault from hiding the next.
        MetaType t = Processed();
        qor::vector<unsigned int> ids = Ids({1, 2});
        c.spoil(t, ids);
        Lumadex::Type* head = nullptr;
        Lumadex::TypeBody* body = nullptr;
        EXPECT_EQ(testsupport::ThrownText<qor::exception>([&] { t.MakeLumadexType(head, body, ids); }), c.text);
        // The references stay null after a throw, so the caller has nothing to free and plain
        // pointers do here.
        EXPECT_EQ(head, nullptr);
        EXPECT_EQ(body, nullptr);
    }
}

} // namespace
