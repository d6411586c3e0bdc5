#pragma once

#include "playback/playback/pb_master_id.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_task.h"
#include "playback/vantor/tasks/pb_task_list.h"

#include "cloud/cloud_handles.h"
#include "system/os/ostime.h"

#include <cstdint>

namespace pb {

// A playback's fader moved along a straight line between two network
// times, by whichever console is the task list's authority at each pass.
class CFadeMasterTask : public CTask, public FadeMasterTask {
public:
    // What a macro names when it gives no level.
    static constexpr std::uint32_t NoPercent = 0xFFFFFFFF;

    using FadeMasterTask::FadeMasterTask;
    CFadeMasterTask(CFadeMasterTask const&) = default;
    ~CFadeMasterTask() override = default;

    // Sets the target's fader to the level of the clamped time; true once
    // the end time is reached, where the level is the target level.
    bool Process(Os::TimeMs now) override;

    // The level at a time within the fade, in signed 64 bits: exact for
    // falling and long fades; the target at and after the end.
    std::uint32_t LevelAt(Os::TimeMs now, bool& done) const;

    // A fade of the playback's fader from where it stands to `percent` of
    // full (at most 100) over `time` ms from the network time `now`, pushed
    // into the playback cloud; empty, with a Warning, for NoPercent or a
    // playback that is not there.
    static cloud::HObject<CFadeMasterTask> Create(HPlayback const& playback, std::uint32_t percent, std::uint32_t time,
                                                  Os::TimeMs now);
    // The same from the network clock's time now.
    static cloud::HObject<CFadeMasterTask> Create(HPlayback const& playback, std::uint32_t percent, std::uint32_t time);
    // The fade macro: the playback of this node's console's master.
    static cloud::HObject<CFadeMasterTask> FadeMaster(MasterId master, std::uint32_t percent, std::uint32_t time,
                                                      Os::TimeMs now);
};

} // namespace pb
