// Surfaces in a running playback cloud, on the LAN framework in a network
// namespace of the test's own: the owner's two surfaces found by kind,
// playbacks put on masters and what the console is told of it, virtual
// masters made by message, and the refresh gate on the test's clock with the
// owner lighting its LEDs.

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/qorlib/exception.h"
#include "testsupport/lumadex/SecureShow.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/playback/TestPlayback.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace {

constexpr std::uint16_t SurfaceCloudPort = 6743;

using NotifyCall = std::tuple<unsigned int, int, int>;

// The owner's console as the control library's: it notes what it is told.
class NotedConsole : public testsupport::TestConsole {
public:
    using testsupport::TestConsole::TestConsole;
    NotedConsole(NotedConsole const& other) : testsupport::TestConsole(other) {}

    void NotifyChanged(pb::HPlayback const& playback, unsigned int id, bool fromTemplate, bool held, int flags,
                       int led) override
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_calls.emplace_back(id, flags, led);
        }
        pb::Console::NotifyChanged(playback, id, fromTemplate, held, flags, led);
    }
    std::vector<NotifyCall> Calls()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<NotifyCall> calls;
        calls.swap(m_calls);
        return calls;
    }

    static cloud::ObjectFactory& NotedFactory()
    {
        static cloud::StdObjectFactory<NotedConsole> factory;
        return factory;
    }

private:
    std::mutex m_lock;
    std::vector<NotifyCall> m_calls;
};

[[maybe_unused]] bool const surfaceCloudFactoriesBound = [] {
    pb::__CLOUD_RegisterObjFactory_playback(pb::ObjConsole, &NotedConsole::NotedFactory());
    pb::__CLOUD_RegisterObjFactory_playback(pb::ObjPage, &testsupport::TestPage::Factory());
    pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCScenePlayback, &testsupport::TestPlaybackHooks::Factory());
    return true;
}();

std::uint32_t s_testNow = 1000;
Os::TimeMs TestClock()
{
    return s_testNow;
}

class SurfaceCloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        m_app.emplace(L"playback", 0, nullptr, Critical);
        m_app->PumpWaits();
        m_show = std::make_unique<testsupport::SecureShow>();
        m_show->AddUser(L"operator");
        m_show->AddMyNode(L"operator");
        ASSERT_TRUE(ZubNet::Get()->Initialize(SurfaceCloudPort));
        m_hooks.emplace();
        m_playbacks.emplace();
        m_hooks->consoleStatics = true;
        pb::HookTable().consoleNew = []() -> pb::Console* { return new NotedConsole(); };
        m_hooks->probe = [](std::string const& hook) {
            if (hook == "Playback::X_StaticInitialize")
                pb::Playback::parray = pb::Cloud()->Group(pb::GroupPlayback);
            return std::string();
        };
        pb::Initialize();
        m_local = cloud::HObject<NotedConsole>(pb::Console::Local(throw_on));
        ASSERT_TRUE(m_local.IsValid());
        ASSERT_TRUE(testsupport::Eventually([&] { return m_local->Surfaces().size() == 2; }, 5000, 5));
        m_previousClock = pb::Console::SetRefreshClock(&TestClock);
    }
    void TearDown() override
    {
        if (m_previousClock)
            pb::Console::SetRefreshClock(m_previousClock);
        m_local.Reset();
        pb::Playback::StaticFinalize();
        if (pb::Cloud()->IsInitialized())
            pb::Finalize();
        pb::Console::StaticFinalize();
        if (m_app)
            ZubNet::Get()->Shutdown();
        m_playbacks.reset();
        m_hooks.reset();
        m_show.reset();
        m_app.reset();
    }

    std::optional<testsupport::TestApplication> m_app;
    std::unique_ptr<testsupport::SecureShow> m_show;
    std::optional<testsupport::RecordingHooks> m_hooks;
    std::optional<testsupport::TestPlaybackHooks> m_playbacks;
    cloud::HObject<NotedConsole> m_local;
    pb::Console::RefreshClock m_previousClock = nullptr;
};

