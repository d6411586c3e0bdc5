// The control page on this machine's console in a playback cloud of the
// test's own, its playbacks the test host's control playbacks: the activity
// it captures as trigger macros, message 277, the master refresh posts of an
// entry change and the cells it draws, and its MIDI Show Control page change.

#include "playback/vantor/console/pb_cpage.h"

#include "playback/vantor/console/pb_pbs_hack.h"
#include "playback/vantor/playbacks/pb_show_control_sinks.h"

#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_system.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

// A control page whose entries and shown page the test sets.
class TestCPage : public pb::CPage {
public:
    using CPage::CPage;
    TestCPage(TestCPage const& other) : CPage(other) {}

    // Puts an entry straight into the page's list, with the page's lock held until
    // EntriesChanged() has run. The id is the surface code above the index plus two: code 2 with
    // index 2 gives 0x2004, code 1 with index 3 gives 0x1005.
    void AddEntry(int code, unsigned int index, pb::HPlayback const& playback, bool third = false,
                  bool fromTemplate = false)
    {
        Os::Key hold(*this);
        auto entry = std::make_shared<EntryState>();
        entry->fromTemplate = fromTemplate;
        entry->surfaceIndex = code;
        entry->masterIndex = index;
        entry->kind = code == 1 ? 0 : 1;
        entry->masterId = static_cast<std::uint32_t>(code) << 12 | ((index + 2) & 0xFFF);
        entry->playback = playback;
        // The playback is held in one binding only. With third set it goes to GMBinding, the case
        // a capture has to pass over.
        entry->bindings[third ? GMBinding : CurrentBinding].playback = playback;
        entry->bindings[third ? GMBinding : CurrentBinding].assigned = true;
        m_entries.push_front(entry);
        EntriesChanged();
    }
    // Page and id change under one hold of the lock, so a reader that takes the lock sees them as
    // a pair. The id is not checked against the show, which lets a test name a page the show
    // lacks.
    void Show(Lumadex::Page* page, std::uint32_t id)
    {
        Os::Key hold(*this);
        m_currentPage = Comm::ConstObjectRef<Lumadex::Page>(page);
        m_currentPageId = id;
    }
};

pb::Page* NewTestPage()
{
    return new TestCPage();
}

using Macro = std::tuple<int, std::uint32_t, std::uint32_t>;

// Flattens the macros to one tuple for each target item, in list order, so that a whole capture
// can be compared at once. A macro without target items leaves no trace in the result.
std::vector<Macro> Described(std::list<Lumadex::TriggerMacro> const& macros)
{
    std::vector<Macro> described;
    for (Lumadex::TriggerMacro const& macro : macros)
        for (Lumadex::MacroTargetItem const& target : macro.targetItems)
            described.emplace_back(macro.type, Lumadex::MacroTargetItem::Word(target.number), target.data);
    return described;
}

Lumadex::PageEntry ShowEntry(Lumadex::SurfaceType type, unsigned int number, unsigned int index)
{
    Lumadex::PageEntry entry;
    entry.surfaceType = type;
    entry.surfaceNumber = number;
    entry.masterIndex = index;
    return entry;
}

TEST(CPageHookTest, AConsoleProgramMakesAControlPageAndAnyOtherAPlainOne)
{
    pb::Hooks table;
    pb::CPage::FillHooks(table);
    ASSERT_NE(table.pageNew, nullptr);
    for (SystemObjectID const id : {Critical, Desktop, Server}) {
        testsupport::TestApplication app(L"console", 0, nullptr, id);
        std::unique_ptr<pb::Page> const page(table.pageNew());
        EXPECT_EQ(dynamic_cast<pb::CPage*>(page.get()) != nullptr, id != Server) << id;
    }
}

TEST(CPageHookTest, TheMasterNumberOfAnEntry)
{
    struct Row {
        unsigned int code;
        unsigned int index;
        int number;
    };
    // Code 1 gives the index itself, except that index 10 gives -1. The higher codes give (code -
    // 1) * 10 + index, so code 2 with index 2 is 10 + 2 = 12. Index 10 of code 3 and index 0 of
    // code 4 both come to 30.
    Row const rows[] = {{1, 0, 0}, {1, 9, 9}, {1, 10, -1}, {2, 2, 12}, {3, 10, 30}, {4, 0, 30}};
    for (Row const& row : rows)
        EXPECT_EQ(pb::CPage::MasterNumber(row.code, row.index), row.number) << row.code << " " << row.index;
}

class CPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_host.Error().empty())
            GTEST_SKIP() << m_host.Error();
        ASSERT_TRUE(m_host.Start(&NewTestPage));
        m_page = cloud::HObject<TestCPage>(m_host.Cloud().Console()->GetPage());
        ASSERT_TRUE(m_page.IsValid());
        ASSERT_TRUE(pb::ShowState::s_instance.IsValid());
        Lumadex::Cue* const cue = new Lumadex::Cue();
        // The cue is stored under id 40 but has the number 5. The two differ so that a macro
        // holding 5 shows that the number was recorded and not the id.
        cue->number = decimal(5, 0);
        m_show.Store(Lumadex::CUE_ID_SPACE, CueId, cue);
        auto* const preferences = new Lumadex::Preferences();
        preferences->playbackDefault.templatePageId = Lumadex::PageId(TemplatePage);
        // Wings of surface code 2 start their virtual faders at 0; codes past
        // the list start full.
        auto& levels = preferences->faderbankPrefs.faderValues;
        levels.clear();
        levels.push_back(1);
        levels.push_back(0);
        m_show.Store(Lumadex::Preferences::ArrayId, pb::ShowState::s_instance->UserId(), preferences);
        // Page 7: the wing's master 2 and the console's third master.
        auto* const page = new Lumadex::Page();
        page->number = decimal(3, 5000);
        page->pageEntries.push_back(new Lumadex::PageEntry(ShowEntry(Lumadex::SurfaceType_Wing, 0, 2)));
        page->pageEntries.push_back(new Lumadex::PageEntry(ShowEntry(Lumadex::SurfaceType_Console, 1, 3)));
        m_show.Store(Lumadex::Page::ArrayId, ShownPage, page);
        m_show.Open();
        Lumadex::Cue::parray = m_show.Array(Lumadex::CUE_ID_SPACE);
        Lumadex::Preferences::parray = m_show.Array(Lumadex::Preferences::ArrayId);
        Lumadex::Page::parray = m_show.Array(Lumadex::Page::ArrayId);
    }
    // The static references are let go before the fixture's members, and with them the show, are
    // destroyed. Only one test here creates the bar store; resetting an empty pointer does
    // nothing.
    void TearDown() override
    {
        _playbackBarMan.reset();
        Lumadex::Cue::parray = {};
        Lumadex::Preferences::parray = {};
        Lumadex::Page::parray = {};
    }

    // Filters the whole record of posts, so the result keeps growing through a test and the counts
    // checked against it are totals.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> RefreshPosts()
    {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> posts;
        for (auto const& [message, target] : m_host.Cloud().Application().Elsewhere())
            if (message.GetMID() == Gut::MID_MASTER_REFRESH && target == Desktop)
                posts.emplace_back(message.GetData1(), message.GetData2());
        return posts;
    }

    static constexpr unsigned int CueId = 40;
    static constexpr unsigned int TemplatePage = 9;
    static constexpr unsigned int ShownPage = 7;
    testsupport::ScopedSharedMemoryPrefix m_prefix;
    testsupport::CurrentShow m_show{
        std::vector<unsigned int>{Lumadex::CUE_ID_SPACE, Lumadex::Preferences::ArrayId, Lumadex::Page::ArrayId}};
    testsupport::ControlPlaybackHost m_host;
    cloud::HObject<TestCPage> m_page;
};

