// Console pages: the page's and its messages' wire forms, entry equality,
// and, on a console of a playback cloud over a served show, page selection,
// the watchers of the show's arrays, coalesced change notices and the
// page's references on its playbacks with their collection.

#include "playback/playback/pb_ccontroller.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_page.h"
#include "playback/playback/pb_page_emitter.h"
#include "playback/playback/pb_page_messages.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "lightinglayer/lumadex/show/lumadex_security.h"
#include "system/application/gutapplication.h"
#include "system/os/oslogmanager.h"
#include "system/qorlib/thread_safety.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/lumadex/UserRights.h"
#include "testsupport/playback/ConsoleCloud.h"
#include "testsupport/playback/ScopedControllerGates.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/ScopedProductType.h"
#include "zubnet/node/zubnet_node_attrs.h"

#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The address ends in 0x46, the device byte that PageBytes and ForeignPage take. A page read from
// PageBytes(0x46, ...) therefore has this very id as its DeviceId(), and a node given this id
// counts as that page's owner.
Gut::DeviceId const Foreign(Os::NetworkAdapter::HardwareAddress{0x02, 0x00, 0x00, 0x00, 0x00, 0x46});

// Runs the object's own Write into a memory stream and returns what came out. Comparing these
// bytes, not fields, also pins the order and width of what goes over the wire.
Bytes Written(cloud::Serializable const& serializable)
{
    testsupport::ByteStream out;
    serializable.Write(out);
    return out.Bytes();
}

// A page's wire form: device id, template, current, grand-master guid, the
// two preferences and the preferences object id.
Bytes PageBytes(std::uint8_t device, std::uint32_t templateId, std::uint32_t current, Bytes const& gm,
                std::uint32_t templatePref, std::uint32_t hold, std::uint32_t prefsId)
{
    // Only the last byte of the six-byte hardware address varies, so two pages differ in owner by
    // this one byte.
    Bytes bytes = {0x02, 0x00, 0x00, 0x00, 0x00, device};
    // Words go out high byte first: the shifts 24, 16, 8 and 0 turn 5 into 00 00 00 05. The unset
    // value 0xFFFFFFFF gives four FF bytes whatever the order.
    auto const word = [&](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    // The order of these calls is the wire order and must match what the page reads. The sizes add
    // up to 6 + 4 + 4 + 10 + 4 + 4 + 4 = 36 bytes, which the wire test holds against
    // pb::Page::WireBytes.
    word(templateId);
    word(current);
    bytes.insert(bytes.end(), gm.begin(), gm.end());
    word(templatePref);
    word(hold);
    word(prefsId);
    return bytes;
}

// A guid takes ten bytes, six of device and four of object number. This one, a zero device with
// the number all ones, is what a default PageCheckHeldoverMsg writes for no playback.
Bytes const NoGM = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};

// The test's own page class, as the control library's would be: it records
// what the library calls on it and lets the test fill its entries.
class RecordingPage : public pb::Page {
public:
    using pb::Page::Page;
    // Names only the base in its initializer, so a copy gets a mutex of its own and empty records;
    // nothing that was recorded on the source page shows up in the copy.
    RecordingPage(RecordingPage const& other) : pb::Page(other) {}

    // One entry notice as the tests compare it: which master, and the mask of what changed. The
    // defaulted equality lets whole vectors of signals be compared, order included.
    struct Signal {
        std::uint32_t masterId;
        int mask;
        bool operator==(Signal const&) const = default;
    };

    // Notes the target, then runs the real change. Each call is noted, also one the base then
    // ignores as stale or answers by its fast path, so Changes() counts the changes asked for and
    // begun, not the pages built.
    void DoPageChange(Comm::ObjectId target, Comm::version_num version, bool notifyTracking, bool applyFader) override
    {
        {
            // The inner block gives the lock up before the base runs. The base may come back into
            // this class, as when page 0 moves on to another page, and the nested call takes the
            // same lock again.
            qor::checked_lock hold(m_calls);
            m_changes.push_back(target);
        }
        pb::Page::DoPageChange(target, version, notifyTracking, applyFader);
    }
    bool HandleMessage(cloud::HMessage<cloud::Message> const& message) override
    {
        // Keeps the bytes of each page request or announcement that reaches this page, before the
        // base handles it. A request for the owner and an announcement both land here; byte 8, the
        // to-owner flag, tells them apart.
        if (message.IsValid() && message->id == pb::MsgChangePage) {
            qor::checked_lock hold(m_calls);
            m_sent.push_back(Written(*message));
        }
        return pb::Page::HandleMessage(message);
    }
    // The three refresh hooks write plain members without m_calls. They rely on the page lock and
    // on the refresh's thread, so a test reads these members only after its own TimerRefresh() has
    // returned.
    void OnBeginTimerRefresh() override { ++begins; }
    void OnTimerRefreshPageEntryChangedSignal(pb::HPage const&, pb::PageEntry const& entry, int mask) override
    {
        refreshed.push_back(Signal{entry.masterId, mask});
    }
    void OnEndTimerRefresh() override { ++ends; }
    void ReleaseFlashState(pb::HPlayback& playback) override
    {
        qor::checked_lock hold(m_calls);
        // An empty handle is recorded as the invalid guid instead of being dropped, so a release
        // of nothing would still show up in Released().
        m_released.push_back(playback.IsValid() ? playback->guid : cloud::Guid::Invalid);
    }
    void OnPageEntryChanged(pb::PageEntry const& entry, int mask) override
    {
        qor::checked_lock hold(m_calls);
        m_entryChanges.push_back(Signal{entry.masterId, mask});
    }

    // An entry of surface and master index whose binding takes the playback.
    std::size_t AddEntry(int surface, unsigned int master, pb::HPlayback const& playback,
                         unsigned int binding = CurrentBinding)
    {
        // Os::Key holds the page's own lock: the entries and the current page id are read and
        // changed below, while refreshes and watchers may be working on the same page.
        Os::Key hold(*this);
        auto entry = std::make_shared<EntryState>();
        entry->surfaceIndex = surface;
        entry->masterIndex = master;
        // The id is the surface number in bits 12 and up plus the master index moved up by two:
        // surface 1, master 3 gives 0x1005, and surface 2, master 0 gives 0x2002.
        entry->masterId = pb::Console::MakeMasterId(surface, static_cast<int>(master));
        Bind(*entry, binding, playback, m_currentPageId);
        // The entry's active playback is taken from the current binding, whichever binding was
        // just filled. After AddEntry(1, 2, b, PendingBinding) the entry has b waiting and no
        // active playback.
        entry->playback = entry->bindings[CurrentBinding].playback;
        m_entries.push_back(entry);
        // The index is the handle that Rebind takes. It fits only while the list is not rebuilt,
        // so a page change in between makes it meaningless. An entry is appended without a search
        // for one of the same master.
        return m_entries.size() - 1;
    }
    // Puts another playback into one binding of an existing entry, or empties the binding if the
    // handle is invalid. Bind and Unbind, not a plain assignment, do this, because they keep the
    // page's references on its playbacks in step.
    void Rebind(std::size_t position, unsigned int binding, pb::HPlayback const& playback)
    {
        Os::Key hold(*this);
        // The position is not checked, so it must come from AddEntry or name an entry known to
        // exist.
        EntryState& entry = **std::next(m_entries.begin(), static_cast<std::ptrdiff_t>(position));
        if (playback.IsValid())
            Bind(entry, binding, playback, m_currentPageId);
        else
            Unbind(entry, binding);
        // Must follow the binding change, or the entry would go on naming the playback it had
        // before.
        entry.playback = entry.bindings[CurrentBinding].playback;
    }
    void OffAnyPage()
    {
        Os::Key hold(*this);
        // Moves only the directory position to no page; the page that is built stays as it is.
        // CyclePage is then tested from a place that is not in the directory.
        PositionDirectory(NoPage);
    }
    std::uint32_t AtDirectory() const
    {
        Os::Key hold(*this);
        return DirectoryId();
    }

    // The readers return copies made under m_calls, so a test can poll and compare them while the
    // delivery thread or a watcher is still recording.
    std::vector<std::uint32_t> Changes() const
    {
        qor::checked_lock hold(m_calls);
        return m_changes;
    }
    std::vector<Bytes> Sent() const
    {
        qor::checked_lock hold(m_calls);
        return m_sent;
    }
    std::vector<cloud::Guid> Released() const
    {
        qor::checked_lock hold(m_calls);
        return m_released;
    }
    std::vector<Signal> EntryChanges() const
    {
        qor::checked_lock hold(m_calls);
        return m_entryChanges;
    }
    // Empties the four lists guarded by m_calls. The counts and signals of the timer refresh are
    // left alone and have to be cleared or compared by the test itself.
    void ClearCalls()
    {
        qor::checked_lock hold(m_calls);
        m_changes.clear();
        m_sent.clear();
        m_released.clear();
        m_entryChanges.clear();
    }

    // Under the page lock, on the refresh's thread.
    int begins = 0;
    int ends = 0;
    std::vector<Signal> refreshed;

    static cloud::ObjectFactory& Factory()
    {
        // The local static is built once, at the first call, and lives until the program ends, so
        // the returned reference stays good for every page.
        static cloud::StdObjectFactory<RecordingPage> factory;
        return factory;
    }

private:
    // Mutable, so that the const readers above can take it.
    mutable qor::checked_mutex m_calls;
    std::vector<std::uint32_t> m_changes GUT_GUARDED_BY(m_calls);
    std::vector<Bytes> m_sent GUT_GUARDED_BY(m_calls);
    std::vector<cloud::Guid> m_released GUT_GUARDED_BY(m_calls);
    std::vector<Signal> m_entryChanges GUT_GUARDED_BY(m_calls);
};

using HRecordingPage = cloud::HObject<RecordingPage>;

// Outside a cloud, as a copy is read before it is linked.
std::unique_ptr<RecordingPage> ReadPage(Bytes const& bytes)
{
    // No cloud and no group: the page is only read and owned by the caller's pointer, and is never
    // pushed. What needs a cloud, such as finding the grand-master playback by its guid, stays
    // unresolved.
    auto page = std::make_unique<RecordingPage>(nullptr, cloud::NoGroup);
    testsupport::ByteStream in(bytes);
    page->Read(in);
    // An EXPECT, since an ASSERT cannot leave a function that returns a value. On a bad stream the
    // caller still gets the half-read page and goes on.
    EXPECT_TRUE(in.igood());
    return page;
}

// Reads a page from bytes, writes it again and compares. One sample has ordinary ids and no grand
// master, the other has nearly everything unset but a grand-master guid. That guid must survive
// the round trip even though the handle finds no playback outside a cloud.
TEST(PageWireTest, ThePageIsThirtySixBytesAndReadsBackWhole)
{
    Bytes const gm = {0x02, 0x00, 0x00, 0x00, 0x00, 0x46, 0x00, 0x00, 0x00, 0x09};
    for (Bytes const& bytes : {PageBytes(0x46, 2, 5, NoGM, 2, 1, 5),
                               PageBytes(0x47, 0xFFFFFFFF, 0xFFFFFFFF, gm, 0xFFFFFFFF, 0, 0xFFFFFFFF)}) {
        ASSERT_EQ(bytes.size(), pb::Page::WireBytes);
        std::unique_ptr<RecordingPage> const page = ReadPage(bytes);
        EXPECT_EQ(Written(*page), bytes);
        EXPECT_FALSE(page->GMPlayback().IsValid());
    }
    // Template page 2, template preference 3, current 5, hold mode 1 and preferences id 7 all
    // differ, so two fields swapped in the reader cannot pass unseen.
    std::unique_ptr<RecordingPage> const page = ReadPage(PageBytes(0x46, 2, 5, NoGM, 3, 1, 7));
    EXPECT_EQ(page->DeviceId(), Foreign);
    EXPECT_EQ(page->TemplatePageId(), 2u);
    EXPECT_EQ(page->CurrentPageId(), 5u);
    EXPECT_EQ(page->TemplatePagePref(), 3u);
    EXPECT_EQ(page->HoldModePref(), 1u);
    EXPECT_EQ(page->PrefsObjectId(), 7u);

    // With 35 of 36 bytes the last word cannot be read in full. The failure shows in the stream's
    // state, which a reader of pages has to check, and not in a return value of Read.
    Bytes shortOne = PageBytes(0x46, 2, 5, NoGM, 2, 1, 5);
    shortOne.pop_back();
    RecordingPage copy(nullptr, cloud::NoGroup);
    testsupport::ByteStream in(shortOne);
    copy.Read(in);
    EXPECT_FALSE(in.igood());
}

