// The control console in a playback cloud of the test's own that names the
// show's preferences: its hooks, saving and restoring the chosen master and
// page, the tracking console that wins over the preferences, the fader
// positions told to the desktop at the start and the master refresh posts.

#include "playback/vantor/console/pb_cconsole.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "playback/playback/pb_ccontroller.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_system.h"
#include "system/comm/database/comm_array.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/playback/ConsoleCloud.h"
#include "testsupport/playback/ScopedControllerGates.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

TEST(CConsoleHookTest, AConsoleProgramMakesAControlConsoleAndAnyOtherAPlainOne)
{
    pb::Hooks table;
    pb::CConsole::FillHooks(table);
    ASSERT_NE(table.consoleNew, nullptr);
    // Each pass puts up an application with the id under test before it asks the hook, so the
    // choice of class can follow the running process. The console is declared after the
    // application and so goes before it.
    for (SystemObjectID const id : {Critical, Desktop, Server}) {
        testsupport::TestApplication app(L"console", 0, nullptr, id);
        std::unique_ptr<pb::Console> const console(table.consoleNew());
        EXPECT_EQ(dynamic_cast<pb::CConsole*>(console.get()) != nullptr, id != Server) << id;
    }
}

TEST(CConsoleHookTest, TheSavedFormOfAMasterAndBack)
{
    // The upper bits of a master id are a surface code, the low twelve the master's index plus
    // two. Code 1 is saved as type 0, number 1; the higher codes here as type 1 with the code less
    // two. So 0x4004 gives number 2 and index 2, and 0xD00C, code 13 with low bits 12, gives
    // number 11 and index 10.
    struct Row {
        std::uint32_t id;
        std::uint32_t type;
        std::uint32_t number;
        std::uint32_t index;
    };
    Row const rows[] = {{0x1005, 0, 1, 3}, {0x1002, 0, 1, 0}, {0x4004, 1, 2, 2}, {0xD00C, 1, 11, 10}};
    for (Row const& row : rows) {
        pb::CConsole::SavedMaster const saved = pb::CConsole::SaveForm(row.id);
        EXPECT_EQ(saved.surfaceType, row.type) << std::hex << row.id;
        EXPECT_EQ(saved.surfaceNumber, row.number) << std::hex << row.id;
        EXPECT_EQ(saved.masterIndex, row.index) << std::hex << row.id;
        EXPECT_EQ(pb::CConsole::RestoredMasterId(saved), row.id);
    }
}

pb::Console* NewControlConsole()
{
    return new pb::CConsole();
}

// This machine's tracking twin: a console of another device id that chose
// a master of its own.
pb::Console* TwinConsole(Gut::DeviceId const& device, std::uint32_t chosen)
{
    // Read takes its fields from the stream in the order written here, so the sequence must follow
    // the console's own reading. The zeros are spelled as std::int32_t because the operand's type
    // chooses the stream operator.
    auto* const twin = new pb::CConsole(pb::Cloud(), pb::GroupConsole);
    testsupport::ByteStream state;
    state << device << true << chosen << std::int32_t{0} << false << false << std::int32_t{0};
    twin->Read(state);
    return twin;
}

class CConsoleTest : public ::testing::Test {
protected:
    // A skip or a failed assertion leaves only SetUp; the test framework still calls TearDown,
    // which therefore has to cope with a console handle that was never set.
    void SetUp() override
    {
        if (!m_cloud.Error().empty())
            GTEST_SKIP() << m_cloud.Error();
        // The replicas and clones of the console are the control library's
        // class, bound after the test's own.
        testsupport::BindPlaybackFactories();
        // The registration gets the factory's address, so the factory is static and outlives
        // SetUp. It is bound before Start, which brings up the console.
        static cloud::StdObjectFactory<pb::CConsole> factory;
        pb::__CLOUD_RegisterObjFactory_playback(pb::ObjConsole, &factory);
        ASSERT_TRUE(m_cloud.Start(nullptr, &NewControlConsole));
        m_console = pb::HCConsole(m_cloud.Console());
        ASSERT_TRUE(m_console.IsValid());
        ASSERT_TRUE(pb::ShowState::s_instance.IsValid());
        // The user id can be read only once the start has produced a show state. The preferences
        // are stored under that same id, which is the key Saved() reads with.
        m_user = pb::ShowState::s_instance->UserId();
        m_show.Store(Lumadex::Preferences::ArrayId, m_user, new Lumadex::Preferences());
        m_show.Open();
        m_array = m_show.Array(Lumadex::Preferences::ArrayId);
        ASSERT_TRUE(m_array);
        Lumadex::Preferences::parray = m_array;
        // Counting the change signals tells a real store from a save that found the same values.
        // SaveState() alone does not tell them apart: it returns true for both.
        QObject::connect(m_array.get(), &Comm::Array::txObjectChange, [this](Comm::ObjectMap const&) { ++m_updates; });
    }
    // The test's own console class is bound again for the tests after it.
    void TearDown() override
    {
        pb::__CLOUD_RegisterObjFactory_playback(pb::ObjConsole, &testsupport::TestConsole::Factory());
        // The tracker is reached through the class and not through this test's console, so it is
        // refreshed here after a test that fed it a node by hand.
        pb::CConsole::Tracking().Refresh();
        Lumadex::Preferences::parray = {};
        m_console.Reset();
    }

