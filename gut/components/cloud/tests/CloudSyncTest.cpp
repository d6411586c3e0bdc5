#include "cloud/Cloud.h"

#include "qorlib/exception.h"
#include "testsupport/RecordingLogWriter.h"

#include "FakeLan.h"
#include "Replicas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using cloud::HObject;
using cloudtest::Digest;
using cloudtest::EventLog;
using cloudtest::FakeLan;
using cloudtest::FakeNode;
using cloudtest::Level;
using cloudtest::Node;
using cloudtest::RunFor;
using cloudtest::Start;

namespace {

void PushLevels(FakeNode& node, int count, int first = 0)
{
    for (int i = 0; i < count; ++i) {
        auto* level = new Level(&node.cloud, 7);
        level->level = first + i;
        node.cloud.Push(level);
    }
}

// Started with the test types, but not yet synchronised.
void Join(FakeNode& node)
{
    node.cloud.Initialize(node, 0, {{cloudtest::LevelType, &cloudtest::levelFactory}}, {},
                          cloud::Cloud::NoThreadStyle, cloudtest::NodeTypes);
}

TEST(CloudSyncTest, ANodeAloneIsSynchronisedAtOnceAndReadyAfterGo)
{
    FakeLan lan;
    FakeNode& a = lan.Add(Node(1, 0x01));
    Join(a);
    a.cloud.Sync(true);
    EXPECT_TRUE(a.cloud.IsSynchronized());
    EXPECT_FALSE(a.cloud.IsReady());
    a.cloud.Go();
    EXPECT_TRUE(a.cloud.IsReady());
    EXPECT_EQ(a.opened, 0);
    EXPECT_EQ(a.states, (std::vector<unsigned int>{0, 1, 2})) << "left from the first start, joining, ready";
}

TEST(CloudSyncTest, AJoiningNodeTakesEveryLiveObjectAndAnnouncesThemAtGo)
{
    FakeLan lan;
    lan.Set(5000);
    FakeNode& a = lan.Add(Node(1, 0x01));
    FakeNode& c = lan.Add(Node(3, 0x03));
    Start(a);
    PushLevels(a, 50);
    HObject<cloud::Object> gone = a.cloud.Push(new Level(&a.cloud, 7));
    a.cloud.Delete(gone.Get());
    lan.Drop();
    Join(c);
    c.SetMembers({a.Self()});
    EventLog events;
    c.cloud.BindEvent(7u, events);
    c.cloud.Sync(true);
    EXPECT_TRUE(c.cloud.IsSynchronized());
    EXPECT_EQ(c.opened, 1);
    EXPECT_TRUE(events.codes.empty()) << "announced at Go";
    c.cloud.Go();
    EXPECT_EQ(events.codes.size(), 50u);
    EXPECT_EQ(Digest(c.cloud), Digest(a.cloud));
    EXPECT_FALSE(c.cloud.Object(gone->guid).IsValid()) << "deleted objects are not sent";
    c.cloud.UnbindEvent(7u, events);
}

TEST(CloudSyncTest, ANodeJoiningWhileAnotherPushesEndsEqual)
{
    FakeLan lan;
    lan.Set(5000);
    FakeNode& a = lan.Add(Node(1, 0x01));
    FakeNode& b = lan.Add(Node(2, 0x02));
    Start(a);
    Start(b);
    for (int i = 0; i < 200; ++i) {
        PushLevels(a, 10, i * 10);
        // Halfway, with pushes still on their way.
        if (i == 100) {
            FakeNode& c = lan.Add(Node(3, 0x03));
            Join(c);
            c.SetMembers({a.Self(), b.Self()});
            c.cloud.Sync(true);
            c.cloud.Go();
        }
        RunFor(lan, 10);
    }
    RunFor(lan, 6000);
    std::string const expected = Digest(a.cloud);
    EXPECT_EQ(a.cloud.StoredObjects(), 2000u);
    for (auto const& node : lan.Nodes())
        EXPECT_TRUE(Digest(node->cloud) == expected) << node->Self().GetTextName(true).c_str();
}

TEST(CloudSyncTest, WithNoNodeAnsweringTheFirstSyncAsksForARestart)
{
    testsupport::ScopedLogRecorder recorder;
    FakeLan lan;
    FakeNode& a = lan.Add(Node(1, 0x01));
    FakeNode& c = lan.Add(Node(3, 0x03));
    Start(a);
    PushLevels(a, 3);
    // Stopped: it serves no synchronisation, so the request runs out.
    a.cloud.Stop();
    Join(c);
    c.SetMembers({a.Self()});
    EXPECT_THROW(c.cloud.Sync(true), qor::reinit_now);
    EXPECT_FALSE(c.cloud.IsSynchronized());
    EXPECT_EQ(c.opened, 1) << "no other ready node to try";
    auto const texts = (*recorder).Texts();
    for (std::string const line : {"Timed out waiting for sync reply from node ", "Sync failed"})
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [&](std::string const& text) { return text.rfind(line, 0) == 0; }))
            << line;
}

TEST(CloudSyncTest, ReadyMembersAreAskedInTurnAndJoiningOnesNever)
{
    FakeLan lan;
    FakeNode& a = lan.Add(Node(1, 0x01));
    FakeNode& b = lan.Add(Node(2, 0x02));
    FakeNode& c = lan.Add(Node(3, 0x03));
    Start(a);
    Start(b);
    PushLevels(a, 2);
    lan.Drop();
    Join(c);
    c.SetMembers({a.Self(), b.Self(), Node(4, 0x04)}, {{Node(4, 0x04), 1}});
    // One request each, in guid order from wherever the turn starts.
    std::vector<unsigned int> asked;
    for (int i = 0; i < 4; ++i) {
        int const before = a.asked;
        c.cloud.Sync(cloud::Guid(cloudtest::Device(0x01), 1), true);
        asked.push_back(a.asked == before ? 2 : 1);
    }
    EXPECT_NE(asked[0], asked[1]);
    EXPECT_EQ(asked[0], asked[2]);
    EXPECT_EQ(asked[1], asked[3]);
}

// A packet that comes in ends the processing thread's pause, so that what
// it brings is dispatched at once rather than at the next 40 ms pass.
TEST(CloudSyncTest, AReceivedObjectIsDispatchedWithoutWaitingForThePass)
{
    FakeLan lan;
    lan.Set(5000);
    FakeNode& a = lan.Add(Node(1, 0x01));
    FakeNode& b = lan.Add(Node(2, 0x02));
    Start(a);
    Start(b, 60900);
    std::vector<double> latencies;
    for (int i = 0; i < 30; ++i) {
        HObject<cloud::Object> pushed = a.cloud.Push(new Level(&a.cloud, 7));
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
        auto const start = std::chrono::steady_clock::now();
        lan.Deliver(1);
        auto const deadline = start + std::chrono::seconds(1);
        while (!b.cloud.Object(pushed->guid).IsValid() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    b.cloud.Finalize();
    std::sort(latencies.begin(), latencies.end());
    EXPECT_LT(latencies[latencies.size() / 2], 10.0) << "a pass every 40 ms alone gives about 20 ms";
    EXPECT_LT(latencies.back(), 1000.0) << "every object arrived";
}

} // namespace
