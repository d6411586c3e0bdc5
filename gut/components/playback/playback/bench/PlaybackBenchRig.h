#pragma once

// The library started once on a node of its own, in a network namespace, for
// every benchmark of this program: 10 consoles and 500 playbacks pushed, the
// tick on clocks the benchmarks drive.

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace playback_bench {

inline constexpr unsigned int Consoles = 10;
inline constexpr unsigned int Playbacks = 500;

class BenchPlayback : public pb::Playback {
public:
    BenchPlayback() : pb::Playback(pb::Cloud(), pb::GroupPlayback, pb::ObjCListPlayback) {}
    void Read(qor::istream&) override {}
    void Write(qor::ostream&) const override {}
    std::uint32_t refreshed = 0;
};

inline std::uint32_t networkNow = 1000;
inline std::uint32_t localNow = 10000;
inline std::vector<BenchPlayback*> playbacks;

inline Os::TimeMs NetworkNow()
{
    return Os::TimeMs(networkNow);
}

inline Os::TimeMs LocalNow()
{
    return Os::TimeMs(localNow);
}

// What the control library's refresh does at the least: visits every playback.
inline void RefreshPlaybacks(Os::TimeMs, Os::TimeMs, Os::TimeMs)
{
    for (BenchPlayback* playback : playbacks)
        ++playback->refreshed;
}

// The library started once on a node of its own, the objects pushed.
struct Rig {
    Rig()
    {
        // The registry closed as a program's start closes it: the playbacks'
        // stored form reads their descriptors' registrations.
        if (!xtti::is_initialised())
            xtti::initialise();
        if (pb::IsInitialized()) {
            error = "another benchmark's library runs in this process: run with --benchmark_filter";
            return;
        }
        if (std::string const why = testsupport::EnterNetNamespace(); !why.empty()) {
            error = "needs a network namespace of its own: " + why;
            return;
        }
        app.emplace(L"playback", 0, nullptr, OB);
        app->PumpWaits();
        if (!ZubNet::Get()->Initialize(6735)) {
            error = "the LAN framework did not start";
            return;
        }
        pb::HookTable().playbackTimerRefresh = &RefreshPlaybacks;
        pb::HookTable().playbackStaticJoinNetwork = [] {
            cloud::HObject<cloud::Object> const pushed = pb::Cloud()->Push(
                new pb::ShowState(pb::Cloud(), pb::GroupShowState), cloud::Cloud::DirectMode, true, false);
            pushed->PostLink(cloud::HConstObject<cloud::Object>(pushed));
        };
        pb::SetTickClocks(pb::TickClocks{&NetworkNow, &LocalNow});
        pb::Initialize();
        started = true;
        for (unsigned int i = 0; i < Consoles; ++i)
            pb::Cloud()->Push(new pb::Console(), cloud::Cloud::DirectMode, true, false);
        for (unsigned int i = 0; i < Playbacks; ++i) {
            cloud::HObject<BenchPlayback> const pushed(
                pb::Cloud()->Push(new BenchPlayback(), cloud::Cloud::DirectMode, true, false));
            playbacks.push_back(pushed.Get());
        }
        for (auto const& [id, timer] : app->Timers())
            if (timer.interval == 40)
                tick = Gut::Message(Gut::MID_TIMER_EVENT, id, 0);
        // The first tick only takes the time.
        pb::HandleMessage(tick);
    }

    // Before the network clock goes, which the playbacks listen to.
    ~Rig()
    {
        if (!started || !pb::IsInitialized())
            return;
        pb::Playback::StaticFinalize();
        pb::Finalize();
        ZubNet::Get()->Shutdown();
    }

    std::string error;
    bool started = false;
    std::optional<testsupport::TestApplication> app;
    Gut::Message tick;
};

inline Rig& TheRig()
{
    static Rig rig;
    return rig;
}

} // namespace playback_bench
