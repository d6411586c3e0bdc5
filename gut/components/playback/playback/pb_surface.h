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
class SurfaceMsg;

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
    static constexpr int ChangedLocked = 0x2;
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

    // Key and motor reports: a message to every copy, this one included;
    // nothing changes anywhere until it is applied.
    void SetGMDown(bool down) const;
    void SetFadersMotorized(bool motorized) const;
    void SetChooseDown(int index, bool down) const;
    // Asks the owner to send every LED of the surface again.
    void SyncLedStates() const;
    // Hands master i's LED flags to the LED hook, twice for the chosen
    // master (first as its chosen copy), and notes them as sent.
    void RefreshLeds(int index);
    // Every master's, but none on the virtual surface.
    void RefreshLeds();
    // On the owner of this machine's surface: the console's rate and DBO
    // LEDs, its choose LEDs, and every LED field of every master again.
    virtual void OnSyncLedStates();
    // The LED hook, the playback-control library's; it may move the
    // master's force-go value.
    void X_SetLeds(int masterId, int index, int flags, int previousFlags, bool chosen);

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

    // Every other master of this surface that carries the playback follows
    // its new level: flown there when the faders are motorised, else its
    // capture is checked again.
    virtual void CheckCapture(cloud::HObject<pb::Playback> const& playback, int exceptIndex);
    // Master i's fader went from old to position: whether it holds its
    // playback now (at once when forced or empty). The caller holds the lock.
    void CheckCapture(int index, std::uint32_t position, std::uint32_t oldPosition, bool force);
    // A gate value: 255 full, any other g × 256.
    virtual void DispatchFaderMoveRAW(int index, unsigned int gate, CaptureMode mode) const;
    // A fader move to every copy; the receivers check the index.
    void DispatchFaderMove(int index, unsigned int position, CaptureMode mode) const;
    // An applied move that moved the fader: the owner's playback follows a
    // captured fader (or any while it flashes), and the console is told.
    virtual void OnFaderMove(cloud::HObject<pb::Playback> const& playback, int index, unsigned int position,
                             unsigned int oldPosition, bool locked, Os::TimeMs time, bool forced);
    // Moves a motorised fader here at once (local) or through a fly message
    // to every copy; false for an index past the masters, and for a local
    // fly of a fader that no motor drives (the grand master's moves while
    // its key is down). The caller holds the lock.
    bool FlyFader(int index, std::uint32_t position, bool local, bool suppressNotify);
    // The fader sits at the position and holds its playback; on the owner
    // the hardware programs are told to drive the motor.
    void HandleFlyFader(int index, std::uint32_t position, Os::TimeMs time, bool suppressNotify);
    static std::uint32_t GatePosition(unsigned int gate);
    static std::uint8_t PositionGate(std::uint32_t position);

protected:
    // Sends a surface message to every copy, this one included.
    void SendToCopies(cloud::Message* message, int mode) const;
    cloud::HObject<Console> ConsoleHandle() const;
    // This surface as the playback cloud holds it.
    cloud::HObject<Surface> Self() const;
    // Commands 6, 7, 8 and 10, under the lock.
    void ApplyFaderMove(SurfaceMsg const& message);
    void ApplyFly(SurfaceMsg const& message);
    void ApplyGMDown(bool down);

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
