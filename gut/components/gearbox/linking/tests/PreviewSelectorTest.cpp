/*
 * Pins how preview nodes are found from a type id, a fixture id or a tree. Each test reads small
 * server trees in which //Product links types and fixtures and //FunctionPreview holds the
 * previews by key. A search by type gives a list over the servers, while one by fixture gives a
 * single node, so the order of the servers decides its answer. The closing tests cover the debug
 * lines, an empty store and a tree built by hand.
 */
#include "gearbox/linking/preview_selector.h"

#include "gearbox/linking/linking_log.h"
#include "gearbox/linking/tests/ServerTrees.h"

#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include "gearbox/model/tree_node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using GearBox::PreviewSelector;
using GearBox::TreeNode;

// A null entry becomes "(null)", so a list holding one fails its comparison instead of being
// dereferenced.
std::vector<std::string> PreviewPaths(std::vector<TreeNode::Ptr> const& nodes)
{
    std::vector<std::string> paths;
    for (TreeNode::Ptr const& node : nodes)
        paths.push_back(node ? std::string(node->GetAbsolutePath()) : std::string("(null)"));
    return paths;
}

// The media key, 299:0,300:0.
Lumadex::FuncPreviewKey MediaKey()
{
    // Each function is written as its id, a colon and its feature id, and the two are joined by a
    // comma in this order.
    Lumadex::FuncRef first;
    first.m_funcId = 299;
    first.m_featureId.id = 0;
    Lumadex::FuncRef second;
    second.m_funcId = 300;
    second.m_featureId.id = 0;
    return {first, second};
}

// Servers 0, 1 and 2 link show type 10 and fixture 101; 0 and 1 offer the
// media preview, 2 does not; server 3 knows type 11 only and has no
// function-preview branch.
class PreviewSelectorTest : public linkingtest::ServerTrees {
protected:
    void SetUp() override
    {
        AddServers(4);
        for (std::size_t i = 0; i < 3; ++i) {
            Set(i, "//Product/10/TypeId", "10");
            Set(i, "//Product/10/101/FixtureId", "101");
            Set(i, "//FunctionPreview/Status", "Ready");
        }
        Set(0, "//FunctionPreview/299:0,300:0/1/Name", "Clips");
        Set(1, "//FunctionPreview/299:0,300:0/2/Name", "Loops");
        Set(1, "//FunctionPreview/119:0/1/Name", "Masks");
        Set(3, "//Product/11/TypeId", "11");
        // Three near misses: a FixtureId that is no number, an Id below a branch without a type,
        // and a number under a key other than FixtureId. None of them may link a fixture.
        Set(3, "//Product/11/5/FixtureId", "abc");
        Set(3, "//Product/Kestrine/Fixture/Id", "7");
        Set(3, "//Product/11/6/Other", "6");
    }

    PreviewSelector const selector;
};

TEST_F(PreviewSelectorTest, ATypesPreviewIsTheKeysNodeOfEveryServerKnowingIt)
{
    std::vector<TreeNode::Ptr> const found = selector.FindByTypeId(10, MediaKey());
    // Server 2 knows type 10 too, but without a node for the key it adds nothing to the list, not
    // even a null.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], Node(0, "//FunctionPreview/299:0,300:0"));
    EXPECT_EQ(found[1], Node(1, "//FunctionPreview/299:0,300:0"));
    EXPECT_TRUE(selector.FindByTypeId(11, MediaKey()).empty()) << "server 3 has no such preview";
    EXPECT_TRUE(selector.FindByTypeId(12, MediaKey()).empty());
}

TEST_F(PreviewSelectorTest, AFixturesPreviewIsTheLastServersThatHasIt)
{
    EXPECT_EQ(selector.FindByFixtureId(101, MediaKey()), Node(1, "//FunctionPreview/299:0,300:0"))
        << "server 2 links the fixture too but lacks the node";
    // With the node now on server 2 as well, the answer moves there from server 1.
    Set(2, "//FunctionPreview/299:0,300:0/3/Name", "Late");
    EXPECT_EQ(selector.FindByFixtureId(101, MediaKey()), Node(2, "//FunctionPreview/299:0,300:0"));
    EXPECT_EQ(selector.FindByFixtureId(102, MediaKey()), nullptr);
}

