#pragma once

// The engine on clocks of the test's own, with a Boss that the test owns,
// and engine playbacks made from replicated playbacks that no cloud holds.

#include "playback/merrow/boss.h"
#include "playback/merrow/engine_clock.h"
#include "playback/merrow/playback.h"

#include "testsupport/playback/TestPlayback.h"
#include "testsupport/system/ManualClock.h"

#include <memory>
#include <vector>

namespace merrowtest {

// The local and network clocks stand still until the test or the idle
// sleep moves them; each sleep is recorded and advances the local clock by
// what was asked and `oversleep` more.
class EngineClocks {
public:
    explicit EngineClocks(std::uint32_t local = 1000, std::uint32_t network = 50000) : local(local), network(network)
    {
        s_current = this;
        pb::SetEngineClock(pb::EngineClock{&this->local, &this->network, &Sleep});
    }
    ~EngineClocks()
    {
        pb::SetEngineClock(pb::DefaultEngineClock());
        s_current = nullptr;
    }
    EngineClocks(EngineClocks const&) = delete;
    EngineClocks& operator=(EngineClocks const&) = delete;

    testsupport::ManualSource local;
    testsupport::ManualSource network;
    std::vector<unsigned int> sleeps;
    unsigned int oversleep = 0;

private:
    static void Sleep(unsigned int ms)
    {
        s_current->sleeps.push_back(ms);
        s_current->local.Advance(ms + s_current->oversleep);
    }
    static inline EngineClocks* s_current = nullptr;
};

// A Boss made by the test, not initialised, as the engine's singleton for
// the scope.
class ScopedBoss {
public:
    ScopedBoss() { Boss::s_pBoss = &boss; }
    ~ScopedBoss() { Boss::s_pBoss = nullptr; }
    ScopedBoss(ScopedBoss const&) = delete;
    ScopedBoss& operator=(ScopedBoss const&) = delete;

    Boss boss;
};

// A replicated playback of a type, item and priority, with a guid.
inline cloud::HObject<pb::Playback> Replicated(Lumadex::PlayBackType type, std::uint32_t serial, unsigned int array = 2,
                                               unsigned int item = 3, int priority = 100)
{
    pb::PlaybackCreateStruct create;
    create.descriptor.type = type;
    create.descriptor.item = Lumadex::ShowItemId(array, item);
    create.descriptor.priority.data = priority;
    auto object = std::make_shared<testsupport::TestPlayback>(create);
    object->guid = cloud::Guid(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0, 0x1b, 0x21, 1, 2, 3}), serial);
    return cloud::HObject<pb::Playback>(object);
}

} // namespace merrowtest
