/*
 * Exercises the console application at two levels. The timer tests set a manual clock and call
 * HandleTimerMessages directly, so each wait and each firing can be compared exactly. The others
 * run the real loop, a pseudo-blocking wait or the routing, with a launcher queue in the test
 * standing for the other program, and one puts the application into a forked child. System events
 * are written with literal codes, which match the SystemEvent values: 0 quit, 1 started, 2 ended,
 * 5 query, 6 reply.
 */
#include "system/console/gutconsoleapplication.h"

#include "system/keyinput/messagemapper.h"
#include "system/messaging/gutmessagequeue.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <vector>

using Gut::Message;
using Gut::MessageQueue;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Keeps the ids of the timer events it is given and runs an action on each.
class TimerRecorder : public Gut::MessageHandler {
public:
    bool HandleMessage(Message const& message) override
    {
        EXPECT_EQ(message.GetMID(), Gut::MID_TIMER_EVENT);
        EXPECT_EQ(message.GetData2(), 0u);
        // Noted before the action runs, so an action that looks at fired finds the current event
        // already counted.
        fired.push_back(message.GetData1());
        if (action)
            action(message.GetData1());
        return true;
    }

    std::vector<std::uint32_t> fired;
    std::function<void(std::uint32_t)> action;
};

// A console application of its own program table, panel settings and
// directories.
class GutConsoleApplicationTest : public testing::Test {
protected:
    // The applications connected the panel settings, which stay connected
    // for the process.
    ~GutConsoleApplicationTest() override { MessageMapper::Disconnect(); }

    // The base fixture's members are built before and destroyed after any application that a
    // derived fixture or a test body holds, so the prefix and the sandbox cover its whole life.
    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::ApplicationSandbox const m_sandbox;
    testsupport::ScopedNoFloodControl const m_floods;
    testsupport::ScopedLogRecorder m_log;
};

class ConsoleTimerTest : public GutConsoleApplicationTest {
protected:
    // SetClock keeps a pointer, hence m_clock is declared ahead of m_app and outlives it.
    ConsoleTimerTest() { m_app.SetClock(m_clock.Monotonic()); }

    // Moves the clock and answers the wait and the timers that fired.
    std::pair<unsigned int, std::vector<std::uint32_t>> At(std::uint32_t now)
    {
        m_clock.AdvanceToStamp(now);
        // Cleared so that the answer holds just the timers of this step.
        m_handler.fired.clear();
        unsigned int const wait = m_app.HandleTimerMessages();
        return {wait, m_handler.fired};
    }

    testsupport::ManualClock m_clock;
    GutConsoleApplication m_app{L"console", 0, nullptr, Desktop, 0, false};
    TimerRecorder m_handler;
};

using Fired = std::vector<std::uint32_t>;
using Turn = std::pair<unsigned int, Fired>;

TEST_F(ConsoleTimerTest, TheWaitNeverPassesTheNearestDueTimeAndALateTimerFiresOnce)
{
    m_clock.AdvanceToStamp(1000);
    // With no timer running the wait is the all-ones value.
    EXPECT_EQ(m_app.HandleTimerMessages(), 0xFFFFFFFFu);
    EXPECT_EQ(m_app.StartTimer(100, m_handler), 0u);
    EXPECT_EQ(m_app.StartTimer(250, m_handler), 1u);

    struct Step {
        std::uint32_t now;
        unsigned int wait;
        Fired fired;
    };
    // The timers start at 1000, so they are due at 1100 and 1250. At 1200 timer 0 fires and has
    // 100 to go, but timer 1 has only 50, which is the wait. At 2300 both are late, fire once each
    // in id order and are next due at 2400 and 2550.
    for (Step const& step : {Step{1050, 50, {}}, Step{1100, 100, {0}}, Step{1199, 1, {}}, Step{1200, 50, {0}},
                             Step{1250, 50, {1}}, Step{1300, 100, {0}},
                             // The loop was held up for a second: each fires once, then
                             // counts its interval from now.
                             Step{2300, 100, {0, 1}}, Step{2350, 50, {}}, Step{2400, 100, {0}}}) {
        SCOPED_TRACE(step.now);
        EXPECT_EQ(At(step.now), Turn(step.wait, step.fired));
    }

    m_app.KillTimer(0);
    m_app.KillTimer(77); // unknown: nothing happens
    // Timer 1 last fired at 2300, so 2550 is exactly its due time, and its full interval is the
    // new wait.
    EXPECT_EQ(At(2550), Turn(250, Fired{1}));
    m_app.KillTimer(1);
    EXPECT_EQ(At(9000), Turn(0xFFFFFFFFu, Fired{}));
}

