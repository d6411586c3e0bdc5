// Playbacks contest a parameter frame by frame: HTP intensities, a timed
// LTP release into what is below it, a held release, and the hue that
// drives cyan, magenta and yellow.

#include "playback/merrow/playels/abstractfadeplayel.h"
#include "playback/merrow/playels/htpfadeplayel.h"
#include "playback/merrow/playels/ltpfadeplayel.h"

#include "playback/merrow/playels/tests/PlayelFixture.h"

namespace {

using merrowtest::DegreesUnit;
using merrowtest::PercentUnit;
using merrowtest::WholeFeature;

constexpr unsigned int HoldingUnit = 3;
// Indices into the device's parameters. They must follow the order in which the fixture types
// below list their functions, and the exclusion lists use them as well.
enum : unsigned int {
    DimmerAt,
    CyanAt,
    MagentaAt,
    YellowAt,
    HueAt,
    SaturationAt,
    GoboAt,
    CountAt
};

// Sets playbacks of different priorities against each other on one fixture. Tests put finished
// fades on a parameter with Holding, run a frame with Frame, and read the total and the owner;
// fixture 1 has the exclusions between colours and fixture 2 has none.
class FadeContestTest : public merrowtest::PlayelFixture {
protected:
    FadeContestTest()
    {
        auto* holding = new Lumadex::Unit(L"Holding", L"", 0, 100 << 14);
        // A discrete unit doesn't crossfade. The gobo parameter uses it so that its release can be
        // told from that of the colour channels.
        holding->fadeType = Lumadex::UnitType::Discrete;
        show.AddUnit(HoldingUnit, holding);
        // In type 50 hue and saturation exclude cyan, magenta and yellow and
        // back; in type 51 nothing excludes anything.
        for (unsigned int type : {50u, 51u}) {
            bool const exclusive = type == 50;
            std::vector<unsigned int> const colours =
                exclusive ? std::vector<unsigned int>{CyanAt, MagentaAt, YellowAt} : std::vector<unsigned int>{};
            std::vector<unsigned int> const abstract =
                exclusive ? std::vector<unsigned int>{HueAt, SaturationAt} : std::vector<unsigned int>{};
            show.AddType(type, {{1, {WholeFeature(PercentUnit)}},
                                {9, {WholeFeature(PercentUnit)}, abstract},
                                {10, {WholeFeature(PercentUnit)}, abstract},
                                {11, {WholeFeature(PercentUnit)}, abstract},
                                {29, {WholeFeature(DegreesUnit)}, colours},
                                {30, {WholeFeature(PercentUnit)}, colours},
                                {60, {WholeFeature(HoldingUnit)}}});
        }
        show.AddFixture(1, 50);
        show.AddFixture(2, 51);
        show.Open();
        device = show.Device(1);
    }

    PlayParam& Param(unsigned int index) { return device->m_params[index]; }
    // Runs a frame of the whole device, not of the one parameter, so the owners and flags read
    // afterwards belong to the same frame as the total.
    std::uint32_t Frame(unsigned int index)
    {
        device->Refresh();
        return Param(index).m_totalVal;
    }
    // A complete fade of the parameter to the value on a timer at its end.
    template <class Fade>
    Fade& Holding(PlayBack& playback, unsigned int index, unsigned int value)
    {
        return Add<Fade>(*device, playback, index, Value(*device, index, value), &Timer(playback));
    }