TEST_F(CPageTest, ACaptureRecordsTheGoAndTheFaderOfEachActivePlayback)
{
    cloud::HObject<testsupport::HostPlayback> const active = m_host.NewPlayback(61);
    ASSERT_TRUE(active.IsValid());
    // The fader level counts 0x10000 as full, so 32768 is recorded as 50 percent. Script(0x4000)
    // makes the playback active, and RefreshFeedback() follows each change of script before the
    // next capture.
    active->ScriptActivity({0x21, 0, 1.0f, 1.0f, 1.0f, 32768, CueId});
    active->Script(0x4000);
    active->RefreshFeedback();
    m_page->AddEntry(2, 2, pb::HPlayback(active));
    std::list<Lumadex::TriggerMacro> macros;
    m_page->CaptureActivity(ShowEntry(Lumadex::SurfaceType_Wing, 0, 2), macros);
    // 12 is MasterNumber(2, 2), and the go carries the number of cue 40, which is 5. Both stand in
    // the upper sixteen bits of their word.
    EXPECT_EQ(Described(macros), (std::vector<Macro>{{Lumadex::TriggerMacroType_GoMaster, 12u << 16, 5u << 16},
                                                     {Lumadex::TriggerMacroType_FadeMaster, 12u << 16, 50}}));

    // Not active: only the fader; a cue that names no cue keeps -1.
    active->Script(0);
    active->RefreshFeedback();
    macros.clear();
    m_page->CaptureActivity(ShowEntry(Lumadex::SurfaceType_Wing, 0, 2), macros);
    EXPECT_EQ(Described(macros), (std::vector<Macro>{{Lumadex::TriggerMacroType_FadeMaster, 12u << 16, 50}}));
    // The show has no cue 99, so there is no number to record; the go is still captured, with all
    // bits set in place of a cue.
    active->ScriptActivity({0x01, 0, 1.0f, 1.0f, 1.0f, 32768, 99});
    active->Script(0x4000);
    active->RefreshFeedback();
    macros.clear();
    m_page->CaptureActivity(ShowEntry(Lumadex::SurfaceType_Wing, 0, 2), macros);
    EXPECT_EQ(Described(macros), (std::vector<Macro>{{Lumadex::TriggerMacroType_GoMaster, 12u << 16, 0xFFFFFFFF},
                                                     {Lumadex::TriggerMacroType_FadeMaster, 12u << 16, 50}}));

    // The console's grand-master fader is master -1.
    cloud::HObject<testsupport::HostPlayback> const full = m_host.NewPlayback(62);
    full->ScriptActivity({0x20, 0, 1.0f, 1.0f, 1.0f, 0x10000, 0xFFFFFFFF});
    // MasterNumber(1, 10) is -1, of which the target keeps the low sixteen bits, 0xFFFF. The level
    // 0x10000 gives 100 percent, and without a scripted active state there is no go.
    m_page->AddEntry(1, 10, pb::HPlayback(full));
    macros.clear();
    m_page->CaptureActivity(ShowEntry(Lumadex::SurfaceType_Console, 1, 10), macros);
    EXPECT_EQ(Described(macros), (std::vector<Macro>{{Lumadex::TriggerMacroType_FadeMaster, 0xFFFFu << 16, 100}}));

    // No entry, or the grand master held in the third slot: nothing.
    cloud::HObject<testsupport::HostPlayback> const held = m_host.NewPlayback(63);
    held->ScriptActivity({0x20, 0, 1.0f, 1.0f, 1.0f, 0x10000, 0xFFFFFFFF});
    m_page->AddEntry(1, 4, pb::HPlayback(held), true);
    macros.clear();
    // The first call asks for index 3, which has no entry; the second asks for index 4, whose
    // playback is bound to GMBinding only. Both write to the same list, so one check covers the
    // two.
    m_page->CaptureActivity(ShowEntry(Lumadex::SurfaceType_Console, 1, 3), macros);
    m_page->CaptureActivity(ShowEntry(Lumadex::SurfaceType_Console, 1, 4), macros);
    EXPECT_TRUE(macros.empty());
}

TEST_F(CPageTest, MessageTwoSeventySevenIsTheControlPagesOwn)
{
    std::shared_ptr<cloud::Message> const restore(new pb::RestoreActivityMsg());
    EXPECT_EQ(restore->id, pb::MsgRestoreActivity);
    // False means that the page has dealt with the message, true that it passes on. The second
    // message is of the same class with another id, which shows that the id decides and not the
    // C++ type.
    EXPECT_FALSE(m_page->HandleMessage(cloud::HMessage<cloud::Message>(restore))) << "not passed on";
    std::shared_ptr<cloud::Message> const other(new pb::RestoreActivityMsg());
    other->id = 9999;
    EXPECT_TRUE(m_page->HandleMessage(cloud::HMessage<cloud::Message>(other)));
}

