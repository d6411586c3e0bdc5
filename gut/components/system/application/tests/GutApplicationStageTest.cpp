/*
 * Checks how the application moves through a table of start-up stages, going up, down, retrying,
 * rewinding and shutting down, and what it logs when a request cannot be carried out. Each stage
 * function adds a line to the shared calls list and then runs the shared act hook, through which a
 * test scripts its requests. Initialise only queues the move to the first stage; Run then delivers
 * it and the requests that follow, and the test reads calls afterwards as the history. Both
 * globals outlive a test, so a Recording has to be in scope wherever stages run.
 */
#include "system/application/gutapplication.h"

#include "system/os/ospseudoblock.h"
#include "system/os/osquit.h"
#include "system/qorlib/exception.h"
#include "testsupport/system/DetailedErrorRecorder.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testsupport::TestApplication;

namespace {

// Serves as the end mark of a table, as the current stage when there is none, and as the next
// stage after the last one. In the log it prints as 4294967295.
constexpr init_stage_code none = GutApplication::NoStage;

// Every call of a stage function, as "a+30/1" (up, next stage, attempt) or
// "a-" (down), and what the stages do when called.
std::vector<std::string> calls;
// May be empty, in which case a stage only records its call.
std::function<void(char stage, bool up, ord attempt)> act;

std::string Call(char stage, bool up, init_stage_code next, ord attempt)
{
    std::string text(1, stage);
    // A down call is expected to bring no next stage and attempt 0. Anything else gives "a-?",
    // which matches none of the expected lists.
    if (!up)
        return text + (next == none && attempt == 0 ? "-" : "-?");
    text += "+";
    text += next == none ? "end" : std::to_string(next);
    return text + "/" + std::to_string(attempt);
}

// The letter is a template argument because the signature does not tell a stage which one it is;
// each table entry thus gets a function of its own.
template <char Name>
void Stage(bool up, init_stage_code next, ord attempt)
{
    // Recorded before the hook runs, so that the call is kept even when the hook throws.
    calls.push_back(Call(Name, up, next, attempt));
    if (act)
        act(Name, up, attempt);
}

// The codes leave gaps on purpose: 20 and 50 are requested below as stages that do not exist.
AppInitStage const table[] = {{10, &Stage<'a'>}, {30, &Stage<'b'>}, {40, &Stage<'c'>}, {none, nullptr}};

// Starts and ends with no calls and no behaviour.
struct Recording {
    Recording()
    {
        calls.clear();
        act = nullptr;
    }
    // The hook refers to locals of the test body, so it must not stay behind for the next test.
    ~Recording() { act = nullptr; }
};

class GutApplicationStageTest : public testing::Test {
protected:
    // Installs the table and runs the loop until a stage quits.
    int RunTable(std::function<void(char, bool, ord)> behaviour)
    {
        // The hook has to be in place before Run, which is where the stages are called.
        act = std::move(behaviour);
        app.Initialise(table);
        return app.Run();
    }

    // Filtered by context and severity, so that exact comparisons are not upset by lines of other
    // components or of other severities.
    std::vector<std::string> Warnings() const
    {
        std::vector<std::string> lines;
        for (testsupport::LogRecord const& record : log->Records())
            if (record.context == "GutApplication" && record.severity == Os::Log::Warning)
                lines.push_back(record.text);
        return lines;
    }

