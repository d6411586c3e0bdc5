// The fixture-type compiler's checks over every mode of QLC+'s fixture
// library, converted when the test runs.

#include "lightinglayer/lumadex/library/lumadex_meta_param_iterator.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "system/qorlib/exception.h"
#include "testsupport/lumadex/DriverEvaluation.h"
#include "testsupport/lumadex/MetaDefinitions.h"
#include "testsupport/lumadex/QlcFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>

namespace {

using testsupport::QlcMode;

// Supplies the show that both the checks and the compilation work against. The fixture library
// isn't cached here: each test converts it again, so changes a test makes to its definitions, such
// as sorting ranges or setting ids, don't reach another test.
class QlcFixtureTest : public testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, and GoogleTest then leaves out the test body, so a
        // machine without the library reports a skip instead of failing on an empty list of modes.
        if (!std::filesystem::is_directory(testsupport::QlcFixtureDir))
            GTEST_SKIP() << "no " << testsupport::QlcFixtureDir << " (scripts/install-deps installs qlcplus-data)";
        // The functions that converted parameters refer to by id go in before the show is opened.
        testsupport::AddQlcFunctions(show);
        show.Open();
    }

    testsupport::CompilerShow show;
};

TEST_F(QlcFixtureTest, EveryModeConvertsAndPassesTheChecks)
{
    std::vector<std::string> unread;
    std::vector<QlcMode> modes = testsupport::ConvertQlcFixtures(testsupport::QlcFixtureDir, unread);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(unread.empty()) << unread.front();
    // A floor on the number of modes, since the loop below would pass without checking anything if
    // the conversion returned none.
    EXPECT_GT(modes.size(), 1000u);
    unsigned int checked = 0;
    for (QlcMode& m : modes) {
        Lumadex::MetaType& t = m.definition;
        SCOPED_TRACE(m.file + " " + std::string(m.mode.begin(), m.mode.end()));
        // An ASSERT in this loop returns from the whole test, so the modes after the failing one
        // go unchecked; an EXPECT records the failure and carries on.
        ASSERT_EQ(t.metaPatchPoints.size(), 1u);
        // Unused channels and the channels of all records must fit into the footprint together. A
        // mode of 6 channels with one unused may therefore have at most 5 channels in its records.
        unsigned int channels = t.unusedChans.size();
        for (Lumadex::MetaDmxOutRec const& rec : t.outRecs)
            channels += rec.channelOffsets.size();
        EXPECT_LE(channels, t.dmxFootprint);
        EXPECT_EQ(t.metaParams.size(), t.outRecs.size());
        // All parameters are checked and sorted in a pass of their own, which may change them; the
        // second pass only reads the finished definition.
        try {
            for (Lumadex::MetaParam& param : t.metaParams)
                param.CheckAndSort(t);
            for (Lumadex::MetaParam const& param : t.metaParams) {
                Lumadex::Parameter* made = nullptr;
                param.MakeLumadexParameter(t, made);
                // The call hands back a raw pointer through its argument. Taking ownership at once
                // frees the parameter even when the ASSERT below returns early.
                std::unique_ptr<Lumadex::Parameter> const parameter(made);
                ASSERT_EQ(parameter->paramFeatures.size(), 1u);
                // The made parameter has one feature, so its ranges are counted against those of
                // the definition's first feature.
                EXPECT_EQ(parameter->paramFeatures[0].paramRanges.size(),
                          param.metaParamFeatures.front().metaParamRanges.size());
            }
        } catch (qor::exception const& e) {
            // An exception becomes a failure of this mode only, and the loop goes on. The wide
            // text is narrowed character by character, which keeps ASCII readable.
            std::wstring const text = e.gwhat();
            ADD_FAILURE() << std::string(text.begin(), text.end());
        }
        EXPECT_TRUE(t.warnings.empty()) << std::string(t.warnings.begin(), t.warnings.end());
        ++checked;
    }
    EXPECT_EQ(checked, modes.size());
}

