#include "web/skarn/tufao/httpserver.h"

#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/TempDir.h"
#include "web/skarn/tests/SkarnTestEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using skarntest::BodyOf;
using skarntest::Count;
using skarntest::Exchange;
using skarntest::RawPeer;
using skarntest::TestEngine;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

skarntest::EchoHandler const contractEcho("/echo", "Contract");
skarntest::ParkHandler contractPark("/park", "Contract");
skarntest::EchoHandler const limitsEcho("/echo", "Limits");

// An engine with limits small enough to reach in a test.
webSettings SmallLimits()
{
    webSettings settings;
    settings.limits.headBytes = 1024;
    settings.limits.bodyBytes = 4096;
    settings.limits.connections = 4;
    settings.limits.idleMs = 300;
    return settings;
}

} // namespace

TEST(HttpServerTest, TheDefaultLimits)
{
    Tufao::Limits const limits;
    EXPECT_EQ(limits.headBytes, 16 * 1024);
    EXPECT_EQ(limits.bodyBytes, 1024 * 1024);
    EXPECT_EQ(limits.connections, 256);
    EXPECT_EQ(limits.idleMs, 60000);
    EXPECT_EQ(limits.parkedMs, 30000);
    EXPECT_EQ(limits.requestBytes, 2 * 1024 * 1024);
    EXPECT_EQ(limits.peerConnections, limits.connections / 4);
    EXPECT_EQ(limits.headMs, 10000);
    EXPECT_EQ(limits.outputBytes, 1024 * 1024);
    EXPECT_EQ(limits.frameBytes, limits.bodyBytes);
    EXPECT_EQ(limits.messageBytes, limits.bodyBytes);
}

