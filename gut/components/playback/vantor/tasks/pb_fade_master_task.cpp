/*
 * Computes a master fade's level at a given time, applies it to the playback's fader, and creates
 * the replicated tasks that do so. Both short ways in, by clock or by master id, end in the Create
 * that takes a start time; it fixes levels and times and pushes the task into the playback cloud.
 * The authority's task list then calls Process on each pass, and its true result has the task
 * deleted. The task keeps the playback's guid, not a handle, so each pass looks it up afresh.
 */
#include "playback/vantor/tasks/pb_fade_master_task.h"

#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"
#include "system/os/oslog.h"
#include "zubclock/zubclock_clock.h"

#include <algorithm>

namespace pb {

namespace {

Os::Log::Context const& FadeMasterLogContext()
{
    static Os::Log::Context const context("FadeMasterTask", PBLogContext(), Os::Log::AllButDebug);
    return context;
}

// Every node makes the control side's task of what arrives.
[[maybe_unused]] bool const s_registered = [] {
    // Static because the registration keeps using this address after the lambda has returned.
    static cloud::StdObjectFactory<CFadeMasterTask> factory;
    __CLOUD_RegisterObjFactory_playback(ObjCFadeMasterTask, &factory);
    return true;
}();

} // namespace

std::uint32_t CFadeMasterTask::LevelAt(Os::TimeMs now, bool& done) const
{
    // The start clamp comes second and wins when the end lies before the start: with start 500 and
    // end 499, a now of 500 becomes 499, then 500 again, which counts as done.
    Os::TimeMs t = now;
    if (EndTime() < t)
        t = EndTime();
    if (!(StartTime() < t))
        t = StartTime();
    done = !(t < EndTime());
    // Leaving here also keeps a zero total out of the division below.
    if (done)
        return EndLevel();
    if (t == StartTime())
        return StartLevel();
    std::int64_t const difference = static_cast<std::int64_t>(EndLevel()) - static_cast<std::int64_t>(StartLevel());
    // Unsigned differences hold across the wrap: from 0xFFFFFF00 to 0x100, time 0 gives 256 of
    // 512.
    std::int64_t const elapsed = static_cast<std::uint32_t>(t) - static_cast<std::uint32_t>(StartTime());
    std::int64_t const total = static_cast<std::uint32_t>(EndTime()) - static_cast<std::uint32_t>(StartTime());
    // Truncated toward zero, as C++ divides; elapsed is below total here.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(StartLevel()) + difference * elapsed / total);
}

bool CFadeMasterTask::Process(Os::TimeMs now)
{
    bool done = false;
    std::uint32_t const level = LevelAt(now, done);
    // A playback deleted meanwhile is skipped; the task still runs on to its end time.
    HPlayback const playback(pb::Cloud()->Object(Target()));
    if (playback.IsValid())
        playback->SetFaderPos(level, false, false, nullptr, -1);
    return done;
}

cloud::HObject<CFadeMasterTask> CFadeMasterTask::Create(HPlayback const& playback, std::uint32_t percent,
                                                        std::uint32_t time, Os::TimeMs now)
{
    if (percent == NoPercent) {
        OS_LOG(FadeMasterLogContext(), Os::Log::Warning, "Fade Master without a level: nothing faded");
        return {};
    }
    if (!playback.IsValid()) {
        OS_LOG(FadeMasterLogContext(), Os::Log::Warning, "Fade Master without a playback: nothing faded");
        return {};
    }
    // Multiplied before dividing, so that 50 percent gives 32768 and not zero.
    std::uint32_t const target = std::min<std::uint32_t>(percent, 100) * Playback::FullPos / 100;
    // The sum may wrap: 0xFFFFF000 plus 10000 ms ends at 5904.
    Os::TimeMs const end(static_cast<std::uint32_t>(now) + time);
    // The start level is read just once, here; each pass overwrites other fader moves made during
    // the fade.
    auto* const task =
        new CFadeMasterTask(CTaskList::NextSort(), playback->FaderPos(), target, now, end, playback->guid);
    return cloud::HObject<CFadeMasterTask>(pb::Cloud()->Push(task, cloud::Cloud::DefaultMode, true, false));
}

cloud::HObject<CFadeMasterTask> CFadeMasterTask::Create(HPlayback const& playback, std::uint32_t percent,
                                                        std::uint32_t time)
{
    return Create(playback, percent, time, ZubClock::Get().GetTime());
}

cloud::HObject<CFadeMasterTask> CFadeMasterTask::FadeMaster(MasterId master, std::uint32_t percent, std::uint32_t time,
                                                            Os::TimeMs now)
{
    // Without a console an empty handle goes on, so Create gives the warning.
    HConsole const console = Console::Local(throw_off);
    return Create(console.IsValid() ? console->PlaybackForMasterId(master) : HPlayback(), percent, time, now);
}

} // namespace pb