// An unset id is 0xFFFFFFFF. Two unset ids are equal to each other, yet the page is not on its
// template page; this is the first case, and a bare comparison of the ids would get it wrong.
TEST(PageWireTest, OnTemplatePageOnlyWhenBothIdsAreSetAndEqual)
{
    struct Case {
        std::uint32_t templateId;
        std::uint32_t current;
        bool onTemplate;
    };
    for (Case const& c : {Case{0xFFFFFFFF, 0xFFFFFFFF, false}, Case{5, 0xFFFFFFFF, false}, Case{0xFFFFFFFF, 5, false},
                          Case{4, 5, false}, Case{5, 5, true}})
        EXPECT_EQ(ReadPage(PageBytes(0x46, c.templateId, c.current, NoGM, 0, 0, 0))->OnTemplatePage(), c.onTemplate)
            << c.templateId << " " << c.current;
}

TEST(PageWireTest, TheChangePageMessageIsTwentyFourBytesAndAnyNonZeroFlagIsTrue)
{
    // Target 5, version 0, then the four flags to-owner, notify-tracking, apply-fader and settled
    // as 1, 0, 1, 0, then template preference 2, hold mode 1 and preferences id 5: 4 + 4 + 4 + 12
    // = 24 bytes.
    Bytes const request = {0, 0, 0, 5, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 5};
    pb::ChangePageMsg read;
    testsupport::ByteStream in(request);
    read.Read(in);
    ASSERT_TRUE(in.igood());
    EXPECT_EQ(read.m_target, 5u);
    EXPECT_EQ(static_cast<std::uint32_t>(read.m_version), 0u);
    EXPECT_TRUE(read.m_toOwner);
    EXPECT_FALSE(read.m_notifyTracking);
    EXPECT_TRUE(read.m_applyFader);
    EXPECT_FALSE(read.m_settled);
    EXPECT_EQ(read.m_templatePref, 2u);
    EXPECT_EQ(read.m_holdPref, 1u);
    EXPECT_EQ(read.m_prefsId, 5u);
    EXPECT_EQ(Written(read), request);
    ASSERT_EQ(request.size(), pb::ChangePageMsg::WireBytes);

    // The flags are the bytes 8 to 11. A 2 in each reads as true and is written back as 1, so a
    // message that is read and sent on need not be the same byte for byte.
    Bytes twos = request;
    for (std::size_t flag = 8; flag < 12; ++flag)
        twos[flag] = 2;
    pb::ChangePageMsg all;
    testsupport::ByteStream allIn(twos);
    all.Read(allIn);
    EXPECT_TRUE(all.m_toOwner && all.m_notifyTracking && all.m_applyFader && all.m_settled);
    Bytes ones = request;
    for (std::size_t flag = 8; flag < 12; ++flag)
        ones[flag] = 1;
    EXPECT_EQ(Written(all), ones);

    Bytes shortOne(request.begin(), request.end() - 1);
    pb::ChangePageMsg cut;
    testsupport::ByteStream cutIn(shortOne);
    cut.Read(cutIn);
    EXPECT_FALSE(cutIn.igood());
}

TEST(PageWireTest, TheHeldOverCheckCarriesTheGuidInTenBytes)
{
    // A default message carries no playback, written as the zero device and the number 0xFFFFFFFF.
    EXPECT_EQ(Written(pb::PageCheckHeldoverMsg()), NoGM);
    Bytes const some = {0x02, 0, 0, 0, 0, 0x46, 0, 0, 0x01, 0x02};
    pb::PageCheckHeldoverMsg read;
    testsupport::ByteStream in(some);
    read.Read(in);
    ASSERT_TRUE(in.igood());
    EXPECT_EQ(read.m_playback, cloud::Guid(Foreign, 0x102));
    EXPECT_EQ(Written(read), some);
}

TEST(PageWireTest, EntriesAreEqualBySurfaceMasterKindAndPlayback)
{
    // Starts from two equal entries and sets b back to a before each change, so that every
    // inequality comes from the one field just altered.
    pb::PageEntry a;
    a.surfaceIndex = 1;
    a.masterIndex = 3;
    pb::PageEntry b = a;
    EXPECT_TRUE(a == b);
    b.masterIndex = 4;
    EXPECT_FALSE(a == b);
    b = a;
    b.kind = 1;
    EXPECT_FALSE(a == b);
    b = a;
    b.surfaceIndex = 2;
    EXPECT_FALSE(a == b);
}

// Pages 1 to 6 in a served show with its directory, the operator user 5
// whose preferences name template page 2 and the hold option, and a console
// of the test's page class. The show has no playback sources or master
// descriptors: their watchers wait for arrays that never open.
class PageCloudTest : public ::testing::Test {
protected:
    // The zone the user may execute in once SetUp is done. Pages as stored by the fixture can be
    // shown by this user; PageZone(id, 2) takes that right away from a page.
    static constexpr unsigned int Zone = Lumadex::Page::DefaultZone;

    // The three arrays are statics that would outlive the test. This body runs before the members
    // are destroyed, so the statics let go of the database before m_cloud and m_arrays are taken
    // down, and the next test starts without them.
    ~PageCloudTest() override
    {
        Lumadex::PublicDirectory::parray = {};
        Lumadex::Page::parray = {};
        Lumadex::Preferences::parray = {};
    }

    // The order matters: the cloud must run before the user and the arrays are set up, the pages,
    // directory and preferences must be stored before the page loads its preferences, and the
    // rights are narrowed last, after all this setup work.
    void SetUp() override
    {
        // GTEST_SKIP and the ASSERTs leave only this function. A fixture derived from this one has
        // to ask whether setup was skipped or failed before it goes on.
        if (!m_cloud.Error().empty())
            GTEST_SKIP() << m_cloud.Error();
        // The log context is touched before the mask for PB.Page is widened to all levels. Many
        // tests count the page's debug messages and would find none with the level masked out.
        pb::PageLogContext();
        m_debug.emplace("PB.Page", Os::Log::All);
        // The console makes its page through this function, so its page is a RecordingPage. The
        // conversion to HRecordingPage further down depends on that.
        ASSERT_TRUE(m_cloud.Start([]() -> pb::Page* { return new RecordingPage(); }));
        m_user = Security::GetCurrentUser(throw_on);
        // The page's show arrays in a database of this node's own, made once
        // the node runs: the security of the console's show needs no
        // library. The watchers not open yet are built at the first change.
        m_arrays = new testsupport::MemoryDatabase(0, false);
        // Three arrays are enough: array 1 holds the page directory, the other two the pages and
        // the preferences. Each schema is registered before Initialize is called on the database.
        for (unsigned int array : {1u, Lumadex::Page::ArrayId, Lumadex::Preferences::ArrayId}) {
            Comm::SchemaRef const schema(new Comm::Schema(array, L"array"));
            schema->SetArchiveSize(0x10000);
            schema->SetSimpleIdMapper(0);
            m_arrays->RegisterSchema(schema);
        }
        ASSERT_TRUE(m_arrays->Initialize(Task::NullProgress));
        Lumadex::PublicDirectory::parray = m_arrays->GetArray(1);
        Lumadex::Page::parray = m_arrays->GetArray(Lumadex::Page::ArrayId);
        Lumadex::Preferences::parray = m_arrays->GetArray(Lumadex::Preferences::ArrayId);
        for (unsigned int id = 1; id <= 6; ++id) {
            auto* page = new Lumadex::Page();
            page->name = (L"page " + std::to_wstring(id)).c_str();
            Store(Lumadex::Page::ArrayId, id, page);
        }
        // Stored after the pages it refers to. The tests that need another order or a shorter list
        // replace this object.
        ListPages({1, 2, 3, 4, 5, 6});
        SetPrefs(2, Lumadex::PageChangeOptions_HoldoverIfActive);
        m_page = HRecordingPage(m_cloud.Console()->GetPage());
        ASSERT_TRUE(m_page.IsValid());
        // This node owns the console's page and so builds it itself. Most tests below read the
        // result right after ChangePage without waiting, which holds for the owner only.
        ASSERT_TRUE(m_page->IsOwnerBuild());
        m_page->loadPrefs();
        ExecuteOn(Zone);
    }

    // Replaces the whole directory. The ids keep the order given here, and CyclePage walks that
    // order, so the list decides what next and previous mean.
    void ListPages(std::vector<unsigned int> const& ids)
    {
        auto* directory = new Lumadex::PageDirectory();
        for (unsigned int id : ids)
            directory->directory.m_list.emplace_back(Lumadex::Page::ArrayId, id);
        Store(1, Lumadex::Page::DirectoryObject, directory);
    }
    // Stored under the current user's id, where the page looks for its preferences. The object is
    // new each time, so both settings are always replaced together. A watcher may react to the
    // store by itself; HoldMode loads the preferences at once instead.
    void SetPrefs(unsigned int templatePage, Lumadex::PageChangeOptions option)
    {
        auto* prefs = new Lumadex::Preferences();
        prefs->playbackDefault.templatePageId = Lumadex::PageId(templatePage);
        prefs->playbackDefault.pageChangeOption = option;
        Store(Lumadex::Preferences::ArrayId, m_user, prefs);
    }
    // Added, or in place of what the array holds under the id.
    void Store(unsigned int array, unsigned int id, Comm::Object* object)
    {
        Comm::ArrayRef const stored = m_arrays->GetArray(array);
        ASSERT_TRUE(stored);
        // An object already stored is updated, not added again. The new one takes over the old
        // sequence and version first, so that the array sees it as the successor; the update then
        // raises the version, on which the tests of versions count.
        if (Comm::ObjectRef<Comm::Object> const current = stored->GetObject(id, throw_off)) {
            object->SetSequence(current->GetSequence());
            object->SetVersion(current->GetVersion());
            ASSERT_TRUE(stored->UpdateObject(id, Comm::ObjectRef<Comm::Object>(object), throw_off));
            return;
        }
        // The id is set by the caller, not handed out by the array, because the tests name pages
        // by fixed numbers. On either path the raw pointer goes into an ObjectRef, so callers must
        // not delete or reuse it.
        Comm::object_reference at;
        at.id = id;
        ASSERT_TRUE(stored->AddObject(at, Comm::ObjectRef<Comm::Object>(object), throw_off));
    }
    // A stored page edited: its name changes.
    void EditPage(unsigned int id)
    {
        Comm::ConstObjectRef<Lumadex::Page> const stored(Lumadex::Page::parray->GetObject(id, throw_on));
        // The stored object is shared and const, so a copy is changed and stored in its place.
        // Each edit adds one apostrophe: page 5 becomes page 5' and then page 5''.
        auto* edited = new Lumadex::Page(*stored);
        edited->name = (edited->name + L"'").c_str();
        Store(Lumadex::Page::ArrayId, id, edited);
    }
    void PageZone(unsigned int id, unsigned int zone)
    {
        Comm::ConstObjectRef<Lumadex::Page> const stored(Lumadex::Page::parray->GetObject(id, throw_on));
        auto* edited = new Lumadex::Page(*stored);
        // The old zones are dropped first, so the page ends up in the given zone alone. Since this
        // is an ordinary store, it also reaches the watchers like any other edit of the page.
        edited->zoneset = Lumadex::ZoneSet();
        edited->zoneset.Add(zone);
        Store(Lumadex::Page::ArrayId, id, edited);
    }
    // A page of another console, pushed from here.
    HRecordingPage ForeignPage(std::uint8_t device, std::uint32_t current)
    {
        // The page joins this process's cloud but carries another device id, so IsOwnerBuild() is
        // false for it. It starts with the given current page, no template page and no template
        // preference, which lets a test see that a request's preferences came from the show.
        auto* page = new RecordingPage(pb::Cloud(), pb::GroupPage);
        testsupport::ByteStream in(PageBytes(device, 0xFFFFFFFF, current, NoGM, 0xFFFFFFFF, 0, m_user));
        page->Read(in);
        return HRecordingPage(pb::Cloud()->Push(page, cloud::Cloud::DirectMode, true, false));
    }
    std::size_t Logged(std::string const& text) const { return m_log->Count(Os::Log::Debug, text); }
    // The current user may execute items of the zone alone.
    void ExecuteOn(unsigned int zone)
    {
        Lumadex::ZoneSet zones;
        zones.Add(zone);
        m_rights.Set(Lumadex::ACCESS_EXECUTE, zones);
    }
    static std::int32_t Refs(pb::HPlayback const& playback, cloud::Guid const& page)
    {
        // Asks for the references one page holds, and gives 0 both if no page holds the playback
        // and if only others do. RefCount(RefType) is a different number: it counts the pages, so
        // a page with four references still counts as 1 there.
        pb::Playback::RefMap const refs = playback->Refs();
        auto const type = refs.find(pb::Page::RefType);
        if (type == refs.end())
            return 0;
        auto const holder = type->second.find(page);
        return holder == type->second.end() ? 0 : holder->second;
    }
    static ZubNet::Node::Attributes Running(Gut::Guid const& guid)
    {
        // Only the guid and the run state are filled in, for the list of nodes given to
        // GarbageCollectPlaybackRefs.
        ZubNet::Node::Attributes node;
        node.m_guid = guid;
        node.m_runState = Gut::Running;
        return node;
    }

