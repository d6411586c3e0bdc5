// The Videohub driver: routing blocks of a frame's changes, the query after
// a route is cleared, labels, keep-alive and silence in ticks, the router's
// reports read back, against a fake router and through the signals it emits.

#include "playback/merrow/video/videohub_engine.h"

#include "playback/merrow/video/tests/FakeRouter.h"
#include "playback/merrow/video/tests/VideoTestSupport.h"
#include "playback/merrow/video/video_manager.h"
#include "playback/merrow/video/video_protocol.h"
#include "playback/merrow/video/video_qthread.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/playparam.h"
#include "playback/merrow/tests/EngineFixture.h"

#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using pb::Video::Videohub;
using pb::Video::VideohubThread;
using videotest::FakeRouter;
using videotest::Hub;
using namespace std::chrono_literals;

constexpr std::uint16_t HubInputFunc = 1018;

// What a driver asked its thread to do.
struct Spy {
    qor::checked_mutex mutex;
    std::vector<std::string> writes GUT_GUARDED_BY(mutex);
    int aborts GUT_GUARDED_BY(mutex) = 0;

    void Bind(Videohub& hub)
    {
        QObject::connect(
            &hub, &Videohub::Write, &hub,
            [this](QString const&, char const* bytes, int length) {
                qor::checked_lock hold(mutex);
                writes.emplace_back(bytes, static_cast<std::size_t>(length));
            },
            Qt::DirectConnection);
        QObject::connect(
            &hub, &Videohub::Abort, &hub,
            [this](QString const&) {
                qor::checked_lock hold(mutex);
                ++aborts;
            },
            Qt::DirectConnection);
    }
    std::vector<std::string> Take()
    {
        qor::checked_lock hold(mutex);
        std::vector<std::string> taken;
        taken.swap(writes);
        return taken;
    }
    int Aborts()
    {
        qor::checked_lock hold(mutex);
        return aborts;
    }
};

// A fixture's parameter set of input parameters.
std::vector<PlayParam> Inputs(std::uint32_t fixture, std::initializer_list<std::uint32_t> values)
{
    std::vector<PlayParam> params;
    std::uint16_t index = 0;
    for (std::uint32_t const value : values) {
        PlayParam param;
        param.Config().m_funcId = HubInputFunc;
        param.Config().m_paramIdx = index++;
        param.Config().m_fixtureId = fixture;
        param.m_totalVal = value;
        params.push_back(std::move(param));
    }
    return params;
}

class VideohubTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::EnsureQtCore(); }
    void TearDown() override
    {
        m_hubs.clear();
        VideohubThread::Instance().Finish();
        VideohubThread::Instance().SetPort(9990);
    }

    // A driver whose thread is stopped, so that the test runs its ticks.
    Videohub& Stopped(Lumadex::VideoId::Properties const& properties = {})
    {
        return videotest::StoppedDriver(
            VideohubThread::Instance(), [&]() -> Videohub& { return Make("127.0.0.1", properties); },
            [&] {
                m_hubs.pop_back();
                m_spy.Take();
            });
    }
    Videohub& Make(char const* address, Lumadex::VideoId::Properties const& properties = {})
    {
        m_hubs.push_back(std::make_unique<Videohub>(Hub(address, properties)));
        m_spy.Bind(*m_hubs.back());
        return *m_hubs.back();
    }
    void Tick(Videohub& hub, int count)
    {
        for (int i = 0; i < count; ++i)
            hub.KeepTimeout();
    }

    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log;
    Spy m_spy;
    std::vector<std::unique_ptr<Videohub>> m_hubs;
};

