// A fade's life on its device: a newer fade replaces an older one unless
// the older is releasing or starts later, a re-played look updates a fade
// in place, and a release without time removes it.

#include "playback/merrow/playels/htpfadeplayel.h"
#include "playback/merrow/playels/ltpfadeplayel.h"

#include "playback/merrow/playels/tests/PlayelFixture.h"

namespace {

using merrowtest::PercentUnit;
using merrowtest::WholeFeature;

// Indexes into m_params, in the order in which the constructor lists functions 1 and 3.
enum : unsigned int {
    DimmerIn,
    TiltIn
};

// Gives the tests a device with one intensity and one other parameter, and a view of the playels a
// playback has on it.
class PlayelLifeTest : public merrowtest::PlayelFixture {
protected:
    PlayelLifeTest()
    {
        show.AddType(70, {{1, {WholeFeature(PercentUnit)}}, {3, {WholeFeature(PercentUnit)}}});
        show.AddFixture(1, 70);
        show.Open();
        device = show.Device(1);
    }
    // Lists the playback's playels from the front of its tier, where the newest stands. The tier
    // is used without a null check, so call it only after the playback has added a playel; it may
    // be empty again by then.
    std::vector<Playel*> Chain(PlayBack& playback)
    {
        std::vector<Playel*> chain;
        for (Playel* p = device->FindPlayelTier(playback)->m_playels.front(); p; p = p->next())
            chain.push_back(p);
        return chain;
    }