    // One show entry of a fixture page: a playback of array 2 (0 a grand
    // master group) on a master of a surface.
    struct Show {
        Lumadex::SurfaceType type;
        unsigned int surface;
        unsigned int master;
        unsigned int item;
    };
    static Lumadex::PlayBackDescriptor DescriptorOf(unsigned int item)
    {
        // Item 0 is kept for the group descriptor, so a table of cases can ask for a grand master
        // without a further field. All other items are taken from array 2.
        if (item != 0)
            return pb::MakeDescriptor(2, item);
        Lumadex::PlayBackDescriptor gm;
        gm.Init(Lumadex::PlayBackType_Group);
        gm.item = Lumadex::ShowItemId(9, 0xFFFF);
        return gm;
    }
    void SetEntries(unsigned int id, std::vector<Show> const& shows)
    {
        // Works on a copy of the stored page, so its name and zones stay while its entries are
        // replaced as a whole. If the page is the one being shown, the store alone makes the owner
        // reload it.
        auto* stored =
            new Lumadex::Page(*Comm::ConstObjectRef<Lumadex::Page>(Lumadex::Page::parray->GetObject(id, throw_on)));
        stored->pageEntries.clear();
        for (Show const& show : shows) {
            auto* entry = new Lumadex::PageEntry();
            entry->playbackDescriptor = DescriptorOf(show.item);
            entry->surfaceType = show.type;
            entry->surfaceNumber = show.surface;
            entry->masterIndex = show.master;
            stored->pageEntries.push_back(entry);
        }
        Store(Lumadex::Page::ArrayId, id, stored);
    }
    // An entry as the tests read it: where, its active and waiting
    // playbacks' items (0 none) and its flags.
    struct Row {
        int surface;
        unsigned int master;
        unsigned int kind;
        unsigned int item;
        // The defaults keep the tables short: {1, 0, 0, 31} is surface 1, master 0, kind 0,
        // playing item 31, with nothing waiting and no flag set.
        unsigned int waiting = 0;
        bool fromTemplate = false;
        bool held = false;
        bool heldOver = false;
        bool operator==(Row const&) const = default;
    };
    static unsigned int ItemOf(pb::HPlayback const& playback)
    {
        // Returns 0 for an empty handle, so the tests must not use 0 as the item of a real
        // playback.
        return playback.IsValid() ? playback->Descriptor().item.GetObjectId() : 0;
    }
    // The entries a show page filled: the grand master's own entries, with
    // nothing in bindings 0 and 1, are left out.
    std::vector<Row> Rows() const
    {
        std::vector<Row> rows;
        for (auto const& entry : m_page->EntryList())
            if (entry->bindings[pb::Page::CurrentBinding].playback.IsValid() ||
                entry->bindings[pb::Page::PendingBinding].playback.IsValid() ||
                !entry->bindings[pb::Page::GMBinding].playback.IsValid())
                rows.push_back(Row{entry->surfaceIndex, entry->masterIndex, entry->kind, ItemOf(entry->playback),
                                   ItemOf(entry->bindings[pb::Page::PendingBinding].playback), entry->fromTemplate,
                                   entry->held, entry->heldOver});
        // Sorted by surface, then master, so that the expected rows do not depend on the order in
        // which a build filled the list.
        std::sort(rows.begin(), rows.end(), [](Row const& a, Row const& b) {
            return std::pair(a.surface, a.master) < std::pair(b.surface, b.master);
        });
        return rows;
    }
    void HoldMode(Lumadex::PageChangeOptions option)
    {
        // Loads the preferences directly instead of waiting for the watcher, so the next
        // ChangePage surely uses the option. The template preference is put back to page 2 each
        // time.
        SetPrefs(2, option);
        m_page->loadPrefs();
        ASSERT_EQ(m_page->HoldModePref(), static_cast<std::uint32_t>(option));
    }

    // Members are destroyed in reverse order, so the database, declared first, goes after the
    // cloud and after the page handle, which is declared last. Keep this order when adding
    // members.
    qor::counted_ref<testsupport::MemoryDatabase> m_arrays;
    testsupport::ConsoleCloud m_cloud;
    unsigned int m_user = 0;
    testsupport::ScopedLogRecorder m_log{"page"};
    std::optional<testsupport::ScopedLogMask> m_debug;
    // Starts with a full zone set so that SetUp is not held up by rights; ExecuteOn(Zone) narrows
    // it to one zone at the end.
    testsupport::ScopedUserRights m_rights{Lumadex::ZoneSet(16, true)};
    HRecordingPage m_page;
};

// A page owned elsewhere does not build when asked to change. It sends the owner a request with
// what the owner needs, and keeps its own page until the owner announces the change.
TEST_F(PageCloudTest, ANonOwnersRequestCarriesTheUsersPreferencesAndChangesNothingHere)
{
    HRecordingPage const foreign = ForeignPage(0x46, 3);
    ASSERT_TRUE(foreign.IsValid());
    ASSERT_FALSE(foreign->IsOwnerBuild());
    foreign->ChangePage(5, false, true);
    ASSERT_TRUE(testsupport::Eventually([&] { return foreign->Sent().size() == 1; }, 5000, 5));
    // The last word is the user's id, high byte first. Only its low 16 bits are filled in here,
    // which is enough for a user number below 65536.
    Bytes const user = {0, 0, static_cast<std::uint8_t>(m_user >> 8), static_cast<std::uint8_t>(m_user)};
    // Target 5, no version, flags to-owner and apply-fader, then template page 2 and hold option
    // 1. The foreign page was pushed with no template preference and hold 0, so these two must
    // come from the user's stored preferences.
    Bytes expected = {0, 0, 0, 5, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 1};
    expected.insert(expected.end(), user.begin(), user.end());
    EXPECT_EQ(foreign->Sent()[0], expected);
    EXPECT_EQ(foreign->CurrentPageId(), 3u);
    EXPECT_TRUE(foreign->Changes().empty());
    EXPECT_FALSE(foreign->Settled());

    // The page already current, and a page the user may not execute, send
    // nothing.
    foreign->ChangePage(3, false, true);
    // The user executes in Zone only, so moving page 4 to zone 2 takes away the right to show it.
    PageZone(4, 2);
    foreign->ChangePage(4, false, true);
    // Nothing can be waited for when nothing should come, so a message sent by mistake gets 100 ms
    // to arrive before the count is checked again.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(foreign->Sent().size(), 1u);
}

TEST_F(PageCloudTest, TheOwnerBuildsItsOwnRequestAndAnnouncesIt)
{
    m_page->ChangePage(4, true, true);
    // Read without waiting: the owner has built the page by the time ChangePage returns. Only the
    // announcement travels through the cloud and has to be waited for.
    ASSERT_EQ(m_page->Changes(), std::vector<std::uint32_t>{4});
    EXPECT_EQ(m_page->CurrentPageId(), 4u);
    EXPECT_EQ(m_page->TemplatePageId(), 2u);
    EXPECT_EQ(m_page->Name(), qor::gstring(L"page 4"));
    // The announcement comes back here, where the owner does not replay it.
    ASSERT_TRUE(testsupport::Eventually([&] { return m_page->Sent().size() == 1; }, 5000, 5));
    // Byte 8 is the to-owner flag, after the target and version words. Were it set, the message
    // would be a request; the unchanged count of changes below shows that the owner did not build
    // a second time.
    EXPECT_EQ(m_page->Sent()[0][8], 0) << "an announcement is not addressed to the owner";
    EXPECT_EQ(m_page->Changes().size(), 1u);
}

