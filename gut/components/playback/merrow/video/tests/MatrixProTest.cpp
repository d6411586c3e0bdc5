// The MatrixPro driver: ties taken in a write of their own, presets and
// mutes, the status poll, and the router's status read back, against a
// fake router and through the signals it emits.

#include "playback/merrow/video/matrixpro_engine.h"

#include "playback/merrow/video/tests/FakeRouter.h"
#include "playback/merrow/video/tests/VideoTestSupport.h"
#include "playback/merrow/video/video_manager.h"
#include "playback/merrow/video/video_qthread.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/playparam.h"
#include "playback/merrow/tests/EngineFixture.h"

#include "system/qorlib/thread_safety.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using pb::Video::MatrixPro;
using pb::Video::MatrixProThread;
using videotest::FakeRouter;

// These tests use a fixture of their own that records each Write signal in a list, so that the
// split of a frame into separate writes can be checked. With the thread stopped, the test runs the
// ticks and feeds status lines through ReadData(). With it running, a fake router receives the
// commands and its status is read back. The final test goes through the Manager instead of
// creating the driver itself. Inputs and outputs both count from 1 on the wire, so an offset of 2
// is output 3, while input 12 stays 12.
constexpr std::uint16_t TieFunc = MatrixPro::InputFunc;
constexpr std::uint16_t PresetFunc = MatrixPro::PresetFunc;
constexpr std::uint16_t MuteFunc = MatrixPro::MuteFunc;

QString Pro(char const* address, Lumadex::VideoId::Properties const& properties = {})
{
    return videotest::Identifier(Lumadex::VideoId::MatrixProEthernetStr, address, properties);
}

// The parameters of one fixture, by function and value.
std::vector<PlayParam> Params(std::uint32_t fixture,
                              std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> values)
{
    std::vector<PlayParam> params;
    // The parameter index follows the order of the list, so params[0] in a test is the first pair
    // it wrote.
    std::uint16_t index = 0;
    for (auto const& [function, value] : values) {
        PlayParam param;
        param.Config().m_funcId = function;
        param.Config().m_paramIdx = index++;
        param.Config().m_fixtureId = fixture;
        param.m_totalVal = value;
        params.push_back(std::move(param));
    }
    return params;
}

class MatrixProTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::EnsureQtCore(); }
    void TearDown() override
    {
        // Drivers go first: their connected lambda uses this fixture's mutex and list, and they
        // use the thread finished next. The port is then restored for tests that share the thread
        // object.
        m_pros.clear();
        MatrixProThread::Instance().Finish();
        MatrixProThread::Instance().SetPort(23);
    }

    MatrixPro& Make(Lumadex::VideoId::Properties const& properties = {})
    {
        m_pros.push_back(std::make_unique<MatrixPro>(Pro("127.0.0.1", properties)));
        MatrixPro& pro = *m_pros.back();
        // The direct connection runs the lambda at once in whichever thread emits, the driver's or
        // the test's, which is why the list needs the mutex. With the driver as context object,
        // the connection ends when the driver is destroyed.
        QObject::connect(
            &pro, &MatrixPro::Write, &pro,
            [this](QString const&, char const* bytes, int length) {
                qor::checked_lock hold(m_mutex);
                // The bytes are copied by length during the call, so nothing relies on the pointer
                // afterwards.
                m_writes.emplace_back(bytes, static_cast<std::size_t>(length));
            },
            Qt::DirectConnection);
        return pro;
    }
    // A driver whose thread is stopped, so that the test runs its ticks.
    MatrixPro& Stopped(Lumadex::VideoId::Properties const& properties = {})
    {
        return videotest::StoppedDriver(
            MatrixProThread::Instance(), [&]() -> MatrixPro& { return Make(properties); },
            [&] {
                // The list is emptied along with the discarded driver, so the next driver starts
                // with no writes recorded.
                m_pros.pop_back();
                Take();
            });
    }
    std::vector<std::string> Take()
    {
        qor::checked_lock hold(m_mutex);
        // Swapping under the lock hands over all writes so far and leaves the list empty in one
        // step, so each write is seen by one Take() only.
        std::vector<std::string> taken;
        taken.swap(m_writes);
        return taken;
    }
    // A device of the engine core that the reports reach.
    std::vector<PlayParam>& Device(std::uint32_t fixture,
                                   std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> values)
    {
        auto* device = new PlayDevice(fixture);
        // The caller gets a reference to this very vector. A test sets m_totalVal in it and finds
        // the reports in the same elements.
        device->m_params = Params(fixture, values);
        // The fixture number is the key, so it has to match the number given to AddFixture() for a
        // report to find the device.
        m_boss.boss.m_devices[PlayDeviceKey{PlayDeviceKey::Ordinary, fixture}] = device;
        return device->m_params;
    }

    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log;
    merrowtest::ScopedBoss m_boss;
    qor::checked_mutex m_mutex;
    std::vector<std::string> m_writes GUT_GUARDED_BY(m_mutex);
    std::vector<std::unique_ptr<MatrixPro>> m_pros;
};

