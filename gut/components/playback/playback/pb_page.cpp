/*
 * Keeps a replicated playback page: which playback each master of each surface runs, and which one
 * waits behind a held-over one. A change request goes to the owner node, whose DoPageChange builds
 * the entries from the show's pages, moves the reference counts and announces the result, and the
 * other nodes then build their own copy from that announcement. The bindings feed each entry's
 * active playback, which SyncSurfaces pushes to the surfaces. Playback changes gather in m_changes
 * until TimerRefresh hands them out. The console lock guards this state.
 */
#include "playback/playback/pb_page.h"

#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_page_emitter.h"
#include "playback/playback/pb_page_messages.h"
#include "playback/playback/pb_page_transponder.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/show/lumadex_security.h"
#include "system/application/gutapplication.h"
#include "system/os/osthread.h"
#include "system/os/ostime.h"
#include "system/qorlib/memory_block.h"
#include "system/qorlib/pool_allocator.h"
#include "system/qorlib/stream.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <utility>

namespace pb {

namespace {

// The longest DoPageChange waits for a show page to arrive before it gives up and leaves the old
// page in place.
constexpr unsigned int ShowPageWaitMs = 2000;
// One past the ten show masters, 0 to 9, that Skipped() lets through, so an entry of a show page
// cannot take the grand master's place.
constexpr std::uint32_t GMMasterIndex = 10;

bool SameGuid(cloud::Guid const& a, cloud::Guid const& b)
{
    // Two invalid ids are the same whatever their node bytes.
    if (!a.IsValid() && !b.IsValid())
        return true;
    return a == b;
}

// An empty handle becomes an id with the invalid serial, so a page without a grand master can
// still be written to the stream and compared. Read() starts its pending id from the same value.
cloud::Guid GuidOf(cloud::HObject<Playback> const& playback)
{
    return playback.IsValid() ? playback->guid : cloud::Guid(Gut::DeviceId(), cloud::Guid::InvalidSerial);
}

// Two empty handles count as the same, since both instance pointers are null. Callers that must
// tell "both empty" from "both bound" compare IsValid() as well.
bool SamePlayback(cloud::HObject<Playback> const& a, cloud::HObject<Playback> const& b)
{
    // The same instance, or two handles of one playback: the refresh asks
    // this of every entry for every changed playback.
    if (a.Get() == b.Get())
        return true;
    if (a.IsValid() && b.IsValid())
        return SameGuid(a->guid, b->guid);
    return SameGuid(GuidOf(a), GuidOf(b));
}

// The show's page directory, or nothing.
Comm::ConstObjectRef<Lumadex::PageDirectory> PageDirectoryObject()
{
    // The show's arrays may not exist yet. Callers take the empty reference as an empty directory.
    if (!Lumadex::PublicDirectory::parray)
        return {};
    return Comm::ConstObjectRef<Lumadex::PageDirectory>(
        Lumadex::PublicDirectory::parray->GetObject(Lumadex::Page::DirectoryObject, throw_off));
}

Comm::ConstObjectRef<Lumadex::Page> ShowPage(std::uint32_t id)
{
    // NoPage is accepted and gives an empty reference, so a preference that names no page can be
    // passed in without a test.
    if (!Lumadex::Page::parray || id == Page::NoPage)
        return {};
    return Comm::ConstObjectRef<Lumadex::Page>(Lumadex::Page::parray->GetObject(id, throw_off));
}

bool SameSource(Lumadex::PageEntry const& show, Lumadex::PageEntry const& entry)
{
    // Place, mapping and descriptor must all agree. An entry moved to another master, or given
    // another mapping, therefore counts as a different one, and IsEntryDeleted() reports the old
    // one as gone.
    return show.surfaceType == entry.surfaceType && show.surfaceNumber == entry.surfaceNumber &&
           show.masterIndex == entry.masterIndex &&
           static_cast<std::uint32_t>(show.masterDescriptorId) ==
               static_cast<std::uint32_t>(entry.masterDescriptorId) &&
           show.currentMappingId == entry.currentMappingId && show.playbackDescriptor.Match(entry.playbackDescriptor);
}

bool HoldsEntry(Comm::ConstObjectRef<Lumadex::Page> const& page, Lumadex::PageEntry const& entry)
{
    if (!page)
        return false;
    for (Lumadex::PageEntry const& show : page->pageEntries)
        if (SameSource(show, entry))
            return true;
    return false;
}

template <class Visit>
void ForEachPage(Visit&& visit)
{
    // Works on the group's list of members, and an object that gives no valid page handle is
    // passed over. Before the group exists there is nothing to visit.
    cloud::HGroup const group = Page::parray;
    if (!group)
        return;
    // The cloud's shared list, as for every change of every playback.
    auto const members = group.GetCloud()->SharedObjectsInGroup(group.Record());
    for (std::shared_ptr<cloud::Object> const& object : *members)
        if (HPage const page(object); page.IsValid())
            visit(page);
}

std::vector<HPlayback> PlaybacksOfGroup()
{
    std::vector<HPlayback> playbacks;
    cloud::HGroup const group = Playback::parray;
    if (!group)
        return playbacks;
    for (cloud::HObject<cloud::Object> const& object : group.GetCloud()->ObjectsInGroup(group.Record(), nullptr, 0))
        if (HPlayback const playback(object); playback.IsValid())
            playbacks.push_back(playback);
    return playbacks;
}

// The page's references the playback holds.
std::int32_t RefsOf(Playback const& playback, cloud::Guid const& page)
{
    // The counts are nested: reference type, then the holder's id, then the number of references.
    // A missing type or a missing holder both mean 0. The map is read from a local copy, so the
    // iterators stay good whatever happens to the playback meanwhile.
    Playback::RefMap const refs = playback.Refs();
    auto const type = refs.find(Page::RefType);
    if (type == refs.end())
        return 0;
    auto const holder = type->second.find(page);
    return holder == type->second.end() ? 0 : holder->second;
}

// Copies from the LAN; the playback-control library's page class, bound
// later, takes its place.
cloud::StdObjectFactory<Page> pageFactory;
// Runs while the library's statics are set up, so a page that arrives from the LAN finds a
// factory. pageFactory is defined above it in the same file and is therefore constructed first;
// keep that order.
[[maybe_unused]] bool const pageFactoryBound = [] {
    __CLOUD_RegisterObjFactory_playback(ObjPage, &pageFactory);
    return true;
}();

// A change record and its shared count both from pools: one is made for
// each playback that changes between two refreshes.
std::shared_ptr<Page::ChangeInfo> NewChangeInfo(int mask)
{
    std::shared_ptr<Page::ChangeInfo> info(new Page::ChangeInfo(), std::default_delete<Page::ChangeInfo>(),
                                           qor::PoolAllocator<Page::ChangeInfo>());
    info->mask = mask;
    return info;
}

qor::ProtectedMemoryBlock& ChangeInfoPool()
{
    // Kept for the process: records go with the pages, which may outlive
    // the statics.
    static qor::ProtectedMemoryBlock& pool = *new qor::ProtectedMemoryBlock(sizeof(Page::ChangeInfo), 32, false);
    return pool;
}

} // namespace

Os::Log::Context const& PageLogContext()
{
    static Os::Log::Context const context("Page", PBLogContext(), Os::Log::AllButDebug);
    return context;
}

cloud::HGroup Page::parray;

void* Page::ChangeInfo::operator new(std::size_t size)
{
    // The pool's blocks are exactly one ChangeInfo long, so a larger derived class must not be
    // allocated through this operator.
    Trap(size != sizeof(ChangeInfo));
    return ChangeInfoPool().New();
}

void Page::ChangeInfo::operator delete(void* p)
{
    ChangeInfoPool().Delete(p);
}

bool PageEntry::operator==(PageEntry const& other) const
{
    // Compares the place and the active playback only. fromTemplate takes no part, so the same
    // playback on the same master is equal whether the page itself or the template page put it
    // there.
    return masterIndex == other.masterIndex && surfaceIndex == other.surfaceIndex && kind == other.kind &&
           SamePlayback(playback, other.playback);
}

// Makes a page that belongs to this node: it takes the node's id and the logged-in user's
// preferences. The other two constructors go through Construct() instead, because their ids and
// preferences come from the wire or from the page copied.
Page::Page() : cloud::Object(pb::Cloud(), GroupPage, ObjPage)
{
    m_pageUpdate.Create(false, nullptr, false);
    Init();
    m_deviceId = NodeId();
    SetupTransponders();
    BindMessageHandlers();
}

// For a replica: the group comes from the caller and the ids follow in Read(). Handlers and
// watchers wait for PostLink().
Page::Page(cloud::Cloud* owner, unsigned int group) : cloud::Object(owner, group, ObjPage)
{
    m_pageUpdate.Create(false, nullptr, false);
    Construct();
}

Page::Page(Page const& other) : cloud::Object(other)
{
    m_pageUpdate.Create(false, nullptr, false);
    // Gives the new page its defaults before the other page's lock is taken. Entries, pending
    // changes and the cached show pages are not copied, so the copy has no bindings and holds no
    // references until a build makes them.
    Construct();
    Os::Key hold(other);
    m_deviceId = other.m_deviceId;
    m_templatePageId = other.m_templatePageId;
    m_currentPageId = other.m_currentPageId;
    m_gmPlayback = other.m_gmPlayback;
    m_templatePref = other.m_templatePref;
    m_holdPref = other.m_holdPref;
    m_prefsId = other.m_prefsId;
}

Page::~Page()
{
    UnbindMessageHandlers();
}

void Page::Construct()
{
    // A copy takes its preferences object id from the wire: the node it
    // lands on may have nobody logged in.
    m_criticalOffline = true;
    m_name = L"No Page";
    PositionDirectory(NoPage);
}

void Page::Init()
{
    // Nobody logged in, or no show yet, leaves the page without preferences
    // until a user switches in: a console starts before its operator logs in.
    m_prefsId = IsOB() || !Lumadex::Database::IsSet() ? NoPage : Security::GetCurrentUser(throw_off);
    // Set before loadPrefs(), which leaves both values alone when there is no user, no preferences
    // array or no preferences object. Without these lines such a page would keep whatever stood
    // there before.
    m_templatePref = NoPage;
    m_holdPref = 0;
    loadPrefs();
    m_criticalOffline = true;
    m_name = L"No Page";
    m_templatePageId = NoPage;
    m_currentPageId = NoPage;
    m_pendingGM.reset();
    m_dispatched = false;
    PositionDirectory(NoPage);
    m_settled = true;
}

// The grand master is read as an id only, and PostLink() turns it into a handle once the object is
// linked into the cloud.
void Page::Read(qor::istream& stream)
{
    m_pendingGM = std::make_unique<cloud::Guid>(Gut::DeviceId(), cloud::Guid::InvalidSerial);
    // The order of the fields has to match Write() exactly. A field added to one must be added to
    // the other at the same place.
    stream >> m_deviceId >> m_templatePageId >> m_currentPageId >> *m_pendingGM >> m_templatePref >> m_holdPref >>
        m_prefsId;
}

void Page::Write(qor::ostream& stream) const
{
    Os::Key hold(*this);
    // A copy not linked yet still names the grand master it read.
    cloud::Guid const gm = !m_gmPlayback.IsValid() && m_pendingGM ? *m_pendingGM : GuidOf(m_gmPlayback);
    stream << m_deviceId << m_templatePageId << m_currentPageId << gm << m_templatePref << m_holdPref << m_prefsId;
}

// Handles two messages: a held-over check for one playback, and a page change. Anything else, and
// a message whose typed handle comes out empty, is passed over with the same true.
bool Page::HandleMessage(cloud::HMessage<cloud::Message> const& message)
{
    if (message.IsValid() && message->id == MsgPageCheckHeldover) {
        if (cloud::HMessage<PageCheckHeldoverMsg> const check(message); check.IsValid())
            OnCheckHeldover(check->m_playback);
        return true;
    }
    if (!message.IsValid() || message->id != MsgChangePage)
        return true;
    cloud::HMessage<ChangePageMsg> const change(message);
    if (!change.IsValid())
        return true;
    {
        // The sender's preferences come with the message and are stored before the build, so the
        // owner and the other nodes start from the same template and hold choice. The key is
        // released at the end of the block, before DoPageChange() is called, because that call may
        // wait.
        Os::Key hold(*this);
        m_settled = change->m_settled;
        m_holdPref = change->m_holdPref;
        m_templatePref = change->m_templatePref;
        m_prefsId = change->m_prefsId;
    }
    // A request is carried out by the owner build node alone, an
    // announcement by every node but it.
    if (IsOwnerBuild() == change->m_toOwner)
        DoPageChange(change->m_target, change->m_version, change->m_notifyTracking, change->m_applyFader);
    return true;
}

void Page::PostLink(cloud::HConstObject<cloud::Object> const& object)
{
    // Needs both the cloud and an id from Read(). A page made on this node has no pending id and
    // keeps the handle it has.
    if (cloud && m_pendingGM)
        m_gmPlayback = HPlayback(cloud->Object(*m_pendingGM));
    // The console is looked up where it is needed, never held: it holds
    // its page.
    if (HConsole const console = Console::Find(m_deviceId); console.IsValid() && cloud)
        console->DoAttachPage(HPage(cloud->Object(guid)));
    (void)object;
    BindMessageHandlers();
    SetupTransponders();
}

// Builds the page a replica has just read. m_currentPage is still empty at this point, so
// NeedsRebuild() asks for a full build although the target equals the current id. Version 0 means
// that no particular version is waited for, and a NoPage id makes the call return at once.
void Page::PostDispatch(cloud::HConstObject<cloud::Object> const&)
{
    std::uint32_t current = NoPage;
    {
        Os::Key hold(*this);
        current = m_currentPageId;
    }
    DoPageChange(current, Comm::version_num(0), false, false);
    m_pendingGM.reset();
    Os::Key hold(*this);
    // Set only after the first build: while it is false, SyncSurfaces() tells the console of each
    // bound master directly on the page's own node, even where a surface is there to be told.
    m_dispatched = true;
}

void Page::Unlink(cloud::HConstObject<cloud::Object> const&)
{
    UnbindMessageHandlers();
}

void Page::HandleEvent(cloud::Event const& event)
{
    if (event.message.IsValid())
        HandleMessage(event.message);
}

void Page::BindMessageHandlers()
{
    // m_bound makes the call repeatable, as a constructor and PostLink() may both come here. Only
    // the held-over check needs an event: it is sent without an object id, while page changes are
    // addressed to the page's guid.
    if (!cloud || m_bound)
        return;
    cloud->BindEvent(static_cast<int>(MsgPageCheckHeldover), *this);
    m_bound = true;
}

void Page::UnbindMessageHandlers()
{
    if (!cloud || !m_bound)
        return;
    cloud->UnbindEvent(*this);
    m_bound = false;
}

// A page has no lock of its own: it shares the console lock, so a key on one page also keeps out
// the others. Methods that hold it call methods that take it again, as SyncSurfaces() does with
// OnTemplatePage(), so it has to stay recursive.
void Page::Lock() const
{
    Console::ConsoleLock().Lock();
}

void Page::Unlock() const
{
    Console::ConsoleLock().Unlock();
}

bool Page::TryLock() const
{
    return Console::ConsoleLock().TryLock();
}

qor::gstring Page::Name() const
{
    Os::Key hold(*this);
    return m_name;
}

bool Page::OnTemplatePage() const
{
    Os::Key hold(*this);
    // The NoPage tests keep two unset ids from passing as a match.
    return m_templatePageId != NoPage && m_currentPageId != NoPage && m_templatePageId == m_currentPageId;
}

bool Page::IsLocal() const
{
    return m_deviceId == NodeId();
}

bool Page::IsOwnerBuild() const
{
    // This one test decides who does the work that must happen once for the whole network: moving
    // reference counts, recording touched playbacks, rebuilding on a show change and announcing
    // the result.
    return IsLocal() && IsCritical();
}

// Each accessor returns a copy made under the lock. For EntryList the copy is of the pointers
// only: the states behind them are the live ones, and a later build changes them.
#define PB_PAGE_ACCESSOR(T, name, member)                                                                              \
    T Page::name() const                                                                                               \
    {                                                                                                                  \
        Os::Key hold(*this);                                                                                           \
        return member;                                                                                                 \
    }

PB_PAGE_ACCESSOR(Gut::DeviceId, DeviceId, m_deviceId)
PB_PAGE_ACCESSOR(std::uint32_t, CurrentPageId, m_currentPageId)
PB_PAGE_ACCESSOR(std::uint32_t, TemplatePageId, m_templatePageId)
PB_PAGE_ACCESSOR(std::uint32_t, TemplatePagePref, m_templatePref)
PB_PAGE_ACCESSOR(std::uint32_t, HoldModePref, m_holdPref)
PB_PAGE_ACCESSOR(std::uint32_t, PrefsObjectId, m_prefsId)
PB_PAGE_ACCESSOR(bool, Settled, m_settled)
PB_PAGE_ACCESSOR(bool, Dispatched, m_dispatched)
PB_PAGE_ACCESSOR(Page::EntryStates, EntryList, m_entries)

#undef PB_PAGE_ACCESSOR

std::vector<std::shared_ptr<PageEntry>> Page::Entries() const
{
    Os::Key hold(*this);
    std::vector<std::shared_ptr<PageEntry>> entries;
    entries.reserve(m_entries.size());
    // Copies only the PageEntry part of each state, without its bindings, so the caller's list
    // does not change with the page.
    for (std::shared_ptr<EntryState> const& entry : m_entries)
        entries.push_back(std::make_shared<PageEntry>(static_cast<PageEntry const&>(*entry)));
    return entries;
}

Page::EntryStates::iterator Page::FindEntry(EntryStates& list, int surfaceIndex, int masterIndex)
{
    return std::find_if(list.begin(), list.end(), [&](std::shared_ptr<EntryState> const& entry) {
        return entry->surfaceIndex == surfaceIndex && static_cast<int>(entry->masterIndex) == masterIndex;
    });
}

Page::EntryStates::const_iterator Page::FindEntry(EntryStates const& list, int surfaceIndex, int masterIndex)
{
    return std::find_if(list.begin(), list.end(), [&](std::shared_ptr<EntryState> const& entry) {
        return entry->surfaceIndex == surfaceIndex && static_cast<int>(entry->masterIndex) == masterIndex;
    });
}

void Page::RemoveGMEntry(cloud::HObject<Surface> const& surface)
{
    if (!surface.IsValid())
        return;
    auto const found = FindEntry(m_entries, surface->SurfaceNumber(), static_cast<int>(GMMasterIndex));
    if (found != m_entries.end()) {
        m_entries.erase(found);
        EntriesChanged();
    }
}

// Builds the iterator anew from the directory's present list of ids, so pages added or removed
// since the last call are seen. m_directorySize is taken from the same list because CyclePage()
// bounds its walk with it. Without a directory both are empty.
void Page::PositionDirectory(std::uint32_t id)
{
    std::list<Lumadex::ShowItemId> ids;
    if (Comm::ConstObjectRef<Lumadex::PageDirectory> const directory = PageDirectoryObject())
        ids = directory->directory.m_list;
    m_directorySize = ids.size();
    m_directory.emplace(Lumadex::Page::parray, ids, id);
}

std::uint32_t Page::DirectoryId() const
{
    return m_directory && m_directory->Positioned() ? m_directory->GetId() : NoPage;
}

bool Page::DirectoryHasPage() const
{
    // Stricter than DirectoryId(), which only needs a position: here the page object itself must
    // be at hand. Code that reads through m_directory->get() checks this first.
    return m_directory && m_directory->Positioned() && m_directory->get() != nullptr;
}

// Watchers, preferences and reload.

void Page::SetupTransponders()
{
    // The watchers are shared by all pages of the process. ChangePageInternal() and DoPageChange()
    // call this again for as long as Complete() is false, which covers a page made before the
    // watched arrays were ready.
    PageTransponders::Get().Setup(IsOwnerBuild());
}

void Page::StaticFinalize()
{
    PageTransponders::Get().Clear();
}

void Page::StaticTransponderCallback(Comm::array_id array, Comm::ObjectMap const& changes)
{
    ForEachPage([&](HPage const& page) { page->TransponderCallback(array, changes); });
}

// Page changes and preference changes take separate ways. A changed show page matters only if it
// is the current or the template page of this page, and a preference change only if it names
// another template.
void Page::TransponderCallback(Comm::array_id array, Comm::ObjectMap const& changes)
{
    if (array == Lumadex::Page::ArrayId) {
        Os::Key hold(*this);
        bool const owner = IsOwnerBuild();
        // Wakes a DoPageChange() on this node that is waiting for the announced version to arrive.
        // It is set under the lock, which the wait relies on.
        if (!owner)
            m_pageUpdate.Set();
        bool reload = false;
        if (changes.count(m_currentPageId)) {
            OS_LOG(PageLogContext(), Os::Log::Debug,
                   "Comm transponder notified current page has been updated, reloading page... current == "
                       << m_currentPageId);
            reload = true;
        }
        if (changes.count(m_templatePageId)) {
            OS_LOG(PageLogContext(), Os::Log::Debug,
                   "Comm transponder notified template page has been updated, reloading page... template == "
                       << m_templatePageId);
            reload = true;
        }
        // Every node sees the show's change: only the owner rebuilds, so
        // that one change makes one rebuild of each page.
        if (reload && owner)
            ReloadPage(true);
        return;
    }
    if (array == Lumadex::Preferences::ArrayId) {
        loadPrefs();
        {
            Os::Key hold(*this);
            // The hold choice has been refreshed by loadPrefs() and takes effect at the next build
            // by itself. Only a new template page makes the present entries wrong.
            if (m_templatePref == m_templatePageId)
                return;
        }
        if (IsOwnerBuild())
            ReloadPage(true);
    }
}

// Copies the template page and hold choice out of the user's preferences object. Every early
// return leaves the last known values in place, so a preferences object that is missing for a
// moment does not clear them.
void Page::loadPrefs()
{
    if (IsOB())
        return;
    std::uint32_t id = NoPage;
    {
        Os::Key hold(*this);
        id = m_prefsId;
    }
    if (id == NoPage || !Lumadex::Preferences::parray)
        return;
    Comm::ConstObjectRef<Lumadex::Preferences> const prefs(Lumadex::Preferences::parray->GetObject(id, throw_off));
    if (!prefs)
        return;
    Os::Key hold(*this);
    m_templatePref = static_cast<std::uint32_t>(prefs->playbackDefault.templatePageId);
    m_holdPref = static_cast<std::uint32_t>(prefs->playbackDefault.pageChangeOption);
}

// Compares what a build would use now with what the last build used: first the template id, then
// whether each page is there, then the contents. The order matters, since the comparisons of
// contents dereference m_currentPage and m_templatePage and are valid only once presence has
// matched.
bool Page::NeedsRebuild()
{
    loadPrefs();
    Os::Key hold(*this);
    std::uint32_t const t = m_templatePref;
    std::uint32_t const at = DirectoryId();
    Comm::ConstObjectRef<Lumadex::Page> const c =
        DirectoryHasPage() ? ShowPage(at) : Comm::ConstObjectRef<Lumadex::Page>();
    // Left empty when the template is the current page, as ApplyPageSet() leaves m_templatePage
    // empty then. With both ids 5, page 5 is compared once and the template side is empty against
    // empty.
    Comm::ConstObjectRef<Lumadex::Page> const p = at != t ? ShowPage(t) : Comm::ConstObjectRef<Lumadex::Page>();
    if (t != m_templatePageId)
        return true;
    if (bool(c) != bool(m_currentPage) || bool(p) != bool(m_templatePage))
        return true;
    if (c && !(*c == *m_currentPage))
        return true;
    if (p && !(*p == *m_templatePage))
        return true;
    return false;
}

// Builds the same page again. The owner does it on the spot, any other node sends the owner a
// request, and a page that shows nothing yet is left alone.
void Page::ReloadPage(bool applyFader)
{
    loadPrefs();
    Os::Key hold(*this);
    if (m_currentPageId == NoPage)
        return;
    // A reload is no page change, so the surfaces are not to see the unsettled state that
    // ChangePageInternal() sets.
    m_settled = true;
    if (IsOwnerBuild()) {
        DoPageChange(m_currentPageId, Comm::version_num(0), false, applyFader);
        return;
    }
    SendChangePage(MakeChangePage(m_currentPageId, Comm::version_num(0), true, false, applyFader),
                   cloud::Cloud::DefaultMode);
}

void Page::SwitchUser(Lumadex::ShowItemId const& user)
{
    {
        Os::Key hold(*this);
        // The user's object id is also the id of the preferences object, so loadPrefs(), called by
        // the reload, picks up the new user's template and hold choice. The faders are not
        // applied.
        m_prefsId = user.GetObjectId();
    }
    ReloadPage(false);
}

// Page selection and the page messages.

ChangePageMsg* Page::MakeChangePage(std::uint32_t target, Comm::version_num version, bool toOwner, bool notifyTracking,
                                    bool applyFader) const
{
    // The caller owns the result until SendChangePage() takes it over.
    auto* message = new ChangePageMsg();
    message->m_target = target;
    message->m_version = version;
    message->m_toOwner = toOwner;
    message->m_notifyTracking = notifyTracking;
    message->m_applyFader = applyFader;
    // The preferences and m_settled travel with the message, because the receiver stores them
    // before it builds.
    Os::Key hold(*this);
    message->m_settled = m_settled;
    message->m_templatePref = m_templatePref;
    message->m_holdPref = m_holdPref;
    message->m_prefsId = m_prefsId;
    return message;
}

void Page::SendChangePage(ChangePageMsg* message, int mode) const
{
    // Takes ownership first, so the return without a cloud frees the message too.
    std::shared_ptr<cloud::Message> const shared(message);
    if (!cloud)
        return;
    shared->cloud = cloud;
    cloud->SendMsg(shared, &guid, cloud::NoGroup, mode, false);
}

// Entry for a change asked for by a user: it makes that user's preferences the page's own and
// checks the right to execute the target. A target that cannot be found skips the check and is
// dealt with in DoPageChange().
void Page::ChangePage(unsigned int target, bool notifyTracking, bool applyFader)
{
    // With throw_on a failure to name the user leaves here as an exception, before the preferences
    // id or the page is touched. Init() asks with throw_off instead.
    unsigned int const user = Security::GetCurrentUser(throw_on);
    {
        Os::Key hold(*this);
        m_prefsId = user;
    }
    // As the cycles do: a page the user may not execute is not changed to.
    if (Comm::ConstObjectRef<Lumadex::Page> const page = ShowPage(target))
        if (!page->HasAccess(Lumadex::ACCESS_EXECUTE))
            return;
    ChangePageInternal(target, notifyTracking, applyFader);
}

void Page::ChangePageInternal(unsigned int target, bool notifyTracking, bool applyFader)
{
    loadPrefs();
    {
        Os::Key hold(*this);
        // Asking for the page already shown does nothing, not even a reload; ReloadPage() is the
        // way to build it again.
        if (m_currentPageId == target)
            return;
        // Stays false until a build ends in SyncSurfaces(), which passes it to the surfaces and
        // sets it again. Requests and announcements carry it, so the other nodes see the change as
        // unsettled too.
        m_settled = false;
    }
    if (!PageTransponders::Get().Complete())
        SetupTransponders();
    if (IsOwnerBuild()) {
        DoPageChange(target, Comm::version_num(0), notifyTracking, applyFader);
        return;
    }
    SendChangePage(MakeChangePage(target, Comm::version_num(0), true, notifyTracking, applyFader),
                   cloud::Cloud::DefaultMode);
}

bool Page::NextPage()
{
    unsigned int const user = Security::GetCurrentUser(throw_on);
    {
        Os::Key hold(*this);
        m_prefsId = user;
    }
    return CyclePage(true);
}

bool Page::PrevPage()
{
    unsigned int const user = Security::GetCurrentUser(throw_on);
    {
        Os::Key hold(*this);
        m_prefsId = user;
    }
    return CyclePage(false);
}

// Walks the directory from the present position to the next page the user may show, wrapping at
// the end. Returns false when there is no directory, when a step fails, or when no other page
// qualifies.
bool Page::CyclePage(bool forward)
{
    loadPrefs();
    if (!PageDirectoryObject())
        return false;
    Os::Key hold(*this);
    std::uint32_t const start = DirectoryId();
    // The same id on a fresh list: pages added or deleted since the last build take part in the
    // walk.
    PositionDirectory(start);
    auto const listed = [this] { return Lumadex::Page::parray && m_directorySize != 0; };
    auto const step = [&]() -> bool {
        Lumadex::DirectoryIterator<Lumadex::Page>& it = *m_directory;
        if (listed() && (forward ? it.next() : it.back()))
            return true;
        if (!listed())
            return false;
        // Past the last page the iterator starts over, which makes the walk circular. With pages
        // 1, 2 and 3 and a start at 3, going forward reaches the end, resets and steps to 1.
        it.Reset();
        return forward ? it.next() : it.back();
    };
    // From off any page no step comes back to the start: one pass over the
    // directory ends the walk.
    for (std::size_t steps = 0; steps <= m_directorySize; ++steps) {
        if (!step()) {
            OS_LOG(PageLogContext(), Os::Log::Warning, "CyclePage(): failed! Network Error.");
            return false;
        }
        std::uint32_t const at = DirectoryId();
        // A full circle: no page but the starting one is left.
        if (at == start)
            return false;
        Lumadex::Page const* const page = m_directory->get();
        // Passes over a page that is not at hand, one the user may not execute, and the template
        // page, whose masters are applied under every page anyway. If page 1 is the template in
        // the example above, the walk goes on to page 2.
        if (!page || !page->HasAccess(Lumadex::ACCESS_EXECUTE) || at == m_templatePageId)
            continue;
        ChangePageInternal(at, true, true);
        return true;
    }
    return false;
}

void Page::Rebind()
{
    Os::Key hold(*this);
    if (DirectoryHasPage())
        ChangePageInternal(DirectoryId(), true, true);
}

// Sent without an object id, so it is not aimed at one page: the pages that bound the event
// receive it, and each looks for the playback among its own entries.
void Page::CheckHeldover(cloud::Guid const& playback)
{
    cloud::Cloud* const store = pb::Cloud();
    std::shared_ptr<cloud::Message> const message(new PageCheckHeldoverMsg(playback));
    message->cloud = store;
    store->SendMsg(message, nullptr, cloud::NoGroup, cloud::Cloud::DefaultMode, false);
}

namespace {

// The wait for an announced version is split into passes of 100 ms, about five in all when no
// notice cuts one short. Each pass reads the page again, so a missed notice costs one pass and not
// the whole wait.
constexpr unsigned int VersionWaitMs = 500;
constexpr unsigned int VersionPassMs = 100;
constexpr unsigned int PostedWaitMs = 1000;
constexpr std::uint32_t DefaultShowPage = 1;
// What a master emptied by a page change tells the console.
constexpr int EmptiedMasterFlags = 0x201;
// The LED word of a master with no playback: the complement of the state
// of a playback never lit.
constexpr int NeverLitLeds = -65810;

// Serves the timings and the version wait of DoPageChange(). FindOrCreatePosted() reads the
// system's monotonic clock directly, so replacing this one does not change its wait.
std::atomic<Os::MillisecondSource const*> s_pageClock{&Os::MonotonicClock()};

Os::ClockMs PageClockNow()
{
    return s_pageClock.load()->Now();
}

// A show entry a build skips: off the ten masters of the nine surfaces, or
// a grand master on a console or wing.
bool Skipped(Lumadex::PageEntry const& entry)
{
    // With this limit SurfaceIndexOf() stays between 1 and 10. Grand master entries on consoles
    // and wings are dropped below because AddGMEntry() makes them from the surfaces themselves.
    if (entry.masterIndex > 9 || entry.surfaceNumber > 8)
        return true;
    Lumadex::PlayBackDescriptor const& descriptor = entry.playbackDescriptor;
    return entry.surfaceType != Lumadex::SurfaceType_Screen && descriptor.type == Lumadex::PlayBackType_Group &&
           descriptor.item.ObjectHalf() == 0xFFFF;
}

int SurfaceIndexOf(Lumadex::PageEntry const& entry)
{
    // A wing and a screen of one number share a surface.
    return entry.surfaceType == Lumadex::SurfaceType_Console ? 1 : static_cast<int>(entry.surfaceNumber) + 2;
}

PlaybackCreateStruct CreateRecord(Lumadex::PageEntry const& entry)
{
    PlaybackCreateStruct record(entry.playbackDescriptor);
    record.styleId = entry.masterDescriptorId;
    record.activateBlocked = true;
    return record;
}

Page::SourceEntry SourceOf(Lumadex::PageEntry const& entry)
{
    // Keeps the fields SameSource() compares, so that a binding can be looked up in the show's
    // page later, when the entry it came from may be gone. ShowEntryOf() is the way back; a field
    // added here belongs there too.
    Page::SourceEntry source;
    source.descriptor = entry.playbackDescriptor;
    source.surfaceType = entry.surfaceType;
    source.surfaceNumber = entry.surfaceNumber;
    source.masterIndex = entry.masterIndex;
    source.masterDescriptorId = static_cast<std::uint32_t>(entry.masterDescriptorId);
    source.currentMappingId = entry.currentMappingId;
    return source;
}

bool ChooseDownOn(HSurface const& surface, std::uint32_t masterIndex)
{
    // No surface counts as no key pressed, so a master without hardware is never held for this
    // reason.
    return surface.IsValid() && surface->ChooseDown(static_cast<int>(masterIndex));
}

void Record(Page::ChangedPlaybacks& changed, HPlayback const& playback)
{
    if (playback.IsValid())
        changed.emplace(playback->guid, playback);
}

// The console's grand master: one group playback that every grand-master
// entry of every page names.
Lumadex::PlayBackDescriptor GMDescriptor()
{
    // The default item is what sets this descriptor apart from a real group's. All grand master
    // lookups build it here, so they find the same playback and the same key in m_prepared.
    Lumadex::PlayBackDescriptor descriptor;
    descriptor.Init(Lumadex::PlayBackType_Group);
    descriptor.item = Lumadex::ShowItemId();
    return descriptor;
}

PlaybackCreateStruct GMCreateRecord()
{
    PlaybackCreateStruct record(GMDescriptor());
    record.styleId = Lumadex::MasterDescriptorId(1);
    record.activateBlocked = false;
    return record;
}

Page::SourceEntry GMSourceOf(int surfaceNumber, std::uint32_t masterIndex)
{
    Page::SourceEntry source;
    source.descriptor = GMDescriptor();
    source.surfaceType =
        surfaceNumber == Surface::ConsoleNumber ? Lumadex::SurfaceType_Console : Lumadex::SurfaceType_Wing;
    source.surfaceNumber = static_cast<unsigned int>(surfaceNumber);
    source.masterIndex = masterIndex;
    source.masterDescriptorId = 1;
    source.currentMappingId = 0;
    return source;
}

Lumadex::PageEntry ShowEntryOf(Page::SourceEntry const& source)
{
    Lumadex::PageEntry entry;
    entry.playbackDescriptor = source.descriptor;
    entry.surfaceType = source.surfaceType;
    entry.surfaceNumber = source.surfaceNumber;
    entry.masterIndex = source.masterIndex;
    entry.masterDescriptorId = Lumadex::MasterDescriptorId(source.masterDescriptorId);
    entry.currentMappingId = source.currentMappingId;
    return entry;
}

std::shared_ptr<Page::EntryState> NewGMEntry(HSurface const& surface, std::uint32_t masterIndex)
{
    auto entry = std::make_shared<Page::EntryState>();
    int const number = surface->SurfaceNumber();
    entry->surfaceIndex = number;
    entry->masterIndex = masterIndex;
    // 0 is the console, 2 the virtual surface and 1 any other. SelectActive() and OnGMToggle()
    // treat kind 1 differently on the first fader.
    entry->kind = number == Surface::ConsoleNumber ? 0 : number == Surface::VirtualNumber ? 2 : 1;
    entry->surface = surface;
    // Master 10 of surface 1 gives 0x100C: the surface in the upper four bits, 10 + 2 in the lower
    // twelve.
    entry->masterId = Console::MakeMasterId(number, static_cast<int>(masterIndex));
    return entry;
}

// An entry taken again for a new build: nothing active, no hold.
void Reclaim(Page::EntryState& entry, HSurface const& surface)
{
    // Clears the entry's active playback and hold marks but leaves the bindings, with the
    // references they stand for. ApplyPage() can then see that a master keeps its playback and
    // need not release and take it again.
    entry.playback.Reset();
    entry.held = false;
    entry.heldOver = false;
    entry.holdMarker = false;
    entry.fromTemplate = false;
    entry.surface = surface;
}

HPlayback FindOrCreatePosted(PlaybackCreateStruct const& record)
{
    HPlayback const playback = Playback::FindOrCreate(record, true);
    if (playback.IsValid()) {
        std::uint64_t const began = Os::GetMonotonicMillisecs();
        // Polls until the object is posted, for at most PostedWaitMs, and then returns the handle
        // either way. This can block for a second per playback, which is why DoPageChange()
        // prepares the playbacks before it takes its key.
        while (!playback->IsPosted() && Os::GetMonotonicMillisecs() - began < PostedWaitMs)
            Os::Thread::Sleep(1);
    }
    return playback;
}

bool AnyGrandMaster(HConsole const& console)
{
    if (!console.IsValid())
        return false;
    std::vector<HSurface> const surfaces = console->Surfaces();
    return std::any_of(surfaces.begin(), surfaces.end(),
                       [](HSurface const& surface) { return surface->HasGrandMaster(); });
}

// The playbacks of the show pages a build applies, and the grand master's
// when a surface has one, found or made, each posted or given up on after a
// second.
std::map<Lumadex::PlayBackDescriptor, HPlayback>
PreparePlaybacks(std::vector<Comm::ConstObjectRef<Lumadex::Page>> const& pages, bool grandMaster)
{
    std::map<Lumadex::PlayBackDescriptor, HPlayback> prepared;
    if (grandMaster)
        prepared.emplace(GMDescriptor(), FindOrCreatePosted(GMCreateRecord()));
    for (Comm::ConstObjectRef<Lumadex::Page> const& page : pages) {
        if (!page)
            continue;
        for (Lumadex::PageEntry const& entry : page->pageEntries) {
            // Each descriptor is prepared once, however many masters name it.
            if (Skipped(entry) || prepared.contains(entry.playbackDescriptor))
                continue;
            // An empty handle is stored as well. ApplyPage() then finds the descriptor and takes
            // the empty result instead of searching again.
            prepared.emplace(entry.playbackDescriptor, FindOrCreatePosted(CreateRecord(entry)));
        }
    }
    return prepared;
}

} // namespace

void Page::OnCheckHeldover(cloud::Guid const& playback)
{
    Os::Key hold(*this);
    // A playback can sit on several masters, so all entries are looked at. CheckHeldover() swaps
    // bindings inside an entry and erases nothing from the list, which keeps this iterator valid.
    for (auto at = m_entries.begin(); at != m_entries.end(); ++at)
        if (SameGuid(GuidOf((*at)->bindings[CurrentBinding].playback), playback))
            CheckHeldover(at, false, false);
}

// Ends the hold of one master: the held playback leaves and the waiting one takes over. It acts
// only on an entry that is marked held and has a playback in its current binding.
void Page::CheckHeldover(EntryStates::iterator at, bool ignoreStage, bool force)
{
    EntryState& entry = **at;
    // A copy, as the bindings are swapped below and the released playback is still needed after
    // that.
    HPlayback const held = entry.bindings[CurrentBinding].playback;
    if (!held.IsValid() || !entry.held)
        return;
    // There are three ways to a release: force, always; ignoreStage, when the hold marker is no
    // longer set; otherwise when the marker is set and the playback has stopped affecting the
    // stage. OnCheckHeldover() uses the last one.
    bool const release = force || (ignoreStage ? !entry.holdMarker : !held->IsAffectingStage() && entry.holdMarker);
    if (!release)
        return;
    entry.holdMarker = false;
    if (IsOwnerBuild()) {
        held->SetHeld(false);
        held->RemoveRef(RefType, guid, RefMode);
        held->OnPageChanged();
    }
    // Taken before the swap. If the master shows its grand master at this moment, the held
    // playback goes without the surface being told, because what the surface shows does not
    // change.
    bool const wasActive = entry.playback.IsValid() && SamePlayback(entry.playback, held);
    // The waiting playback got its reference when it was bound, and the reference moves with the
    // binding, so nothing is added here. The epoch has to be raised by hand because Bind() and
    // Unbind() are not used.
    std::swap(entry.bindings[CurrentBinding], entry.bindings[PendingBinding]);
    ++m_bindEpoch;
    EntriesChanged();
    if (wasActive) {
        SelectActive(entry);
        if (entry.surface.IsValid()) {
            entry.surface->SetPlayback(static_cast<int>(entry.masterIndex), entry.playback, entry.fromTemplate, false,
                                       true, true, false);
        } else if (HConsole const console = Console::Find(DeviceId()); console.IsValid()) {
            int const leds = entry.playback.IsValid() ? static_cast<int>(~entry.playback->LedState()) : NeverLitLeds;
            // Without a surface the console is told directly, with the master id put together in
            // place: surface 3, master 0 gives 0x3002.
            console->NotifyChanged(entry.playback,
                                   ((entry.masterIndex + 2) & 0xFFF) |
                                       ((static_cast<std::uint32_t>(entry.surfaceIndex) << 12) & 0xFFFF),
                                   entry.fromTemplate, false, EmptiedMasterFlags, leds);
        }
        // Comes after SelectActive(), because it files the entry under the playback that is active
        // now and takes it away from the released one's pending change.
        OnBoundPlaybackChanged(static_cast<std::size_t>(std::distance(m_entries.begin(), at)), held);
    }
    // The released playback's reference went above, not with the binding.
    entry.bindings[PendingBinding].playback.Reset();
    entry.held = false;
    entry.heldOver = false;
    entry.holdMarker = false;
    OnPageEntryChanged(entry, 1);
}

void Page::SetClock(Os::MillisecondSource const& clock)
{
    // Only the address is kept, so the clock has to outlive every page change that may still read
    // it.
    s_pageClock.store(&clock);
}

// Runs on every node. It fetches the show page, prepares missing playbacks on the owner, waits for
// the requested version, then builds and synchronises under the lock, and at last emits the
// signal. A version of 0, as local changes and reloads pass, means whatever version is at hand.
// Failure to get the page leaves the old entries standing.
void Page::DoPageChange(Comm::ObjectId target, Comm::version_num version, bool notifyTracking, bool applyFader)
{
    if (target == NoPage)
        return;
    OS_LOG(PageLogContext(), Os::Log::Debug,
           "DoPageChange: target=(" << target << "), current=(" << CurrentPageId() << ")");
    Os::ClockMs const began = PageClockNow();
    Comm::ObjectRef<Comm::Object> const shown =
        Lumadex::Page::parray ? Lumadex::Page::parray->GetObject(target, ShowPageWaitMs, throw_off)
                              : Comm::ObjectRef<Comm::Object>();
    if (!shown) {
        OS_LOG(PageLogContext(), Os::Log::Error,
               "Page (" << target << ") not found (possible server failover in progress)...!");
        return;
    }
    OS_LOG(PageLogContext(), Os::Log::Debug,
           "DoPageChange: cached page object in (" << (PageClockNow() - began) << ")ms");
    if (!PageTransponders::Get().Complete())
        SetupTransponders();
    // The owner makes the pages' missing playbacks before it takes the
    // console lock: making one waits for the group lock of every node and
    // for the new object's posting, while fader moves need the console lock.
    std::map<Lumadex::PlayBackDescriptor, HPlayback> prepared;
    // The same three pages that ApplyPageSet() applies. On other nodes the map stays empty and
    // ApplyPage() only looks playbacks up, it does not make them.
    if (IsOwnerBuild())
        prepared = PreparePlaybacks({ShowPage(target), ShowPage(TemplatePagePref()), ShowPage(DefaultShowPage)},
                                    AnyGrandMaster(Console::Find(DeviceId())));
    bool due = false;
    {
        Os::Key hold(*this);
        PositionDirectory(target);
        if (!DirectoryHasPage()) {
            // For target 0 without a page in the directory, the change becomes a step to the next
            // page the user may execute.
            if (target == 0) {
                CyclePage(true);
                return;
            }
            OS_LOG(PageLogContext(), Os::Log::Debug,
                   "DoPageChange: built page in (" << (PageClockNow() - began) << ")ms");
            return;
        }
        Os::ClockMs const waitBegan = PageClockNow();
        // Example: version 7 is announced while this node still has 6. The loop gives the lock up,
        // waits for a notice or 100 ms, and reads the page again, until it has 7 or 500 ms are
        // over.
        while (version > m_directory->get()->GetVersion() && PageClockNow() - waitBegan < VersionWaitMs) {
            OS_LOG(PageLogContext(), Os::Log::Debug, "DoPageChange: blocking for page version=" << version << "...");
            // Reset while the lock is still held. TransponderCallback() sets the event under that
            // lock, so a notice that comes between the Unlock and the Wait is not wiped out.
            m_pageUpdate.Reset();
            // Gives up one level of the recursive lock. A caller that passes a version other than
            // 0 must not hold the lock itself, or the notice waited for could not get in;
            // HandleMessage() releases its key first for this.
            Unlock();
            m_pageUpdate.Wait(VersionPassMs);
            Lock();
            PositionDirectory(target);
            if (!DirectoryHasPage()) {
                OS_LOG(PageLogContext(), Os::Log::Error, "DoPageChange: failed to get page, comm failure!");
                return;
            }
        }
        Comm::version_num const built = m_directory->get()->GetVersion();
        if (version > built)
            OS_LOG(PageLogContext(), Os::Log::Error,
                   "DoPageChange: failed to get page version, comm failure, building old page!");
        OS_LOG(PageLogContext(), Os::Log::Debug,
               "DoPageChange: building page state with object version " << built
                                                                        << ", requested version = " << version);
        // Asked for version 7 with 9 already here, the request is dropped before anything is
        // changed. Version 0 is exempt, as it asks for no version in particular.
        if (version > Comm::version_num(0) && built > version) {
            OS_LOG(PageLogContext(), Os::Log::Debug,
                   "DoPageChange: the requested page build operation is stale, ignoring. Version = "
                       << built << ", requested version = " << version);
            return;
        }
        // Compared before the id is overwritten. It decides between a page change and a rebuild of
        // the same page, and later whether the MSC command is sent.
        bool const changed = target != m_currentPageId;
        m_currentPageId = target;
        if (changed || NeedsRebuild()) {
            EntryStates old;
            // Starts from an empty list. ApplyPageSet() moves the entries it can use again out of
            // old, so what is left there afterwards are masters the new pages did not claim.
            old.swap(m_entries);
            // Cleared on every binding, so that a true found later was set by this build.
            // ApplyPage() and GatherUntouched() depend on that.
            for (std::shared_ptr<EntryState> const& entry : old)
                for (Binding& binding : entry->bindings)
                    binding.touched = false;
            bool const holdMode = m_holdPref == 1;
            ChangedPlaybacks touched;
            // Lent to the build as a member, so that ApplyPage() and AddGMEntry() can reach it,
            // and cleared right after so that the page keeps no handles of playbacks it does not
            // bind.
            m_prepared.swap(prepared);
            ApplyPageSet(old, touched);
            m_prepared.clear();
            // These steps depend on their order: leftover entries are merged or released once the
            // new ones exist, stale bindings go next, and only then can BindActive() choose what
            // each master runs. SyncSurfaces() reads that choice, so it comes last.
            UnmapOldEntries(old, touched, holdMode);
            GatherUntouched(touched, holdMode);
            BindActive();
            CheckHeldIcon();
            EntriesChanged();
            SyncSurfaces(applyFader);
            // The playbacks are told after all bindings and references are final. The map is
            // filled on the owner only, so the loop does nothing on other nodes.
            for (auto const& [id, playback] : touched)
                playback->OnPageChanged();
            if (IsOwnerBuild())
                SendChangePage(MakeChangePage(target, built, false, notifyTracking, applyFader),
                               cloud::Cloud::NormalMode);
            OnPageChange(target, changed, notifyTracking);
            if (changed)
                SendMscPageChangeCommand();
            due = true;
        } else {
            // Same page, same contents: the entries stay, but surfaces and other nodes are still
            // brought up to date, and no Qt signal follows.
            SyncSurfaces(applyFader);
            if (IsOwnerBuild())
                SendChangePage(MakeChangePage(target, built, false, notifyTracking, applyFader),
                               cloud::Cloud::NormalMode);
            OnPageChange(target, false, notifyTracking);
            OS_LOG(PageLogContext(), Os::Log::Debug, "DoPageChange: page rebuild skipped (fast path).");
        }
        // Changes gathered so far refer to the entries as they were before, and the surfaces have
        // just been given the present state.
        m_changes.clear();
        EntriesChanged();
    }
    OS_LOG(PageLogContext(), Os::Log::Debug, "DoPageChange: built page in (" << (PageClockNow() - began) << ")ms");
    if (due && cloud) {
        OS_LOG(PageLogContext(), Os::Log::Debug, "DoPageChange: emitting page change signal...");
        Os::ClockMs const emitted = PageClockNow();
        // Emitted after this function's key is released, so that slots do not run inside the
        // locked block. The fresh handle from the cloud keeps the page alive while they run.
        emit PageQtEmitter::Get().txPageChanged(HPage(cloud->Object(guid)));
        OS_LOG(PageLogContext(), Os::Log::Debug,
               "DoPageChange: page change signal processed in (" << (PageClockNow() - emitted) << ")ms");
    }
}

void Page::ApplyPageSet(EntryStates& old, ChangedPlaybacks& changed)
{
    // Fixes the template for this build. NeedsRebuild() later compares it with the preference to
    // notice a switch.
    m_templatePageId = m_templatePref;
    m_currentPage = {};
    m_templatePage = {};
    std::uint32_t currentId = NoPage;
    if (DirectoryHasPage()) {
        m_name = m_directory->get()->GetName();
        currentId = DirectoryId();
        m_currentPage = ShowPage(currentId);
        if (m_currentPage)
            ApplyPage(*m_currentPage, currentId, currentId == m_templatePageId, m_entries, old, changed);
    } else {
        m_name = L"Invalid Page";
    }
    // When the template is the current page it has been applied above, in template mode, and
    // m_templatePage stays empty.
    if (m_templatePageId != currentId) {
        m_templatePage = ShowPage(m_templatePageId);
        if (m_templatePage)
            ApplyPage(*m_templatePage, currentId, true, m_entries, old, changed);
    }
    if (Comm::ConstObjectRef<Lumadex::Page> const fallback = ShowPage(DefaultShowPage))
        ApplyPage(*fallback, currentId, false, m_entries, old, changed);
    // After the pages, so that master 0 is already in the list when a page uses it and only gains
    // a grand master binding. Master 10 gets an entry of its own.
    if (HConsole const console = Console::Find(DeviceId()); console.IsValid())
        for (HSurface const& surface : console->Surfaces())
            if (surface->HasGrandMaster())
                for (std::uint32_t const master : {GMMasterIndex, 0u})
                    Record(changed, AddGMEntry(surface, m_entries, old, master));
}

// Puts one show page's entries on the masters. For each it finds or makes the entry, finds the
// playback, and binds it either as current or, behind a playback that is held, as pending.
// Example: a master runs A, the new page has B there, and the hold preference is on. If A affects
// the stage, A stays current and B waits until CheckHeldover() swaps them.
void Page::ApplyPage(Lumadex::Page const& source, Comm::ObjectId currentId, bool templateMode, EntryStates& entries,
                     EntryStates& old, ChangedPlaybacks& changed)
{
    bool const ownerBuild = IsOwnerBuild();
    bool const holdMode = m_holdPref == 1;
    HConsole const console = Console::Find(DeviceId());
    auto const surfaceAt = [&](int index) { return console.IsValid() ? console->Surface(index) : HSurface(); };
    for (Lumadex::PageEntry const& show : source.pageEntries) {
        if (Skipped(show))
            continue;
        int const surfaceIndex = SurfaceIndexOf(show);
        int const masterIndex = static_cast<int>(show.masterIndex);
        auto const inOld = FindEntry(old, surfaceIndex, masterIndex);
        auto const inNew = FindEntry(entries, surfaceIndex, masterIndex);
        std::shared_ptr<EntryState> entry;
        bool append = false;
        // The master was already placed in this build, so that entry is used and a leftover of the
        // old page on the same master is released.
        if (inNew != entries.end()) {
            entry = *inNew;
            if (inOld != old.end()) {
                DropOld(**inOld, changed);
                old.erase(inOld);
            }
        } else if (inOld != old.end()) {
            // The old entry goes on with its bindings and their references, so a master whose
            // playback does not change causes no reference traffic.
            entry = *inOld;
            old.erase(inOld);
            Reclaim(*entry, surfaceAt(surfaceIndex));
            append = true;
        } else {
            entry = std::make_shared<EntryState>();
            entry->surfaceIndex = surfaceIndex;
            entry->masterIndex = show.masterIndex;
            entry->kind = show.surfaceType == Lumadex::SurfaceType_Console ? 0 : 1;
            entry->surface = surfaceAt(surfaceIndex);
            entry->masterId = Console::MakeMasterId(surfaceIndex, masterIndex);
            append = true;
        }

        HPlayback playback;
        if (auto const found = m_prepared.find(show.playbackDescriptor); found != m_prepared.end())
            playback = found->second;
        else
            playback = Playback::Find(show.playbackDescriptor);

        if (append) {
            // What was waiting behind a held playback belonged to the page before and is released.
            // Only on append: an entry already in the new list may have been given its waiting
            // playback by this very build.
            Binding& pending = entry->bindings[PendingBinding];
            pending.touched = true;
            pending.fromTemplate = false;
            if (pending.playback.IsValid()) {
                if (ownerBuild)
                    Record(changed, pending.playback);
                Unbind(*entry, PendingBinding);
            }
        }
        Binding& current = entry->bindings[CurrentBinding];
        // Read before it is set: true means that this build has already bound the master. An entry
        // taken from the old list reads false here.
        bool const wasTouched = current.touched;
        current.touched = true;
        unsigned int target = CurrentBinding;
        // Nothing to bind, the reference stays as it is. The playback belongs to the page now
        // shown, so it no longer counts as held.
        if (current.playback.IsValid() == playback.IsValid() && SamePlayback(current.playback, playback)) {
            if (playback.IsValid())
                playback->SetHeld(false);
            current.assigned = false;
        } else {
            if (HPlayback const previous = current.playback; previous.IsValid()) {
                // The template page gives way to what the current page put on this master in this
                // build. The entry is then in the new list already, since wasTouched cannot be
                // true for an appended one, so nothing is lost by skipping the rest.
                if (templateMode && !current.fromTemplate && current.pageId == currentId && wasTouched)
                    continue;
                bool const byMode = previous->IsAffectingStage() && holdMode;
                bool chosen = previous->Held();
                // A key held down on the master keeps its playback running even without the hold
                // preference, but only if it affects the stage.
                if (previous->IsAffectingStage() && ChooseDownOn(entry->surface, entry->masterIndex) &&
                    !previous->Held()) {
                    previous->SetHeld(true);
                    chosen = true;
                }
                if (byMode || chosen) {
                    entry->held = true;
                    entry->holdMarker = true;
                    // The held playback keeps the current binding, and marking the pending one as
                    // touched keeps GatherUntouched() from releasing the new playback.
                    target = PendingBinding;
                    entry->bindings[PendingBinding].touched = true;
                } else if (ownerBuild) {
                    Record(changed, previous);
                }
            }
            Binding& bound = entry->bindings[target];
            if (ownerBuild) {
                Record(changed, bound.playback);
                Record(changed, playback);
            }
            // The new playback is referenced before the one it replaces is
            // released.
            if (playback.IsValid()) {
                playback->SetStyleIndex(static_cast<std::int32_t>(show.currentMappingId));
                Bind(*entry, target, playback, currentId);
            } else {
                Unbind(*entry, target);
            }
            bound.assigned = true;
        }
        Binding& bound = entry->bindings[target];
        // The id of the page in use, even for an entry that comes from the template page. Later
        // comparisons with m_currentPageId thus treat template masters as part of the present
        // page.
        bound.pageId = currentId;
        bound.fromTemplate = templateMode;
        bound.source = SourceOf(show);
        if (append)
            entries.push_back(entry);
    }
}

// Deals with the masters the new pages left unclaimed. A held playback is carried into the new
// list, everything else is unbound and the console told that the master is empty.
void Page::UnmapOldEntries(EntryStates& old, ChangedPlaybacks& changed, bool holdMode)
{
    bool const ownerBuild = IsOwnerBuild();
    HConsole const console = Console::Find(DeviceId());
    for (auto at = old.begin(); at != old.end();) {
        // A copy of the pointer, not a reference: the erase below removes the list's own pointer,
        // and the entry is still used after it.
        std::shared_ptr<EntryState> const entry = *at;
        Binding& current = entry->bindings[CurrentBinding];
        bool held = false;
        // A hold is considered only for a playback bound under another page. One whose entry was
        // removed from the page still shown is released even while it runs.
        if (HPlayback const& playback = current.playback; playback.IsValid() && current.pageId != m_currentPageId) {
            held = (playback->IsAffectingStage() && (holdMode || ChooseDownOn(entry->surface, entry->masterIndex))) ||
                   playback->Held();
            if (held) {
                playback->SetHeld(true);
                entry->held = true;
                entry->holdMarker = true;
            }
        }
        if (!held) {
            // Counts on the three bindings being numbered in a row, from CurrentBinding to
            // GMBinding.
            for (unsigned int binding = CurrentBinding; binding <= GMBinding; ++binding)
                if (entry->bindings[binding].playback.IsValid()) {
                    if (ownerBuild)
                        Record(changed, entry->bindings[binding].playback);
                    Unbind(*entry, binding);
                }
            if (console.IsValid())
                console->NotifyChanged(HPlayback(), entry->masterId, OnTemplatePage(), false, EmptiedMasterFlags, 0);
            ++at;
            continue;
        }
        at = old.erase(at);
        Binding* kept = &current;
        auto const there = FindEntry(m_entries, entry->surfaceIndex, static_cast<int>(entry->masterIndex));
        if (there == m_entries.end()) {
            m_entries.push_back(entry);
        } else {
            EntryState& next = **there;
            // The new page's playback waits in binding 1; a playback that
            // waited there before is released, not lost with its reference.
            if (HPlayback const waiting = next.bindings[PendingBinding].playback; waiting.IsValid()) {
                if (ownerBuild)
                    Record(changed, waiting);
                Unbind(next, PendingBinding);
            }
            // Copied straight across because the references are already counted: the new
            // playback's moves to the pending binding, the held one's into the current. Bind()
            // here would count them twice, hence also the epoch raised by hand below.
            next.bindings[PendingBinding] = next.bindings[CurrentBinding];
            next.bindings[CurrentBinding] = current;
            next.held = true;
            next.holdMarker = true;
            // The held-over playback's reference moved with its binding.
            current.playback.Reset();
            kept = &next.bindings[CurrentBinding];
            ++m_bindEpoch;
        }
        // Otherwise GatherUntouched(), which runs next, would look at this binding again.
        kept->touched = true;
        if (ownerBuild)
            Record(changed, kept->playback);
        if (entry->bindings[PendingBinding].playback.IsValid()) {
            if (ownerBuild)
                Record(changed, entry->bindings[PendingBinding].playback);
            Unbind(*entry, PendingBinding);
        }
        // Merged into the new page's entry, which has a grand master of its
        // own: the old entry's goes with it.
        if (kept != &current && entry->bindings[GMBinding].playback.IsValid()) {
            if (ownerBuild)
                Record(changed, entry->bindings[GMBinding].playback);
            Unbind(*entry, GMBinding);
        }
    }
}

// Second sweep, over the new list: releases bindings inside kept entries that no step of this
// build set, such as the grand master binding of a surface that no longer has one.
void Page::GatherUntouched(ChangedPlaybacks& changed, bool holdMode)
{
    bool const ownerBuild = IsOwnerBuild();
    for (std::shared_ptr<EntryState> const& entry : m_entries)
        for (unsigned int index = CurrentBinding; index <= GMBinding; ++index) {
            Binding& binding = entry->bindings[index];
            // A copy, because Unbind() empties the binding while the playback is still in use
            // here.
            HPlayback const playback = binding.playback;
            if (!playback.IsValid() || binding.touched)
                continue;
            // The same hold rule as for the old entries. Pending and grand master bindings are not
            // held, they are simply released.
            if (index == CurrentBinding && binding.pageId != m_currentPageId) {
                bool const byMode = playback->IsAffectingStage() && holdMode;
                bool const chosen = playback->IsAffectingStage() && entry->surface.IsValid()
                                        ? ChooseDownOn(entry->surface, entry->masterIndex) || playback->Held()
                                        : playback->Held();
                if (byMode || chosen) {
                    playback->SetHeld(true);
                    entry->held = true;
                    entry->holdMarker = true;
                    binding.touched = true;
                    continue;
                }
            }
            if (ownerBuild)
                Record(changed, playback);
            Unbind(*entry, index);
            binding.fromTemplate = false;
        }
}

void Page::DropOld(EntryState& entry, ChangedPlaybacks& changed)
{
    bool const ownerBuild = IsOwnerBuild();
    for (unsigned int binding = CurrentBinding; binding <= GMBinding; ++binding)
        if (HPlayback const playback = entry.bindings[binding].playback; playback.IsValid()) {
            if (ownerBuild)
                Record(changed, playback);
            Unbind(entry, binding);
        }
}

// Returns the grand master only when it was newly bound and this is the owner, which is just when
// the caller has to record it as touched. An entry that already has one keeps it.
HPlayback Page::BindGM(EntryState& entry, HPlayback const& gm)
{
    Binding& binding = entry.bindings[GMBinding];
    // Set before the early return, so a grand master bound by an earlier build also survives
    // GatherUntouched().
    binding.touched = true;
    if (binding.playback.IsValid() || !gm.IsValid())
        return {};
    Bind(entry, GMBinding, gm, binding.pageId);
    binding.fromTemplate = false;
    binding.source = GMSourceOf(entry.surfaceIndex, entry.masterIndex);
    gm->SetStyleIndex(0);
    m_gmPlayback = gm;
    return IsOwnerBuild() ? gm : HPlayback();
}

// For a surface that joins outside a build. It gives masters 10 and 0 a grand master binding and
// chooses their active playback at once, as no BindActive() pass follows.
void Page::AddGMEntry(HSurface const& surface)
{
    if (!surface.IsValid())
        return;
    // Found first: a surface joins on the delivery thread, under the
    // console lock, and only the first join of the process makes it.
    HPlayback gm = GMPlayback();
    if (!gm.IsValid())
        gm = Playback::Find(GMDescriptor());
    if (!gm.IsValid())
        gm = FindOrCreatePosted(GMCreateRecord());
    int const number = surface->SurfaceNumber();
    // Master 10 is the grand master's own place. Master 0 is the first fader, which SelectActive()
    // switches to the grand master while the surface reports GMDown().
    for (std::uint32_t const master : {GMMasterIndex, 0u}) {
        Os::Key hold(*this);
        auto const found = FindEntry(m_entries, number, static_cast<int>(master));
        std::shared_ptr<EntryState> entry;
        if (found == m_entries.end()) {
            entry = NewGMEntry(surface, master);
        } else {
            entry = *found;
            Reclaim(*entry, surface);
        }
        BindGM(*entry, gm);
        BindActive(*entry);
        if (found == m_entries.end())
            m_entries.push_back(entry);
        EntriesChanged();
    }
}

HPlayback Page::AddGMEntry(HSurface const& surface, EntryStates& entries, EntryStates& old, unsigned int masterIndex)
{
    int const number = surface->SurfaceNumber();
    int const master = static_cast<int>(masterIndex);
    auto const inOld = FindEntry(old, number, master);
    auto const inNew = FindEntry(entries, number, master);
    // A second entry for the master stays in the old list, where the hold
    // check of the old entries keeps or releases what it binds.
    std::shared_ptr<EntryState> entry;
    bool append = false;
    if (inNew != entries.end()) {
        entry = *inNew;
    } else if (inOld != old.end() && (!(*inOld)->bindings[CurrentBinding].playback.IsValid() ||
                                      !IsEntryDeleted(ShowEntryOf((*inOld)->bindings[CurrentBinding].source)))) {
        entry = *inOld;
        old.erase(inOld);
        Reclaim(*entry, surface);
        append = true;
    } else {
        // Also when the old master's playback left its page: the old entry
        // stays for the hold check.
        entry = NewGMEntry(surface, masterIndex);
        append = true;
    }
    HPlayback gm;
    if (auto const prepared = m_prepared.find(GMDescriptor()); prepared != m_prepared.end())
        gm = prepared->second;
    else
        gm = IsOwnerBuild() ? FindOrCreatePosted(GMCreateRecord()) : Playback::Find(GMDescriptor());
    // Empty on nodes that are not the owner and when nothing new was bound, and Record() ignores
    // an empty handle.
    HPlayback const referenced = BindGM(*entry, gm);
    if (append)
        entries.push_back(entry);
    return referenced;
}

// Switches one master between its page playback and the grand master. Only the choice of the
// active playback changes: the bindings and the reference counts stay as they are.
void Page::OnGMToggle(bool on, int surfaceIndex, unsigned int masterIndex)
{
    Os::Key hold(*this);
    auto const found = FindEntry(m_entries, surfaceIndex, static_cast<int>(masterIndex));
    if (found == m_entries.end())
        return;
    EntryState& entry = **found;
    HPlayback previous = entry.playback;
    if (on) {
        entry.playback = entry.bindings[GMBinding].playback;
        entry.fromTemplate = entry.bindings[GMBinding].fromTemplate;
    } else if (entry.bindings[CurrentBinding].playback.IsValid() || !AllowGMOnFirstFader() || entry.kind == 1) {
        entry.playback = entry.bindings[CurrentBinding].playback;
        entry.fromTemplate = entry.bindings[CurrentBinding].fromTemplate;
    }
    if (previous.IsValid() == entry.playback.IsValid() && SamePlayback(previous, entry.playback))
        return;
    EntriesChanged();
    // A flash begun on the playback that leaves the fader could not be ended from that fader any
    // more.
    if (!on && previous.IsValid())
        ReleaseFlashState(previous);
    OnBoundPlaybackChanged(static_cast<std::size_t>(std::distance(m_entries.begin(), found)), previous);
    if (entry.surface.IsValid())
        entry.surface->SetPlayback(static_cast<int>(entry.masterIndex), entry.playback, entry.fromTemplate, entry.held,
                                   false, true, true);
    OnPageEntryChanged(PageEntry(entry), 1);
}

void Page::BindActive()
{
    for (std::shared_ptr<EntryState> const& entry : m_entries)
        BindActive(*entry);
}

void Page::BindActive(EntryState& entry)
{
    SelectActive(entry);
    // Both bindings filled means that a new playback waits behind an old one. The mark held is
    // only added to here, never cleared: ApplyPage() may have set it for a master whose new page
    // has nothing to wait.
    entry.heldOver =
        entry.bindings[CurrentBinding].playback.IsValid() && entry.bindings[PendingBinding].playback.IsValid();
    entry.held = entry.held || entry.heldOver;
}

void Page::SelectActive(EntryState& entry)
{
    // The page's own playback goes first, the grand master fills an empty master. Master 0 of a
    // surface with a grand master differs: GMDown() forces the grand master, and otherwise, if it
    // is not allowed on the first fader or the kind is 1, the current binding is taken even when
    // empty.
    unsigned int active = entry.bindings[CurrentBinding].playback.IsValid() ? CurrentBinding : GMBinding;
    if (entry.masterIndex == 0) {
        HConsole const console = Console::Find(DeviceId());
        HSurface const surface = console.IsValid() ? console->Surface(entry.surfaceIndex) : HSurface();
        if (surface.IsValid() && surface->HasGrandMaster()) {
            if (surface->GMDown())
                active = GMBinding;
            else if (!AllowGMOnFirstFader() || entry.kind == 1)
                active = CurrentBinding;
        }
    }
    entry.playback = entry.bindings[active].playback;
    entry.fromTemplate = entry.bindings[active].fromTemplate;
}

// Lookups.

std::vector<HPlayback> Page::Playbacks() const
{
    Os::Key hold(*this);
    // Through a map, so a playback on several masters appears once and the result is sorted by
    // guid. Waiting playbacks and grand masters are left out.
    std::map<cloud::Guid, HPlayback> byGuid;
    for (std::shared_ptr<EntryState> const& entry : m_entries)
        if (HPlayback const& playback = entry->bindings[CurrentBinding].playback; playback.IsValid())
            byGuid.emplace(playback->guid, playback);
    std::vector<HPlayback> playbacks;
    playbacks.reserve(byGuid.size());
    for (auto const& [id, playback] : byGuid)
        playbacks.push_back(playback);
    return playbacks;
}

bool Page::PlaybackOnPage(HPlayback const& playback, bool activeOnly) const
{
    if (!playback.IsValid())
        return false;
    Os::Key hold(*this);
    for (std::shared_ptr<EntryState> const& entry : m_entries) {
        // Active means what the master runs now. Without it a playback that waits behind a held
        // one, or a grand master that is not switched in, counts as on the page too.
        if (activeOnly) {
            if (entry->playback.IsValid() && SamePlayback(entry->playback, playback))
                return true;
            continue;
        }
        for (Binding const& binding : entry->bindings)
            if (binding.playback.IsValid() && SamePlayback(binding.playback, playback))
                return true;
    }
    return false;
}

std::vector<std::size_t> Page::FindPlaybackEntries(HPlayback const& playback) const
{
    std::vector<std::size_t> positions;
    std::size_t position = 0;
    for (std::shared_ptr<EntryState> const& entry : m_entries) {
        if (entry->playback.IsValid() && SamePlayback(entry->playback, playback))
            positions.push_back(position);
        ++position;
    }
    return positions;
}

std::vector<std::uint32_t> Page::MasterIds(HPlayback const& playback) const
{
    std::vector<std::uint32_t> ids;
    if (!playback.IsValid())
        return ids;
    Os::Key hold(*this);
    for (std::shared_ptr<EntryState> const& entry : m_entries)
        if (HPlayback const& bound = entry->bindings[CurrentBinding].playback;
            bound.IsValid() && SamePlayback(bound, playback))
            ids.push_back(entry->masterId);
    return ids;
}

std::uint32_t Page::MasterId(HPlayback const& playback, bool create) const
{
    if (!playback.IsValid())
        return Console::NoMaster;
    // With several masters the first in list order is given. A playback on no master is looked for
    // on the virtual surface, where create lets FindMaster() add one; a negative index means there
    // is none.
    if (std::vector<std::uint32_t> const ids = MasterIds(playback); !ids.empty())
        return ids.front();
    HConsole const console = Console::Find(DeviceId());
    if (!console.IsValid())
        return Console::NoMaster;
    HVSurface const surface(console->Surface(Surface::VirtualNumber));
    if (!surface.IsValid())
        return Console::NoMaster;
    int const index = surface->FindMaster(playback, create);
    if (index < 0)
        return Console::NoMaster;
    return Console::MakeMasterId(Surface::VirtualNumber, index);
}

bool Page::FindEntry(unsigned int masterId, PageEntry& out, bool withGrandMaster) const
{
    HConsole const console = Console::Find(DeviceId());
    if (masterId == 0)
        masterId = console.IsValid() ? console->ChosenMasterId() : Console::NoMaster;
    // 0 has been replaced by the chosen master above. 1 names the page's grand master, which has
    // no surface or index to take apart, and below 2 the subtraction would go negative.
    if (masterId == Console::NoMaster || masterId < 2)
        return false;
    // 0x3005 gives surface 3 and, from 5 - 2, master 3.
    int const surfaceIndex = static_cast<int>((masterId >> 12) & 0xF);
    int const masterIndex = static_cast<int>(masterId & 0xFFF) - 2;
    Os::Key hold(*this);
    auto const found = FindEntry(m_entries, surfaceIndex, masterIndex);
    if (found == m_entries.end())
        return false;
    EntryState const& entry = **found;
    // Brings the entry's active playback with it, which the lines below replace by the playback of
    // one binding. With withGrandMaster that is the grand master binding if the first fader is
    // switched to it or the current one is empty.
    out = entry;
    unsigned int shown = CurrentBinding;
    if (withGrandMaster) {
        HSurface const surface = surfaceIndex != Surface::VirtualNumber && masterIndex == 0 && console.IsValid()
                                     ? console->Surface(surfaceIndex)
                                     : HSurface();
        if (surface.IsValid() && surface->GMDown())
            shown = GMBinding;
        else if (!entry.bindings[CurrentBinding].playback.IsValid())
            shown = GMBinding;
    }
    out.playback = entry.bindings[shown].playback;
    out.fromTemplate = entry.bindings[shown].fromTemplate;
    return true;
}

HPlayback Page::PlaybackForMasterId(pb::MasterId id) const
{
    if (id != Console::NoMaster && ((id >> 12) & 0xF) == static_cast<unsigned int>(Surface::VirtualNumber)) {
        // The console's virtual surface itself: the console asks the page
        // for masters no surface holds, so asking the console would loop.
        int index = 0;
        HConsole const console = Console::Find(DeviceId());
        if (HSurface const surface = console.IsValid() ? console->DecomposeMasterId(id, index) : HSurface();
            surface.IsValid())
            if (HPlayback const playback = surface->Playback(index); playback.IsValid())
                return playback;
    }
    // Reached also when the virtual surface has nothing on that master. The page's answer is the
    // current binding, without the grand master in its place.
    PageEntry entry;
    if (FindEntry(id, entry, false))
        return entry.playback;
    return {};
}

cloud::Guid Page::PlaybackIdForMasterId(unsigned int masterId) const
{
    HPlayback const playback = PlaybackForMasterId(masterId);
    return playback.IsValid() ? playback->guid : cloud::Guid::Invalid;
}

// array goes in as a filter and comes out as the result: 0xFFFFFFFF accepts any array, another
// value only that one. object is set to 0xFFFFFFFF first, so a caller does not see an old value
// after a failure.
bool Page::MatchMasterIdItem(unsigned int masterId, Comm::array_id& array, Comm::ObjectId& object) const
{
    object = 0xFFFFFFFF;
    HConsole const console = Console::Find(DeviceId());
    if (masterId == 0)
        masterId = console.IsValid() ? console->ChosenMasterId() : Console::NoMaster;
    if (masterId == Console::NoMaster || masterId < 2)
        return false;
    if (((masterId >> 12) & 0xF) == static_cast<unsigned int>(Surface::VirtualNumber)) {
        if (!console.IsValid())
            return false;
        unsigned int foundArray = array;
        unsigned int foundObject = 0xFFFFFFFF;
        bool const matched = console->MatchMasterIdItem(masterId, foundArray, foundObject);
        if (matched)
            array = foundArray;
        object = foundObject;
        return matched;
    }
    PageEntry entry;
    if (!FindEntry(masterId, entry, false) || !entry.playback.IsValid())
        return false;
    Lumadex::ShowItemId const item = entry.playback->Descriptor().item;
    if (array != 0xFFFFFFFF && (item.ArrayHalf() == 0xFFFF || item.GetArrayId() != array))
        return false;
    array = item.GetArrayId();
    object = item.GetObjectId();
    OS_LOG(PageLogContext(), Os::Log::Debug, "Page::MatchMasterItem(): found array " << array << ", object " << object);
    return true;
}

HPlayback Page::GMPlayback() const
{
    Os::Key hold(*this);
    return m_gmPlayback;
}

void Page::DeskLocked(bool locked)
{
    // Only unlocking has work to do: the surfaces are given the page's state again, without moving
    // faders.
    if (locked)
        return;
    Os::Key hold(*this);
    SyncSurfaces(false);
}

// Pushes every master's state out: first the entries with an active playback, then an empty state
// for the masters none of them filled. The caller holds the lock. A node without the page's
// console has nothing to tell.
void Page::SyncSurfaces(bool applyFader)
{
    HConsole const console = Console::Find(DeviceId());
    if (!console.IsValid())
        return;
    constexpr std::size_t Slots = 14;
    std::array<HSurface, Slots> surfaces;
    std::array<std::uint32_t, Slots> filled{};
    for (HSurface const& surface : console->Surfaces())
        if (int const number = surface->SurfaceNumber(); number >= 1 && number <= 13)
            surfaces[static_cast<std::size_t>(number - 1)] = surface;
    bool const local = IsLocal();
    for (std::shared_ptr<EntryState> const& entry : m_entries) {
        OS_LOG(PageLogContext(), Os::Log::Debug,
               "Examining page entry for surface index " << entry->surfaceIndex << ", master index "
                                                         << entry->masterIndex);
        if (entry->surfaceIndex < 1 || entry->surfaceIndex > 13)
            continue;
        if (!entry->playback.IsValid()) {
            OS_LOG(PageLogContext(), Os::Log::Debug, "No playback associated with page entry");
            continue;
        }
        std::size_t const slot = static_cast<std::size_t>(entry->surfaceIndex - 1);
        // One bit per master: surface 2, master 3 sets bit 3 in slot 1. The second loop empties
        // the masters whose bit is still 0.
        filled[slot] |= 1u << (entry->masterIndex & 31);
        // Taken afresh at each pass, so an entry does not go on using a surface that has left the
        // console.
        entry->surface = surfaces[slot];
        if (entry->surface.IsValid())
            entry->surface->SetPlayback(static_cast<int>(entry->masterIndex), entry->playback, entry->fromTemplate,
                                        entry->held, applyFader, m_settled, false);
        else
            OS_LOG(PageLogContext(), Os::Log::Debug, "No surface associated with page entry");
        // Only the page's own node tells the console directly, for a master without a surface and,
        // until the first build is over, for every bound master.
        if ((!entry->surface.IsValid() || !m_dispatched) && local)
            console->NotifyChanged(
                entry->playback,
                (entry->masterId & 0xFFF) | ((static_cast<std::uint32_t>(entry->surfaceIndex) << 12) & 0xFFFF),
                entry->fromTemplate, entry->held, EmptiedMasterFlags, static_cast<int>(~entry->playback->LedState()));
    }
    for (std::size_t slot = 0; slot < Slots; ++slot) {
        HSurface const& surface = surfaces[slot];
        if (surface.IsValid())
            OS_LOG(PageLogContext(), Os::Log::Debug,
                   "Updating masters for " << *surface << " (cache index " << slot << ")");
        else
            OS_LOG(PageLogContext(), Os::Log::Debug,
                   "Updating masters for unbound surface (cache index " << slot << ")");
        for (std::uint32_t master = 0; master <= GMMasterIndex; ++master) {
            if (filled[slot] & (1u << master))
                continue;
            // A surface may have fewer masters than the eleven walked here. Those it lacks are
            // reported to the console instead.
            if (surface.IsValid() && static_cast<int>(master) < surface->NumMasters())
                surface->SetPlayback(static_cast<int>(master), HPlayback(), OnTemplatePage(), false, applyFader,
                                     m_settled, false);
            else if (local)
                console->NotifyChanged(HPlayback(),
                                       ((master + 2) & 0xFFF) | ((static_cast<std::uint32_t>(slot + 1) << 12) & 0xFFFF),
                                       OnTemplatePage(), false, EmptiedMasterFlags, NeverLitLeds);
        }
    }
    if (!m_settled)
        m_settled = true;
}

// Change notification.

void Page::NotifyChanged(HPlayback const& playback, int flags)
{
    if (!playback.IsValid())
        return;
    Os::Key hold(*this);
    auto const known = m_changes.find(playback->guid);
    if (known != m_changes.end()) {
        known->second->mask |= flags;
        return;
    }
    std::shared_ptr<ChangeInfo> const info = NewChangeInfo(flags);
    // The entries of FindPlaybackEntries, in list order: a later one of the
    // same master id replaces an earlier one. They come from an index of
    // the entries by the serial of their playbacks, made at the first
    // notice after the entries changed, so that a refresh's notices cost a
    // pass over the entries, not one each.
    if (!m_entryIndexed)
        IndexEntries();
    std::uint32_t const serial = playback->guid.Serial();
    auto const first = std::lower_bound(m_entryIndex.begin(), m_entryIndex.end(), serial,
                                        [](auto const& indexed, std::uint32_t key) { return indexed.first < key; });
    // Equal serials only narrow the search: the full guid, or the same instance, decides.
    for (auto at = first; at != m_entryIndex.end() && at->first == serial; ++at)
        if (Playback const* const bound = at->second->playback.Get();
            bound && (bound == playback.Get() || bound->guid == playback->guid))
            info->entries[at->second->masterId] = at->second;
    // Recorded even when no master runs the playback. Later notices then stop at the lookup above,
    // and OnBoundPlaybackChanged() can still add a master to the record.
    m_changes.emplace(playback->guid, info);
}

void Page::IndexEntries()
{
    m_entryIndex.clear();
    m_entryIndex.reserve(m_entries.size());
    // Indexes the active playback, not the bindings: a playback that is waiting, or a grand master
    // not switched in, has no master to report.
    for (std::shared_ptr<EntryState> const& entry : m_entries)
        if (Playback const* const bound = entry->playback.Get())
            m_entryIndex.emplace_back(bound->guid.Serial(), entry);
    // Stable: the entries of one serial stay in list order.
    std::stable_sort(m_entryIndex.begin(), m_entryIndex.end(),
                     [](auto const& a, auto const& b) { return a.first < b.first; });
    m_entryIndexed = true;
}

void Page::EntriesChanged()
{
    // Drops the index's validity only; the next notice rebuilds it. Any code that alters m_entries
    // or an entry's active playback has to call this, or changes are reported for the wrong
    // masters.
    m_entryIndexed = false;
}

void Page::StaticNotifyChanged(HPlayback const& playback, int flags)
{
    ForEachPage([&](HPage const& page) { page->NotifyChanged(playback, flags); });
}

// To be called after the entry's active playback was replaced. The master moves from the old
// playback's pending change to the new one's, so the refresh reports what the master runs now. If
// it runs nothing now, no record is made.
void Page::OnBoundPlaybackChanged(std::size_t position, HPlayback const& previous)
{
    if (position >= m_entries.size())
        return;
    std::shared_ptr<EntryState> const& entry = *std::next(m_entries.begin(), static_cast<std::ptrdiff_t>(position));
    EntriesChanged();
    if (previous.IsValid())
        if (auto const known = m_changes.find(previous->guid); known != m_changes.end())
            known->second->entries.erase(entry->masterId);
    if (!entry->playback.IsValid())
        return;
    auto const known = m_changes.find(entry->playback->guid);
    if (known != m_changes.end()) {
        known->second->entries[entry->masterId] = entry;
        known->second->mask |= BoundPlaybackChanged;
        return;
    }
    std::shared_ptr<ChangeInfo> const info = NewChangeInfo(BoundPlaybackChanged);
    info->entries[entry->masterId] = entry;
    m_changes.emplace(entry->playback->guid, info);
}

void Page::TimerRefresh()
{
    ChangeMap taken;
    HPage const self(cloud ? cloud->Object(guid) : cloud::HObject<cloud::Object>());
    {
        Os::Key hold(*this);
        // Swapped out under the lock, so a change that is noted while the signals are handled goes
        // into the new map for the next refresh and does not disturb this loop.
        taken.swap(m_changes);
        // The next window indexes the entries as they are then.
        EntriesChanged();
        OnBeginTimerRefresh();
        for (auto const& [id, info] : taken)
            for (auto const& [master, entry] : info->entries)
                OnTimerRefreshPageEntryChangedSignal(self, *entry, info->mask);
        OnEndTimerRefresh();
    }
}

void Page::StaticTimerRefresh()
{
    ForEachPage([](HPage const& page) { page->TimerRefresh(); });
}

// A look at the changes without taking them: the next refresh still reports them all.
std::map<cloud::Guid, std::pair<int, std::vector<std::uint32_t>>> Page::PendingChanges() const
{
    std::map<cloud::Guid, std::pair<int, std::vector<std::uint32_t>>> pending;
    Os::Key hold(*this);
    for (auto const& [id, info] : m_changes) {
        auto& [mask, masters] = pending[id];
        mask = info->mask;
        for (auto const& [master, entry] : info->entries)
            masters.push_back(master);
    }
    return pending;
}

// References.

void Page::Bind(EntryState& entry, unsigned int binding, HPlayback const& playback, std::uint32_t pageId)
{
    Binding& bound = entry.bindings.at(binding);
    // Updated even if the playback stays, since the same playback may now be bound for another
    // page.
    bound.pageId = pageId;
    if (SamePlayback(bound.playback, playback) && bound.playback.IsValid() == playback.IsValid())
        return;
    HPlayback const previous = bound.playback;
    bound.playback = playback;
    // ReassertRefs() compares this number to see whether the bindings moved while it read without
    // the lock.
    ++m_bindEpoch;
    EntriesChanged();
    // All nodes keep the binding, but only the owner counts the reference; otherwise each node
    // would add one of its own.
    if (!IsOwnerBuild())
        return;
    // Added before the old one is removed, so no playback loses its last reference in between on
    // account of the order.
    if (playback.IsValid())
        playback->AddRef(RefType, guid, RefMode);
    if (previous.IsValid())
        previous->RemoveRef(RefType, guid, RefMode);
}

void Page::Unbind(EntryState& entry, unsigned int binding)
{
    Binding& bound = entry.bindings.at(binding);
    // Kept past the Reset(), for the reference to be taken back. The page id, source and flags of
    // the binding stay; ApplyPage() and GatherUntouched() read or replace them.
    HPlayback const previous = bound.playback;
    bound.playback.Reset();
    ++m_bindEpoch;
    EntriesChanged();
    if (previous.IsValid() && IsOwnerBuild())
        previous->RemoveRef(RefType, guid, RefMode);
}

void Page::UnrefPlaybacks(bool notify)
{
    Os::Key hold(*this);
    for (std::shared_ptr<EntryState> const& entry : m_entries)
        for (Binding const& binding : entry->bindings)
            if (binding.playback.IsValid()) {
                binding.playback->RemoveRef(RefType, guid, RefMode);
                if (notify)
                    binding.playback->OnPageChanged();
            }
}

void Page::GarbageCollectPlaybackRefs()
{
    ZubNet::Framework* const lan = ZubNet::Get();
    // Without a LAN the list is empty, and the page's owner then counts as not running.
    GarbageCollectPlaybackRefs(lan ? lan->GetAttributesManager().GetAttributesList(NodeCritical, true)
                                   : std::vector<ZubNet::Node::Attributes>());
}

// Called again and again, it watches the page's owner. While the owner runs, it corrects its own
// counts. Once it is gone, one node clears the references it left behind.
void Page::GarbageCollectPlaybackRefs(std::vector<ZubNet::Node::Attributes> const& critical)
{
    if (IsOwnerBuild()) {
        m_criticalOffline = false;
        ReassertRefs();
        return;
    }
    Gut::DeviceId const owner = DeviceId();
    bool const running = std::any_of(critical.begin(), critical.end(), [&](ZubNet::Node::Attributes const& node) {
        return node.m_runState == Gut::Running && node.GetGuid().GetDeviceId() == owner;
    });
    if (running) {
        m_criticalOffline = false;
        return;
    }
    // True from the start, so an owner that was never seen running is not taken for lost. It
    // becomes false when the owner is seen, and one pass after the loss sets it again, so the
    // release is tried once per loss.
    if (m_criticalOffline)
        return;
    OS_LOG(PageLogContext(), Os::Log::Debug, "Our critical process is offline (or dead)");
    m_criticalOffline = true;
    // One node speaks for all: the running critical process of the lowest
    // guid, so that each count is set once for the whole network.
    Gut::Guid const self = GutApplication::Get()->GetGuid();
    std::set<Gut::Guid> candidates;
    if (IsCritical())
        candidates.insert(self);
    for (ZubNet::Node::Attributes const& node : critical)
        if (node.m_runState == Gut::Running)
            candidates.insert(node.GetGuid());
    // The set is sorted, so its first element is the lowest guid. With no candidate, or another
    // one in front, this node leaves the work to that one.
    if (candidates.empty() || *candidates.begin() != self)
        return;
    ReleaseVanishedRefs();
}

void Page::ReleaseVanishedRefs()
{
    // What the playbacks record of this page, not what this node's
    // bindings say: a copy rebuilt from another show copy may differ.
    for (HPlayback const& playback : PlaybacksOfGroup())
        if (RefsOf(*playback, guid) != 0)
            playback->SetRefCount(RefType, guid, 0, RefMode);
}

// Sets this page's count on every playback to what the bindings really hold, and to 0 where
// nothing is bound. It works in two steps, as the playbacks' own records must be read outside the
// page lock.
void Page::ReassertRefs()
{
    std::set<cloud::Guid> bound;
    std::uint64_t epoch = 0;
    {
        Os::Key hold(*this);
        epoch = m_bindEpoch;
        for (std::shared_ptr<EntryState> const& entry : m_entries)
            for (Binding const& binding : entry->bindings)
                if (binding.playback.IsValid())
                    bound.insert(binding.playback->guid);
    }
    // Counts of this page on playbacks it no longer binds, read without the
    // page lock, which a playback's lock never waits under.
    std::vector<HPlayback> stale;
    for (HPlayback const& playback : PlaybacksOfGroup())
        if (!bound.count(playback->guid) && RefsOf(*playback, guid) != 0)
            stale.push_back(playback);
    Os::Key hold(*this);
    // Every count is set again, whatever this node's copy says: the node
    // that released them while this one was not seen may not have reached
    // it. Sent under the lock, after the messages of the bindings so far.
    std::map<cloud::Guid, std::pair<HPlayback, std::int32_t>> counts;
    for (std::shared_ptr<EntryState> const& entry : m_entries)
        for (Binding const& binding : entry->bindings)
            if (binding.playback.IsValid()) {
                // A playback bound on two masters is counted twice, so its count is set to 2, as
                // two calls of Bind() would have made it.
                auto& [playback, count] = counts[binding.playback->guid];
                playback = binding.playback;
                ++count;
            }
    for (auto const& [id, count] : counts)
        count.first->SetRefCount(RefType, guid, count.second, RefMode);
    // A binding changed meanwhile: the stale counts are looked at again at
    // the next collection.
    if (epoch != m_bindEpoch)
        return;
    for (HPlayback const& playback : stale)
        playback->SetRefCount(RefType, guid, 0, RefMode);
}

void Page::CheckHeldIcon()
{
    for (std::shared_ptr<EntryState> const& entry : m_entries)
        for (Binding const& binding : entry->bindings)
            if (binding.pageId == m_currentPageId && binding.playback.IsValid())
                binding.playback->SetHeld(false);
}

// Tells whether neither of the pages applied by the last build still has the entry. When the
// template is the current page, or could not be found, the current page alone decides.
bool Page::IsEntryDeleted(Lumadex::PageEntry const& entry) const
{
    Os::Key hold(*this);
    if (HoldsEntry(m_currentPage, entry))
        return false;
    if (!m_templatePage)
        return true;
    return !HoldsEntry(m_templatePage, entry);
}

} // namespace pb
