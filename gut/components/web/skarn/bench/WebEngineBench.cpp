// Keep-alive requests answered with 204 by an engine's handler, beside a
// bare QTcpServer on its own thread that reads each request with
// http-parser and writes a fixed 204: 64 connections each ask, wait for
// their answer and ask again, from one client thread on 127.0.0.1. Then
// one delivery of 64 KiB to ten parked requests, beside the same answer
// written to ten raw sockets by hand.

#include "testsupport/system/LoopbackTcp.h"
#include "testsupport/system/QtCore.h"
#include "web/skarn/skarn_base.h"
#include "web/skarn/webrequest_base.h"
#include "web/skarn/webtransaction.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <benchmark/benchmark.h>
#include <http_parser.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int connections = 64;
constexpr int parkedRequests = 10;
constexpr qsizetype deliveredBytes = 64 * 1024;

// Answers inside the handler itself, so a round trip is made up of the engine's own reading,
// dispatch and writing.
class NoContent : public webRequest_Base {
public:
    NoContent() : webRequest_Base("/nc", "Bench", nullptr) {}
    void handleRequest(Tufao::HttpServerRequest*, Tufao::HttpServerResponse* response, void const*) override
    {
        respondNoContent(response);
    }
};

// Leaves each request unanswered until DeliverGut delivers to all of them at once.
class Parking : public webRequest_Base {
public:
    Parking() : webRequest_Base("/park", "Bench", nullptr) {}
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response, void const*) override
    {
        // The pointer isn't kept here: the transaction is reached again through the name "bench",
        // which must match the one DeliverGut passes to deliverIt.
        new webTransaction("bench", request, response, "application/octet-stream", *this);
        // Counted only after the transaction is constructed, so whoever sees the new count can
        // rely on that request being parked. Atomic because the handler runs on the service's
        // thread while the benchmark polls from its own.
        parked.fetch_add(1);
    }
    std::atomic<int> parked{0};
};

// Both handlers carry the engine name "Bench", the same name BenchEngine gives itself, and are
// constructed before main starts any engine.
NoContent const noContent;
Parking parking;

using testsupport::FreePort;

class BenchEngine : public skarn_Base {
public:
    explicit BenchEngine(std::uint16_t port) : skarn_Base("Bench"), m_port(port) {}
    Net::Address getListenAddress() override { return Net::Address(0x7F000001u, m_port); }

private:
    std::uint16_t m_port;
};

// The reference server: each connection's requests read by http-parser and
// answered with the same fixed bytes.
class BareServer : public QObject {
public:
    explicit BareServer(std::uint16_t port)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several pending sockets, so the queue is
            // emptied each time.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                Serve(socket);
        });
        m_server.listen(QHostAddress::LocalHost, port);
    }