TEST_F(PreviewSelectorTest, OnlyAWholeNumberInAFixtureIdLeafOfATypeBranchLinks)
{
    // Server 3 gets the preview first, so a null below can only come from the missing link and not
    // from a missing node.
    Set(3, "//FunctionPreview/299:0,300:0/1/Name", "Clips");
    EXPECT_EQ(selector.FindByFixtureId(0, MediaKey()), nullptr) << "\"abc\" is no fixture 0";
    EXPECT_EQ(selector.FindByFixtureId(7, MediaKey()), nullptr) << "product information links nothing";
    EXPECT_EQ(selector.FindByFixtureId(6, MediaKey()), nullptr) << "a leaf of another key";
    Set(3, "//Product/11/5/FixtureId", "5");
    EXPECT_EQ(selector.FindByFixtureId(5, MediaKey()), Node(3, "//FunctionPreview/299:0,300:0"));
}

TEST_F(PreviewSelectorTest, AnEmptyKeyNamesTheFunctionPreviewBranchItself)
{
    // Without a key the path ends at the branch, which server 2 has through its Status leaf alone;
    // as the last server with it, it gives the answer.
    EXPECT_EQ(selector.FindByFixtureId(101, {}), Node(2, "//FunctionPreview"));
    EXPECT_EQ(PreviewPaths(selector.FindByTypeId(10, {})),
              (std::vector<std::string>{"//FunctionPreview", "//FunctionPreview", "//FunctionPreview"}));
}

TEST_F(PreviewSelectorTest, ATreesPreviewsAreItsFunctionPreviewChildrenInKeyOrder)
{
    // The children are taken as they are, the Status leaf included. Digits sort before letters, so
    // it comes last.
    EXPECT_EQ(PreviewPaths(selector.FindFunctionPreviews(Root(1))),
              (std::vector<std::string>{"//FunctionPreview/119:0", "//FunctionPreview/299:0,300:0",
                                        "//FunctionPreview/Status"}));
    // Starts deep inside Product and still reaches the preview branch of the same tree.
    EXPECT_EQ(PreviewPaths(selector.FindFunctionPreviews(Node(0, "//Product/10/101"))),
              (std::vector<std::string>{"//FunctionPreview/299:0,300:0", "//FunctionPreview/Status"}));
    EXPECT_TRUE(selector.FindFunctionPreviews(Root(3)).empty());
    EXPECT_TRUE(selector.FindFunctionPreviews(nullptr).empty());
}

TEST_F(PreviewSelectorTest, TheWalksLogTheirStepsAtDebugUnderPreview)
{
    GearBox::PreviewLogContext();
    testsupport::ScopedLogRecorder const recorder;
    testsupport::ScopedLogMask const debug("GearBox.Preview", Os::Log::All);
    selector.FindByFixtureId(101, MediaKey());
    std::size_t lines = 0;
    for (testsupport::LogRecord const& record : recorder->Records())
        if (record.context == "GearBox.Preview") {
            ++lines;
            EXPECT_EQ(record.severity, Os::Log::Debug);
        }
    // Servers 0 to 2 have one leaf each with 101 and server 3 has the one with abc, which makes
    // four. All are read, as the search does not stop at a match.
    EXPECT_EQ(lines, 1u + 4 + 4) << "the entry, one line a server, one a FixtureId leaf";
    EXPECT_EQ(recorder->Count(Os::Log::Debug, "PreviewSelector::FindByFixtureId fixtureId value 101 raw 101"), 3u);
    EXPECT_EQ(recorder->Count(Os::Log::Debug, "PreviewSelector::FindByFixtureId fixtureId value 0 raw abc"), 1u);
}

class NoPreviewServersTest : public linkingtest::ServerTrees {};

TEST_F(NoPreviewServersTest, WithoutServersThereIsNoPreview)
{
    PreviewSelector const selector;
    EXPECT_TRUE(selector.FindByTypeId(10, MediaKey()).empty());
    EXPECT_EQ(selector.FindByFixtureId(101, MediaKey()), nullptr);
}

// A tree no object of the store owns is walked as it is.
TEST(PreviewSelectorTreeTest, AHandBuiltTreeIsReadWithoutAnOwner)
{
    TreeNode::Ptr const root = std::make_shared<TreeNode>();
    root->SetValue(qor::cstring("//FunctionPreview/258:0/1/Name"), qor::cstring("Objects"), true);
    EXPECT_EQ(PreviewPaths(PreviewSelector().FindFunctionPreviews(root->Find(qor::cstring("//FunctionPreview")))),
              std::vector<std::string>{"//FunctionPreview/258:0"});
}

} // namespace
