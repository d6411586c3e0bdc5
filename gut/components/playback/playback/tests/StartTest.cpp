// The library's start, tick and stop on a real playback cloud, on the LAN
// framework in a network namespace of the test's own, with the hooks of the
// playback-control library recorded; the tick on injected clocks.

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_highlight.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_page.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/qorlib/exception.h"
#include "testsupport/lumadex/SecureShow.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint16_t Port = 6731;

// The clocks the tick reads while a test drives it.
std::atomic<std::uint32_t> networkNow{0};
std::atomic<std::uint32_t> localNow{0};

Os::TimeMs NetworkNow()
{
    return Os::TimeMs(networkNow.load());
}

Os::TimeMs LocalNow()
{
    return Os::TimeMs(localNow.load());
}

// A show state as it arrives from another node: built by the factory, linked
// by the delivery.
void DeliverShowState()
{
    cloud::HObject<cloud::Object> const pushed =
        pb::Cloud()->Push(new pb::ShowState(pb::Cloud(), pb::GroupShowState), cloud::Cloud::DirectMode, true, false);
    pushed->PostLink(cloud::HConstObject<cloud::Object>(pushed));
}

std::string Flag(bool on)
{
    return on ? "1" : "0";
}

class PlaybackStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
    }
    void TearDown() override
    {
        if (pb::Cloud()->IsInitialized())
            pb::Finalize();
        // The recorded console hooks leave the console's statics alone.
        pb::Console::StaticFinalize();
        pb::SetTickClocks(pb::DefaultTickClocks());
        if (m_app)
            ZubNet::Get()->Shutdown();
        m_hooks.reset();
        m_show.reset();
        m_app.reset();
    }

    // This process as a node of the type on the LAN. A node of type 1 has a
    // show with a user logged in, who creates the show state; on the others
    // the show state arrives while they join, unless `alone`.
    void Node(SystemObjectID type, bool alone = false)
    {
        m_app.emplace(L"playback", 0, nullptr, type);
        m_app->PumpWaits();
        if (type == Critical) {
            m_show = std::make_unique<testsupport::SecureShow>();
            m_userId = m_show->AddUser(L"operator");
            m_show->AddMyNode(L"operator");
        }
        ASSERT_TRUE(ZubNet::Get()->Initialize(Port));
        m_hooks.emplace();
        m_hooks->probe = [this, type, alone](std::string const& hook) {
            if (hook == "Playback::X_StaticJoinNetwork" && type != Critical && !alone)
                DeliverShowState();
            return Probe();
        };
    }

    // What the start has done by the time of a hook's call.
    std::string Probe() const
    {
        cloud::Cloud* const cloud = pb::Cloud();
        bool const groups = pb::Surface::parray.Id() == pb::GroupSurface && pb::Page::parray.Id() == pb::GroupPage;
        return "cloud=" + Flag(cloud->IsInitialized()) + " groups=" + Flag(groups) +
               " highlight=" + Flag(pb::Highlight::parray.Id() == pb::GroupHighlight) +
               " sync=" + Flag(cloud->IsSynchronized()) + " ready=" + Flag(cloud->IsReady()) +
               " show=" + Flag(pb::ShowState::s_instance.IsValid()) + " tick=" + std::to_string(TickTimers()) +
               " up=" + Flag(pb::IsInitialized());
    }

    unsigned int TickTimers() const
    {
        unsigned int count = 0;
        for (auto const& [id, timer] : m_app->Timers())
            count += timer.interval == 40;
        return count;
    }

    unsigned int TickTimer() const
    {
        for (auto const& [id, timer] : m_app->Timers())
            if (timer.interval == 40)
                return id;
        ADD_FAILURE() << "no tick timer";
        return 0xFFFFFFFF;
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (std::string const& call : m_hooks->Calls())
            names.push_back(call.substr(0, call.find(' ')));
        return names;
    }

    std::optional<testsupport::TestApplication> m_app;
    std::unique_ptr<testsupport::SecureShow> m_show;
    std::optional<testsupport::RecordingHooks> m_hooks;
    unsigned int m_userId = 0;
};