    std::unique_ptr<PlayDevice> device;
};

TEST_F(PlayelLifeTest, ANewerFadeReplacesAnOlderOneByTheRules)
{
    struct Case {
        char const* name;
        unsigned int olderDelay;
        bool olderReleasing;
        unsigned int newerDelay;
        std::int32_t newerStart;
        bool olderKept;
    };
    // Start times are compared as timer start plus delay. In the third case the older starts at 0
    // and the newer at 500, so the older still has something to show and stays. In the fourth the
    // older would start at 2000, after the newer, and goes.
    Case const cases[] = {
        {"an older fade goes", 0, false, 0, 0, false},
        {"a releasing older fade that shows stays", 0, true, 0, 0, true},
        {"a newer fade in its delay leaves an older one that starts first", 0, false, 500, 0, true},
        {"a newer delayed fade that starts first replaces it", 2000, false, 500, 0, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        device = show.Device(1);
        PlayBack& playback = Playback(100);
        PartTimer& olderTimer = Timer(playback);
        LtpFadePlayel& older = Add<LtpFadePlayel>(*device, playback, TiltIn,
                                                  Value(*device, TiltIn, 0x100, 1000, c.olderDelay), &olderTimer);
        // No frame runs in this test, so the flags of an older fade that shows and is releasing
        // are set by hand. This must come before the newer fade is added, because adding it
        // decides what is replaced.
        if (c.olderReleasing)
            older.m_flags |= Playel::FlagInUse | Playel::FlagReleasing;
        PartTimer& newerTimer = Timer(playback);
        newerTimer.m_start = Os::TimeMs(std::uint32_t(c.newerStart));
        LtpFadePlayel& newer = Add<LtpFadePlayel>(*device, playback, TiltIn,
                                                  Value(*device, TiltIn, 0x200, 1000, c.newerDelay), &newerTimer);
        std::vector<Playel*> const chain = Chain(playback);
        ASSERT_FALSE(chain.empty());
        EXPECT_EQ(chain.front(), &newer);
        EXPECT_EQ(chain.size(), c.olderKept ? 2u : 1u);
        // The use count tells a removed fade from a kept one without touching the older fade,
        // which may no longer exist.
        EXPECT_EQ(olderTimer.m_useCount, c.olderKept ? 1u : 0u) << "a removed fade gives its timer back";
    }
}

TEST_F(PlayelLifeTest, AFadeOfAnotherParameterOrAnHtpFadeOfTheSameIsLookedAtByParameter)
{
    PlayBack& playback = Playback(100);
    Add<LtpFadePlayel>(*device, playback, TiltIn, Value(*device, TiltIn, 0x100), &Timer(playback));
    Add<HtpFadePlayel>(*device, playback, DimmerIn, Value(*device, DimmerIn, 0x100), &Timer(playback));
    EXPECT_EQ(Chain(playback).size(), 2u) << "different parameters";
    // The same parameter index is what makes this a replacement; the tilt fade in the same tier is
    // left alone, so the count stays 2.
    Add<HtpFadePlayel>(*device, playback, DimmerIn, Value(*device, DimmerIn, 0x300), &Timer(playback));
    EXPECT_EQ(Chain(playback).size(), 2u) << "the newer intensity fade replaced the older";
    EXPECT_EQ(device->FindPlayel(device->FindPlayelTier(playback), DimmerIn, 0), Chain(playback).front());
}

TEST_F(PlayelLifeTest, AnUpdateKeepsTheTimerForTheSameValueAndRestartsForANewOne)
{
    PlayBack& playback = Playback(100);
    PartTimer& timer = Timer(playback);
    LtpFadePlayel& fade = Add<LtpFadePlayel>(*device, playback, TiltIn, Value(*device, TiltIn, 0x8000, 1000), &timer);
    timer.m_position = 500;
    device->Refresh();
    ASSERT_EQ(device->m_params[TiltIn].m_totalVal, 0x4000u);

    // Same value and same timer, only a longer fade: the timing changes in place and the fade does
    // not begin again.
    fade.Update(Value(*device, TiltIn, 0x8000, 2000), &timer, 0, *device);
    EXPECT_TRUE(fade.Has(Playel::FlagUpdated));
    EXPECT_EQ(fade.m_fadeTime, 2000u) << "the same value takes the new timing";
    EXPECT_TRUE(fade.Has(Playel::FlagStarted)) << "and keeps its start";

    PartTimer& update = Timer(playback, FADE_UPDATE);
    // A new value with another timer moves the fade over: the old timer's use count falls to 0,
    // the new one's rises to 1, and the start is open until the next frame.
    fade.Update(Value(*device, TiltIn, 0xC000, 1000), &update, 0, *device);
    EXPECT_EQ(fade.m_endVal, 0xC000);
    EXPECT_EQ(fade.m_timer, &update);
    EXPECT_EQ(timer.m_useCount, 0u);
    EXPECT_EQ(update.m_useCount, 1u);
    EXPECT_FALSE(fade.Has(Playel::FlagStarted)) << "a new timer takes the start again";
    update.m_position = 500;
    // Cleared so that bit 0x1 can come only from the frame below.
    playback.m_feedbackFlags = 0;
    device->Refresh();
    EXPECT_EQ(fade.m_startVal, 0x4000) << "from what the parameter showed";
    // The fade now runs from the 0x4000 shown before to 0xC000, so halfway is 0x4000 + 0x8000 / 2
    // = 0x8000.
    EXPECT_EQ(device->m_params[TiltIn].m_totalVal, 0x8000u);
    EXPECT_FALSE(playback.m_feedbackFlags & 0x1) << "an update's fade shows no fading";

    PartTimer& manual = Timer(playback, FADE_MANUAL);
    manual.m_rate = 0;
    // The element's 1000 and 300 are given to show that they are not used: with this manual timer
    // the fade time becomes 0xFFFF and the delay 0.
    fade.Update(Value(*device, TiltIn, 0x1000, 1000, 300), &manual, 0, *device);
    EXPECT_EQ(fade.m_fadeTime, 0xFFFFu) << "a manual timer";
    EXPECT_EQ(fade.m_delay, 0u);
}

TEST_F(PlayelLifeTest, ReleasesWithoutTimeRemoveAndTheUnupdatedGo)
{
    PlayBack& playback = Playback(100);
    Add<HtpFadePlayel>(*device, playback, DimmerIn, Value(*device, DimmerIn, 0xFFFF), &Timer(playback));
    Playel& tilt = Add<LtpFadePlayel>(*device, playback, TiltIn, Value(*device, TiltIn, 0x100), &Timer(playback));
    device->Refresh();
    EXPECT_TRUE(device->IsIntensityDown(0x8000));
    EXPECT_TRUE(device->HasPlayelsAffectingLook());
    // Marked by hand as a re-played look would mark it. The release that follows removes the
    // dimmer fade, which has no mark, and clears this one, so the next such release would need a
    // new mark.
    tilt.m_flags |= Playel::FlagUpdated;
    device->ReleaseNotUpdated(device->FindPlayelTier(playback), nullptr);
    EXPECT_EQ(Chain(playback), std::vector<Playel*>{&tilt}) << "the updated one stays, its mark cleared";
    EXPECT_FALSE(tilt.Has(Playel::FlagUpdated));
    // With a time of 0 and no timer to keep, the release empties the chain at once, without a
    // further frame.
    device->Release(device->FindPlayelTier(playback), nullptr, 0, nullptr, nullptr);
    EXPECT_TRUE(Chain(playback).empty());
    EXPECT_FALSE(device->HasPlayelsAffectingLook());
}

TEST_F(PlayelLifeTest, AReleaseKeepsThePlayelsOfTheKeptTimers)
{
    PlayBack& playback = Playback(100);
    PartTimer& kept = Timer(playback);
    PartTimer& other = Timer(playback);
    Playel& onKept = Add<LtpFadePlayel>(*device, playback, TiltIn, Value(*device, TiltIn, 0x100), &kept);
    Add<HtpFadePlayel>(*device, playback, DimmerIn, Value(*device, DimmerIn, 0x100), &other);
    // The fourth argument names the timer whose playels stay. The fade on the other timer goes,
    // although both belong to the same playback.
    device->Release(device->FindPlayelTier(playback), nullptr, 0, &kept, nullptr);
    EXPECT_EQ(Chain(playback), std::vector<Playel*>{&onKept});
}

} // namespace