TEST(HttpServerTest, WhatTheStandardRefusesIsAnsweredWithItsStatus)
{
    TestEngine engine("Limits");
    engine.setSettings(SmallLimits());
    ASSERT_TRUE(engine.Start());
    std::string const upgrade = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\n";
    struct Case {
        char const* name;
        std::string request;
        std::string status;
    } const cases[] = {
        {"a space before a colon", "GET /echo HTTP/1.1\r\nHost : 127.0.0.1\r\n\r\n", "400 Bad Request"},
        {"a doubled host", "GET /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
        {"chunk data not ended by CRLF",
         "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcXY0\r\n\r\n",
         "400 Bad Request"},
        {"a chunk above the body limit",
         "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n1001\r\n",
         "413 Payload Too Large"},
        {"an upgrade to another protocol", upgrade + "Upgrade: h2c\r\n\r\n", "400 Bad Request"},
        {"a web-socket upgrade without its key", upgrade + "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n\r\n",
         "400 Bad Request"},
        // The web-socket server's own answer, which names the version it speaks.
        {"a web-socket upgrade of another version",
         upgrade +
             "Upgrade: websocket\r\nSec-WebSocket-Version: 7\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
         "400 Bad Request\r\nSec-WebSocket-Version: 13"},
    };
    for (Case const& c : cases) {
        std::string const answer = Exchange(engine.Port(), c.request);
        EXPECT_THAT(answer, StartsWith("HTTP/1.1 " + c.status + "\r\n")) << c.name;
    }
}

TEST(HttpServerTest, AHeadOrBodyThatTakesTooLongIsRefused)
{
    TestEngine engine("Limits");
    webSettings settings = SmallLimits();
    settings.limits.headMs = 300;
    settings.limits.idleMs = 5000;
    settings.limits.bodyBytesPerSecond = 1000;
    engine.setSettings(settings);
    ASSERT_TRUE(engine.Start());
    // A byte at a time keeps a connection from being idle, not its head from being late.
    RawPeer head(engine.Port());
    auto const start = std::chrono::steady_clock::now();
    for (char const c : std::string("GET /echo HTTP/1.1\r\nX-Slow: abcdefghij"))
        if (head.Send(std::string(1, c)))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_THAT(head.Read(), StartsWith("HTTP/1.1 408 Request Timeout\r\n"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    // A body gets the grace, then must keep up the least rate.
    RawPeer body(engine.Port());
    body.Send("POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4000\r\n\r\n");
    for (int i = 0; i < 100 && !body.Closed(); ++i) {
        body.Send("b");
        body.Read(50);
    }
    EXPECT_THAT(body.Read(), StartsWith("HTTP/1.1 408 Request Timeout\r\n"));
    // One that keeps up is served.
    RawPeer steady(engine.Port());
    steady.Send("POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n");
    for (int i = 0; i < 10; ++i) {
        steady.Send(std::string(100, 's'));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_THAT(steady.Read(), StartsWith("HTTP/1.1 200 OK\r\n"));
}

TEST(HttpServerTest, AnAddressOverItsShareIsRefusedAndGivesWayToAnother)
{
    TestEngine engine("Limits");
    webSettings settings = SmallLimits();
    settings.limits.connections = 4;
    settings.limits.peerConnections = 3;
    settings.limits.idleMs = 60000;
    engine.setSettings(settings);
    ASSERT_TRUE(engine.Start());
    // The engine's own probe has gone once a new connection is served.
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            return Exchange(engine.Port(), "GET /echo HTTP/1.1\r\nConnection: close\r\n\r\n").find("200 OK") !=
                   std::string::npos;
        },
        5000));
    std::vector<std::unique_ptr<RawPeer>> greedy;
    for (int i = 0; i < 3; ++i) {
        greedy.push_back(std::make_unique<RawPeer>(engine.Port()));
        greedy.back()->Send("GET /echo HTTP/1.1\r\n\r\n");
        EXPECT_THAT(greedy.back()->Read(5000, "context echo\n0\n"), StartsWith("HTTP/1.1 200 OK")) << i;
    }
    EXPECT_THAT(Exchange(engine.Port(), "GET /echo HTTP/1.1\r\n\r\n"), StartsWith("HTTP/1.1 503 "));
    RawPeer other(engine.Port(), skarntest::probeAddress);
    other.Send("GET /echo HTTP/1.1\r\n\r\n");
    EXPECT_THAT(other.Read(5000, "context echo\n0\n"), StartsWith("HTTP/1.1 200 OK"));
    // All four are taken: a fifth of another address closes one of the greedy one's.
    RawPeer third(engine.Port(), skarntest::probeAddress + 1);
    third.Send("GET /echo HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_THAT(third.Read(), StartsWith("HTTP/1.1 200 OK"));
    int closed = 0;
    for (auto& peer : greedy) {
        peer->Clear();
        peer->Read(200);
        closed += peer->Closed();
    }
    EXPECT_EQ(closed, 1);
}

TEST(HttpServerTest, TheRequestReachesItsHandlerAsItCame)
{
    TestEngine engine("Contract");
    ASSERT_TRUE(engine.Start());
    std::string const answer =
        Exchange(engine.Port(), "GET /echo?q=%41+b&r=%zz#frag HTTP/1.1\r\nHost: 127.0.0.1\r\nx-dup: 1\r\n"
                                "X-DUP: 2\r\nX-Other:  spaced \r\nConnection: close\r\n\r\n");
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK\r\n"));
    std::string const body = BodyOf(answer);
    EXPECT_THAT(body, StartsWith("GET\n/echo?q=%41+b&r=%zz#frag\n"));
    EXPECT_THAT(body, HasSubstr("x-dup: 1\nX-DUP: 2\n"));
    EXPECT_THAT(body, HasSubstr("X-Other: spaced \n"));
}

TEST(HttpServerTest, ABodyInSegmentsOrChunksArrivesOnceWhole)
{
    TestEngine engine("Contract");
    ASSERT_TRUE(engine.Start());
    {
        RawPeer peer(engine.Port());
        peer.Send("POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\nConnection: close\r\n\r\nhello");
        // Nothing is answered before the last byte.
        EXPECT_EQ(peer.Read(200), "");
        peer.Send("world");
        std::string const answer = peer.Read();
        EXPECT_EQ(Count(answer, "HTTP/1.1 200"), 1u);
        EXPECT_THAT(BodyOf(answer), HasSubstr("\n10\nhelloworld"));
    }
    {
        RawPeer peer(engine.Port());
        peer.Send("POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                  "4\r\nabcd\r\n");
        EXPECT_EQ(peer.Read(200), "");
        peer.Send("3\r\nefg\r\n0\r\n\r\n");
        std::string const answer = peer.Read();
        EXPECT_EQ(Count(answer, "HTTP/1.1 200"), 1u);
        EXPECT_THAT(BodyOf(answer), HasSubstr("\n7\nabcdefg"));
    }
}

TEST(HttpServerTest, AnExpectationIsAnsweredWithContinue)
{
    TestEngine engine("Contract");
    ASSERT_TRUE(engine.Start());
    RawPeer peer(engine.Port());
    peer.Send("PUT /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n"
              "Connection: close\r\n\r\n");
    EXPECT_EQ(peer.Read(5000, "\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    peer.Send("abc");
    EXPECT_THAT(peer.Read(), HasSubstr("HTTP/1.1 200 OK\r\n"));
}

TEST(HttpServerTest, PipelinedAnswersKeepTheOrderBehindAParkedOne)
{
    TestEngine engine("Contract");
    ASSERT_TRUE(engine.Start());
    RawPeer peer(engine.Port());
    int const parkedBefore = contractPark.parked.load();
    peer.Send("GET /park?k=pipeline HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
              "GET /echo?second HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
              "GET /echo?third HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(testsupport::Eventually([&] { return contractPark.parked.load() == parkedBefore + 1; }, 5000, 5));
    // The later answers are ready, and wait.
    EXPECT_EQ(peer.Read(300), "");
    QByteArray body = "first";
    webTransaction::deliverIt("pipeline", true, body);
    std::string const answers = peer.Read();
    std::size_t const first = answers.find("first");
    std::size_t const second = answers.find("/echo?second");
    std::size_t const third = answers.find("/echo?third");
    ASSERT_NE(first, std::string::npos) << answers;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_TRUE(peer.Closed());
}

TEST(HttpServerTest, AKeptAliveConnectionServesOneRequestAfterAnother)
{
    TestEngine engine("Contract");
    ASSERT_TRUE(engine.Start());
    RawPeer peer(engine.Port());
    for (int i = 0; i < 3; ++i) {
        peer.Clear();
        peer.Send("GET /echo?" + std::to_string(i) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_THAT(peer.Read(5000, "context echo\n0\n"), HasSubstr("/echo?" + std::to_string(i) + "\n")) << i;
    }
    EXPECT_FALSE(peer.Closed());
    // HTTP/1.0 is kept alive only when it asks.
    peer.Clear();
    peer.Send("GET /echo HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_THAT(peer.Read(5000, "context echo\n0\n"), HasSubstr("Connection: keep-alive\r\n"));
    peer.Clear();
    peer.Send("GET /echo HTTP/1.0\r\n\r\n");
    EXPECT_THAT(peer.Read(), HasSubstr("Connection: close\r\n"));
    EXPECT_TRUE(peer.Closed());
}

TEST(HttpServerTest, EachLimitIsAnsweredWithItsStatus)
{
    TestEngine engine("Limits");
    engine.setSettings(SmallLimits());
    ASSERT_TRUE(engine.Start());

    std::string const head = Exchange(engine.Port(), "GET /echo HTTP/1.1\r\nX: " + std::string(2000, 'h') + "\r\n\r\n");
    EXPECT_THAT(head, StartsWith("HTTP/1.1 431 Request Header Fields Too Large\r\n"));

    // The refusal comes before the body is sent, and the connection ends.
    RawPeer large(engine.Port());
    large.Send("POST /echo HTTP/1.1\r\nContent-Length: 5000\r\nExpect: 100-continue\r\n\r\n");
    std::string const refused = large.Read();
    EXPECT_THAT(refused, StartsWith("HTTP/1.1 413 Payload Too Large\r\n"));
    EXPECT_THAT(refused, testing::Not(HasSubstr("100 Continue")));
    EXPECT_TRUE(large.Closed());

    // A peer that sends its body anyway still reads the refusal whole.
    RawPeer eager(engine.Port());
    eager.Send("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n" + std::string(4096, 'b') +
               "\r\n1000\r\n" + std::string(4096, 'b') + "\r\n");
    EXPECT_THAT(eager.Read(), StartsWith("HTTP/1.1 413 Payload Too Large\r\n"));

    std::string const malformed = Exchange(engine.Port(), "GET / HTTP/9\r\n\r\n");
    EXPECT_THAT(malformed, StartsWith("HTTP/1.1 400 Bad Request\r\n"));
}

TEST(HttpServerTest, ConnectionsBeyondTheLimitAreRefused)
{
    TestEngine engine("Limits");
    engine.setSettings(SmallLimits());
    ASSERT_TRUE(engine.Start());
    // The engine's own probe has gone once a new connection is served.
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            return Exchange(engine.Port(), "GET /echo HTTP/1.1\r\nConnection: close\r\n\r\n").find("200 OK") !=
                   std::string::npos;
        },
        5000));
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 4; ++i) {
        peers.push_back(std::make_unique<RawPeer>(engine.Port()));
        peers.back()->Send("GET /echo HTTP/1.1\r\n\r\n");
        EXPECT_THAT(peers.back()->Read(5000, "context echo\n0\n"), StartsWith("HTTP/1.1 200 OK")) << i;
    }
    std::string const refused = Exchange(engine.Port(), "GET /echo HTTP/1.1\r\n\r\n");
    EXPECT_THAT(refused, StartsWith("HTTP/1.1 503 Service Unavailable\r\n"));
    peers.pop_back();
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            return Exchange(engine.Port(), "GET /echo HTTP/1.1\r\nConnection: close\r\n\r\n").find("200 OK") !=
                   std::string::npos;
        },
        5000));
}

TEST(HttpServerTest, AnIdleConnectionCloses)
{
    TestEngine engine("Limits");
    engine.setSettings(SmallLimits());
    ASSERT_TRUE(engine.Start());
    RawPeer peer(engine.Port());
    auto const sent = std::chrono::steady_clock::now();
    peer.Send("GET /echo HTTP/1.1\r\n\r\n");
    ASSERT_THAT(peer.Read(5000, "context echo\n0\n"), StartsWith("HTTP/1.1 200 OK"));
    peer.Clear();
    EXPECT_EQ(peer.Read(10000), "");
    EXPECT_TRUE(peer.Closed());
    // No sooner than the limit after the peer's last byte.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(300));
    // A head that stops half-way is idle too.
    RawPeer slow(engine.Port());
    slow.Send("GET /echo HTTP/1.1\r\nX-Slow: ");
    slow.Read(10000);
    EXPECT_TRUE(slow.Closed());
}

TEST(HttpServerTest, StoppingTheEngineClosesEveryConnection)
{
    TestEngine engine("Contract");
    ASSERT_TRUE(engine.Start());
    RawPeer idle(engine.Port());
    idle.Send("GET /echo HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    idle.Read(5000, "context echo\n0\n");
    RawPeer parked(engine.Port());
    int const before = contractPark.parked.load();
    parked.Send("GET /park?k=stopping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(testsupport::Eventually([&] { return contractPark.parked.load() == before + 1; }, 5000, 5));
    engine.stopIt();
    idle.Clear();
    EXPECT_EQ(idle.Read(5000), "");
    EXPECT_TRUE(idle.Closed());
    EXPECT_EQ(parked.Read(5000), "");
    EXPECT_TRUE(parked.Closed());
    // The withdrawn transaction is out of the table.
    EXPECT_TRUE(testsupport::Eventually([] { return webTransaction::getResponsesForKey("stopping").empty(); }, 5000));
}

TEST(HttpServerTest, CurlReadsTheAnswers)
{
    if (::access("/usr/bin/curl", X_OK) != 0)
        GTEST_SKIP() << "needs Debian's curl (scripts/install-deps installs it)";
    TestEngine engine("Contract");
    ASSERT_TRUE(engine.Start());
    std::string const base = "http://127.0.0.1:" + std::to_string(engine.Port());
    testsupport::TempDir dir;
    dir.WriteFile("body", std::string(300000, 'd'));
    testsupport::ChildProgram curl("/usr/bin/curl", {{"--silent",
                                                      "--show-error",
                                                      "--fail-with-body",
                                                      "--max-time",
                                                      "20",
                                                      "-H",
                                                      "X-A: 1",
                                                      "-H",
                                                      "x-a: 2",
                                                      "--data-binary",
                                                      "@" + dir / "body",
                                                      "-w",
                                                      "\n%{http_code} %{num_connects}\n",
                                                      base + "/echo?one",
                                                      base + "/echo?two",
                                                      "--next",
                                                      "--silent",
                                                      "-w",
                                                      "\n%{http_code} %{num_connects}\n",
                                                      base + "/missing"},
                                                     {},
                                                     ""});
    ASSERT_EQ(curl.StartError(), "");
    EXPECT_EQ(curl.AwaitExit(std::chrono::seconds(30)), 0);
    std::string all;
    for (auto const& line : curl.Lines())
        all += line.text + "\n";
    EXPECT_THAT(all, HasSubstr("/echo?one\n"));
    EXPECT_THAT(all, HasSubstr("X-A: 1\nx-a: 2\n"));
    EXPECT_THAT(all, HasSubstr("300000\n"));
    // The second request goes on the first one's connection.
    EXPECT_THAT(all, HasSubstr("200 1\n"));
    EXPECT_THAT(all, HasSubstr("200 0\n"));
    EXPECT_THAT(all, HasSubstr("I don't understand that URL\n\n400 0\n"));
}
