// The Lightware driver: a frame's commands in one line, presets on a change
// from 0, the state query, the router's answers read back, and a fake
// router answering the query.

#include "playback/merrow/video/lightware_engine.h"

#include "playback/merrow/video/tests/DriverTest.h"
#include "playback/merrow/video/tests/FakeRouter.h"
#include "playback/merrow/video/tests/VideoTestSupport.h"
#include "playback/merrow/video/video_qthread.h"

#include <memory>

namespace {

using pb::Video::Lightware;
using pb::Video::LightwareThread;
using videotest::FakeRouter;

// The tests run the driver in two ways. In most of them the thread is stopped: the test calls
// KeepTimeout() itself, feeds answers in with ReadData(), and compares the writes caught by the
// spy. The last test leaves the thread running and talks to a fake router over a local connection.
// In both, fixtures are patched with AddFixture(), a parameter set is handed over once with
// Refresh(set), and Refresh() without arguments sends what changed. Reports travel the other way,
// from ReadData() through ApplyExternal() into the parameters' m_externalVal and m_external.
constexpr std::uint16_t LwInput = Lightware::InputFunc;
constexpr std::uint16_t LwMute = Lightware::MuteFunc;
constexpr std::uint16_t LwPreset = Lightware::PresetFunc;

QString Lw(char const* address, Lumadex::VideoId::Properties const& properties = {})
{
    return videotest::Identifier(Lumadex::VideoId::LightwareEthernetStr, address, properties);
}

class LightwareTest : public videotest::DriverTest {
protected:
    void TearDown() override
    {
        // The drivers go before the thread they use is finished. The thread object is shared by
        // all tests of the process, so the port a test changed is put back for the next one.
        m_drivers.clear();
        LightwareThread::Instance().Finish();
        LightwareThread::Instance().SetPort(10001);
    }

    Lightware& Make(char const* address, Lumadex::VideoId::Properties const& properties = {})
    {
        // Each driver is held by pointer, so the returned reference stays valid when a later
        // Make() grows the vector.
        m_drivers.push_back(std::make_unique<Lightware>(Lw(address, properties)));
        m_spy.Bind(*m_drivers.back());
        return *m_drivers.back();
    }
    Lightware& Stopped(Lumadex::VideoId::Properties const& properties = {}, char const* address = "127.0.0.1")
    {
        return videotest::StoppedDriver(
            LightwareThread::Instance(), [&]() -> Lightware& { return Make(address, properties); },
            [&] {
                // Discarding a driver also empties the spy, so writes of a discarded driver cannot
                // turn up in a test's first Take().
                m_drivers.pop_back();
                m_spy.Take();
            });
    }

    std::vector<std::unique_ptr<Lightware>> m_drivers;
};

TEST_F(LightwareTest, AFramesCommandsLeaveInOneLineAndPresetsGoOnAChangeFromZero)
{
    Lightware& lw = Stopped();
    lw.AddFixture(1, Lw("127.0.0.1", {{"Offset", "0"}}));
    lw.AddFixture(2, Lw("127.0.0.1", {{"Offset", "1"}}));
    lw.KeepTimeout();
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{"{VC}{VM}\n"}) << "the query after patching";
    lw.KeepTimeout();
    EXPECT_TRUE(m_spy.Take().empty()) << "once";

    // The driver reads later values through these same vectors: the steps below change m_totalVal
    // and call only Refresh(), without handing the sets over again. They have to outlive the last
    // frame.
    std::vector<PlayParam> first = videotest::ParamSet(1, {{LwInput, 3}, {LwPreset, 0}});
    std::vector<PlayParam> second = videotest::ParamSet(2, {{LwMute, 1}});
    lw.Refresh(first);
    lw.Refresh(second);
    lw.Refresh();
    // Input 3 on offset 0 becomes 03@01 and the mute on offset 1 becomes #02, since outputs count
    // from 1 on the wire. The preset of 0 adds nothing to the line.
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{"{03@01}{#02}\n"});
    lw.Refresh();
    EXPECT_TRUE(m_spy.Take().empty()) << "unchanged values send nothing";

    struct Step {
        std::uint32_t input, preset, mute;
        std::vector<std::string> writes;
    };
    // The steps build on each other, so their order matters. Preset 4 is recalled a second time
    // only because a frame with 0 lies between. The step from 4 straight to 256 is sent as well,
    // so the 0 is needed just to repeat the same number.
    Step const steps[] = {
        {3, 4, 1, {"{%04}\n"}},
        {3, 0, 1, {}}, // a preset of 0 recalls nothing
        {3, 4, 1, {"{%04}\n"}},
        {3, 4, 0, {"{+02}\n"}},
        {112, 256, 0, {"{112@01}{%256}\n"}}, // numbers of any width, whole
        {112, 256, 0, {}},                   // and a preset beyond a byte is not new again
    };
    for (Step const& step : steps) {
        first[0].m_totalVal = step.input;
        first[1].m_totalVal = step.preset;
        second[0].m_totalVal = step.mute;
        lw.Refresh();
        EXPECT_EQ(m_spy.Take(), step.writes) << step.input << " " << step.preset << " " << step.mute;
    }
}

