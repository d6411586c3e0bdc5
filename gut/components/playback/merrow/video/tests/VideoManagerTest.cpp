// The router engines and their manager: which identifiers make an engine,
// engines shared by router, the reports of a router written into the
// fixtures' parameters at the next frame, and the shut-down.

#include "playback/merrow/video/tests/FakeRouter.h"
#include "playback/merrow/video/tests/VideoTestSupport.h"
#include "playback/merrow/video/video_engine.h"
#include "playback/merrow/video/video_manager.h"
#include "playback/merrow/video/video_protocol.h"
#include "playback/merrow/video/video_qthread.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/playparam.h"
#include "playback/merrow/tests/EngineFixture.h"
#include "playback/merrow/tests/EngineShow.h"

#include "lightinglayer/lumadex/library/lumadex_drivers.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedProductType.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using Lumadex::VideoId;
using pb::Video::Engine;
using pb::Video::Manager;
using videotest::Hub;
using videotest::Identifier;
using videotest::RouterAddress;

// The function id that the routed parameters carry. Reports are matched by this id, so a parameter
// of another function on the same fixture, such as 7 in the report test, keeps its value.
constexpr std::uint16_t RoutedInputFunc = 1018;

// Base of the manager tests. The manager is one instance shared by the whole process, so a test
// must leave it empty for the next one; the members supply a recorded log and a boss whose devices
// the manager can find.
class VideoManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::EnsureQtCore();
        if (std::string const error = videotest::EnterRouterNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
    }
    // gtest calls this after a skipped or failed body too. It runs before the members are
    // destroyed, so the engines go while the boss and the log recorder still exist.
    void TearDown() override { Manager::Get().Clean(); }

    std::size_t Logged(Os::Log::Severity severity, std::string const& text) const
    {
        return m_log->Count(severity, text);
    }

    // A device of the engine with parameters of these functions, each
    // knowing its index and fixture.
    PlayDevice& Device(std::uint32_t fixture, std::initializer_list<std::uint16_t> functions)
    {
        // The map holds a plain pointer, so erasing the entry does not delete the device. A test
        // that erases one has to take over the pointer itself.
        auto* device = new PlayDevice(fixture);
        std::uint16_t index = 0;
        for (std::uint16_t const function : functions) {
            PlayParam param;
            param.Config().m_funcId = function;
            // The index is the parameter's place in m_params. For {7, 1018} the parameter of
            // function 7 gets index 0 and the routed one index 1, which is how a report finds its
            // way back to the right element.
            param.Config().m_paramIdx = index++;
            param.Config().m_fixtureId = fixture;
            device->m_params.push_back(std::move(param));
        }
        m_boss.boss.m_devices[PlayDeviceKey{PlayDeviceKey::Ordinary, fixture}] = device;
        return *device;
    }

    // The tests compare exact counts of log lines, many of them the same text in quick succession,
    // so nothing may be held back as a repeat.
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log;
    merrowtest::ScopedBoss m_boss;
};

