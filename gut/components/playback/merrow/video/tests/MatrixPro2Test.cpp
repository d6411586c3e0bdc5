// The MatrixPro2 driver: a frame's crosspoints in one command, the query,
// the ping and the abort in ticks, the router's crosspoints read back on
// any level, and against a fake router the same timings as it saw them.

#include "playback/merrow/video/matrixpro2_engine.h"

#include "playback/merrow/video/tests/DriverTest.h"
#include "playback/merrow/video/tests/FakeRouter.h"
#include "playback/merrow/video/tests/VideoTestSupport.h"
#include "playback/merrow/video/video_qthread.h"

#include <memory>

namespace {

using pb::Video::MatrixPro2;
using pb::Video::MatrixPro2Thread;
using videotest::FakeRouter;

// Most tests stop the driver's thread and count its 25 ms ticks by hand, which makes the ping
// after 301 ticks and the abort after 450 exact. The last two let the thread run against a fake
// router and check the same periods in real time, with margins. Commands take the path
// Refresh(set), then Refresh(), then the spy or the router. Crosspoints come back through
// ReadData() and ApplyExternal(). Inputs count from 1 in the parameters and from 0 on the wire,
// where 0 in a parameter means no route, while outputs count from 0 in both.
constexpr std::uint16_t Pro2Input = MatrixPro2::InputFunc;

QString Pro2(char const* address, Lumadex::VideoId::Properties const& properties = {})
{
    return videotest::Identifier(Lumadex::VideoId::MatrixPro2EthernetStr, address, properties);
}

class MatrixPro2Test : public videotest::DriverTest {
protected:
    void TearDown() override
    {
        // The drivers are destroyed before the thread is finished, and the shared thread object
        // gets its usual port back so that no later test inherits a fake router's.
        m_drivers.clear();
        MatrixPro2Thread::Instance().Finish();
        MatrixPro2Thread::Instance().SetPort(4381);
    }

    MatrixPro2& Make(char const* address, Lumadex::VideoId::Properties const& properties = {})
    {
        m_drivers.push_back(std::make_unique<MatrixPro2>(Pro2(address, properties)));
        m_spy.Bind(*m_drivers.back());
        return *m_drivers.back();
    }
    // A driver whose thread is stopped, so that the test runs its ticks.
    MatrixPro2& Stopped(Lumadex::VideoId::Properties const& properties = {})
    {
        return videotest::StoppedDriver(
            MatrixPro2Thread::Instance(), [&]() -> MatrixPro2& { return Make("127.0.0.1", properties); },
            [&] {
                // The spy is emptied together with the discarded driver, so its writes do not
                // count against the next one.
                m_drivers.pop_back();
                m_spy.Take();
            });
    }
    // Each call does the work of one 25 ms tick of the thread, so 40 of them make a second.
    void Tick(MatrixPro2& pro, int count)
    {
        for (int i = 0; i < count; ++i)
            pro.KeepTimeout();
    }

    std::vector<std::unique_ptr<MatrixPro2>> m_drivers;
};

TEST_F(MatrixPro2Test, AFramesCrosspointsLeaveInOneCommandAndAReleasedRouteAsksForTheCrosspoints)
{
    MatrixPro2& pro = Stopped();
    pro.AddFixture(1, Pro2("127.0.0.1", {{"Offset", "0"}}));
    pro.AddFixture(2, Pro2("127.0.0.1", {{"Offset", "2"}}));
    Tick(pro, 1);
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{"s l1\n\n"}) << "the query after patching";

    std::vector<PlayParam> first = videotest::ParamSet(1, {{Pro2Input, 5}});
    std::vector<PlayParam> third = videotest::ParamSet(2, {{Pro2Input, 1}});
    pro.Refresh(first);
    pro.Refresh(third);
    pro.Refresh();
    // The pairs are input, then output: input 5 on output 0 gives 4 0, and input 1 on output 2
    // gives 0 2. Each number is padded to two columns and followed by a blank, and the command
    // ends in two line feeds.
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{"x l1  4  0  0  2 \n\n"});
    pro.Refresh();
    EXPECT_TRUE(m_spy.Take().empty()) << "unchanged values send nothing";

    // A released route sends no pair; the next tick queries, and its
    // timers stand still in that tick.
    first[0].m_totalVal = 0;
    pro.Refresh();
    EXPECT_TRUE(m_spy.Take().empty());
    Tick(pro, 1);
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{"s l1\n\n"});
    // The tick that queried after patching is not counted either. The ping comes at the 301st
    // counted tick, after 300 here and one more below; had either query tick counted, it would
    // have come early.
    Tick(pro, 300);
    EXPECT_TRUE(m_spy.Take().empty()) << "the query tick did not count";
    Tick(pro, 1);
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{"ping\n\n"});
}

