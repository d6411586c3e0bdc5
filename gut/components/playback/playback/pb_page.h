#pragma once

#include "playback/playback/pb_master_id.h"

#include "cloud/cloud_event.h"
#include "cloud/cloud_handles.h"
#include "cloud/cloud_object.h"
#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "system/comm/object/comm_object_map.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/object/comm_types.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/osclock.h"
#include "system/os/osevent.h"
#include "system/os/oslock.h"
#include "system/os/oslog.h"
#include "system/qorlib/string.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ZubNet::Node {
class Attributes;
}

namespace pb {

class Console;
class Playback;
class Surface;
class Page;
class ChangePageMsg;
using HPage = cloud::HObject<Page>;

// What a page says of one master: the playback active on it and where the
// master is.
struct PageEntry {
    cloud::HObject<Playback> playback;
    cloud::HObject<Surface> surface;
    // 0 the console's own surface, 1 a wing or screen, 2 surface 15.
    std::uint32_t kind = 0;
    bool fromTemplate = false;
    bool held = false;
    bool heldOver = false;
    std::int32_t surfaceIndex = 0;
    // 0 to 9 the surface's masters, 10 its grand-master fader.
    std::uint32_t masterIndex = 0;
    std::uint32_t masterId = 0xFFFF;

    // Same master, surface and kind, and playbacks of the same guid; an
    // empty playback counts as the invalid guid.
    bool operator==(PageEntry const& other) const;
};

// The page a console has loaded, shared by every node: which show page is
// current and which is its template, and which playback sits on each master
// of the console's surfaces. Only 36 bytes travel; every node rebuilds the
// entries from its own show by replaying page changes. The lock is the
// process's console lock.
class Page : public cloud::Object, public Os::LockBase, public cloud::EventHandler {
public:
    static constexpr std::uint32_t NoPage = 0xFFFFFFFF;
    static constexpr std::uint32_t WireBytes = 36;
    // The binding numbers of an entry.
    enum BindingIndex : unsigned int {
        CurrentBinding = 0,
        PendingBinding = 1,
        GMBinding = 2,
    };
    // The referrer kind and delivery mode of every page reference.
    static constexpr std::int32_t RefType = 260;
    static constexpr unsigned int RefMode = 2;
    // OR-ed in by the page when the playback bound to an entry changed.
    static constexpr int BoundPlaybackChanged = 1;

    // A copy of the show entry that made a binding.
    struct SourceEntry {
        Lumadex::PlayBackDescriptor descriptor;
        Lumadex::SurfaceType surfaceType = Lumadex::SurfaceType_Console;
        unsigned int surfaceNumber = 0xFFFF;
        unsigned int masterIndex = 0xFFFF;
        std::uint32_t masterDescriptorId = 0xFFFFFFFF;
        unsigned int currentMappingId = 0;
    };
    struct Binding {
        cloud::HObject<Playback> playback;
        std::uint32_t pageId = NoPage;
        std::array<std::uint32_t, 2> reserved{};
        SourceEntry source;
        bool touched = false;
        bool fromTemplate = false;
        bool assigned = false;
    };
    struct EntryState : PageEntry {
        std::array<Binding, 3> bindings;
        bool holdMarker = false;
    };
    using EntryStates = std::list<std::shared_ptr<EntryState>>;

    // The changes of one bound playback since the last refresh: the entries
    // it occupies by master id, and the OR of the change bits. From a pool
    // of 32 records a block.
    struct ChangeInfo {
        std::map<std::uint32_t, std::shared_ptr<EntryState>> entries;
        int mask = 0;

        static void* operator new(std::size_t size);
        static void operator delete(void* p);
    };
    using ChangeMap = std::map<cloud::Guid, std::shared_ptr<ChangeInfo>>;
    // The playbacks whose page references one build changed, by guid; only
    // the owner build node fills it.
    using ChangedPlaybacks = std::map<cloud::Guid, cloud::HObject<Playback>>;

    // Group 260, set by the library's start.
    static cloud::HGroup parray;

