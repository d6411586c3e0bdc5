#pragma once

#include "playback/playback/pb_master_id.h"

#include "cloud/cloud_guid.h"
#include "cloud/cloud_handles.h"
#include "cloud/cloud_object.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/oslog.h"
#include "system/os/ostime.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace qor {
template <class T>
class text_base;
}

namespace pb {

class Console;
class Playback;

// Search keys of Surface::Find.
enum class SurfaceType : int {
    Console = 0,
    Wing = 1,
    Virtual = 2,
    Any = 3
};

// A fader surface of a console: its own panel (number 1), a wing (2 to 14)
// or its virtual surface (15), shared by every node. Each master records
// the playback on it, the fader and whether the fader holds the playback's
// level; playbackMap is the reverse view, kept by each node for its copy.
class Surface : public cloud::Object, public Os::LockBase {
public:
    static constexpr std::uint8_t ConsoleNumber = 1;
    static constexpr std::uint8_t VirtualNumber = 15;
    // The wire counts masters in one byte.
    static constexpr int MaxMasters = 255;
    static constexpr int GrandMasterIndex = 10;
    static constexpr std::uint32_t FullPos = 0x10000;
    // The head before the masters, and one master, on the wire.
    static constexpr unsigned int HeadBytes = 12;
    static constexpr unsigned int MasterBytes = 35;

    // The change flags SetPlayback hands to the console.
    static constexpr int ChangedPlayback = 0x1;
    static constexpr int ChangedLevel = 0x10;
    static constexpr int ChangedEntryFlags = 0x200;
    // Every LED field of a master at 1: the LED word of an empty master.
    static constexpr std::uint32_t EmptyLedState = 0x00010111;

    // The fader-move commands, as a move message carries them.
    enum CaptureMode : std::uint8_t {
        CaptureMove = 6,
        CaptureCheckOnly = 7,
        CaptureForced = 8
    };

    struct MasterInfo {
        MasterInfo();

        cloud::HObject<pb::Playback> playback;
        std::uint32_t faderPos = FullPos;
        Os::TimeMs faderTime;
        Os::TimeMs createTime;
        bool locked = true;
        bool chooseDown = false;
        bool initialised = false;
        bool fromTemplate = false;
        bool held = false;
        std::uint32_t forceGo = 0;
        std::uint32_t ledFlags = 0;
        std::uint32_t sentLedFlags = 0;
        std::uint32_t refresh = 0;
    };
    struct PlaybackMapInfo {
        std::set<int> masters;
    };

    // Group 259, set by the library's start.
    static cloud::HGroup parray;

    // The factory's: joins the group, state left to Read.
    Surface(cloud::Cloud* owner, unsigned int group, std::uint16_t type = 257);
    // A new surface of this node in the playback cloud.
    Surface(int surfaceNumber, int masterCount, bool noVirtualFaderMoves, bool motorized, bool hasGrandMaster,
            std::uint16_t type);
    // The copy-on-write clone: its own pending ids, and it hears time warps
    // as the original does.
    Surface(Surface const& other);
    Surface& operator=(Surface const&) = delete;
    ~Surface() override;

    static std::vector<cloud::HObject<Surface>> Surfaces();
    static std::vector<cloud::HConstObject<Surface>> ConstSurfaces();
    // The first surface of the device, of the type and number (-1 any).
    static cloud::HObject<Surface> Find(Gut::DeviceId const& device, SurfaceType type, int number);

    // A count the bytes left cannot hold fails the stream and reads no
    // master. Read takes no lock; PostLink resolves the playbacks.
    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;
    bool HandleMessage(cloud::HMessage<cloud::Message> const& message) override;
    void PostLink(cloud::HConstObject<cloud::Object> const& object) override;
    // Fader moves stamped after the jump are accepted.
    void OnTimeWarped(Os::TimeMs const& time) override;

    // The console lock of the process, as every console takes it.
    void Lock() const override GUT_NO_THREAD_SAFETY_ANALYSIS;
    void Unlock() const override GUT_NO_THREAD_SAFETY_ANALYSIS;
    bool TryLock() const override GUT_NO_THREAD_SAFETY_ANALYSIS;