// Each case sets up a directory, the denied pages and a starting point, then makes one step. In
// {1, 2, 3} from 1 forward, page 2 is the template and is passed over, so 3 is asked for; in {1,
// 3, 4} from 1 with 3 denied the step lands on 4.
TEST_F(PageCloudTest, CyclePageWalksTheDirectoryWrappingAndSkipping)
{
    struct Case {
        char const* name;
        std::vector<unsigned int> listed;
        unsigned int start; // 0 for off any page
        bool forward;
        std::vector<unsigned int> denied;
        bool asked;
        unsigned int target;
    };
    // The template page in effect is 2.
    std::vector<Case> const cases = {
        {"forward", {1, 3, 4}, 3, true, {}, true, 4},
        {"wraps forward", {1, 3, 4}, 4, true, {}, true, 1},
        {"back", {1, 3, 4}, 3, false, {}, true, 1},
        {"wraps back", {1, 3, 4}, 1, false, {}, true, 4},
        {"skips the template", {1, 2, 3}, 1, true, {}, true, 3},
        {"skips no right", {1, 3, 4}, 1, true, {3}, true, 4},
        {"only the template besides", {1, 2}, 1, true, {}, false, 0},
        {"one page", {3}, 3, true, {}, false, 0},
        {"from off any page", {4, 5}, 0, true, {}, true, 4},
        {"off any page, none allowed", {2, 3}, 0, false, {3}, false, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ListPages(c.listed);
        // All six pages are rewritten in each case, so a page denied in the case before gets its
        // zone back.
        for (unsigned int id = 1; id <= 6; ++id)
            PageZone(id, std::count(c.denied.begin(), c.denied.end(), id) ? 2 : Zone);
        // Goes straight to DoPageChange, which makes the start independent of the user's rights. A
        // case that starts off any page is first put on page 6 and then has its directory position
        // taken away.
        m_page->DoPageChange(c.start ? c.start : 6, Comm::version_num(0), false, false);
        if (!c.start)
            m_page->OffAnyPage();
        // Cleared only now, because the page edits and the start itself may already have caused
        // changes and messages that do not belong to the step under test.
        m_page->ClearCalls();
        m_log->Clear();
        EXPECT_EQ(m_page->CyclePage(c.forward), c.asked);
        EXPECT_EQ(m_page->Changes(), c.asked ? std::vector<std::uint32_t>{c.target} : std::vector<std::uint32_t>{});
        EXPECT_EQ(m_log->Count(Os::Log::Warning, "CyclePage(): failed! Network Error."), 0u);
        // If no page is allowed the search has gone round the directory, and it must end where it
        // started, or the next step would begin at another page. A case without a starting page
        // has nothing to compare.
        if (!c.asked && c.start) {
            EXPECT_EQ(m_page->AtDirectory(), c.start) << "back where it began";
        }
    }
}

// Every page on page 5 hears of the edit, but only the owner's page rebuilds. The foreign pages
// neither build nor send a request; they set their update event for whoever waits on the show.
TEST_F(PageCloudTest, AnEditOfTheCurrentPageReloadsItOnceOnItsOwner)
{
    m_page->ChangePage(5, false, false);
    ASSERT_EQ(m_page->TemplatePageId(), 2u);
    // Three more consoles' pages on the same page.
    std::vector<HRecordingPage> const others = {ForeignPage(0x46, 5), ForeignPage(0x47, 5), ForeignPage(0x48, 5)};
    // Earlier stores may have left the events set, so they are reset before the edit that is to
    // set them.
    for (HRecordingPage const& other : others)
        other->PageUpdateEvent().Reset();
    m_page->ClearCalls();
    m_log->Clear();

    EditPage(5);
    std::string const current =
        "Comm transponder notified current page has been updated, reloading page... current == 5";
    // Four messages: one from the console's own page and one from each of the three foreign pages.
    // The pause below would let a second callback show itself.
    ASSERT_TRUE(testsupport::Eventually([&] { return Logged(current) == 4; }, 5000, 5));
    ASSERT_TRUE(testsupport::Eventually([&] { return m_page->Changes().size() == 1; }, 5000, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Logged(current), 4u) << "one callback per page";
    EXPECT_EQ(m_page->Changes(), std::vector<std::uint32_t>{5});
    for (HRecordingPage const& other : others) {
        EXPECT_TRUE(other->Changes().empty());
        EXPECT_TRUE(other->Sent().empty()) << "no reload request from a node that sees the change itself";
        EXPECT_TRUE(other->PageUpdateEvent().Wait(0));
    }

    // Another page only wakes the pages that wait for the show.
    for (HRecordingPage const& other : others)
        other->PageUpdateEvent().Reset();
    m_page->PageUpdateEvent().Reset();
    m_page->ClearCalls();
    // Page 4 is neither current (5) nor template (2), so no page has to be rebuilt. The foreign
    // pages are still woken, as they may be waiting for just this page, while the owner's event
    // stays unset.
    EditPage(4);
    ASSERT_TRUE(testsupport::Eventually([&] { return others[0]->PageUpdateEvent().Wait(0); }, 5000, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(m_page->Changes().empty());
    EXPECT_FALSE(m_page->PageUpdateEvent().Wait(0));
}

// The template page is part of what is built, so a new template preference rebuilds the current
// page at once. The hold option matters only at the next change and is just stored.
TEST_F(PageCloudTest, TheTemplatePreferenceReloadsAndTheHoldOptionDoesNot)
{
    m_page->ChangePage(5, false, false);
    m_page->ClearCalls();
    SetPrefs(5, Lumadex::PageChangeOptions_HoldoverIfActive);
    ASSERT_TRUE(testsupport::Eventually([&] { return m_page->TemplatePageId() == 5; }, 5000, 5));
    EXPECT_EQ(m_page->Changes(), std::vector<std::uint32_t>{5});
    EXPECT_TRUE(m_page->OnTemplatePage());

    m_page->ClearCalls();
    SetPrefs(5, Lumadex::PageChangeOptions_ReleaseAll);
    ASSERT_TRUE(testsupport::Eventually([&] { return m_page->HoldModePref() == 0; }, 5000, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(m_page->Changes().empty());

    // On its template page an edit logs both lines, the current first, and
    // reloads once.
    m_log->Clear();
    EditPage(5);
    ASSERT_TRUE(testsupport::Eventually([&] { return m_page->Changes().size() == 1; }, 5000, 5));
    std::vector<std::string> lines;
    for (std::string const& text : m_log->Texts())
        if (text.rfind("Comm transponder notified", 0) == 0)
            lines.push_back(text);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Comm transponder notified current page has been updated, reloading page... current == 5",
                         "Comm transponder notified template page has been updated, reloading page... template == 5"}));
}

// Notices are gathered between refreshes and given out once for each master. A playback on three
// masters gives three signals in ascending master id, not in the order of the entries, and a
// playback on no master gives none.
TEST_F(PageCloudTest, ChangesCoalesceUntilTheRefreshAndComeOutInMasterOrder)
{
    pb::HPlayback const a = pb::Playback::FindOrCreate(2, 1, false);
    pb::HPlayback const alone = pb::Playback::FindOrCreate(2, 2, false);
    ASSERT_TRUE(a.IsValid() && alone.IsValid());
    m_page->AddEntry(2, 0, a);
    std::size_t const onMaster3 = m_page->AddEntry(1, 3, a);
    m_page->AddEntry(1, 4, a);
    // This first refresh uses up whatever adding the entries left pending, so that the signals
    // below come from the notices alone.
    m_page->TimerRefresh();
    m_page->refreshed.clear();

    m_page->NotifyChanged(a, pb::Playback::NotifyFaderMoved);
    m_page->NotifyChanged(a, pb::Playback::NotifyStyleChanged);
    m_page->NotifyChanged(alone, pb::Playback::NotifyFaderMoved);
    m_page->TimerRefresh();
    // The two notices are merged into one mask: 8 for the moved fader and 32 for the style give
    // 40.
    EXPECT_EQ(m_page->refreshed, (std::vector<RecordingPage::Signal>{{0x1005, 40}, {0x1006, 40}, {0x2002, 40}}));
    EXPECT_TRUE(m_page->PendingChanges().empty());
    EXPECT_EQ(m_page->Playbacks().size(), 1u);
    // Unlike the signals, the master ids come in the order of the entries, so 0x2002, added first,
    // leads. A playback on no master has NoMaster when it is asked for without the virtual
    // surface.
    EXPECT_EQ(m_page->MasterIds(a), (std::vector<std::uint32_t>{0x2002, 0x1005, 0x1006}));
    EXPECT_EQ(m_page->MasterId(alone, false), pb::Console::NoMaster);

    // A rebound master reports its new playback with bit 1, and no longer the old one.
    m_page->refreshed.clear();
    // The notice for a is pending when master 3 goes to another playback. At the refresh a is
    // reported for the two masters it still has, with mask 8, and 0x1005 follows after them with
    // mask 1, although its id is lower.
    m_page->NotifyChanged(a, pb::Playback::NotifyFaderMoved);
    m_page->Rebind(onMaster3, pb::Page::CurrentBinding, alone);
    m_page->OnBoundPlaybackChanged(onMaster3, a);
    int const begins = m_page->begins;
    m_page->TimerRefresh();
    EXPECT_EQ(m_page->refreshed, (std::vector<RecordingPage::Signal>{{0x1006, 8}, {0x2002, 8}, {0x1005, 1}}));
    m_page->refreshed.clear();
    m_page->TimerRefresh();
    EXPECT_TRUE(m_page->refreshed.empty());
    // Begin and end are called for both refreshes, also for the second, which had nothing to
    // report, so a listener can depend on the pair.
    EXPECT_EQ(m_page->begins, begins + 2);
    EXPECT_EQ(m_page->ends, m_page->begins);
}

// The page takes one reference for each binding, not for each playback: a on two masters counts 2.
// A playback must not fall to zero while any master still shows it or has it waiting.
TEST_F(PageCloudTest, APlaybackStaysReferencedWhileAnyMasterHoldsIt)
{
    pb::HPlayback const a = pb::Playback::FindOrCreate(2, 1, false);
    pb::HPlayback const b = pb::Playback::FindOrCreate(2, 2, false);
    ASSERT_TRUE(a.IsValid() && b.IsValid());
    cloud::Guid const page = m_page->guid;
    std::size_t const first = m_page->AddEntry(1, 0, a);
    std::size_t const second = m_page->AddEntry(1, 1, a);
    // b only waits here. It has its reference like an active one, and PlaybackOnPage finds it, but
    // not when asked with true.
    m_page->AddEntry(1, 2, b, pb::Page::PendingBinding);
    ASSERT_TRUE(testsupport::Eventually([&] { return Refs(a, page) == 2 && Refs(b, page) == 1; }, 5000, 5));
    EXPECT_TRUE(m_page->PlaybackOnPage(b, false));
    EXPECT_FALSE(m_page->PlaybackOnPage(b, true));

    // The same playback bound again keeps its one reference; a master
    // emptied releases its own and leaves the playback held by the other.
    m_page->Rebind(first, pb::Page::CurrentBinding, a);
    m_page->Rebind(first, pb::Page::CurrentBinding, pb::HPlayback());
    ASSERT_TRUE(testsupport::Eventually([&] { return Refs(a, page) == 1; }, 5000, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Refs(a, page), 1);
    EXPECT_NE(a->IsAttached(), 0) << "the control side would delete a playback still on a master";
    // A master taken by another playback references the new one first.
    m_page->Rebind(second, pb::Page::CurrentBinding, b);
    ASSERT_TRUE(testsupport::Eventually([&] { return Refs(a, page) == 0 && Refs(b, page) == 2; }, 5000, 5));
    EXPECT_EQ(a->RefCount(pb::Page::RefType), 0);

    // A page that is not its owner's binds without referencing.
    HRecordingPage const foreign = ForeignPage(0x46, 3);
    foreign->AddEntry(1, 0, a);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Refs(a, foreign->guid), 0);

    // The owner's stop withdraws one reference for each binding.
    m_page->UnrefPlaybacks(false);
    ASSERT_TRUE(testsupport::Eventually([&] { return Refs(b, page) == 0; }, 5000, 5));
}

// When the console that owns a page is gone, its references would keep playbacks for good. One
// remaining console withdraws them, the one with the lowest guid, and the owner restores its own
// counts if it finds them short.
TEST_F(PageCloudTest, AVanishedOwnersReferencesAreReleasedOnceAndItsReturnRestoresThem)
{
    pb::HPlayback const a = pb::Playback::FindOrCreate(2, 1, false);
    ASSERT_TRUE(a.IsValid());
    HRecordingPage const foreign = ForeignPage(0x46, 3);
    // The vanished console's own references, as it took them.
    a->AddRef(pb::Page::RefType, foreign->guid, pb::Page::RefMode);
    a->AddRef(pb::Page::RefType, foreign->guid, pb::Page::RefMode);
    ASSERT_TRUE(testsupport::Eventually([&] { return Refs(a, foreign->guid) == 2; }, 5000, 5));

    // The owner's guid is this application's guid with the device replaced by Foreign, the device
    // that the page of ForeignPage(0x46, ...) carries.
    Gut::Guid owner = GutApplication::Get()->GetGuid();
    owner.GetDeviceId() = Foreign;
    std::vector<ZubNet::Node::Attributes> const withOwner = {Running(owner)};
    std::string const offline = "Our critical process is offline (or dead)";
    foreign->GarbageCollectPlaybackRefs(withOwner);
    EXPECT_FALSE(foreign->CriticalOffline());
    // An empty node list: the owner is gone and no other console runs, so this one does the
    // release. The second such call finds the page marked offline and neither releases nor logs
    // again.
    foreign->GarbageCollectPlaybackRefs({});
    ASSERT_TRUE(testsupport::Eventually([&] { return Refs(a, foreign->guid) == 0; }, 5000, 5));
    foreign->GarbageCollectPlaybackRefs({});
    EXPECT_EQ(Logged(offline), 1u);
    EXPECT_TRUE(foreign->CriticalOffline());

    // A running console of a lower guid releases instead of this one.
    a->AddRef(pb::Page::RefType, foreign->guid, pb::Page::RefMode);
    ASSERT_TRUE(testsupport::Eventually([&] { return Refs(a, foreign->guid) == 1; }, 5000, 5));
    // Seeing the owner once more clears the offline mark. The next call without it therefore
    // counts as a new loss and logs a second time.
    foreign->GarbageCollectPlaybackRefs(withOwner);
    Gut::Guid const self = GutApplication::Get()->GetGuid();
    // Same node type with the rest zero, to sort below this application's guid. The assertion
    // guards this, as the case would test nothing if the order were the other way round.
    Gut::Guid const lower(self.GetNodeType(), 0, Gut::DeviceId());
    ASSERT_TRUE(lower < self) << self.GetTextName(true).c_str();
    foreign->GarbageCollectPlaybackRefs({Running(lower)});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The loss is noticed and logged here too, but the lower node is left to release, so the
    // reference stays. Two nodes that both released could take away too much.
    EXPECT_EQ(Refs(a, foreign->guid), 1);
    EXPECT_EQ(Logged(offline), 2u);

    // The owner, its counts released by another node, puts them back.
    m_page->AddEntry(1, 0, a);
    m_page->AddEntry(1, 1, a);
    ASSERT_TRUE(testsupport::Eventually([&] { return Refs(a, m_page->guid) == 2; }, 5000, 5));
    // Stands in for another node that took the owner for dead. The owner's own pass then compares
    // the counts with its two bound entries and puts back 2, although the node list it is given is
    // empty.
    a->SetRefCount(pb::Page::RefType, m_page->guid, 0, pb::Page::RefMode);
    ASSERT_TRUE(testsupport::Eventually([&] { return Refs(a, m_page->guid) == 0; }, 5000, 5));
    m_page->GarbageCollectPlaybackRefs({});
    ASSERT_TRUE(testsupport::Eventually([&] { return Refs(a, m_page->guid) == 2; }, 5000, 5));
}

// Three threads work on pages at once: edits that reach the watchers, announcements replayed on
// the delivery thread, and notices, refreshes and collection here. The end state is fixed by the
// last edit and the last announcement, whatever the order in between.
TEST_F(PageCloudTest, WatchersAnnouncementsAndRefreshesRunTogether)
{
    pb::HPlayback const a = pb::Playback::FindOrCreate(2, 1, false);
    ASSERT_TRUE(a.IsValid());
    {
        auto* stored =
            new Lumadex::Page(*Comm::ConstObjectRef<Lumadex::Page>(Lumadex::Page::parray->GetObject(5, throw_on)));
        // Puts a on page 5, so each reload of that page binds it anew. At the end it must hold
        // exactly one reference however often the page was rebuilt.
        auto* entry = new Lumadex::PageEntry();
        entry->playbackDescriptor = a->Descriptor();
        entry->surfaceNumber = 0;
        entry->masterIndex = 0;
        stored->pageEntries.push_back(entry);
        Store(Lumadex::Page::ArrayId, 5, stored);
    }
    m_page->ChangePage(5, false, false);
    HRecordingPage const foreign = ForeignPage(0x46, 3);
    constexpr int Rounds = 40;
    // Edits of the shown page reach the watchers on the editing thread.
    std::thread edits([&] {
        for (int i = 0; i < Rounds; ++i)
            EditPage(i % 2 ? 5 : 4);
    });
    // Announcements for the other console's page are replayed on the
    // delivery thread.
    std::thread announcements([&] {
        for (int i = 0; i < Rounds; ++i) {
            std::shared_ptr<cloud::Message> const message(new pb::ChangePageMsg());
            auto& change = static_cast<pb::ChangePageMsg&>(*message);
            // The last round is 39, which is odd, so the foreign page ends on 4. The to-owner flag
            // is left unset, so these are announcements, which a page that is not the owner's
            // follows itself.
            change.m_target = i % 2 ? 4 : 5;
            change.m_settled = true;
            message->cloud = pb::Cloud();
            pb::Cloud()->SendMsg(message, &foreign->guid, cloud::NoGroup, cloud::Cloud::NormalMode, false);
        }
    });
    for (int i = 0; i < Rounds; ++i) {
        m_page->NotifyChanged(a, pb::Playback::NotifyFaderMoved);
        pb::Page::StaticNotifyChanged(a, pb::Playback::NotifyStyleChanged);
        pb::Page::StaticTimerRefresh();
        m_page->GarbageCollectPlaybackRefs({});
    }
    edits.join();
    announcements.join();
    // Forty announcements give forty changes. The edits add none, since a page owned elsewhere
    // does not reload by itself.
    ASSERT_TRUE(testsupport::Eventually([&] { return foreign->Changes().size() == Rounds; }, 10000, 5));
    EXPECT_EQ(foreign->CurrentPageId(), 4u);
    EXPECT_EQ(m_page->CurrentPageId(), 5u);
    ASSERT_TRUE(testsupport::Eventually([&] { return Refs(a, m_page->guid) == 1; }, 5000, 5));
}

// An entry counts as deleted when neither the current nor the template page has it. Likewise the
// held icon is cleared only for what the current page itself put on a master.
TEST_F(PageCloudTest, HeldIconsAndDeletedEntriesFollowTheCurrentPage)
{
    auto const entryOf = [](unsigned int master, unsigned int scene) {
        auto* entry = new Lumadex::PageEntry();
        entry->playbackDescriptor = pb::MakeDescriptor(5, scene);
        entry->surfaceNumber = 0;
        entry->masterIndex = master;
        return entry;
    };
    // Page 5 gets scene 3 and template page 2 gets scene 4, both on master 0. The three entries
    // below are then on the current page, on the template page, and on neither because of their
    // master.
    for (auto [page, scene] : {std::pair{5u, 3u}, std::pair{2u, 4u}}) {
        auto* stored =
            new Lumadex::Page(*Comm::ConstObjectRef<Lumadex::Page>(Lumadex::Page::parray->GetObject(page, throw_on)));
        stored->pageEntries.push_back(entryOf(0, scene));
        Store(Lumadex::Page::ArrayId, page, stored);
    }
    std::unique_ptr<Lumadex::PageEntry> const onCurrent(entryOf(0, 3));
    std::unique_ptr<Lumadex::PageEntry> const onTemplate(entryOf(0, 4));
    std::unique_ptr<Lumadex::PageEntry> const onNeither(entryOf(1, 3));

    pb::HPlayback const before = pb::Playback::FindOrCreate(2, 1, false);
    pb::HPlayback const now = pb::Playback::FindOrCreate(2, 2, false);
    // The binding remembers the page that was current when it was made. The first playback is
    // bound under page 4 and the second under page 5, so after the change only the second belongs
    // to the current page.
    m_page->ChangePage(4, false, false);
    m_page->AddEntry(1, 0, before);
    m_page->ChangePage(5, false, false);
    EXPECT_FALSE(m_page->IsEntryDeleted(*onCurrent));
    EXPECT_FALSE(m_page->IsEntryDeleted(*onTemplate));
    EXPECT_TRUE(m_page->IsEntryDeleted(*onNeither));

    // Only what the current page put on a master loses its held icon.
    m_page->AddEntry(1, 1, now);
    before->SetHeld(true);
    now->SetHeld(true);
    ASSERT_TRUE(testsupport::Eventually([&] { return before->Held() && now->Held(); }, 5000, 5));
    {
        // CheckHeldIcon is called with the page lock held, as it walks the entries.
        Os::Key hold(*m_page);
        m_page->CheckHeldIcon();
    }
    ASSERT_TRUE(testsupport::Eventually([&] { return !now->Held(); }, 5000, 5));
    EXPECT_TRUE(before->Held());

    // On its own template page only the current page counts.
    SetPrefs(5, Lumadex::PageChangeOptions_HoldoverIfActive);
    ASSERT_TRUE(testsupport::Eventually([&] { return m_page->OnTemplatePage(); }, 5000, 5));
    EXPECT_TRUE(m_page->IsEntryDeleted(*onTemplate));
    EXPECT_FALSE(m_page->IsEntryDeleted(*onCurrent));
}

// Pages 3 and 4 take the case's current page in turn, over template page 2
// and the show's default page 1. Every playback left on a master holds one
// page reference a binding, and every other none.
TEST_F(PageCloudTest, ABuildAppliesTheCurrentTemplateAndDefaultPagesByTheRules)
{
    using enum Lumadex::SurfaceType;
    struct Case {
        char const* name;
        std::vector<Show> current, templated, fallback;
        std::vector<Row> expected;
    };
    // Console 0 becomes surface 1, wing n surface n + 2 and screen n surface n + 2 as well, which
    // is why wing 3 and screen 3 meet on surface 5. In the third case 31 keeps master 0 from the
    // template's 32, 33 comes from the template, and 35 from the default page takes master 2 from
    // the template's 34.
    std::vector<Case> const cases = {
        {"masters and surfaces out of range and grand masters of consoles and wings are skipped",
         {{SurfaceType_Console, 0, 10, 11},
          {SurfaceType_Wing, 9, 0, 12},
          {SurfaceType_Console, 0, 1, 0},
          {SurfaceType_Wing, 2, 1, 0},
          {SurfaceType_Console, 0, 9, 13},
          {SurfaceType_Wing, 8, 0, 14}},
         {},
         {},
         {{1, 9, 0, 13}, {10, 0, 1, 14}}},
        {"a wing and a screen of one number share a surface, the later entry winning",
         {{SurfaceType_Wing, 3, 1, 21}, {SurfaceType_Screen, 3, 1, 22}, {SurfaceType_Screen, 0, 2, 23}},
         {},
         {},
         {{2, 2, 1, 23}, {5, 1, 1, 22}}},
        {"the current page keeps its masters from the template, and the default page fills in last",
         {{SurfaceType_Console, 0, 0, 31}},
         {{SurfaceType_Console, 0, 0, 32}, {SurfaceType_Console, 0, 1, 33}, {SurfaceType_Console, 0, 2, 34}},
         {{SurfaceType_Console, 0, 2, 35}, {SurfaceType_Console, 0, 3, 36}},
         {{1, 0, 0, 31}, {1, 1, 0, 33, 0, true}, {1, 2, 0, 35}, {1, 3, 0, 36}}},
        {"the default page replaces even the current page's playback",
         {{SurfaceType_Console, 0, 0, 41}},
         {},
         {{SurfaceType_Console, 0, 0, 42}},
         {{1, 0, 0, 42}}},
    };
    // With everything released at a change, nothing of one case is held over into the next, and
    // rows and references follow from the three pages alone.
    HoldMode(Lumadex::PageChangeOptions_ReleaseAll);
    // Collects the items of all cases, so that each case also checks that the playbacks of earlier
    // cases have lost their references.
    std::vector<unsigned int> items;
    for (Case const& c : cases)
        for (auto const* shows : {&c.current, &c.templated, &c.fallback})
            for (Show const& show : *shows)
                if (show.item != 0)
                    items.push_back(show.item);
    unsigned int page = 3;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The pages take turns, 4 first, since a change to the page already current would do
        // nothing. All three pages are stored before the change, so it builds from the complete
        // case.
        page = page == 3 ? 4 : 3;
        SetEntries(page, c.current);
        SetEntries(2, c.templated);
        SetEntries(1, c.fallback);
        m_page->ChangePage(page, false, false);
        ASSERT_EQ(m_page->CurrentPageId(), page);
        EXPECT_EQ(Rows(), c.expected);
        for (unsigned int item : items) {
            auto const on =
                std::count_if(c.expected.begin(), c.expected.end(), [&](Row const& row) { return row.item == item; });
            pb::HPlayback const playback = pb::Playback::Find(2, item);
            // An item that no build ever put on a master, such as 11 on the master out of range,
            // may have no playback at all. That is right only if no row expects it.
            if (!playback.IsValid()) {
                EXPECT_EQ(on, 0) << "item " << item;
                continue;
            }
            EXPECT_TRUE(testsupport::Eventually([&] { return Refs(playback, m_page->guid) == on; }, 5000, 5))
                << "item " << item << " holds " << Refs(playback, m_page->guid) << " references, not " << on;
        }
    }
}

// Playback 51 is on master 0 of both pages, and 52 only on the first. The change must not drop and
// retake the reference of 51, and being on the new page it loses its held state.
TEST_F(PageCloudTest, APlaybackOnBothPagesAtOneMasterKeepsItsReferenceAndIsReleasedFromHold)
{
    HoldMode(Lumadex::PageChangeOptions_ReleaseAll);
    SetEntries(3, {{Lumadex::SurfaceType_Console, 0, 0, 51}, {Lumadex::SurfaceType_Console, 0, 1, 52}});
    SetEntries(4, {{Lumadex::SurfaceType_Console, 0, 0, 51}});
    m_page->ChangePage(3, false, false);
    pb::HPlayback const kept = pb::Playback::Find(2, 51);
    pb::HPlayback const left = pb::Playback::Find(2, 52);
    ASSERT_TRUE(kept.IsValid() && left.IsValid());
    ASSERT_TRUE(testsupport::Eventually([&] { return Refs(kept, m_page->guid) == 1; }, 5000, 5));
    kept->SetHeld(true);
    ASSERT_TRUE(testsupport::Eventually([&] { return kept->Held(); }, 5000, 5));
    std::shared_ptr<pb::Page::EntryState> const before = m_page->EntryList().front();

    m_page->ChangePage(4, false, false);
    EXPECT_EQ(Rows(), (std::vector<Row>{{1, 0, 0, 51}}));
    // Compares the shared pointers, not the contents: the entry object itself goes on, so whoever
    // keeps a pointer to it still sees the master's entry.
    EXPECT_EQ(m_page->EntryList().front(), before) << "the master's entry carries over";
    ASSERT_TRUE(testsupport::Eventually([&] { return !kept->Held() && Refs(left, m_page->guid) == 0; }, 5000, 5));
    EXPECT_EQ(Refs(kept, m_page->guid), 1);
    EXPECT_EQ(kept->RefCount(pb::Page::RefType), 1);
}

// A playback affecting the stage when the page changes: held over by the
// hold option, or by its choose key alone; released otherwise.
TEST_F(PageCloudTest, APlaybackAffectingTheStageIsHeldOverByTheOptionOrItsChooseKey)
{
    SetEntries(3, {{Lumadex::SurfaceType_Console, 0, 0, 61}, {Lumadex::SurfaceType_Console, 0, 1, 62}});
    SetEntries(4, {{Lumadex::SurfaceType_Console, 0, 0, 63}});
    SetEntries(5, {});
    auto const onStage = [](unsigned int item) {
        pb::HPlayback const playback = pb::Playback::Find(2, item);
        // The state goes through the cloud, so the helper waits until it can be read back. A page
        // change before that would still take the playback as off the stage.
        playback->SetAffectingStage(true);
        return testsupport::Eventually([&] { return playback->IsAffectingStage(); }, 5000, 5);
    };

    // The option: the new page's playback waits behind the held one, and a
    // master the new page leaves empty keeps the old entry.
    HoldMode(Lumadex::PageChangeOptions_HoldoverIfActive);
    m_page->ChangePage(3, false, false);
    ASSERT_TRUE(onStage(61) && onStage(62));
    m_page->ChangePage(4, false, false);
    // Master 0 plays 61 with 63 waiting and is held and held over. Master 1 has no successor on
    // page 4, so it keeps 62, held but with nothing to give way to, hence not held over.
    EXPECT_EQ(Rows(), (std::vector<Row>{{1, 0, 0, 61, 63, false, true, true}, {1, 1, 0, 62, 0, false, true, false}}));
    pb::HPlayback const waiting = pb::Playback::Find(2, 63);
    ASSERT_TRUE(waiting.IsValid());
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            // The waiting playback is referenced as well, or it could be deleted before its turn
            // comes.
            return Refs(pb::Playback::Find(2, 61), m_page->guid) == 1 &&
                   Refs(pb::Playback::Find(2, 62), m_page->guid) == 1 && Refs(waiting, m_page->guid) == 1;
        },
        5000, 5));
    // Only the playback carried over with its old entry is marked held.
    EXPECT_TRUE(testsupport::Eventually([&] { return pb::Playback::Find(2, 62)->Held(); }, 5000, 5));
    EXPECT_FALSE(pb::Playback::Find(2, 61)->Held());

    // Without the option only a held choose key keeps a playback on the
    // stage; one that stopped affecting it goes.
    HoldMode(Lumadex::PageChangeOptions_ReleaseAll);
    pb::Playback::Find(2, 61)->SetHeld(false);
    pb::Playback::Find(2, 62)->SetHeld(false);
    pb::Playback::Find(2, 62)->SetAffectingStage(false);
    // The choose key is pressed on master 1 only. At the change to the empty page 5 this keeps 62,
    // while 61 on master 0, whose key is up, goes and gives its reference back.
    pb::HSurface const surface = m_cloud.Console()->Surface(1);
    ASSERT_TRUE(surface.IsValid());
    surface->SetChooseDown(1, true);
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            return surface->ChooseDown(1) && !pb::Playback::Find(2, 61)->Held() &&
                   !pb::Playback::Find(2, 62)->IsAffectingStage();
        },
        5000, 5));
    m_page->ChangePage(3, false, false);
    ASSERT_TRUE(onStage(62));
    m_page->ChangePage(5, false, false);
    EXPECT_EQ(Rows(), (std::vector<Row>{{1, 1, 0, 62, 0, false, true, false}}));
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            return pb::Playback::Find(2, 62)->Held() && Refs(pb::Playback::Find(2, 61), m_page->guid) == 0 &&
                   Refs(waiting, m_page->guid) == 0;
        },
        5000, 5));
    surface->SetChooseDown(1, false);
}