    // This node's console's page, in the playback cloud.
    Page();
    // The factory's, for a copy from the LAN: the rest comes with Read and
    // PostLink.
    Page(cloud::Cloud* owner, unsigned int group);
    // The factory's clone: the replicated fields only.
    Page(Page const& other);
    Page& operator=(Page const&) = delete;
    ~Page() override;

    // Device id, template page in effect, current page, grand-master guid,
    // the two preferences and the preferences object id. Read takes no lock.
    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;
    bool HandleMessage(cloud::HMessage<cloud::Message> const& message) override;
    void PostLink(cloud::HConstObject<cloud::Object> const& object) override;
    void PostDispatch(cloud::HConstObject<cloud::Object> const& object) override;
    void Unlink(cloud::HConstObject<cloud::Object> const& object) override;
    void HandleEvent(cloud::Event const& event) override;

    // The page change: entries built for the target on the owner build node
    // and replayed on every other node.
    virtual void DoPageChange(Comm::ObjectId target, Comm::version_num version, bool notifyTracking, bool applyFader);
    // Hooks of the playback-control library's page; empty here.
    virtual void OnPageChange(unsigned int, bool, bool) {}
    virtual void OnPageEntryChanged(PageEntry const&, int) {}
    virtual void OnBoundPlaybackChanged(std::size_t position, cloud::HObject<Playback> const& previous);
    virtual void OnBeginTimerRefresh() {}
    virtual void OnTimerRefreshPageEntryChangedSignal(HPage const&, PageEntry const&, int) {}
    virtual void OnEndTimerRefresh() {}
    virtual void ReleaseFlashState(cloud::HObject<Playback>&) {}
    virtual void SendMscPageChangeCommand() {}

    // The console lock of the process, as every console takes it.
    void Lock() const override GUT_NO_THREAD_SAFETY_ANALYSIS;
    void Unlock() const override GUT_NO_THREAD_SAFETY_ANALYSIS;
    bool TryLock() const override GUT_NO_THREAD_SAFETY_ANALYSIS;

    void Init();
    qor::gstring Name() const;
    bool OnTemplatePage() const;
    bool IsLocal() const;
    // Local, and this process the console's critical one.
    bool IsOwnerBuild() const;
    Gut::DeviceId DeviceId() const;
    std::uint32_t CurrentPageId() const;
    std::uint32_t TemplatePageId() const;
    std::uint32_t TemplatePagePref() const;
    std::uint32_t HoldModePref() const;
    std::uint32_t PrefsObjectId() const;
    bool Settled() const;
    bool Dispatched() const;
    // The page-update event: set when the show's pages change.
    Os::Event& PageUpdateEvent() { return m_pageUpdate; }
    // A copy of the entry list, taken under the lock.
    EntryStates EntryList() const;
    // Copies of the entries' page-entry parts, in list order, taken under
    // the lock.
    std::vector<std::shared_ptr<PageEntry>> Entries() const;

    static EntryStates::iterator FindEntry(EntryStates& list, int surfaceIndex, int masterIndex);
    // The entry of a master id (0 the console's chosen master): binding 0
    // as its playback, or with the grand master the playback the master
    // shows. An entry with no playback is found too.
    bool FindEntry(unsigned int masterId, PageEntry& out, bool withGrandMaster) const;
    static EntryStates::const_iterator FindEntry(EntryStates const& list, int surfaceIndex, int masterIndex);
    // The grand-master entry of the surface out of the list; no lock, no
    // reference released.
    void RemoveGMEntry(cloud::HObject<Surface> const& surface);

    // The show's arrays watched for every page of the process, one watcher
    // an array: built, or built again on another show's array, here.
    // Arrays not open yet are logged and tried again at the next PostLink
    // and page change.
    void SetupTransponders();
    static void StaticTransponderCallback(Comm::array_id array, Comm::ObjectMap const& changes);
    void TransponderCallback(Comm::array_id array, Comm::ObjectMap const& changes);
    // The clock of the page changes' waits and timings, for every page of
    // the process; the monotonic clock unless a test hands its own.
    static void SetClock(Os::MillisecondSource const& clock);
    // Drops the process's watchers; the library's stop.
    static void StaticFinalize();
    // The user's template page and page-change option, when the preferences
    // object exists.
    void loadPrefs();
    bool NeedsRebuild();
    void ReloadPage(bool applyFader);
    void SwitchUser(Lumadex::ShowItemId const& user);