TEST_F(MatrixProTest, ARoutePresetAndMuteOfAFrameLeaveInFourWritesThenThePoll)
{
    MatrixPro& pro = Stopped();
    pro.AddFixture(1, Pro("127.0.0.1", {{"Offset", "2"}}));
    pro.KeepTimeout();
    EXPECT_EQ(Take(), std::vector<std::string>{"OSTAT\r"}) << "the poll after patching";

    std::vector<PlayParam> params = Params(1, {{TieFunc, 12}, {PresetFunc, 4}, {MuteFunc, 1}});
    pro.Refresh(params);
    pro.Refresh();
    // Offset 2 is written as output 3, padded to two columns. The tie is prepared by RTEMP and put
    // into effect by TAKE, so those two have to stay in this order.
    EXPECT_EQ(Take(), (std::vector<std::string>{"RTEMP  3 12\r", "TAKE 1\r", "RPRST 4\r", "RGBMUTE  3 1\r"}));
    // Sending commands brings the poll forward to the very next tick, without waiting for the
    // regular 42.
    pro.KeepTimeout();
    EXPECT_EQ(Take(), std::vector<std::string>{"OSTAT\r"});
    pro.Refresh();
    EXPECT_TRUE(Take().empty()) << "unchanged values send nothing";

    struct Step {
        std::uint32_t tie, preset, mute;
        std::vector<std::string> writes;
    };
    // Each row starts from the state the row before left. After the third row's input of 0, the 12
    // in the fourth counts as new and is tied again, although it was also the last input sent.
    Step const steps[] = {
        {12, 0, 0, {"RGBMUTE  3 0\r"}}, // a preset of 0 recalls nothing; an unmute is sent
        {12, 4, 0, {"RPRST 4\r"}},      // the same preset again
        {0, 4, 0, {}},                  // no input: no tie
        {12, 256, 256, {"RTEMP  3 12\r", "TAKE 1\r", "RPRST 0\r", "RGBMUTE  3 256\r"}},
        {12, 256, 256, {}}, // beyond a byte, and not new the next frame
    };
    for (Step const& step : steps) {
        params[0].m_totalVal = step.tie;
        params[1].m_totalVal = step.preset;
        params[2].m_totalVal = step.mute;
        pro.Refresh();
        EXPECT_EQ(Take(), step.writes) << step.tie << " " << step.preset << " " << step.mute;
    }
}

TEST_F(MatrixProTest, TheRouterIsPolledEvery42Ticks)
{
    MatrixPro& pro = Stopped();
    // 42 ticks of 25 ms are 1,050 ms. The repeated rounds show that the count starts over after
    // each poll.
    for (int round = 0; round < 3; ++round) {
        for (int tick = 0; tick < 41; ++tick)
            pro.KeepTimeout();
        EXPECT_TRUE(Take().empty()) << round;
        pro.KeepTimeout();
        EXPECT_EQ(Take(), std::vector<std::string>{"OSTAT\r"}) << "1,050 ms, round " << round;
    }
    struct Case {
        char const* outports;
        unsigned int ports;
    };
    // Only 16 and 32 are taken over among these values; 24 and an empty text give 8.
    for (Case const c : {Case{"24", 8}, Case{"16", 16}, Case{"32", 32}, Case{"", 8}})
        EXPECT_EQ(Stopped({{"Outports", c.outports}}).Ports(), c.ports) << c.outports;
}

TEST_F(MatrixProTest, StatusLinesReachTheFixturesOnTheirOutputs)
{
    MatrixPro& pro = Stopped();
    pro.AddFixture(1, Pro("127.0.0.1", {{"Offset", "4"}}));
    pro.AddFixture(2, Pro("127.0.0.1", {{"Offset", "0"}}));
    std::vector<PlayParam>& fifth = Device(1, {{TieFunc, 3}, {MuteFunc, 0}});
    std::vector<PlayParam>& first = Device(2, {{TieFunc, 0}, {MuteFunc, 0}});
    pro.Refresh(fifth);
    pro.Refresh(first);
    pro.Refresh();

    // Out[5] is offset 4 and Out[1] is offset 0. For Out[1] the input comes from Video, 6, and not
    // from PVideo, 1. The last line is incomplete and has no line end, so its 7 does not replace
    // the 6.
    pro.ReadData("127.0.0.1", "Out[5]: Video 3, PVideo 3, VRouted YES, RGBMute ON\r"
                              "Out[0]: Video 9, PVideo 9, VRouted YES, RGBMute ON\r"
                              "Out[9]: Video 9, PVideo 9, VRouted YES, RGBMute ON\r"
                              "Out[1]: Video 6, PVideo 1, VRouted YES, RGBMute ONE\r"
                              "Out[1]: Video 7, garbled");
    pro.ApplyExternal();
    EXPECT_EQ(fifth[0].Config().m_externalVal, 3u);
    EXPECT_FALSE(fifth[0].Config().m_external) << "as commanded";
    EXPECT_EQ(fifth[1].Config().m_externalVal, 1u);
    EXPECT_TRUE(fifth[1].Config().m_external) << "muted by someone else";
    EXPECT_EQ(first[0].Config().m_externalVal, 6u) << "output 0 and output 9 of 8 report nothing";
    EXPECT_TRUE(first[0].Config().m_external);
    EXPECT_EQ(first[1].Config().m_externalVal, 1u) << "a field beginning with ON";

    pro.ReadData("127.0.0.1", "Out[1]: Video 6, PVideo 6, VRouted YES, RGBMute OFF\r");
    // Taken for this router's, the line would turn the fifth output's input from 3 into 1.
    pro.ReadData("127.0.0.2", "Out[5]: Video 1, PVideo 1, VRouted YES, RGBMute OFF\r");
    pro.ApplyExternal();
    EXPECT_EQ(first[1].Config().m_externalVal, 0u);
    EXPECT_EQ(fifth[0].Config().m_externalVal, 3u) << "another router's status";
}