TEST_F(SurfaceCloudTest, TheOwnersSurfacesAreFoundByKind)
{
    Gut::DeviceId const here = pb::NodeId();
    pb::HSurface const own = pb::Surface::Find(here, pb::SurfaceType::Console, -1);
    pb::HSurface const virtualSurface = pb::Surface::Find(here, pb::SurfaceType::Virtual, -1);
    ASSERT_TRUE(own.IsValid());
    ASSERT_TRUE(virtualSurface.IsValid());
    EXPECT_EQ(own->NumMasters(), 11);
    EXPECT_EQ(virtualSurface->NumMasters(), 0);
    EXPECT_EQ(m_local->Surface(1).Get(), own.Get());
    EXPECT_EQ(m_local->Surface(15).Get(), virtualSurface.Get());
    EXPECT_EQ(pb::Surface::Find(here, pb::SurfaceType::Any, -1).IsValid(), true);
    EXPECT_FALSE(pb::Surface::Find(here, pb::SurfaceType::Wing, 5).IsValid());
    EXPECT_FALSE(pb::Surface::Find(Gut::DeviceId(), pb::SurfaceType::Any, -1).IsValid());
    EXPECT_EQ(pb::Surface::Surfaces().size(), 2u);
    EXPECT_EQ(pb::Surface::ConstSurfaces().size(), 2u);
}

TEST_F(SurfaceCloudTest, SetPlaybackMapsMastersAndNotifiesWhatChanged)
{
    pb::HSurface const own = m_local->Surface(1);
    ASSERT_TRUE(own.IsValid());
    pb::HPlayback const a = pb::Playback::FindOrCreate(2, 1, false);
    pb::HPlayback const b = pb::Playback::FindOrCreate(2, 2, false);
    ASSERT_TRUE(a.IsValid());
    ASSERT_TRUE(b.IsValid());
    m_local->Calls();

    own->SetPlayback(0, a, false, false, false, false, false);
    own->SetPlayback(9, a, false, false, false, false, false);
    EXPECT_EQ(own->MasterIds(a), (std::vector<pb::MasterId>{0x1002, 0x100B}));
    EXPECT_EQ(m_local->MasterIds(a, true), (std::vector<std::uint32_t>{0x1002, 0x100B}));
    EXPECT_EQ(m_local->PlaybackForMasterId(0x100B).Get(), a.Get());
    std::uint32_t const aLed = ~a->LedState();
    EXPECT_EQ(m_local->Calls(),
              (std::vector<NotifyCall>{{0x1002, 0x1, static_cast<int>(aLed)}, {0x100B, 0x1, static_cast<int>(aLed)}}));

    // A change of the playback reaches each of its masters; a style change
    // also goes under none first.
    pb::Console::StaticNotifyChanged(a, 0x4, 0, nullptr, -1);
    EXPECT_EQ(m_local->Calls(), (std::vector<NotifyCall>{{0x1002, 0x4, 0}, {0x100B, 0x4, 0}}));
    pb::Console::StaticNotifyChanged(a, pb::Playback::NotifyStyleChanged, 0, nullptr, -1);
    EXPECT_EQ(m_local->Calls(), (std::vector<NotifyCall>{{0xFFFF, 0x20, 0}, {0x1002, 0x20, 0}, {0x100B, 0x20, 0}}));

    // The same again: nothing changes and nothing is told.
    own->SetPlayback(0, a, false, false, false, false, false);
    EXPECT_TRUE(m_local->Calls().empty());
    // Only the template flag: 0x200 alone.
    own->SetPlayback(0, a, true, false, false, false, false);
    EXPECT_EQ(m_local->Calls(), (std::vector<NotifyCall>{{0x1002, 0x200, static_cast<int>(aLed)}}));

    // A replaced by B on master 9: A keeps master 0 alone.
    own->SetPlayback(9, b, false, false, false, false, false);
    EXPECT_EQ(own->Masters(a), (std::vector<int>{0}));
    EXPECT_EQ(own->Masters(b), (std::vector<int>{9}));
    auto const replaced = m_local->Calls();
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(std::get<1>(replaced[0]) & 0x1, 0x1);
    // Emptied: the map entry goes with its last master, the LED word of an
    // empty master.
    own->SetPlayback(9, pb::HPlayback(), false, false, false, false, false);
    EXPECT_TRUE(own->Masters(b).empty());
    auto const emptied = m_local->Calls();
    ASSERT_EQ(emptied.size(), 1u);
    EXPECT_EQ(std::get<1>(emptied[0]), 0x11);
    EXPECT_EQ(std::get<2>(emptied[0]), -65810);
    // The grand-master index of a surface without one, and past the end.
    pb::HSurface const virtualSurface = m_local->Surface(15);
    virtualSurface->SetPlayback(10, a, false, false, false, false, false);
    own->SetPlayback(11, a, false, false, false, false, false);
    EXPECT_TRUE(m_local->Calls().empty());
    EXPECT_EQ(own->Playbacks().size(), 1u);
}

