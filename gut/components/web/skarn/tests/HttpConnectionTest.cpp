#include "web/skarn/tufao/httpconnection.h"

#include "web/skarn/tests/SkarnTestEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/times.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using skarntest::CalmProbe;
using skarntest::Count;
using skarntest::Prober;
using skarntest::RawPeer;
using skarntest::TestEngine;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

skarntest::EchoHandler const attackEcho("/echo", "Attack");

// Answers with a quarter of a megabyte, which a peer that never reads piles up.
class BigHandler : public webRequest_Base {
public:
    BigHandler() : webRequest_Base("/big", "Attack", nullptr) {}
    void handleRequest(Tufao::HttpServerRequest*, Tufao::HttpServerResponse* response, void const*) override
    {
        respondOkContent(response, "text/plain", m_body);
    }

private:
    QByteArray m_body = QByteArray(256 * 1024, 'b');
};
BigHandler const attackBig;

// Tells the test the processor clock of the engine's thread, on which it runs.
class ClockHandler : public webRequest_Base {
public:
    ClockHandler() : webRequest_Base("/clock", "Attack", nullptr) {}
    void handleRequest(Tufao::HttpServerRequest*, Tufao::HttpServerResponse* response, void const*) override
    {
        clockid_t clock{};
        ::pthread_getcpuclockid(::pthread_self(), &clock);
        engineClock = clock;
        QByteArray empty;
        respondOkContent(response, "text/plain", empty);
    }
    static inline std::atomic<clockid_t> engineClock{};
};
ClockHandler const attackClock;

// Answers with how many requests it answered before, across its engines.
class CountHandler : public webRequest_Base {
public:
    CountHandler() : webRequest_Base("/count", "Attack", nullptr) {}
    void handleRequest(Tufao::HttpServerRequest*, Tufao::HttpServerResponse* response, void const*) override
    {
        QByteArray number = QByteArray::number(answered.fetch_add(1));
        respondOkContent(response, "text/plain", number);
    }
    static inline std::atomic<long long> answered{0};
};
CountHandler const attackCount;

// Deadlines short enough for a test; sizes as they ship.
webSettings AttackSettings()
{
    webSettings settings;
    settings.limits.headMs = 1000;
    settings.limits.drainMs = 1000;
    settings.limits.idleMs = 5000;
    return settings;
}

// Sends `count` requests in one stream on one connection, reading the
// answers meanwhile; how many came before the time was up.
std::size_t PipelinedBurst(std::uint16_t port, std::size_t count, std::string const& path = "/echo")
{
    RawPeer peer(port);
    std::string burst;
    for (std::size_t i = 0; i < count; ++i)
        burst += "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::size_t answers = 0;
    std::thread reader([&] {
        std::string carry;
        for (int round = 0; round < 6000 && answers < count && !peer.Closed(); ++round) {
            std::string const read = carry + peer.Read(10);
            peer.Clear();
            answers += Count(read, "HTTP/1.1 200 OK\r\n");
            // A status line cut at the end is counted with the rest of it.
            carry = read.substr(read.size() < 16 ? 0 : read.size() - 16);
        }
    });
    std::size_t sent = 0;
    for (int round = 0; round < 1000000 && sent < burst.size(); ++round) {
        ssize_t const written = ::send(peer.Descriptor(), burst.data() + sent, burst.size() - sent, MSG_NOSIGNAL);
        if (written <= 0)
            break;
        sent += static_cast<std::size_t>(written);
    }
    reader.join();
    // The connection stays open for more.
    EXPECT_FALSE(peer.Closed());
    return answers;
}

