// The engine and the control playbacks in one running playback cloud of an
// engine node, in a network namespace of the test's own: the engine makes
// its playbacks for the control playbacks alone, and a play message its
// engine thread takes reaches the control side.

#include "playback/merrow/boss.h"
#include "playback/vantor/playbacks/pb_cplayback.h"

#include "cloud/cloud.h"
#include "playback/ferrel/playmessage.h"
#include "playback/ferrel/playmessage_pipe.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_system.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/playback/TestPlayback.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

// Opened inside the test's own network namespace, so it does not clash with a port in use outside.
constexpr std::uint16_t EngineHooksCloudPort = 6767;

// The application and the hooks are optionals so that SetUp can build them after entering the
// namespace, and TearDown can take them down in a chosen order.
class EngineControlHooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, so that the application and the network start inside the namespace. A skip
        // here leaves both optionals empty.
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        m_app.emplace(L"merrow", 0, nullptr, OB);
        m_app->PumpWaits();
        ASSERT_TRUE(ZubNet::Get()->Initialize(EngineHooksCloudPort));
        m_hooks.emplace();
        m_hooks->playbackGroup = true;
        m_hooks->showStateBefore = true;
        // Cuelists are control playbacks, scenes the test's plain ones.
        pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
            // Only this type gets a playback the engine's hooks recognise by its class. The others
            // fail their casts and count as plain.
            if (create.descriptor.type == 1)
                return new testsupport::HostPlayback(create);
            return new testsupport::TestPlayback(create);
        };
    }
    void TearDown() override
    {
        // The engine goes first, then the playbacks, then the network, and last the hooks and the
        // application, in reverse of their creation.
        Boss::Clean();
        pb::Playback::StaticFinalize();
        // After a skip there is no application and the network was never initialized, so there is
        // nothing to shut down.
        if (m_app)
            ZubNet::Get()->Shutdown();
        m_hooks.reset();
        m_app.reset();
    }

    std::optional<testsupport::TestApplication> m_app;
    std::optional<testsupport::RecordingHooks> m_hooks;
};

TEST_F(EngineControlHooksTest, TheEngineFollowsTheControlPlaybacksAndHandsThemTheirMessages)
{
    Boss& boss = Boss::Get();
    cloud::HObject<testsupport::HostPlayback> const control(pb::Playback::FindOrCreate(2, 3, false));
    pb::HPlayback const plain = pb::Playback::FindOrCreate(5, 4, false);
    ASSERT_TRUE(control.IsValid());
    ASSERT_TRUE(plain.IsValid());
    // Makes the engine's own playbacks, which are kept by the guid of the playback they follow.
    boss.CheckPlaybacks();
    EXPECT_TRUE(boss.m_playbacks.count(control->guid));
    EXPECT_FALSE(boss.m_playbacks.count(plain->guid)) << "not a control playback";

    auto move = std::make_shared<Fader_PlayMessage>(control->guid);
    move->command = 14;
    // A number to recognise the message by: it is read back from the control playback at the end.
    move->sequence_number = circ(41);
    {
        // The queue is changed under the pipe's lock, and the inner scope releases it before the
        // commands are processed.
        Os::Key const hold(boss.m_pipe->GetLock());
        boss.m_pipe->GetQueue().push_back(PlayPipe::Element{move, Gut::Guid()});
    }
    // Called directly, so the result can be checked on the next line without waiting.
    boss.ProcessCommands();
    EXPECT_EQ(static_cast<std::uint32_t>(control->FaderSequence()), 41u) << "the control side adopted it";
}

TEST_F(EngineControlHooksTest, APositionalPlaybacksMastersGiveItsEngineRates)
{
    // The hook runs inside the engine, which brings the playback cloud up.
    Boss::Get();
    cloud::HObject<testsupport::HostPlayback> const control(pb::Playback::FindOrCreate(2, 6, false));
    pb::HPlayback const plain = pb::Playback::FindOrCreate(5, 7, false);
    ASSERT_TRUE(control.IsValid());
    ASSERT_TRUE(plain.IsValid());
    // Each call sets a different part of the three masters, with values that differ, so a mix-up
    // between masters or fields would show.
    control->SetRate(0x20000, true, true, true, false);
    control->SetRateMod(0x8000, true, false);
    control->SetFxRateScale(0.5f, true, false);
    control->SetFxSize(0x30000, true, true, true, false);
    Boss::PositionalRates rates;
    ASSERT_TRUE(Boss::GetPositionalRates(*control.Get(), rates));
    EXPECT_EQ(rates.rate.value, 0x20000);
    EXPECT_EQ(rates.rate.modifier, 0x8000);
    // The rate's scale was not set, so it keeps 1, while the 0.5 given to the effect rate appears
    // only there.
    EXPECT_FLOAT_EQ(rates.rate.scale, 1.0f);
    EXPECT_FLOAT_EQ(rates.fxRate.scale, 0.5f);
    EXPECT_EQ(rates.fxSize.value, 0x30000);
    // The hook returns false before it writes, so the rates still hold the values of the call
    // above.
    EXPECT_FALSE(Boss::GetPositionalRates(*plain.Get(), rates)) << "no positional playback";
}

} // namespace
