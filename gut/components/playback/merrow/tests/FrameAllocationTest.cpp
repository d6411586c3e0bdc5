#include "playback/merrow/api/PlaybackAPI.h"
#include "playback/merrow/device.h"
#include "playback/merrow/tests/EngineFixture.h"

#include "testsupport/system/AllocationCounter.h"

#include <gtest/gtest.h>

namespace {

using merrowtest::Replicated;

class SteadyEngine : public pb::VirtualEngine {
public:
    SteadyEngine() : pb::VirtualEngine(1, VirtualDevice::Id(VirtualDevice::DMX, 0)) {}
    void RefreshHighlights() override {}
    bool MatchRecord(Lumadex::PatchRecord const&) const override { return false; }
    std::unique_ptr<pb::PhysicalEngine> CreatePhysicalEngine(PhysicalDevice::Id const&) override { return nullptr; }
};

TEST(FrameAllocationTest, ASteadyFrameAllocatesNothing)
{
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    merrowtest::EngineClocks clocks{1000, 50000};
    merrowtest::ScopedBoss scoped;
    Boss& boss = scoped.boss;
    boss.GetEngines().Insert(1, std::make_unique<SteadyEngine>());
    for (std::uint32_t serial = 1; serial <= 20; ++serial) {
        auto* const playback = new PlayBack(Replicated(Lumadex::PlayBackType_List, serial));
        for (unsigned i = 0; i < 10; ++i)
            playback->NewPartTimer(50000 + i, i, i % 2 ? FADE_IN : FADE_RELEASE, 1000)->AddUse();
        playback->m_faderTarget = 0;
        playback->m_faderEnd = 60000;
        boss.m_playbacks[playback->m_guid] = playback;
    }
    for (std::uint32_t fixture = 1; fixture <= 10; ++fixture) {
        auto* const device = new PlayDevice(fixture);
        boss.m_devices[PlayDeviceKey{PlayDeviceKey::Ordinary, fixture}] = device;
        boss.m_schedule[PlayDeviceKey{PlayDeviceKey::Ordinary, fixture}] = device;
    }
    boss.PostMark(cloud::Guid(Gut::DeviceId(), 99), 1, 1);
    std::uint32_t now = 50000;
    auto frame = [&] {
        std::uint32_t const deadline = static_cast<std::uint32_t>(clocks.local.Now()) + 25;
        PlaybackAPI::MainRefresh(now, deadline);
        PlaybackAPI::DoIdleTime(deadline);
        now += 25;
    };
    // Past the first feedback sends, which come within 1.5 s.
    for (int i = 0; i < 80; ++i)
        frame();
    // The fake sleep's own record must not count.
    clocks.sleeps.reserve(512);
    testsupport::AllocationCounter counter;
    for (int i = 0; i < 200; ++i)
        frame();
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_EQ(clocks.sleeps.size(), 280u);
}

} // namespace