TEST_F(CPageTest, AnEntryChangeAboveOneTellsTheDesktop)
{
    cloud::HObject<testsupport::HostPlayback> const playback = m_host.NewPlayback(17);
    ASSERT_TRUE(playback.IsValid());
    m_page->AddEntry(1, 3, pb::HPlayback(playback));
    pb::PageEntry entry;
    ASSERT_TRUE(m_page->FindEntry(0x1005, entry, true));
    m_page->OnPageEntryChanged(entry, 1);
    EXPECT_TRUE(RefreshPosts().empty());
    m_page->OnPageEntryChanged(entry, 2);
    EXPECT_EQ(RefreshPosts(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2u << 16 | 17u, 0x1005}}));
    // The console's master refresh finds the master's entry.
    m_page->OnMasterRefreshSignal(m_host.Cloud().Console(), pb::HPlayback(playback), 0x1005, 0x1);
    EXPECT_EQ(RefreshPosts().size(), 1u);
    m_page->OnMasterRefreshSignal(m_host.Cloud().Console(), pb::HPlayback(playback), 0x1005, 0x4);
    EXPECT_EQ(RefreshPosts().size(), 2u);
    m_page->OnMasterRefreshSignal(m_host.Cloud().Console(), pb::HPlayback(playback), 0x1006, 0x4);
    EXPECT_EQ(RefreshPosts().size(), 2u) << "a master without an entry";
}

TEST_F(CPageTest, ThePageChangeGoesOutAsShowControl)
{
    // Static so that the lambda below can use it without a capture; it also keeps its bytes
    // between runs, which is why it is cleared first.
    static std::vector<unsigned char> sent;
    sent.clear();
    pb::ShowControlSinks& sinks = pb::ShowControl();
    pb::ShowControlSinks const saved = sinks;
    sinks.midiIs = [] { return true; };
    sinks.midiSendMsc = [](unsigned char const* data, unsigned long length) {
        sent.assign(data, data + length);
        return true;
    };
    auto* const page = new Lumadex::Page();
    page->number = decimal(3, 5000);
    m_page->Show(page, 7);
    m_page->SendMscPageChangeCommand();
    sinks = saved;
    // The page's number 3.5 goes out as text, without the trailing zeros of decimal(3, 5000) and
    // closed by a zero byte. The page id 7 does not appear.
    EXPECT_EQ(sent, (std::vector<unsigned char>{0x1D, '3', '.', '5', 0x00}));
}

TEST_F(CPageTest, WithoutTrackingConsolesNothingFollows)
{
    EXPECT_TRUE(m_page->TrackingPages().empty());
}

TEST_F(CPageTest, ACaptureIsWrittenIntoTheShownPage)
{
    cloud::HObject<testsupport::HostPlayback> const active = m_host.NewPlayback(61);
    active->ScriptActivity({0x21, 0, 1.0f, 1.0f, 1.0f, 32768, CueId});
    active->Script(0x4000);
    active->RefreshFeedback();
    m_page->AddEntry(2, 2, pb::HPlayback(active));
    // The page shown is a blank object, while the capture is read back from the show's own page 7,
    // so the check covers what was stored and not what the control page holds in memory. Page 7's
    // console entry has no live entry here and adds no macro.
    m_page->Show(new Lumadex::Page(), ShownPage);
    m_page->CaptureActivity();
    Comm::ConstObjectRef<Lumadex::Page> const stored(Lumadex::Page::parray->GetObject(ShownPage, throw_off));
    ASSERT_TRUE(stored);
    std::list<Lumadex::TriggerMacro> macros;
    stored->GetActivityMacros(macros);
    EXPECT_EQ(Described(macros), (std::vector<Macro>{{Lumadex::TriggerMacroType_GoMaster, 12u << 16, 5u << 16},
                                                     {Lumadex::TriggerMacroType_FadeMaster, 12u << 16, 50}}));
    EXPECT_TRUE(stored->restoreActivity);

    // A page the show lacks: a Warning naming it, nothing written.
    testsupport::ScopedLogRecorder const log;
    m_page->Show(new Lumadex::Page(), 8);
    m_page->CaptureActivity();
    std::vector<std::string> const texts = log->Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "CaptureActivity: the activity of page 8 was not written"),
              texts.end());
}