class PlaybackStartOrderTest : public PlaybackStartTest, public ::testing::WithParamInterface<SystemObjectID> {};

TEST_P(PlaybackStartOrderTest, StartsAndStopsInOrder)
{
    SystemObjectID const type = GetParam();
    Node(type);
    std::string const initialised = "cloud=1 groups=1 highlight=0 sync=0 ready=0 show=0 tick=0 up=0";
    std::string const joined = "cloud=1 groups=1 highlight=1 sync=1 ready=0 show=0 tick=0 up=0";
    std::string const gone = "cloud=1 groups=1 highlight=1 sync=1 ready=1 show=1 tick=0 up=0";
    std::string const ticking = "cloud=1 groups=1 highlight=1 sync=1 ready=1 show=1 tick=1 up=0";
    std::vector<std::string> expected = {
        "Playback::X_StaticInitialize " + initialised,
        "Console::X_StaticInitialize " + initialised,
        "Console::X_StaticJoinNetwork " + joined,
        "Playback::X_StaticJoinNetwork " + joined,
        "Console::X_StaticPostGo " + gone,
        "Playback::X_StaticPostGo " + gone,
    };
    // The DMX-processor node reads no preferences.
    if (type != OB)
        expected.push_back("X_InitGutMessageCache " + ticking);
    pb::Initialize();
    EXPECT_EQ(m_hooks->Calls(), expected);
    EXPECT_TRUE(pb::IsInitialized());
    EXPECT_EQ(m_app->TimerIntervals(), std::vector<unsigned int>{40});
    ASSERT_TRUE(pb::ShowState::s_instance.IsValid());
    if (type == Critical) {
        EXPECT_EQ(pb::ShowState::s_instance->UserId(), m_userId);
    }
    EXPECT_EQ(pb::NodeId(), m_app->GetGuid().GetDeviceId());
    EXPECT_EQ(pb::Cloud()->MessageType(), 0xA100);

    // A console of this node with its page, as the control library builds them.
    // The handle keeps the page for the test once the cloud has let it go.
    cloud::HObject<testsupport::TestPage> pushed;
    if (type == Critical) {
        pb::HConsole const console = pb::Console::Local(throw_on);
        ASSERT_TRUE(console.IsValid());
        pushed = cloud::HObject<testsupport::TestPage>(console->GetPage());
        ASSERT_TRUE(pushed.IsValid());
    }
    testsupport::TestPage const* const page = pushed.Get();

    m_hooks->Clear();
    m_hooks->probe = [this, page](std::string const&) {
        return Probe() + " unrefs=" + std::to_string(page ? page->unrefs.load() : 0);
    };
    pb::Finalize();
    std::string const unrefs = type == Critical ? " unrefs=1" : " unrefs=0";
    // The cloud has stopped its processing, not yet let its objects go.
    std::string const stopped = "cloud=1 groups=1 highlight=1 sync=0 ready=0 show=1 tick=0 up=0" + unrefs;
    std::string const finalised = "cloud=0 groups=0 highlight=0 sync=0 ready=0 show=0 tick=0 up=0" + unrefs;
    EXPECT_EQ(m_hooks->Calls(), (std::vector<std::string>{
                                    "Playback::X_StaticFinalize " + stopped,
                                    "Console::X_StaticFinalize " + stopped,
                                    "Playback::X_StaticPostCloudFinalize " + finalised,
                                }));
    if (page) {
        EXPECT_FALSE(page->unrefKeep.load());
    }
    EXPECT_TRUE(m_app->Timers().empty());
    EXPECT_FALSE(pb::HandleMessage(Gut::Message(Gut::MID_TIMER_EVENT, 0, 0)));
}

INSTANTIATE_TEST_SUITE_P(NodeTypes, PlaybackStartOrderTest, ::testing::Values(Critical, Desktop, OB),
                         [](::testing::TestParamInfo<SystemObjectID> const& info) {
                             return "Type" + std::to_string(info.param);
                         });