private:
    // The parser's data pointer leads back to this struct, so it must stay at one address for as
    // long as the parser runs.
    struct Connection {
        http_parser parser;
        QTcpSocket* socket;
    };

    // Called by the parser at the end of each request, so two requests that arrive in one read get
    // two answers. Returning 0 lets the parser go on to the next one.
    static int Answer(http_parser* parser)
    {
        static QByteArray const answer = "HTTP/1.1 204 No Content\r\n\r\n";
        static_cast<Connection*>(parser->data)->socket->write(answer);
        return 0;
    }

    void Serve(QTcpSocket* socket)
    {
        // The readyRead lambda holds the shared pointer, so the parser state lives as long as that
        // connection and goes with the socket. The parser itself keeps only a raw pointer.
        auto connection = std::make_shared<Connection>();
        http_parser_init(&connection->parser, HTTP_REQUEST);
        connection->parser.data = connection.get();
        connection->socket = socket;
        // The parser keeps its position between calls, so a request split over several reads is
        // still answered once, when its last byte is in.
        connect(socket, &QTcpSocket::readyRead, socket, [this, connection] {
            QByteArray const data = connection->socket->readAll();
            http_parser_execute(&connection->parser, &m_settings, data.constData(),
                                static_cast<std::size_t>(data.size()));
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_server;
    http_parser_settings m_settings = [] {
        http_parser_settings settings;
        http_parser_settings_init(&settings);
        settings.on_message_complete = &Answer;
        return settings;
    }();
};

// 64 keep-alive clients, one round per iteration: each asks once and waits.
void Rounds(benchmark::State& state, std::uint16_t port)
{
    std::vector<int> fds;
    int const poller = ::epoll_create1(EPOLL_CLOEXEC);
    for (int i = 0; i < connections; ++i) {
        fds.push_back(testsupport::ConnectLoopback(port));
        // The event carries the index and not the descriptor, since sent and read are looked up by
        // it as well.
        epoll_event event{EPOLLIN, {.u32 = static_cast<std::uint32_t>(i)}};
        ::epoll_ctl(poller, EPOLL_CTL_ADD, fds.back(), &event);
    }
    std::string const request = "GET /nc HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<Clock::time_point> sent(connections);
    std::vector<std::string> read(connections);
    std::vector<double> latencies;
    // One round: a request on every connection, then a wait until each has its answer. False means
    // five seconds without an event, or a connection closed or failed.
    auto round = [&] {
        for (int i = 0; i < connections; ++i) {
            // Taken before the send, so a latency includes the system call and the time spent
            // sending to the later connections.
            sent[i] = Clock::now();
            ::send(fds[i], request.data(), request.size(), MSG_NOSIGNAL);
        }
        int open = connections;
        while (open > 0) {
            epoll_event events[connections];
            int const ready = ::epoll_wait(poller, events, connections, 5000);
            if (ready <= 0)
                return false;
            for (int e = 0; e < ready; ++e) {
                int const i = static_cast<int>(events[e].data.u32);
                char buffer[4096];
                // A single read per event is enough: epoll is level-triggered here and reports the
                // socket again if bytes are left.
                ssize_t const count = ::recv(fds[i], buffer, sizeof buffer, 0);
                if (count <= 0)
                    return false;
                read[i].append(buffer, static_cast<std::size_t>(count));
                // A 204 has no body, so the blank line ends the answer. Pieces are collected in
                // read[i] until it shows up, even if it is split between two reads.
                if (read[i].find("\r\n\r\n") != std::string::npos) {
                    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent[i]).count());
                    read[i].clear();
                    --open;
                }
            }
        }
        return true;
    };
    // The warm rounds take in the first use of each connection. Their 20 * 64 = 1280 latencies are
    // dropped below, so they don't reach the percentile.
    for (int warm = 0; warm < 20; ++warm)
        round();
    latencies.clear();
    for (auto _ : state)
        if (!round()) {
            state.SkipWithError("the server stopped answering");
            break;
        }
    state.SetItemsProcessed(state.iterations() * connections);
    std::sort(latencies.begin(), latencies.end());
    // With 6400 samples the index is 6336, which leaves 63 slower ones above it. The index stays
    // below the size for any non-empty list.
    if (!latencies.empty())
        state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    for (int fd : fds)
        ::close(fd);
    ::close(poller);
}

void NoContentGut(benchmark::State& state)
{
    testsupport::EnsureQtCore();
    BenchEngine engine(FreePort());
    engine.startIt();
    Rounds(state, engine.getListenAddress().GetHostPort());
}