TEST_F(CPageTest, APageChangeClearsTheBarsAndDrawsTheTemplatesEmptyCells)
{
    PlayBackBarMan::Create(true);
    PlayBackBarMan* const store = PlayBackBarMan::Get();
    ASSERT_NE(store, nullptr);
    // A bar takes eleven cells, so nine bars end at cell 98 and cell 100 lies in the tenth. The
    // kind is set to a list's so that an emptied cell can be told from one never touched.
    for (unsigned int index : {2u, 3u, 100u})
        store->Cell(index).kind = PbsCuelist;
    m_page->OnPageChange(TemplatePage, false, true);
    // Emptied, and marked as the template page's; a wing past the nine bars
    // is left as it was.
    for (unsigned int index : {2u, 3u, 40u}) {
        EXPECT_EQ(store->Cell(index).kind, PbsEmpty) << index;
        EXPECT_EQ(store->Cell(index).fromTemplate.value, 1) << index;
    }
    EXPECT_EQ(store->Cell(2).changed, 1);
    EXPECT_EQ(store->Cell(100).kind, PbsCuelist);
    EXPECT_EQ(store->Cell(100).fromTemplate.value, 0);
    // Another page's empty cells are not the template's.
    store->Cell(3).changed = 0;
    m_page->OnPageChange(ShownPage, false, true);
    EXPECT_EQ(store->Cell(3).fromTemplate.value, 0);
    EXPECT_EQ(store->Cell(3).changed, 1);
    EXPECT_EQ(store->Cell(3).fromTemplate.changed, 1);
}

// A control playback that notes the levels its virtual fader is given.
class VirtualFaderPlayback : public testsupport::HostPlayback {
public:
    using HostPlayback::HostPlayback;
    VirtualFaderPlayback(VirtualFaderPlayback const& other) : HostPlayback(other) {}

    // Notes the level and then leaves the work to the base class, whose result is passed on. The
    // vector is touched only with m_levelLock held, which lets Levels() be called from another
    // thread.
    bool PrepareVirtualFader(unsigned int position, bool send) override
    {
        qor::checked_lock hold(m_levelLock);
        m_levels.push_back(position);
        return HostPlayback::PrepareVirtualFader(position, send);
    }
    std::vector<unsigned int> Levels() const
    {
        qor::checked_lock hold(m_levelLock);
        return m_levels;
    }

private:
    mutable qor::checked_mutex m_levelLock;
    std::vector<unsigned int> m_levels GUT_GUARDED_BY(m_levelLock);
};

TEST_F(CPageTest, APageChangeSetsTheVirtualFadersFromThePreferences)
{
    // The hook has to be replaced before the first FindOrCreate() below: the playbacks made
    // through it are VirtualFaderPlayback objects, and the handle cast in make relies on that.
    pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
        return new VirtualFaderPlayback(create);
    };
    auto const make = [](unsigned int number) {
        return cloud::HObject<VirtualFaderPlayback>(pb::Playback::FindOrCreate(2, number, false));
    };
    cloud::HObject<VirtualFaderPlayback> const zeroed = make(71);
    cloud::HObject<VirtualFaderPlayback> const full = make(72);
    cloud::HObject<VirtualFaderPlayback> const templated = make(73);
    ASSERT_TRUE(zeroed.IsValid() && full.IsValid() && templated.IsValid());
    // Position code - 1 in the preferences' list gives 0 for the wing of code 2; code 3 asks for a
    // third value that is not there and so gets 0x10000. The templated entry also has code 2, so
    // it is its template mark and not its surface that leaves its level untouched.
    m_page->AddEntry(2, 0, pb::HPlayback(zeroed));
    m_page->AddEntry(3, 0, pb::HPlayback(full));
    m_page->AddEntry(2, 1, pb::HPlayback(templated), false, true);
    m_page->OnPageChange(ShownPage, false, true);
    EXPECT_EQ(zeroed->Levels(), (std::vector<unsigned int>{0}));
    EXPECT_EQ(full->Levels(), (std::vector<unsigned int>{0x10000})) << "past the preferences' list";
    EXPECT_TRUE(templated->Levels().empty()) << "the template's entry keeps its level";
}

} // namespace
