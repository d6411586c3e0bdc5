/*
 * Exercises the lookups of type branches below //Product, both from one node of a tree and across
 * all servers. The shared set-up writes branches that each show one condition: linked, unlinked, a
 * repeated type id, a value that is no number, or no children. Results are mostly compared as
 * absolute paths, and as nodes where it matters which server they came from. The later tests check
 * that the walks wait for a tree's lock and which debug lines they leave.
 */
#include "gearbox/linking/type_selector.h"

#include "gearbox/linking/linking_log.h"
#include "gearbox/linking/tests/ServerTrees.h"

#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include "system/os/oslock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using GearBox::TreeNode;
using GearBox::TypeSelector;

std::vector<std::string> PathsOf(std::vector<TreeNode::Ptr> const& nodes)
{
    std::vector<std::string> paths;
    for (TreeNode::Ptr const& node : nodes)
        paths.push_back(node ? std::string(node->GetAbsolutePath()) : std::string("(null)"));
    return paths;
}

class TypeSelectorTest : public linkingtest::ServerTrees {
protected:
    // One server's product branch: types 10 (fixture 101 linked) and 9 (no
    // fixture), branch 12 recording type 9 again with a link that is no
    // number, branch 14 recording a type id that is no number, the empty
    // branch 13, and the product's own information.
    void SetUp() override
    {
        AddServers(2);
        Set(0, "//Product/UUID", "a3c1");
        Set(0, "//Product/Name", "Server One");
        // A FixtureId without a TypeId beside it: the tests expect this branch among neither the
        // type ids nor the unlinked branches.
        Set(0, "//Product/CITP/FixtureId", "00a0c81e2f3b:7");
        Set(0, "//Product/CITP/Major", "1");
        Set(0, "//Product/10/TypeId", "10");
        Set(0, "//Product/10/Name", "Pylo HD Layer");
        Set(0, "//Product/10/101/FixtureId", "101");
        Set(0, "//Product/9/TypeId", "9");
        Set(0, "//Product/9/Manufacturer", "Tal Vane");
        Set(0, "//Product/12/TypeId", "9");
        Set(0, "//Product/12/7/FixtureId", "seven");
        Set(0, "//Product/14/TypeId", "14b");
        // Makes the node without children, which tells the two FindByTypeId forms apart: the
        // branch is listed, but it has no first child to return.
        Set(0, "//Product/13", "");
        Set(1, "//Product/10/TypeId", "10");
        Set(1, "//Product/10/205/FixtureId", "205");
    }

    TypeSelector const selector;
};

TEST_F(TypeSelectorTest, ATreeKnowsATypeByTheFirstChildOfItsBranch)
{
    // Children come in key order, digits before letters, so 101 is ahead of Name and TypeId and is
    // the one returned.
    EXPECT_EQ(PathsOf({selector.FindByTypeId(Root(0), 10)}), std::vector<std::string>{"//Product/10/101"});
    EXPECT_EQ(PathsOf({selector.FindByTypeId(Node(0, "//Product/CITP/Major"), 10)}),
              std::vector<std::string>{"//Product/10/101"})
        << "any node of the tree starts the search";
    EXPECT_EQ(PathsOf({selector.FindByTypeId(Root(1), 10)}), std::vector<std::string>{"//Product/10/205"});
    EXPECT_EQ(selector.FindByTypeId(Root(0), 13), nullptr) << "a branch without children";
    EXPECT_EQ(selector.FindByTypeId(Root(1), 9), nullptr);
    EXPECT_EQ(selector.FindByTypeId(nullptr, 10), nullptr);
}

TEST_F(TypeSelectorTest, EveryServerWithTheBranchIsListedInOrder)
{
    EXPECT_EQ(PathsOf(selector.FindByTypeId(10)), (std::vector<std::string>{"//Product/10", "//Product/10"}));
    std::vector<TreeNode::Ptr> const both = selector.FindByTypeId(10);
    // Both paths read the same, so only the nodes show that each server gave its own branch.
    EXPECT_EQ(both[0], Node(0, "//Product/10"));
    EXPECT_EQ(both[1], Node(1, "//Product/10"));
    EXPECT_EQ(PathsOf(selector.FindByTypeId(13)), std::vector<std::string>{"//Product/13"})
        << "listed though it has no children";
    EXPECT_TRUE(selector.FindByTypeId(77).empty());
}

