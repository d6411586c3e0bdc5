/*
 * Exercises Function::Merge, which brings one function and the units its features use from a
 * library into a show. A test stores its functions in the two copies, opens them, runs the merge
 * and then reads the outcome from the session's objects, the texts the progress recorded, the edit
 * counts or the log. The fixture gives the units both sides share a different range in the library
 * than in the show, so a merged unit can be told from an untouched one.
 */
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"

#include "testsupport/lumadex/LibraryCopy.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lumadex::Feature;
using Lumadex::Function;
using Lumadex::Kind;
using Lumadex::Unit;
using Calls = std::vector<std::string>;

constexpr unsigned int functionMergeGobo = 40;

// A function whose features are named by the letters, each of the unit
// `units` gives at the same position (Unit::NoUnit for none).
Function* Made(wchar_t const* name, std::wstring const& features, std::vector<unsigned int> const& units)
{
    // The last argument asks for no ready-made features, so the function holds exactly those
    // pushed below. `units` is indexed without a check and must be at least as long as `features`.
    auto* function = new Function(name, Kind::Beam, 0, 0);
    for (std::size_t i = 0; i < features.size(); ++i) {
        Feature feature;
        if (units[i] == Unit::NoUnit)
            feature.name = std::wstring(1, features[i]).c_str();
        else
            feature.Set(std::wstring(1, features[i]).c_str(), units[i], 0);
        function->features.push_back(feature);
    }
    return function;
}

// The default range of 100 is what the show's units get; the fixture passes 200 for the library's,
// and tests read the range back to see whose data won.
Unit* Named(wchar_t const* name, int range = 100)
{
    return new Unit(name, L"", 0, range);
}

// Starts with units 0 to 2 on both sides, ranged 200 in the library and 100 in the show. SetUp
// leaves Open to the tests, because they still have functions and further units to store first.
class FunctionMergeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (unsigned int id = 0; id < 3; ++id) {
            std::wstring const name = L"U" + std::to_wstring(id);
            m_copy.InLibrary(Unit::ArrayId, id, Named(name.c_str(), 200));
            m_copy.InShow(Unit::ArrayId, id, Named(name.c_str()));
        }
        // In the library alone, so a feature on unit 3 makes the merge copy a unit instead of
        // updating one.
        m_copy.InLibrary(Unit::ArrayId, 3, Named(L"U3"));
    }
    // Looks the function up anew at each call, so it reflects the latest merge. The reference
    // tests false when the session has no such function.
    Comm::ConstObjectRef<Function> Merged(unsigned int id) const
    {
        return m_copy.InSession<Function>(Function::ArrayId, id);
    }

    testsupport::LibraryCopy m_copy;
    testsupport::RecordingProgress m_progress;
    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedNoFloodControl const m_unlimited;
};

TEST_F(FunctionMergeTest, AFunctionTheShowLacksArrivesWithItsUnitsQuietly)
{
    auto* source = Made(L"Gobo", L"ab", {1, 3});
    source->features[0].pAbstractData = qor::ptr<Lumadex::AbstractFeatureData>(new Lumadex::AbstractFeatureData);
    m_copy.InLibrary(Function::ArrayId, functionMergeGobo, source);
    m_copy.Open();
    EXPECT_TRUE(Function::Merge(functionMergeGobo, m_copy.Library(), m_copy.Show(), m_progress));
    EXPECT_EQ(m_progress.Calls(), Calls{"text 0 Copying Function Gobo"});
    ASSERT_TRUE(Merged(functionMergeGobo));
    EXPECT_EQ(Merged(functionMergeGobo)->features.size(), 2u);
    // Its own duplicate of the range data; the library keeps its own.
    EXPECT_NE(Merged(functionMergeGobo)->features[0].pAbstractData.get(), source->features[0].pAbstractData.get());
    EXPECT_TRUE(source->features[0].pAbstractData);
    EXPECT_EQ(m_copy.InSession<Unit>(Unit::ArrayId, 3)->name, L"U3");
    // Unit 1 was in the show with range 100. The 200 shows that copying a whole function also
    // updates the units it shares, though no unit text was recorded.
    EXPECT_EQ(m_copy.InSession<Unit>(Unit::ArrayId, 1)->actRange.data, 200);
}

TEST_F(FunctionMergeTest, FurtherFeaturesAreAppendedAfterThoseBothSidesHave)
{
    // Features pair up by position, not by name: v meets a, w meets b and x meets c. The show
    // keeps its own three with their names, and y and z at positions 3 and 4 are appended, giving
    // 3 + 2 = 5. Unit 0 comes up again with z but is not reported a second time.
    m_copy.InLibrary(Function::ArrayId, functionMergeGobo, Made(L"Gobo", L"vwxyz", {0, 1, 2, 3, 0}));
    m_copy.InShow(Function::ArrayId, functionMergeGobo, Made(L"Show gobo", L"abc", {0, 1, Unit::NoUnit}));
    m_copy.Open();
    EXPECT_TRUE(Function::Merge(functionMergeGobo, m_copy.Library(), m_copy.Show(), m_progress));
    // Feature c has no unit: nothing to merge there.
    EXPECT_EQ(m_progress.Calls(),
              (Calls{"text 0 Merging Function Gobo", "text 0 Updating Feature a", "text 0 Merging unit U0",
                     "text 0 Updating Feature b", "text 0 Merging unit U1", "text 0 Adding Feature y",
                     "text 0 Copying unit U3", "text 0 Adding Feature z"}));
    Comm::ConstObjectRef<Function> const merged = Merged(functionMergeGobo);
    ASSERT_EQ(merged->features.size(), 5u);
    EXPECT_EQ(merged->name, L"Show gobo");
    EXPECT_EQ(merged->features[2].name, L"c");
    EXPECT_EQ(merged->features[3].name, L"y");
    EXPECT_EQ(merged->features[4].name, L"z");
}