TEST_F(QlcFixtureTest, AModeBecomesRecordsAndParameters)
{
    std::vector<std::string> unread;
    std::vector<QlcMode> modes =
        testsupport::ConvertQlcFixtures(std::string(testsupport::QlcFixtureDir) + "/AGPtek", unread);
    // Matched by its ending, so whatever path precedes the file name doesn't matter. The first
    // mode of that file is the one examined.
    auto const ball = std::find_if(modes.begin(), modes.end(), [](QlcMode const& m) {
        return m.file.ends_with("AGPtek-RGB-6ch-crystal-ball.qxf");
    });
    ASSERT_NE(ball, modes.end());
    Lumadex::MetaType& t = ball->definition;
    EXPECT_EQ(t.dmxFootprint, 6u);
    ASSERT_EQ(t.outRecs.size(), 6u);
    // The displayed number counts from 1: the record at index 5 shows as 6.
    EXPECT_EQ(t.outRecs[5].Display(), L"6");
    // The strobe channel: three capabilities from DMX 0, 6 and 251.
    Lumadex::MetaParam& strobe = t.metaParams.front();
    EXPECT_EQ(strobe.funcId, testsupport::QlcSlotFunc);
    strobe.CheckAndSort(t);
    std::vector<unsigned int> dmx;
    for (Lumadex::MetaParamRange const& r : strobe.metaParamFeatures.front().metaParamRanges)
        dmx.push_back(r.MinDmxVal(0));
    EXPECT_EQ(dmx, (std::vector<unsigned int>{0, 6, 251}));
    // The red channel: a continuous function over the whole DMX range.
    Lumadex::MetaParam const& red = *std::next(t.metaParams.begin());
    EXPECT_EQ(red.funcId, testsupport::QlcContinuousFunc + 1);
    Lumadex::MetaDmxEntry const& entry = red.metaParamFeatures.front().metaParamRanges[0].metaDmxEntries.front();
    // field1 and field2 are the first and last DMX value of the entry, here the full 8 bits of a
    // single channel.
    EXPECT_EQ(entry.field1, 0u);
    EXPECT_EQ(entry.field2, 255u);

    // Coarse and fine: one record of two channels and one entry over 16 bits.
    std::vector<QlcMode> all = testsupport::ConvertQlcFixtures(testsupport::QlcFixtureDir, unread);
    // The loop skips every parameter without a two-channel record, so this flag proves that at
    // least one such parameter was met and checked.
    bool sixteen = false;
    for (QlcMode const& m : all) {
        for (Lumadex::MetaParam const& p : m.definition.metaParams) {
            // A parameter refers to its records by index into the outRecs of its own definition.
            Lumadex::MetaDmxOutRec const& rec = m.definition.outRecs[p.outRecIdxs.front()];
            if (rec.channelOffsets.size() != 2)
                continue;
            Lumadex::MetaParamRange const& range = p.metaParamFeatures.front().metaParamRanges[0];
            ASSERT_EQ(range.metaDmxEntries.size(), 1u);
            // Two channels give 256 * 256 = 65536 values, so the last one is 0xFFFF in a single
            // entry, not one entry of 255 for each channel.
            EXPECT_EQ(range.metaDmxEntries.front().field2, 0xFFFFu);
            EXPECT_LT(rec.channelOffsets.front(), rec.channelOffsets.back());
            sixteen = true;
        }
    }
    EXPECT_TRUE(sixteen);
}