TEST_F(LightwareTest, OutportsAndOffsetsComeFromTheIdentifier)
{
    struct Case {
        char const* outports;
        unsigned int ports;
    };
    // Of the values tried, 4, 9 and 12 are taken as they are. The rest give 16, even a plain
    // number such as 10.
    for (Case const c :
         {Case{"9", 9}, Case{"4", 4}, Case{"12", 12}, Case{"10", 16}, Case{"32", 16}, Case{"", 16}, Case{"x", 16}})
        EXPECT_EQ(Stopped({{"Outports", c.outports}}).Ports(), c.ports) << c.outports;

    // Offsets are not checked; the frame passes over what the router lacks.
    Lightware& lw = Stopped({{"Outports", "4"}});
    // With 4 outputs the valid offsets are 0 to 3, so 4 lies just past the end. The return value
    // is the number of fixtures held, and it grows here all the same.
    EXPECT_EQ(lw.AddFixture(1, Lw("127.0.0.1", {{"Offset", "4"}})), 1);
    EXPECT_EQ(lw.AddFixture(2, Lw("127.0.0.1")), 2);
    std::vector<PlayParam> outside = videotest::ParamSet(1, {{LwInput, 2}});
    std::vector<PlayParam> first = videotest::ParamSet(2, {{LwInput, 5}});
    lw.Refresh(outside);
    lw.Refresh(first);
    lw.Refresh();
    // Only fixture 2 shows up. Its identifier has no offset, which means output 0, written as 01.
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{"{05@01}\n"});
}

TEST_F(LightwareTest, AnswersReachTheFixturesAndSomeAskForTheStateAgain)
{
    Lightware& lw = Stopped({{"Outports", "4"}});
    std::vector<PlayParam>* outputs[4];
    for (std::uint32_t o = 0; o < 4; ++o) {
        lw.AddFixture(o + 1, Lw("127.0.0.1", {{"Offset", QString::number(o)}}));
        outputs[o] = &Device(o + 1, {{LwInput, 1}, {LwMute, 0}});
        lw.Refresh(*outputs[o]);
    }
    lw.Refresh();
    // Patching leaves a query waiting for the next tick. It is run and dropped here, so that the
    // queries expected below can only come from the answers.
    lw.KeepTimeout();
    m_spy.Take();
    // Index 0 is the input and index 1 the mute, in the order given to Device() above.
    auto input = [&](unsigned int o) { return (*outputs[o])[0].Config().m_externalVal; };
    auto mute = [&](unsigned int o) { return (*outputs[o])[1].Config().m_externalVal; };

    // Fields go to the outputs by position. The list has three inputs for four outputs, so the
    // fourth reads 0. In the mute list the x uses up the third place, which keeps the following 1
    // on the fourth output.
    lw.ReadData("127.0.0.1", "(ALL 03 01 02)\r\n(MUT 1 0 x 1 1)\r\n");
    lw.ApplyExternal();
    EXPECT_EQ(input(0), 3u);
    // m_external tells whether the report differs from the command: each output was sent input 1,
    // so 3 sets the flag and 1 leaves it clear.
    EXPECT_TRUE((*outputs[0])[0].Config().m_external);
    EXPECT_EQ(input(1), 1u);
    EXPECT_FALSE((*outputs[1])[0].Config().m_external) << "as commanded";
    EXPECT_EQ(input(2), 2u);
    EXPECT_EQ(input(3), 0u) << "no field for the fourth output";
    EXPECT_EQ(mute(0), 1u);
    EXPECT_EQ(mute(2), 0u) << "a field that is no number takes its output";
    EXPECT_EQ(mute(3), 1u);

    // The leading digit is the mute state and the trailing number the output counted from 1, so
    // this unmutes index 3.
    lw.ReadData("127.0.0.1", "(0MT04)\r\n");
    lw.ApplyExternal();
    EXPECT_EQ(mute(3), 0u);
    lw.KeepTimeout();
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{"{VC}{VM}\n"}) << "a mute answer asks again";

    // One block mixes both kinds of line end and stops without one. O02 IM07 sets input 7 on index
    // 1, and its M also mutes that output.
    lw.ReadData("127.0.0.1", "(O02 IM07)\r\n(O00 I01)\n(O05 I01)\n(1MT05)\n(O03 I09)");
    lw.ApplyExternal();
    EXPECT_EQ(input(1), 7u);
    EXPECT_EQ(mute(1), 1u);
    EXPECT_TRUE((*outputs[1])[1].Config().m_external);
    EXPECT_EQ(input(2), 9u) << "the last answer, without its line end";
    EXPECT_EQ(input(0), 3u) << "outputs 0 and 5 of 4 are none";
    lw.KeepTimeout();
    EXPECT_TRUE(m_spy.Take().empty()) << "a mute of an output the router lacks asks nothing";

    lw.ReadData("127.0.0.1", "(LPR01)\r\n");
    lw.ReadData("127.0.0.2", "(O01 I04)\r\n");
    lw.ApplyExternal();
    EXPECT_EQ(input(0), 3u) << "another router's answer";
    lw.KeepTimeout();
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{"{VC}{VM}\n"}) << "a preset answer asks again";
}