TEST_F(VideoManagerTest, OnlyARouterAddressOfAKnownKindMakesAnEngine)
{
    // Two flags are needed because there are three outcomes: an engine is made, the address is
    // refused with a warning, or the protocol is not one for an engine and nothing is said.
    struct Case {
        QString protocol;
        char const* address;
        bool made;
        bool refused;
    };
    Case const cases[] = {
        {VideoId::VideohubEthernetStr, RouterAddress, true, false},
        {VideoId::VideohubEthernetStr, "0.0.0.0", false, true},
        {VideoId::VideohubEthernetStr, "0.1.2.3", false, true},
        {VideoId::VideohubEthernetStr, "127.0.0.1", false, true},
        {VideoId::VideohubEthernetStr, "127.9.9.9", false, true},
        {VideoId::VideohubEthernetStr, "224.0.0.1", false, true},
        {VideoId::VideohubEthernetStr, "239.255.255.250", false, true},
        {VideoId::VideohubEthernetStr, "255.255.255.255", false, true},
        {VideoId::VideohubEthernetStr, "videohub.local", false, true},
        {VideoId::VideohubEthernetStr, "", false, true},
        {VideoId::CITPStr, RouterAddress, false, false},
        {"NoSuchRouter", RouterAddress, false, false},
    };
    for (Case const& c : cases) {
        // Cleared for each case so that the counts below belong to this case and not to the ones
        // before.
        m_log->Clear();
        std::unique_ptr<Engine> const engine(Engine::Create(Identifier(c.protocol, c.address)));
        EXPECT_EQ(engine != nullptr, c.made) << c.address;
        std::string const refusal = std::string("Ignoring invalid address : ") + c.address;
        EXPECT_EQ(Logged(Os::Log::Warning, refusal), c.refused ? 1u : 0u) << c.address;
        if (!c.made && !c.refused) {
            // The thread of an engine made before may still log its ending.
            for (testsupport::LogRecord const& r : m_log->Records())
                EXPECT_EQ(r.context, "Video.VideoQThread") << c.protocol.toStdString() << " creates nothing, silently";
        }
        // Creation is logged with the protocol name alone, without the address, so the count of 1
        // relies on the log having been cleared for this case.
        if (engine) {
            EXPECT_EQ(engine->GetKind(), Engine::VideohubKind);
            EXPECT_EQ(Logged(Os::Log::Information, "Creating : VideohubEthernet"), 1u);
        }
    }
    // Text that cannot be parsed as an identifier gives a null engine, not a failure.
    std::unique_ptr<Engine> const noText(Engine::Create("not a document"));
    EXPECT_EQ(noText, nullptr);
    QString unique;
    // The id is the protocol and the address. The offset of 3 is left out of it, and that is what
    // lets fixtures on different outputs of one router share an engine.
    EXPECT_TRUE(Engine::UniqueId(Hub(RouterAddress, {{"Offset", "3"}}), unique));
    EXPECT_EQ(unique.toStdString(), "VideohubEthernet:10.9.9.1");
}

TEST_F(VideoManagerTest, EveryKindMakesItsDriverForARouterAndNoneForALoopbackAddress)
{
    if (std::string const error = videotest::EnterRouterNamespace(); !error.empty())
        GTEST_SKIP() << "needs a network namespace of its own: " << error;
    struct Kind {
        QString protocol;
        std::int32_t kind;
    };
    // Pairs each protocol name with the kind its engine must report, so a name wired to the wrong
    // driver shows up here.
    Kind const kinds[] = {{VideoId::VideohubEthernetStr, Engine::VideohubKind},
                          {VideoId::MatrixPro2EthernetStr, Engine::MatrixPro2Kind},
                          {VideoId::MatrixProEthernetStr, Engine::MatrixProKind},
                          {VideoId::GVNativeEthernetStr, Engine::GVNativeKind},
                          {VideoId::LightwareEthernetStr, Engine::LightwareKind},
                          {VideoId::KumoEthernetStr, Engine::KumoKind}};
    for (Kind const& k : kinds) {
        m_log->Clear();
        std::unique_ptr<Engine> engine(Engine::Create(Identifier(k.protocol, RouterAddress)));
        ASSERT_NE(engine, nullptr) << k.protocol.toStdString();
        EXPECT_EQ(engine->GetKind(), k.kind);
        // Dropping an engine does not by itself end its kind's thread, so Finish is called first
        // and the next kind starts with this one stopped.
        engine->Finish();
        engine.reset();
        // The same protocol that was just accepted is now refused, which shows that the address
        // check holds for each kind in the table and not for Videohub alone.
        std::unique_ptr<Engine> const loopback(Engine::Create(Identifier(k.protocol, "127.0.0.1")));
        EXPECT_EQ(loopback, nullptr) << k.protocol.toStdString();
        EXPECT_EQ(Logged(Os::Log::Warning, "Ignoring invalid address : 127.0.0.1"), 1u) << k.protocol.toStdString();
    }
}