TEST_F(ConsoleTimerTest, DueTimesCompareAcrossTheWrap)
{
    struct Case {
        std::uint32_t start;
        unsigned int interval;
        std::uint32_t now;
        Turn turn;
    };
    for (Case const& c : {// Due just before the wrap, seen just after it.
                          // First case: 0xFFFFFF00 plus 0xF0 is due at 0xFFFFFFF0, and 0x10 lies
                          // 0x20 past that, so it fires and waits its interval again. Second case:
                          // the due time wraps to 0x20, which is 0x30 ahead of 0xFFFFFFF0, so
                          // nothing fires although the due number is the smaller one.
                          Case{0xFFFFFF00, 0xF0, 0x10, Turn(0xF0, Fired{0})},
                          // Due after the wrap, seen just before it.
                          Case{0xFFFFFFD0, 0x50, 0xFFFFFFF0, Turn(0x30, Fired{})},
                          // Due exactly at the wrap.
                          Case{0xFFFFFFFE, 2, 0, Turn(2, Fired{0})}}) {
        SCOPED_TRACE(c.start);
        m_clock.AdvanceToStamp(c.start);
        unsigned int const id = m_app.StartTimer(c.interval, m_handler);
        m_handler.fired.clear();
        m_clock.AdvanceToStamp(c.now);
        unsigned int const wait = m_app.HandleTimerMessages();
        // The application goes on numbering from case to case; subtracting the id turns the case's
        // own timer into 0, as the table expects.
        for (std::uint32_t& fired : m_handler.fired)
            fired -= id;
        EXPECT_EQ(Turn(wait, m_handler.fired), c.turn);
        // A timer left over would fire in the next case and shorten its wait.
        m_app.KillTimer(id);
    }
}

TEST_F(ConsoleTimerTest, HandlersMayStartAndKillTimersWhileTheyFire)
{
    m_clock.AdvanceToStamp(0);
    unsigned int const first = m_app.StartTimer(10, m_handler);
    unsigned int const second = m_app.StartTimer(10, m_handler);
    unsigned int const third = m_app.StartTimer(10, m_handler);
    unsigned int started = 0;
    // Runs inside the walk: the first timer erases its own entry and the one after it, then adds
    // one. The walk must carry on with the third and also take in the new one, due at 15, whose 5
    // ms becomes the wait.
    m_handler.action = [&](std::uint32_t id) {
        if (id != first)
            return;
        m_app.KillTimer(first);
        m_app.KillTimer(second);
        started = m_app.StartTimer(5, m_handler);
    };
    // The killed one does not fire; the new one is not due yet.
    EXPECT_EQ(At(10), Turn(5, Fired{first, third}));
    m_handler.action = nullptr;
    // The new timer fires at 15 and is next due at 20, the same moment as the third, so 5 remain.
    EXPECT_EQ(At(15), Turn(5, Fired{started}));
    // Both are due now and fire in id order, which puts the third ahead of the one started later.
    EXPECT_EQ(At(20), Turn(5, Fired{third, started}));
}

TEST_F(ConsoleTimerTest, IntervalsBelowTwoAreProgrammingErrors)
{
    // Two is the smallest interval accepted, and two timers with the same interval still get
    // different ids.
    EXPECT_NE(m_app.StartTimer(2), m_app.StartTimer(2));
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            m_app.StartTimer(1);
        },
        "Trap: 'interval < 2' is TRUE");
}

// Filters that keep what they were offered.
std::vector<int> offered;
bool FirstFilter(Message const&)
{
    offered.push_back(1);
    return true;
}
bool SecondFilter(Message const&)
{
    offered.push_back(2);
    return true;
}
bool Passing(Message const&)
{
    // Records the offer but declines it, so the search goes on to the next filter.
    offered.push_back(3);
    return false;
}

class FilterHandler : public Gut::MessageHandler {
public:
    bool HandleMessage(Message const&) override { return handled = true; }
    bool FilterMessage(Message const&) override
    {
        // The value 10 sets a handler filter apart from the function filters' 1 to 3 in the order
        // recorded.
        offered.push_back(10);
        return take;
    }
    bool handled = false;
    bool take = false;
};

