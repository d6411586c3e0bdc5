#pragma once

#include "cloud/cloud_handles.h"
#include "cloud/cloud_object.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/playbackcommands/lumadex_playback_commands.h"
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"
#include "lightinglayer/lumadex/programming/page/lumadex_playback_descriptor.h"
#include "playback/playback/pb_control_data.h"
#include "system/comm/object/comm_object_map.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"
#include "system/os/ostime.h"
#include "system/qorlib/decimal.h"
#include "system/qorlib/text.h"

#include <cstdint>
#include <map>
#include <vector>

namespace pb {

class AddRemoveRefMsg;
class SetRefCountMsg;

// What every playback is created from.
struct PlaybackCreateStruct {
    PlaybackCreateStruct() = default;
    // Style to be taken from the source show object, activation not blocked.
    PlaybackCreateStruct(Lumadex::PlayBackDescriptor const& d) : descriptor(d) {}

    Lumadex::PlayBackDescriptor descriptor;
    Lumadex::MasterDescriptorId styleId{0xFFFFFFFF};
    bool activateBlocked = false;
};

class Playback;
using HPlayback = cloud::HObject<Playback>;

// The state of one playback in use somewhere on the show network, shared by
// every node: fader, flash and suppress, LEDs, flags, control style and who
// holds it. Each object is one of the playback-control library's
// subclasses, made through X_New; its own lock guards every member.
class Playback : public cloud::Object, public Os::CriticalSection {
public:
    // What a holder's references are kept by: type, then holder.
    using RefMap = std::map<std::int32_t, std::map<cloud::Guid, std::int32_t>>;

    static constexpr std::uint32_t FullPos = 0x10000;
    static constexpr std::uint32_t NoMask = 0xFFFFFFFF;
    static constexpr std::uint32_t InitialLedState = 0x10111;
    // The window around the fader position in which a physical fader picks
    // the playback up: about 1 % of full.
    static constexpr std::uint32_t CaptureWindow = 640;
    // The bounded wait for the playback group's cross-node lock: a peer that
    // never answers must not hold the creation for ever.
    static constexpr unsigned int CreateLockTimeoutMs = 5000;
    // The notice flags this library passes.
    enum NotifyFlags : int {
        NotifyFaderMoved = 8,
        NotifyStyleChanged = 32,
        NotifyHeldChanged = 0x4000,
    };

    // The lookup of FindOrCreate: which object answers a record, and how one
    // is made.
    struct FindTraits {
        static bool Equals(cloud::HObject<cloud::Object> const& object, PlaybackCreateStruct const& create);
        static Playback* New(PlaybackCreateStruct const& create, bool lockGroup);
    };

    // Group 257, set by the playback start hook.
    static cloud::HGroup parray;

    static void X_StaticInitialize();
    static void X_StaticJoinNetwork();
    static void X_StaticPostGo();
    static void X_TimerRefresh(Os::TimeMs now, Os::TimeMs previous, Os::TimeMs elapsed);
    static void X_StaticFinalize();
    static void X_StaticPostCloudFinalize();
    // The playback of the record's type, not yet pushed; null for a type
    // that has none.
    static Playback* X_New(PlaybackCreateStruct const& create);

    ~Playback() override;

    // Stream form: the descriptor, style, flags, name, fader and LED state,
    // then the reference groups. Read takes no lock.
    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;
    bool HandleMessage(cloud::HMessage<cloud::Message> const& message) override;
    void PostLink(cloud::HConstObject<cloud::Object> const& object) override;
    void PostPush(cloud::HConstObject<cloud::Object> const& object) override;
    // Drops the cache entries of this object's descriptor.
    void Unlink(cloud::HConstObject<cloud::Object> const& object) override;
    // Fader messages stamped after the jump are accepted.
    void OnTimeWarped(Os::TimeMs const& time) override;

    virtual bool RememberFaderPos() const { return false; }
    // The control library's work on a control's task: run, and made ready
    // before (false stops it). Here only "Forward Control" does anything.
    virtual int DoTask(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, ControlData& data);
    virtual bool PrepareTask(Lumadex::ControlMapping const&, Lumadex::PlayBackTask&, ControlData&) const
    {
        return true;
    }
    virtual void Initialize(bool lockGroup);
    virtual void LocalInitialize() {}
    virtual void OnWrite(qor::ostream& stream) const;
    virtual void OnPageChanged();
    virtual void OnAddRef(std::int32_t, cloud::Guid const&) {}
    virtual void OnRemoveRef(std::int32_t, cloud::Guid const&) {}
    virtual void OnLedStateChanged() {}
    virtual void OnResetOnRelease() {}
    // What the fader does once the arbitration lets the move through: the
    // fader's control runs whatever command the style gives it.
    virtual int OnSetFaderPos(unsigned int newPos, unsigned int oldPos, bool a, bool b);
    virtual bool PrepareVirtualFader(unsigned int, bool) { return true; }
    virtual void RevertVirtualFader() {}
    virtual void OnRebind(bool) {}
    virtual void OnHeldChanged();
    virtual void OnControlStyleChanged() {}
    virtual void UpdateAffectingStage() {}
    virtual void OnSoloChanged() {}
    // Option bits of the source show object; none here.
    virtual bool CheckSourceOptions(int) const { return false; }

