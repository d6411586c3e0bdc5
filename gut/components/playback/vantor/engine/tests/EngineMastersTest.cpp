// The engine's cuelist made for a positional control playback of the
// control library: its frames run the cues at the playback's rate masters,
// (value + modifier) x scale, in place of the options' rate, and its effect
// rate and size are the effect masters'.

#include "playback/merrow/playbacklist.h"
#include "playback/merrow/tests/CuelistFixture.h"
#include "playback/vantor/playbacks/pb_positional_playback.h"

#include "testsupport/playback/control/ControlPlaybackHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using merrowtest::GoTime;

class EngineMastersTest : public merrowtest::CuelistTest {
protected:
    // The cuelist's control playback, its masters set as a console's wheel
    // and thruster leave them, and the engine's list made for it.
    std::shared_ptr<testsupport::HostPlayback> ListOfControlPlayback()
    {
        pb::PlaybackCreateStruct create;
        create.descriptor.type = Lumadex::PlayBackType_List;
        create.descriptor.item = Lumadex::ShowItemId(2, merrowtest::ListId);
        create.descriptor.priority.data = 100;
        auto const control = std::make_shared<testsupport::HostPlayback>(create);
        control->guid = object->guid;
        // Rate 150 % thrust up by 50 %: 200 %.
        control->SetRate(0x18000, true, true, true, false);
        control->SetRateMod(0x8000, true, false);
        // Effect rate 100 % at a scale of a half: 50 %.
        control->SetFxRateScale(0.5f, true, false);
        // Effect size 300 %.
        control->SetFxSize(0x30000, true, true, true, false);
        list_ = new PlayBackList(cloud::HObject<pb::Playback>(control));
        playback = list_;
        return control;
    }
};

TEST_F(EngineMastersTest, AFramePlaysTheCueAtTheMastersRateNotTheOptions)
{
    // Cue 1 brings fixture 1 to full in 1 s; the options say 50 %.
    Build({{1, 0xFFFF, 1000}}, 0, [](Lumadex::CuelistOptions& options) { options.cuelistRate = 0x8000; });
    ListOfControlPlayback();
    EXPECT_EQ(list_->m_rate, 0x20000);
    EXPECT_EQ(list_->m_fxRate, 0x8000) << "what its effects take as they start";
    EXPECT_EQ(list_->m_fxSize, 0x30000);
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    RunTo(GoTime + 250);
    EXPECT_NEAR(double(Level(1)), 0x8000, 16) << "half of the 1 s fade at 200 % after 250 ms";
    RunTo(GoTime + 500);
    EXPECT_EQ(Level(1), 0xFFFFu);
}

TEST_F(EngineMastersTest, AChangedMasterReachesTheRunningFadeAtTheNextUpdate)
{
    Build({{1, 0xFFFF, 1000}});
    std::shared_ptr<testsupport::HostPlayback> const control = ListOfControlPlayback();
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    RunTo(GoTime + 125);
    EXPECT_NEAR(double(Level(1)), 0x4000, 16) << "a quarter at 200 %";
    // Set back to 100 %, modifier and scale dropped.
    control->SetRate(0x10000, true, true, true, false);
    list_->Update(cloud::HObject<pb::Playback>(control));
    EXPECT_EQ(list_->m_rate, 0x10000);
    RunTo(GoTime + 375);
    EXPECT_NEAR(double(Level(1)), 0x8000, 16) << "the next quarter in 250 ms at 100 %";
    RunTo(GoTime + 875);
    EXPECT_EQ(Level(1), 0xFFFFu);
}

} // namespace