    Lumadex::PlaybackPrefs Saved() const
    {
        Comm::ConstObjectRef<Lumadex::Preferences> const prefs(m_array->GetObject(m_user, throw_off));
        return prefs ? prefs->playbackDefault : Lumadex::PlaybackPrefs();
    }
    // ChooseMasterId() need not have taken effect when it returns, so the new id is polled for.
    // The assertion on a timeout returns from this helper only: the test is marked failed but its
    // next statement still runs.
    void Choose(std::uint32_t id)
    {
        m_console->ChooseMasterId(id);
        ASSERT_TRUE(testsupport::Eventually([&] { return m_console->ChosenMasterId() == id; }, 5000, 5));
    }

    // Members are destroyed in reverse order, so the show declared first is still there while the
    // cloud and its console are taken down.
    testsupport::CurrentShow m_show{std::vector<unsigned int>{Lumadex::Preferences::ArrayId}};
    testsupport::ConsoleCloud m_cloud;
    pb::HCConsole m_console;
    std::uint32_t m_user = 0;
    qor::counted_ref<Comm::Array> m_array;
    int m_updates = 0;
};

TEST_F(CConsoleTest, TheChosenMasterIsSavedOnceAndRestoredFromThePreferences)
{
    // Nothing to save for no master or the grand master.
    ASSERT_EQ(m_console->ChosenMasterId(), pb::Console::NoMaster);
    EXPECT_FALSE(m_console->SaveState());
    // DoChooseMaster() sets the id at once, which is why the next line can read it without the
    // polling that Choose() needs.
    m_console->DoChooseMaster(pb::Console::GrandMaster);
    ASSERT_EQ(m_console->ChosenMasterId(), pb::Console::GrandMaster);
    EXPECT_FALSE(m_console->SaveState());
    EXPECT_EQ(m_updates, 0);

    Choose(0x1005);
    ASSERT_TRUE(m_console->SaveState());
    EXPECT_EQ(m_updates, 1);
    Lumadex::PlaybackPrefs const saved = Saved();
    EXPECT_EQ(static_cast<std::uint32_t>(saved.surfaceType), 0u);
    EXPECT_EQ(saved.surfaceNumber, 1u);
    EXPECT_EQ(saved.masterIndex, 3u);
    // The same values again store nothing.
    EXPECT_TRUE(m_console->SaveState());
    EXPECT_EQ(m_updates, 1);

    Choose(0x4004);
    ASSERT_TRUE(m_console->SaveState());
    EXPECT_EQ(static_cast<std::uint32_t>(Saved().surfaceType), 1u);
    EXPECT_EQ(Saved().surfaceNumber, 2u);
    EXPECT_EQ(Saved().masterIndex, 2u);

    // Without a tracking console the preferences win.
    Choose(0x1002);
    // The choice just made is not saved, so the preferences still hold 0x4004 and a restore shows
    // as a move away from 0x1002. The recorder starts here to catch the restore's lines and not
    // those of the earlier steps.
    testsupport::ScopedLogRecorder const log;
    m_console->RestoreState();
    EXPECT_TRUE(testsupport::Eventually([&] { return m_console->ChosenMasterId() == 0x4004; }, 5000, 5));
    std::vector<std::string> const texts = log->Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "TrackingNodes: 0 potential tracking nodes."), texts.end());
    // 16388 is 0x4004 in decimal. The text is matched by its beginning alone, so the test does not
    // depend on the page id that follows.
    bool restored = false;
    for (std::string const& text : texts)
        restored = restored || text.rfind("No tracking nodes, restoring masterId(16388), pageId(", 0) == 0;
    EXPECT_TRUE(restored);
}

TEST_F(CConsoleTest, WithoutPreferencesNothingIsSavedOrRestored)
{
    Lumadex::Preferences::parray = {};
    Choose(0x1006);
    EXPECT_FALSE(m_console->SaveState());
    m_console->RestoreState();
    EXPECT_EQ(m_console->ChosenMasterId(), 0x1006u);
}

TEST_F(CConsoleTest, ATrackingConsoleWinsOverThePreferences)
{
    // The preferences get 0x1005 and the twin 0x1007, so the id after the restore tells which of
    // the two was used.
    Choose(0x1005);
    ASSERT_TRUE(m_console->SaveState());
    Gut::DeviceId const twinDevice({0x00, 0x1b, 0x21, 0x00, 0x00, 0x42});
    cloud::HObject<cloud::Object> const twin =
        pb::Cloud()->Push(TwinConsole(twinDevice, 0x1007), cloud::Cloud::DirectMode, true, false);
    ASSERT_TRUE(twin.IsValid());
    // Not yet a tracking node: the twin's machine runs no console process.
    EXPECT_TRUE(m_console->TrackingConsoles().empty());
    // The node carries this process's node index with the twin's device id, and counts as running.
    // The event is handed straight to the tracker; the twin's console was already in the cloud,
    // and it is this node that makes TrackingConsoles() list it.
    ZubNet::Node::Attributes node;
    node.m_guid = Gut::Guid(pb::NodeCritical, ZubNet::ApplicationGuid().GetNodeIndex(), twinDevice);
    node.m_runState = Gut::Running;
    pb::CConsole::Tracking().HandleEvent(ZubNet::Node::NodeUp, node, node);
    ASSERT_EQ(m_console->TrackingConsoles().size(), 1u);

    testsupport::ScopedLogRecorder const log;
    m_console->RestoreState();
    EXPECT_TRUE(testsupport::Eventually([&] { return m_console->ChosenMasterId() == 0x1007; }, 5000, 5));
    std::vector<std::string> const texts = log->Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "TrackingNodes: 1 potential tracking nodes."), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Tracking node: masterId(4103), pageId(4294967295)"), texts.end());
}

