// Faders between the controller and the playbacks of a console's cloud:
// a playback's move reaches the status, and a move received over OSC is
// applied to the playback by the cycle.

#include "playback/vantor/osc/tests/OscCycleRig.h"

#include "testsupport/playback/ConsoleCloud.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/ScopedProductType.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class OscFaderCloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_cloud.Error().empty())
            GTEST_SKIP() << m_cloud.Error();
        ASSERT_TRUE(m_cloud.Start());
    }
    void TearDown() override
    {
        m_stepper.Release();
        m_controller.reset();
        pb::OscController::input_enabled.store(false);
    }

    // The fader messages a refresh queues.
    std::vector<std::string> Faders()
    {
        std::vector<oscpkt::Message> const before = m_controller->Queued();
        m_controller->Recv_console_fader_refresh();
        std::vector<oscpkt::Message> const after = m_controller->Queued();
        std::vector<std::string> texts;
        for (std::size_t i = before.size(); i < after.size(); ++i)
            texts.push_back(osctest::Text(after[i]));
        return texts;
    }

    testsupport::ConsoleCloud m_cloud;
    testsupport::ScopedProductType const m_product{Os::ProductZub4};
    osctest::Stepper m_stepper;
    std::unique_ptr<pb::OscController> m_controller;
};

TEST_F(OscFaderCloudTest, FadersFollowThePlaybacksBothWays)
{
    pb::HPlayback const playback = m_cloud.PlaybackOn(0, 1);
    ASSERT_TRUE(playback.IsValid());
    m_controller = std::make_unique<pb::OscController>();
    m_controller->SetCycleClock({[this](unsigned int ms) { m_stepper.Sleep(ms); }, [] { return std::time_t(1); }});
    ASSERT_TRUE(m_controller->Initialize());
    // Seeded from the masters' playbacks: half is 32768 / 255.
    EXPECT_EQ(Faders(), std::vector<std::string>{"/zub/hardware/fader/1 f128"});

    ASSERT_TRUE(playback->SetFaderPos(pb::Playback::FullPos, false, false, nullptr, -1));
    EXPECT_TRUE(testsupport::Eventually([&] { return Faders().back() == "/zub/hardware/fader/1 f255"; }, 5000));

    // Over OSC: recorded by the dispatch, applied by the next cycle.
    pb::OscController::input_enabled.store(true);
    std::string const move = osctest::Pack("/zub/hardware/fader/1/0");
    m_controller->ProcessOSC(move.data(), static_cast<int>(move.size()));
    EXPECT_EQ(m_controller->FaderMoves(), (std::map<std::uint32_t, std::uint32_t>{{0x1002, 0}}));
    EXPECT_EQ(playback->FaderPos(), pb::Playback::FullPos);
    ASSERT_TRUE(m_stepper.Step());
    EXPECT_TRUE(m_controller->FaderMoves().empty());
    EXPECT_TRUE(testsupport::Eventually([&] { return playback->FaderPos() == 0; }, 5000));
    EXPECT_TRUE(testsupport::Eventually([&] { return Faders().back() == "/zub/hardware/fader/1 f0"; }, 5000));
}

} // namespace
