// A playback's assert fades a parameter over from what another playback
// showed, and the active playels of masters scale the first intensities of
// their devices.

#include "playback/merrow/playels/activeplayel.h"
#include "playback/merrow/playels/assertplayel.h"
#include "playback/merrow/playels/ltpfadeplayel.h"

#include "lightinglayer/lumadex/programming/lumadex_group_body.h"
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"
#include "playback/merrow/boss.h"
#include "playback/merrow/playels/tests/PlayelFixture.h"

#include <iterator>

namespace {

using merrowtest::PercentUnit;
using merrowtest::WholeFeature;

// Each test starts with a fresh show and one open device of fixture 1; tests that loop over cases
// fetch a new device themselves, so no playels carry over from one case to the next.
class AssertActiveTest : public merrowtest::PlayelFixture {
protected:
    // Type 60: six intensities then a colour; the fifth and sixth lie past
    // what a master scales.
    static constexpr unsigned int ColourIndex = 6;

    AssertActiveTest()
    {
        // The order of the list is the order of the parameters: the six functions take indices 0
        // to 5, which puts function 9 at ColourIndex.
        std::vector<merrowtest::ParamSpec> params;
        for (unsigned int function : {1u, 172u, 173u, 174u, 439u, 465u})
            params.push_back({function, {WholeFeature(PercentUnit)}});
        params.push_back({9, {WholeFeature(PercentUnit)}});
        show.AddType(60, params);
        show.AddFixture(1, 60);
        show.AddFixture(2, 60);
        // The type and fixtures are added before the show is opened, and the device is built from
        // the opened show.
        show.Open();
        device = show.Device(1);
    }

    PlayParam& Param(unsigned int index) { return device->m_params[index]; }
    // Each call is one whole frame, so playels that end themselves during it are gone when it
    // returns. Calling it twice shows what remains after them.
    std::uint32_t Frame(unsigned int index)
    {
        device->Refresh();
        return Param(index).m_totalVal;
    }
    // Gives the value no fade time, so the level is reached at once and the fade counts as
    // finished, which the assert tests depend on.
    LtpFadePlayel& Holding(PlayBack& playback, unsigned int index, unsigned int value)
    {
        return Add<LtpFadePlayel>(*device, playback, index, Value(*device, index, value), &Timer(playback));
    }
    // The tier is dereferenced unchecked, so the playback must already have a playel on the
    // device.
    unsigned int Asserts(PlayBack& playback)
    {
        unsigned int count = 0;
        for (Playel* p = device->FindPlayelTier(playback)->m_playels.front(); p; p = p->next())
            count += p->IsAssert() ? 1 : 0;
        return count;
    }