// Which playback a master holds: the entries answer a master of a page
// surface, through the console too, and the console's virtual surface its own.
TEST_F(PageCloudTest, MastersAreLookedUpInTheEntriesWithOrWithoutTheGrandMaster)
{
    SetEntries(3, {{Lumadex::SurfaceType_Console, 0, 0, 71}, {Lumadex::SurfaceType_Wing, 3, 2, 72}});
    m_page->ChangePage(3, false, false);
    pb::HPlayback const wing = pb::Playback::Find(2, 72);
    pb::HPlayback const gm = pb::Playback::FindOrCreate(2, 73, false);
    ASSERT_TRUE(pb::Playback::Find(2, 71).IsValid() && wing.IsValid() && gm.IsValid());
    std::uint32_t const master0 = pb::Console::MakeMasterId(1, 0);
    std::uint32_t const wingMaster = pb::Console::MakeMasterId(5, 2);
    std::uint32_t const empty = pb::Console::MakeMasterId(1, 4);
    // The entry at position 0 is the console's master 0. Its grand-master binding gets 73 beside
    // the current 71, so the lookups can tell which of the two was chosen.
    m_page->Rebind(0, pb::Page::GMBinding, gm);
    m_page->AddEntry(1, 4, pb::HPlayback());
    pb::HSurface const console = m_cloud.Console()->Surface(1);
    ASSERT_TRUE(console.IsValid() && console->HasGrandMaster());

    pb::PageEntry found;
    ASSERT_TRUE(m_page->FindEntry(wingMaster, found, true));
    EXPECT_EQ(ItemOf(found.playback), 72u);
    EXPECT_EQ(found.kind, 1u);
    EXPECT_EQ(found.masterId, wingMaster);
    ASSERT_TRUE(m_page->FindEntry(empty, found, false)) << "an entry without a playback is found";
    EXPECT_FALSE(found.playback.IsValid());
    // MakeMasterId(1, 7) is a well-formed id on a surface of the page, but nothing is bound there.
    // An unknown id gives false rather than an empty entry.
    for (std::uint32_t none : {pb::Console::MakeMasterId(1, 7), 0xFFFFu, 1u, 0u})
        EXPECT_FALSE(m_page->FindEntry(none, found, true)) << none << ": no entry, no master, no chosen master";
    // Only FindEntry with true looks at the grand-master key and changes from 71 to 73 when it is
    // down. With false, and through PlaybackForMasterId, the page's own playback is found in both
    // states.
    for (bool down : {false, true}) {
        SCOPED_TRACE(down ? "grand-master key down" : "grand-master key up");
        console->SetGMDown(down);
        ASSERT_TRUE(testsupport::Eventually([&] { return console->GMDown() == down; }, 5000, 5));
        ASSERT_TRUE(m_page->FindEntry(master0, found, true));
        EXPECT_EQ(ItemOf(found.playback), down ? 73u : 71u);
        ASSERT_TRUE(m_page->FindEntry(master0, found, false));
        EXPECT_EQ(ItemOf(found.playback), 71u);
        EXPECT_EQ(ItemOf(m_page->PlaybackForMasterId(master0)), 71u);
    }
    console->SetGMDown(false);

    // A GO on a master the surfaces do not show yet finds it through the
    // console; the virtual surface answers for itself.
    EXPECT_EQ(ItemOf(m_cloud.Console()->PlaybackForMasterId(wingMaster)), 72u);
    EXPECT_EQ(m_page->PlaybackIdForMasterId(wingMaster), wing->guid);
    EXPECT_EQ(m_page->PlaybackIdForMasterId(empty), cloud::Guid::Invalid);
    pb::HPlayback const onVirtual = pb::Playback::FindOrCreate(2, 74, false);
    ASSERT_TRUE(onVirtual.IsValid());
    // Asked with true, a playback on no page master gets one on the console's virtual surface. The
    // surface number is read from bits 12 to 15 of the id, and the lookup by that id leads back to
    // the same playback.
    std::uint32_t const virtualMaster = m_page->MasterId(onVirtual, true);
    ASSERT_EQ((virtualMaster >> 12) & 0xF, pb::Surface::VirtualNumber);
    EXPECT_EQ(ItemOf(m_page->PlaybackForMasterId(virtualMaster)), 74u);

    struct Case {
        std::uint32_t master;
        Comm::array_id wanted;
        bool matched;
        Comm::array_id array;
        Comm::ObjectId object;
    };
    // The array goes both ways. 0xFFFFFFFF accepts any array and receives the one found; a given
    // array must match, so wing master 2 answers for array 2 and not for 3. On a miss the array
    // stays as asked.
    Case const cases[] = {
        {master0, 0xFFFFFFFF, true, 2, 71},    {wingMaster, 2, true, 2, 72},
        {wingMaster, 3, false, 3, 0xFFFFFFFF}, {empty, 0xFFFFFFFF, false, 0xFFFFFFFF, 0xFFFFFFFF},
        {0xFFFF, 2, false, 2, 0xFFFFFFFF},     {virtualMaster, 0xFFFFFFFF, true, 2, 74},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.master);
        Comm::array_id array = c.wanted;
        // Starts at 7, which is no expected result, so an object id left untouched on a miss would
        // be noticed.
        Comm::ObjectId object = 7;
        EXPECT_EQ(m_page->MatchMasterIdItem(c.master, array, object), c.matched);
        EXPECT_EQ(array, c.array);
        EXPECT_EQ(object, c.object);
    }
    EXPECT_EQ(Logged("Page::MatchMasterItem(): found array 2, object 72"), 1u);
}

