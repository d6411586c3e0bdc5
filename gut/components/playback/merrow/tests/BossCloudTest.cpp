// The coordinator's life in a running playback cloud, on the LAN framework
// in a network namespace of the test's own: Get starts the playback library
// and registers the play pipe, Clean takes both down, and Get after Clean
// builds a fresh engine.

#include "playback/merrow/boss.h"

#include "playback/merrow/api/PlaybackAPI.h"
#include "playback/merrow/tests/EngineFixture.h"

#include "cloud/cloud.h"
#include "playback/ferrel/playmessage_pipe.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_system.h"
#include "testsupport/lan/GroupSocket.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr std::uint16_t CloudPort = 6741;

class BossCloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        m_app.emplace(L"merrow", 0, nullptr, OB);
        m_app->PumpWaits();
        ASSERT_TRUE(ZubNet::Get()->Initialize(CloudPort));
        m_hooks.emplace();
        // The control library's start hook, and the show state of a console
        // that came first.
        m_hooks->playbackGroup = true;
        m_hooks->showStateBefore = true;
    }
    void TearDown() override
    {
        Boss::Clean();
        if (m_app)
            ZubNet::Get()->Shutdown();
        m_hooks.reset();
        m_app.reset();
    }

    std::optional<testsupport::TestApplication> m_app;
    std::optional<testsupport::RecordingHooks> m_hooks;
};

TEST_F(BossCloudTest, GetStartsTheEngineAndCleanTakesItDown)
{
    testsupport::ScopedNoFloodControl noFlood;
    testsupport::ScopedLogRecorder log;
    ASSERT_EQ(Boss::s_pBoss, nullptr);
    Boss& boss = Boss::Get();
    EXPECT_EQ(Boss::s_pBoss, &boss);
    EXPECT_EQ(&Boss::Get(), &boss) << "made once";
    EXPECT_TRUE(pb::IsInitialized());
    ASSERT_NE(boss.m_pipe, nullptr);
    EXPECT_TRUE(boss.m_pipe->IsRegistered());
    EXPECT_EQ(boss.m_feedbackGeneration, 1);
    EXPECT_EQ(log->Count(Os::Log::Information, "Init Boss"), 1u);
    EXPECT_EQ(log->Count(Os::Log::Information, "Boss created "), 1u);

    // The engine comes up again on the same Boss.
    boss.DeInitialize();
    EXPECT_FALSE(pb::IsInitialized());
    boss.Init();
    ASSERT_NE(boss.m_pipe, nullptr);
    EXPECT_TRUE(boss.m_pipe->IsRegistered());

    PlaybackAPI::Interrupt();
    Boss::Clean();
    EXPECT_EQ(Boss::s_pBoss, nullptr);
    EXPECT_FALSE(pb::IsInitialized());
    EXPECT_EQ(log->Count(Os::Log::Information, "DeInitialize Boss"), 2u);
    EXPECT_EQ(log->Count(Os::Log::Information, "Boss removed "), 1u);

    Boss& again = Boss::Get();
    EXPECT_TRUE(pb::IsInitialized());
    EXPECT_EQ(again.m_feedbackGeneration, 1);
    EXPECT_EQ(log->Count(Os::Log::Information, "Boss created "), 2u);
}

TEST_F(BossCloudTest, ANewEnginePlaybackAsksForItsState)
{
    Boss::Get();
    Net::Address const group = PlayPipe::GetMulticastGroup();
    testsupport::GroupSocket peer(group.GetHostIp(), group.GetHostPort());
    qor::counted_ref<PlayBack> const playback(
        PlayBack::Create(merrowtest::Replicated(Lumadex::PlayBackType_List, 0x4D4D4D)));
    // One play message to the group, addressed to the playback.
    std::vector<std::vector<std::uint8_t>> const got = peer.Take(PlayMessage::MessageType, 1, 3000);
    ASSERT_EQ(got.size(), 1u);
    std::vector<std::uint8_t> const serial{0x00, 0x4D, 0x4D, 0x4D};
    EXPECT_NE(std::search(got[0].begin(), got[0].end(), serial.begin(), serial.end()), got[0].end());
}

} // namespace
