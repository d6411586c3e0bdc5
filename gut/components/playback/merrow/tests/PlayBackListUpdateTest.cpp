// Live updates of a running cuelist: edits of the cues the output shows
// change it in place, later cues wait, a deleted current cue jumps back or
// releases, and marking fixtures follow an edit of the marked cue.

#include "playback/merrow/tests/CuelistFixture.h"

#include <gtest/gtest.h>

namespace {

using merrowtest::CueSpec;
using merrowtest::DimmerFunc;
using merrowtest::GoTime;
using merrowtest::ListId;
using merrowtest::PanFunc;

// The array number the tests pass to CheckItemUpdate after EditLook or Delete. The tests report
// each stored edit themselves by that call and then run a frame before they read the levels.
constexpr unsigned CueBodies = 23;

class LiveUpdateTest : public merrowtest::CuelistTest {
protected:
    // Builds command 18 for one cue, carrying its new look in the message instead of in the show.
    // The guid is taken from list_, so Build has to come first. The time stamp is m_now at this
    // call: a message offered a second time keeps its first stamp.
    AddLook_PlayMessage UpdateLookOf(unsigned cue, std::initializer_list<Lumadex::Lkel> elements)
    {
        AddLook_PlayMessage update(list_->m_guid);
        update.command = 18;
        update.xtime = boss.boss.m_now;
        update.cueId = cue;
        testsupport::BuildPack(update.lkelPack, elements);
        return update;
    }
};

// Cue 1 brings fixture 1 up, cue 2 fixture 2 with a pan, cue 3 fixture 3.
std::vector<CueSpec> const ThreeCues = {{1, 0xFFFF}, {2, 0xFFFF, 0, 0, 0, true}, {3, 0xFFFF}};

TEST_F(LiveUpdateTest, AnEditOfTheCurrentCueChangesTheOutputInPlace)
{
    Build(ThreeCues);
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    ASSERT_TRUE(list_->GoCom(Go(2, 2)));
    RunTo(GoTime + 100);
    ASSERT_EQ(Level(2, 1), 0x4000u);
    // The new look leaves the pan out on purpose. Level(2) reads the dimmer and Level(2, 1) the
    // pan, so one edit checks both a changed and a removed function.
    EditLook(2, {Element(2, DimmerFunc, 0x4000, 0)});
    list_->CheckItemUpdate(CueBodies, 2);
    Frame(GoTime + 120);
    EXPECT_EQ(Level(2), 0x4000u) << "straight from full, not from black";
    EXPECT_EQ(Level(2, 1), 0u) << "the pan removed from the cue is released";
    EXPECT_EQ(Level(1), 0xFFFFu) << "cue 1 still tracks";
    EXPECT_EQ(list_->m_cueId, 2u);
}

TEST_F(LiveUpdateTest, EarlierCuesUpdateAndLaterCuesWait)
{
    Build(ThreeCues);
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    ASSERT_TRUE(list_->GoCom(Go(2, 2)));
    RunTo(GoTime + 100);
    // Cue 2 is current here, but it holds only fixture 2, so fixture 1 still gets its level from
    // cue 1 and must follow this edit.
    EditLook(1, {Element(1, DimmerFunc, 0x2000, 0)});
    list_->CheckItemUpdate(CueBodies, 1);
    EditLook(3, {Element(3, DimmerFunc, 0x3000, 0)});
    list_->CheckItemUpdate(CueBodies, 3);
    Frame(GoTime + 120);
    EXPECT_EQ(Level(1), 0x2000u) << "an earlier cue tracked into the current one";
    EXPECT_EQ(Level(3), 0u) << "a later cue waits";
    EXPECT_EQ(Level(2), 0xFFFFu);
    // Cue 3 was stored with 0xFFFF, so 0x3000 after this go shows that the edited look was played.
    ASSERT_TRUE(list_->GoCom(Go(3, 3, 0x22, GoTime + 120)));
    RunTo(GoTime + 200);
    EXPECT_EQ(Level(3), 0x3000u) << "played as edited when reached";
}

TEST_F(LiveUpdateTest, AnotherListsCueIsIgnored)
{
    Build(ThreeCues);
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    RunTo(GoTime + 100);
    // The cue gets another owner while this list is still playing it. Both reports below, for the
    // look and for the cue itself, must then leave the output at 0xFFFF; 0x2000 would mean the
    // foreign edit got in.
    Edit<Lumadex::Cue>(Lumadex::CUE_ID_SPACE, 1, [](Lumadex::Cue& cue) { cue.cuelistId = ListId + 1; });
    EditLook(1, {Element(1, DimmerFunc, 0x2000, 0)});
    list_->CheckItemUpdate(CueBodies, 1);
    list_->CheckItemUpdate(Lumadex::CUE_ID_SPACE, 1);
    Frame(GoTime + 120);
    EXPECT_EQ(Level(1), 0xFFFFu);
}

TEST_F(LiveUpdateTest, ADeletedCurrentCueJumpsBackOrReleases)
{
    Build(ThreeCues);
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    ASSERT_TRUE(list_->GoCom(Go(2, 2)));
    RunTo(GoTime + 100);
    // Read before the deletion, so that the comparison below counts exactly one step.
    std::uint32_t const sequence = list_->m_sequence;
    Delete(2);
    list_->CheckItemUpdate(CueBodies, 2);
    EXPECT_EQ(list_->m_cueId, 1u) << "back to the cue before it";
    EXPECT_EQ(std::uint32_t(list_->m_sequence), sequence + 1) << "announced to the other engines";
    RunTo(GoTime + 200);
    EXPECT_EQ(Level(1), 0xFFFFu);
    EXPECT_EQ(Level(2), 0u);

    // A new show is needed for the second case: now the current cue has none before it, so there
    // is nothing to jump back to.
    Build(ThreeCues);
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    RunTo(GoTime + 100);
    Delete(1);
    list_->CheckItemUpdate(CueBodies, 1);
    EXPECT_EQ(list_->m_cueId, PlayBackList::NoCue) << "the first cue: released";
    // The release starts at GoTime + 100, so this is 1000 of its 2000 ms and the level is half of
    // 0xFFFF. The next run ends 100 ms after the release does.
    RunTo(GoTime + 1100);
    EXPECT_NEAR(double(Level(1)), 0x8000, 0x100) << "in the list's release time of 2000 ms";
    RunTo(GoTime + 2200);
    EXPECT_EQ(Level(1), 0u);
}

TEST_F(LiveUpdateTest, AnUpdateLookAheadWaitsUntilItsCueIsReached)
{
    Build(ThreeCues);
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    RunTo(GoTime + 100);
    AddLook_PlayMessage const ahead = UpdateLookOf(2, {Element(2, DimmerFunc, 0x1000, 0)});
    // False means the message was not used up. The test itself plays the part of the later offer,
    // once cue 2 is current.
    EXPECT_FALSE(list_->Process(ahead)) << "kept and offered again";
    ASSERT_TRUE(list_->GoCom(Go(2, 2, 0x22, GoTime + 100)));
    // The go plays the stored look of cue 2 first. Full level here shows that the refused message
    // had no effect by itself.
    RunTo(GoTime + 140);
    EXPECT_EQ(Level(2), 0xFFFFu);
    EXPECT_TRUE(list_->Process(ahead));
    Frame(GoTime + 160);
    EXPECT_EQ(Level(2), 0x1000u);
    EXPECT_EQ(Level(2, 1), 0u) << "the pan the new look lacks is released";
    EXPECT_EQ(Level(1), 0xFFFFu) << "what cue 1 tracks in stays";

    AddLook_PlayMessage const earlier = UpdateLookOf(1, {Element(1, DimmerFunc, 0x3000, 0)});
    EXPECT_TRUE(list_->Process(earlier));
    Frame(GoTime + 180);
    EXPECT_EQ(Level(1), 0x3000u);
    // An update that names no cue is also taken as done, not handed back.
    EXPECT_TRUE(list_->Process(UpdateLookOf(PlayBackList::NoCue, {})));
}

TEST_F(LiveUpdateTest, MarkingFixturesFollowAnEditOfTheMarkedCue)
{
    // Both cues use fixture 1: cue 1 keeps it dark with the pan at 0x1000, cue 2 lights it with
    // the pan at 0x4000. The pan can therefore move ahead while nothing is seen.
    CueSpec first{1, 0};
    first.more = {Element(1, PanFunc, 0x1000, 0)};
    CueSpec second{1, 0xFFFF};
    second.mark = Lumadex::MarkType_Fade;
    second.more = {Element(1, PanFunc, 0x4000, 0)};
    Build({first, second});
    // The list is entered in the boss's playbacks by hand, because this test also runs the boss's
    // own CheckMarks.
    boss.boss.m_playbacks[list_->m_guid] = list_;
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    // Written out instead of RunTo, so that CheckMarks follows each frame.
    for (std::uint32_t t = GoTime; t <= GoTime + 100; t += 20) {
        Frame(t);
        boss.boss.CheckMarks();
    }
    ASSERT_EQ(Level(1, 1), 0x4000u) << "marked";
    // Cue 1 is still current, so this edits a later cue. Unlike an unmarked later cue it must not
    // wait: the pan goes to its new value, while the dimmer stays at 0.
    EditLook(2, {Element(1, DimmerFunc, 0xFFFF, 0), Element(1, PanFunc, 0x6000, 0)});
    list_->CheckItemUpdate(CueBodies, 2);
    Frame(GoTime + 120);
    EXPECT_EQ(Level(1, 1), 0x6000u);
    EXPECT_EQ(Level(1), 0u) << "still dark";
    EXPECT_EQ(list_->m_markCueId, 2u) << "the mark is set up again";
}

} // namespace