    // Accessors, under the lock. An index at or past the masters gives an
    // empty handle, FullPos and 0; the setters and the flag getters take an
    // index the caller has checked.
    int SurfaceNumber() const;
    int NumMasters() const;
    bool HasGrandMaster() const;
    bool NoVirtualFaderMoves() const;
    Gut::DeviceId DeviceId() const;
    cloud::HObject<pb::Playback> Playback(int index) const;
    std::uint32_t FaderPos(int index) const;
    std::uint32_t ForceGo(int index) const;
    bool Locked(int index) const;
    bool ChooseDown(int index) const;
    bool GMDown() const;
    bool AreFadersMotorized() const;
    std::uint32_t LedFlags(int index) const;
    std::uint32_t Refresh(int index) const;
    Os::TimeMs FaderTime(int index) const;
    void SetForceGo(int index, int value);
    void SetLedFlags(int index, int value);
    void SetRefresh(int index, unsigned int value);
    void SwapLedFlags(int index);
    void ResetFaderTimes(Os::TimeMs const& time);
    // Hands each master's changed LED flags to the LED hook; empty here.
    virtual void RefreshLeds() {}

    // Puts the playback (or nothing) on a physical master and tells the
    // console what changed.
    void SetPlayback(int index, cloud::HObject<pb::Playback> const& playback, bool fromTemplate, bool held,
                     bool applyFader, bool keepFader, bool recapture);
    // The map alone; the caller holds the lock or owns an unpublished copy.
    void MapMaster(int index, cloud::HObject<pb::Playback> const& playback);
    void UnmapMaster(int index, cloud::HObject<pb::Playback> const& playback);
    // Null with an Error when the surface is full.
    MasterInfo* AddMaster(int& index);
    std::vector<int> Masters(cloud::HObject<pb::Playback> const& playback) const;
    std::vector<MasterId> MasterIds(cloud::HObject<pb::Playback> const& playback) const;
    std::vector<cloud::HObject<pb::Playback>> Playbacks() const;
    MasterId MakeMasterId(int index) const;

    // Whether the fader holds the playback's level; a fader equal to the
    // playback's level captures it.
    virtual void CheckCapture(cloud::HObject<pb::Playback> const& playback, int index);
    // A gate value: 255 full, any other g × 256.
    virtual void DispatchFaderMoveRAW(int index, std::uint8_t gate, CaptureMode mode);
    void DispatchFaderMove(int index, std::uint32_t position, CaptureMode mode);
    static std::uint32_t GatePosition(std::uint8_t gate);

protected:
    // Sends a surface message to every copy, this one included.
    void SendToCopies(cloud::Message* message, int mode) const;
    // A fly is a motorised fader's: false when there is none to move.
    bool FlyFader(int index, std::uint32_t position);
    void CheckCaptureAt(int index, std::uint32_t position);
    cloud::HObject<Console> ConsoleHandle() const;

    Gut::DeviceId m_deviceId;
    std::vector<MasterInfo> m_masters;
    std::map<cloud::Guid, PlaybackMapInfo> m_playbackMap;
    // Weak: the console holds its surfaces, and a strong handle back would
    // keep both for ever.
    std::weak_ptr<cloud::Object> m_console;
    std::uint8_t m_surfaceNumber = 0;
    bool m_gmDown = false;
    bool m_noVirtualFaderMoves = false;
    bool m_motorized = false;
    bool m_hasGrandMaster = false;
    std::unique_ptr<std::vector<cloud::Guid>> m_pendingGuids;
};

// The virtual surface of a console: number 15, its masters added one by one
// for playbacks that need one, the same indices on every node.
class VSurface : public Surface {
public:
    // How long FindMaster waits for the surface's cross-node lock.
    static constexpr unsigned int FindLockTimeoutMs = 5000;

    VSurface(cloud::Cloud* owner, unsigned int group);
    VSurface();
    VSurface(VSurface const& other) = default;

    bool HandleMessage(cloud::HMessage<cloud::Message> const& message) override;
    // The lowest virtual master of the playback; with `create` one is added
    // on every node when it has none. -1 when it has none yet (the add
    // message may apply after the return) or the lock was not had.
    int FindMaster(cloud::HObject<pb::Playback> const& playback, bool create) const;
};

using HSurface = cloud::HObject<Surface>;
using HVSurface = cloud::HObject<VSurface>;

// "Console", "Virtual" or "Wing", then " surface, index " and the number.
qor::text_base<char>& operator<<(qor::text_base<char>& text, Surface const& surface);

// "Surface" under "PB".
Os::Log::Context const& PBSurfaceLogContext();

} // namespace pb
