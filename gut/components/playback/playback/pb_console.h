#pragma once

#include "playback/playback/pb_console_emitter.h"
#include "playback/playback/pb_master_id.h"
#include "playback/playback/pb_page.h"
#include "playback/playback/pb_surface.h"

#include "cloud/cloud_event.h"
#include "cloud/cloud_handles.h"
#include "cloud/cloud_object.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/oscriticalsection.h"
#include "system/os/osinlinecriticalsection.h"
#include "system/os/oslog.h"
#include "system/os/ospseudoblock.h"
#include "system/os/ostime.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/text.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace pb {

class Playback;
class Console;
using HConsole = cloud::HObject<Console>;
using HPage = cloud::HObject<Page>;

// The console of one machine, shared by every node: its surfaces, page,
// chosen and selected masters, blackout, desk lock and thruster mode. The
// process of node type 1 on the machine whose device id it carries is its
// owner: it creates it and alone decides its chosen master and selection.
// Every console, page and surface of a process shares one recursive lock.
class Console : public cloud::Object, public Os::CriticalSection, public cloud::EventHandler {
public:
    struct MasterChangeInfo {
        std::uint32_t flags = 0;
        std::uint32_t ledFlags = 0;
    };
    struct PlaybackChangeInfo {
        cloud::HObject<Playback> playback;
        std::uint32_t flags = 0;
    };

    // Where this machine's console is handed to the waiting Local: the
    // console once known, set with the event, and the flag of a wait in
    // progress, all under the lock.
    class Singleton {
    public:
        virtual ~Singleton() = default;
        // The owner's: Console::Create.
        virtual cloud::HObject<cloud::Object> Create();

        cloud::HObject<cloud::Object> m_object;
        Os::PseudoBlockEvent m_event{false};
        Os::CriticalSection m_lock;
        bool m_waiting = false;
    };

    static constexpr std::uint32_t ChosenMaster = 0;
    static constexpr std::uint32_t GrandMaster = 1;
    static constexpr std::uint32_t NoMaster = 0xFFFF;
    // Surface numbers 1 to 13 have a slot each; 14 is a wing without one.
    static constexpr int NumberedSlots = 14;
    // The slice of a wait for the console, so that an interrupt is seen
    // within it.
    static constexpr unsigned int WaitSliceMs = 50;

    // Group 258, set by StaticInitialize.
    static cloud::HGroup parray;
    static Singleton s_s;

    // A new console of this machine, in the playback cloud.
    Console();
    // The factory's: joins the group (none for -1), state left to Read.
    Console(cloud::Cloud* owner, unsigned int group);
    // The copy-on-write clone: the state under the console lock, its own
    // event binding.
    Console(Console const& other);
    Console& operator=(Console const&) = delete;
    ~Console() override;

    // The wire form: device id, created, chosen master, the surface count
    // (the virtual surface once more), desk lock, blackout, thruster mode,
    // then the surface ids. Read takes no lock and leaves the ids to PostLink.
    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;
    bool HandleMessage(cloud::HMessage<cloud::Message> const& message) override;
    void PostLink(cloud::HConstObject<cloud::Object> const& object) override;
    void Unlink(cloud::HConstObject<cloud::Object> const& object) override;

    virtual void RefreshRateLed() {}
    // The process's console lock, whatever the console.
    void Lock() const override GUT_NO_THREAD_SAFETY_ANALYSIS;
    void Unlock() const override GUT_NO_THREAD_SAFETY_ANALYSIS;
    bool TryLock() const override GUT_NO_THREAD_SAFETY_ANALYSIS;
    // A message of the cloud's binding (the blackout) to HandleMessage.
    void HandleEvent(cloud::Event const& event) override;
    virtual void OnMasterRefreshSignal(HConsole const&, cloud::HObject<Playback> const&, unsigned int, int) {}
    virtual void OnChosenMasterChangedSignal(unsigned int) {}
    virtual void OnSelectedMastersChangedSignal(MasterIdSet const&) {}
    virtual void OnGmDboToggle(bool) {}
    virtual void HandleDbo(bool) {}
    // Previous and new chosen master: the panel's choose LEDs.
    virtual void SetChooseLeds(unsigned int, unsigned int) const {}

