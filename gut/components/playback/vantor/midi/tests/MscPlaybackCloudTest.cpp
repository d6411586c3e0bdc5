// The main loop's half of Show Control and of OSC, in a running playback
// cloud on the LAN framework in a network namespace of the test's own: the
// posted list and scene commands reach the positional playback they name, or
// the one on the console's chosen master, and the page change reaches the
// page loader.

#include "playback/vantor/midi/midicontroller.h"
#include "playback/vantor/osc/osccontroller.h"
#include "playback/vantor/playbacks/pb_message_dispatch.h"
#include "playback/vantor/playbacks/pb_positional_playback.h"

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"
#include "system/keyinput/fid.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/lumadex/SecureShow.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/TestApplication.h"
#include "testsupport/vantor/ConsoleHost.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr std::uint16_t MscCloudPort = 6757;

// A cuelist or scene playback as the control library's would be: it notes
// the Show Control and OSC commands it is given.
class MscPlayback : public pb::CPositionalPlayback {
public:
    MscPlayback(cloud::Cloud* owner, unsigned int group) : pb::CPositionalPlayback(owner, group, pb::ObjCListPlayback)
    {}
    explicit MscPlayback(pb::PlaybackCreateStruct const& create) : pb::CPositionalPlayback(create, pb::ObjCListPlayback)
    {}
    MscPlayback(MscPlayback const& other) : pb::CPositionalPlayback(other) {}

    void ProcessMscCommand(unsigned int command, decimal cue) override
    {
        qor::checked_lock hold(m_lock);
        m_commands.emplace_back(command, cue.whole << 16 | cue.fraction);
    }
    void ProcessOscCommand(unsigned int address, decimal cue) override
    {
        qor::checked_lock hold(m_lock);
        m_oscCommands.emplace_back(address, cue.whole << 16 | cue.fraction);
    }
    std::vector<std::pair<unsigned int, std::uint32_t>> Commands()
    {
        qor::checked_lock hold(m_lock);
        return m_commands;
    }
    std::vector<std::pair<unsigned int, std::uint32_t>> OscCommands()
    {
        qor::checked_lock hold(m_lock);
        return m_oscCommands;
    }

    static cloud::ObjectFactory& Factory()
    {
        static cloud::StdObjectFactory<MscPlayback> factory;
        return factory;
    }

private:
    qor::checked_mutex m_lock;
    std::vector<std::pair<unsigned int, std::uint32_t>> m_commands GUT_GUARDED_BY(m_lock);
    std::vector<std::pair<unsigned int, std::uint32_t>> m_oscCommands GUT_GUARDED_BY(m_lock);
};

std::vector<std::pair<unsigned int, unsigned int>> s_pagesLoaded;
void RecordPage(pb::HConsole const& console, unsigned int page)
{
    s_pagesLoaded.emplace_back(console.IsValid() ? 1u : 0u, page);
}

class MscPlaybackCloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        // Bound here, not at load time: the LAN tests' nodes run this program
        // too, and must make the product's copies of what their peers send.
        [[maybe_unused]] static bool const bound = [] {
            pb::__CLOUD_RegisterObjFactory_playback(pb::ObjConsole, &testsupport::TestConsole::Factory());
            pb::__CLOUD_RegisterObjFactory_playback(pb::ObjPage, &testsupport::TestPage::Factory());
            pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCListPlayback, &MscPlayback::Factory());
            return true;
        }();
        m_app.emplace(Critical);
        m_app->PumpWaits();
        m_show = std::make_unique<testsupport::SecureShow>();
        m_show->AddUser(L"operator");
        m_show->AddMyNode(L"operator");
        ASSERT_TRUE(ZubNet::Get()->Initialize(MscCloudPort));
        m_hooks.emplace();
        m_hooks->consoleStatics = true;
        m_savedNew = pb::HookTable().playbackNew;
        pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
            return new MscPlayback(create);
        };
        m_hooks->playbackGroup = true;
        pb::Initialize();
        m_local = pb::Console::Local(throw_on);
        ASSERT_TRUE(m_local.IsValid());
        ASSERT_TRUE(testsupport::Eventually([&] { return m_local->Surfaces().size() == 2; }, 5000, 5));
    }
    void TearDown() override
    {
        m_local.Reset();
        pb::Playback::StaticFinalize();
        if (pb::Cloud()->IsInitialized())
            pb::Finalize();
        pb::Console::StaticFinalize();
        if (m_app)
            ZubNet::Get()->Shutdown();
        pb::HookTable().playbackNew = m_savedNew;
        m_hooks.reset();
        m_show.reset();
        m_app.reset();
    }

    // What the console program's loop does with the controller's messages.
    static void Dispatch(Gut::Message const& m)
    {
        std::uint32_t const array = m.GetMID() == Gut::MID_PROCESS_MSC_SCENE_COMMAND ? 5 : 2;
        pb::ProcessMscCommand(
            m.GetData1() >> 16, Lumadex::ShowItemId(array, m.GetData1() & 0xFFFF),
            decimal(static_cast<std::uint16_t>(m.GetData2() >> 16), static_cast<std::uint16_t>(m.GetData2())));
    }
    static MscPlayback* Msc(pb::HPlayback const& handle) { return dynamic_cast<MscPlayback*>(handle.Get()); }

    std::optional<testsupport::ConsoleHost> m_app;
    std::unique_ptr<testsupport::SecureShow> m_show;
    std::optional<testsupport::RecordingHooks> m_hooks;
    pb::Playback* (*m_savedNew)(pb::PlaybackCreateStruct const&) = nullptr;
    pb::HConsole m_local;
};

TEST_F(MscPlaybackCloudTest, ACommandReachesTheNamedPlaybackOrTheChosenOne)
{
    using Calls = std::vector<std::pair<unsigned int, std::uint32_t>>;
    // Cuelist item 7 and scene item 4, made by the first command for them.
    Dispatch(Gut::Message(Gut::MID_PROCESS_MSC_LIST_COMMAND, 0x00010007, 0x00050000));
    Dispatch(Gut::Message(Gut::MID_PROCESS_MSC_SCENE_COMMAND, 0x00020004, 0xFFFF0000));
    MscPlayback* const list = Msc(pb::Playback::Find(2, 7));
    MscPlayback* const scene = Msc(pb::Playback::Find(5, 4));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(scene, nullptr);
    // A GO or TIMED GO to cue 0 releases; other commands keep cue 0.
    Dispatch(Gut::Message(Gut::MID_PROCESS_MSC_LIST_COMMAND, 0x00010007, 0));
    Dispatch(Gut::Message(Gut::MID_PROCESS_MSC_LIST_COMMAND, 0x00040007, 0));
    Dispatch(Gut::Message(Gut::MID_PROCESS_MSC_LIST_COMMAND, 0x00050007, 0));
    Dispatch(Gut::Message(Gut::MID_PROCESS_MSC_LIST_COMMAND, 0x00010007, 0x00000001));
    EXPECT_EQ(list->Commands(), (Calls{{1, 0x50000}, {11, 0}, {11, 0}, {5, 0}, {1, 1}}));
    EXPECT_EQ(scene->Commands(), (Calls{{2, 0xFFFF0000}}));

    // No list: the console's chosen playback, none while nothing is chosen.
    Dispatch(Gut::Message(Gut::MID_PROCESS_MSC_LIST_COMMAND, 0x0003FFFF, 0x00020000));
    EXPECT_EQ(list->Commands().size(), 5u);
    pb::HSurface const own = m_local->Surface(1);
    ASSERT_TRUE(own.IsValid());
    own->SetPlayback(0, pb::Playback::Find(2, 7), false, false, false, false, false);
    m_local->ChooseMasterId(0x1002);
    ASSERT_TRUE(testsupport::Eventually([&] { return m_local->ChosenPlayback().Get() == list; }, 5000, 5));
    Dispatch(Gut::Message(Gut::MID_PROCESS_MSC_LIST_COMMAND, 0x0003FFFF, 0x00020000));
    EXPECT_EQ(list->Commands().back(), (std::pair<unsigned int, std::uint32_t>{3, 0x20000}));
}