    // Members are destroyed in reverse order: app goes first, while the log recorder and the hook
    // are still there.
    Recording const recording;
    testsupport::ScopedNoFloodControl const floods;
    testsupport::ScopedLogRecorder log;
    TestApplication app;
};

TEST_F(GutApplicationStageTest, AnEmptyTableInstallsNothing)
{
    // Nothing but the end mark, so there is no first stage to queue a move to.
    AppInitStage const empty[] = {{none, nullptr}};
    app.Initialise(empty);
    EXPECT_TRUE(app.Pending().empty());
    EXPECT_EQ(app.CurrentInitStage(), none);
    EXPECT_EQ(app.NextInitStage(), none);
    app.Shutdown();
    EXPECT_TRUE(calls.empty());
}

TEST_F(GutApplicationStageTest, TheFirstStageRunsOnTheLoopRetriesAndGoesStraightUp)
{
    app.Initialise(table);
    // Nothing runs before the loop does.
    EXPECT_TRUE(calls.empty());
    // Data word 1 holds the stage the request starts from and data word 2 its target. The source
    // is what later allows an outdated request to be recognised.
    EXPECT_THAT(app.Pending(), ElementsAre(Gut::Message(Gut::MID_CHANGE_STATE, none, 10)));
    EXPECT_EQ(app.NextInitStage(), 10u);

    act = [&](char stage, bool up, ord attempt) {
        EXPECT_TRUE(app.IsRunThread());
        // Attempts 1 and 2 ask for a retry, and attempt 3 moves from 10 to 40. Going up calls the
        // target alone, so b is skipped, though a was told that 30 comes next.
        if (stage == 'a' && up && attempt < 3)
            Os::RetryState();
        else if (stage == 'a' && up)
            Os::ChangeState(40);
        else if (stage == 'c')
            app.Quit(0);
    };
    EXPECT_EQ(app.Run(), 0);
    EXPECT_THAT(calls, ElementsAre("a+30/1", "a+30/2", "a+30/3", "c+end/1"));
    EXPECT_EQ(app.CurrentInitStage(), 40u);
    EXPECT_EQ(app.NextInitStage(), none);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(GutApplicationStageTest, GoingDownCallsEveryStageAndThenTheTargetAgain)
{
    int step = 0;
    EXPECT_EQ(RunTable([&](char stage, bool up, ord) {
                  // Down calls are not counted as steps; only the up calls make requests.
                  if (!up)
                      return;
                  ++step;
                  if (step == 1)
                      Os::ChangeState(40);
                  else if (step == 2)
                      Os::ChangeState(10);
                  else if (step == 3)
                      Os::ChangeState(30);
                  else if (step == 4)
                      Os::ChangeState(30); // already there: nothing
                  if (step >= 4 && stage == 'b')
                      app.Quit(0);
              }),
              0);
    // The move from 40 to 10 takes down c, b and a, although b had never been brought up, and then
    // brings a up again with attempt 1.
    EXPECT_THAT(calls, ElementsAre("a+30/1", "c+end/1", "c-", "b-", "a-", "a+30/1", "b+40/1"));
    EXPECT_EQ(app.CurrentInitStage(), 30u);
}

TEST_F(GutApplicationStageTest, RequestsThatCannotBeCarriedOutAreLoggedAndChangeNothing)
{
    EXPECT_EQ(RunTable([&](char stage, bool up, ord attempt) {
                  if (stage != 'a' || !up)
                      return;
                  if (attempt == 1) {
                      Os::ChangeState(20);
                      Os::ChangeState(none);
                      Os::RetryState();
                  } else {
                      app.Quit(0);
                  }
              }),
              0);
    // The missing target leaves a current; the retry finds it there.
    EXPECT_THAT(calls, ElementsAre("a+30/1", "a+30/2"));
    // The order tells when a request is judged: the missing code is refused at the call, while 20,
    // asked for first, is looked up only when its message is taken.
    EXPECT_THAT(Warnings(), ElementsAre("Invalid state", "Target state 20 not found"));
}

TEST_F(GutApplicationStageTest, ARequestMadeBeforeAnotherTookEffectIsDropped)
{
    app.Initialise(table);
    // Both read "no stage" as the current one.
    app.ChangeState(30);
    act = [&](char stage, bool, ord) {
        // System event 0 quits, but as a message it queues up behind the second request. A direct
        // Quit could end the loop before that request was looked at.
        if (stage == 'a')
            app.Post(Gut::Message(Gut::MID_SYSTEM_EVENT, 0, 0), Self);
    };
    EXPECT_EQ(app.Run(), 0);
    EXPECT_THAT(calls, ElementsAre("a+30/1"));
    // The first request has made 10 the current stage, so the source in the second, still "no
    // stage", no longer matches.
    EXPECT_THAT(Warnings(), ElementsAre("Source state change, ignoring state change request from 4294967295 to 30"));
}

// Does without the fixture, whose app member would be a second application beside the one that
// Destroy is to end.
TEST(GutApplicationShutdownTest, ShutDownFromAnyStageRunsEveryStageDown)
{
    struct Row {
        init_stage_code reached;
        std::vector<std::string> down;
    };
    Row const rows[] = {
        {10, {"a-"}},
        {30, {"b-", "a-"}},
        {40, {"c-", "b-", "a-"}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.reached);
        Recording const recording;
        // Made with new, because Destroy ends it and no scope here does.
        auto* application = new TestApplication;
        act = [&](char, bool up, ord) {
            if (!up)
                return;
            // Climbs one stage at a time: for 40 the calls are a, b and c, and then the loop
            // quits.
            if (application->CurrentInitStage() == row.reached)
                application->Quit(0);
            else
                Os::ChangeState(application->NextInitStage());
        };
        application->Initialise(table);
        EXPECT_EQ(application->Run(), 0);
        // Drops the calls of the climb, so that only those of the shutdown are compared.
        calls.clear();
        GutApplication::Destroy();
        EXPECT_EQ(calls, row.down);
        EXPECT_FALSE(GutApplication::Is());
        // Nothing is left to destroy, and a second call has to bear that.
        GutApplication::Destroy();
    }
}

TEST_F(GutApplicationStageTest, ShutDownTwiceWarnsAndCallsNothing)
{
    EXPECT_EQ(RunTable([&](char stage, bool up, ord) {
                  if (stage == 'a' && up)
                      app.Quit(0);
              }),
              0);
    app.Shutdown();
    EXPECT_EQ(app.CurrentInitStage(), none);
    // With no current stage, the next one is the first of the table again.
    EXPECT_EQ(app.NextInitStage(), 10u);
    app.Shutdown();
    EXPECT_THAT(calls, ElementsAre("a+30/1", "a-"));
    EXPECT_THAT(Warnings(), ElementsAre("Current state not valid"));
}

TEST_F(GutApplicationStageTest, RewindRunsAtOnceOnTheCallingThread)
{
    EXPECT_EQ(RunTable([&](char stage, bool up, ord) {
                  if (up && stage != 'c')
                      Os::ChangeState(app.NextInitStage());
                  else if (up)
                      app.Quit(0);
              }),
              0);
    calls.clear();
    // The loop has ended at 40, so whatever is called from here on is called directly by Rewind.
    // Neither 50 nor 20 is in the table, and both leave the stage as it is.
    Os::Rewind(50, false);
    Os::Rewind(20, false);
    // The target goes down too: from 40, c and b are taken down, and 10 becomes the current stage.
    Os::Rewind(30, false);
    EXPECT_THAT(calls, ElementsAre("c-", "b-"));
    EXPECT_EQ(app.CurrentInitStage(), 10u);
    Os::Rewind(40, true);
    EXPECT_THAT(Warnings(), ElementsAre("Target state 50 not found", "Target state 20 not found",
                                        "Target state is higher than current state"));
    calls.clear();
    // With true the target comes up again after going down. The hook then asks for 30 once more,
    // but no loop takes that request, so the current stage stays 10.
    Os::Rewind(10, true);
    EXPECT_THAT(calls, ElementsAre("a-", "a+30/1"));
    EXPECT_EQ(app.CurrentInitStage(), 10u);
    // Below the lowest stage there is none, which the next Rewind reports.
    Os::Rewind(10, false);
    EXPECT_EQ(app.CurrentInitStage(), none);
    Os::Rewind(10, false);
    EXPECT_THAT(Warnings(), Contains("Current state not valid"));
}

TEST_F(GutApplicationStageTest, RetriesThatKeepFailingBackOff)
{
    // Attempts 1 to 12 fail. The first four failures are retried at once and the other eight wait,
    // which gives the eight intervals below.
    constexpr ord last = 13;
    EXPECT_EQ(RunTable([&](char stage, bool up, ord attempt) {
                  if (stage != 'a' || !up)
                      return;
                  if (attempt < last)
                      Os::RetryState();
                  else
                      app.Quit(0);
              }),
              0);
    ASSERT_EQ(calls.size(), last);
    EXPECT_EQ(calls.back(), "a+30/13");
    // Attempts 2 to 5 come at once, then each waits twice as long, up to 250 ms.
    EXPECT_THAT(app.TimerIntervals(), ElementsAre(10, 20, 40, 80, 160, 250, 250, 250));
    // The sum of the waits: 10 + 20 + 40 + 80 + 160 makes 310, and three times 250 makes 750. A
    // further doubling would have given 320, which the limit cuts to 250.
    EXPECT_EQ(app.Now(), 1060u);
    EXPECT_TRUE(app.Timers().empty());
    int notices = 0;
    for (testsupport::LogRecord const& record : log->Records())
        if (record.text == "State 10 retried 5 times; further retries wait up to 250 ms")
            ++notices;
    // Logged once for the whole series, not for each delayed retry.
    EXPECT_EQ(notices, 1);

    for (ord attempt = 1; attempt <= GutApplication::ImmediateAttempts; ++attempt)
        EXPECT_EQ(GutApplication::RetryDelay(attempt), 0u);
    // The largest attempt number must still give the limit, without the doubling overflowing on
    // the way.
    EXPECT_EQ(GutApplication::RetryDelay(0xFFFFFFFF), GutApplication::LongestRetryDelayMs);
}

// Ends the loop when its timer fires.
class QuitOnTimer : public Gut::MessageHandler {
public:
    bool HandleMessage(Gut::Message const& message) override
    {
        if (message.GetMID() != Gut::MID_TIMER_EVENT)
            return false;
        GutApplication::Get()->Quit(0);
        return true;
    }
};

TEST_F(GutApplicationStageTest, AMoveCancelsAWaitingRetry)
{
    QuitOnTimer quit;
    EXPECT_EQ(RunTable([&](char stage, bool up, ord attempt) {
                  if (!up)
                      return;
                  if (stage == 'a' && attempt <= GutApplication::ImmediateAttempts) {
                      Os::RetryState();
                      // The retry goes to wait; the move comes before its wait ends.
                      if (attempt == GutApplication::ImmediateAttempts)
                          Os::ChangeState(40);
                  } else if (stage == 'c') {
                      // Far longer than the 10 ms of the waiting retry, so the loop is still
                      // running when that wait ends. A retry that had survived the move would show
                      // as a further call.
                      app.StartTimer(1000, quit);
                  }
              }),
              0);
    EXPECT_THAT(calls, ElementsAre("a+30/1", "a+30/2", "a+30/3", "a+30/4", "a+30/5", "c+end/1"));
    EXPECT_THAT(app.TimerIntervals(), ElementsAre(10, 1000));
    // The retry's timer went when it fired; only the quitting one is left.
    ASSERT_EQ(app.Timers().size(), 1u);
    EXPECT_EQ(app.Timers().begin()->second.interval, 1000u);
    EXPECT_EQ(app.CurrentInitStage(), 40u);
}

TEST_F(GutApplicationStageTest, StageChangesWaitWhileAPseudoBlockingWaitHoldsMessages)
{
    app.PumpWaits();
    // Nothing sets this event, so the wait below runs to its end and answers false.
    Os::PseudoBlockEvent event;
    EXPECT_EQ(RunTable([&](char stage, bool up, ord) {
                  if (!up)
                      return;
                  // Were b called inside the wait, its entries would stand between "a wait" and "a
                  // done".
                  calls.push_back(std::string(1, stage) + " wait");
                  if (stage == 'a') {
                      Os::ChangeState(30);
                      // The change is held back: b is not called inside a.
                      EXPECT_FALSE(event.Wait(30));
                      calls.push_back("a done");
                  } else {
                      app.Quit(0);
                  }
              }),
              0);
    EXPECT_THAT(calls, ElementsAre("a+30/1", "a wait", "a done", "b+40/1", "b wait"));
}

TEST_F(GutApplicationStageTest, ExceptionsFromStagesEndOnlyTheirMessage)
{
    testsupport::DetailedErrorRecorder errors;
    EXPECT_EQ(RunTable([&](char stage, bool up, ord attempt) {
                  if (stage != 'a' || !up)
                      return;
                  // Asked for before the throw, so the request is already made when the exception
                  // leaves the stage, and the loop comes back with the next attempt. The request
                  // of attempt 4 is never served, as its exception ends the loop.
                  Os::RetryState();
                  if (attempt == 1)
                      throw qor::reinit_now();
                  if (attempt == 2)
                      throw qor::quit_now();
                  if (attempt == 3)
                      throw qor::runtime(L"stage failed");
                  throw std::logic_error("stage broke");
              }),
              -1);
    // Each throw left a current; the std exception ended the loop.
    EXPECT_THAT(calls, ElementsAre("a+30/1", "a+30/2", "a+30/3", "a+30/4"));
    EXPECT_EQ(app.CurrentInitStage(), 10u);
    std::optional<testsupport::DetailedErrorRecorder::Call> const reported = errors.First();
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->message, L"stage failed");
    // Only attempt 3 is reported: quit and reinit pass quietly, and the std exception is just
    // logged.
    EXPECT_EQ(errors.Count(), 1u);
    bool found = false;
    for (testsupport::LogRecord const& record : log->Records())
        found = found || record.text == "caught std exception \"stage broke\"";
    EXPECT_TRUE(found);
}

TEST_F(GutApplicationStageTest, StageCodesMustRiseFromAboveZero)
{
    // An equal code is refused like a falling one. The zero table shows that the first code is
    // compared with 0.
    AppInitStage const falling[] = {{10, &Stage<'a'>}, {10, &Stage<'b'>}, {none, nullptr}};
    AppInitStage const zero[] = {{0, &Stage<'a'>}, {none, nullptr}};
    for (AppInitStage const* bad : {falling, zero}) {
        // The statement runs in a child process, so the trap leaves this process and its app
        // untouched for the second table.
        EXPECT_DEATH(
            {
                testsupport::CaptureFatalErrors();
                app.Initialise(bad);
            },
            "Trap: 'pInitStages->stage <= s' is TRUE");
    }
}

TEST_F(GutApplicationStageTest, CheckQuitThrowsOnlyOnceQuitting)
{
    EXPECT_NO_THROW(Os::CheckQuit());
    EXPECT_NO_THROW(Os::CheckReinit());
    app.Quit(1);
    // Code 1 does not start quitting, while 5 does, even with no loop running.
    EXPECT_NO_THROW(Os::CheckQuit());
    app.Quit(5);
    EXPECT_THROW(Os::CheckQuit(), qor::quit_now);
}

} // namespace