TEST_F(VideohubTest, AFramesChangesLeaveInOneBlockAndAClearedRouteAsksForTheRouting)
{
    Videohub& hub = Stopped({{"Outports", "20"}});
    hub.AddFixture(1, Hub("127.0.0.1", {{"Offset", "3"}}));
    hub.AddFixture(2, Hub("127.0.0.1", {{"Offset", "10"}}));
    hub.AddFixture(3, Hub("127.0.0.1", {{"Offset", "11"}}));
    Tick(hub, 1);
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{"VIDEO OUTPUT ROUTING:\n\n"}) << "the query after patching";

    std::vector<PlayParam> first = Inputs(1, {8});
    std::vector<PlayParam> second = Inputs(2, {1});
    std::vector<PlayParam> third = Inputs(3, {0});
    for (auto* params : {&first, &second, &third})
        hub.Refresh(*params);
    hub.Refresh();
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{"VIDEO OUTPUT ROUTING:\n 3  7\n10  0\n\n"});
    hub.Refresh();
    EXPECT_TRUE(m_spy.Take().empty()) << "unchanged values send nothing";

    // The whole value is compared: 257 is not 1, and is not sent again.
    first[0].m_totalVal = 257;
    hub.Refresh();
    hub.Refresh();
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{"VIDEO OUTPUT ROUTING:\n 3 256\n\n"});

    first[0].m_totalVal = 0;
    hub.Refresh();
    EXPECT_TRUE(m_spy.Take().empty()) << "no line for a cleared route";
    Tick(hub, 1);
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{"VIDEO OUTPUT ROUTING:\n\n"});
}

TEST_F(VideohubTest, AFrameOfEveryOutputChangingIsSplitIntoWholeBlocks)
{
    Videohub& hub = Stopped({{"Outports", "288"}});
    std::vector<std::vector<PlayParam>> sets;
    sets.reserve(288);
    for (std::uint32_t output = 0; output < 288; ++output) {
        hub.AddFixture(output + 1, Hub("127.0.0.1", {{"Offset", QString::number(output)}}));
        sets.push_back(Inputs(output + 1, {output + 100}));
        hub.Refresh(sets.back());
    }
    m_spy.Take();
    hub.Refresh();
    std::vector<std::string> const writes = m_spy.Take();
    ASSERT_EQ(writes.size(), 2u);
    std::uint32_t output = 0;
    for (std::size_t block = 0; block < writes.size(); ++block) {
        std::string expected = "VIDEO OUTPUT ROUTING:\n";
        for (unsigned int line = 0; line < Videohub::BlockLines && output < 288; ++line, ++output)
            expected += (output < 10 ? " " : "") + std::to_string(output) + " " + std::to_string(output + 99) + "\n";
        EXPECT_EQ(writes[block], expected + "\n") << block;
    }
    EXPECT_EQ(output, 288u);
}

TEST_F(VideohubTest, PortsAndOffsetsComeFromTheIdentifier)
{
    struct Case {
        char const* outports;
        unsigned int ports;
    };
    for (Case const c : {Case{"24", 12}, Case{"72", 72}, Case{"288", 288}, Case{"", 12}, Case{"x", 12}})
        EXPECT_EQ(Stopped({{"Outports", c.outports}}).Ports(), c.ports) << c.outports;

    Videohub& hub = Stopped();
    EXPECT_EQ(hub.AddFixture(1, Hub("127.0.0.1", {{"Offset", "11"}})), 1);
    EXPECT_EQ(hub.AddFixture(2, Hub("127.0.0.1", {{"Offset", "12"}})), 1);
    EXPECT_EQ(hub.AddFixture(3, Hub("127.0.0.1", {{"Offset", "-1"}})), 1);
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Videohub offset out of range for device max 12, 12"), 1u);
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Videohub offset out of range for device max 12, -1"), 1u);
    EXPECT_FALSE(hub.HasFixture(2));
    // No offset, or one that is no number: output 0.
    EXPECT_EQ(hub.AddFixture(4, Hub("127.0.0.1")), 2);
    EXPECT_EQ(hub.AddFixture(5, Hub("127.0.0.1", {{"Offset", "three"}})), 3);
    std::vector<PlayParam> a = Inputs(4, {2});
    hub.Refresh(a);
    m_spy.Take();
    hub.Refresh();
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{"VIDEO OUTPUT ROUTING:\n 0  1\n\n"});
}