TEST_F(CConsoleTest, TheStartTellsTheDesktopEveryPanelFader)
{
    testsupport::ScopedControllerGates const connected;
    // The value has to be set before the hook below runs, as the hook sends the positions it finds
    // then. 0x1004 is the third fader, 0x1002 + 2, so the 90 is looked for at position 2.
    CController::SetValue(CControllerFader, 0x1004, 90);
    pb::Hooks table;
    pb::CConsole::FillHooks(table);
    table.consoleStaticPostGo();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> faders;
    for (auto const& [message, target] : m_cloud.Application().Elsewhere())
        if (message.GetMID() == Gut::MID_SET_FP_GUI_FADERS && target == Desktop)
            faders.emplace_back(message.GetData1(), message.GetData2());
    ASSERT_EQ(faders.size(), 11u);
    for (std::uint32_t i = 0; i < 11; ++i)
        EXPECT_EQ(faders[i].first, 0x1002 + i);
    EXPECT_EQ(faders[2].second, 90u);
}

TEST_F(CConsoleTest, AMasterRefreshReachesTheDesktopForItsFlagsOnly)
{
    pb::HPlayback const playback = m_cloud.PlaybackOn(0, 17);
    ASSERT_TRUE(playback.IsValid());
    struct Row {
        std::uint32_t master;
        int flags;
        bool posted;
    };
    // For the master of surface code 1 the flags 0x1 and 0x200 post, while 0 and 0x4 do not. The
    // two ids with 15 in the top bits post even for 0x4 and 0x8.
    Row const rows[] = {{0x1002, 0, false},    {0x1002, 0x4, false}, {0x1002, 0x1, true},
                        {0x1002, 0x200, true}, {0xFFFF, 0x4, true},  {0xF003, 0x8, true}};
    for (Row const& row : rows) {
        std::size_t const before = m_cloud.Application().Elsewhere().size();
        m_console->OnMasterRefreshSignal(pb::HConsole(m_console), playback, row.master, row.flags);
        std::vector<std::pair<Gut::Message, SystemObjectID>> const posts = m_cloud.Application().Elsewhere();
        ASSERT_EQ(posts.size(), before + (row.posted ? 1 : 0)) << std::hex << row.master << " " << row.flags;
        if (!row.posted)
            continue;
        EXPECT_EQ(posts.back().first.GetMID(), static_cast<std::uint32_t>(Gut::MID_MASTER_REFRESH));
        // The shift binds tighter than the or: 2 in the upper sixteen bits and the playback's
        // number 17 in the lower, 0x20011.
        EXPECT_EQ(posts.back().first.GetData1(), 2u << 16 | 17u);
        EXPECT_EQ(posts.back().first.GetData2(), row.master);
        EXPECT_EQ(posts.back().second, Desktop);
    }
}

TEST_F(CConsoleTest, TheChooseAndRateLedsFollowTheChosenMaster)
{
    // Returns the LED commands sent to the launcher so far, not just the latest ones. That is why
    // the later checks look at the total or at the last element.
    auto const ledWords = [this] {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
        for (auto const& [message, target] : m_cloud.Application().Elsewhere())
            if (message.GetMID() == Gut::MID_FP_LED_COMMAND && target == Launcher)
                words.emplace_back(message.GetData1(), message.GetData2());
        return words;
    };
    using Words = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    // An empty master turns the three choose LEDs off.
    m_console->SetChooseLeds(pb::Console::NoMaster, 0x1004);
    // One message carries up to two LED words: 0x0FFFF03E and 0x0FFFF040 travel together, and the
    // third, 0x0FFFF03F, goes alone with 0 in the second place.
    EXPECT_EQ(ledWords(), (Words{{0x0FFFF03E, 0x0FFFF040}, {0x0FFFF03F, 0}}));
    // No master, or a surface the console lacks, sends nothing.
    m_console->SetChooseLeds(0x1004, pb::Console::NoMaster);
    m_console->SetChooseLeds(0x1004, 0x9004);
    EXPECT_EQ(ledWords().size(), 2u);
    // No chosen playback: the rate LED is off.
    m_console->RefreshRateLed();
    EXPECT_EQ(ledWords().back(), (std::pair<std::uint32_t, std::uint32_t>{0x0FFFF051, 0}));
}

} // namespace