TEST_F(PlaybackStartTest, TheCloudTakesTheLaterBindingOfAnId)
{
    Node(OB);
    testsupport::ScopedLogRecorder log;
    pb::Initialize();
    // By design, and named for whoever looks.
    EXPECT_EQ(log->Count(Os::Log::Debug, "Object type 60000: a later factory replaces the one bound before"), 1u);
    EXPECT_EQ(log->Count(Os::Log::Debug, "Message id 60001: a later factory replaces the one bound before"), 1u);
    // The test program's two bindings of 60000 came after the library's.
    cloud::ObjectFactory* last = nullptr;
    for (cloud::ObjectFactoryBinding const& binding : pb::ObjectFactoryBindings())
        if (binding.type == 60000)
            last = binding.factory;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(pb::Cloud()->ObjFactoryForType(60000), last);
    EXPECT_NE(pb::Cloud()->ObjFactoryForType(pb::ObjShowState), nullptr);
    EXPECT_NE(pb::Cloud()->MsgFactoryForId(pb::MsgCreated), nullptr);
}

// The tick on injected clocks, a step at a time: the network time, the
// local time, and what the step must call.
TEST_F(PlaybackStartTest, TicksOnTheNetworkAndLocalClocks)
{
    Node(OB);
    pb::SetTickClocks(pb::TickClocks{&NetworkNow, &LocalNow});
    unsigned int const other = 1234;
    Gut::Message const otherMessage(42, 1, 2);
    // Before the start neither the tick nor another message gets through.
    EXPECT_FALSE(pb::HandleMessage(Gut::Message(Gut::MID_TIMER_EVENT, 0, 0)));
    EXPECT_FALSE(pb::HandleMessage(otherMessage));
    EXPECT_TRUE(m_hooks->Calls().empty());

    pb::Initialize();
    m_hooks->probe = nullptr;
    m_hooks->Clear();
    cloud::HObject<testsupport::TestPage> const page(
        pb::Cloud()->Push(new testsupport::TestPage(), cloud::Cloud::DirectMode, true, false));
    ASSERT_TRUE(page.IsValid());
    Gut::Message const tick(Gut::MID_TIMER_EVENT, TickTimer(), 0);

    struct Step {
        std::uint32_t network;
        std::uint32_t local;
        bool refreshes;           // X_TimerRefresh is called
        std::uint32_t refreshNum; // after the step
        int collections;          // after the step
    };
    std::vector<Step> steps = {
        {1000, 10000, false, 0, 0}, // the first tick only records the time
        {1000, 10040, false, 0, 0}, // the same network time calls nothing
        {1040, 10040, true, 1, 0},  // the first real tick refreshes the pages
    };
    // Then every seventh tick of 40 ms: 250 ms reached at 1320.
    for (std::uint32_t t = 1080; t <= 1320; t += 40)
        steps.push_back({t, 10040 + t - 1040, true, t == 1320 ? 2u : 1u, 0});
    steps.push_back({1360, 15039, true, 2, 0}); // 4999 ms after the first collection's time
    steps.push_back({1400, 15040, true, 2, 1}); // 5000 ms: collects
    steps.push_back({1440, 20039, true, 2, 1});
    steps.push_back({1480, 20040, true, 2, 2});
    steps.push_back({500, 20080, true, 3, 2}); // a backward jump refreshes at once
    steps.push_back({540, 20120, true, 3, 2});
    // Across the wrap of the 32-bit network time.
    steps.push_back({0xFFFFFFF0u, 20160, true, 4, 2});
    steps.push_back({0x00000020u, 20200, true, 4, 2});
    steps.push_back({0x00000110u, 20240, true, 5, 2});

    std::uint32_t previous = 0;
    std::size_t refreshes = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        Step const& step = steps[i];
        networkNow = step.network;
        localNow = step.local;
        EXPECT_TRUE(pb::HandleMessage(tick)) << i;
        std::vector<testsupport::RecordingHooks::Refresh> const done = m_hooks->Refreshes();
        if (step.refreshes) {
            ASSERT_EQ(done.size(), refreshes + 1) << i;
            EXPECT_EQ(done.back().now, step.network) << i;
            EXPECT_EQ(done.back().previous, previous) << i;
            EXPECT_EQ(done.back().elapsed, step.network - previous) << i;
            ++refreshes;
        } else {
            EXPECT_EQ(done.size(), refreshes) << i;
        }
        previous = step.network;
        EXPECT_EQ(pb::RefreshNum(), step.refreshNum) << i;
        EXPECT_EQ(page->collections.load(), step.collections) << i;
    }

    // Anything else goes to the control library, whose answer stands.
    m_hooks->Clear();
    m_hooks->handleResult = false;
    EXPECT_FALSE(pb::HandleMessage(otherMessage));
    EXPECT_FALSE(pb::HandleMessage(Gut::Message(Gut::MID_TIMER_EVENT, other, 0)));
    m_hooks->handleResult = true;
    EXPECT_TRUE(pb::HandleMessage(otherMessage));
    ASSERT_EQ(m_hooks->Messages().size(), 3u);
    EXPECT_EQ(m_hooks->Messages()[0], otherMessage);
    EXPECT_EQ(m_hooks->Messages()[1].GetData1(), other);
    EXPECT_TRUE(m_hooks->Refreshes().empty());

    pb::Finalize();
    m_hooks->Clear();
    EXPECT_FALSE(pb::HandleMessage(tick));
    EXPECT_FALSE(pb::HandleMessage(otherMessage));
    EXPECT_TRUE(m_hooks->Calls().empty());

    // A start after the stop takes the time afresh: its first tick
    // refreshes nothing, however long the library was stopped.
    m_hooks->probe = [this](std::string const& hook) {
        if (hook == "Playback::X_StaticJoinNetwork")
            DeliverShowState();
        return Probe();
    };
    pb::Initialize();
    m_hooks->probe = nullptr;
    m_hooks->Clear();
    Gut::Message const restarted(Gut::MID_TIMER_EVENT, TickTimer(), 0);
    networkNow = 9000;
    localNow = 90000;
    EXPECT_TRUE(pb::HandleMessage(restarted));
    EXPECT_TRUE(m_hooks->Refreshes().empty());
    EXPECT_EQ(pb::RefreshNum(), 0u);
    networkNow = 9040;
    EXPECT_TRUE(pb::HandleMessage(restarted));
    ASSERT_EQ(m_hooks->Refreshes().size(), 1u);
    EXPECT_EQ(m_hooks->Refreshes().back().previous, 9000u);
    EXPECT_EQ(m_hooks->Refreshes().back().elapsed, 40u);
    pb::Finalize();
}