    // Page selection. ChangePage and the cycles act for the current user,
    // and only on pages it may execute.
    void ChangePage(unsigned int target, bool notifyTracking, bool applyFader);
    void ChangePageInternal(unsigned int target, bool notifyTracking, bool applyFader);
    bool NextPage();
    bool PrevPage();
    bool CyclePage(bool forward);
    void Rebind();
    static void CheckHeldover(cloud::Guid const& playback);
    // Message 271: every entry holding the playback over in binding 0 lets
    // it go once it no longer affects the stage, and the waiting playback
    // takes the master.
    void OnCheckHeldover(cloud::Guid const& playback);
    void CheckHeldover(EntryStates::iterator entry, bool ignoreStage, bool force);

    // Lookups.
    std::vector<cloud::HObject<Playback>> Playbacks() const;
    virtual bool PlaybackOnPage(cloud::HObject<Playback> const& playback, bool activeOnly) const;
    // Positions in the entry list; the caller holds the lock.
    std::vector<std::size_t> FindPlaybackEntries(cloud::HObject<Playback> const& playback) const;
    std::vector<std::uint32_t> MasterIds(cloud::HObject<Playback> const& playback) const;
    std::uint32_t MasterId(cloud::HObject<Playback> const& playback, bool create) const;
    // Surface 15 is answered from the console's virtual surface, any other
    // master from the entries' binding 0.
    virtual cloud::HObject<Playback> PlaybackForMasterId(pb::MasterId id) const;
    cloud::Guid PlaybackIdForMasterId(unsigned int masterId) const;
    // The show array and object of the item played on the master; a wanted
    // array (not 0xFFFFFFFF) must be the item's.
    bool MatchMasterIdItem(unsigned int masterId, Comm::array_id& array, Comm::ObjectId& object) const;
    virtual cloud::HObject<Playback> GMPlayback() const;
    // A surface with a grand master was attached to the page's console:
    // its masters 10 and 0 take the grand-master playback in binding 2, an
    // entry a master, however often it is attached.
    virtual void AddGMEntry(cloud::HObject<Surface> const& surface);
    // Every master of the console's surfaces 1 to 13 takes its entry's
    // playback or none; the owner tells the console of the masters no
    // surface shows. The caller holds the lock.
    void SyncSurfaces(bool applyFader);
    // The desk of the page's console was locked or unlocked: unlocked, the
    // surfaces are synchronised again under the lock.
    virtual void DeskLocked(bool locked);
    // The grand-master key of a surface of the page's console went down or
    // up: the master shows the grand master or its own binding, and a grand
    // master it lets go has its flash state released.
    virtual void OnGMToggle(bool on, int surfaceIndex, unsigned int masterIndex);

    // Change notification, coalesced until the next timer refresh.
    void NotifyChanged(cloud::HObject<Playback> const& playback, int flags);
    static void StaticNotifyChanged(cloud::HObject<Playback> const& playback, int flags);
    void TimerRefresh();
    static void StaticTimerRefresh();
    // Copies of the pending changes: each playback's mask and master ids.
    std::map<cloud::Guid, std::pair<int, std::vector<std::uint32_t>>> PendingChanges() const;

    // References. The owner's stop withdraws its own; a vanished owner's are
    // released by one node, and a returning owner puts its counts back.
    virtual void UnrefPlaybacks(bool notify);
    virtual void GarbageCollectPlaybackRefs();
    void GarbageCollectPlaybackRefs(std::vector<ZubNet::Node::Attributes> const& critical);
    bool CriticalOffline() const { return m_criticalOffline; }
    void CheckHeldIcon();
    bool IsEntryDeleted(Lumadex::PageEntry const& entry) const;