TEST_F(VideoManagerTest, FixturesOfOneRouterShareAnEngineThatGoesWithTheLast)
{
    Manager& manager = Manager::Get();
    // The two identifiers differ in offset and options but name the same protocol and address, so
    // both lead to the one engine VideohubEthernet:10.9.9.1.
    QString const first = Hub(RouterAddress, {{"Offset", "1"}});
    QString const second = Hub(RouterAddress, {{"Offset", "2"}, {"Outports", "20"}});
    EXPECT_TRUE(manager.AddSource(1, first));
    EXPECT_TRUE(manager.AddSource(2, second));
    // The wording tells the two paths apart: "Adding source" when the engine is made for the first
    // fixture, "Found source" when the second joins it.
    EXPECT_EQ(Logged(Os::Log::Information, "Adding source: VideohubEthernet:10.9.9.1, adding fixture 1"), 1u);
    EXPECT_EQ(Logged(Os::Log::Information, "Found source: VideohubEthernet:10.9.9.1 adding fixture 2"), 1u);
    Engine* const engine = manager.GetSource(1);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(manager.GetSource(2), engine);
    EXPECT_EQ(manager.GetSource(3), nullptr);

    // An invalid address and a CITP router are patched to nothing.
    EXPECT_TRUE(manager.AddSource(4, Hub("127.0.0.1")));
    EXPECT_TRUE(manager.AddSource(5, Identifier(VideoId::CITPStr, RouterAddress)));
    // AddSource returned true for both although no engine came of it, so its result does not tell
    // whether a fixture has one; GetSource does.
    EXPECT_EQ(manager.GetSource(4), nullptr);
    EXPECT_EQ(manager.GetSource(5), nullptr);

    // Fixture 1 leaves while fixture 2 still uses the engine. The pointer must stay the same, so
    // the connection is not rebuilt under the remaining fixture.
    manager.RemoveSource(1, first);
    EXPECT_EQ(manager.GetSource(2), engine) << "the engine stays with its other fixture";
    EXPECT_EQ(Logged(Os::Log::Information, "Removing source: VideohubEthernet:10.9.9.1"), 0u);
    // With the last fixture gone the engine is removed as well, and the log has one line for the
    // fixture and one for the source.
    manager.RemoveSource(2, second);
    EXPECT_EQ(manager.GetSource(2), nullptr);
    EXPECT_EQ(Logged(Os::Log::Information, "Removing fixture: 2"), 1u);
    EXPECT_EQ(Logged(Os::Log::Information, "Removing source: VideohubEthernet:10.9.9.1"), 1u);
    EXPECT_EQ(Logged(Os::Log::Information, "Finish Videohub  engine"), 0u)
        << "the kind's thread goes on for other routers";
}

TEST_F(VideoManagerTest, CleanFinishesEveryEngineAndLeavesNoThreadRunning)
{
    Manager& manager = Manager::Get();
    // Three routers of one kind share a single thread. After the two removals below, fixture 2
    // alone still has an engine when the clean comes.
    manager.AddSource(1, Hub(RouterAddress));
    manager.AddSource(2, Hub(videotest::OtherRouterAddress));
    // A kind whose only router went before the clean.
    manager.AddSource(3, Hub("10.9.9.3"));
    manager.RemoveSource(3, Hub("10.9.9.3"));
    manager.RemoveSource(1, Hub(RouterAddress));
    // The thread starts in its own time, so its running state is polled. Without this wait the
    // check after Clean could pass on a thread that had not started yet.
    ASSERT_TRUE(videotest::WaitFor([] { return pb::Video::VideohubThread::Instance().isRunning(); }));

    manager.Clean();
    EXPECT_FALSE(pb::Video::VideohubThread::Instance().isRunning());
    // One finish line for three routers: the two removed earlier went without finishing the kind,
    // and Clean does it once for the engine that is left.
    EXPECT_EQ(Logged(Os::Log::Information, "Finish Videohub  engine"), 1u);
    EXPECT_EQ(Logged(Os::Log::Information, "Video manager Cleaned"), 1u);
    EXPECT_EQ(manager.GetSource(2), nullptr);

    // A later patch makes a new engine, and its thread runs again.
    EXPECT_TRUE(manager.AddSource(2, Hub(RouterAddress)));
    EXPECT_NE(manager.GetSource(2), nullptr);
    // Clean is not final. The kind's thread object is used again, and patching the next router
    // starts it once more.
    EXPECT_TRUE(videotest::WaitFor([] { return pb::Video::VideohubThread::Instance().isRunning(); }));
    EXPECT_EQ(Logged(Os::Log::Information, "Adding source: VideohubEthernet:10.9.9.1, adding fixture 2"), 1u);
}