// Processor time of the engine's thread, in seconds.
double EngineSeconds()
{
    timespec now{};
    ::clock_gettime(ClockHandler::engineClock.load(), &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Each attack with how its connections must end.
struct Attack {
    char const* name;
    std::function<void(std::uint16_t port)> run;
    // The grace of a head and a body. The size attacks keep the server's
    // own, so that a loaded machine's slow pour cannot make them late (408)
    // before they are too large (413).
    int headMs = 1000;
};

// A chunked POST poured by several peers at once, each of which must be refused with 413.
void PourChunks(std::uint16_t port, std::string const& chunk, int peers)
{
    std::string piece;
    while (piece.size() < 64 * 1024)
        piece += chunk;
    std::vector<std::thread> threads;
    std::vector<std::string> answers(static_cast<std::size_t>(peers));
    for (int i = 0; i < peers; ++i) {
        threads.emplace_back([&, i] {
            RawPeer peer(port);
            peer.Send("POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n");
            peer.Pour(piece, 8 * 1024 * 1024, 10000);
            answers[static_cast<std::size_t>(i)] = peer.Read(5000);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (std::string const& answer : answers)
        EXPECT_THAT(answer, StartsWith("HTTP/1.1 413 Payload Too Large\r\n"));
}

Attack const attacks[] = {
    {"slowloris with a thousand sockets",
     [](std::uint16_t port) {
         // The engine's process holds both ends.
         rlimit files{};
         ::getrlimit(RLIMIT_NOFILE, &files);
         ASSERT_GE(files.rlim_max, 4096u);
         files.rlim_cur = std::max<rlim_t>(files.rlim_cur, 4096);
         ::setrlimit(RLIMIT_NOFILE, &files);
         std::vector<std::unique_ptr<RawPeer>> peers;
         for (int i = 0; i < 1000; ++i) {
             peers.push_back(std::make_unique<RawPeer>(port));
             peers.back()->Send("GET /echo HTTP/1.1\r\nX-Slow: ");
         }
         // A byte a tenth of a second each, for longer than a head may take.
         for (int round = 0; round < 25; ++round) {
             for (auto& peer : peers)
                 ::send(peer->Descriptor(), "s", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
             std::this_thread::sleep_for(std::chrono::milliseconds(100));
         }
         std::size_t late = 0;
         std::size_t refused = 0;
         for (auto& peer : peers) {
             std::string const answer = peer->Read(5000);
             late += answer.rfind("HTTP/1.1 408 Request Timeout\r\n", 0) == 0;
             refused += answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0) == 0;
             EXPECT_TRUE(peer->Closed());
         }
         // One address holds its share at a time, each of which runs out of
         // time and leaves its place to another; the rest are refused. The
         // share is 64; on a loaded machine a socket of it was once seen among
         // the refused (63 late), so the bound leaves room for a few.
         EXPECT_EQ(late + refused, 1000u);
         EXPECT_GE(late, 48u);
         EXPECT_GE(refused, 500u);
     }},
    {"chunk extensions", [](std::uint16_t port) { PourChunks(port, "1;" + std::string(8000, 'e') + "\r\nx\r\n", 8); },
     Tufao::Limits{}.headMs},
    {"one-byte chunks", [](std::uint16_t port) { PourChunks(port, "1\r\nx\r\n", 8); }, Tufao::Limits{}.headMs},
    {"eight peers that never read",
     [](std::uint16_t port) {
         std::vector<std::thread> threads;
         std::vector<std::chrono::milliseconds> lasted(8);
         for (std::size_t i = 0; i < 8; ++i) {
             threads.emplace_back([&, i] {
                 RawPeer peer(port);
                 int const small = 4096;
                 ::setsockopt(peer.Descriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                 auto const start = std::chrono::steady_clock::now();
                 std::string const request = "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                 // Sends without reading: the poured bytes stop once the engine stops reading.
                 for (int round = 0; round < 1000 && !peer.Closed(); ++round) {
                     if (::send(peer.Descriptor(), request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                         errno != EAGAIN)
                         break;
                     pollfd hung{peer.Descriptor(), POLLRDHUP, 0};
                     if (::poll(&hung, 1, 10) > 0 && (hung.revents & (POLLRDHUP | POLLHUP | POLLERR)))
                         break;
                 }
                 lasted[i] =
                     std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
             });
         }
         for (std::thread& thread : threads)
             thread.join();
         // Closed by the drain deadline, well before the sender gave up.
         for (auto const& ms : lasted)
             EXPECT_LT(ms.count(), 8000);
     }},
    {"a pipelined burst", [](std::uint16_t port) { EXPECT_EQ(PipelinedBurst(port, 20000), 20000u); }},
};

} // namespace

TEST(HttpConnectionTest, AttacksLeaveOtherClientsServedAndMemoryBounded)
{
    for (Attack const& attack : attacks) {
        TestEngine engine("Attack");
        webSettings settings = AttackSettings();
        settings.limits.headMs = attack.headMs;
        engine.setSettings(settings);
        ASSERT_TRUE(engine.Start());
        CalmProbe calm("Attack");
        Prober probe(engine.Port());
        attack.run(engine.Port());
        probe.Stop();
        calm.Stop();
        skarntest::ExpectProbesHeld(probe, calm, attack.name);
        engine.stopIt();
    }
}

TEST(HttpConnectionTest, PipelinedRequestsCostTimeInProportionToTheirNumber)
{
    TestEngine engine("Attack");
    ASSERT_TRUE(engine.Start());
    ASSERT_THAT(skarntest::Exchange(engine.Port(), "GET /clock HTTP/1.1\r\nConnection: close\r\n\r\n"),
                StartsWith("HTTP/1.1 200 OK"));
    // Eight times the requests, where a quadratic cost takes up to sixty-four
    // times as long: twice the linear ratio leaves room for a loaded
    // machine's noise on either size, far below what a rescan of a
    // connection's input per request gives.
    std::size_t const counts[] = {2500, 20000};
    // The least of a few runs, the sizes taken in turn so that both meet the
    // same load and the same state of a sanitizer's heap and quarantine.
    double least[] = {1e9, 1e9};
    for (int run = 0; run < 3; ++run) {
        for (std::size_t size = 0; size < 2; ++size) {
            double const start = EngineSeconds();
            ASSERT_EQ(PipelinedBurst(engine.Port(), counts[size]), counts[size]);
            least[size] = std::min(least[size], EngineSeconds() - start);
        }
    }
    for (std::size_t size = 0; size < 2; ++size)
        std::printf("%zu pipelined requests: %.3f s of the engine's processor time\n", counts[size], least[size]);
    EXPECT_LE(least[1] / least[0], 16.0) << "from 2500 requests to eight times as many";
}

TEST(HttpConnectionTest, ABurstOnOneConnectionLetsANewcomerInWithinAFewTurns)
{
    // Counted in the requests the engine answered meanwhile rather than in
    // time, which holds on a loaded machine: a newcomer's accept, its
    // request and its answer each wait for the turn of the burst under way.
    TestEngine engine("Attack");
    ASSERT_TRUE(engine.Start());
    long long const count = 20000;
    long long const start = CountHandler::answered.load();
    std::thread burst([&] { EXPECT_EQ(PipelinedBurst(engine.Port(), count, "/count"), count); });
    auto const answeredOfBurst = [&] { return CountHandler::answered.load() - start; };
    testsupport::Eventually([&] { return answeredOfBurst() > 0; }, 10000, 1);
    std::vector<long long> waits;
    for (int round = 0; round < 1000 && answeredOfBurst() < count; ++round) {
        RawPeer peer(engine.Port(), skarntest::probeAddress);
        ASSERT_TRUE(peer.Send("GET /count HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
        // Its request is in the engine's socket by now.
        long long const sent = CountHandler::answered.load();
        std::string const body = skarntest::BodyOf(peer.Read(30000));
        ASSERT_FALSE(body.empty());
        long long const answeredAt = std::stoll(body);
        if (answeredAt - start < count)
            waits.push_back(answeredAt - sent);
    }
    burst.join();
    ASSERT_GE(waits.size(), 3u);
    long long const most = *std::max_element(waits.begin(), waits.end());
    std::printf("%zu newcomers during the burst waited for at most %lld of its requests\n", waits.size(), most);
    EXPECT_LE(most, 8 * static_cast<long long>(Tufao::HttpConnection::MaxQueued));
    engine.stopIt();
}

TEST(HttpConnectionTest, AClosingConnectionWaitsForItsPeerNoLongerThanTheDrain)
{
    // With the bound out of reach, only the close's own wait can end a
    // connection whose peer takes none of the ten megabytes it asked for.
    webSettings settings = AttackSettings();
    settings.limits.outputBytes = 64 * 1024 * 1024;
    TestEngine engine("Attack");
    engine.setSettings(settings);
    ASSERT_TRUE(engine.Start());
    RawPeer peer(engine.Port());
    int const small = 4096;
    ::setsockopt(peer.Descriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string const get = "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    std::string requests;
    for (int i = 0; i < 39; ++i)
        requests += get + "\r\n";
    ASSERT_TRUE(peer.Send(requests + get + "Connection: close\r\n\r\n"));
    // The drain is a second; a loaded machine is granted more.
    long long const ms = skarntest::MsUntilClosedUnread(peer, 15000);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 8000);
    engine.stopIt();
}