TEST_F(GutConsoleApplicationTest, FiltersSeeMessagesNewestFirstAfterTargettedOnes)
{
    GutConsoleApplication app(L"console", 0, nullptr, Desktop, 0, false);
    FilterHandler target;
    FilterHandler filter;
    Message const message(Gut::MID_FUNCTIONAL, 1, 2);

    app.InstallMessageFilter(&FirstFilter);
    app.InstallMessageFilter(&SecondFilter);
    app.InstallMessageFilter(&FirstFilter); // already there: stays second
    app.InstallMessageFilter(&filter);
    EXPECT_TRUE(app.IsFilterInstalled(&FirstFilter));
    EXPECT_TRUE(app.IsFilterInstalled(&filter));

    offered.clear();
    EXPECT_TRUE(app.RouteMessage(message, target));
    // SecondFilter is the newest function filter and takes the message, so neither FirstFilter nor
    // the handler filter is asked. The handler filter was installed last of all, yet function
    // filters go first.
    EXPECT_THAT(offered, ElementsAre(2));
    EXPECT_FALSE(target.handled);

    // A targetted message reaches its handler before any filter sees it.
    offered.clear();
    // The message names its own handler: target gets it although filter is the handler passed to
    // RouteMessage.
    EXPECT_TRUE(app.RouteMessage(Gut::TargettedMessage(target, 1, 2), filter));
    EXPECT_THAT(offered, IsEmpty());
    EXPECT_TRUE(target.handled);

    app.RemoveMessageFilter(&SecondFilter);
    app.RemoveMessageFilter(&FirstFilter);
    EXPECT_FALSE(app.IsFilterInstalled(&FirstFilter));
    app.InstallMessageFilter(&Passing);
    target.handled = false;
    offered.clear();
    EXPECT_TRUE(app.RouteMessage(message, target));
    // Passing and then the handler filter are asked and both decline, which is what lets the
    // message through to target.
    EXPECT_THAT(offered, ElementsAre(3, 10));
    EXPECT_TRUE(target.handled);

    // Now the last filter in line takes it, so the same two offers are made but target is left
    // out.
    filter.take = true;
    target.handled = false;
    offered.clear();
    EXPECT_TRUE(app.RouteMessage(message, target));
    EXPECT_THAT(offered, ElementsAre(3, 10));
    EXPECT_FALSE(target.handled);
}

Message SystemEvent(unsigned int app, unsigned int code, unsigned int data2 = 0)
{
    // Builds data 1 as SystemEventData does, program id in the high half and code in the low half.
    return Message(Gut::MID_SYSTEM_EVENT, app << 16 | code, data2);
}

// The next message of the queue, or an empty one after a second.
Message Next(MessageQueue& queue)
{
    Message message;
    queue.GetGutMessage(message, 1000);
    return message;
}

TEST_F(GutConsoleApplicationTest, ItAnnouncesItsStartAndCleanExitAndAnswersPresenceQueries)
{
    // Has to exist before the application, whose constructor already posts to it.
    MessageQueue launcher(Launcher, 0, L"launcher");
    auto const pid = static_cast<unsigned int>(::getpid());
    {
        GutConsoleApplication app(L"console", 0, nullptr, Desktop, 0, false);
        EXPECT_EQ(Next(launcher), SystemEvent(Desktop, 1, pid));
        EXPECT_TRUE(app.IsPresent(Launcher));
        EXPECT_EQ(app.GetName(Launcher), L"launcher");
        // Query and quit are both queued before Run, in this order, so the loop answers the first
        // and then ends on the second. The 77 in data 2 is not echoed; the reply carries 0.
        EXPECT_TRUE(launcher.PostGutMessage(SystemEvent(Launcher, 5, 77), Desktop));
        EXPECT_TRUE(launcher.PostGutMessage(SystemEvent(Launcher, 0), Desktop));
        EXPECT_EQ(app.Run(), 0);
        EXPECT_EQ(Next(launcher), SystemEvent(Desktop, 6, 0));
    }
    // The end notice comes from the destructor, hence the check after the scope closes.
    EXPECT_EQ(Next(launcher), SystemEvent(Desktop, 2, pid));

    {
        GutConsoleApplication app(L"console", 0, nullptr, Dialogue, 0, false);
        EXPECT_EQ(Next(launcher), SystemEvent(Dialogue, 1, pid));
        TimerRecorder failing;
        // Quits from within a timer's handler with a code other than 0. The loop checks for that
        // right after the timers, so the timer fires just once.
        failing.action = [&](std::uint32_t) { app.Quit(-1); };
        app.StartTimer(5, failing);
        EXPECT_EQ(app.Run(), -1);
        EXPECT_THAT(failing.fired, ElementsAre(0u));
    }
    // Ended with -1: nothing announced.
    Message none;
    EXPECT_FALSE(launcher.GetGutMessage(none, 200));
}