// Waits until the line has been logged, at most 10 s.
bool AwaitLine(testsupport::ScopedLogRecorder const& log, std::string const& text)
{
    for (int i = 0; i < 2000; ++i) {
        if (log->Count(Os::Log::Information, text) > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_F(PlaybackStartTest, AnInterruptEndsTheWaitForTheShowState)
{
    Node(Desktop, true);
    testsupport::ScopedLogRecorder log;
    ASSERT_TRUE(log.IsRegistered());
    std::atomic<std::int64_t> interruptedAt{0};
    std::thread interrupter([&] {
        if (!AwaitLine(log, "Acquiring Show State."))
            return;
        // Into the wait's slices.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        interruptedAt = std::chrono::steady_clock::now().time_since_epoch().count();
        pb::Interrupt();
    });
    bool thrown = false;
    try {
        pb::Initialize();
    } catch (qor::reinit_now const& error) {
        thrown = true;
        auto const caught = std::chrono::steady_clock::now().time_since_epoch().count();
        EXPECT_EQ(std::wstring(error.gwhat()), L"runtime exception");
        interrupter.join();
        ASSERT_NE(interruptedAt.load(), 0);
        // One 50 ms slice, with room for a loaded machine.
        EXPECT_LT(std::chrono::nanoseconds(caught - interruptedAt.load()), std::chrono::milliseconds(500));
    }
    if (interrupter.joinable())
        interrupter.join();
    EXPECT_TRUE(thrown);
    EXPECT_EQ(log->Count(Os::Log::Warning, "ShowState is interrupted from getting an instance"), 1u);
    EXPECT_EQ(log->Count(Os::Log::Warning, "Console is interrupted from getting an instance"), 0u);
    // The start left before its tick.
    EXPECT_FALSE(pb::IsInitialized());
    EXPECT_EQ(TickTimers(), 0u);
    EXPECT_FALSE(pb::ShowState::s_instance.IsValid());
    EXPECT_FALSE(pb::HandleMessage(Gut::Message(Gut::MID_TIMER_EVENT, 0, 0)));
    // The hooks of the start ran to the wait, no further.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Playback::X_StaticInitialize", "Console::X_StaticInitialize",
                                                 "Console::X_StaticJoinNetwork", "Playback::X_StaticJoinNetwork"}));

    // Nothing waits now: no line.
    log->Clear();
    pb::Interrupt();
    EXPECT_EQ(log->Records().size(), 0u);
}

