/*
 * Drives the routing of messages to handlers: despatch of targetted messages, the application's
 * own routing ahead of the handler, the holding back of messages during a pseudo-blocking wait,
 * and what becomes of exceptions thrown on the way. A Recorder stands at the receiving end and
 * keeps what reaches it, while RoutingApplication offers a hook that runs before any handler,
 * which is where the exception tests throw. The tests call DespatchTargetted or RouteMessage
 * directly, except for the one on the reported exception, which posts its messages and lets Run
 * deliver them.
 */
#include "system/application/gutapplication.h"

#include "system/os/ospseudoblock.h"
#include "system/os/osthread.h"
#include "system/qorlib/exception.h"
#include "testsupport/system/DetailedErrorRecorder.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using Gut::Message;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;
using testsupport::TestApplication;

// Outside the anonymous namespace, so that the call stack can name it.
[[gnu::noinline]] void ThrowFromAHandler()
{
    // The function is marked noinline so that it keeps a frame of its own; inlined into the lambda
    // that calls it, its name could be missing from the call stack.
    throw qor::runtime(L"handler failed");
}

namespace {

// A handler that keeps what it is given and answers as told.
class Recorder : public Gut::MessageHandler {
public:
    bool HandleMessage(Message const& message) override
    {
        // Kept before answering, so a message that the handler refuses counts as seen too.
        seen.push_back(message);
        return answer;
    }

    std::vector<Message> seen;
    bool answer = true;
};

// Routes MID_FUNCTIONAL itself before any handler, and throws on request.
class RoutingApplication : public TestApplication {
public:
    RoutingApplication() : TestApplication(L"routing") {}

    std::function<void(Message const&)> route;

protected:
    bool DoRouteMessage(Message const& message) override
    {
        // The hook runs first, so that a throw from it leaves before the message is claimed or a
        // handler is reached.
        if (route)
            route(message);
        return message.GetMID() == Gut::MID_FUNCTIONAL;
    }
};

TEST(GutApplicationRoutingTest, TargettedMessagesReachTheHandlerTheyName)
{
    TestApplication app;
    testsupport::ScopedNoFloodControl const floods;
    testsupport::ScopedLogRecorder log;
    Recorder target;
    Gut::TargettedMessage const message(target, 3, 99);
    EXPECT_TRUE(app.DespatchTargetted(message));
    EXPECT_THAT(target.seen, ElementsAre(message));
    // The same message again: the handler's own answer is what the despatch returns.
    target.answer = false;
    EXPECT_FALSE(app.DespatchTargetted(message));

    // Only MID_TARGET_EVENT is despatched.
    EXPECT_FALSE(app.DespatchTargetted(Message(Gut::MID_FUNCTIONAL, message.GetData1(), 0)));
    // Still the two despatches from above; the third carried the same data word 1 but another
    // message id and never arrived.
    EXPECT_EQ(target.seen.size(), 2u);

    auto gone = std::make_unique<Recorder>();
    // Built while the handler lives and despatched after its destruction, so the despatch has to
    // notice that the handler is gone.
    Gut::TargettedMessage const stale(*gone, 1, 2);
    gone.reset();
    EXPECT_FALSE(app.DespatchTargetted(stale));
    std::vector<testsupport::LogRecord> const records = log->Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().text, "targetted message Message( MID_TARGET_EVENT, " + std::to_string(stale.GetData1()) +
                                       ", 2 ) has NULL handler");
    EXPECT_EQ(records.back().severity, Os::Log::Warning);
}

TEST(GutApplicationRoutingTest, TheApplicationRoutesFirstThenTheHandlerAnswers)
{
    RoutingApplication app;
    Recorder handler;
    // The application claims this one, so the handler never sees it, yet the answer is true.
    EXPECT_TRUE(app.RouteMessage(Message(Gut::MID_FUNCTIONAL, 1, 0), handler));
    EXPECT_TRUE(handler.seen.empty());
    EXPECT_TRUE(app.RouteMessage(Message(Gut::MID_WHEEL_MOVE, 2, 0), handler));
    handler.answer = false;
    EXPECT_FALSE(app.RouteMessage(Message(Gut::MID_WHEEL_MOVE, 3, 0), handler));
    EXPECT_THAT(handler.seen, ElementsAre(Message(Gut::MID_WHEEL_MOVE, 2, 0), Message(Gut::MID_WHEEL_MOVE, 3, 0)));
}