// Requests for the console's own page are built on the delivery thread
// while the console's faders move through the controller gates onto the
// surface and the main loop refreshes the console and its pages.
TEST_F(PageCloudTest, PageChangesOnTheDeliveryThreadRunBesideGateMovesAndRefreshes)
{
    testsupport::ScopedControllerGates const connected;
    HoldMode(Lumadex::PageChangeOptions_ReleaseAll);
    SetEntries(3, {{Lumadex::SurfaceType_Console, 0, 0, 121}, {Lumadex::SurfaceType_Console, 0, 1, 122}});
    SetEntries(4, {{Lumadex::SurfaceType_Console, 0, 0, 123}, {Lumadex::SurfaceType_Console, 0, 2, 124}});
    // Both pages are built once, so all four playbacks exist before the threads start. Ending on
    // page 3 makes the first request, for page 4, a real change.
    m_page->ChangePage(4, false, false);
    m_page->ChangePage(3, false, false);
    pb::HSurface const surface = m_cloud.Console()->Surface(1);
    ASSERT_TRUE(surface.IsValid());
    // The changes made so far, so that the wait below counts only those that the requests cause.
    std::size_t const built = m_page->Changes().size();
    constexpr int Rounds = 20;

    std::thread requests([&] {
        for (int i = 0; i < Rounds; ++i) {
            std::shared_ptr<cloud::Message> const message(new pb::ChangePageMsg());
            auto& change = static_cast<pb::ChangePageMsg&>(*message);
            // Even rounds ask for page 4 and odd ones for 3. The last round is 19, so the page
            // ends on 3. The preferences travel in the message, as in a request from another
            // console.
            change.m_target = i % 2 ? 3 : 4;
            change.m_toOwner = true;
            change.m_settled = true;
            change.m_templatePref = 2;
            change.m_holdPref = Lumadex::PageChangeOptions_ReleaseAll;
            change.m_prefsId = m_user;
            message->cloud = pb::Cloud();
            pb::Cloud()->SendMsg(message, &m_page->guid, cloud::NoGroup, cloud::Cloud::NormalMode, false);
        }
    });
    std::atomic<bool> moving{true};
    std::thread gates([&] {
        // Walks over masters 0 to 2, one of which each page leaves empty, and steps the value
        // through 0 to 255. The limit on the steps ends the thread even if the flag were never
        // cleared.
        for (unsigned int step = 0; moving && step < 5000; ++step) {
            int const master = static_cast<int>(step % 3);
            CController::SetValue(CControllerFader, pb::Console::MakeMasterId(1, master), step % 256);
            surface->DispatchFaderMoveRAW(master,
                                          CController::GetValue(CControllerFader, pb::Console::MakeMasterId(1, master)),
                                          pb::Surface::CaptureMove);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The condition does the work of the main loop: each try refreshes the console and the pages
    // and reads the surface, while requests and fader moves run on other threads.
    bool const done = testsupport::Eventually(
        [&] {
            pb::Console::StaticTimerRefresh();
            pb::Page::StaticTimerRefresh();
            for (int master = 0; master < 3; ++master)
                (void)ItemOf(surface->Playback(master));
            return m_page->Changes().size() >= built + Rounds;
        },
        20000, 5);
    // The flag is cleared and both threads are joined before the first assertion that can leave
    // the test. Destroying a std::thread that is still joinable ends the process.
    moving = false;
    requests.join();
    gates.join();
    ASSERT_TRUE(done) << m_page->Changes().size() - built << " of " << Rounds << " requests built";
    EXPECT_EQ(m_page->CurrentPageId(), 3u);
    EXPECT_EQ(Rows(), (std::vector<Row>{{1, 0, 0, 121}, {1, 1, 0, 122}}));
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            return ItemOf(surface->Playback(0)) == 121 && ItemOf(surface->Playback(1)) == 122 &&
                   ItemOf(surface->Playback(2)) == 0;
        },
        5000, 5));
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            return Refs(pb::Playback::Find(2, 121), m_page->guid) == 1 &&
                   Refs(pb::Playback::Find(2, 122), m_page->guid) == 1 &&
                   Refs(pb::Playback::Find(2, 123), m_page->guid) == 0 &&
                   Refs(pb::Playback::Find(2, 124), m_page->guid) == 0;
        },
        5000, 5));
}

