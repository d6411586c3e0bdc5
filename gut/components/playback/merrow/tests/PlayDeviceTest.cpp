// A device's playel tiers keep the playbacks' priority order, whichever
// way a tier comes, an assert brings its tier's fades forward; and a device
// whose refresh throws leaves the others refreshing.

#include "playback/merrow/device.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/playels/ltpfadeplayel.h"
#include "playback/merrow/playels/tests/PlayelFixture.h"
#include "playback/merrow/tests/EngineFixture.h"

#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using merrowtest::Replicated;

// Playbacks are told apart by address, so tiers of equal priority can be checked for their exact
// order.
class TierTest : public ::testing::Test {
protected:
    PlayBack& Playback(std::int32_t priority)
    {
        // The serial is worked out before the new element goes in, so the first playback gets 100,
        // the next 101, and no two share one. The references handed out stay good when the vector
        // grows, since it moves its counted references and not the playbacks.
        m_playbacks.emplace_back(new PlayBack(
            Replicated(Lumadex::PlayBackType_List, 100 + std::uint32_t(m_playbacks.size()), 2, 3, priority)));
        return *m_playbacks.back();
    }
    // The tiers' playbacks, first to last.
    std::vector<PlayBack*> Order()
    {
        std::vector<PlayBack*> order;
        for (auto it = device.TieredListBegin(); it != device.TieredListEnd(); ++it)
            order.push_back(it->m_playback);
        return order;
    }

    merrowtest::EngineClocks clocks;
    std::vector<qor::counted_ref<PlayBack>> m_playbacks;
    // Declared after the playbacks and so destroyed before them, while the playbacks its tiers
    // point to are still alive.
    PlayDevice device{1};
};

TEST_F(TierTest, TiersKeepThePriorityOrder)
{
    struct Case {
        char const* name;
        // Priorities must be listed from high to low with -1 last. The test expects the tiers in
        // the order they were added, which holds only for a list that is already sorted.
        std::vector<std::int32_t> existing;
        std::int32_t added;
        bool asPlayel;
        std::size_t expectedAt;
    };
    // The two ways of making a tier differ among equals: with 200, 100, 100, -1 in place, a new
    // 100 lands at index 3 through AddPlayelTier, behind its equals, but at index 1 through
    // TierForPlayel, in front of them. Without an equal both give the same place.
    Case const cases[] = {
        {"a new equal tier follows the older ones", {200, 100, 100, -1}, 100, false, 3},
        {"a playel's new tier goes before them", {200, 100, 100, -1}, 100, true, 1},
        {"50 between 100 and -1", {100, -1}, 50, false, 1},
        {"50 between 100 and -1 for a playel", {100, -1}, 50, true, 1},
        {"the highest first", {100, -1}, 300, false, 0},
        {"a group master last", {200, 100}, -1, true, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // One device serves every case, so the tiers of the last one have to go first; its
        // playbacks simply stay alive in m_playbacks.
        device.m_tiers.clear();
        std::vector<PlayBack*> expected;
        for (std::int32_t priority : c.existing) {
            PlayBack& playback = Playback(priority);
            device.AddPlayelTier(playback);
            expected.push_back(&playback);
        }
        PlayBack& added = Playback(c.added);
        auto const tier = c.asPlayel ? device.TierForPlayel(added) : device.AddPlayelTier(added);
        EXPECT_EQ(tier->m_playback, &added);
        expected.insert(expected.begin() + std::ptrdiff_t(c.expectedAt), &added);
        EXPECT_EQ(Order(), expected);
    }
}

TEST_F(TierTest, APlayelJoinsItsPlaybacksTier)
{
    PlayBack& high = Playback(200);
    PlayBack& mid = Playback(100);
    device.AddPlayelTier(high);
    auto const own = device.AddPlayelTier(mid);
    // A playback that already has a tier gets that one back, so asking for a playel's tier must
    // not add a second.
    EXPECT_EQ(device.TierForPlayel(mid), own);
    EXPECT_EQ(device.m_tiers.size(), 2u);
    EXPECT_EQ(device.FindPlayelTier(mid), own);
    // A miss yields a default-made iterator, and that is the value to compare with.
    EXPECT_EQ(device.FindPlayelTier(Playback(50)), PlayDevice::TierIterator());
}

TEST_F(TierTest, AssertingATierMovesItInFrontOfItsEquals)
{
    PlayBack& high = Playback(200);
    PlayBack& first = Playback(100);
    PlayBack& second = Playback(100);
    PlayBack& third = Playback(100);
    PlayBack& master = Playback(-1);
    for (PlayBack* playback : {&high, &first, &second, &third, &master})
        device.AddPlayelTier(*playback);
    EXPECT_TRUE(device.AssertPlayelTier(device.FindPlayelTier(third)));
    EXPECT_EQ(Order(), (std::vector<PlayBack*>{&high, &third, &first, &second, &master}));
    // The result tells whether the tier moved. The third is already the first of the 100s and the
    // 200 has no equal, so both calls return false and leave the order alone.
    EXPECT_FALSE(device.AssertPlayelTier(device.FindPlayelTier(third)));
    EXPECT_FALSE(device.AssertPlayelTier(device.FindPlayelTier(high)));
    EXPECT_EQ(Order(), (std::vector<PlayBack*>{&high, &third, &first, &second, &master}));
}

// Counts its refreshes; one of them throws.
class FailingDevice : public PlayDevice {
public:
    FailingDevice(std::uint32_t fixture, bool fails) : PlayDevice(fixture), fails(fails) {}
    void Refresh() override
    {
        // Counted before the throw, so a failed refresh shows up in the total like any other.
        ++refreshes;
        if (fails)
            throw qor::runtime(L"no output");
    }
    bool fails;
    int refreshes = 0;
};

TEST(PlayDeviceRefreshTest, ADeviceThatThrowsLeavesTheOthersRefreshing)
{
    merrowtest::EngineClocks clocks;
    testsupport::ScopedLogRecorder log;
    std::vector<std::unique_ptr<FailingDevice>> devices;
    std::map<PlayDeviceKey, PlayDevice*, PlayDeviceKey> schedule;
    for (std::uint32_t fixture = 1; fixture <= 3; ++fixture) {
        devices.push_back(std::make_unique<FailingDevice>(fixture, fixture == 2));
        // The schedule holds bare pointers; the vector of unique pointers owns the devices and
        // outlives the loops.
        schedule[PlayDeviceKey{PlayDeviceKey::Ordinary, fixture}] = devices.back().get();
    }
    PlayDevice::RefreshLoop1(schedule.begin(), schedule.end());
    PlayDevice::RefreshLoop1(schedule.begin(), schedule.end());
    // The failing device reaches 2 as well: a throw does not take it off the schedule, and the
    // next loop tries it again.
    for (auto const& device : devices)
        EXPECT_EQ(device->refreshes, 2);
    std::size_t errors = 0;
    for (std::string const& text : log->Texts())
        errors += text.find("Refresh of the device of fixture 2 failed: ") != std::string::npos;
    // Fixture 2 throws in both loops, yet only one text is logged, because the report is limited
    // by time and the loops run back to back.
    EXPECT_EQ(errors, 1u) << "one a second";
}

} // namespace

