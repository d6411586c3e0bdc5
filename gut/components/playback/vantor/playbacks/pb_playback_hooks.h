#pragma once

#include "cloud/cloud_handles.h"
#include "system/os/osclock.h"
#include "system/os/ostime.h"

namespace pb {

class Playback;
class Surface;
struct PlaybackCreateStruct;

// The playback hooks of the playback library, which this library fills into
// its table when it loads: the control-side class of each playback type and
// the start, tick and stop of the control side.
namespace PlaybackHooks {

// The playback data views sit above this layer and above the console; they
// fill this table when they load, and an entry left empty does nothing.
struct DataViewHooks {
    void (*initialize)() = nullptr;
    void (*connect)() = nullptr;
    void (*disconnect)() = nullptr;
    void (*finalize)() = nullptr;
    // A master's playback and page flags, its fader lock and its fader.
    void (*setPlayback)(int surface, int index, cloud::HObject<Playback> const& playback, bool fromTemplate,
                        bool heldOver) = nullptr;
    void (*notifySurfaceLockState)(cloud::HObject<Surface> const& surface, int index) = nullptr;
    void (*notifySurfaceFaderPos)(cloud::HObject<Surface> const& surface, int index) = nullptr;
};
DataViewHooks& DataViews();

// The feedback refresh of all playbacks runs at most this often.
constexpr std::uint32_t RefreshPeriodMs = 40;

// The control-side playback of the type: cuelist 1, group 3, editor 4,
// macro 5, batch 6; null for the scene (2), which this library does not
// make yet, and for any other.
Playback* New(PlaybackCreateStruct const& create);
void StaticInitialize();
void StaticJoinNetwork();
void StaticPostGo();
void TimerRefresh(Os::TimeMs now, Os::TimeMs previous, Os::TimeMs elapsed);
void StaticFinalize();
void StaticPostCloudFinalize();

// Puts every hook of this library into the table; done at load time.
void Fill();
// The console page's clearing of the playback-bar cells, which the stop
// runs first; filled by the page layer. The one in use before.
using CellsClear = void (*)();
CellsClear SetCellsClear(CellsClear clear);
// What the refresh gate measures on; the local clock unless given. The next
// tick starts the gate afresh.
void SetRefreshClock(Os::MillisecondSource const& clock);

} // namespace PlaybackHooks

} // namespace pb