// A clock that moves a step at every reading.
class SteppingClock : public Os::MillisecondSource {
public:
    explicit SteppingClock(Os::ClockMs step) : m_step(step) {}
    // fetch_add returns the old value, so the step is added once more to return the new one: with
    // a step of 200 the readings are 200, 400, 600. The counter is atomic and mutable because
    // Now() is const and can be read from several threads.
    Os::ClockMs Now() const override { return m_now.fetch_add(m_step) + m_step; }

private:
    Os::ClockMs const m_step;
    mutable std::atomic<Os::ClockMs> m_now{0};
};

// The page clock is shared by all pages, so it is changed for one block only. Declare this after
// the clock it uses: it is then destroyed first, and the pages are back on the monotonic clock
// before the other one goes.
class ScopedPageClock {
public:
    explicit ScopedPageClock(Os::MillisecondSource const& clock) { pb::Page::SetClock(clock); }
    ~ScopedPageClock() { pb::Page::SetClock(Os::MonotonicClock()); }
};

// A change may name the version it was announced with. Version 0 asks for none, an older one than
// the show has is ignored, and a newer one is waited for up to a limit, after which the page is
// built as it stands.
TEST_F(PageCloudTest, ABuildWaitsForTheAnnouncedVersionAndIgnoresAStaleOne)
{
    auto const versionOf = [](unsigned int id) {
        return static_cast<std::uint32_t>(Lumadex::Page::parray->GetObject(id, throw_on)->GetVersion());
    };
    auto const errors = [&](std::string const& text) { return m_log->Count(Os::Log::Error, text); };
    // Counts the signal of a finished change. The connection is direct, so the lambda runs on
    // whichever thread made the change, hence the atomic.
    std::atomic<int> signalled{0};
    QMetaObject::Connection const connection = QObject::connect(
        &pb::PageQtEmitter::Get(), &pb::PageQtEmitter::txPageChanged, &pb::PageQtEmitter::Get(),
        [&](pb::HPage const&) { ++signalled; }, Qt::DirectConnection);
    m_page->ChangePage(3, false, false);
    EXPECT_EQ(signalled, 1);
    // The page already current and unchanged, as a replay brings it: only
    // the fast path, no signal.
    m_page->DoPageChange(3, Comm::version_num(0), false, false);
    EXPECT_EQ(Logged("DoPageChange: page rebuild skipped (fast path)."), 1u);
    EXPECT_EQ(signalled, 1);

    // Two edits put the version above 1, so v4 - 1 is still not 0 and is taken as a real, outdated
    // request rather than as no version.
    EditPage(4);
    EditPage(4);
    std::uint32_t const v4 = versionOf(4);
    ASSERT_GT(v4, 1u);
    m_page->DoPageChange(4, Comm::version_num(v4 - 1), false, false);
    EXPECT_EQ(Logged("DoPageChange: the requested page build operation is stale, ignoring. Version = " +
                     std::to_string(v4) + ", requested version = " + std::to_string(v4 - 1)),
              1u);
    EXPECT_EQ(m_page->CurrentPageId(), 3u);

    {
        // A version the show never reaches: passes of the wait until the
        // clock has moved 500 ms, then the page as it is.
        SteppingClock const clock(200);
        ScopedPageClock const use(clock);
        m_page->DoPageChange(4, Comm::version_num(v4 + 3), false, false);
    }
    std::string const blocking = "DoPageChange: blocking for page version=" + std::to_string(v4 + 3) + "...";
    EXPECT_GE(Logged(blocking), 1u);
    EXPECT_LE(Logged(blocking), 3u);
    EXPECT_EQ(errors("DoPageChange: failed to get page version, comm failure, building old page!"), 1u);
    EXPECT_EQ(m_page->CurrentPageId(), 4u);
    EXPECT_EQ(signalled, 2);

    {
        // The version arrives during the wait: built without the error.
        SteppingClock const clock(1);
        // With a step of 1 the limit is some 500 readings away, which leaves the edit below time
        // to arrive.
        ScopedPageClock const use(clock);
        std::uint32_t const wanted = versionOf(5) + 1;
        // DoPageChange blocks until the version is there, so it needs a thread of its own, while
        // this one makes the edit that ends the wait.
        std::thread change([&] { m_page->DoPageChange(5, Comm::version_num(wanted), false, false); });
        // The edit is held back until the wait is logged. Made earlier, it could bring the version
        // before the change looks for it, and the wait would not be tested.
        EXPECT_TRUE(testsupport::Eventually(
            [&] { return Logged("DoPageChange: blocking for page version=" + std::to_string(wanted) + "...") > 0; },
            5000, 5));
        EditPage(5);
        change.join();
        EXPECT_GE(versionOf(5), wanted);
        EXPECT_EQ(Logged("DoPageChange: building page state with object version " + std::to_string(versionOf(5)) +
                         ", requested version = " + std::to_string(wanted)),
                  1u);
    }
    EXPECT_EQ(errors("DoPageChange: failed to get page version, comm failure, building old page!"), 1u);
    EXPECT_EQ(m_page->CurrentPageId(), 5u);

    // A page the show does not have changes nothing; page 0 outside the
    // directory moves on to the next page.
    m_page->DoPageChange(7, Comm::version_num(0), false, false);
    EXPECT_EQ(errors("Page (7) not found (possible server failover in progress)...!"), 1u);
    EXPECT_EQ(m_page->CurrentPageId(), 5u);
    // Page 0 is stored but not in the directory. Asking for it records 0 and at least one further
    // change to a listed page, so the count grows by more than one.
    auto* zero = new Lumadex::Page();
    zero->name = L"page 0";
    Store(Lumadex::Page::ArrayId, 0, zero);
    std::size_t const changes = m_page->Changes().size();
    m_page->DoPageChange(0, Comm::version_num(0), false, false);
    EXPECT_GT(m_page->Changes().size(), changes + 1) << "page 0 moved on";
    EXPECT_NE(m_page->CurrentPageId(), 0u);
    // The lambda refers to a local counter and its receiver lives on after the test, so the
    // connection must be cut before the counter goes out of scope.
    QObject::disconnect(connection);
}

// After a build every master of the console's surface shows its entry's
// playback or none, and the owner reports surface 14's masters empty.
TEST_F(PageCloudTest, AChangeMapsTheEntriesOntoTheSurfacesAndEmptiesTheRest)
{
    SetEntries(3, {{Lumadex::SurfaceType_Console, 0, 0, 81}, {Lumadex::SurfaceType_Console, 0, 1, 82}});
    SetEntries(4, {{Lumadex::SurfaceType_Console, 0, 1, 83}, {Lumadex::SurfaceType_Wing, 8, 0, 84}});
    pb::HSurface const surface = m_cloud.Console()->Surface(1);
    ASSERT_TRUE(surface.IsValid());
    // Compares masters 0 onwards with the listed items, 0 meaning an empty master. It polls
    // because the surface takes the change over later than the page does.
    auto const shows = [&](std::vector<unsigned int> const& items) {
        return testsupport::Eventually(
            [&] {
                for (std::size_t master = 0; master < items.size(); ++master)
                    if (ItemOf(surface->Playback(static_cast<int>(master))) != items[master])
                        return false;
                return true;
            },
            5000, 5);
    };
    m_page->ChangePage(3, false, false);
    EXPECT_TRUE(shows({81, 82, 0}));
    EXPECT_TRUE(m_page->Settled());
    m_page->ChangePage(4, false, false);
    EXPECT_TRUE(shows({0, 83, 0})) << "the master the new page leaves empty is cleared";
    std::map<std::uint32_t, pb::Console::MasterChangeInfo> const changes = m_cloud.Console()->MasterChanges();
    // No entry lies on surface 14, yet each of its masters 0 to 10 must be in the console's
    // changes.
    for (int master = 0; master <= 10; ++master)
        EXPECT_TRUE(changes.contains(pb::Console::MakeMasterId(14, master))) << "surface 14, master " << master;
    // Wing 8 has no surface here: the console is told of its entry.
    EXPECT_TRUE(changes.contains(pb::Console::MakeMasterId(10, 0)));
}

TEST_F(PageCloudTest, AHeldOverPlaybackGoesAtTheFirstCheckAfterItLeavesTheStage)
{
    HoldMode(Lumadex::PageChangeOptions_HoldoverIfActive);
    SetEntries(3, {{Lumadex::SurfaceType_Console, 0, 0, 91}});
    SetEntries(4, {{Lumadex::SurfaceType_Console, 0, 0, 92}});
    m_page->ChangePage(3, false, false);
    pb::HPlayback const held = pb::Playback::Find(2, 91);
    ASSERT_TRUE(held.IsValid());
    held->SetAffectingStage(true);
    ASSERT_TRUE(testsupport::Eventually([&] { return held->IsAffectingStage(); }, 5000, 5));
    m_page->ChangePage(4, false, false);
    // Item 91 still plays with 92 waiting behind it; the three flags are from-template, held and
    // held-over.
    std::vector<Row> const heldOver = {{1, 0, 0, 91, 92, false, true, true}};
    ASSERT_EQ(Rows(), heldOver);
    pb::HPlayback const waiting = pb::Playback::Find(2, 92);
    ASSERT_TRUE(waiting.IsValid());

    // Still on the stage, and a check of a playback on no master: kept.
    m_page->OnCheckHeldover(held->guid);
    m_page->OnCheckHeldover(pb::Playback::FindOrCreate(2, 93, false)->guid);
    EXPECT_EQ(Rows(), heldOver);

    held->SetAffectingStage(false);
    ASSERT_TRUE(testsupport::Eventually([&] { return !held->IsAffectingStage(); }, 5000, 5));
    // The static form goes by way of the cloud, so the outcome has to be waited for. 92 then moves
    // from the pending to the current binding, keeps its one reference, and 91 loses its own.
    pb::Page::CheckHeldover(held->guid);
    EXPECT_TRUE(testsupport::Eventually([&] { return Rows() == std::vector<Row>{{1, 0, 0, 92}}; }, 5000, 5));
    pb::HSurface const surface = m_cloud.Console()->Surface(1);
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            return ItemOf(surface->Playback(0)) == 92 && Refs(held, m_page->guid) == 0 &&
                   Refs(waiting, m_page->guid) == 1;
        },
        5000, 5));
    EXPECT_FALSE(m_page->EntryList().front()->bindings[pb::Page::PendingBinding].playback.IsValid());
}

// A console surface and a wing that have grand masters: masters 10 and 0 of
// each carry the one grand-master playback in binding 2.
class PageGMTest : public PageCloudTest {
protected:
    // The surface number, not the wing's number in a show page: wing 1 of a page entry is surface
    // 3.
    static constexpr int WingNumber = 3;

