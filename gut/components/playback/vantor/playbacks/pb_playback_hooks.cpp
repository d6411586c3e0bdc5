/*
 * Plugs the control side of playbacks into the playback library's hook table at load time. The
 * start hooks set up the console's data collator, the playback group and the task list, then join
 * the play pipe and create the park playback. Each timer tick runs the task list and, behind a
 * time gate, the feedback refresh. The stop hooks unwind this, with the collator left until after
 * the cloud is gone.
 */
#include "playback/vantor/playbacks/pb_playback_hooks.h"

#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_system.h"
#include "playback/vantor/feedback/datacollator.h"
#include "playback/vantor/playbacks/pb_batch_playback.h"
#include "playback/vantor/playbacks/pb_cplayback.h"
#include "playback/vantor/playbacks/pb_editor_playback.h"
#include "playback/vantor/playbacks/pb_fplayback.h"
#include "playback/vantor/playbacks/pb_group_playback.h"
#include "playback/vantor/playbacks/pb_list_playback.h"
#include "playback/vantor/playbacks/pb_macro_playback.h"
#include "playback/vantor/playbacks/pb_play_pipe.h"
#include "playback/vantor/playbacks/pb_scene_playback.h"
#include "playback/vantor/tasks/pb_task_list.h"

#include "cloud/cloud.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/programming/page/lumadex_playback_descriptor.h"
#include "system/os/oslog.h"

#include <atomic>
#include <cstdint>

namespace pb {

namespace PlaybackHooks {

namespace {

// The park playback: scene 1 at priority 300 with descriptor flags 9.
constexpr unsigned int ParkScene = 1;
constexpr int ParkPriority = 300;
constexpr unsigned int ParkFlags = 9;

std::atomic<Os::MillisecondSource const*> s_refreshClock{&Os::MonotonicClock()};
// Touched only by the main loop's ticks.
bool s_refreshStarted = false;
std::uint32_t s_lastRefresh = 0;

} // namespace

// A type without a case gives null, so a new playback type needs its own line here.
Playback* New(PlaybackCreateStruct const& create)
{
    switch (static_cast<std::uint32_t>(create.descriptor.type)) {
    case Lumadex::PlayBackType_List:
        return new CListPlayback(create);
    case Lumadex::PlayBackType_Scene:
        return new CScenePlayback(create);
    case Lumadex::PlayBackType_Group:
        return new CGroupPlayback(create);
    case Lumadex::PlayBackType_Editor:
        return new CEditorPlayback(create);
    case Lumadex::PlayBackType_Macro:
        return new CMacroPlayback(create);
    case Lumadex::PlayBackType_Batch:
        return new BatchPlayback(create);
    default:
        return nullptr;
    }
}

// The group stored in parray is what later walks over the playbacks use, such as the release of
// others on a go.
void StaticInitialize()
{
    if (IsConsole())
        PlaybackDataCollator::Get().Initialize();
    Playback::parray = Cloud()->Group(GroupPlayback);
    CTaskList::Initialize();
}

// The playback statics are bound before the pipe registers, since play messages can arrive from
// then on; StaticFinalize undoes the two in reverse.
void StaticJoinNetwork()
{
    OS_LOG(PBLogContext(), Os::Log::Information, "Playback::X_StaticJoinNetwork() - Bind Event");
    CPlayback::StaticInitialize();
    OS_LOG(PBLogContext(), Os::Log::Information, "Playback::X_StaticJoinNetwork() - PlayPipe Start");
    PlayPipe::Self().Register(::PlayPipe::GetMulticastGroup());
    OS_LOG(PBLogContext(), Os::Log::Information, "Playback::X_StaticJoinNetwork() - Done.");
}

void StaticPostGo()
{
    Lumadex::PlayBackDescriptor park;
    park.Init(Lumadex::PlayBackType_Scene);
    park.item = Lumadex::ShowItemId(Lumadex::Scene::ArrayId, ParkScene);
    park.priority.data = ParkPriority;
    park.flags = ParkFlags;
    Playback::FindOrCreate(park, true);
    CTaskList::LoadQueue();
}

// Tasks run on each tick; the gate holds back the feedback refresh alone.
void TimerRefresh(Os::TimeMs now, Os::TimeMs, Os::TimeMs)
{
    CTaskList::Process(now);
    auto const local = static_cast<std::uint32_t>(s_refreshClock.load()->Now());
    // The first tick starts the gate, so it never refreshes.
    if (!s_refreshStarted) {
        s_refreshStarted = true;
        s_lastRefresh = local;
    }
    // The unsigned difference stays right when the 32-bit clock wraps: from 0xFFFFFFF0 to 0x18 is
    // 40 ms, so the refresh runs.
    if (local - s_lastRefresh >= RefreshPeriodMs) {
        s_lastRefresh = local;
        FPlayback::StaticRefreshFeedback();
    } else {
        OS_LOG(PBRefreshLogContext(), Os::Log::Debug, "Playback::X_TimerRefresh(): Called too fast, ignoring");
    }
}

void StaticFinalize()
{
    PlayPipe::Self().Unregister();
    CPlayback::StaticFinalize();
    CTaskList::Finalize();
    Playback::StaticFinalize();
}

void StaticPostCloudFinalize()
{
    if (IsConsole())
        PlaybackDataCollator::Get().Finalize();
}

void Fill()
{
    Hooks& table = HookTable();
    table.playbackNew = &New;
    table.playbackStaticInitialize = &StaticInitialize;
    table.playbackStaticJoinNetwork = &StaticJoinNetwork;
    table.playbackStaticPostGo = &StaticPostGo;
    table.playbackTimerRefresh = &TimerRefresh;
    table.playbackStaticFinalize = &StaticFinalize;
    table.playbackStaticPostCloudFinalize = &StaticPostCloudFinalize;
}

// The clock is kept by address and must outlive the ticks that read it. Clearing the flag makes
// the next tick take its base from the new clock, as readings of two clocks cannot be compared.
void SetRefreshClock(Os::MillisecondSource const& clock)
{
    s_refreshClock.store(&clock);
    s_refreshStarted = false;
}

namespace {

// Runs Fill while the library's statics are initialised, so the table is filled without a call
// from outside.
[[maybe_unused]] bool const filled = [] {
    Fill();
    return true;
}();

} // namespace

} // namespace PlaybackHooks

} // namespace pb