    // Lookup and creation, through a cache of the descriptors asked for.
    static HPlayback Find(Lumadex::PlayBackDescriptor const& descriptor);
    static HPlayback Find(unsigned int arrayId, unsigned int item);
    // Empty only when creation was impossible: a type X_New makes nothing
    // of, or the group lock not granted within CreateLockTimeoutMs.
    static HPlayback FindOrCreate(PlaybackCreateStruct const& create, bool lockGroup);
    static HPlayback FindOrCreate(Lumadex::PlayBackDescriptor const& descriptor, bool lockGroup);
    static HPlayback FindOrCreate(unsigned int arrayId, unsigned int item, bool lockGroup);
    // The playbacks of the show items of class T numbered from low to high,
    // both included, in number order, each found or made; the control
    // library defines it for cuelists, scenes and batches.
    template <class T>
    static std::vector<HPlayback> CreateDirectoryRange(decimal low, decimal high);
    static void StaticFinalize();

    Lumadex::PlayBackDescriptor const& Descriptor() const;
    qor::text_base<wchar_t> Name() const;
    std::uint32_t FaderPos() const;
    std::uint32_t MaskFaderPos() const;
    std::uint32_t FlashLevel() const;
    std::int32_t Flash() const;
    std::int32_t Suppress() const;
    bool Solo() const;
    bool Held() const;
    std::int32_t StyleIndex() const;
    std::uint32_t LedState() const;
    bool IsAffectingStage() const;
    bool ActivateBlocked() const;
    Lumadex::MasterDescriptorId StyleId() const;
    Os::TimeMs FaderTime() const;
    Os::TimeMs LedTime() const;
    // The number of holder types: non-zero while anything holds it.
    int IsAttached() const;
    // Sets the position while the object is being built: no lock, message or
    // notice.
    void _InitFaderPos(std::uint32_t position) { m_faderPos = position; }

    bool IsEditor() const;
    // A group playback of no item: the grand master.
    bool IsGM() const;
    // Scene 1, whatever the type.
    bool IsPark() const;

    // The style: the bound master descriptor and the mapping's index in it.
    std::pair<Comm::ConstObjectRef<Lumadex::MasterDescriptor>, std::int32_t> StyleDescriptor() const;
    // The command the fader runs, None without a style.
    Lumadex::PlayBackCommand FaderStyle() const;
    // The fader scales the playback's rate, its effects' rate or size.
    bool IsScaleFader() const;
    // Binds the master descriptor that the source show object names, or
    // m_styleId when the source cannot be read; an empty style when the
    // descriptor does not exist. Without the show's master descriptors
    // the bound style stays.
    void BindStyle(bool);
    // Under the lock BindStyle and OnRebind, then the style notice.
    void Rebind(bool b);
    // The id the source object names, -1 when there is none to read; waits
    // up to SourceWaitMs for the source to arrive.
    Lumadex::MasterDescriptorId SourceControlStyleDescriptorId() const;
    static constexpr std::uint32_t SourceWaitMs = 2000;
    // Writes the fader's new command into the source's master descriptors in
    // one edit session; a source on a shared built-in descriptor first gets
    // a copy of its own. The playbacks rebind when the change comes back.
    void SetFaderStyle(Lumadex::PlayBackCommand command);
    // Runs a control action through the style: the given task, or the one
    // the mapping binds to the control; DoTask's result, or 0.
    int Control(ControlData& data, Lumadex::PlayBackTask const* task);
    bool PrepareControl(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask& task, ControlData& data) const;
    // How many playbacks one control action is forwarded through at most
    // on a thread: a cycle of forwards ends there.
    static constexpr int MaxForwardDepth = 8;

    // The watchers of the show: a master descriptor changed, or source
    // objects of an array. The playbacks styled by them rebind.
    static void ControlStyleChanged(Lumadex::MasterDescriptorId id,
                                    Comm::ConstObjectRef<Lumadex::MasterDescriptor> descriptor);
    static void SourceChanged(unsigned int arrayId, Comm::ObjectMap const& changed);