TEST_F(VideohubTest, LabelsLoseControlBytesAndAreCutToTheirBlock)
{
    Videohub& hub = Stopped();
    std::string const longLabel(150, 'L');
    hub.AddFixture(1, Hub("127.0.0.1", {{"Offset", "7"},
                                        {"OutputLabel", "Stage\nLeft\t"},
                                        {"IntputLabel", QString::fromStdString(longLabel)}}));
    Tick(hub, 1);
    std::vector<std::string> const writes = m_spy.Take();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0], "OUTPUT LABELS:\n7 StageLeft\n\n") << "no line end of the label ends the block";
    std::string const lead = "INPUT LABELS:\n7 ";
    EXPECT_EQ(writes[1], lead + longLabel.substr(0, Videohub::LabelBlockSize - 1 - lead.size() - 2) + "\n\n");
    EXPECT_EQ(writes[1].size(), Videohub::LabelBlockSize - 1);
    EXPECT_EQ(writes[2], "VIDEO OUTPUT ROUTING:\n\n") << "then the query";
}

TEST_F(VideohubTest, APingEvery401TicksAndAnAbortAfter600OfSilence)
{
    Videohub& hub = Stopped();
    Tick(hub, 400);
    EXPECT_TRUE(m_spy.Take().empty());
    Tick(hub, 1);
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{"PING:\n\n"}) << "10,025 ms";
    Tick(hub, 198);
    EXPECT_EQ(m_spy.Aborts(), 0);
    Tick(hub, 1);
    EXPECT_EQ(m_spy.Aborts(), 1) << "15,000 ms of silence";
    // Data resets the silence; a query tick stops the timers.
    Tick(hub, 500);
    hub.ReadData("127.0.0.1", "ACK\n\n");
    hub.ReadData("127.0.0.2", "ACK\n\n");
    hub.Connected();
    Tick(hub, 1);
    EXPECT_EQ(m_spy.Take(), (std::vector<std::string>{"PING:\n\n", "VIDEO OUTPUT ROUTING:\n\n"}));
    Tick(hub, 599);
    EXPECT_EQ(m_spy.Aborts(), 1);
    Tick(hub, 1);
    EXPECT_EQ(m_spy.Aborts(), 2);
}

class VideohubReportTest : public VideohubTest {
protected:
    // A device of the engine core whose input parameter the reports reach.
    std::vector<PlayParam>& Device(std::uint32_t fixture)
    {
        auto* device = new PlayDevice(fixture);
        device->m_params = Inputs(fixture, {0});
        m_boss.boss.m_devices[PlayDeviceKey{PlayDeviceKey::Ordinary, fixture}] = device;
        return device->m_params;
    }

    merrowtest::ScopedBoss m_boss;
};

TEST_F(VideohubReportTest, ARoutingReportReachesTheFixturesWithinOneRead)
{
    Videohub& hub = Stopped();
    hub.AddFixture(1, Hub("127.0.0.1", {{"Offset", "0"}}));
    hub.AddFixture(2, Hub("127.0.0.1", {{"Offset", "1"}}));
    std::vector<PlayParam>& first = Device(1);
    std::vector<PlayParam>& second = Device(2);
    hub.Refresh(first);
    hub.Refresh(second);
    second[0].m_totalVal = 8;
    hub.Refresh();

    hub.ReadData("127.0.0.1", "PING:\nVIDEO OUTPUT ROUTING:\n0 4\n1 7\n40 2\n1 9");
    hub.ApplyExternal();
    EXPECT_EQ(first[0].Config().m_externalVal, 5u);
    EXPECT_TRUE(first[0].Config().m_external) << "the router holds another input than commanded";
    EXPECT_EQ(second[0].Config().m_externalVal, 10u) << "the last route, without its line end, counts";
    EXPECT_TRUE(second[0].Config().m_external);

    // The line that ends a block is passed over; a block's lines in a later
    // read are not read; another router's bytes are not this one's.
    hub.ReadData("127.0.0.1", "VIDEO OUTPUT ROUTING:\n1 7\nVIDEO OUTPUT ROUTING:\n0 1\n\n");
    hub.ApplyExternal();
    EXPECT_EQ(second[0].Config().m_externalVal, 8u);
    EXPECT_FALSE(second[0].Config().m_external) << "the router holds what was commanded";
    EXPECT_EQ(first[0].Config().m_externalVal, 5u);
    hub.ReadData("127.0.0.1", "VIDEO OUTPUT ROUTING:\n");
    hub.ReadData("127.0.0.1", "0 3\n\n");
    hub.ReadData("127.0.0.2", "VIDEO OUTPUT ROUTING:\n0 6\n\n");
    hub.ApplyExternal();
    EXPECT_EQ(first[0].Config().m_externalVal, 5u);
}

