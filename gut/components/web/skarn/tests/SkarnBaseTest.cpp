/*
 * Drives the skarn web engine over real loopback sockets and compares raw HTTP answers, log
 * records and thread lists with what is expected. Handlers are global objects whose constructors
 * pass an engine name and usually a path to webRequest_Base; a TestEngine started under that name
 * then serves them. Requests go out as literal text through Get or Exchange and are answered on
 * the engine's service thread while the test thread waits. Log recorders are set up before the
 * engine starts, and effects that may lag behind an answer are polled with Eventually. The handler
 * for "/where" keeps its counters for the whole process.
 */
#include "web/skarn/skarn_base.h"

#include "system/qorlib/exception.h"
#include "system/qorlib/software_id.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/ThreadTimes.h"
#include "web/skarn/skarn_log.h"
#include "web/skarn/tests/SkarnTestEngine.h"
#include "web/skarn/webrequest_base.h"

#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using skarntest::EchoHandler;
using skarntest::Exchange;
using skarntest::TestEngine;

namespace {

// Passes the base an engine name and no path, which makes it the fallback for requests that no
// exact path of that engine takes.
class WildcardHandler : public webRequest_Base {
public:
    explicit WildcardHandler(char const* engine) : webRequest_Base(engine) {}
    void handleRequest(Tufao::HttpServerRequest*, Tufao::HttpServerResponse* response, void const* context) override
    {
        // There is no context to hand over when no path was registered; a non-null one would show
        // up as a different body.
        QByteArray text = context ? "wildcard with a context" : "wildcard";
        respondOkContent(response, "text/plain", text);
    }
};

// Throws what its path names; "ended" answers first.
class ThrowingHandler : public webRequest_Base {
public:
    ThrowingHandler(char const* path, char const* engine) : webRequest_Base(path, engine, nullptr) {}
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response, void const*) override
    {
        if (request->url() == "/throw/string")
            throw std::string("a string");
        // The URL is compared whole, query included, so "/throw/std?x" would fall through to the
        // last throw.
        if (request->url() == "/throw/std")
            throw std::runtime_error("a runtime error");
        if (request->url() == "/throw/system")
            throw qor::exception(L"a system fault");
        // The answer is complete before the throw, so the client gets its 204 and the exception
        // can show in the log alone.
        if (request->url() == "/throw/ended") {
            respondNoContent(response);
            throw 5;
        }
        // Reached by "/throw/other". Neither a double nor the int above derives from
        // std::exception, so both are logged as "unknown exception".
        throw 3.5;
    }
};

// Sets a header twice, then answers with a content type it also set.
class TwiceHandler : public webRequest_Base {
public:
    TwiceHandler(char const* path, char const* engine) : webRequest_Base(path, engine, nullptr) {}
    void handleRequest(Tufao::HttpServerRequest*, Tufao::HttpServerResponse* response, void const*) override
    {
        // The two names differ only in case. Both must reach the client, each in its own spelling,
        // so insert() may neither replace nor fold them.
        response->headers().insert("X-Twice", "one");
        response->headers().insert("x-twice", "two");
        response->headers().insert("Content-Type", "text/html");
        QByteArray body = "{}";
        // respondOkContent adds its own Content-Type beside the one set above, which puts
        // text/html first and application/json second in the answer.
        respondOkContent(response, "application/json", body);
    }
};

// The tests reach these objects through the engine name alone. Within one path the order of
// definition counts: echo comes before echoTwin and so keeps "/echo".
EchoHandler const echo("/echo", "Dispatch");
EchoHandler const echoTwin("/echo", "Dispatch");
// With a null engine name it belongs to no engine under test, so a request for "/nowhere" on
// Dispatch ends at the wildcard.
EchoHandler const unregistered("/nowhere", nullptr);
WildcardHandler const wildcard("Dispatch");
ThrowingHandler const throwString("/throw/string", "Dispatch");
ThrowingHandler const throwStd("/throw/std", "Dispatch");
ThrowingHandler const throwSystem("/throw/system", "Dispatch");
ThrowingHandler const throwEnded("/throw/ended", "Dispatch");
ThrowingHandler const throwOther("/throw/other", "Dispatch");
TwiceHandler const twice("/twice", "Dispatch");
// Gives its engine one path and no wildcard, so any other path there must get the 400.
EchoHandler const unknownOnly("/known", "NoWildcard");