TEST(GutApplicationRoutingTest, MessagesAboveTenWaitForTheLastPseudoBlockingWait)
{
    TestApplication app;
    app.PumpWaits();
    Recorder handler;
    app.Post(Message(Gut::MID_FUNCTIONAL, 0, 0), Self); // already queued before the wait
    std::vector<Message> held;
    {
        Os::PseudoBlockWait outer;
        {
            Os::PseudoBlockWait inner;
            // The ids stand on both sides of the limit: 10 is the last to pass and 11 the first to
            // be held.
            for (std::uint32_t id : {0u, 1u, 2u, 4u, 7u, 10u, 11u, 15u, 16u, 96u}) {
                Message const message(id, id, 0);
                // A held message is answered with true as well, although no handler has seen it
                // yet.
                EXPECT_TRUE(app.RouteMessage(message, handler)) << id;
                if (id > 10)
                    held.push_back(message);
            }
        }
        // The inner wait was not the last.
        EXPECT_EQ(app.Pending().size(), 1u);
    }
    std::vector<std::uint32_t> routed;
    for (Message const& message : handler.seen)
        routed.push_back(message.GetMID());
    EXPECT_THAT(routed, ElementsAre(0, 1, 2, 4, 7, 10));
    // Back in their order, behind what was already waiting.
    std::vector<Message> expected{Message(Gut::MID_FUNCTIONAL, 0, 0)};
    // One message queued beforehand, then 11, 15, 16 and 96: five in all.
    expected.insert(expected.end(), held.begin(), held.end());
    EXPECT_EQ(app.Pending(), expected);
}

TEST(GutApplicationRoutingTest, AHandlersExceptionIsReportedWithItsCallStackAndTheLoopGoesOn)
{
    testsupport::DetailedErrorRecorder errors;
    RoutingApplication app;
    // Message 1 throws and message 2 quits, so Run can return 0 only if the loop outlived the
    // exception.
    app.route = [&](Message const& message) {
        if (message.GetData1() == 1)
            ThrowFromAHandler();
        if (message.GetData1() == 2)
            app.Quit(0);
    };
    app.Post(Message(Gut::MID_WHEEL_MOVE, 1, 0), Self);
    app.Post(Message(Gut::MID_WHEEL_MOVE, 2, 0), Self);
    EXPECT_EQ(app.Run(), 0);

    std::optional<testsupport::DetailedErrorRecorder::Call> const call = errors.First();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->message, L"handler failed");
    EXPECT_TRUE(call->captionNull);
    // Run was called on this thread, so the report has to carry this thread's name.
    qor::string<wchar_t> const thread = Os::Thread::GetName(Os::Thread::GetId());
    std::string const details(call->details.begin(), call->details.end());
    EXPECT_THAT(details, StartsWith("Exception source callstack, routing process, " +
                                    std::string(thread.begin(), thread.end()) + " thread:\n"));
    EXPECT_THAT(details, HasSubstr("ThrowFromAHandler"));
    EXPECT_EQ(errors.Count(), 1u);
}

TEST(GutApplicationRoutingTest, QuitAndReinitEndTheMessageQuietlyAndStdExceptionsPass)
{
    testsupport::DetailedErrorRecorder errors;
    RoutingApplication app;
    Recorder handler;
    app.route = [](Message const& message) {
        if (message.GetData1() == 1)
            throw qor::quit_now();
        if (message.GetData1() == 2)
            throw qor::reinit_now();
        if (message.GetData1() == 3)
            throw std::runtime_error("not ours");
    };
    // A quit or reinit thrown during routing is swallowed, and the message counts as handled.
    EXPECT_TRUE(app.RouteMessage(Message(Gut::MID_WHEEL_MOVE, 1, 0), handler));
    EXPECT_TRUE(app.RouteMessage(Message(Gut::MID_WHEEL_MOVE, 2, 0), handler));
    EXPECT_THROW(app.RouteMessage(Message(Gut::MID_WHEEL_MOVE, 3, 0), handler), std::runtime_error);
    EXPECT_TRUE(handler.seen.empty());
    EXPECT_EQ(errors.Count(), 0u);
}

} // namespace
