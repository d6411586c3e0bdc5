// The pixel-source engines' states in a running playback cloud, on the LAN
// framework in a network namespace of the test's own: an engine publishes
// its state, the manager pulls the group's states down and hears every
// update, the engine alone finds itself the reference, and its end deletes
// the state.

#include "playback/merrow/pixelsource/pixel_source_engine.h"
#include "playback/merrow/pixelsource/pixel_source_log.h"
#include "playback/merrow/pixelsource/pixel_source_manager.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/tests/EngineFixture.h"

#include "cloud/cloud.h"
#include "playback/playback/pb_pse_state.h"
#include "playback/playback/pb_system.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using pb::PixelSource::Engine;
using pb::PixelSource::Manager;

namespace {

constexpr std::uint16_t PixelCloudPort = 6743;

std::size_t StatesInCloud()
{
    cloud::Cloud* const cloud = pb::Cloud();
    std::size_t n = 0;
    for (auto const& object : cloud->ObjectsInGroup(cloud->Group(Manager::StateGroup).Record(), nullptr, 0))
        n += cloud::HObject<pb::PSE_State>(object).IsValid();
    return n;
}

class PixelSourceCloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        m_app.emplace(L"merrow", 0, nullptr, OB);
        m_app->PumpWaits();
        ASSERT_TRUE(ZubNet::Get()->Initialize(PixelCloudPort));
        m_hooks.emplace();
        m_hooks->playbackGroup = true;
        m_hooks->showStateBefore = true;
        Boss::Get();
        ASSERT_TRUE(pb::IsInitialized());
        Manager::Get().Clean();
    }
    void TearDown() override
    {
        if (Manager::IsInitialized())
            Manager::Get().Clean();
        Boss::Clean();
        if (m_app)
            ZubNet::Get()->Shutdown();
        m_hooks.reset();
        m_app.reset();
    }

    std::optional<testsupport::TestApplication> m_app;
    std::optional<testsupport::RecordingHooks> m_hooks;
};

TEST_F(PixelSourceCloudTest, AnEngineAloneIsItsOwnReferenceAndItsEndDeletesItsState)
{
    testsupport::ScopedLogRecorder log;
    auto first = std::make_unique<Engine>(15);
    ASSERT_TRUE(first->m_state.IsValid());
    EXPECT_TRUE(first->m_state->guid.IsValid()) << "pushed: the store gave it its guid";
    EXPECT_EQ(1u, StatesInCloud());

    // The manager's start pulls the existing state down.
    Manager& manager = Manager::Get();
    EXPECT_EQ(1u, log->Count(Os::Log::Information, "pulled down 1 pixel source engine states"));
    Engine* const engine = first.get();
    ASSERT_TRUE(manager.AddSource(15, std::move(first)));

    // Its own state is the only one: it copies nothing.
    pb::PixelSource::EngineLogContext();
    testsupport::ScopedLogMask const debug("PixelSource.Engine", Os::Log::All);
    engine->m_startTime = 1234;
    Boss::s_pBoss->m_now = 5000;
    for (int frame = 0; frame < 16; ++frame)
        manager.Refresh();
    EXPECT_EQ(1234u, static_cast<std::uint32_t>(engine->m_startTime));
    std::size_t refs = 0;
    for (testsupport::LogRecord const& r : log->Records())
        refs += r.severity == Os::Log::Debug && r.text.rfind("[15] I am the ref: netid=", 0) == 0;
    EXPECT_EQ(2u, refs) << "every 8th frame";
    EXPECT_TRUE(testsupport::Eventually([] { return Manager::Get().StateCount() == 1; }, 5000));
    cloud::HObject<pb::PSE_State> reference;
    ASSERT_TRUE(manager.GetSync(15, reference));
    EXPECT_EQ(5000u, static_cast<std::uint32_t>(reference->m_refresh)) << "published each frame";

    // Its end deletes the state here and for the others.
    manager.RemoveSource(15);
    EXPECT_EQ(0u, StatesInCloud());
    EXPECT_TRUE(testsupport::Eventually([] { return Manager::Get().StateCount() == 0; }, 5000));
}

} // namespace