// Compared byte for byte inside a whole answer, line end included, so it has to change together
// with the version the engine reports.
std::string const poweredBy = "X-Powered-By: Zub4 v3.7.1 (b 1546)\r\n";

// Extra headers are spliced in as they are, so each must bring its own "\r\n". "Connection: close"
// matters because Exchange reads until the peer closes; without it a call could last the full 5
// seconds. If no connection is made the result is "not connected", which fails the checks on a
// status line.
std::string Get(std::uint16_t port, std::string const& target, std::string const& headers = std::string())
{
    return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "Connection: close\r\n\r\n");
}

} // namespace

TEST(SkarnBaseTest, AnEngineWithoutHandlersAnswersTheExact400)
{
    TestEngine engine("Empty");
    ASSERT_TRUE(engine.Start());
    // The chunk size is hexadecimal: the sentence has 27 characters and its newline makes 28,
    // which is 1c.
    EXPECT_EQ(Get(engine.Port(), "/anything"), "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\n" + poweredBy +
                                                   "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                                                   "1c\r\nI don't understand that URL\n\r\n0\r\n\r\n");
    // "/known" is registered, but for the engine NoWildcard. The same answer here shows that
    // handlers are not shared between engines of different names.
    EXPECT_EQ(Get(engine.Port(), "/known"), Get(engine.Port(), "/anything"));
}

TEST(SkarnBaseTest, PoweredByNamesTheVersionBetaOrNot)
{
    EXPECT_EQ(webRequest_Base::poweredBy(software_id(3, 7, 1, 1546)), "Zub4 v3.7.1 (b 1546)");
    // The fifth argument marks a beta, which puts " beta" between the version and the build
    // number.
    EXPECT_EQ(webRequest_Base::poweredBy(software_id(4, 0, 2, 77, true)), "Zub4 v4.0.2 beta (b 77)");
}

TEST(SkarnBaseTest, RequestsGoToTheExactPathElseToTheWildcard)
{
    TestEngine engine("Dispatch");
    ASSERT_TRUE(engine.Start());
    // Paths match exactly: case counts, a trailing slash counts, and "%65cho" is not decoded to
    // "echo" first. The query starts at the first "?", so "/echo?a=1?b" still finds "/echo".
    // "context echo" is the line EchoHandler writes when it gets the context it registered.
    struct Case {
        char const* target;
        char const* body;
    } const cases[] = {
        {"/echo", "context echo"}, {"/echo?a=1?b", "context echo"}, {"/Echo", "wildcard"},
        {"/echo/", "wildcard"},    {"/%65cho", "wildcard"},         {"/nowhere", "wildcard"},
    };
    for (Case const& c : cases) {
        std::string const answer = Get(engine.Port(), c.target);
        EXPECT_THAT(answer, testing::StartsWith("HTTP/1.1 200 OK\r\n")) << c.target;
        EXPECT_THAT(answer, testing::HasSubstr(c.body)) << c.target;
    }
    // The first handler of a path keeps it: the twin would also say "echo",
    // so its URL line tells whose answer it was only by the registration.
    EXPECT_THAT(Get(engine.Port(), "/echo?x"), testing::HasSubstr("\n/echo?x\n"));

    // Runs beside the Dispatch engine, whose wildcard must not catch this engine's unknown paths.
    TestEngine lone("NoWildcard");
    ASSERT_TRUE(lone.Start());
    EXPECT_THAT(Get(lone.Port(), "/other"), testing::StartsWith("HTTP/1.1 400 Bad Request\r\n"));
}

TEST(SkarnBaseTest, AHeaderSetTwiceGoesTwice)
{
    TestEngine engine("Dispatch");
    ASSERT_TRUE(engine.Start());
    std::string const answer = Get(engine.Port(), "/twice");
    // Each pair is matched as one piece of text, so the two lines must be adjacent and in the
    // order they were inserted.
    EXPECT_THAT(answer, testing::HasSubstr("Access-Control-Allow-Origin: *\r\n"
                                           "Content-Type: text/html\r\nContent-Type: application/json\r\n"));
    EXPECT_THAT(answer, testing::HasSubstr("X-Twice: one\r\nx-twice: two\r\n"));
}

TEST(SkarnBaseTest, AHandlerThatThrowsCostsOneAnswerOf500)
{
    testsupport::ScopedLogRecorder recorder;
    TestEngine engine("Dispatch");
    ASSERT_TRUE(engine.Start());
    // Each Get ends before the next begins, so the log keeps this order. "/throw/ended" is
    // requested last and is therefore texts[4], although the handler tests for it before
    // "/throw/other".
    for (char const* target : {"/throw/string", "/throw/std", "/throw/system", "/throw/other"}) {
        std::string const answer = Get(engine.Port(), target);
        EXPECT_THAT(answer, testing::StartsWith("HTTP/1.1 500 Internal Server Error\r\n")) << target;
        EXPECT_THAT(answer, testing::HasSubstr("Content-Type: text/plain\r\n")) << target;
    }
    EXPECT_THAT(Get(engine.Port(), "/throw/ended"), testing::StartsWith("HTTP/1.1 204 No Content\r\n"));
    // The engine serves on.
    EXPECT_THAT(Get(engine.Port(), "/echo"), testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    // Each says what was thrown, the system's own exceptions with their call stacks.
    std::vector<std::string> texts;
    // Polled because an answer can arrive before its log record: for "/throw/ended" the 204 is
    // sent before anything is thrown.
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            // The predicate runs again on each poll, so without clearing, the records of earlier
            // rounds would be counted twice.
            texts.clear();
            for (std::string const& text : recorder->Texts())
                if (text.find("a handler for /throw/") == 0)
                    texts.push_back(text);
            return texts.size() == 5;
        },
        2000));
    // Must be an ASSERT, since the lines below index up to texts[4].
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "a handler for /throw/string threw: a string");
    EXPECT_EQ(texts[1], "a handler for /throw/std threw: a runtime error");
    EXPECT_THAT(texts[2], testing::StartsWith("a handler for /throw/system threw: a system fault\n"));
    // Something has to follow the first line, namely the call stack; its frames vary, so only its
    // presence is checked.
    EXPECT_GT(texts[2].size(), std::string("a handler for /throw/system threw: a system fault\n").size());
    EXPECT_EQ(texts[3], "a handler for /throw/other threw: unknown exception");
    EXPECT_EQ(texts[4], "a handler for /throw/ended threw: unknown exception");
}