TEST_F(VideoManagerTest, ReportsReachEveryFixtureOnTheOutputAtTheNextFrame)
{
    Manager& manager = Manager::Get();
    // The routed parameter sits at index 1 here and at index 0 in the other devices, so a report
    // written to a fixed index would be caught.
    PlayDevice& first = Device(1, {7, RoutedInputFunc});
    PlayDevice& second = Device(2, {RoutedInputFunc});
    PlayDevice& elsewhere = Device(3, {RoutedInputFunc});
    // Fixtures 1 and 2 share output 4 and fixture 3 has output 5. A report for output 4 must
    // therefore reach two devices and leave the third alone.
    manager.AddSource(1, Hub(RouterAddress, {{"Offset", "4"}}));
    manager.AddSource(2, Hub(RouterAddress, {{"Offset", "4"}}));
    manager.AddSource(3, Hub(RouterAddress, {{"Offset", "5"}}));
    Engine* const engine = manager.GetSource(1);
    ASSERT_NE(engine, nullptr);
    // The engine learns here which parameters it serves. This has to come before the report, or
    // there would be no parameter to match it with.
    for (PlayDevice* device : {&first, &second, &elsewhere})
        engine->Refresh(device->m_params);

    // From the router's thread, as a driver reports.
    std::thread router([engine] { engine->SetExternal(RoutedInputFunc, 4, 9, true); });
    // Joined before the check, so the report is surely queued by then and a value of 0 means that
    // it is waiting, not that it is late.
    router.join();
    EXPECT_EQ(first.m_params[1].Config().m_externalVal, 0u) << "the engine thread owns the parameters until its frame";
    // Applies the queued reports on the thread that calls it, which is the frame's thread and the
    // one that may write to the parameters.
    manager.Refresh();
    EXPECT_EQ(first.m_params[1].Config().m_externalVal, 9u);
    EXPECT_TRUE(first.m_params[1].Config().m_external);
    EXPECT_EQ(first.m_params[0].Config().m_externalVal, 0u) << "another function";
    EXPECT_EQ(second.m_params[0].Config().m_externalVal, 9u);
    EXPECT_TRUE(second.m_params[0].Config().m_external);
    EXPECT_EQ(elsewhere.m_params[0].Config().m_externalVal, 0u) << "another output";

    // A fixture whose device the engine core no longer holds is passed over.
    m_boss.boss.m_devices.erase(PlayDeviceKey{PlayDeviceKey::Ordinary, 2});
    // With its map entry erased, nobody else deletes the device. The pointer keeps it alive so
    // that its value can still be read below.
    std::unique_ptr<PlayDevice> const held(&second);
    engine->SetExternal(RoutedInputFunc, 4, 3, false);
    manager.Refresh();
    EXPECT_EQ(first.m_params[1].Config().m_externalVal, 3u);
    EXPECT_FALSE(first.m_params[1].Config().m_external);
    // Still 9 from the first report. The second report, 3, reached fixture 1 but was not written
    // through a stale pointer into the device the boss had dropped.
    EXPECT_EQ(second.m_params[0].Config().m_externalVal, 9u);
    manager.RemoveSource(2, Hub(RouterAddress, {{"Offset", "4"}}));
}

TEST_F(VideoManagerTest, AFloodOfReportsIsBoundedAndSaysWhatItDropped)
{
    Manager& manager = Manager::Get();
    PlayDevice& device = Device(1, {RoutedInputFunc});
    manager.AddSource(1, Hub(RouterAddress));
    Engine* const engine = manager.GetSource(1);
    ASSERT_NE(engine, nullptr);
    engine->Refresh(device.m_params);
    // Nine more than the capacity, with values counting up from 1, so the value that ends up in
    // the parameter tells how many reports were kept.
    unsigned int const sent = Engine::ReportCapacity + 9;
    for (unsigned int value = 1; value <= sent; ++value)
        engine->SetExternal(RoutedInputFunc, 0, value, true);
    manager.Refresh();
    // The queue holds one less than its capacity. Of capacity + 9 reports, capacity - 1 are kept
    // and 10 are dropped, and the warning must name that 10.
    unsigned int const kept = Engine::ReportCapacity - 1;
    // The last value applied is the last one that fitted, so when the queue is full the newest
    // reports are lost and the older ones stay.
    EXPECT_EQ(device.m_params[0].Config().m_externalVal, kept) << "the queue's reports, in order";
    EXPECT_EQ(Logged(Os::Log::Warning, "Engine reports dropped, " + std::to_string(sent - kept) + " from 10.9.9.1"),
              1u);
    // The queue takes reports again once applied.
    engine->SetExternal(RoutedInputFunc, 0, 5, true);
    // The value 5 is lower than the one before it, so it can only have come from the new report.
    manager.Refresh();
    EXPECT_EQ(device.m_params[0].Config().m_externalVal, 5u);
}