TEST_F(PlaybackStartTest, AQuietAcquireInterruptedLeavesTheInstanceEmpty)
{
    Node(Desktop, true);
    pb::Cloud()->Initialize(*ZubNet::Get(), pb::StoreIndex, pb::CloudNodeTypes, pb::ObjectFactoryBindings(),
                            pb::MessageFactoryBindings(), 0);
    std::thread interrupter([] {
        // Bounded: gives up after 10 s.
        for (int i = 0; i < 2000 && !pb::ShowState::Interrupt(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    pb::ShowState::Acquire(throw_off);
    interrupter.join();
    EXPECT_FALSE(pb::ShowState::s_instance.IsValid());
    EXPECT_FALSE(pb::ShowState::Interrupt());
}

TEST_F(PlaybackStartTest, AWaitingNodeTakesTheShowStateWhenItArrives)
{
    Node(Desktop, true);
    testsupport::ScopedLogRecorder log;
    std::thread peer([&] {
        if (AwaitLine(log, "Acquiring Show State."))
            DeliverShowState();
    });
    pb::Initialize();
    peer.join();
    EXPECT_TRUE(pb::IsInitialized());
    ASSERT_TRUE(pb::ShowState::s_instance.IsValid());
    EXPECT_EQ(log->Count(Os::Log::Information, "Show state acquired."), 1u);
    // Known now: a second acquisition returns at once, without a line.
    log->Clear();
    pb::ShowState::Acquire(throw_on);
    EXPECT_EQ(log->Count(Os::Log::Information, "Acquiring Show State."), 0u);
    // After the stop a start begins from nothing.
    pb::Finalize();
    EXPECT_FALSE(pb::ShowState::s_instance.IsValid());
    Os::Key hold(pb::ShowState::s_s.lock);
    EXPECT_FALSE(pb::ShowState::s_s.handle.IsValid());
    EXPECT_FALSE(pb::ShowState::s_s.waiting);
}

} // namespace

namespace {

TEST_F(PlaybackStartTest, ACreateRefusedTheGroupLockGivesUpAfterItsBound)
{
    Node(Critical);
    pb::Cloud()->Initialize(*ZubNet::Get(), pb::StoreIndex, pb::CloudNodeTypes, pb::ObjectFactoryBindings(),
                            pb::MessageFactoryBindings(), 0);
    // Another console holds the show state's group.
    Gut::Guid const other(Critical, 2, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{2, 0, 0, 0, 0, 9}));
    ASSERT_TRUE(pb::Cloud()->NetLocks().LockLocal(pb::GroupShowState, other));
    testsupport::ScopedLogRecorder log;
    auto const start = std::chrono::steady_clock::now();
    pb::ShowState::Acquire(throw_on);
    auto const waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(pb::ShowState::s_instance.IsValid());
    EXPECT_EQ(log->Count(Os::Log::Error, "The show state's group lock was not granted within 5000 ms"), 1u);
    // The lock's clock counts whole milliseconds from a start it truncated.
    EXPECT_GE(waited, std::chrono::milliseconds(pb::ShowState::CreateLockTimeoutMs - 1));
    // Bounded: not the wait without limit of before.
    EXPECT_LT(waited, std::chrono::seconds(30));
    EXPECT_TRUE(pb::Cloud()->ConstObjectsInGroup(pb::Cloud()->Group(pb::GroupShowState).Record(), nullptr, 0).empty());
}

} // namespace