namespace {

// A handler that is a Qt object and moves to the service thread, as the
// thumbnail handlers do; it tells where it lives and where it was told things.
class MovingHandler : public QObject, public webRequest_Base {
public:
    MovingHandler() : webRequest_Base("/where", "Moving", nullptr) {}
    // Qt lets an object be moved only from the thread it lives in, so this hook has to be called
    // on the handler's current thread, before any request is served.
    void engineStarted(QThread* thread) override
    {
        starts.fetch_add(1);
        moveToThread(thread);
    }
    // Notes whether the call comes on the thread the handler lives in. That is needed for the way
    // back, since only that thread may push the object to another.
    void engineStopped() override
    {
        stoppedOnItsThread = QObject::thread() == QThread::currentThread();
        stops.fetch_add(1);
    }
    void handleRequest(Tufao::HttpServerRequest*, Tufao::HttpServerResponse* response, void const*) override
    {
        QByteArray text = QObject::thread() == QThread::currentThread() ? "served on my thread" : "served elsewhere";
        respondOkContent(response, "text/plain", text);
    }
    // Atomic because the hooks can run on the service thread while the test thread reads the
    // values.
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<bool> stoppedOnItsThread{false};
};

// Built during static initialisation, so it first belongs to the thread that ran it. The
// comparisons with currentThread() rely on the tests running on that same thread.
MovingHandler moving;
EchoHandler const movingEcho("/echo", "Moving");

class ChangeCountingEngine : public TestEngine {
public:
    using TestEngine::TestEngine;
    void zubnetChanged() override { ++changes; }
    // Adds 1 for a non-null worker and 0 for null.
    void recvNewWorker(QObject* worker) override { workers += worker != nullptr; }
    int changes = 0;
    int workers = 0;
};

} // namespace