TEST_F(VideohubReportTest, AFakeRouterTakesTheRoutesAndItsReportsComeBack)
{
    FakeRouter router("videohub", "127.0.0.1", 0);
    ASSERT_TRUE(router.Started());
    VideohubThread::Instance().SetPort(router.Port());
    Videohub& hub = Make("127.0.0.1");
    ASSERT_TRUE(router.AwaitLine("ACCEPTED"));
    hub.AddFixture(1, Hub("127.0.0.1", {{"Offset", "3"}}));
    hub.AddFixture(2, Hub("127.0.0.1", {{"Offset", "10"}}));
    std::vector<PlayParam>& first = Device(1);
    std::vector<PlayParam>& second = Device(2);
    hub.Refresh(first);
    hub.Refresh(second);
    ASSERT_TRUE(router.AwaitReceived("VIDEO OUTPUT ROUTING:\n\n"));
    // The whole routing comes back: nothing is commanded yet.
    ASSERT_TRUE(videotest::WaitFor([&] {
        hub.ApplyExternal();
        return second[0].Config().m_externalVal == 1;
    }));
    EXPECT_TRUE(second[0].Config().m_external);

    first[0].m_totalVal = 8;
    second[0].m_totalVal = 1;
    hub.Refresh();
    ASSERT_TRUE(router.AwaitReceived("VIDEO OUTPUT ROUTING:\n 3  7\n10  0\n\n"));
    bool inOnePiece = false;
    for (FakeRouter::Chunk const& chunk : router.Chunks())
        inOnePiece |= chunk.bytes.find("VIDEO OUTPUT ROUTING:\n 3  7\n10  0\n\n") != std::string::npos;
    EXPECT_TRUE(inOnePiece) << "one write";
    ASSERT_TRUE(videotest::WaitFor([&] {
        hub.ApplyExternal();
        return first[0].Config().m_externalVal == 8;
    }));
    EXPECT_FALSE(first[0].Config().m_external) << "the router's answer agrees with the command";

    // A report split between two reads is not read.
    ASSERT_TRUE(router.Command("ROUTES 3:5 SPLIT"));
    ASSERT_TRUE(router.Command("ROUTES 10:6"));
    ASSERT_TRUE(videotest::WaitFor([&] {
        hub.ApplyExternal();
        return second[0].Config().m_externalVal == 7;
    }));
    EXPECT_EQ(first[0].Config().m_externalVal, 8u);
}

TEST_F(VideohubReportTest, APatchedFixtureDrivesTheRouterOnItsOwnPortInANamespace)
{
    if (std::string const error = videotest::EnterRouterNamespace(); !error.empty())
        GTEST_SKIP() << "needs a network namespace of its own: " << error;
    FakeRouter router("videohub", videotest::RouterAddress, 9990);
    ASSERT_TRUE(router.Started());
    Lumadex::VideoRecord record;
    record.m_port = Hub(videotest::RouterAddress, {{"Offset", "2"}}).toStdString();
    std::unique_ptr<::Protocol> protocol(pb::ProtocolFactory().createProtocol(record, Lumadex::Drivers()));
    ASSERT_NE(protocol, nullptr);
    std::vector<PlayParam>& params = Device(5);
    protocol->Patch(record, 5);
    ASSERT_TRUE(router.AwaitLine("ACCEPTED"));
    params[0].m_totalVal = 4;
    protocol->Refresh(params);
    pb::Video::Manager::Get().Refresh();
    ASSERT_TRUE(router.AwaitReceived("VIDEO OUTPUT ROUTING:\n 2  3\n\n"));
    ASSERT_TRUE(router.Command("ROUTES 2:6"));
    ASSERT_TRUE(videotest::WaitFor([&] {
        pb::Video::Manager::Get().Refresh();
        return params[0].Config().m_externalVal == 7;
    }));
    EXPECT_TRUE(params[0].Config().m_external);
    protocol->Unpatch(record, 5);
    EXPECT_EQ(pb::Video::Manager::Get().GetSource(5), nullptr);
    pb::Video::Manager::Get().Clean();
    EXPECT_FALSE(VideohubThread::Instance().isRunning());
}

} // namespace
