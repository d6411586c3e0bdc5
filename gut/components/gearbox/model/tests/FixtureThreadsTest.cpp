/*
 * Puts one replicated tree under load from several threads, then checks that destroying an object
 * frees its nodes. Two fake nodes on a fake LAN hold copies of the same object. The test thread
 * changes the first copy and pumps the LAN, while a writer and a walker work on the second copy as
 * the changes arrive there. Both cases end by looking at what is left in the tree.
 */
#include "gearbox/model/fixture.h"
#include "gearbox/model/gearbox.h"

#include "cloud/cloud.h"
#include "cloud/tests/FakeLan.h"

#include "system/os/oslock.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

using cloud::HObject;
using cloudtest::FakeLan;
using cloudtest::FakeNode;
using GearBox::Fixture;
using GearBox::TreeNode;

namespace {

// A thread style of the tests' own, so that the receiving node's cloud has a
// processing thread apart from the test's.
constexpr unsigned int ReceiverThreadStyle = 60901;

void StartStore(FakeNode& node, unsigned int threadStyle)
{
    node.cloud.Initialize(node, GearBox::CloudIndex, GearBox::ObjectFactoryBindings(),
                          GearBox::MessageFactoryBindings(), threadStyle, cloudtest::NodeTypes);
    node.cloud.Sync(true);
    node.cloud.Go();
}

// Delivers until the condition holds, for at most two seconds.
template <class Condition>
bool DeliverUntil(FakeLan& lan, Condition condition)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The condition is tested before the deadline, so one that already holds returns true without
    // delivering anything.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        lan.Advance(1);
        lan.Deliver();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(FixtureThreadsTest, WritersTheProcessingThreadAndAWalkerShareOneTreeSafely)
{
    FakeLan lan;
    FakeNode& a = lan.Add(cloudtest::Node(1, 0x01), GearBox::CloudIndex);
    FakeNode& b = lan.Add(cloudtest::Node(2, 0x02), GearBox::CloudIndex);
    lan.Set(100000);
    lan.tcpDelivery = true;
    StartStore(a, cloud::Cloud::NoThreadStyle);
    StartStore(b, ReceiverThreadStyle);
    lan.JoinAll();
    HObject<Fixture> const mine(a.cloud.Push(new Fixture(&a.cloud, Fixture::CloudGroupId)));
    // The second node has no copy until delivery has run. Failing here is harmless because no
    // thread exists yet; returning later with a joinable std::thread would end the process.
    ASSERT_TRUE(DeliverUntil(lan, [&] { return b.cloud.Object(mine->guid).IsValid(); }));
    HObject<Fixture> const theirs(b.cloud.Object(mine->guid));

    constexpr unsigned int Rounds = 200;
    std::atomic<bool> stop{false};
    // The writer writes each of its seven keys before it heeds the stop, which
    // a loaded machine can raise before the thread first runs.
    std::thread writer([&] {
        for (unsigned int i = 0; i < Rounds && (i < 7 || !stop); ++i)
            theirs->SetNodeValue("//Local/" + std::to_string(i % 7), i);
    });
    std::thread walker([&] {
        for (unsigned int i = 0; i < Rounds && !stop; ++i) {
            testsupport::ByteStream out;
            // One key covers both the walk and the write. It is declared before the node list, so
            // the list drops its pointers while the key is still held.
            Os::Key hold(theirs->TreeLock());
            std::vector<TreeNode::Ptr> inner;
            GearBox::GetChildren(theirs->GetRootNode(), inner);
            theirs->Write(out);
        }
    });
    for (unsigned int i = 0; i < Rounds; ++i) {
        for (unsigned int j = 0; j < 5; ++j)
            mine->AddNode("//Libraries/" + std::to_string(j) + "/Number", i);
        mine->CommitNodes();
        lan.Advance(1);
        lan.Deliver();
    }
    bool const applied = DeliverUntil(lan, [&] {
        Os::Key hold(theirs->TreeLock());
        TreeNode::Ptr const last = theirs->GetRootNode()->Find("//Libraries/4/Number");
        // The last round writes 199, so this text shows that the final commit has arrived.
        return last && last->GetValueAsCString() == std::to_string(Rounds - 1);
    });
    // The result is kept in a variable and checked after the joins, since both threads use locals
    // of this test by reference.
    stop = true;
    writer.join();
    walker.join();
    EXPECT_TRUE(applied);
    EXPECT_TRUE(theirs->GetRootNode()->Exists("//Local/6"));
}

TEST(FixtureThreadsTest, ADestroyedObjectFreesItsTree)
{
    std::weak_ptr<TreeNode> leaf;
    std::weak_ptr<TreeNode> root;
    {
        Fixture fixture(nullptr, cloud::NoGroup);
        fixture.GetRootNode()->SetValue("//Libraries/1/Name", qor::cstring("Clips"), true);
        leaf = fixture.GetRootNode()->Find("//Libraries/1/Name");
        root = fixture.GetRootNode();
        // The copy shares the root pointer, so the weak pointers expire only when both objects are
        // gone.
        Fixture const copy(fixture);
        EXPECT_EQ(copy.GetRootNode(), fixture.GetRootNode());
    }
    EXPECT_TRUE(root.expired());
    EXPECT_TRUE(leaf.expired());
}

} // namespace
