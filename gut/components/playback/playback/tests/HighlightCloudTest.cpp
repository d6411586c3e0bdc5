// Highlights in a started playback cloud: found by subject, made once under
// the group's lock however many threads race to add it, changed and
// removed; an add whose lock is held elsewhere gives up.

#include "playback/playback/pb_highlight.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/os/ostime.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Each test here gets a started cloud in a network namespace of its own: the fixture builds the
// application, the net and the hooks, starts the library on them, and takes them down in reverse
// order. The tests go through the highlight's static calls, which work on one group of the cloud,
// and count that group to see what is left in it. An add answers twice: its result tells whether
// this call made the object, its handle holds the object, made or found. False with an invalid
// handle means that the lock was not granted.
constexpr std::uint16_t HighlightPort = 6741;

class HighlightCloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        m_app.emplace(L"playback", 0, nullptr, OB);
        m_app->PumpWaits();
        ASSERT_TRUE(ZubNet::Get()->Initialize(HighlightPort));
        m_hooks.emplace();
        // The show state has come before the start waits for it.
        m_hooks->showStateBefore = true;
        pb::Initialize();
    }
    // GoogleTest runs this after a skipped or failed SetUp too, so each step must cope with a part
    // that was not built: the two checks guard the calls, and resetting an empty optional does
    // nothing. The library stops first, while the net and the hooks it was started with still
    // exist.
    void TearDown() override
    {
        if (pb::Cloud()->IsInitialized())
            pb::Finalize();
        if (m_app)
            ZubNet::Get()->Shutdown();
        m_hooks.reset();
        m_app.reset();
    }

    // Counts the whole group and not one subject, so that a second object of the same subject,
    // which a lookup returning one handle could not show, is seen.
    static std::size_t HighlightCount()
    {
        return pb::Cloud()->ConstObjectsInGroup(pb::Highlight::parray.Record(), nullptr, 0).size();
    }

    std::optional<testsupport::TestApplication> m_app;
    std::optional<testsupport::RecordingHooks> m_hooks;
};

TEST_F(HighlightCloudTest, AddFindUpdateRemove)
{
    ASSERT_TRUE(pb::IsInitialized());
    pb::Highlight::Subject const subject(12, 3);
    EXPECT_FALSE(pb::Highlight::Find(subject).IsValid()) << "an empty group";

    cloud::HObject<pb::Highlight> made;
    ASSERT_TRUE(pb::Highlight::Add(subject, made));
    ASSERT_TRUE(made.IsValid());
    EXPECT_EQ(made->owner(), m_app->GetGuid());
    EXPECT_EQ(made->group.Id(), pb::GroupHighlight);
    EXPECT_EQ(pb::Highlight::Find(subject).Get(), made.Get());
    EXPECT_FALSE(pb::Highlight::Find(pb::Highlight::Subject(12, 4)).IsValid());

    cloud::HObject<pb::Highlight> again;
    EXPECT_FALSE(pb::Highlight::Add(subject, again)) << "it exists";
    EXPECT_EQ(again.Get(), made.Get());

    pb::Highlight::Channels channels;
    channels.highlight(511);
    EXPECT_TRUE(made->updateHighlights(128, channels));
    pb::Highlight::Update(made);
    cloud::HObject<pb::Highlight> const found = pb::Highlight::Find(subject);
    ASSERT_TRUE(found.IsValid());
    EXPECT_EQ(found->value(), 128);
    EXPECT_TRUE(found->isHighlight(511));

    pb::Highlight::Remove(found);
    EXPECT_FALSE(pb::Highlight::Find(subject).IsValid());
    EXPECT_EQ(HighlightCount(), 0u);
}

TEST_F(HighlightCloudTest, RacingAddsMakeOneHighlight)
{
    ASSERT_TRUE(pb::IsInitialized());
    pb::Highlight::Subject const subject(7, 0);
    // Holds the threads back until all four exist; without it the first could be done before the
    // last is created, and nothing would race.
    std::atomic<bool> go{false};
    std::atomic<int> made{0};
    std::vector<std::thread> adders;
    for (int i = 0; i < 4; ++i)
        adders.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            cloud::HObject<pb::Highlight> out;
            made += pb::Highlight::Add(subject, out) ? 1 : 0;
            EXPECT_TRUE(out.IsValid());
        });
    go = true;
    for (std::thread& adder : adders)
        adder.join();
    EXPECT_EQ(made.load(), 1);
    EXPECT_EQ(HighlightCount(), 1u);
}

// Another thread of this node adding holds the group: the wait ends after
// 5000 ms with nothing made.
TEST_F(HighlightCloudTest, AnAddGivesUpWhenTheLockIsHeld)
{
    ASSERT_TRUE(pb::IsInitialized());
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    // The group's record lock is taken here and let go by the net unlock, a
    // pair the analysis cannot follow.
    std::thread holder([&]() GUT_NO_THREAD_SAFETY_ANALYSIS {
        pb::Highlight::parray.Record()->lock.Lock();
        // Expected and not asserted: an assertion would leave the lambda before held is set, and
        // the test would spin on it for ever.
        EXPECT_TRUE(pb::Cloud()->Lock(pb::GroupHighlight, 1000));
        held = true;
        while (!release.load())
            std::this_thread::yield();
        pb::Highlight::parray.NetUnlock();
    });
    while (!held.load())
        std::this_thread::yield();
    testsupport::ScopedLogRecorder log;
    cloud::HObject<pb::Highlight> out;
    std::uint64_t const start = Os::GetMonotonicMillisecs();
    // No assertion may stand between here and the join: returning early would destroy a joinable
    // thread, which ends the whole program.
    EXPECT_FALSE(pb::Highlight::Add(pb::Highlight::Subject(1, 1), out));
    EXPECT_GE(Os::GetMonotonicMillisecs() - start, 5000u);
    EXPECT_FALSE(out.IsValid());
    EXPECT_EQ(log->Count(Os::Log::Error, "The highlight group's lock was not granted within 5000 ms"), 1u);
    // Must come before the join, since the holder spins until it is set. After the join the group
    // is unlocked, so the last add cannot meet the lock.
    release = true;
    holder.join();
    EXPECT_EQ(HighlightCount(), 0u);
    cloud::HObject<pb::Highlight> later;
    EXPECT_TRUE(pb::Highlight::Add(pb::Highlight::Subject(1, 1), later)) << "once the lock is free";
}

} // namespace