// The whole pipeline over every mode: each compiles or names its fault,
// every driver puts each range's own first DMX value out at the range's
// start, and a second run gives the same data.
TEST_F(QlcFixtureTest, EveryModeCompilesIntoDriversThatPlayItsValues)
{
    std::vector<std::string> unread;
    std::vector<QlcMode> modes = testsupport::ConvertQlcFixtures(testsupport::QlcFixtureDir, unread);
    // Counts faults by the start of their message, up to the first digit or line break. Messages
    // that differ only in a number after the same words share a key; a message with neither is
    // kept whole, as substr accepts npos as a length.
    std::map<std::wstring, unsigned int> faults;
    unsigned int compiled = 0;
    for (QlcMode& m : modes) {
        Lumadex::MetaType& t = m.definition;
        SCOPED_TRACE(m.file + " " + std::string(m.mode.begin(), m.mode.end()));
        t.manuId = 1;
        t.productId = 2;
        t.configId = 3;
        t.revisionId = 4;
        try {
            t.ProcessData();
        } catch (qor::exception const& e) {
            std::wstring const text = e.gwhat();
            EXPECT_FALSE(text.empty());
            ++faults[text.substr(0, text.find_first_of(L"0123456789\n"))];
            // A mode that doesn't compile is counted, not failed; the checks below need processed
            // data, so it is left here.
            continue;
        }
        ++compiled;
        testsupport::QlcType const made = testsupport::MakeQlcType(t);
        // This refers into the body that `made` holds, so `made` has to live until the end of the
        // iteration.
        Lumadex::DmxDrivers const& drivers = made.body->drivers.dmxDrivers;
        ASSERT_EQ(drivers.Fault(), nullptr);

        // Runs along with the parameters: each driver's single input must name the position of its
        // parameter in the definition, 0 for the first, 1 for the second.
        unsigned int position = 0;
        for (Lumadex::MetaParam const& param : t.metaParams) {
            ASSERT_LT(param.dmxDriverId, drivers.dmxDriverVec.size());
            Lumadex::DmxDriver const& driver = drivers.dmxDriverVec[param.dmxDriverId];
            ASSERT_EQ(driver.dmxDriverInputs.size(), 1u);
            EXPECT_EQ(driver.dmxDriverInputs[0].dmxParameterIndex, position++);
            // Counts on through all features of the parameter and doesn't restart for each one.
            // With features of 2 and 3 ranges, the second feature's ranges are 2, 3 and 4.
            std::uint32_t rangeIndex = 0;
            for (Lumadex::MetaParamFeature const& feature : param.metaParamFeatures)
                for (Lumadex::MetaParamRange const& range : feature.metaParamRanges) {
                    auto const out = testsupport::EvaluateDriver(driver, {rangeIndex++}, {0});
                    ASSERT_EQ(out.size(), driver.dmxDriverOutputs.size());
                    for (unsigned int j = 0; j < out.size(); ++j) {
                        // Outputs are matched to entries by record index, because nothing here
                        // requires the two lists to be in the same order.
                        auto const outRec = static_cast<unsigned short>(driver.dmxDriverOutputs[j].dmxOutValId);
                        auto const entry =
                            std::find_if(range.metaDmxEntries.begin(), range.metaDmxEntries.end(),
                                         [outRec](Lumadex::MetaDmxEntry const& e) { return e.outRecIdx == outRec; });
                        ASSERT_NE(entry, range.metaDmxEntries.end());
                        // An output may be without a value, so this has to stop the test before
                        // the optional is dereferenced.
                        ASSERT_TRUE(out[j].has_value());
                        EXPECT_EQ(unsigned{*out[j]}, entry->field1);
                        if (entry->IsContinuous()) {
                            EXPECT_LE(unsigned{*out[j]}, entry->field2);
                        }
                    }
                }
        }

        // The text is taken before the second run, which works on the already processed
        // definition. Results left over or appended to by a second ProcessData would change it.
        std::string const first = testsupport::WorkingDataText(t);
        t.ProcessData();
        EXPECT_EQ(testsupport::WorkingDataText(t), first);
    }
    for (auto const& [text, count] : faults)
        std::cout << count << " modes: " << std::string(text.begin(), text.end()) << "\n";
    std::cout << compiled << " of " << modes.size() << " modes compiled\n";
    // Faults alone don't fail the test, but at least one mode has to get through the driver
    // checks.
    EXPECT_GT(compiled, 0u);
}

} // namespace