    // The one recursive lock of every console, page and surface of the
    // process; pages and surfaces take it here, needing no console. Inline:
    // every change of every playback takes it.
    static Os::InlineCriticalSection& ConsoleLock();

    static void StaticInitialize();
    static void StaticJoinNetwork();
    // A console process waits here for its console.
    static void StaticPostGo();
    static void StaticFinalize();
    // Ends a wait of Local in progress; whether one was.
    static bool Interrupt();
    // This machine's console: created by the owner, waited for by the other
    // processes of the machine without a limit. An interrupted wait throws
    // qor::reinit_now with throw_on and returns what there is otherwise.
    static HConsole Local(exception_action action);
    static bool Ready();
    // The first console of the group with the device id; empty when none.
    static HConsole Find(Gut::DeviceId const& deviceId);
    static bool IsAlone();
    // The owner's: publishes the console, its page and its two surfaces,
    // then tells the other nodes that it is created.
    static HConsole Create();
    // The console's own surface and its virtual surface, published and
    // attached by their add messages.
    static void CreateSurfaces();

    // The refresh of every created console, at most once in 40 ms of the
    // refresh clock (local milliseconds unless a test sets its own).
    static void StaticTimerRefresh();
    using RefreshClock = Os::TimeMs (*)();
    // The clock of StaticTimerRefresh; the previous one back.
    static RefreshClock SetRefreshClock(RefreshClock clock);
    // A playback changed: every created console records it under each of
    // its masters, or under none.
    static void StaticNotifyChanged(cloud::HObject<Playback> const& playback, int flags, int ledFlags,
                                    cloud::Guid const* source, int sourceIndex);
    static void StaticCheckCapture(cloud::HObject<Playback> const& playback, cloud::Guid const* surface, int index);
    // A master for the playback on every console's virtual surface.
    static void ReplicateVirtualMaster(cloud::HObject<Playback> const& playback);

    // Change tracking: merged per master and per playback on no master
    // until the next refresh.
    virtual void NotifyChanged(cloud::HObject<Playback> const& playback, unsigned int masterId, bool fromTemplate,
                               bool held, int flags, int ledFlags);
    void UpdateChangeMap(cloud::HObject<Playback> const& playback, unsigned int masterId, int flags, int ledFlags);
    virtual void OnFaderMove(HSurface const& surface, cloud::HObject<Playback> const& playback, int index,
                             unsigned int position, unsigned int oldPosition, bool locked, Os::TimeMs time,
                             bool forced);
    // Swaps the maps out, lights the LEDs on the owner and signals each
    // change after the lock is released.
    void TimerRefresh();
    // Every attached surface checks whether its faders capture the
    // playback; the given surface at the index, the others at every master.
    void CheckCapture(cloud::HObject<Playback> const& playback, cloud::Guid const* surface, int index) const;
    // Copies of the pending changes, for what reads them between refreshes.
    std::map<std::uint32_t, MasterChangeInfo> MasterChanges() const;
    std::map<cloud::Guid, PlaybackChangeInfo> PlaybackChanges() const;

    // Accessors, under the console lock.
    std::uint32_t ChosenMasterId() const;
    bool GmDbo() const;
    int ThrusterMode() const;
    bool Created() const;
    Gut::DeviceId DeviceId() const;
    MasterIdSet GetSelectedMasters() const;
    HPage GetPage() const;
    void DoAttachPage(HPage const& page);
    ConsoleQtEmitter& Emitter() { return m_emitter; }

    // Surfaces, attached and detached by message on every node.
    void AddSurface(HSurface const& surface) const;
    void RemoveSurface(HSurface const& surface) const;
    void DoAddSurface(HSurface const& surface);
    void DoRemoveSurface(HSurface const& surface);
    std::vector<HSurface> Surfaces() const;
    // 1 to 13 by slot, 15 the virtual surface, any other number empty.
    HSurface Surface(int number) const;