// An assert brings the unfinished fades of its tier to the head, one for
// every parameter, past the 128th too.
class AssertMarksTest : public merrowtest::PlayelFixture {};

TEST_F(AssertMarksTest, EveryParameterOfALargeFixtureIsBroughtForward)
{
    constexpr unsigned Params = 140;
    std::vector<merrowtest::ParamSpec> specs(Params, {1, {merrowtest::WholeFeature(merrowtest::PercentUnit)}});
    show.AddType(90, specs);
    show.AddFixture(1, 90);
    show.Open();
    std::unique_ptr<PlayDevice> const device = show.Device(1);
    PlayBack& asserted = Playback(100);
    PlayBack& other = Playback(100);
    PartTimer& timer = Timer(asserted, FADE_IN, 1000);
    // A playel added later goes to the front of its tier, so adding 135 before 2 leaves 135
    // behind. That is the place from which the assert has to fetch it.
    for (unsigned const index : {135u, 2u})
        Add<LtpFadePlayel>(*device, asserted, index, Value(*device, index, 0xFFFF, 1000), &timer);
    Add<LtpFadePlayel>(*device, other, 3, Value(*device, 3, 0xFFFF, 1000), &Timer(other, FADE_IN, 1000));
    auto const tier = device->FindPlayelTier(asserted);
    ASSERT_EQ(tier->m_playels.front()->m_paramIdx, 2u);
    ASSERT_NE(device->TieredListBegin(), tier) << "the other playback's tier came in front";

    device->Assert(tier, timer, 0, nullptr, false);
    EXPECT_EQ(device->TieredListBegin(), tier);
    // The two have changed places. If the assert passed over indexes from 128 up, 135 would still
    // be behind 2.
    EXPECT_EQ(tier->m_playels.front()->m_paramIdx, 135u);
    EXPECT_EQ(tier->m_playels.front()->next()->m_paramIdx, 2u);
}
