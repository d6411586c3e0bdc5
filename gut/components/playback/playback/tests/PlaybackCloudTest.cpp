// Playback objects in a running playback cloud, on the LAN framework in a
// network namespace of the test's own: find and create through the cache,
// the cache entry dropped when the object leaves, the fader set here applied
// once and, warm, without an allocation, references through the node's own
// dispatch, and fader messages applied on one thread while others read
// positions and create playbacks.

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_playback_messages.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/playback/TestPlayback.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"
#include "zubclock/zubclock_clock.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace {

constexpr std::uint16_t CloudPort = 6735;

using testsupport::TestPlayback;

cloud::Guid const Holder(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c}), 7);

// Replicas of the test's playbacks are built by the same class.
[[maybe_unused]] bool const factoryBound = [] {
    pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCScenePlayback, &testsupport::TestPlaybackHooks::Factory());
    return true;
}();

class PlaybackCloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        m_app.emplace(L"playback", 0, nullptr, OB);
        m_app->PumpWaits();
        ASSERT_TRUE(ZubNet::Get()->Initialize(CloudPort));
        m_hooks.emplace();
        m_playbacks.emplace();
        m_hooks->playbackGroup = true;
        m_hooks->showStateBefore = true;
        pb::Initialize();
    }
    void TearDown() override
    {
        pb::Playback::StaticFinalize();
        if (pb::Cloud()->IsInitialized())
            pb::Finalize();
        if (m_app)
            ZubNet::Get()->Shutdown();
        m_playbacks.reset();
        m_hooks.reset();
        m_app.reset();
    }

    static TestPlayback* Test(pb::HPlayback const& handle) { return dynamic_cast<TestPlayback*>(handle.Get()); }

    std::optional<testsupport::TestApplication> m_app;
    std::optional<testsupport::RecordingHooks> m_hooks;
    std::optional<testsupport::TestPlaybackHooks> m_playbacks;
};

TEST_F(PlaybackCloudTest, FindNeverCreatesAndFindOrCreateMakesOneObject)
{
    ASSERT_TRUE(pb::IsInitialized());
    EXPECT_FALSE(pb::Playback::Find(5, 3).IsValid());
    EXPECT_TRUE(pb::Cloud()->ObjectsInGroup(pb::Playback::parray.Record(), nullptr, 0).empty());

    pb::HPlayback const created = pb::Playback::FindOrCreate(5, 3, false);
    ASSERT_TRUE(created.IsValid());
    EXPECT_TRUE(created->guid.IsValid());
    EXPECT_EQ(created->group.Id(), pb::GroupPlayback);
    EXPECT_EQ(Test(created)->localInitializes.load(), 1);
    EXPECT_EQ(created->Descriptor().item, Lumadex::ShowItemId(5, 3));

    // Found again without a second object, by either way in.
    EXPECT_EQ(pb::Playback::FindOrCreate(5, 3, true).Get(), created.Get());
    EXPECT_EQ(pb::Playback::Find(5, 3).Get(), created.Get());
    EXPECT_EQ(pb::Cloud()->ObjectsInGroup(pb::Playback::parray.Record(), nullptr, 0).size(), 1u);

    // Under the group lock another one is made.
    pb::HPlayback const locked = pb::Playback::FindOrCreate(2, 4, true);
    ASSERT_TRUE(locked.IsValid());
    EXPECT_NE(locked.Get(), created.Get());
    EXPECT_EQ(pb::Cloud()->LockHolder(pb::GroupPlayback).IsValid(), false);

    // A type the control library makes nothing of: nothing made, nothing cached.
    Lumadex::PlayBackDescriptor none;
    EXPECT_FALSE(pb::Playback::FindOrCreate(none, false).IsValid());
    EXPECT_FALSE(pb::Playback::Find(none).IsValid());
}

TEST_F(PlaybackCloudTest, ACreateRefusedTheGroupLockGivesUpAfterItsBound)
{
    ASSERT_TRUE(pb::IsInitialized());
    // Another console holds the playback group.
    Gut::Guid const other(Critical, 2, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{2, 0, 0, 0, 0, 9}));
    ASSERT_TRUE(pb::Cloud()->NetLocks().LockLocal(pb::GroupPlayback, other));
    testsupport::ScopedLogRecorder log;
    auto const start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pb::Playback::FindOrCreate(5, 3, true).IsValid());
    auto const waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(log->Count(Os::Log::Error, "The playback group's lock was not granted within 5000 ms"), 1u);
    // The lock's clock counts whole milliseconds from a start it truncated.
    EXPECT_GE(waited, std::chrono::milliseconds(pb::Playback::CreateLockTimeoutMs - 1));
    EXPECT_LT(waited, std::chrono::seconds(30));
    EXPECT_TRUE(pb::Cloud()->ObjectsInGroup(pb::Playback::parray.Record(), nullptr, 0).empty());
    EXPECT_FALSE(pb::Playback::Find(5, 3).IsValid());
}

TEST_F(PlaybackCloudTest, AnObjectThatLeavesLeavesTheCache)
{
    ASSERT_TRUE(pb::IsInitialized());
    pb::HPlayback const created = pb::Playback::FindOrCreate(5, 3, false);
    ASSERT_TRUE(created.IsValid());
    ASSERT_TRUE(pb::Playback::Find(5, 3).IsValid());
    pb::Cloud()->Delete(created.Get(), false, true);
    // A stale cache entry would still answer.
    EXPECT_FALSE(pb::Playback::Find(5, 3).IsValid());
    pb::HPlayback const again = pb::Playback::FindOrCreate(5, 3, false);
    ASSERT_TRUE(again.IsValid());
    EXPECT_NE(again.Get(), created.Get());
}

