/*
 * Exercises the panel application through its real queue, from construction to destruction. Tests
 * of routing and timers drive a manual clock and drain the queue step by step, so ticks are exact
 * and no main loop is needed. Tests of waiting, quitting and delayed events call Run instead and
 * do their work inside the onMessage callback, since those calls demand the run thread.
 * Expectations then look at what the handlers, the log or the debug output received.
 */
#include "pellin/application/GutPegApplication.h"

#include "pellin/application/TinyMessageBoxes.h"
#include "pellin/application/tests/PanelApplicationFixture.h"
#include "pellin/fonts/PegFonts.h"
#include "pellin/peg/PegPresentationManager.h"
#include "pellin/screen/PegLCDMultiScreen.h"
#include "pellin/widgets/PanelLogContext.h"
#include "pellin/widgets/TinyHandlers.h"
#include "pellin/widgets/TinyTextButton.h"
#include "pellin/widgets/TinyWindow.h"
#include "pellin/widgets/tests/WidgetFixture.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/FeedbackHooks.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using pellintest::PanelApplication;
using pellintest::QueueStepper;
using pellintest::RecordingHandler;

namespace {

TEST(GutPegApplicationTest, BuildsThePanelObjectsAndHooksAndTakesThemDownAgain)
{
    // Declared outside the inner block so that it outlives the application, whose destructor
    // writes to the same hooks.
    testsupport::SavedFeedbackHooks hooks;
    {
        PanelApplication app;
        EXPECT_EQ(GutPegApplication::Get(), &app);
        ASSERT_NE(dynamic_cast<PegLCDMultiScreen*>(PegThing::mpScreen), nullptr);
        // The last pixel is included, so 160 by 40 ends at 159,39.
        EXPECT_EQ(PegThing::mpPresentation->mReal, PegRect(0, 0, 159, 39));
        EXPECT_NE(dynamic_cast<GutPegMessageQueue*>(PegThing::mpMessageQueue), nullptr);
        EXPECT_EQ(Os::Info, &Tiny_Info);
        EXPECT_EQ(Os::Error, &Tiny_Error);
        EXPECT_EQ(Os::DetailedError, &Tiny_DetailedError);
        EXPECT_EQ(Os::Dialogue, &Tiny_Dialogue);
        ASSERT_NE(TinyButtonHandler::Get(), nullptr);
        EXPECT_EQ(TinyBacklightHandler::Get()->timeoutTicks, 6000u);

        // IsPresent accepts the application's own id and Self, so Desktop passes as the id this
        // application was built with.
        for (SystemObjectID id : {Desktop, Self})
            EXPECT_TRUE(app.IsPresent(id)) << id;
        for (SystemObjectID id : {Launcher, Critical, static_cast<SystemObjectID>(40)})
            EXPECT_FALSE(app.IsPresent(id)) << id;
        EXPECT_EQ(app.GetName(Self), L"Self");
        EXPECT_EQ(app.GetGroups(Self), 0u);
        EXPECT_FALSE(app.Post(Gut::Message(100, 0, 0), 0xFFu));
        std::wstring const help = app.GetUseageHelp();
        std::wstring const last = L"  -visible            show the GUI window\n";
        // An assertion rather than an expectation: with a shorter help text the unsigned
        // subtraction below would wrap round and substr would throw.
        ASSERT_GT(help.size(), last.size());
        EXPECT_EQ(help.substr(help.size() - last.size()), last);
    }
    EXPECT_EQ(PegThing::mpScreen, nullptr);
    EXPECT_EQ(PegThing::mpPresentation, nullptr);
    EXPECT_EQ(PegThing::mpMessageQueue, nullptr);
    EXPECT_EQ(TinyButtonHandler::Get(), nullptr);
    EXPECT_EQ(TinyBacklightHandler::Get(), nullptr);
    EXPECT_EQ(Os::Info, &Default_Info);
    EXPECT_EQ(Os::Error, &Default_Error);
}

TEST(GutPegApplicationTest, EveryPostComesBackToTheApplicationsOwnHandlerThroughThePegQueue)
{
    testsupport::ManualClock clock;
    PanelApplication app(clock.Monotonic());
    QueueStepper stepper(app.Queue(), clock);
    // The targets differ from call to call, yet all three messages must end up in app.handled,
    // because Post ignores the destination.
    EXPECT_TRUE(app.Post(Gut::Message(1234, 5, 6), Launcher));
    EXPECT_TRUE(Os::Post(2345, 7, 0xFFFFFFFF, Critical));
    EXPECT_TRUE(app.Post(Gut::Message(0x7FFF, 0, 0), Self));
    EXPECT_EQ(app.Queue().QueuedCount(), 3u);
    stepper.Drain();
    ASSERT_EQ(app.handled.size(), 3u);
    EXPECT_EQ(app.handled[0], Gut::Message(1234, 5, 6));
    // The data crosses the queue as a signed 32-bit -1 and must come back as 0xFFFFFFFF.
    EXPECT_EQ(app.handled[1], Gut::Message(2345, 7, 0xFFFFFFFF));
    // 0x7FFF is the highest id that Post accepts.
    EXPECT_EQ(app.handled[2].GetMID(), 0x7FFFu);
}

TEST(GutPegApplicationTest, TimersTickInWholeTicksAndOneBelowATickFiresOnce)
{
    testsupport::ManualClock clock;
    PanelApplication app(clock.Monotonic());
    QueueStepper stepper(app.Queue(), clock);
    RecordingHandler once;
    RecordingHandler periodic;
    // 30 ms is less than one 50 ms tick, so delay and period are both 0: due without moving the
    // clock, and not repeated.
    unsigned int const first = app.StartTimer(30, once);
    EXPECT_EQ(first, 1u);
    stepper.Drain();
    ASSERT_EQ(once.received.size(), 1u);
    EXPECT_EQ(once.received[0], Gut::Message(Gut::MID_TIMER_EVENT, first, 0));
    unsigned int const second = app.StartTimer(120, periodic);
    EXPECT_EQ(second, 2u);
    // 120 ms rounds down to 2 ticks, so 6 ticks bring 3 expiries. The first timer's count staying
    // at 1 shows that it does not repeat.
    stepper.Ticks(6);
    EXPECT_EQ(once.received.size(), 1u);
    EXPECT_EQ(periodic.received.size(), 3u) << "one every 2 ticks";
    app.KillTimer(second);
    stepper.Ticks(4);
    EXPECT_EQ(periodic.received.size(), 3u);

    // A timer without a stored handler reaches the application; the wake-up
    // timer's id 0 reaches nobody.
    app.Push(PegMessageType::Timer, 77);
    app.Push(PegMessageType::Timer, 0);
    stepper.Drain();
    // One message, not two: the id 77 falls back to the application, while id 0 is swallowed in
    // Message.
    ASSERT_EQ(app.handled.size(), 1u);
    EXPECT_EQ(app.handled[0], Gut::Message(Gut::MID_TIMER_EVENT, 77, 0));
}

TEST(GutPegApplicationTest, TimerIdsRunTo65535AndRoundToOneAndHighIdsStillReachTheirHandler)
{
    testsupport::ManualClock clock;
    PanelApplication app(clock.Monotonic());
    QueueStepper stepper(app.Queue(), clock);
    RecordingHandler high;
    RecordingHandler other;
    // Takes every id once. All timers but 40000 are killed straight away, and the clock stands
    // still meanwhile, so nothing expires during the loop.
    for (unsigned int expected = 1; expected <= 65535; ++expected) {
        unsigned int const id = app.StartTimer(expected == 40000 ? 50 : 1000, expected == 40000 ? high : other);
        ASSERT_EQ(id, expected);
        if (id != 40000)
            app.KillTimer(id);
    }
    // After 65535 the counter skips 0. This timer is left running, which is why the second round
    // below starts from 2.
    EXPECT_EQ(app.StartTimer(1000, other), 1u);
    // One tick is the whole 50 ms period of timer 40000, while the 1000 ms timer needs 20 ticks
    // and stays silent.
    stepper.Tick();
    ASSERT_EQ(high.received.size(), 1u);
    EXPECT_EQ(high.received[0].GetData1(), 40000u);
    EXPECT_TRUE(other.received.empty());

    // Round once more: the running 40000 is passed over, not taken from its handler.
    for (unsigned int expected = 2; expected < 40000; ++expected)
        app.KillTimer(app.StartTimer(1000, other));
    // The counter stands at 40000, whose entry is still in the map, so StartTimer advances once
    // more before arming.
    EXPECT_EQ(app.StartTimer(1000, other), 40001u);
    stepper.Tick();
    EXPECT_EQ(high.received.size(), 2u);
}

TEST(GutPegApplicationTest, AnExitDuringAPseudoBlockingWaitStillEndsTheMainLoop)
{
    PanelApplication app;
    int waited = 99;
    app.onMessage = [&](Gut::Message const& message) {
        // Acts on the starting message alone, so that later messages do not begin another wait.
        if (message.GetMID() != 2000)
            return;
        // The exit arrives while a window waits.
        PegMessage exit;
        exit.wType = PegMessageType::Exit;
        exit.pTarget = PegThing::mpPresentation;
        // Pushed directly instead of through Quit, so the application has no exit code yet when
        // the wait meets the exit.
        app.Queue().Push(exit);
        Os::PseudoBlockEvent event;
        // The wait takes the exit meant for the main loop. It ends early with WaitQuitting, long
        // before its 10 seconds, and PseudoBlockProcess queues a new exit.
        waited = event.WaitEx(10000);
    };
    app.Post(Gut::Message(2000, 0, 0), Self);
    // No code had been given, so the repeated Quit uses 0. Without that repeat Run would not
    // return.
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(waited, Os::PseudoBlockEvent::WaitQuitting);

    // A code already given to Quit is kept.
    app.onMessage = [&](Gut::Message const& message) {
        if (message.GetMID() != 2001)
            return;
        // This queues an exit with the code already set. The wait consumes that exit, and the code
        // 7 must survive the second Quit.
        app.Quit(7);
        Os::PseudoBlockEvent event;
        waited = event.WaitEx(10000);
    };
    app.Post(Gut::Message(2001, 0, 0), Self);
    EXPECT_EQ(app.Run(), 7);
}

TEST(GutPegApplicationTest, MessagesPostedDuringAWaitComeBackAfterItInTheirOrder)
{
    PanelApplication app;
    bool waiting = false;
    std::vector<std::pair<unsigned int, bool>> seen;
    app.onMessage = [&](Gut::Message const& message) {
        // Notes the flag on entry, so a message handled from inside the wait would be recorded
        // with true.
        seen.emplace_back(message.GetMID(), waiting);
        if (message.GetMID() == 2000) {
            app.Post(Gut::Message(3000, 0, 0), Self);
            app.Post(Gut::Message(3001, 0, 0), Self);
            waiting = true;
            Os::PseudoBlockEvent event;
            // The wait runs its full 200 ms even though two messages are pending: application
            // messages neither end it nor are handled within it.
            EXPECT_EQ(event.WaitEx(200), Os::PseudoBlockEvent::WaitPumpTimedOut);
            waiting = false;
        }
        // 3001 was posted last, so quitting on it leaves 3000 time to be seen, provided the order
        // holds.
        if (message.GetMID() == 3001)
            app.Quit(0);
    };
    app.Post(Gut::Message(2000, 0, 0), Self);
    EXPECT_EQ(app.Run(), 0);
    // All flags are false: both messages reached the handler after the handler of 2000 had
    // finished waiting, in the order they were posted.
    EXPECT_EQ(seen, (std::vector<std::pair<unsigned int, bool>>{{2000, false}, {3000, false}, {3001, false}}));
}

TEST(GutPegApplicationTest, AnUntargettedMessageIsTracedAtDebugAndGoesToTheHandler)
{
    testsupport::ManualClock clock;
    PanelApplication app(clock.Monotonic());
    QueueStepper stepper(app.Queue(), clock);
    testsupport::ScopedLogRecorder recorder;
    GutPegApplicationLogContext();
    testsupport::ScopedLogMask mask("GutPegApplication", 31);
    app.Post(Gut::Message(1234, 1, 2), Self);
    stepper.Drain();
    // A message that DoRouteMessage declines is still handled; the trace does not replace the
    // delivery.
    ASSERT_EQ(app.handled.size(), 1u);
    // Built with the same stream operators as the logged line, so the test does not depend on how
    // a message is formatted.
    qor::text_base<char> line(127, 0);
    line << "Failed to route message " << Gut::Message(1234, 1, 2);
    EXPECT_EQ(recorder->Count(Os::Log::Debug, line.c_str()), 1u);
    std::vector<testsupport::LogRecord> const records = recorder->Records();
    for (testsupport::LogRecord const& record : records) {
        if (record.text == line.c_str()) {
            // The compiler's own text of the signature: gcc writes "Message&", clang "Message &".
            EXPECT_EQ(record.function.rfind("virtual bool GutPegApplication::DoRouteMessage(const Gut::Message", 0), 0u)
                << record.function;
        }
    }
}

TEST(GutPegApplicationTest, TheFrontPanelButtonsReachTheFocusedWidgetAsKeys)
{
    testsupport::ManualClock clock;
    PanelApplication app(clock.Monotonic());
    QueueStepper stepper(app.Queue(), clock);
    auto* screen = new TinyMainWindow(1, PegRect(0, 0, 159, 39), 1);
    auto* toggle = new TinyTextButton(2, 0, 0, L"t", true, false, false, &arial5);
    screen->Add(new TinyTextButton(3, 0, 10, L"u", true, false, false, &arial5));
    screen->Add(toggle);
    PegThing::mpPresentation->Show(screen);
    // The value 1 followed by 0 makes one complete press and release.
    app.Push(PANEL_BUTTON_SELECT, 1);
    app.Push(PANEL_BUTTON_SELECT, 0);
    stepper.Drain();
    EXPECT_TRUE(toggle->on);
    app.Push(PANEL_BUTTON_DOWN, 1);
    app.Push(PANEL_BUTTON_DOWN, 0);
    stepper.Drain();
    // Focus moves down from the toggle at row 0 to the button at row 10, whose id is 3.
    EXPECT_EQ(PegThing::mpPresentation->GetCurrentThing()->Id(), 3);
}

TEST(GutPegApplicationTest, TheNoticesShowTheirStringTableTextsThroughTheInfoHook)
{
    testsupport::ManualClock clock;
    PanelApplication app(clock.Monotonic());
    QueueStepper stepper(app.Queue(), clock);
    // 1541 entries make 1540 the last valid index. Entry 1539 stays null, so the link-up notice
    // also covers the empty text given for a null entry.
    std::vector<wchar_t const*> table(1541, nullptr);
    table[1538] = L"link gone";
    table[1540] = L"%1/%2";
    wchar_t const* const* const savedTable = _string_table;
    unsigned int const savedSize = _string_table_size;
    _string_table = table.data();
    _string_table_size = static_cast<unsigned int>(table.size());
    testsupport::DebugOutputCapture output;
    // The last two values are speed and duplex: 1 and 0 mean fast and half, and the next line has
    // the opposite pair.
    app.Push(GutPegApplication::NoticeLinkSpeed, 0, 1, 0);
    app.Push(GutPegApplication::NoticeLinkSpeed, 0, 0, 1);
    app.Push(GutPegApplication::NoticeLinkDown);
    app.Push(GutPegApplication::NoticeLinkUp);
    stepper.Drain();
    // The table is a local vector, so the global must let go of it before the test returns;
    // nothing reads the table after the drain.
    _string_table = savedTable;
    _string_table_size = savedSize;
    std::wstring const text = output.Text();
    EXPECT_NE(text.find(L"100BaseT/half"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"10BaseT/full"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"link gone"), std::wstring::npos) << text;

    // Other threads ask for a flash through the queue.
    app.Push(GutPegApplication::FlashBacklight, 0, 2, 3);
    stepper.Drain();
    EXPECT_EQ(TinyBacklightHandler::Get()->flashRate, 2);
    // Three flashes are counted as six toggles, one on and one off for each.
    EXPECT_EQ(TinyBacklightHandler::Get()->flashTogglesLeft, 6);
}

TEST(GutPegApplicationTest, TheRunThreadAndTheSixteenBitIdsAreTrapped)
{
    PanelApplication app;
    // Run has not been called, so this thread is not the run thread. The death test runs its block
    // in a child process, which keeps the capture and the trap out of this one.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            app.PseudoBlockProcess(50);
        },
        "Trap: '!IsRunThread\\( \\)' is TRUE");
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            GuiEvent event;
            event.Wait(100);
        },
        "Trap: '!GutApplication::Get\\( \\).IsRunThread\\( \\)' is TRUE");
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            app.Post(Gut::Message(0x8000, 0, 0), Self);
        },
        "Trap: 'message.GetMID\\(\\) >= 0x8000' is TRUE");
}

TEST(GutPegApplicationTest, AGuiEventPostsItsMessageOnceWhenItsTimerExpires)
{
    PanelApplication app;
    // Declared after the application and so destroyed before it, while the queue that its
    // destructor cleans still exists.
    GuiEvent event;
    event.SetMessage(3000, 1, 2);
    app.onMessage = [&](Gut::Message const& message) {
        if (message.GetMID() == 2000) {
            // Called from a handler because Wait traps outside the run thread. 100 ms is 2 ticks,
            // far ahead of the 200 ticks of the bounding timer.
            event.Wait(100);
            // Bounds the test should the event never come.
            app.StartTimer(10000);
        }
        if (message.GetMID() == 3000 || message.GetMID() == Gut::MID_TIMER_EVENT)
            app.Quit(0);
    };
    app.Post(Gut::Message(2000, 0, 0), Self);
    EXPECT_EQ(app.Run(), 0);
    // Exactly the starting message and the event's own: a timer event in second place would mean
    // that the bound had ended the loop.
    ASSERT_EQ(app.handled.size(), 2u);
    EXPECT_EQ(app.handled[1], Gut::Message(3000, 1, 2));
}

} // namespace
