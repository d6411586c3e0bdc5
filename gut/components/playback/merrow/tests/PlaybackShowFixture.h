#pragma once

// What the engine's playback tests share: the test's clocks and Boss, a
// show of their own whose fixtures get devices, one playback, and frames
// run by hand.

#include "playback/merrow/device.h"
#include "playback/merrow/playback.h"
#include "playback/merrow/tests/EngineFixture.h"
#include "playback/merrow/tests/EngineShow.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace merrowtest {

class PlaybackShowTest : public ::testing::Test {
protected:
    // The opened show's fixtures get configured devices in the Boss.
    void AddDevices(std::vector<unsigned> const& fixtures)
    {
        for (unsigned const f : fixtures) {
            PlayDevice* const device = show->Device(f).release();
            device->m_deviceFlags = PlayDevice::Configured;
            boss.boss.m_devices[PlayDeviceKey{PlayDeviceKey::Ordinary, f}] = device;
        }
    }
    // The Boss emptied of devices, playbacks and commands, the playback
    // let go; the show itself is the test's to drop.
    void ClearEngine()
    {
        for (auto& [key, device] : boss.boss.m_devices)
            delete device;
        boss.boss.m_devices.clear();
        boss.boss.m_schedule.clear();
        boss.boss.m_playbacks.clear();
        boss.boss.m_pendingCommands.clear();
        playback = qor::counted_ref<PlayBack>();
    }

    // One frame at `t`: timers, then every scheduled device.
    void Frame(std::uint32_t t)
    {
        boss.boss.m_now = t;
        playback->RefreshTimers(t);
        for (auto& [key, device] : boss.boss.m_schedule)
            device->Refresh();
    }
    // Frames every 20 ms from the frame time to `t`.
    void RunTo(std::uint32_t t)
    {
        for (std::uint32_t now = boss.boss.m_now; now < t; now += 20)
            Frame(now);
        Frame(t);
    }
    PlayDevice& Device(unsigned fixture)
    {
        return *boss.boss.m_devices[PlayDeviceKey{PlayDeviceKey::Ordinary, fixture}];
    }
    std::uint32_t Level(unsigned fixture, unsigned index = 0) { return Device(fixture).m_params[index].m_totalVal; }

    // The show's object replaced by an edited copy.
    template <class T>
    void Replace(unsigned array, unsigned id, std::function<void(T&)> const& change)
    {
        Comm::ArrayRef const objects = show->Show().Array(array);
        Comm::ConstObjectRef<T> const current(objects->GetObject(id, throw_off));
        ASSERT_TRUE(current);
        auto* changed = new T(*current);
        change(*changed);
        changed->SetSequence(current->GetSequence());
        changed->SetVersion(current->GetVersion());
        ASSERT_TRUE(objects->UpdateObject(id, Comm::ObjectRef<Comm::Object>(changed), throw_off));
    }

    merrowtest::EngineClocks clocks;
    merrowtest::ScopedBoss boss;
    std::unique_ptr<merrowtest::EngineShow> show;
    cloud::HObject<pb::Playback> object;
    qor::counted_ref<PlayBack> playback;
};

} // namespace merrowtest