TEST(SkarnBaseTest, AStoppedServiceQuitsItsThreadAndItsHandlersComeBack)
{
    // ThreadSanitizer starts a thread of its own with the process's first
    // one: a thread started and joined here puts it in the count before.
    std::thread([] {}).join();
    // Later counts are differences from this set, so threads that were already running do not
    // matter.
    std::set<int> const threadsBefore = testsupport::ThreadIds();
    {
        TestEngine engine("Moving");
        ASSERT_TRUE(engine.Start());
        EXPECT_THAT(Get(engine.Port(), "/where"), testing::HasSubstr("served on my thread"));
        EXPECT_EQ(testsupport::ThreadsSince(threadsBefore).size(), 1u);
        engine.stopIt();
        // Polled, so the test does not depend on stopIt() having finished the hand-over when it
        // returns.
        EXPECT_TRUE(testsupport::Eventually([&] { return moving.thread() == QThread::currentThread(); }, 5000));
        EXPECT_TRUE(moving.stoppedOnItsThread);
        EXPECT_TRUE(testsupport::Eventually([&] { return testsupport::ThreadsSince(threadsBefore).empty(); }, 5000));
        // Listening() makes a real connection attempt, so false means the port no longer accepts
        // any.
        EXPECT_FALSE(engine.Listening());
        // Started again, the handler moves again.
        ASSERT_TRUE(engine.Start());
        EXPECT_THAT(Get(engine.Port(), "/where"), testing::HasSubstr("served on my thread"));
        // The count runs over the life of the process, so no other engine named Moving may have
        // started before this test.
        EXPECT_EQ(moving.starts.load(), 2);
    }
    // One stop came from stopIt(), the other from the engine going out of scope. There is no wait
    // here, so destroying the engine must have finished the hand-over.
    EXPECT_EQ(moving.stops.load(), 2);
    EXPECT_EQ(moving.thread(), QThread::currentThread());
    // A thread that was waited for may take a moment to leave the process's list.
    EXPECT_TRUE(testsupport::Eventually([&] { return testsupport::ThreadsSince(threadsBefore).empty(); }, 5000));
}

TEST(SkarnBaseTest, AHundredRestartsOnOneAddressAllListen)
{
    testsupport::ScopedLogRecorder recorder;
    std::set<int> const threadsBefore = testsupport::ThreadIds();
    ChangeCountingEngine engine("Moving");
    ASSERT_TRUE(engine.Start());
    // The loop calls startIt() and not Start(), which could move to another port; this way each
    // restart has to listen again on the address just given up.
    for (int i = 0; i < 100; ++i) {
        // A start while running restarts.
        engine.startIt();
        // While the services change over, Get may return "not connected" or nothing, which counts
        // as not yet and is tried again.
        ASSERT_TRUE(testsupport::Eventually(
            [&] { return Get(engine.Port(), "/echo").find("200 OK") != std::string::npos; }, 5000, 5))
            << i;
        // The old service thread has gone and only the new one runs.
        EXPECT_TRUE(testsupport::Eventually([&] { return testsupport::ThreadsSince(threadsBefore).size() == 1; }, 5000))
            << i;
    }
    // One worker from the first Start() and one from each of the 100 restarts.
    EXPECT_EQ(engine.workers, 101);
    EXPECT_EQ(recorder->Count(Os::Log::Error, "failed to listen on 127.0.0.1 port " + std::to_string(engine.Port())),
              0u);
    // 101 services were started and the last is still running here, which leaves 100 shutdowns.
    EXPECT_EQ(recorder->Count(Os::Log::Information, "shut down the webservice for Moving"), 100u);
}

TEST(SkarnBaseTest, AFailedListenServesNothingUntilARestartOnAGoodAddress)
{
    testsupport::ScopedLogRecorder recorder;
    // Holds a port chosen by the kernel, so the engine's own attempt to listen there must fail.
    int const taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = skarntest::Loopback(0);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    std::uint16_t const port = ntohs(address.sin_port);
    {
        TestEngine engine("Empty", port);
        // Start() would mislead here: its check merely connects, and the socket holding the port
        // would accept that.
        engine.startIt();
        EXPECT_TRUE(testsupport::Eventually(
            [&] {
                return recorder->Count(Os::Log::Error, "failed to listen on 127.0.0.1 port " + std::to_string(port)) ==
                       1;
            },
            5000));
        // Running describes the service and not the listening socket, so it stays true after the
        // failed listen.
        EXPECT_TRUE(engine.isRunning());
    }
    ::close(taken);
    // A port given explicitly is kept by Start(), where a chosen one could be swapped for another
    // on retry.
    TestEngine engine("Empty", port);
    ASSERT_TRUE(engine.Start());
    EXPECT_THAT(Get(port, "/"), testing::StartsWith("HTTP/1.1 400 Bad Request\r\n"));
}