TEST_F(MatrixProTest, AFakeRouterTakesTheTiesAndItsStatusComesBack)
{
    FakeRouter router("matrixpro", "127.0.0.1", 0);
    ASSERT_TRUE(router.Started());
    // This comes before Make(), since the driver connects without any further call.
    MatrixProThread::Instance().SetPort(router.Port());
    MatrixPro& pro = Make({{"Outports", "16"}});
    ASSERT_TRUE(router.AwaitLine("ACCEPTED"));
    pro.AddFixture(1, Pro("127.0.0.1", {{"Offset", "2"}}));
    std::vector<PlayParam>& params = Device(1, {{TieFunc, 0}, {MuteFunc, 0}});
    // Handed over with zeros first, so that the values set next are changes and go out in the
    // following frame.
    pro.Refresh(params);
    params[0].m_totalVal = 12;
    params[1].m_totalVal = 1;
    pro.Refresh();
    // Two writes, but one stretch of bytes at the router: a TCP stream keeps no boundaries between
    // writes.
    ASSERT_TRUE(router.AwaitReceived("RTEMP  3 12\rTAKE 1\r"));
    ASSERT_TRUE(router.AwaitReceived("RGBMUTE  3 1\r"));
    // The poll after the commands brings the router's state back.
    ASSERT_TRUE(videotest::WaitFor([&] {
        pro.ApplyExternal();
        return params[0].Config().m_externalVal == 12 && params[1].Config().m_externalVal == 1;
    }));
    EXPECT_FALSE(params[0].Config().m_external);
    EXPECT_FALSE(params[1].Config().m_external);
    // Polls are 1,050 ms apart, so 4 s leave room for a delayed second one.
    EXPECT_TRUE(router.AwaitReceived("OSTAT\r", 2, std::chrono::seconds(4))) << "and again about a second later";
}

TEST_F(MatrixProTest, ARouterOnItsOwnPortInANamespace)
{
    // The returned text is empty on success and otherwise names the reason, which then becomes the
    // skip message.
    if (std::string const error = videotest::EnterRouterNamespace(); !error.empty())
        GTEST_SKIP() << "needs a network namespace of its own: " << error;
    // No SetPort() here: the driver made by the Manager uses its usual port 23, so the router has
    // to listen there, at an address that exists inside the namespace.
    FakeRouter router("matrixpro", videotest::RouterAddress, 23);
    ASSERT_TRUE(router.Started());
    pb::Video::Manager& manager = pb::Video::Manager::Get();
    std::vector<PlayParam>& params = Device(3, {{TieFunc, 0}});
    ASSERT_TRUE(manager.AddSource(3, Pro(videotest::RouterAddress, {{"Offset", "7"}})));
    ASSERT_NE(manager.GetSource(3), nullptr);
    manager.GetSource(3)->Refresh(params);
    ASSERT_TRUE(router.AwaitLine("ACCEPTED"));
    params[0].m_totalVal = 2;
    manager.Refresh();
    // Offset 7 becomes output 8, and input 2 is padded to two columns like the output.
    ASSERT_TRUE(router.AwaitReceived("RTEMP  8  2\rTAKE 1\r"));
    ASSERT_TRUE(videotest::WaitFor([&] {
        // The Manager's Refresh() also applies the router's reports, so no separate
        // ApplyExternal() is needed in this loop.
        manager.Refresh();
        return params[0].Config().m_externalVal == 2;
    }));
    // This driver belongs to the Manager and not to m_pros, so TearDown() would not destroy it.
    // Once it is cleaned away, the thread has to have stopped too.
    manager.Clean();
    EXPECT_FALSE(MatrixProThread::Instance().isRunning());
}

} // namespace