TEST_F(SurfaceCloudTest, VirtualMastersAreMadeByMessageOncePerPlayback)
{
    pb::HPlayback const a = pb::Playback::FindOrCreate(2, 3, false);
    pb::HPlayback const b = pb::Playback::FindOrCreate(2, 4, false);
    pb::HVSurface const virtualSurface(m_local->Surface(15));
    ASSERT_TRUE(virtualSurface.IsValid());
    EXPECT_EQ(virtualSurface->FindMaster(a, false), -1);
    // The add message applies on this node's delivery thread: -1 may come
    // back once before it has.
    int first = virtualSurface->FindMaster(a, true);
    ASSERT_TRUE(testsupport::Eventually([&] { return virtualSurface->NumMasters() == 1; }, 5000, 5));
    EXPECT_TRUE(first == 0 || first == -1);
    EXPECT_EQ(virtualSurface->FindMaster(a, true), 0);
    pb::Console::ReplicateVirtualMaster(b);
    ASSERT_TRUE(testsupport::Eventually([&] { return virtualSurface->NumMasters() == 2; }, 5000, 5));
    EXPECT_EQ(virtualSurface->FindMaster(b, false), 1);
    pb::Console::ReplicateVirtualMaster(a);
    EXPECT_EQ(virtualSurface->NumMasters(), 2);
    EXPECT_EQ(m_local->MasterIds(b, true), (std::vector<std::uint32_t>{0xF003}));
    EXPECT_EQ(m_local->MasterId(a, false), 0xF002u);
}

TEST_F(SurfaceCloudTest, TheRefreshRunsEveryFortyMillisecondsAndTheOwnerLightsLeds)
{
    pb::HSurface const own = m_local->Surface(1);
    ASSERT_TRUE(own.IsValid());
    std::atomic<int> refreshes{0};
    QObject::connect(&m_local->Emitter(), &pb::ConsoleQtEmitter::txMasterRefresh,
                     [&](pb::HConsole, pb::HPlayback, uint, int) { refreshes.fetch_add(1); });
    auto const noteAndRefresh = [&](std::uint32_t now) {
        m_local->NotifyChanged(pb::HPlayback(), 0x1004, false, false, 0x2, 0x101);
        s_testNow = now;
        pb::Console::StaticTimerRefresh();
    };
    // The first call sets the reference only; 39 ms later is too fast.
    noteAndRefresh(1000);
    EXPECT_EQ(refreshes.load(), 0);
    noteAndRefresh(1039);
    EXPECT_EQ(refreshes.load(), 0);
    noteAndRefresh(1040);
    EXPECT_EQ(refreshes.load(), 1);
    EXPECT_EQ(own->LedFlags(2), 0x101u);
    noteAndRefresh(1080);
    EXPECT_EQ(refreshes.load(), 2);
    // A thousand changes of one master between refreshes: one signal.
    for (int i = 0; i < 1000; ++i)
        m_local->NotifyChanged(pb::HPlayback(), 0x1004, false, false, 0x10, 0);
    noteAndRefresh(1100);
    EXPECT_EQ(refreshes.load(), 2);
    noteAndRefresh(1125);
    EXPECT_EQ(refreshes.load(), 3);
}

} // namespace