    // The virtual-fader preference: the fader follows the position, and
    // every master of the playback that takes virtual moves is moved.
    void ApplyVirtualFaderPrefs(unsigned int position);
    bool OnVirtualMaster() const;
    bool OnPhysicalMaster() const;

    // Tells the user interfaces of this node.
    void NotifyStateChange(int flags, int a, cloud::Guid const* source, int b);
    void NotifyFaderMove(cloud::Guid const* source, int index)
    {
        NotifyStateChange(NotifyFaderMoved, 0, source, index);
    }
    void NotifyStyle() { NotifyStateChange(NotifyStyleChanged, 0, nullptr, -1); }
    void NotifyHeld() { NotifyStateChange(NotifyHeldChanged, 0, nullptr, -1); }

    // The setters send a message to every node; see each for whether this
    // node applies it at once or on its own dispatch.
    bool SetFaderPos(std::uint32_t position, bool a, bool b, cloud::Guid const* source, int index);
    bool SetLedState(std::uint32_t state, bool applyNow);
    // Each value masked to its field: first and third 4 bits, second and
    // fourth 8 bits, so that one value never spills into another.
    bool SetLedState(int first, int second, int third, int fourth, bool applyNow);
    void SetFlash(std::int32_t flash, std::uint32_t level);
    std::int32_t IncFlash(std::int32_t delta);
    void SetSuppress(std::int32_t suppress);
    std::int32_t IncSuppress(std::int32_t delta);
    void SetAffectingStage(bool on);
    void SetSolo(bool on);
    void SetHeld(bool on);
    void SetStyleIndex(std::int32_t index);
    void ResetOnRelease();

    // The arbitration of flash, suppress and the physical fader: whether the
    // move must be announced.
    bool HandleFaderMove(std::uint32_t newPos, std::uint32_t oldPos, bool a, bool b);
    bool CheckCapture(std::uint32_t a, std::uint32_t b) const;
    bool CheckCapture(std::uint32_t a, std::uint32_t b, Lumadex::PlayBackCommand command) const;

    // References of holders, by message to every node, this one included.
    void AddRef(std::int32_t type, cloud::Guid const& holder, unsigned int mode);
    void RemoveRef(std::int32_t type, cloud::Guid const& holder, unsigned int mode);
    void SetRefCount(std::int32_t type, cloud::Guid const& holder, std::int32_t count, unsigned int mode);
    void HandleAddRemoveRef(cloud::HMessage<AddRemoveRefMsg> const& message);
    void HandleSetRefCount(cloud::HMessage<SetRefCountMsg> const& message);
    // The number of holders of a type.
    int RefCount(std::int32_t type) const;
    RefMap Refs() const;

protected:
    // For an object that arrives by replication, filled by Read.
    Playback(cloud::Cloud* owner, unsigned int group, std::uint16_t type);
    Playback(PlaybackCreateStruct const& create, std::uint16_t type);
    // The copy-on-write clone, which hears time warps as the original does.
    Playback(Playback const& other);

    qor::text_base<wchar_t> m_name{L"Unknown"};
    Comm::ConstObjectRef<Lumadex::MasterDescriptor> m_styleDescriptor;
    Lumadex::PlayBackDescriptor m_descriptor;
    Lumadex::MasterDescriptorId m_styleId{0xFFFFFFFF};
    bool m_activateBlocked = false;
    RefMap m_refs;
    std::uint32_t m_maskFaderPos = NoMask;
    std::uint32_t m_faderPos = FullPos;
    std::uint32_t m_flashLevel = 0;
    Os::TimeMs m_faderTime;
    Os::TimeMs m_ledTime;
    std::int32_t m_suppress = 0;
    std::int32_t m_flash = 0;
    std::int32_t m_styleIndex = 0;
    std::uint32_t m_ledState = InitialLedState;
    bool m_affectingStage = false;
    bool m_solo = false;
    bool m_held = false;

private:
    // Addressed to this object; flags bit 0 adds the group, bit 1 keeps the
    // message off this node.
    void Send(cloud::Message* message, int mode, int flags) const;
    void SubscribeTimeWarps();
    void HandleValue(std::uint32_t kind, std::int32_t value);
    void ReEvaluate();
    void LogSnapshot(std::int32_t type, cloud::Guid const& holder, std::int32_t count) const;
};

// The fader's command in the mapping; None without one.
Lumadex::PlayBackCommand FaderStyle(Lumadex::ControlMapping const* mapping);

// The contexts of the playback objects, under "PB".
Os::Log::Context const& PlaybackLogContext();
Os::Log::Context const& PlaybackSerializeLogContext();
Os::Log::Context const& PlaybackTimingLogContext();
Os::Log::Context const& PlaybackFadersLogContext();

} // namespace pb
