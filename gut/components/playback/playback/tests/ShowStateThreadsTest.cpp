// The show state's record between the main loop and the threads that link
// show states: ticks and acquisitions on the main loop while another thread
// links, and a stop while it does.

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr std::uint16_t ThreadsPort = 6733;
constexpr int Links = 200;

std::atomic<std::uint32_t> threadsNetworkNow{1000};

Os::TimeMs ThreadsNetworkNow()
{
    return Os::TimeMs(threadsNetworkNow.load());
}

Os::TimeMs ThreadsLocalNow()
{
    return Os::TimeMs(threadsNetworkNow.load() * 10);
}

class ShowStateThreadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        m_app.emplace(L"playback", 0, nullptr, OB);
        m_app->PumpWaits();
        ASSERT_TRUE(ZubNet::Get()->Initialize(ThreadsPort));
        m_hooks.emplace();
        // The show state has come before the start waits for it.
        m_hooks->probe = [](std::string const& hook) {
            if (hook == "Playback::X_StaticJoinNetwork")
                m_linked.push_back(Link());
            return std::string();
        };
        pb::SetTickClocks(pb::TickClocks{&ThreadsNetworkNow, &ThreadsLocalNow});
        pb::Initialize();
    }
    void TearDown() override
    {
        if (pb::Cloud()->IsInitialized())
            pb::Finalize();
        pb::SetTickClocks(pb::DefaultTickClocks());
        if (m_app)
            ZubNet::Get()->Shutdown();
        m_hooks.reset();
        m_app.reset();
    }

    // A show state as the delivery links it: pushed, then linked.
    static cloud::HObject<cloud::Object> Link()
    {
        cloud::HObject<cloud::Object> const pushed = pb::Cloud()->Push(
            new pb::ShowState(pb::Cloud(), pb::GroupShowState), cloud::Cloud::DirectMode, true, false);
        pushed->PostLink(cloud::HConstObject<cloud::Object>(pushed));
        return pushed;
    }

    unsigned int TickTimer() const
    {
        for (auto const& [id, timer] : m_app->Timers())
            if (timer.interval == 40)
                return id;
        return 0xFFFFFFFF;
    }

    std::optional<testsupport::TestApplication> m_app;
    std::optional<testsupport::RecordingHooks> m_hooks;
    static inline std::vector<cloud::HObject<cloud::Object>> m_linked;
};

TEST_F(ShowStateThreadsTest, TicksAndAcquisitionsWhileAnotherThreadLinks)
{
    ASSERT_TRUE(pb::IsInitialized());
    std::atomic<bool> go{false};
    std::thread delivery([&] {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < Links; ++i)
            Link();
    });
    Gut::Message const tick(Gut::MID_TIMER_EVENT, TickTimer(), 0);
    go = true;
    for (int i = 0; i < Links; ++i) {
        threadsNetworkNow += 40;
        EXPECT_TRUE(pb::HandleMessage(tick));
        // Forgotten and taken again from whatever the record holds now.
        pb::ShowState::s_instance.Reset();
        pb::ShowState::Acquire(throw_off);
        EXPECT_TRUE(pb::ShowState::s_instance.IsValid()) << i;
    }
    delivery.join();
    // The first tick only took the time.
    EXPECT_EQ(m_hooks->Refreshes().size(), static_cast<std::size_t>(Links - 1));
}

TEST_F(ShowStateThreadsTest, StopWhileAnotherThreadLinks)
{
    ASSERT_TRUE(pb::IsInitialized());
    // Made beforehand: the cloud lets its objects go at the stop, the links
    // keep theirs.
    std::vector<cloud::HObject<cloud::Object>> made;
    for (int i = 0; i < Links; ++i)
        made.push_back(pb::Cloud()->Push(new pb::ShowState(pb::Cloud(), pb::GroupShowState), cloud::Cloud::DirectMode,
                                         true, false));
    std::atomic<bool> go{false};
    std::thread delivery([&] {
        while (!go.load())
            std::this_thread::yield();
        for (cloud::HObject<cloud::Object> const& object : made)
            object->PostLink(cloud::HConstObject<cloud::Object>(object));
    });
    go = true;
    pb::Finalize();
    delivery.join();
    EXPECT_FALSE(pb::IsInitialized());
    EXPECT_FALSE(pb::ShowState::s_instance.IsValid());
    // Whatever the last link left, the next stop forgets it.
    pb::ShowState::Finalize();
    Os::Key hold(pb::ShowState::s_s.lock);
    EXPECT_FALSE(pb::ShowState::s_s.handle.IsValid());
}

} // namespace