TEST_F(VideoManagerTest, TheProtocolPatchesVideoRecordsOnly)
{
    Lumadex::VideoRecord record;
    QString const id = Hub(RouterAddress, {{"Offset", "2"}});
    record.m_port = id.toStdString();
    Lumadex::DMXRecord dmx(4, 1, 0);
    pb::Video::Protocol protocol;
    EXPECT_TRUE(protocol.MatchesPatchRecType(record));
    EXPECT_FALSE(protocol.MatchesPatchRecType(dmx));
    EXPECT_FALSE(protocol.MatchesPatchRecType(Lumadex::PixelSourceRecord()));

    PlayDevice& device = Device(6, {RoutedInputFunc});
    // Refreshing before any patch must do nothing. The protocol has no fixture yet, and NoFixture
    // must not turn into a key with an engine behind it.
    protocol.Refresh(device.m_params);
    EXPECT_EQ(Manager::Get().GetSource(pb::Video::Protocol::NoFixture), nullptr);

    protocol.Patch(dmx, 6);
    EXPECT_EQ(protocol.Fixture(), pb::Video::Protocol::NoFixture) << "another record is ignored";
    protocol.Patch(record, 6);
    Engine* const engine = Manager::Get().GetSource(6);
    ASSERT_NE(engine, nullptr);
    // Unpatching needs both the fixture and the kind of record to match. Here the fixture is
    // wrong, and two lines further the record is.
    protocol.Unpatch(record, 7);
    EXPECT_EQ(Manager::Get().GetSource(6), engine) << "another fixture's unpatch changes nothing";
    protocol.Unpatch(dmx, 6);
    EXPECT_EQ(Manager::Get().GetSource(6), engine);
    protocol.Unpatch(record, 6);
    EXPECT_EQ(Manager::Get().GetSource(6), nullptr);
    // The protocol returns to its unpatched state, so it could be patched again.
    EXPECT_EQ(protocol.Fixture(), pb::Video::Protocol::NoFixture);

    // Made by the factory, and leaving with its device when deleted patched.
    std::unique_ptr<::Protocol> made(pb::ProtocolFactory().createProtocol(record, Lumadex::Drivers()));
    ASSERT_NE(dynamic_cast<pb::Video::Protocol*>(made.get()), nullptr);
    made->Patch(record, 6);
    ASSERT_NE(Manager::Get().GetSource(6), nullptr);
    // Deleting a protocol that is still patched removes its fixture from the manager, so no engine
    // is left for a device that has gone.
    made.reset();
    EXPECT_EQ(Manager::Get().GetSource(6), nullptr);
}

} // namespace

namespace {

TEST_F(VideoManagerTest, ADeviceOfDmxAndRouterRecordsOutputsThroughBothAndHandsTheRouterItsSet)
{
    PlayDevice& device = Device(7, {RoutedInputFunc});
    Lumadex::VideoRecord video;
    QString const id = Hub(RouterAddress, {{"Offset", "3"}});
    video.m_port = id.toStdString();
    Lumadex::DMXRecord dmx(4, 1, 0);
    Lumadex::Drivers const drivers;
    device.DoProtocolPatch(dmx, drivers);
    device.DoProtocolPatch(video, drivers);
    // The DMX record and the video record each get a protocol of their own on the same device, and
    // neither replaces the other.
    EXPECT_EQ(device.m_protocols.size(), 2u) << "a protocol for each kind of record";
    Engine* const engine = Manager::Get().GetSource(7);
    ASSERT_NE(engine, nullptr);

    // The frame hands the changed set to the engine, whose reports then reach it.
    device.m_changed = true;
    device.RefreshOutputs();
    engine->SetExternal(RoutedInputFunc, 3, 5, true);
    Manager::Get().Refresh();
    EXPECT_EQ(device.m_params[0].Config().m_externalVal, 5u);

    device.m_patchCopies.push_back(video.Clone());
    // Must release the router's engine too, not just the DMX side of the device.
    device.Unpatch();
    EXPECT_EQ(Manager::Get().GetSource(7), nullptr);
}

} // namespace