TEST_F(MatrixPro2Test, APingEvery301TicksAndAnAbortAfter450OfSilence)
{
    MatrixPro2& pro = Stopped();
    // Without a fixture no query is pending, so the count starts at the first tick.
    Tick(pro, 300);
    EXPECT_TRUE(m_spy.Take().empty());
    Tick(pro, 1);
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{"ping\n\n"}) << "7,525 ms";
    // 301 and 148 make 449 ticks of silence, one short of the limit. The ping sent on the way does
    // not reset the silence, only received bytes do.
    Tick(pro, 148);
    EXPECT_EQ(m_spy.Aborts(), 0);
    Tick(pro, 1);
    EXPECT_EQ(m_spy.Aborts(), 1) << "11,250 ms of silence";
    // The router's bytes reset the silence; another router's do not.
    Tick(pro, 400);
    pro.ReadData("127.0.0.1", "x l1 0 0\n");
    pro.ReadData("127.0.0.2", "x l1 0 0\n");
    // Without the reset the abort would come 50 ticks into this run, as 400 had already passed. It
    // takes the full 450 again.
    Tick(pro, 449);
    EXPECT_EQ(m_spy.Aborts(), 1);
    Tick(pro, 1);
    EXPECT_EQ(m_spy.Aborts(), 2);
}

TEST_F(MatrixPro2Test, CrosspointsOfAnyLevelReachTheFixturesOnTheirOutputs)
{
    MatrixPro2& pro = Stopped();
    pro.AddFixture(1, Pro2("127.0.0.1", {{"Offset", "1"}}));
    pro.AddFixture(2, Pro2("127.0.0.1", {{"Offset", "7"}}));
    std::vector<PlayParam>& second = Device(1, {{Pro2Input, 4}});
    std::vector<PlayParam>& eighth = Device(2, {{Pro2Input, 0}});
    pro.Refresh(second);
    pro.Refresh(eighth);
    pro.Refresh();

    // On the wire 3 1 is input 4 on output 1, just what was commanded, and 5 7 is input 6 on
    // output 7. Outputs 8 and -1 lie outside the eight of this driver, and the last line breaks
    // off before its output.
    pro.ReadData("127.0.0.1", "x l1 3 1\nx l2 5 7\nx l1 9 8\nx l1 2 -1\nping\nx l1 6");
    pro.ApplyExternal();
    EXPECT_EQ(second[0].Config().m_externalVal, 4u);
    EXPECT_FALSE(second[0].Config().m_external) << "as commanded";
    EXPECT_EQ(eighth[0].Config().m_externalVal, 6u) << "a level-2 line read as level 1's";
    EXPECT_TRUE(eighth[0].Config().m_external);

    pro.ReadData("127.0.0.2", "x l1 0 1\n");
    // The first line has no number for its input and the second lacks the l before the level. Had
    // either been read as input 0 on output 1, the value would have dropped from 4 to 1.
    pro.ReadData("127.0.0.1", "x l1 x 1\nx 1 0 1\n");
    pro.ApplyExternal();
    EXPECT_EQ(second[0].Config().m_externalVal, 4u) << "another router's, and lines that are no crosspoint";
}

TEST_F(MatrixPro2Test, PortsAndOffsetsComeFromTheIdentifier)
{
    struct Case {
        char const* outports;
        unsigned int ports;
    };
    // 16 and 32 are taken as given. The others tried fall back to 8, including the number 24.
    for (Case const c : {Case{"24", 8}, Case{"16", 16}, Case{"32", 32}, Case{"", 8}, Case{"x", 8}})
        EXPECT_EQ(Stopped({{"Outports", c.outports}}).Ports(), c.ports) << c.outports;
    EXPECT_EQ(m_log->Count(Os::Log::Information, "MatrixPro2 creation at level 1 with ports 32"), 1u);

    MatrixPro2& pro = Stopped();
    EXPECT_EQ(pro.AddFixture(1, Pro2("127.0.0.1", {{"Offset", "7"}})), 1);
    // Valid offsets are 0 to 7 here. A refused fixture is logged and not added, so the returned
    // count stays at 1.
    EXPECT_EQ(pro.AddFixture(2, Pro2("127.0.0.1", {{"Offset", "8"}})), 1);
    EXPECT_EQ(pro.AddFixture(3, Pro2("127.0.0.1", {{"Offset", "-1"}})), 1);
    EXPECT_EQ(m_log->Count(Os::Log::Error, "MatrixPro2 offset out of range for device max 8, 8"), 1u);
    EXPECT_EQ(m_log->Count(Os::Log::Error, "MatrixPro2 offset out of range for device max 8, -1"), 1u);
    // Text that is no number is not refused like 8 or -1: it counts as output 0, and the fixture
    // is added.
    EXPECT_EQ(pro.AddFixture(4, Pro2("127.0.0.1", {{"Offset", "seven"}})), 2);
    std::vector<PlayParam> params = videotest::ParamSet(4, {{Pro2Input, 3}});
    pro.Refresh(params);
    m_spy.Take();
    pro.Refresh();
    EXPECT_EQ(m_spy.Take(), std::vector<std::string>{"x l1  2  0 \n\n"}) << "no number: output 0";

    // Only the difference is compared, so finishes logged earlier in this test do not matter.
    std::size_t const finished = m_log->Count(Os::Log::Information, "Finish MatrixPro2  engine");
    pro.Finish();
    EXPECT_EQ(m_log->Count(Os::Log::Information, "Finish MatrixPro2  engine"), finished + 1)
        << "two blanks before engine";
}