void NoContentReference(benchmark::State& state)
{
    testsupport::EnsureQtCore();
    std::uint16_t const port = FreePort();
    QThread thread;
    // The server is made and destroyed on its thread.
    QObject anchor;
    // The anchor only gives invokeMethod an object that lives on the new thread, so the lambdas
    // run there.
    anchor.moveToThread(&thread);
    thread.start();
    BareServer* server = nullptr;
    // Blocks until the constructor has called listen, so Rounds finds the port open. Blocking also
    // keeps the captured locals alive while the lambda uses them.
    QMetaObject::invokeMethod(
        &anchor, [&] { server = new BareServer(port); }, Qt::BlockingQueuedConnection);
    Rounds(state, port);
    // Must come before quit: the queued call needs the thread's event loop, and would wait forever
    // without it.
    QMetaObject::invokeMethod(
        &anchor, [&] { delete server; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

// Reads the answers of the parked clients to their ends.
bool ReadAnswers(std::vector<int> const& fds, std::size_t bytes)
{
    // The sockets are read in turn; answers for the later ones wait in their kernel buffers
    // meanwhile.
    for (int fd : fds) {
        std::size_t got = 0;
        char buffer[65536];
        while (got < bytes) {
            pollfd ready{fd, POLLIN, 0};
            // The five seconds apply to each wait for more bytes, not to the whole answer.
            if (::poll(&ready, 1, 5000) <= 0)
                return false;
            ssize_t const count = ::recv(fd, buffer, sizeof buffer, 0);
            if (count <= 0)
                return false;
            got += static_cast<std::size_t>(count);
        }
    }
    return true;
}

void DeliverGut(benchmark::State& state)
{
    testsupport::EnsureQtCore();
    BenchEngine engine(FreePort());
    engine.startIt();
    QByteArray body(deliveredBytes, 'b');
    std::vector<int> fds;
    for (int i = 0; i < parkedRequests; ++i)
        fds.push_back(testsupport::ConnectLoopback(engine.getListenAddress().GetHostPort()));
    std::string const request = "GET /park HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // The head is the same for every answer: measured once.
    std::size_t headBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The counter runs on over iterations and benchmark runs, so the wait is for a difference:
        // from 20 already parked it waits for 30.
        int const before = parking.parked.load();
        for (int fd : fds)
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        // Delivery must not start before all ten are parked, or a late request would miss it and
        // ReadAnswers would time out.
        while (parking.parked.load() < before + parkedRequests)
            ::usleep(100);
        state.ResumeTiming();
        webTransaction::deliverIt("bench", true, body);
        if (!headBytes) {
            char peek[1024];
            pollfd ready{fds[0], POLLIN, 0};
            ::poll(&ready, 1, 5000);
            // MSG_PEEK leaves the bytes in the socket, so ReadAnswers still counts the head. A
            // blank line found at offset 120 gives a head of 124 bytes.
            ssize_t const count = ::recv(fds[0], peek, sizeof peek, MSG_PEEK);
            std::string const text(peek, static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
            headBytes = text.find("\r\n\r\n") + 4;
        }
        if (!ReadAnswers(fds, headBytes + static_cast<std::size_t>(deliveredBytes))) {
            state.SkipWithError("an answer did not come");
            break;
        }
    }
    for (int fd : fds)
        ::close(fd);
}

void DeliverReference(benchmark::State& state)
{
    // Ten connections on 127.0.0.1; the server end writes head and body with one writev each.
    int const listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, parkedRequests);
    // The port was bound as 0, so the kernel chose one; it is read back here for the clients.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < parkedRequests; ++i) {
        // The connect completes in the listener's backlog, so one thread can connect and then
        // accept. Doing this one at a time pairs each accepted socket with its own client.
        int const client = testsupport::ConnectLoopback(ntohs(address.sin_port));
        pairs.emplace_back(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC), client);
    }
    ::close(listener);
    // Content-Length repeats deliveredBytes as text, so the two must change together.
    std::string const head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                             "X-Powered-By: Zub4 v3.7.1 (b 1546)\r\nContent-Length: 65536\r\n\r\n";
    std::string const body(static_cast<std::size_t>(deliveredBytes), 'b');
    std::vector<int> readers;
    for (auto const& pair : pairs)
        readers.push_back(pair.second);
    for (auto _ : state) {
        // All ten writes come before the first read, on the same thread. A body too large for the
        // socket buffers would block here with nobody reading.
        for (auto const& pair : pairs) {
            iovec pieces[2] = {{const_cast<char*>(head.data()), head.size()},
                               {const_cast<char*>(body.data()), body.size()}};
            ::writev(pair.first, pieces, 2);
        }
        if (!ReadAnswers(readers, head.size() + body.size())) {
            state.SkipWithError("an answer did not come");
            break;
        }
    }
    for (auto const& pair : pairs) {
        ::close(pair.first);
        ::close(pair.second);
    }
}

} // namespace

// Real time is used because the servers work on other threads, whose share the benchmark thread's
// CPU time would not show.
BENCHMARK(NoContentGut)->Name("NoContent/KeepAlive64/gut")->UseRealTime()->MinTime(3);
BENCHMARK(NoContentReference)->Name("NoContent/KeepAlive64/reference")->UseRealTime()->MinTime(3);
// Both delivery benchmarks run a fixed 300 iterations, so each delivers 3000 answers.
BENCHMARK(DeliverGut)->Name("Deliver/64KiBTo10/gut")->UseRealTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(DeliverReference)
    ->Name("Deliver/64KiBTo10/reference")
    ->UseRealTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);