    void SetUp() override
    {
        PageCloudTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returned from there. Without this check
        // the code below would use a console that may not exist.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_wing = pb::HSurface(pb::Cloud()->Push(new pb::Surface(WingNumber, 11, true, false, true, pb::ObjSurface),
                                                cloud::Cloud::DirectMode, true, false));
        ASSERT_TRUE(m_wing.IsValid());
        m_cloud.Console()->AddSurface(m_wing);
        // The surface joins through the cloud, and the console finds it by number only some time
        // after AddSurface.
        ASSERT_TRUE(testsupport::Eventually([&] { return m_cloud.Console()->Surface(WingNumber).IsValid(); }, 5000, 5));
        m_surface = m_cloud.Console()->Surface(1);
        ASSERT_TRUE(m_surface.IsValid());
        HoldMode(Lumadex::PageChangeOptions_ReleaseAll);
    }
    // The entries of (surface, master), and the guid its binding 2 holds.
    std::vector<std::shared_ptr<pb::Page::EntryState>> At(int surface, unsigned int master) const
    {
        // Returns all matches instead of the first, so that a test can see a master that got two
        // entries.
        std::vector<std::shared_ptr<pb::Page::EntryState>> found;
        for (auto const& entry : m_page->EntryList())
            if (entry->surfaceIndex == surface && entry->masterIndex == master)
                found.push_back(entry);
        return found;
    }
    ::testing::AssertionResult Shows(pb::HSurface const& surface, int master, pb::HPlayback const& playback)
    {
        if (testsupport::Eventually(
                [&] {
                    pb::HPlayback const shown = surface->Playback(master);
                    // Both empty, or both the same playback by guid. The first comparison keeps
                    // the guid of an empty handle from being read.
                    return shown.IsValid() == playback.IsValid() && (!shown.IsValid() || shown->guid == playback->guid);
                },
                5000, 5))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "surface " << surface->SurfaceNumber() << " master " << master << " shows "
               << (surface->Playback(master).IsValid() ? ItemOf(surface->Playback(master)) : 0);
    }

    pb::HSurface m_wing;
    pb::HSurface m_surface;
};

// Two surfaces with masters 10 and 0 each make four grand-master entries, all bound to one
// playback. These entries exist apart from the pages of the show, so every build has to carry them
// over without adding entries or references.
TEST_F(PageGMTest, EveryGrandMasterEntrySharesOnePlaybackReferencedOnceAnEntry)
{
    SetEntries(3, {{Lumadex::SurfaceType_Console, 0, 0, 101}, {Lumadex::SurfaceType_Wing, 1, 1, 102}});
    SetEntries(4, {{Lumadex::SurfaceType_Wing, 1, 0, 103}});
    // The surfaces joined before any build: their entries are there already.
    pb::HPlayback const gm = m_page->GMPlayback();
    ASSERT_TRUE(gm.IsValid());
    EXPECT_EQ(gm->Descriptor().type, Lumadex::PlayBackType_Group);
    EXPECT_EQ(gm->Descriptor().item.Value(), 0xFFFFFFFFu);
    EXPECT_EQ(gm->Descriptor().priority.data, -1);
    EXPECT_EQ(gm->Descriptor().flags, 0u);

    testsupport::ScopedProductType const dedicated(static_cast<Os::QorProductType>(7));
    ASSERT_FALSE(pb::AllowGMOnFirstFader());
    // Goes to another page and back. If a build took a fresh reference without giving up the old
    // one, the count of 4 would grow with each pass.
    for (unsigned int page : {3u, 4u, 3u}) {
        SCOPED_TRACE("page " + std::to_string(page));
        m_page->ChangePage(page, false, false);
        ASSERT_EQ(m_page->CurrentPageId(), page);
        for (int surface : {1, WingNumber})
            for (unsigned int master : {10u, 0u}) {
                auto const entries = At(surface, master);
                ASSERT_EQ(entries.size(), 1u) << "surface " << surface << " master " << master;
                pb::Page::Binding const& binding = entries.front()->bindings[pb::Page::GMBinding];
                ASSERT_TRUE(binding.playback.IsValid());
                EXPECT_EQ(binding.playback->guid, gm->guid);
                EXPECT_EQ(binding.source.masterIndex, master);
                EXPECT_EQ(binding.source.surfaceType,
                          surface == 1 ? Lumadex::SurfaceType_Console : Lumadex::SurfaceType_Wing);
                EXPECT_EQ(entries.front()->kind, surface == 1 ? 0u : 1u);
            }
        // Four entries, one reference each, kept over the builds.
        EXPECT_TRUE(testsupport::Eventually([&] { return Refs(gm, m_page->guid) == 4; }, 5000, 5))
            << Refs(gm, m_page->guid);
        EXPECT_TRUE(Shows(m_surface, 10, gm));
        EXPECT_TRUE(Shows(m_wing, 10, gm));
        // Master 0 shows the page's playback, or nothing: the grand master
        // stays off the first fader on this platform.
        EXPECT_TRUE(Shows(m_surface, 0, page == 3 ? pb::Playback::Find(2, 101) : pb::HPlayback()));
        EXPECT_TRUE(Shows(m_wing, 0, page == 3 ? pb::HPlayback() : pb::Playback::Find(2, 103)));
    }
    EXPECT_EQ(gm->RefCount(pb::Page::RefType), 1) << "one page holds it";

    // A platform that lets the grand master stand on the first fader: the
    // console's master 0 takes it where the page leaves it empty, a wing's
    // never does.
    testsupport::ScopedProductType const compact(static_cast<Os::QorProductType>(9));
    ASSERT_TRUE(pb::AllowGMOnFirstFader());
    m_page->ChangePage(4, false, false);
    EXPECT_TRUE(Shows(m_surface, 0, gm));
    EXPECT_TRUE(Shows(m_wing, 0, pb::Playback::Find(2, 103)));
    // No change is requested here: storing the current page alone makes the watcher reload it. The
    // wing's master 0 then stays empty even where the console's takes the grand master.
    SetEntries(4, {});
    ASSERT_TRUE(testsupport::Eventually([&] { return !m_wing->Playback(0).IsValid(); }, 5000, 5))
        << "the edited page reloads";
    EXPECT_TRUE(Shows(m_wing, 0, pb::HPlayback()));
    EXPECT_EQ(Refs(gm, m_page->guid), 4);

    // A surface attached again refreshes its entries without doubling them.
    m_page->AddGMEntry(m_wing);
    m_page->AddGMEntry(m_wing);
    EXPECT_EQ(At(WingNumber, 10).size(), 1u);
    EXPECT_EQ(At(WingNumber, 0).size(), 1u);
    EXPECT_EQ(Refs(gm, m_page->guid), 4);
}

// Switching the grand master off a fader releases the flash of the grand master, since its flash
// key could otherwise stay pressed on a playback no longer under it. Switching it on releases
// nothing.
TEST_F(PageGMTest, TheGrandMasterKeySwitchesTheFirstFaderAndReleasesTheFlashOfWhatItLeaves)
{
    SetEntries(3, {{Lumadex::SurfaceType_Console, 0, 0, 111}});
    m_page->ChangePage(3, false, false);
    pb::HPlayback const gm = m_page->GMPlayback();
    pb::HPlayback const own = pb::Playback::Find(2, 111);
    ASSERT_TRUE(gm.IsValid() && own.IsValid());
    ASSERT_TRUE(Shows(m_surface, 0, own));
    m_page->ClearCalls();
    std::uint32_t const master0 = pb::Console::MakeMasterId(1, 0);

    // The key down puts the grand master on the first fader, up takes its
    // own playback back and lets the grand master's flash go.
    m_surface->SetGMDown(true);
    EXPECT_TRUE(Shows(m_surface, 0, gm));
    EXPECT_TRUE(m_page->Released().empty());
    m_surface->SetGMDown(false);
    EXPECT_TRUE(Shows(m_surface, 0, own));
    EXPECT_EQ(m_page->Released(), std::vector<cloud::Guid>{gm->guid});
    // One notice for the key down and one for the key up, both for master 0 with mask 1, the bit
    // for another playback on the master.
    EXPECT_EQ(m_page->EntryChanges(), (std::vector<RecordingPage::Signal>{{master0, 1}, {master0, 1}}));

    struct Case {
        char const* name;
        int product;
        int surface;
        bool stays;
    };
    Case const cases[] = {
        {"a wing's grand-master fader empties", 9, WingNumber, false},
        {"the console's empties where the first fader may not carry it", 7, 1, false},
        {"the console's stays where the first fader may carry it", 9, 1, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedProductType const product(static_cast<Os::QorProductType>(c.product));
        pb::HSurface const surface = m_cloud.Console()->Surface(c.surface);
        m_page->ClearCalls();
        // Called directly for master 10, which no playback of the page uses. The fader is emptied
        // unless it is the console's and the first fader may carry the grand master.
        m_page->OnGMToggle(false, c.surface, 10);
        EXPECT_TRUE(Shows(surface, 10, c.stays ? gm : pb::HPlayback()));
        EXPECT_EQ(m_page->Released(), c.stays ? std::vector<cloud::Guid>{} : std::vector<cloud::Guid>{gm->guid});
        m_page->OnGMToggle(true, c.surface, 10);
        EXPECT_TRUE(Shows(surface, 10, gm));
        // The records are not cleared between off and on, so the single release is still the one
        // from switching off, and the two notices are one for each direction. Where the grand
        // master stays, nothing changes and nothing is recorded.
        EXPECT_EQ(m_page->Released().size(), c.stays ? 0u : 1u) << "turning it on releases nothing";
        EXPECT_EQ(m_page->EntryChanges().size(), c.stays ? 0u : 2u);
    }

    // A master without an entry: nothing happens.
    m_page->ClearCalls();
    // Neither master has an entry, so there is nothing to switch. The references stay at 4: a
    // toggle changes what a surface shows and leaves the bindings as they are.
    m_page->OnGMToggle(false, 1, 5);
    m_page->OnGMToggle(true, WingNumber, 7);
    EXPECT_TRUE(m_page->Released().empty());
    EXPECT_TRUE(m_page->EntryChanges().empty());
    EXPECT_EQ(Refs(gm, m_page->guid), 4);
}

// A playback held over on master 0 when the new page leaves the master to
// the grand master: the old entry's playback moves into the new entry, and
// the old entry's grand-master reference goes with the old entry.
TEST_F(PageGMTest, AHeldOverFirstFaderKeepsOneGrandMasterReferenceAnEntry)
{
    HoldMode(Lumadex::PageChangeOptions_HoldoverIfActive);
    SetEntries(3, {{Lumadex::SurfaceType_Console, 0, 0, 131}});
    SetEntries(5, {});
    m_page->ChangePage(3, false, false);
    pb::HPlayback const gm = m_page->GMPlayback();
    pb::HPlayback const held = pb::Playback::Find(2, 131);
    ASSERT_TRUE(gm.IsValid() && held.IsValid());
    held->SetAffectingStage(true);
    ASSERT_TRUE(testsupport::Eventually([&] { return held->IsAffectingStage(); }, 5000, 5));

    // Page 5 is empty, but 131 is still on the stage and the option holds it. It ends up in the
    // current binding of the entry that also has the grand master, so the master has one entry and
    // not two.
    m_page->ChangePage(5, false, false);
    auto const entries = At(1, 0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(ItemOf(entries.front()->bindings[pb::Page::CurrentBinding].playback), 131u);
    EXPECT_TRUE(entries.front()->held);
    ASSERT_TRUE(entries.front()->bindings[pb::Page::GMBinding].playback.IsValid());
    // Moving from the old entry to the new one leaves 131 with one reference. The grand master
    // stays at 4; had the old entry kept its own beside the new one's, the count would be 5.
    EXPECT_TRUE(testsupport::Eventually([&] { return Refs(held, m_page->guid) == 1; }, 5000, 5));
    EXPECT_TRUE(testsupport::Eventually([&] { return Refs(gm, m_page->guid) == 4; }, 5000, 5))
        << Refs(gm, m_page->guid) << " references for four grand-master entries";
}

} // namespace