TEST_F(MatrixPro2Test, TwoRoutersKeepTheirOwnRecords)
{
    MatrixPro2& one = Stopped();
    MatrixPro2& other = Make("127.0.0.2");
    // Make(), unlike Stopped(), leaves the thread ticking. It is stopped here so that no tick
    // writes between the frames being compared.
    other.Finish();
    one.AddFixture(1, Pro2("127.0.0.1"));
    other.AddFixture(2, Pro2("127.0.0.2"));
    std::vector<PlayParam> a = videotest::ParamSet(1, {{Pro2Input, 2}});
    std::vector<PlayParam> b = videotest::ParamSet(2, {{Pro2Input, 2}});
    one.Refresh(a);
    other.Refresh(b);
    // Drops anything written so far, leaving just the two frames to compare.
    m_spy.Take();
    one.Refresh();
    other.Refresh();
    // If the two drivers shared one record, the second would see input 2 as already sent and stay
    // silent.
    EXPECT_EQ(m_spy.Take(), (std::vector<std::string>{"x l1  1  0 \n\n", "x l1  1  0 \n\n"}));
}

TEST_F(MatrixPro2Test, AFakeRouterTakesTheCrosspointsAndSeesAPingEvery7525Ms)
{
    FakeRouter router("matrixpro2", "127.0.0.1", 0);
    ASSERT_TRUE(router.Started());
    MatrixPro2Thread::Instance().SetPort(router.Port());
    MatrixPro2& pro = Make("127.0.0.1");
    ASSERT_TRUE(router.AwaitLine("ACCEPTED"));
    ASSERT_TRUE(router.AwaitReceived("s l1\n\n")) << "the query after the connection";
    pro.AddFixture(1, Pro2("127.0.0.1", {{"Offset", "3"}}));
    std::vector<PlayParam>& params = Device(1, {{Pro2Input, 0}});
    // The set is first handed over with input 0, so the change to 6 is what produces the
    // crosspoint.
    pro.Refresh(params);
    params[0].m_totalVal = 6;
    pro.Refresh();
    ASSERT_TRUE(router.AwaitReceived("x l1  5  3 \n\n"));
    ASSERT_TRUE(videotest::WaitFor([&] {
        pro.ApplyExternal();
        return params[0].Config().m_externalVal == 6;
    }));
    EXPECT_FALSE(params[0].Config().m_external) << "the router took what was commanded";

    // The router's own bytes keep the connection; the pings keep their beat.
    auto const end = videotest::Clock::now() + std::chrono::seconds(20);
    // Two pings take about 15 s, longer than the 11,250 ms of silence that bring an abort. A byte
    // every 500 ms keeps the connection up without touching the ping count.
    while (FakeRouter::Occurrences(router.Received(), "ping\n\n") < 2 && videotest::Clock::now() < end) {
        router.Command("SEND 0a");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::vector<long long> pings;
    for (FakeRouter::Chunk const& chunk : router.Chunks())
        if (chunk.bytes.find("ping\n\n") != std::string::npos)
            pings.push_back(chunk.ms);
    ASSERT_GE(pings.size(), 2u);
    // Nominally 301 ticks are 7,525 ms. The bound leaves one tick of slack below that.
    EXPECT_GE(pings[1] - pings[0], 7500);
    // The beat is counted in the thread's 25 ms ticks, and each tick a loaded
    // machine delays makes it later (8.2 s seen at a load of 30): late, never
    // early, and far from a second beat's 15 s.
    EXPECT_LE(pings[1] - pings[0], 9500);
}

TEST_F(MatrixPro2Test, ASilentRouterIsAbortedAndConnectedAgainAtTheNextPing)
{
    FakeRouter router("matrixpro2", "127.0.0.1", 0);
    ASSERT_TRUE(router.Started());
    // The router has to be silenced before the driver exists, or its answer to the first query
    // would restart the silence count.
    ASSERT_TRUE(router.Command("MUTE"));
    MatrixPro2Thread::Instance().SetPort(router.Port());
    Make("127.0.0.1");
    ASSERT_TRUE(router.AwaitLine("ACCEPTED"));
    ASSERT_TRUE(router.AwaitLine("CLOSED", std::chrono::seconds(15))) << "aborted after 11,250 ms of silence";
    // The ping after the abort finds no connection and builds it again.
    EXPECT_TRUE(router.AwaitReceived("s l1\n\n", 2, std::chrono::seconds(12)));
}

} // namespace