    std::unique_ptr<PlayDevice> device;
};

TEST_F(FadeContestTest, EqualHtpPlaybacksTheHigherLevelShows)
{
    struct Case {
        char const* name;
        std::uint32_t older, newer;
        std::int32_t olderFader;
        std::uint32_t shown;
        bool olderOwns, olderBeaten;
    };
    // Both playbacks have the same priority, so the level decides. The flag for a beaten playback
    // depends on its fader too: at 0x8000 against 0xFFFF the older one is flagged with its fader
    // up and not with it down. On a tie at 0xC000 the older playback becomes the owner.
    Case const cases[] = {
        {"the lower older playback is beaten while its fader is up", 0x8000, 0xFFFF, 0x10000, 0xFFFF, false, true},
        {"with its fader down it is not", 0x8000, 0xFFFF, 0, 0xFFFF, false, false},
        {"the higher older playback shows", 0xFFFF, 0x8000, 0x10000, 0xFFFF, true, false},
        {"an equal level of the later tier shows", 0xC000, 0xC000, 0x10000, 0xC000, true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        device = show.Device(1);
        PlayBack& older = Playback(100);
        PlayBack& newer = Playback(100);
        older.m_faderLevel = c.olderFader;
        Holding<HtpFadePlayel>(older, DimmerAt, c.older);
        Holding<HtpFadePlayel>(newer, DimmerAt, c.newer);
        EXPECT_EQ(Frame(DimmerAt), c.shown);
        EXPECT_EQ(Param(DimmerAt).m_owner, c.olderOwns ? &older : &newer);
        // The 0x100 bit marks a playback that lost its intensity to another one. The newer
        // playback must not carry it in any of the cases, not even when the older one is the
        // owner.
        EXPECT_EQ((older.m_feedbackFlags & 0x100) != 0, c.olderBeaten);
        EXPECT_FALSE(newer.m_feedbackFlags & 0x100);
    }
}

TEST_F(FadeContestTest, AHigherPriorityHtpHoldsOffALowerOne)
{
    PlayBack& low = Playback(50);
    PlayBack& high = Playback(200);
    Holding<HtpFadePlayel>(low, DimmerAt, 0xFFFF);
    Holding<HtpFadePlayel>(high, DimmerAt, 0x4000);
    // Priority comes before level: 0x4000 of the higher playback shows although the lower one
    // stands at full, and the lower one is flagged as beaten.
    EXPECT_EQ(Frame(DimmerAt), 0x4000u);
    EXPECT_EQ(Param(DimmerAt).m_owner, &high);
    EXPECT_TRUE(low.m_feedbackFlags & 0x100);
}

TEST_F(FadeContestTest, ATimedReleaseFadesIntoTheLowerListOrTheDefault)
{
    struct Case {
        char const* name;
        bool lower;
        unsigned int delay;
        std::uint32_t quarter, half, end;
    };
    // The release runs from 0xFFFF towards what lies below it. With 0x4000 below, a quarter of the
    // way is 0xFFFF - 0xBFFF / 4, about 0xD000, and half way is about 0xA000. With nothing below,
    // the target is 0, which gives 0xC000 and 0x8000.
    Case const cases[] = {
        {"into the lower list's value", true, 0, 0xD000, 0xA000, 0x4000},
        {"into the default without one", false, 0, 0xC000, 0x8000, 0},
        {"a delay holds the released level", false, 500, 0xFFFF, 0xFFFF, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        device = show.Device(1);
        PlayBack& high = Playback(100);
        PlayBack& low = Playback(50);
        Holding<LtpFadePlayel>(high, CyanAt, 0xFFFF);
        if (c.lower)
            Holding<LtpFadePlayel>(low, CyanAt, 0x4000);
        ASSERT_EQ(Frame(CyanAt), 0xFFFFu);
        EXPECT_EQ(Param(CyanAt).m_owner, &high);
        PartTimer& release = Timer(high, FADE_RELEASE);
        device->Release(device->FindPlayelTier(high), &release, 1000, nullptr, nullptr);
        // The release's delay moves the quarters along.
        auto const at = [&](std::int32_t ms) {
            // Time is counted from the end of the delay, so with a delay of 500 the call for 250
            // ms sets the timer to 750.
            release.m_position = static_cast<std::int32_t>(c.delay) + ms;
            return Frame(CyanAt);
        };
        if (c.delay)
            device->FindPlayelTier(high)->m_playels.front()->m_delay = c.delay;
        EXPECT_EQ(at(0), 0xFFFFu);
        if (c.delay) {
            // This position is set directly instead of through the helper, which adds the delay
            // and so can't reach a point inside it.
            release.m_position = 250;
            EXPECT_EQ(Frame(CyanAt), 0xFFFFu) << "inside the delay";
        }
        // Once the delay is over, the release runs as it does without one. The delayed case has no
        // lower list, so its quarter and half are those of a fade to 0.
        EXPECT_NEAR(at(250), c.delay ? 0xC000 : c.quarter, 1);
        EXPECT_NEAR(at(500), c.delay ? 0x8000 : c.half, 1);
        EXPECT_EQ(at(1000), c.end);
        // When the release is over the parameter passes to the lower playback, or to nobody if
        // there is none.
        EXPECT_EQ(Param(CyanAt).m_owner, c.lower ? &low : nullptr);
        // The tier of the released playback is still found on the device; it is its list of
        // playels that must be empty.
        EXPECT_TRUE(device->FindPlayelTier(high)->m_playels.empty()) << "the release ended";
        (void)c.quarter;
    }
}

TEST_F(FadeContestTest, AUnitThatMustNotCrossfadeHoldsThenJumps)
{
    PlayBack& high = Playback(100);
    PlayBack& low = Playback(50);
    Holding<LtpFadePlayel>(high, GoboAt, 0xFFFF);
    Holding<LtpFadePlayel>(low, GoboAt, 0x4000);
    ASSERT_EQ(Frame(GoboAt), 0xFFFFu);
    PartTimer& release = Timer(high, FADE_RELEASE);
    device->Release(device->FindPlayelTier(high), &release, 1000, nullptr, nullptr);
    // The delay stays 0, so the value is held by the discrete unit and not by a delay that would
    // move the end of the release.
    EXPECT_EQ(device->FindPlayelTier(high)->m_playels.front()->m_delay, 0u);
    // The last position before the end still shows the old value in full, so a crossfade of even
    // one step would fail here; at 1000 the lower list's value shows at once.
    for (std::int32_t const ms : {0, 500, 999}) {
        release.m_position = ms;
        EXPECT_EQ(Frame(GoboAt), 0xFFFFu) << ms;
    }
    release.m_position = 1000;
    EXPECT_EQ(Frame(GoboAt), 0x4000u);
}

TEST_F(FadeContestTest, HueDrivesCyanMagentaYellowLockedToLowerTiers)
{
    PlayBack& low = Playback(50);
    PlayBack& list = Playback(100);
    for (unsigned int channel : {CyanAt, MagentaAt, YellowAt})
        Holding<LtpFadePlayel>(low, channel, 0x1234);
    Lumadex::Unit const& degrees = *_hUnit[DegreesUnit];
    Holding<AbstractFadePlayel>(list, HueAt, degrees.ActVal2UnitVal(120 << 14));
    Holding<AbstractFadePlayel>(list, SaturationAt, 0xFFFF);
    // This first frame puts hue and saturation into the parameters. The conversion reads them from
    // the device, so the expected values can be worked out just after it.
    device->Refresh();
    LSetting expected[3];
    DoAbstract_HS2CMY(*device, HueAt, SaturationAt, expected);
    device->Refresh();
    for (unsigned int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        unsigned int const channel = CyanAt + k;
        EXPECT_TRUE(device->m_states[channel].Has(ParamState::Locked));
        EXPECT_TRUE(device->m_states[channel].m_override & ParamState::AbstractDriven);
        EXPECT_EQ(Param(channel).m_totalVal, expected[k].value);
        EXPECT_EQ(Param(channel).m_owner, &list);
    }
    // Guards the comparison above: were the three channels equal, a conversion that ignored the
    // hue could pass it.
    EXPECT_NE(expected[0].value, expected[1].value) << "a hue of green is no grey";

    PlayBack& high = Playback(200);
    for (unsigned int channel : {CyanAt, MagentaAt, YellowAt})
        Holding<LtpFadePlayel>(high, channel, 0x7777);
    // The lock holds against tiers below the hue's. A playback of higher priority with fades of
    // its own on the channels takes all three back from the hue.
    device->Refresh();
    for (unsigned int channel : {CyanAt, MagentaAt, YellowAt}) {
        EXPECT_EQ(Param(channel).m_totalVal, 0x7777u);
        EXPECT_EQ(Param(channel).m_owner, &high);
    }
}

TEST_F(FadeContestTest, AnAbstractFadeWhoseChannelsItsOwnPlaybackTookGoes)
{
    // Fixture 2 has no exclusions, so the hue fade and the colour fades can stand in one playback
    // together, and it is left to the frame to remove the one that has lost its channels.
    device = show.Device(2);
    PlayBack& list = Playback(100);
    Holding<AbstractFadePlayel>(list, HueAt, 0x4000);
    for (unsigned int channel : {CyanAt, MagentaAt, YellowAt})
        Holding<LtpFadePlayel>(list, channel, 0x2222);
    device->Refresh();
    bool abstractLeft = false;
    // Walks the whole list of the tier, as the abstract fade could stand at any place among the
    // colour fades.
    for (Playel* p = device->FindPlayelTier(list)->m_playels.front(); p; p = p->next())
        abstractLeft = abstractLeft || p->IsAbstractFade();
    EXPECT_FALSE(abstractLeft);
    EXPECT_EQ(Param(CyanAt).m_totalVal, 0x2222u);
}

TEST_F(FadeContestTest, ADestroyedPlaybackTakesItsPlayelsAlong)
{
    merrowtest::ScopedBoss scoped;
    qor::counted_ref<PlayBack> list(new PlayBack(merrowtest::Replicated(Lumadex::PlayBackType_List, 900, 2, 3, 100)));
    auto const [it, made] = scoped.boss.m_playbacks.emplace(list->m_guid, list);
    ASSERT_TRUE(made);
    // The engine finds the device through this map when it destroys the playback. The device still
    // belongs to the fixture's pointer, so the entry is taken out again before the test ends.
    scoped.boss.m_devices[PlayDeviceKey{PlayDeviceKey::Ordinary, 1}] = device.get();
    Holding<LtpFadePlayel>(*list, CyanAt, 0x100);
    // The test gives up its own reference first, so that the engine's map holds the playback when
    // it is destroyed. The iterator stays valid, as the map itself hasn't changed.
    list = qor::counted_ref<PlayBack>();
    scoped.boss.DestroyPlayBack(it);
    scoped.boss.m_devices.clear();
    EXPECT_EQ(device->TieredListBegin(), device->TieredListEnd());
    EXPECT_EQ(Frame(CyanAt), 0u) << "nothing left to refresh";
}

TEST_F(FadeContestTest, ANonIntensityHtpFadeIsLoggedAndStillMade)
{
    // The recorder has to be in place before the fade is made, because the message comes from the
    // fade's Init and not from a frame.
    testsupport::ScopedLogRecorder log;
    PlayBack& list = Playback(100);
    Holding<HtpFadePlayel>(list, CyanAt, 0x100);
    std::size_t errors = 0;
    // Counts the texts that begin with the message. A search back from position 0 can match at the
    // very start alone, so the parameter named after it doesn't matter.
    for (std::string const& text : log->Texts())
        errors += text.rfind("HtpFadePlayel::Init() - non Intensity param ", 0) == 0;
    EXPECT_EQ(errors, 1u);
}

} // namespace