TEST(SkarnBaseTest, AnAdapterChangeReachesTheEngineOnItsThread)
{
    ChangeCountingEngine engine("Empty");
    // The engine is never started here, so it lives on the test thread. The count still being 0
    // afterwards shows that the change is queued and not handled inside the call; Pump then
    // delivers it.
    engine.HandleEvent(Os::NetworkAdapter());
    EXPECT_EQ(engine.changes, 0);
    skarntest::Pump(50);
    EXPECT_EQ(engine.changes, 1);
    // Any custom event does.
    QCoreApplication::postEvent(&engine, new QEvent(static_cast<QEvent::Type>(QEvent::User + 5)));
    // The event queue owns a posted event and deletes it after delivery, which is why it was
    // allocated with new.
    skarntest::Pump(50);
    EXPECT_EQ(engine.changes, 2);
}

TEST(SkarnBaseTest, AHostOfAnotherNameIsMisdirected)
{
    TestEngine engine("Dispatch");
    ASSERT_TRUE(engine.Start());
    std::string const port = std::to_string(engine.Port());
    struct Case {
        std::string host;
        bool served;
    } const cases[] = {
        {"127.0.0.1:" + port, true},     {"127.0.0.1", true},  {"LocalHost:" + port, true}, {"localhost", true},
        {"evil.example:" + port, false}, {"127.0.0.2", false}, {"[::1]:" + port, false},    {"", false},
    };
    for (Case const& c : cases) {
        std::string const answer =
            Exchange(engine.Port(), "GET /echo HTTP/1.1\r\nHost: " + c.host + "\r\nConnection: close\r\n\r\n");
        EXPECT_THAT(answer,
                    testing::StartsWith(c.served ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 421 Misdirected Request\r\n"))
            << c.host;
    }
    // A request without a Host, as HTTP/1.0 may send, is served.
    EXPECT_THAT(Exchange(engine.Port(), "GET /echo HTTP/1.0\r\n\r\n"), testing::StartsWith("HTTP/1.1 200 OK\r\n"));
}

TEST(SkarnBaseTest, ARequestGateMayAnswerFirst)
{
    TestEngine engine("Dispatch");
    webSettings settings;
    // Returning true passes the request on to its handler. Returning false ends it there, so the
    // gate must have answered first, as the 403 does.
    settings.gate = [](Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response) {
        if (request->url().startsWith("/echo"))
            return true;
        webRequest_Base::respondStatus(response, 403, "not for you");
        return false;
    };
    engine.setSettings(settings);
    ASSERT_TRUE(engine.Start());
    EXPECT_THAT(Get(engine.Port(), "/echo"), testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(Get(engine.Port(), "/twice"), testing::StartsWith("HTTP/1.1 403 Forbidden\r\n"));
    // None unless set.
    EXPECT_FALSE(webSettings().gate);
}

TEST(SkarnBaseTest, TheRequestLineLogsNoSecrets)
{
    testsupport::ScopedLogRecorder recorder;
    TestEngine engine("Dispatch");
    webserv::SkarnLogContext();
    // The request line is logged at Debug severity, so the mask has to let everything through
    // before the request is sent.
    testsupport::ScopedLogMask all("Skarn", Os::Log::All);
    ASSERT_TRUE(engine.Start());
    Get(engine.Port(), "/echo?pin=1234&user=a&password=pw");
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            // The whole line must match, so the values of pin and password are masked while user
            // stays readable. The thread name equals the engine's name, which shows that the line
            // was logged on the service thread.
            for (testsupport::LogRecord const& record : recorder->Records())
                if (record.text == "HTTP request: GET /echo?pin=****&user=a&password=****")
                    return record.threadName == "Dispatch" && record.severity == Os::Log::Debug;
            return false;
        },
        2000));
    // Looks through every recorded text, so the pin may not slip out in some other message either.
    for (std::string const& text : recorder->Texts())
        EXPECT_EQ(text.find("1234"), std::string::npos) << text;
}
