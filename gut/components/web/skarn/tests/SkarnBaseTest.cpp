#include "web/skarn/skarn_base.h"

#include "system/qorlib/software_id.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "web/skarn/tests/SkarnTestEngine.h"
#include "web/skarn/webrequest_base.h"

#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <stdexcept>
#include <string>

using skarntest::EchoHandler;
using skarntest::Exchange;
using skarntest::TestEngine;

namespace {

class WildcardHandler : public webRequest_Base {
public:
    explicit WildcardHandler(char const* engine) : webRequest_Base(engine) {}
    void handleRequest(Tufao::HttpServerRequest*, Tufao::HttpServerResponse* response, void const* context) override
    {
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
        if (request->url() == "/throw/std")
            throw std::runtime_error("a runtime error");
        if (request->url() == "/throw/ended") {
            respondNoContent(response);
            throw 5;
        }
        throw 3.5;
    }
};

// Sets a header twice, then answers with a content type it also set.
class TwiceHandler : public webRequest_Base {
public:
    TwiceHandler(char const* path, char const* engine) : webRequest_Base(path, engine, nullptr) {}
    void handleRequest(Tufao::HttpServerRequest*, Tufao::HttpServerResponse* response, void const*) override
    {
        response->headers().insert("X-Twice", "one");
        response->headers().insert("x-twice", "two");
        response->headers().insert("Content-Type", "text/html");
        QByteArray body = "{}";
        respondOkContent(response, "application/json", body);
    }
};

EchoHandler const echo("/echo", "Dispatch");
EchoHandler const echoTwin("/echo", "Dispatch");
EchoHandler const unregistered("/nowhere", nullptr);
WildcardHandler const wildcard("Dispatch");
ThrowingHandler const throwString("/throw/string", "Dispatch");
ThrowingHandler const throwStd("/throw/std", "Dispatch");
ThrowingHandler const throwEnded("/throw/ended", "Dispatch");
ThrowingHandler const throwOther("/throw/other", "Dispatch");
TwiceHandler const twice("/twice", "Dispatch");
EchoHandler const unknownOnly("/known", "NoWildcard");

std::string const poweredBy = "X-Powered-By: Zub4 v3.7.1 (b 1546)\r\n";

std::string Get(std::uint16_t port, std::string const& target, std::string const& headers = std::string())
{
    return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "Connection: close\r\n\r\n");
}

// A thread's count in this process.
int ThreadCount()
{
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(tasks))
            count += entry->d_name[0] != '.';
        ::closedir(tasks);
    }
    return count;
}

} // namespace

TEST(SkarnBaseTest, AnEngineWithoutHandlersAnswersTheExact400)
{
    TestEngine engine("Empty");
    ASSERT_TRUE(engine.Start());
    EXPECT_EQ(Get(engine.Port(), "/anything"), "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\n" + poweredBy +
                                                   "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                                                   "1c\r\nI don't understand that URL\n\r\n0\r\n\r\n");
    EXPECT_EQ(Get(engine.Port(), "/known"), Get(engine.Port(), "/anything"));
}

TEST(SkarnBaseTest, PoweredByNamesTheVersionBetaOrNot)
{
    EXPECT_EQ(webRequest_Base::poweredBy(software_id(3, 7, 1, 1546)), "Zub4 v3.7.1 (b 1546)");
    EXPECT_EQ(webRequest_Base::poweredBy(software_id(4, 0, 2, 77, true)), "Zub4 v4.0.2 beta (b 77)");
}

TEST(SkarnBaseTest, RequestsGoToTheExactPathElseToTheWildcard)
{
    TestEngine engine("Dispatch");
    ASSERT_TRUE(engine.Start());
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

    TestEngine lone("NoWildcard");
    ASSERT_TRUE(lone.Start());
    EXPECT_THAT(Get(lone.Port(), "/other"), testing::StartsWith("HTTP/1.1 400 Bad Request\r\n"));
}

TEST(SkarnBaseTest, AHeaderSetTwiceGoesTwice)
{
    TestEngine engine("Dispatch");
    ASSERT_TRUE(engine.Start());
    std::string const answer = Get(engine.Port(), "/twice");
    EXPECT_THAT(answer, testing::HasSubstr("Access-Control-Allow-Origin: *\r\n"
                                           "Content-Type: text/html\r\nContent-Type: application/json\r\n"));
    EXPECT_THAT(answer, testing::HasSubstr("X-Twice: one\r\nx-twice: two\r\n"));
}

TEST(SkarnBaseTest, AHandlerThatThrowsCostsOneAnswerOf500)
{
    testsupport::ScopedLogRecorder recorder;
    TestEngine engine("Dispatch");
    ASSERT_TRUE(engine.Start());
    for (char const* target : {"/throw/string", "/throw/std", "/throw/other"}) {
        std::string const answer = Get(engine.Port(), target);
        EXPECT_THAT(answer, testing::StartsWith("HTTP/1.1 500 Internal Server Error\r\n")) << target;
        EXPECT_THAT(answer, testing::HasSubstr("Content-Type: text/plain\r\n")) << target;
    }
    EXPECT_THAT(Get(engine.Port(), "/throw/ended"), testing::StartsWith("HTTP/1.1 204 No Content\r\n"));
    // The engine serves on.
    EXPECT_THAT(Get(engine.Port(), "/echo"), testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            auto const texts = recorder->Texts();
            return std::count_if(texts.begin(), texts.end(),
                                 [](std::string const& text) { return text.find("a handler threw") == 0; }) == 4;
        },
        2000));
    EXPECT_THAT(recorder->Texts(), testing::Contains("a handler threw a string for /throw/string"));
}