namespace {

// The node number the show is opened as. A record's obId is compared with it to decide whether
// this node patches the fixture.
constexpr std::uint32_t ThisNode = 4;
constexpr unsigned int RoutedType = 40;

// A show of two router fixtures, one patched to a router through this
// node, one through another: the schedule built from the show patches the
// first alone, whose route reaches the router and whose report comes back.
TEST(VideoShowTest, TheScheduleOfAShowPatchesThisNodesRouterRecords)
{
    testsupport::EnsureQtCore();
    if (std::string const error = videotest::EnterRouterNamespace(); !error.empty())
        GTEST_SKIP() << "needs a network namespace of its own: " << error;
    // The router listens before the schedule is built, since patching is what makes the engine
    // connect.
    videotest::FakeRouter router("videohub", RouterAddress, 9990);
    ASSERT_TRUE(router.Started());
    testsupport::ScopedNoFloodControl const noFlood;
    testsupport::ScopedLogRecorder const log;
    testsupport::ScopedProductType const product(Os::ProductRx5200);

    merrowtest::EngineShow show;
    show.AddType(RoutedType, {{RoutedInputFunc, {merrowtest::WholeFeature(merrowtest::SlotUnit)}}});
    // Adds a fixture with one video record on output 2. The record is handed to the fixture's
    // patchRecords as a plain pointer and is not deleted here.
    auto const patch = [&](unsigned int fixture, std::uint32_t node, char const* address) {
        auto* record = new Lumadex::VideoRecord;
        record->obId = node;
        record->m_port = Hub(address, {{"Offset", "2"}}).toStdString();
        show.AddFixture(fixture, RoutedType).patchRecords.push_back(record);
    };
    patch(5, ThisNode, RouterAddress);
    // The other node is 5, and it has a different router, so a wrong patch would also make a
    // second engine.
    patch(6, ThisNode + 1, videotest::OtherRouterAddress);
    show.AddThisNode(ThisNode);
    show.Open();
    {
        // The block limits the boss's life. Its end takes the devices away, and the check after it
        // relies on that to see fixture 5 unpatched.
        merrowtest::ScopedBoss scoped;
        Boss& boss = scoped.boss;
        boss.BuildSchedule();
        EXPECT_EQ(boss.m_schedule.count(PlayDeviceKey{PlayDeviceKey::Ordinary, 5}), 1u);
        EXPECT_EQ(boss.m_schedule.count(PlayDeviceKey{PlayDeviceKey::Ordinary, 6}), 0u) << "another node's router";
        EXPECT_EQ(Manager::Get().GetSource(6), nullptr);
        ASSERT_NE(Manager::Get().GetSource(5), nullptr);
        // The route sent below needs a working connection, so the test first waits until the
        // router has accepted one.
        ASSERT_TRUE(router.AwaitLine("ACCEPTED"));

        PlayDevice& device = *boss.m_devices.at(PlayDeviceKey{PlayDeviceKey::Ordinary, 5});
        ASSERT_EQ(device.m_params.size(), 1u);
        // The parameter counts inputs from 1 and the router from 0: a value of 4 goes out as input
        // 3 on output 2, the line " 2  3" below.
        device.m_params[0].m_totalVal = 4;
        device.m_changed = true;
        device.RefreshOutputs();
        Manager::Get().Refresh();
        ASSERT_TRUE(router.AwaitReceived("VIDEO OUTPUT ROUTING:\n 2  3\n\n"));
        ASSERT_TRUE(router.Command("ROUTES 2:6"));
        // The report comes in on the router's thread and is applied by Refresh, so each pass
        // refreshes before it looks. Input 6 from the router becomes 7 in the parameter.
        EXPECT_TRUE(videotest::WaitFor([&] {
            Manager::Get().Refresh();
            return device.m_params[0].Config().m_externalVal == 7;
        }));
    }
    EXPECT_EQ(Manager::Get().GetSource(5), nullptr) << "unpatched with its device";
    // This test has no fixture class to clean up after it. The kind's thread outlives its last
    // router, so Clean is needed to stop it.
    Manager::Get().Clean();
    EXPECT_FALSE(pb::Video::VideohubThread::Instance().isRunning());
}

} // namespace