TEST_F(FunctionMergeTest, AShowFunctionWithMoreFeaturesIsReadNotTaken)
{
    m_copy.InLibrary(Function::ArrayId, functionMergeGobo, Made(L"Gobo", L"a", {1}));
    // Unit 7 is the show's own: the library has nothing to merge it with.
    m_copy.InShow(Unit::ArrayId, 7, Named(L"Own"));
    m_copy.InShow(Function::ArrayId, functionMergeGobo, Made(L"Gobo", L"ab", {1, 7}));
    m_copy.Open();
    EXPECT_TRUE(Function::Merge(functionMergeGobo, m_copy.Library(), m_copy.Show(), m_progress));
    // With no feature to add, the show's function is not edited at all. The one unit edit is unit
    // 1, raised from 100 to 200; unit 7 is not touched.
    EXPECT_EQ(m_copy.Edits(Function::ArrayId), 0u);
    EXPECT_EQ(m_copy.InSession<Unit>(Unit::ArrayId, 1)->actRange.data, 200);
    EXPECT_EQ(m_copy.Edits(Unit::ArrayId), 1u);
}

TEST_F(FunctionMergeTest, TheAssociateAndTheBuddyComeFirstWhenTheShowLacksThem)
{
    // This local pointer hides the constant of the same name, which is why the ID is written as 40
    // in this test.
    auto* functionMergeGobo = Made(L"Gobo", L"a", {0});
    functionMergeGobo->associateFuncId = 41;
    functionMergeGobo->pGroupInfo = qor::ptr<Lumadex::FunctionGroupInfo>(new Lumadex::FunctionGroupInfo);
    functionMergeGobo->pGroupInfo->buddyId = 42;
    m_copy.InLibrary(Function::ArrayId, 40, functionMergeGobo);
    auto* associate = Made(L"Rotate", L"a", {0});
    // Followed one level only.
    associate->associateFuncId = 43;
    m_copy.InLibrary(Function::ArrayId, 41, associate);
    m_copy.InLibrary(Function::ArrayId, 42, Made(L"Buddy", L"a", {0}));
    // Already in the show, so the buddy is not merged again: the two edits counted below are
    // functions 41 and 40, in that order.
    m_copy.InShow(Function::ArrayId, 42, Made(L"Buddy", L"a", {0}));
    m_copy.Open();
    EXPECT_TRUE(Function::Merge(40, m_copy.Library(), m_copy.Show(), m_progress));
    EXPECT_EQ(m_progress.Calls(), (Calls{"text 0 Copying Function Rotate", "text 0 Copying Function Gobo"}));
    EXPECT_TRUE(Merged(41));
    EXPECT_FALSE(Merged(43));
    EXPECT_EQ(m_copy.Edits(Function::ArrayId), 2u);
}

TEST_F(FunctionMergeTest, FailuresAndCancellation)
{
    m_copy.InLibrary(Function::ArrayId, functionMergeGobo, Made(L"Gobo", L"ab", {0, 9}));
    m_copy.Open();
    // A cancelled merge returns false before it writes any text. The list is therefore still empty
    // for the missing ID below, which needs no Clear first.
    m_progress.SetCancelled(true);
    EXPECT_FALSE(Function::Merge(functionMergeGobo, m_copy.Library(), m_copy.Show(), m_progress));
    EXPECT_TRUE(m_progress.Calls().empty());
    m_progress.SetCancelled(false);

    EXPECT_FALSE(Function::Merge(99, m_copy.Library(), m_copy.Show(), m_progress));
    EXPECT_EQ(m_progress.Calls(), Calls{"text 2 Function object for ID 99 not found in source database library"});
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Function object for ID 99 not found in source database library"), 1u);

    // Unit 9 is nowhere, nor 4 on the way down to it: the function stays
    // added, the copy fails.
    m_progress.Clear();
    EXPECT_FALSE(Function::Merge(functionMergeGobo, m_copy.Library(), m_copy.Show(), m_progress));
    EXPECT_TRUE(Merged(functionMergeGobo));
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Unit object for ID 4 not found in source database library"), 1u);
    // Unit 3 was copied before 4 failed: a failed merge keeps what it had already brought over.
    EXPECT_EQ(m_copy.InSession<Unit>(Unit::ArrayId, 3)->name, L"U3");

    // Has no arrays, and serves first as source and then as target. Its name is set because the
    // messages quote it, and both texts gather in one list as nothing clears it in between.
    qor::counted_ref<testsupport::MemoryDatabase> const bare(new testsupport::MemoryDatabase(0, false));
    bare->SetName(L"bare");
    m_progress.Clear();
    EXPECT_FALSE(Function::Merge(functionMergeGobo, *bare, m_copy.Show(), m_progress));
    EXPECT_FALSE(Function::Merge(functionMergeGobo, m_copy.Library(), *bare, m_progress));
    EXPECT_EQ(m_progress.Calls(), (Calls{"text 2 Function array not found in source database bare",
                                         "text 2 Function array not found in target database bare"}));
}

} // namespace
