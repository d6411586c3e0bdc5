// Marks of a cuelist on the test's clocks: which fixtures are armed when
// the next cue is marked, their report when their intensity is out, and
// the move to the marked cue's look through the Boss's collected marks.

#include "playback/merrow/tests/CuelistFixture.h"

#include <gtest/gtest.h>

namespace {

using merrowtest::CueSpec;
using merrowtest::DimmerFunc;
using merrowtest::GoTime;
using merrowtest::PanFunc;
using CueMarksTest = merrowtest::CuelistTest;

constexpr unsigned SecondIntensity = 172;
constexpr unsigned TwoDimmers = 4;

Lumadex::Lkel Value(unsigned fixture, unsigned function, unsigned level, unsigned fade = 0)
{
    return merrowtest::CuelistTest::Element(fixture, function, level, fade);
}

// Cue 1: fixture 1 at 0 %, fixture 2 at 50 %. Cue 2, marked: both up
// with new pans, and fixture 3, which cue 1 does not name, panned.
std::vector<CueSpec> MarkedSecondCue(Lumadex::MarkType type, std::int32_t time = -1)
{
    CueSpec first{1, 0};
    first.more = {Value(1, PanFunc, 0x1000), Value(2, DimmerFunc, 0x8000), Value(2, PanFunc, 0x1000)};
    CueSpec second{1, 0xFFFF, 1000};
    second.mark = type;
    // With MarkType_Fade the default of -1 is passed on and the move takes the cue's own 1000 ms;
    // the timed test hands in 3000 instead.
    second.markTime = time;
    second.more = {Value(1, PanFunc, 0x4000, 1000), Value(2, DimmerFunc, 0xFFFF, 1000), Value(2, PanFunc, 0x4000, 1000),
                   Value(3, PanFunc, 0x4000, 1000)};
    return {first, second};
}

class CueMarksLiveTest : public CueMarksTest {
protected:
    void BuildMarked(Lumadex::MarkType type, std::int32_t time = -1)
    {
        Build(MarkedSecondCue(type, time));
        // The Boss must know the list by its guid: CheckMarks is called on the Boss and not on the
        // list, and the last test destroys the playback through the first entry of this map.
        boss.boss.m_playbacks[list_->m_guid] = list_;
        // Scheduled as the engine schedules every patched fixture.
        boss.boss.m_schedule[PlayDeviceKey{PlayDeviceKey::Ordinary, 3}] = &Device(3);
    }
    // A frame with the Boss's delivery of the marks after it.
    void MarkFrame(std::uint32_t t)
    {
        // The order matters: the frame lets the fixtures report that they are dark, and CheckMarks
        // then hands the reports on. A move therefore shows in the next frame at the earliest.
        Frame(t);
        boss.boss.CheckMarks();
    }
};

// Cue 1 leaves the three fixtures in the three states that matter: named at 0 %, named at 50 % and
// not named. The go alone arms the marks of cue 2; no frame runs here, so the pending flags are
// seen before a report can clear them.
TEST_F(CueMarksLiveTest, OnlyDarkFixturesAreArmed)
{
    BuildMarked(Lumadex::MarkType_Fade);
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    EXPECT_EQ(list_->m_markCueId, 2u);
    ASSERT_EQ(list_->m_markData.size(), 2u) << "fixture 2 at 50 % is not marked";
    EXPECT_TRUE(list_->m_markData.count(1));
    ASSERT_TRUE(list_->m_markData.count(3)) << "named only in the marked cue, at its default of 0 %";
    EXPECT_EQ(list_->m_markData.at(3).m_params.size(), 1u);
    EXPECT_EQ(list_->m_markData.at(3).m_markCue, 2u);
    for (unsigned const fixture : {1u, 3u}) {
        PlayParam const& dimmer = Device(fixture).m_params[0];
        EXPECT_TRUE(dimmer.m_statusFlags & PlayParam::StatusMarkPending) << fixture;
        EXPECT_EQ(dimmer.Config().m_markLevel, std::uint32_t(PlaybackFader::zeroPercent)) << fixture;
    }
    EXPECT_FALSE(Device(2).m_params[0].m_statusFlags & PlayParam::StatusMarkPending);
}

TEST_F(CueMarksLiveTest, DarkFixturesMoveToTheMarkedCueAndTheGoKeepsThem)
{
    BuildMarked(Lumadex::MarkType_Fade);
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    for (std::uint32_t t = GoTime; t <= GoTime + 500; t += 20)
        MarkFrame(t);
    // The pan runs from 0x1000 to 0x4000, so half way is 0x1000 + 0x1800 = 0x2800. One 20 ms frame
    // out of 1000 ms is about 0xF5, so the tolerance of 0x100 allows for a start one frame late.
    EXPECT_NEAR(double(Level(1, 1)), 0x2800, 0x100) << "half way from cue 1's pan in cue 2's in time";
    EXPECT_EQ(Level(1), 0u) << "dark";
    EXPECT_EQ(Level(2, 1), 0x1000u) << "the lit fixture stays";
    for (std::uint32_t t = GoTime + 520; t <= GoTime + 1100; t += 20)
        MarkFrame(t);
    EXPECT_EQ(Level(1, 1), 0x4000u);
    EXPECT_EQ(Level(3, 1), 0x4000u);
    EXPECT_EQ(Level(1), 0u);

    // Parameter 1 is the pan. Cue 1 sets a pan on the same fixture, so the cue id is needed to
    // pick out the playel that the mark made.
    auto const markedPan = [this]() -> Playel* {
        for (Playel* const p : Playels(1))
            if (p->m_paramIdx == 1 && p->GetCueId() == 2)
                return p;
        return nullptr;
    };
    Playel* const marked = markedPan();
    ASSERT_NE(marked, nullptr);
    EXPECT_TRUE(marked->Has(Playel::FlagMarkTimer));
    ASSERT_TRUE(list_->GoCom(Go(2, 2, 0x22, GoTime + 1100)));
    EXPECT_EQ(markedPan(), marked) << "the go keeps the marked pan";
    EXPECT_FALSE(marked->Has(Playel::FlagMarkTimer));
    EXPECT_EQ(TimerOf(FADE_MARK, 2), nullptr) << "the mark timer became an in timer";
    // Cue 2 started at GoTime + 1100 and takes 1000 ms, so its intensity is full from + 2100 on.
    RunTo(GoTime + 2200);
    EXPECT_EQ(Level(1), 0xFFFFu);
    EXPECT_EQ(Level(1, 1), 0x4000u);
}

TEST_F(CueMarksLiveTest, ATimedMarkMovesInItsOwnTime)
{
    BuildMarked(Lumadex::MarkType_Time, 3000);
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    for (std::uint32_t t = GoTime; t <= GoTime + 1500; t += 20)
        MarkFrame(t);
    // The pan is at 0x2800 after 1500 of 3000 ms. With the cue's 1000 ms it would already stand at
    // 0x4000.
    EXPECT_NEAR(double(Level(1, 1)), 0x2800, 0x100) << "half of 3000 ms, not past cue 2's 1000";
    for (std::uint32_t t = GoTime + 1520; t <= GoTime + 3100; t += 20)
        MarkFrame(t);
    EXPECT_EQ(Level(1, 1), 0x4000u);
}

// Both intensities are at 0 in cue 1, so the mark data waits for two reports. SetMark delivers
// them by hand, one after the other, without a frame or the Boss.
TEST_F(CueMarksTest, AFixtureWithTwoIntensitiesMarksWhenBothReported)
{
    // The hooks are set before Build so that the show it makes already has the fixture with two
    // intensities.
    moreShow = [](merrowtest::EngineShow& engineShow) {
        engineShow.AddType(41, {{DimmerFunc, {merrowtest::WholeFeature(merrowtest::PercentUnit)}},
                                {SecondIntensity, {merrowtest::WholeFeature(merrowtest::PercentUnit)}},
                                {PanFunc, {merrowtest::WholeFeature(merrowtest::DegreesUnit)}}});
        engineShow.AddFixture(TwoDimmers, 41);
    };
    moreFixtures = {TwoDimmers};
    CueSpec first{TwoDimmers, 0};
    first.more = {Value(TwoDimmers, SecondIntensity, 0)};
    CueSpec second{TwoDimmers, 0xFFFF};
    second.mark = Lumadex::MarkType_Fade;
    second.more = {Value(TwoDimmers, PanFunc, 0x4000)};
    Build({first, second});
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    ASSERT_TRUE(list_->m_markData.count(TwoDimmers));
    EXPECT_EQ(list_->m_markData.at(TwoDimmers).m_params.size(), 2u);
    // It starts at 0, so the 2 found after the first refusal shows that the marked cue is filled
    // in even while the fixture has to wait.
    unsigned cue = 0;
    list_->SetMark(TwoDimmers, DimmerFunc);
    EXPECT_FALSE(list_->CanFixtureMarkBegin(TwoDimmers, cue));
    EXPECT_EQ(cue, 2u);
    list_->SetMark(TwoDimmers, SecondIntensity);
    EXPECT_TRUE(list_->CanFixtureMarkBegin(TwoDimmers, cue));
    EXPECT_FALSE(list_->CanFixtureMarkBegin(1, cue)) << "a fixture without mark data";
}

TEST_F(CueMarksTest, MarkingTheCurrentCueOrAnUnmarkedNextCueLeavesNoData)
{
    Build(MarkedSecondCue(Lumadex::MarkType_Fade));
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    // The go has just prepared cue 2. Asking for cue 1, which is the current cue, has to clear
    // both the data and the marked cue id.
    list_->SetupMarkDataOnCue(1, 1);
    EXPECT_TRUE(list_->m_markData.empty());
    EXPECT_EQ(list_->m_markCueId, PlayBackList::NoCue);

    Build(MarkedSecondCue(Lumadex::MarkType_None));
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    EXPECT_TRUE(list_->m_markData.empty());
    EXPECT_EQ(list_->m_markCueId, PlayBackList::NoCue);
}

TEST_F(CueMarksTest, AReleaseDropsTheMarks)
{
    Build(MarkedSecondCue(Lumadex::MarkType_Fade));
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    ASSERT_FALSE(list_->m_markData.empty());
    // Sequence 2 is newer than the go's 1; with an equal number the release would be ignored and
    // the marks would stay.
    ASSERT_TRUE(list_->ReleaseCom(Timed(7, 2)));
    EXPECT_TRUE(list_->m_markData.empty());
    EXPECT_EQ(list_->m_markCueId, PlayBackList::NoCue);
}

// An armed parameter points back at the playback that marks it, and that pointer would dangle once
// the playback is gone. The refreshes at the end run the scheduled devices after the destruction,
// when a pointer left behind could be used.
TEST_F(CueMarksLiveTest, APlaybackThatGoesLeavesNoParameterReportingToIt)
{
    BuildMarked(Lumadex::MarkType_Fade);
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    ASSERT_EQ(Device(3).m_params[0].Config().m_markingPlayback, list_);
    // The test's own counted reference goes first, so that it does not keep the playback alive
    // beyond DestroyPlayBack.
    playback = qor::counted_ref<PlayBack>();
    boss.boss.DestroyPlayBack(boss.boss.m_playbacks.begin());
    list_ = nullptr;
    EXPECT_EQ(Device(3).m_params[0].Config().m_markingPlayback, nullptr);
    for (auto& [key, device] : boss.boss.m_schedule)
        device->Refresh();
}

} // namespace