    // Master ids; 0 stands for the chosen master where an operation takes it.
    static std::uint32_t MakeMasterId(int surfaceNumber, int index);
    HSurface DecomposeMasterId(std::uint32_t id, int& index) const;
    qor::text_base<wchar_t> MasterIdName(std::uint32_t id) const;
    std::vector<std::uint32_t> MasterIds(cloud::HObject<Playback> const& playback, bool withVirtual) const;
    std::uint32_t MasterId(cloud::HObject<Playback> const& playback, bool makeVirtual) const;
    cloud::HObject<Playback> PlaybackForMasterId(std::uint32_t id) const;
    cloud::Guid PlaybackIdForMasterId(std::uint32_t id) const;
    cloud::HObject<Playback> ChosenPlayback() const;
    cloud::Guid ChosenPlaybackId() const;
    bool MatchMasterIdItem(std::uint32_t id, unsigned int& arrayId, unsigned int& objectId) const;
    bool PlaybackOnVirtualMaster(cloud::HObject<Playback> const& playback) const;
    bool PlaybackOnPhysicalMaster(cloud::HObject<Playback> const& playback) const;

    // The chosen master and the selection: asked of the owner by message,
    // applied on the owner and confirmed by it to every other node.
    void ChooseMasterId(std::uint32_t id);
    void DoChooseMaster(std::uint32_t id);
    void SyncChosenMasterLed() const;
    void SetSelectedMasters(MasterIdSet const& masters);
    void AddSelectedMasters(std::uint32_t id, bool alone);
    void DoSetSelection(MasterIdSet const& masters);
    // Only modes 0 to 3; any other is ignored with a Warning.
    void DoApplyThrusterMode(int mode);

    // Blackout, desk lock and thrusters: each changes by a message that
    // every node applies, this one included.
    void SetGmDbo(bool on);
    // Sends the opposite of GmDbo() to every console and hands it to
    // HandleDbo at once, before the message comes back.
    void ToggleGmDbo();
    void DeskLocked(bool locked);
    // The next of the four modes after the one applied so far.
    void CycleThrusterMode();
    // The dead-blackout LED, through the control library's hook.
    void RefreshDboLed();
    // The grand-master key of every surface, under the console lock.
    void SetGMDown(bool down);

    static void X_StaticInitialize();
    static void X_StaticJoinNetwork();
    static void X_StaticPostGo();
    static void X_StaticFinalize();
    // A console of this machine, not yet pushed.
    static Console* X_New();
    // The control library's: lights the panel's dead-blackout LED on the owner.
    static void X_SetDboLed(bool on);
    // The control library's: the grand-master LED from the new level.
    static void X_SetGMLeds(unsigned int level, unsigned int previousLevel);

private:
    // The attached surfaces as they stand, held by the caller: null while
    // there are none.
    std::shared_ptr<std::vector<HSurface> const> SurfaceList() const;
    // Of this machine, and this process its node type 1.
    bool IsOwner() const;
    bool IsOwnMachine() const;
    // Addressed to this console; flags bit 0 adds the group, bit 1 keeps
    // the message off this process.
    void Send(cloud::Message* message, int mode, int flags) const;
    bool OnMasterOf(cloud::HObject<Playback> const& playback, bool virtualSurfaces) const;

    std::unique_ptr<std::vector<cloud::Guid>> m_pendingSurfaceIds;
    HSurface m_consoleSurface;
    HVSurface m_virtualSurface;
    HPage m_page;
    std::map<std::uint32_t, MasterChangeInfo> m_masterChanges;
    std::map<cloud::Guid, PlaybackChangeInfo> m_playbackChanges;
    // Replaced whole on a change, so that a fader's path iterates the list it
    // took without copying it or holding the lock; null while empty.
    std::shared_ptr<std::vector<HSurface> const> m_surfaces;
    std::array<HSurface, NumberedSlots> m_surfaceByNumber;
    Gut::DeviceId m_deviceId;
    bool m_created = false;
    std::uint32_t m_chosenMasterId = NoMaster;
    // Not in the wire form: a node that joins later has no selection until
    // the next change.
    MasterIdSet m_selectedMasters;
    ConsoleQtEmitter m_emitter;
    bool m_deskLocked = false;
    bool m_gmDbo = false;
    std::int32_t m_thrusterMode = 0;
};

// "Console" under "PB".
Os::Log::Context const& PBConsoleLogContext();

} // namespace pb