    // Built with Page() by the playback-control library, not yet pushed.
    static Page* X_New();

protected:
    // The build steps of a page change, under the lock.
    void ApplyPageSet(EntryStates& old, ChangedPlaybacks& changed);
    void ApplyPage(Lumadex::Page const& source, Comm::ObjectId currentId, bool templateMode, EntryStates& entries,
                   EntryStates& old, ChangedPlaybacks& changed);
    void UnmapOldEntries(EntryStates& old, ChangedPlaybacks& changed, bool holdMode);
    void GatherUntouched(ChangedPlaybacks& changed, bool holdMode);
    // A page build's grand-master entry of the surface's master: the
    // grand-master playback when this call referenced it.
    cloud::HObject<Playback> AddGMEntry(cloud::HObject<Surface> const& surface, EntryStates& entries, EntryStates& old,
                                        unsigned int masterIndex);
    // Each entry's active playback: binding 0, else the grand master.
    void BindActive();
    void BindActive(EntryState& entry);
    void SelectActive(EntryState& entry);
    // A binding takes its playback: on the owner build node the new one is
    // referenced before the old one is released; the same playback keeps
    // its reference.
    void Bind(EntryState& entry, unsigned int binding, cloud::HObject<Playback> const& playback, std::uint32_t pageId);
    void Unbind(EntryState& entry, unsigned int binding);
    // An old entry a build no longer keeps: its bindings released.
    void DropOld(EntryState& entry, ChangedPlaybacks& changed);
    // Binding 2 takes the grand master when it is empty: the grand master
    // when this node referenced it.
    cloud::HObject<Playback> BindGM(EntryState& entry, cloud::HObject<Playback> const& gm);
    // The iterator rebuilt from the directory's list and put on the id.
    void PositionDirectory(std::uint32_t id);
    std::uint32_t DirectoryId() const;
    bool DirectoryHasPage() const;
    // Sends the finished message to this page's object on every node.
    void SendChangePage(ChangePageMsg* message, int mode) const;
    // Code that changes the entry list or an entry's active playback other
    // than through Bind, Unbind, RemoveGMEntry or a page change calls it
    // under the lock: the change notices look the entries up again.
    void EntriesChanged();
    ChangePageMsg* MakeChangePage(std::uint32_t target, Comm::version_num version, bool toOwner, bool notifyTracking,
                                  bool applyFader) const;

    std::optional<Lumadex::DirectoryIterator<Lumadex::Page>> m_directory;
    std::size_t m_directorySize = 0;
    EntryStates m_entries;
    std::unique_ptr<cloud::Guid> m_pendingGM;
    qor::gstring m_name;
    Gut::DeviceId m_deviceId;
    cloud::HObject<Playback> m_gmPlayback;
    std::uint32_t m_templatePageId = NoPage;
    std::uint32_t m_currentPageId = NoPage;
    std::uint32_t m_prefsId = NoPage;
    Comm::ConstObjectRef<Lumadex::Page> m_currentPage;
    Comm::ConstObjectRef<Lumadex::Page> m_templatePage;
    Os::Event m_pageUpdate;
    bool m_criticalOffline = true;
    ChangeMap m_changes;
    bool m_dispatched = false;
    bool m_settled = true;
    std::uint32_t m_templatePref = NoPage;
    std::uint32_t m_holdPref = 0;

private:
    void Construct();
    void BindMessageHandlers();
    void UnbindMessageHandlers();
    void ReassertRefs();
    void ReleaseVanishedRefs();
    void IndexEntries();
    bool m_bound = false;
    // The entries by the serial of their active playbacks, for the notices
    // of one refresh window; remade after the entries changed.
    std::vector<std::pair<std::uint32_t, std::shared_ptr<EntryState>>> m_entryIndex;
    bool m_entryIndexed = false;
    // Moves with every binding change, under the lock.
    std::uint64_t m_bindEpoch = 0;
    // The playbacks of the build's show pages, found or made on the owner
    // before the build takes the lock; filled and emptied under the lock.
    std::map<Lumadex::PlayBackDescriptor, cloud::HObject<Playback>> m_prepared;
};

// "Page" under "PB".
Os::Log::Context const& PageLogContext();

} // namespace pb