// OSC's entry hands the row itself on: the playback reads it as a go, halt,
// resume or release.
TEST_F(MscPlaybackCloudTest, AnOscCommandReachesTheNamedPlaybackOrTheChosenOne)
{
    using Calls = std::vector<std::pair<unsigned int, std::uint32_t>>;
    decimal const cue25(2, 5000);
    pb::OscController::ProcessOscCommand(pb::OscController::OSC_MSC_GO, Lumadex::ShowItemId(2, 7), cue25);
    pb::OscController::ProcessOscCommand(pb::OscController::OSC_PLAYBACK_RELEASE, Lumadex::ShowItemId(5, 4),
                                         decimal::invalid);
    MscPlayback* const list = Msc(pb::Playback::Find(2, 7));
    MscPlayback* const scene = Msc(pb::Playback::Find(5, 4));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(list->OscCommands(), (Calls{{3, 0x21388}}));
    EXPECT_EQ(scene->OscCommands(), (Calls{{16, 0xFFFF0000}}));
    EXPECT_TRUE(list->Commands().empty()) << "not taken for Show Control";

    // No list: the console's chosen playback.
    pb::HSurface const own = m_local->Surface(1);
    ASSERT_TRUE(own.IsValid());
    own->SetPlayback(0, pb::Playback::Find(2, 7), false, false, false, false, false);
    m_local->ChooseMasterId(0x1002);
    ASSERT_TRUE(testsupport::Eventually([&] { return m_local->ChosenPlayback().Get() == list; }, 5000, 5));
    pb::OscController::ProcessOscCommand(pb::OscController::OSC_MSC_STOP, Lumadex::ShowItemId(0xFFFF, 0xFFFF),
                                         decimal::invalid);
    EXPECT_EQ(list->OscCommands().back(), (std::pair<unsigned int, std::uint32_t>{4, 0xFFFF0000}));

    // The whole way: a received message posts the command, which the host
    // hands back.
    pb::OscController controller;
    pb::OscController::input_enabled.store(true);
    std::string const go("/zub/msc/go/65535/2.5\0\0\0,\0\0\0", 28);
    controller.ProcessOSC(go.data(), static_cast<int>(go.size()));
    pb::OscController::input_enabled.store(false);
    m_app->HandBack(2, 5);
    EXPECT_EQ(list->OscCommands().back(), (std::pair<unsigned int, std::uint32_t>{3, 0x21388}));
}

TEST_F(MscPlaybackCloudTest, APageChangeGoesToTheLoaderForThisConsole)
{
    s_pagesLoaded.clear();
    // Without the page layer's loader: not handed on.
    pb::GutMessageDispatch::PageLoader const pageLayer = pb::GutMessageDispatch::SetPageLoader(nullptr);
    EXPECT_NE(pageLayer, nullptr);
    EXPECT_FALSE(pb::GutMessageDispatch::HandleSetPage(FunctionalMessage(FID_PLAYBACK_SETPAGE, 0xFFFF, 2)));
    EXPECT_EQ(pb::GutMessageDispatch::SetPageLoader(&RecordPage), nullptr);
    EXPECT_TRUE(pb::GutMessageDispatch::HandleSetPage(FunctionalMessage(FID_PLAYBACK_SETPAGE, 0xFFFF, 2)));
    EXPECT_FALSE(pb::GutMessageDispatch::HandleSetPage(FunctionalMessage(FID_PLAYBACK_SETPAGE, 0xFFFF, 0xFFFF)));
    EXPECT_TRUE(pb::GutMessageDispatch::HandleSetPage(FunctionalMessage(FID_PLAYBACK_SETPAGE, 0xFFFF, 0xFFFE)));
    EXPECT_EQ(pb::GutMessageDispatch::SetPageLoader(pageLayer), &RecordPage);
    EXPECT_EQ(s_pagesLoaded, (std::vector<std::pair<unsigned int, unsigned int>>{{1, 2}, {1, 0xFFFE}}));
}

} // namespace