TEST_F(TypeSelectorTest, TheTypeIdsOfATreeAreItsBranchesNumbersOnce)
{
    // The ids come from the recorded values, not the keys: branch 12 records 9, which merges with
    // branch 9's, branch 14 records 14b, which is no number, and branch 13 records nothing.
    EXPECT_EQ(selector.FindTypeIds(Root(0)), (std::set<Lumadex::TypeId>{9, 10}));
    EXPECT_EQ(selector.FindTypeIds(Node(1, "//Product/10/205")), (std::set<Lumadex::TypeId>{10}));
    EXPECT_TRUE(selector.FindTypeIds(nullptr).empty());
}

TEST_F(TypeSelectorTest, UnlinkedTypeBranchesAreListedThemselvesAndProductInformationNever)
{
    // "10" before "12" before "14" before "9": key order, not numeric.
    EXPECT_EQ(PathsOf(selector.FindUnassocitedTypeIds()),
              (std::vector<std::string>{"//Product/12", "//Product/14", "//Product/9"}));
    // Type 3 joins the list from server 1, behind server 0's branches, while the new link takes 9
    // off it.
    Set(1, "//Product/3/TypeId", "3");
    Set(0, "//Product/9/12/FixtureId", "12");
    EXPECT_EQ(PathsOf(selector.FindUnassocitedTypeIds()),
              (std::vector<std::string>{"//Product/12", "//Product/14", "//Product/3"}));
}

// The walk starts while another thread holds server 0's lock. That thread sets `released` just
// before its key is destroyed, so finding the flag set afterwards shows that the walk waited; one
// that took no lock would be expected to finish within the 100 milliseconds and find it false.
TEST_F(TypeSelectorTest, AWalkWaitsForTheTreesLock)
{
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    std::jthread holder([&] {
        Os::Key const hold(Server(0).TreeLock());
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        released = true;
    });
    // Gives up after 2000 sleeps of a millisecond, so a lock that is never taken fails the
    // assertion below instead of looping for good.
    for (int i = 0; i < 2000 && !held; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(held);
    EXPECT_EQ(selector.FindUnassocitedTypeIds().size(), 3u);
    EXPECT_TRUE(released) << "the every-server walk";
    // The first thread must have ended before both flags are reset for the second round.
    holder.join();

    held = released = false;
    std::jthread again([&] {
        Os::Key const hold(Server(0).TreeLock());
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        released = true;
    });
    for (int i = 0; i < 2000 && !held; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(held);
    // Two ids, 9 and 10, although the search starts at an inner node: the lock is found through
    // the root.
    EXPECT_EQ(selector.FindTypeIds(Node(0, "//Product/10")).size(), 2u);
    EXPECT_TRUE(released) << "the walk from one of its nodes";
}

// Debug lines only, under "GearBox.Type"; the source file is the type selector's.
TEST_F(TypeSelectorTest, TheWalksLogTheirStepsAtDebugUnderType)
{
    GearBox::TypeLogContext();
    testsupport::ScopedLogRecorder const recorder;
    testsupport::ScopedLogMask const debug("GearBox.Type", Os::Log::All);
    // This call leaves its entry line and one line for each of the two servers; the next leaves
    // its entry and the child it returns. The five are compared whole and in order.
    selector.FindUnassocitedTypeIds();
    selector.FindByTypeId(Root(0), 10);
    std::vector<std::string> texts;
    for (testsupport::LogRecord const& record : recorder->Records())
        if (record.context == "GearBox.Type") {
            EXPECT_EQ(record.severity, Os::Log::Debug);
            EXPECT_NE(record.file.find("type_selector"), std::string::npos) << record.file;
            texts.push_back(record.text);
        }
    EXPECT_EQ(texts,
              (std::vector<std::string>{"TypeSelector::FindUnassocitedTypeIds", "TypeSelector::FindByFixtureId //",
                                        "TypeSelector::FindByFixtureId //", "TypeSelector::FindByTypeId",
                                        "TypeSelector::FindByFixtureId //Product/10/101"}));
}

class NoServersTest : public linkingtest::ServerTrees {};

TEST_F(NoServersTest, WithoutServersEveryAnswerIsEmpty)
{
    TypeSelector const selector;
    EXPECT_TRUE(selector.FindByTypeId(10).empty());
    EXPECT_TRUE(selector.FindUnassocitedTypeIds().empty());
}

} // namespace