TEST_F(GutConsoleApplicationTest, TheLoopRunsTimersOnTheRealClockAndWakesForAQuitFromAnotherThread)
{
    GutConsoleApplication app(L"console", 0, nullptr, Desktop, 0, false);
    TimerRecorder ticks;
    app.StartTimer(20, ticks);
    std::thread quitter([&] {
        // Quitting starts counting once the loop runs, so that the 110 ms fall within it.
        testsupport::Eventually([&] { return app.IsRunning(); }, 5000, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(110));
        app.Quit(0);
    });
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(app.Run(), 0);
    quitter.join();
    auto const took = std::chrono::steady_clock::now() - start;
    // About five ticks of 20 ms fit into 110 ms; the range from three to seven leaves room for
    // scheduling.
    EXPECT_GE(ticks.fired.size(), 3u);
    EXPECT_LE(ticks.fired.size(), 7u);
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(GutConsoleApplicationTest, TimersKeepFiringDuringAPseudoBlockingWait)
{
    GutConsoleApplication app(L"console", 0, nullptr, Desktop, 0, false);
    TimerRecorder ticks;
    app.StartTimer(10, ticks);
    Os::PseudoBlockEvent event;
    ticks.action = [&](std::uint32_t) {
        // The third tick sets the event that the wait below is blocked on. Run is never called, so
        // the ticks come from the wait itself, through the handler that the application's
        // constructor registered.
        if (ticks.fired.size() == 3)
            event.Set();
    };
    EXPECT_TRUE(event.Wait(5000));
    EXPECT_EQ(ticks.fired.size(), 3u);
}

TEST_F(GutConsoleApplicationTest, TheQtCoreThreadRunsOnlyWhenAskedFor)
{
    // A core left by an earlier test would hold glib's default context, and
    // the core thread's own core would wait for it for ever.
    ASSERT_EQ(QCoreApplication::instance(), nullptr) << "an earlier test of this process left its QCoreApplication";
    {
        GutConsoleApplication const app(L"console", 0, nullptr, Desktop, 0, false);
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
    }
    {
        GutConsoleApplication const app(L"console", 0, nullptr, Desktop, 0, true);
        // Polled, because the core is created on its own thread some time after the constructor
        // has asked for it.
        EXPECT_TRUE(testsupport::Eventually([] { return QCoreApplication::instance() != nullptr; }, 5000, 5));
    }
    // The application's destructor stops the core, so nothing of it may remain here.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

// Echoes functional messages back to the launcher.
bool EchoToLauncher(Message const& message)
{
    return message.GetMID() == Gut::MID_FUNCTIONAL && Os::Post(message, Launcher);
}

TEST_F(GutConsoleApplicationTest, TwoProcessesSeeEachOthersStartMessagesAndExit)
{
    MessageQueue launcher(Launcher, 0, L"launcher");
    pid_t const child = ::fork();
    if (child == 0) {
        int code = 9;
        {
            // Lives in an inner scope because its destructor posts the end notice that the parent
            // waits for, and _exit would not run it.
            GutConsoleApplication app(L"console", 0, nullptr, Desktop, 0, false);
            app.InstallMessageFilter(&EchoToLauncher);
            // Ends a child that the test gave up on.
            TimerRecorder limit;
            // Code 3 fails the parent's checks twice over: no end notice is posted for it, and the
            // exit status is not 0.
            limit.action = [&](std::uint32_t) { app.Quit(3); };
            app.StartTimer(10000, limit);
            code = app.Run();
        }
        // _exit runs no destructor: the panel settings would outlive the test.
        MessageMapper::Disconnect();
        _exit(code);
    }
    ASSERT_GT(child, 0);
    // The process id in data 2 is the child's, which shows that the notice crossed from the other
    // process.
    EXPECT_EQ(Next(launcher), SystemEvent(Desktop, 1, static_cast<unsigned int>(child)));
    EXPECT_EQ(launcher.GetAppName(Desktop), L"console");
    // Uses the upper half of data 1 and every bit of data 2, so a value cut short on either way
    // would not compare equal.
    Message const function(Gut::MID_FUNCTIONAL, 12u << 16, 0xFFFFFFFF);
    EXPECT_TRUE(launcher.PostGutMessage(function, Desktop));
    EXPECT_EQ(Next(launcher), function);
    EXPECT_TRUE(launcher.PostGutMessage(SystemEvent(Launcher, 0), Desktop));
    // Read before the child is reaped: the notice is posted while the child is still shutting
    // down.
    EXPECT_EQ(Next(launcher), SystemEvent(Desktop, 2, static_cast<unsigned int>(child)));
    int status = -1;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Checked after waitpid, when the child has surely ended and its queue must no longer count as
    // present.
    EXPECT_FALSE(launcher.IsAppPresent(Desktop));
}

} // namespace