    std::unique_ptr<PlayDevice> device;
};

TEST_F(AssertActiveTest, AnAssertFadesLinearlyFromWhatShowedToThePlaybacksOwnLevel)
{
    struct Step {
        std::int32_t ms;
        std::uint32_t shown;
    };
    struct Case {
        char const* name;
        unsigned int assertMs;
        std::vector<Step> steps;
    };
    // The way from 0xFFFF to 0x8000 is 0x7FFF. After 500 of 2000 ms a quarter of it, about 0x2000,
    // is gone, leaving 0xDFFF; after 1000 ms half is gone, leaving 0xBFFF.
    Case const cases[] = {
        {"an assert of no time jumps", 0, {{0, 0x8000}}},
        {"over 2 s it moves linearly to 50 %", 2000, {{0, 0xFFFF}, {500, 0xDFFF}, {1000, 0xBFFF}, {2000, 0x8000}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        device = show.Device(1);
        // Both playbacks have the same priority, so only the order of their tiers decides which
        // one shows.
        PlayBack& asserting = Playback(100);
        PlayBack& later = Playback(100);
        Holding(asserting, ColourIndex, 0x8000);
        Holding(later, ColourIndex, 0xFFFF);
        // This frame is needed before the assert: it puts the later playback's level on the
        // parameter, which is the level the assert has to start from.
        ASSERT_EQ(Frame(ColourIndex), 0xFFFFu) << "the later tier of the priority shows";

        PartTimer& at = Timer(asserting, FADE_ASSERT);
        device->Assert(device->FindPlayelTier(asserting), at, c.assertMs, nullptr, false);
        // The assert moves the playback's tier to the front, and this is why it owns the parameter
        // in each step below.
        ASSERT_EQ(&*device->TieredListBegin(), &*device->FindPlayelTier(asserting));
        ASSERT_EQ(Asserts(asserting), 1u) << "its finished fade gets an assert";
        for (Step const& step : c.steps) {
            // The position is set by hand, so the steps do not depend on a running clock. The
            // tolerance of 1 takes up the rounding.
            at.m_position = step.ms;
            EXPECT_NEAR(Frame(ColourIndex), step.shown, 1) << step.ms << " ms";
            EXPECT_EQ(Param(ColourIndex).m_owner, &asserting);
        }
        // One past the length ends the assert even with a time of 0, where the position becomes 1.
        at.m_position = static_cast<std::int32_t>(c.assertMs) + 1;
        EXPECT_EQ(Frame(ColourIndex), 0x8000u);
        EXPECT_EQ(Asserts(asserting), 0u) << "a finished assert goes";
        // The second frame runs without the assert, so the level can only come from the fade that
        // lay beneath it.
        EXPECT_EQ(Frame(ColourIndex), 0x8000u) << "the playback's own level stays";
    }
}

// The fade of 1000 ms has not run when the assert is made. Unforced, the fade itself stays at the
// head of the tier and no assert is added; forced, an assert is placed ahead of it.
TEST_F(AssertActiveTest, AnAssertOfAnUnfinishedFadeBringsTheFadeForwardUnlessForced)
{
    for (bool const force : {false, true}) {
        SCOPED_TRACE(force ? "forced" : "not forced");
        device = show.Device(1);
        PlayBack& asserting = Playback(100);
        PlayBack& later = Playback(100);
        PartTimer& fading = Timer(asserting);
        auto& fade =
            Add<LtpFadePlayel>(*device, asserting, ColourIndex, Value(*device, ColourIndex, 0x8000, 1000), &fading);
        Holding(later, ColourIndex, 0xFFFF);
        device->Assert(device->FindPlayelTier(asserting), Timer(asserting, FADE_ASSERT), 1000, nullptr, force);
        Playel* const head = device->FindPlayelTier(asserting)->m_playels.front();
        EXPECT_EQ(head == &fade, !force);
        EXPECT_EQ(Asserts(asserting), force ? 1u : 0u);
    }
}

TEST_F(AssertActiveTest, AClaimedParameterEndsTheAssert)
{
    PlayBack& asserting = Playback(100);
    PlayBack& later = Playback(100);
    Holding(asserting, ColourIndex, 0x8000);
    Holding(later, ColourIndex, 0xFFFF);
    Frame(ColourIndex);
    PartTimer& at = Timer(asserting, FADE_ASSERT);
    device->Assert(device->FindPlayelTier(asserting), at, 2000, nullptr, false);
    // The cast relies on the assert being the newest playel of its tier, which Assert has just
    // placed at the front.
    auto& assert = static_cast<AssertPlayel&>(*device->FindPlayelTier(asserting)->m_playels.front());
    // The frame above left its marks in the states. They are cleared so that Claimed is the one
    // condition the assert meets.
    for (std::size_t i = 0; i < device->m_params.size(); ++i)
        device->m_states[i] = ParamState();
    device->m_states[ColourIndex].m_status = ParamState::Claimed;
    // Refreshed directly, without a device frame that would set the states anew. The assert
    // deletes itself here, so the reference must not be used afterwards.
    assert.Refresh(asserting, *device);
    EXPECT_EQ(Asserts(asserting), 0u);
}

// A master's active playel over a frame whose intensities are at 80 %
// and whose effect offsets are 0x1000, the owners of the parameters of
// the priorities given.
TEST_F(AssertActiveTest, AnActivePlayelScalesTheFirstFourIntensitiesOfLowerOwners)
{
    struct Case {
        char const* name;
        std::int32_t ownerPriority;
        bool owned, baseScaled;
    };
    // The limit lies between 299 and 300: an owner of 299 is scaled, one of 300 keeps its base
    // level.
    Case const cases[] = {
        {"without an owner", 0, false, true},
        {"under the editor (200)", 200, true, true},
        {"under an owner of 299", 299, true, true},
        {"an owner of 300 keeps the level", 300, true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        device = show.Device(1);
        PlayBack& master = Playback(-1);
        PlayBack& owner = Playback(c.ownerPriority);
        // Half of the full range, so 0xCCCC becomes 0x6666 and an effect offset of 0x1000 becomes
        // 0x800.
        master.m_faderLevel = 0x8000;
        for (unsigned int i = 0; i < device->m_params.size(); ++i) {
            device->m_params[i].m_baseLevel = 0xCCCC;
            device->m_params[i].m_ltpOwner = c.owned ? &owner : nullptr;
            device->m_states[i] = ParamState();
            device->m_states[i].m_offset = 0x1000;
        }
        // Lives on the stack and is applied directly, so it must not be linked into a chain, whose
        // Remove would delete it.
        ActivePlayel active;
        active.Apply(master, *device);
        for (unsigned int i = 0; i < device->m_params.size(); ++i) {
            SCOPED_TRACE(i);
            // The parameters past the limit, two intensities and the colour, must come out
            // unchanged in each case.
            bool const reached = i < ActivePlayel::ScaledParams;
            // The owner's priority protects the base level alone; the effect offset is scaled even
            // under an owner of 300.
            EXPECT_EQ(Param(i).m_baseLevel, reached && c.baseScaled ? 0x6666u : 0xCCCCu);
            EXPECT_EQ(device->m_states[i].m_offset, reached ? 0x800 : 0x1000) << "the effect offset is scaled";
        }
        EXPECT_TRUE(master.m_feedbackFlags & 0x20);
    }
}

TEST_F(AssertActiveTest, AnActivePlayelPassesOverWhatItMustNotScale)
{
    PlayBack& master = Playback(-1);
    // With the fader at zero a scaled level becomes 0, so a parameter that was passed over stands
    // out clearly with its 0xFFFF.
    master.m_faderLevel = 0;
    for (unsigned int i = 0; i < device->m_params.size(); ++i) {
        device->m_params[i].m_baseLevel = 0xFFFF;
        device->m_states[i] = ParamState();
    }
    // One reason to be passed over for each of the first three parameters; the third is set in
    // m_map, not in m_status. The fourth has none and proves that the playel did its work.
    device->m_states[0].m_status = ParamState::Claimed;
    device->m_states[1].m_status = ParamState::Unavailable;
    device->m_states[2].m_map = ParamState::MapSourced;
    ActivePlayel active;
    active.Apply(master, *device);
    EXPECT_EQ(Param(0).m_baseLevel, 0xFFFFu);
    EXPECT_EQ(Param(1).m_baseLevel, 0xFFFFu);
    EXPECT_EQ(Param(2).m_baseLevel, 0xFFFFu);
    EXPECT_EQ(Param(3).m_baseLevel, 0u) << "a fader at zero takes the intensity down";
}

// The grand master puts an active playel on every device of the show; on
// a frame its fader scales what the other playbacks give, and a second
// placement replaces the first.
TEST_F(AssertActiveTest, TheGrandMasterScalesEveryDevice)
{
    merrowtest::ScopedBoss scoped;
    for (unsigned int fixture : {1u, 2u}) {
        // The boss's map holds plain pointers, so the device is released from its smart pointer
        // before it goes in.
        PlayDevice* const made = show.Device(fixture).release();
        // As configured and patched here.
        made->m_deviceFlags |= PlayDevice::Configured;
        scoped.boss.m_devices[PlayDeviceKey{PlayDeviceKey::Ordinary, fixture}] = made;
    }
    playbacks.emplace_back(new PlayBackActive(merrowtest::Replicated(Lumadex::PlayBackType_Group, 200, 2, 3, -1)));
    auto& grand = static_cast<PlayBackActive&>(*playbacks.back());
    // Item number -1 makes this the grand master, which reaches both devices without a group to
    // list them.
    grand.m_itemNumber = -1;
    grand.m_faderLevel = 0x8000;
    PlayBack& list = Playback(100);

    grand.CheckFixtureUpdate();
    // The second call is deliberate: without the replacement, each tier would end up with two
    // active playels and the level would be scaled twice.
    grand.CheckFixtureUpdate();
    EXPECT_TRUE(grand.m_active);
    for (auto const& [key, playDevice] : scoped.boss.m_devices) {
        SCOPED_TRACE(key.fixture);
        PlayDevice::TierIterator const tier = playDevice->FindPlayelTier(grand);
        // A default iterator means that no tier was found, so this has to hold before the tier is
        // dereferenced.
        ASSERT_NE(tier, PlayDevice::TierIterator());
        ASSERT_NE(tier->m_playels.front(), nullptr);
        EXPECT_TRUE(tier->m_playels.front()->IsActive());
        EXPECT_EQ(tier->m_playels.front()->next(), nullptr) << "the second placement replaced the first";
        EXPECT_FALSE(playDevice->HasPlayelsAffectingLook());
        // Coming last, the master works on levels that the other playbacks have already written in
        // the same frame.
        EXPECT_EQ(std::prev(playDevice->TieredListEnd()), tier) << "a master's tier comes last";

        // Allocated with new because the chain takes it over and Remove deletes it.
        auto* dimmer = new LtpFadePlayel;
        dimmer->Init(*playDevice, 0, playDevice->m_params[0].Config().m_funcId, &Timer(list),
                     Value(*playDevice, 0, 0xFFFF), false, 0, 1, false, false);
        playDevice->AddPlayel(*dimmer, list);
        playDevice->Refresh();
        // 0xFFFF scaled by a fader at 0x8000 is 0x7FFF, give or take the rounding.
        EXPECT_NEAR(playDevice->m_params[0].m_totalVal, 0x7FFF, 1);
    }
    EXPECT_EQ(scoped.boss.m_schedule.size(), 2u) << "both devices are scheduled";
}

} // namespace

namespace {

// A group master over group 7, which holds fixture 2 of two.
class GroupMasterTest : public ::testing::Test {
protected:
    static constexpr unsigned int GroupNumber = 7;

    // Fixture 1 gets a device just as fixture 2 does, but only fixture 2 is in the selection, so
    // the tests can tell a group member from an outsider.
    GroupMasterTest()
    {
        show.AddType(60, {{1, {merrowtest::WholeFeature(merrowtest::PercentUnit)}}});
        show.AddFixture(1, 60);
        show.AddFixture(2, 60);
        Lumadex::Selection fixtures;
        Lumadex::PackBuilder<Lumadex::SelEl> builder;
        builder.Append(Lumadex::SelEl(2, 0));
        builder.Finish(fixtures.selPack);
        // Stored before the show is opened, under the number that the master later takes as its
        // item number.
        show.Show().Store(Lumadex::GroupBody::ArrayId, GroupNumber, new Lumadex::GroupBody(fixtures));
        show.Open();
        // parray is static and outlives the test, so it is pointed at this show here and has to be
        // reset in the destructor.
        Lumadex::GroupBody::parray = show.Show().Array(Lumadex::GroupBody::ArrayId);
        for (unsigned int fixture : {1u, 2u}) {
            PlayDevice* const made = show.Device(fixture).release();
            made->m_deviceFlags |= PlayDevice::Configured;
            scoped.boss.m_devices[PlayDeviceKey{PlayDeviceKey::Ordinary, fixture}] = made;
        }
    }
    ~GroupMasterTest() override
    {
        // Clears the static group state so that the next test does not reach into a show that is
        // gone.
        Lumadex::ResGroupBodyArray::Cleanup();
        Lumadex::GroupBody::parray = Comm::ArrayRef();
    }

    PlayDevice& Device(unsigned int fixture)
    {
        // The lookup would insert a null entry for an unknown fixture, so only 1 and 2 may be
        // asked for.
        return *scoped.boss.m_devices[PlayDeviceKey{PlayDeviceKey::Ordinary, fixture}];
    }
    static bool HasActive(PlayDevice& device, PlayBack& playback)
    {
        // Looks at the newest playel of the tier only, and a missing or empty tier counts as not
        // active.
        PlayDevice::TierIterator const tier = device.FindPlayelTier(playback);
        return tier != PlayDevice::TierIterator() && tier->m_playels.front() && tier->m_playels.front()->IsActive();
    }

    // Members are destroyed in reverse order: the boss goes first, while the playback, the show
    // and the clocks still exist.
    merrowtest::EngineClocks clocks;
    merrowtest::EngineShow show{{Lumadex::GroupBody::ArrayId}};
    qor::counted_ref<PlayBack> playback;
    merrowtest::ScopedBoss scoped;
};

TEST_F(GroupMasterTest, AGroupMasterIsActiveOnItsFixturesOnly)
{
    playback = new PlayBackActive(merrowtest::Replicated(Lumadex::PlayBackType_Group, 300, 2, GroupNumber, -1));
    auto& master = static_cast<PlayBackActive&>(*playback);
    master.m_itemNumber = GroupNumber;
    // Left from before the group lost fixture 1.
    Device(1).AddPlayel(*new ActivePlayel, master);

    // One call does both jobs: it places a playel on the group's fixture and takes away the one
    // left on fixture 1.
    master.CheckFixtureUpdate();
    EXPECT_TRUE(master.m_active);
    EXPECT_TRUE(HasActive(Device(2), master));
    EXPECT_FALSE(HasActive(Device(1), master)) << "a fixture out of the group is let go";

    // Group 8 was never stored. The device is emptied first, so a playel found afterwards could
    // only have been placed by the second call.
    master.m_itemNumber = GroupNumber + 1;
    Device(2).CleanAllPlayels();
    master.CheckFixtureUpdate();
    EXPECT_FALSE(HasActive(Device(2), master)) << "a group without a body places nothing";
}

} // namespace