TEST_F(PlaybackCloudTest, TheFaderSetHereIsAppliedOnce)
{
    ASSERT_TRUE(pb::IsInitialized());
    pb::HPlayback const playback = pb::Playback::FindOrCreate(5, 3, false);
    ASSERT_TRUE(playback.IsValid());
    TestPlayback* const test = Test(playback);
    testsupport::CountingRelay relay;
    EXPECT_TRUE(playback->SetFaderPos(0x4000, false, false, &Holder, 2));
    EXPECT_EQ(playback->FaderPos(), 0x4000u);
    EXPECT_EQ(test->setFaderPos.load(), 1);
    EXPECT_EQ(relay.Flags(), std::vector<int>{pb::Playback::NotifyFaderMoved});
    // The same position again sends nothing.
    EXPECT_FALSE(playback->SetFaderPos(0x4000, false, false, &Holder, 2));
    // A message to the object through the node's own dispatch, as a
    // reference is, shows that dispatch runs; the fader message never came
    // back through it.
    playback->AddRef(pb::ObjPage, Holder, cloud::Cloud::DirectMode);
    ASSERT_TRUE(testsupport::Eventually([&] { return playback->RefCount(pb::ObjPage) == 1; }, 2000, 5));
    EXPECT_EQ(test->setFaderPos.load(), 1);
    EXPECT_EQ(relay.Flags().size(), 1u);
}

// The mover's thread encodes and sends each position message in blocks it
// keeps: once warm, a move allocates nothing there.
TEST_F(PlaybackCloudTest, AWarmFaderMoveAllocatesNothing)
{
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    pb::HPlayback const playback = pb::Playback::FindOrCreate(5, 4, false);
    ASSERT_TRUE(playback.IsValid());
    for (std::uint32_t i = 0; i < 64; ++i)
        playback->SetFaderPos(0x8000 + i, false, false, &Holder, 1);
    std::size_t moved = 0;
    testsupport::AllocationCounter allocations;
    for (std::uint32_t i = 0; i < 100; ++i)
        moved += playback->SetFaderPos(0x1000 + i, false, false, &Holder, 1) ? 1 : 0;
    EXPECT_EQ(allocations.Count(), 0u);
    EXPECT_EQ(moved, 100u);
    EXPECT_EQ(playback->FaderPos(), 0x1000u + 99);
}

TEST_F(PlaybackCloudTest, ReferencesThroughTheNodesOwnDispatch)
{
    ASSERT_TRUE(pb::IsInitialized());
    pb::HPlayback const playback = pb::Playback::FindOrCreate(5, 3, false);
    ASSERT_TRUE(playback.IsValid());
    playback->AddRef(pb::ObjPage, Holder, cloud::Cloud::DirectMode);
    playback->AddRef(pb::ObjPage, Holder, cloud::Cloud::DirectMode);
    ASSERT_TRUE(testsupport::Eventually([&] { return playback->Refs()[pb::ObjPage][Holder] == 2; }, 2000, 5));
    playback->RemoveRef(pb::ObjPage, Holder, cloud::Cloud::DirectMode);
    playback->RemoveRef(pb::ObjPage, Holder, cloud::Cloud::DirectMode);
    ASSERT_TRUE(testsupport::Eventually([&] { return playback->IsAttached() == 0; }, 2000, 5));
    playback->SetRefCount(pb::ObjPage, Holder, 3, cloud::Cloud::DirectMode);
    ASSERT_TRUE(testsupport::Eventually([&] { return playback->IsAttached() == 1; }, 2000, 5));
    EXPECT_EQ(Test(playback)->RefCalls().size(), 5u);
}

TEST_F(PlaybackCloudTest, FaderMessagesWhileOthersReadAndCreate)
{
    ASSERT_TRUE(pb::IsInitialized());
    pb::HPlayback const playback = pb::Playback::FindOrCreate(5, 3, false);
    ASSERT_TRUE(playback.IsValid());
    constexpr int Moves = 2000;
    std::atomic<bool> done{false};
    std::uint32_t const start = static_cast<std::uint32_t>(playback->FaderTime());
    // The deliveries on this thread, which logs the stale ones: a thread that
    // took call stacks ends badly under the thread sanitizer's runtime.
    std::thread reader([&] {
        for (int reads = 0; !done.load() && reads < 1000000; ++reads) {
            EXPECT_LE(playback->FaderPos(), 0x10000u);
            playback->CheckCapture(0, 0x10000);
        }
    });
    std::thread creator([&] {
        for (unsigned int item = 10; item < 60 && !done.load(); ++item)
            EXPECT_TRUE(pb::Playback::FindOrCreate(5, item, false).IsValid());
    });
    for (int i = 1; i <= Moves; ++i) {
        Os::TimeMs const stamp(start + static_cast<std::uint32_t>(i));
        auto* m = new pb::PlaybackSetFaderPosMsg();
        m->stamp = stamp;
        m->position = static_cast<std::uint32_t>(i) & 0xFFFF;
        playback->HandleMessage(cloud::HMessage<cloud::Message>(std::shared_ptr<cloud::Message>(m)));
        // Every tenth one repeated: never applied twice.
        if (i % 10 == 0) {
            auto* again = new pb::PlaybackSetFaderPosMsg();
            again->stamp = stamp;
            again->position = 0x10000;
            playback->HandleMessage(cloud::HMessage<cloud::Message>(std::shared_ptr<cloud::Message>(again)));
        }
    }
    done = true;
    reader.join();
    creator.join();
    EXPECT_EQ(playback->FaderPos(), static_cast<std::uint32_t>(Moves) & 0xFFFF);
    EXPECT_EQ(static_cast<std::uint32_t>(playback->FaderTime()), start + Moves);
    EXPECT_EQ(Test(playback)->setFaderPos.load(), Moves);
}

} // namespace