TEST_F(LightwareTest, AnyConnectionMakesEveryRouterQueryAndTwoRoutersKeepTheirOwnRecords)
{
    Lightware& one = Stopped();
    Lightware& other = Stopped({}, "127.0.0.2");
    one.AddFixture(1, Lw("127.0.0.1"));
    other.AddFixture(2, Lw("127.0.0.2"));
    one.KeepTimeout();
    other.KeepTimeout();
    m_spy.Take();
    // Connected() takes no address, so a driver cannot tell which router it was called for. Each
    // driver called queries on its next tick.
    one.Connected();
    other.Connected();
    one.KeepTimeout();
    other.KeepTimeout();
    EXPECT_EQ(m_spy.Take(), (std::vector<std::string>{"{VC}{VM}\n", "{VC}{VM}\n"}));
    std::vector<PlayParam> a = videotest::ParamSet(1, {{LwInput, 2}, {LwPreset, 3}});
    std::vector<PlayParam> b = videotest::ParamSet(2, {{LwInput, 2}, {LwPreset, 3}});
    one.Refresh(a);
    other.Refresh(b);
    one.Refresh();
    other.Refresh();
    // Both get the same values on purpose. With a shared record the second driver would find them
    // unchanged and write nothing.
    EXPECT_EQ(m_spy.Take(), (std::vector<std::string>{"{02@01}{%03}\n", "{02@01}{%03}\n"}));
}

TEST_F(LightwareTest, AFakeRouterTakesTheCommandsAndAnswersTheQuery)
{
    FakeRouter router("lightware", "127.0.0.1", 0);
    ASSERT_TRUE(router.Started());
    // The port has to be set before Make(), because creating the driver is enough to start the
    // connection. Port 0 above lets the system pick a free one.
    LightwareThread::Instance().SetPort(router.Port());
    Lightware& lw = Make("127.0.0.1");
    ASSERT_TRUE(router.AwaitReceived("{VC}{VM}\n")) << "the query after the connection";
    lw.AddFixture(1, Lw("127.0.0.1", {{"Offset", "2"}}));
    std::vector<PlayParam>& params = Device(1, {{LwInput, 0}, {LwMute, 0}});
    lw.Refresh(params);
    // The number counts all matches since the start: one query from the connection, one from the
    // patch. Waiting for the second here makes the third below attributable to the mute.
    ASSERT_TRUE(router.AwaitReceived("{VC}{VM}\n", 2)) << "and after the patch";
    params[0].m_totalVal = 6;
    params[1].m_totalVal = 1;
    lw.Refresh();
    ASSERT_TRUE(router.AwaitReceived("{06@03}{#03}\n"));
    // The mute's answer asks again, and the lists bring the router's state.
    ASSERT_TRUE(router.AwaitReceived("{VC}{VM}\n", 3));
    // Answers arrive on the driver's thread at their own pace, so ApplyExternal() is repeated
    // until both values are there.
    ASSERT_TRUE(videotest::WaitFor([&] {
        lw.ApplyExternal();
        return params[0].Config().m_externalVal == 6 && params[1].Config().m_externalVal == 1;
    }));
    EXPECT_FALSE(params[0].Config().m_external);
    EXPECT_FALSE(params[1].Config().m_external);
}

} // namespace
