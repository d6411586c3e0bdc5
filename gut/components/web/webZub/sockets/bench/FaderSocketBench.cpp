// Ten browsers on the "fader" web socket, each subscribed to the 20 masters
// of a console whose 20 playbacks all move in each frame, timed from the
// frame's moves to each message's arrival at its client: paced at 44 frames
// a second (p99 latency, the server's processor share, the messages still
// due after the last frame) and frame after frame as fast as they are taken
// (frames a second). Beside it a plain QWebSocketServer on a thread of its
// own sends the same texts to the same clients for each move of the same
// playbacks.

#include "system/xtti/xtti.h"
#include "testsupport/playback/ConsoleCloud.h"
#include "testsupport/system/LoopbackTcp.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/ThreadTimes.h"
#include "web/skarn/skarn_base.h"
#include "web/webZub/access/remote_access.h"

#include <QHostAddress>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <benchmark/benchmark.h>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Clients = 10;
constexpr int Masters = 20;
constexpr int PacedFrames = 220; // 5 s at 44 Hz
constexpr auto FramePeriod = std::chrono::microseconds(1000000 / 44);
// Frame k moves every fader to position k % Positions + 1: each frame is
// told apart by its position, and each differs from the one before.
constexpr int Positions = 250;

// The text the fader service sends for a position: the JSON writer's layout.
std::string FaderText(int master, int position)
{
    char text[96];
    std::snprintf(text, sizeof text, "{ \"master\" : %d, \"percentage\" : %d, \"position\" : %d }", master,
                  position * 100 / 255, position);
    return text;
}

std::string MaskedText(std::string const& payload)
{
    std::string frame{static_cast<char>(0x81), static_cast<char>(0x80 | payload.size())};
    char const key[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(key, 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame += static_cast<char>(payload[i] ^ key[i % 4]);
    return frame;
}

// The clients: raw web sockets on loopback, read by one thread with epoll,
// each message timed against the frame its position names.
class Browsers {
public:
    explicit Browsers(std::uint16_t port)
    {
        m_poller = ::epoll_create1(EPOLL_CLOEXEC);
        for (int i = 0; i < Clients; ++i) {
            int const fd = testsupport::ConnectLoopback(port);
            std::string const upgrade = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                                        "Sec-WebSocket-Protocol: fader\r\n\r\n";
            ::send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL);
            std::string head;
            char byte = 0;
            // Bounded by the peer's answer: a head of a few hundred bytes.
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 4096 && ::recv(fd, &byte, 1, 0) == 1)
                head += byte;
            m_upgraded = m_upgraded && head.rfind("HTTP/1.1 101", 0) == 0;
            m_fds.push_back(fd);
            epoll_event event{EPOLLIN, {.u32 = static_cast<std::uint32_t>(i)}};
            ::epoll_ctl(m_poller, EPOLL_CTL_ADD, fd, &event);
        }
        m_buffers.resize(Clients);
        m_reader = std::thread([this] { Read(); });
    }
    ~Browsers()
    {
        m_stop = true;
        m_reader.join();
        for (int fd : m_fds)
            ::close(fd);
        ::close(m_poller);
    }
    bool Upgraded() const { return m_upgraded; }

    void Subscribe()
    {
        for (int fd : m_fds)
            for (int master = 1; master <= Masters; ++master) {
                std::string const frame =
                    MaskedText("{\"master\": " + std::to_string(master) + ", \"command\": \"subscribe\"}");
                ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
            }
    }
    // Frame k's moves start now.
    void Moving(int position) { m_sent[position].store(Clock::now().time_since_epoch().count()); }
    long long Arrived() const { return m_arrived.load(); }
    // Waits until `count` messages came in all, at most the time.
    bool AwaitArrived(long long count, std::chrono::milliseconds limit)
    {
        // Asleep, not spinning: the waiter must not take a processor from the servers.
        std::unique_lock<std::mutex> hold(m_lock);
        return m_came.wait_for(hold, limit, [&] { return m_arrived.load() >= count; });
    }
    std::vector<double> TakeLatencies()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return std::exchange(m_latencies, {});
    }

private:
    void Read()
    {
        while (!m_stop) {
            epoll_event events[Clients];
            int const ready = ::epoll_wait(m_poller, events, Clients, 20);
            for (int e = 0; e < ready; ++e) {
                int const i = static_cast<int>(events[e].data.u32);
                char buffer[65536];
                ssize_t const count = ::recv(m_fds[i], buffer, sizeof buffer, MSG_DONTWAIT);
                if (count > 0) {
                    Frames(m_buffers[i].append(buffer, static_cast<std::size_t>(count)));
                    m_came.notify_all();
                }
            }
        }
    }
    // Takes every whole text frame off the front of the buffer.
    void Frames(std::string& buffer)
    {
        auto const now = Clock::now().time_since_epoch().count();
        std::size_t at = 0;
        while (buffer.size() - at >= 2) {
            std::size_t length = static_cast<unsigned char>(buffer[at + 1]) & 0x7F;
            std::size_t head = 2;
            if (length == 126) {
                if (buffer.size() - at < 4)
                    break;
                length = static_cast<std::size_t>(static_cast<unsigned char>(buffer[at + 2])) << 8 |
                         static_cast<unsigned char>(buffer[at + 3]);
                head = 4;
            }
            if (buffer.size() - at < head + length)
                break;
            char const* const text = buffer.data() + at + head;
            char const* const field = static_cast<char const*>(memmem(text, length, "\"position\" : ", 13));
            if (field) {
                int const position = std::atoi(field + 13);
                std::lock_guard<std::mutex> hold(m_lock);
                if (position >= 0 && position <= Positions)
                    m_latencies.push_back(static_cast<double>(now - m_sent[position].load()) / 1e6);
                m_arrived.fetch_add(1);
            }
            at += head + length;
        }
        buffer.erase(0, at);
    }

    int m_poller = -1;
    bool m_upgraded = true;
    std::vector<int> m_fds;
    std::vector<std::string> m_buffers;
    std::array<std::atomic<long long>, Positions + 1> m_sent{};
    std::atomic<long long> m_arrived{0};
    std::mutex m_lock;
    std::condition_variable m_came;
    std::vector<double> m_latencies;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

// The remote's engine on a loopback port.
class RemoteEngine : public skarn_Base {
public:
    RemoteEngine() : skarn_Base(webZub::EngineName), m_port(testsupport::FreePort())
    {
        setSettings(webZub::RemoteAccess::EngineSettings());
        startIt();
    }
    ~RemoteEngine() override { stopIt(); }
    Net::Address getListenAddress() override { return Net::Address(0x7F000001u, m_port); }
    std::uint16_t Port() const { return m_port; }

private:
    std::uint16_t m_port;
};

// The reference: a plain QWebSocketServer on its thread, sending each move's
// text to every client.
class PlainServer : public QObject {
public:
    PlainServer() : m_server("plain", QWebSocketServer::NonSecureMode)
    {
        m_server.setSupportedSubprotocols({"fader"});
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* socket = m_server.nextPendingConnection())
                m_sockets.push_back(socket);
        });
    }
    ~PlainServer() override { qDeleteAll(m_sockets); }
    std::uint16_t Port() const { return m_server.serverPort(); }
    void Move(int master, int position)
    {
        QString const text = QString::fromLatin1(FaderText(master, position).c_str());
        for (QWebSocket* socket : m_sockets)
            socket->sendTextMessage(text);
    }

private:
    QWebSocketServer m_server;
    std::vector<QWebSocket*> m_sockets;
};

// Frames count on across the runs, so that no run's first frame leaves a fader where it was.
int NextFrame()
{
    static int frame = 0;
    return ++frame;
}

double ThreadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The console and its 20 playbacks, made once for the run: a playback
// cloud starts once a process.
class Stage {
public:
    static Stage& Get()
    {
        static Stage stage;
        return stage;
    }
    std::string const& Error() const { return m_error; }
    pb::HPlayback const& Playback(int master) const { return m_playbacks[static_cast<std::size_t>(master - 1)]; }
    // The processor milliseconds a frame's moves take the playback state
    // itself, with no web socket listening: not the remote's cost.
    double FrameCostMs() const { return m_frameCostMs; }

private:
    Stage()
    {
        // After every static registration of the program, as a test main does.
        if (!xtti::is_initialised())
            xtti::initialise();
        testsupport::EnsureQtCore();
        if (!m_cloud.Error().empty() || !m_cloud.Start()) {
            m_error = "no console in a playback cloud: " + m_cloud.Error();
            return;
        }
        // Masters 11 to 20 on a wing, surface 2: a playback on a page alone is told to no subscriber.
        pb::HSurface const wing = m_cloud.AddWing(2, 10);
        if (!wing.IsValid() ||
            !testsupport::Eventually([&] { return pb::Surface::ConstSurfaces().size() == 3; }, 5000, 5)) {
            m_error = "no wing";
            return;
        }
        for (int master = 1; master <= Masters; ++master)
            m_playbacks.push_back(master <= 10
                                      ? m_cloud.PlaybackOn(master - 1, static_cast<unsigned int>(master))
                                      : m_cloud.PlaybackOn(wing, master - 11, static_cast<unsigned int>(master)));
        double const before = ThreadCpuMs();
        for (int frame = 1; frame <= PacedFrames; ++frame)
            for (pb::HPlayback const& playback : m_playbacks)
                playback->SetFaderPos(static_cast<std::uint32_t>(frame % Positions + 1) * 255u, false, false, nullptr,
                                      -1);
        m_frameCostMs = (ThreadCpuMs() - before) / PacedFrames;
    }

    testsupport::ConsoleCloud m_cloud;
    std::string m_error;
    std::vector<pb::HPlayback> m_playbacks;
    double m_frameCostMs = 0;
};

// Everything one side needs: its server and its clients.
class Side {
public:
    explicit Side(bool gut) : m_gut(gut)
    {
        m_error = Stage::Get().Error();
        if (!m_error.empty())
            return;
        std::uint16_t port = 0;
        if (gut) {
            m_engine = std::make_unique<RemoteEngine>();
            port = m_engine->Port();
            testsupport::Eventually([&] { return Listening(port); }, 5000, 5);
        } else {
            m_thread.setObjectName("PlainWebSocket");
            m_thread.start();
            QMetaObject::invokeMethod(
                m_context.get(), [this] { m_plain = std::make_unique<PlainServer>(); }, Qt::BlockingQueuedConnection);
            port = m_plain->Port();
        }
        m_browsers = std::make_unique<Browsers>(port);
        if (!m_browsers->Upgraded())
            m_error = "an upgrade failed";
        m_browsers->Subscribe();
        // The subscriptions are through once a frame reaches every client;
        // a frame before them is not sent to them at all.
        bool through = false;
        for (int attempt = 0; attempt < 5 && !through; ++attempt) {
            long long const expected = m_browsers->Arrived() + Clients * Masters;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Frame(NextFrame());
            through = m_browsers->AwaitArrived(expected, std::chrono::seconds(2));
        }
        if (!through)
            m_error = "the subscriptions did not take";
    }
    ~Side()
    {
        m_browsers.reset();
        m_engine.reset();
        if (m_plain)
            QMetaObject::invokeMethod(
                m_context.get(), [this] { m_plain.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    std::string const& Error() const { return m_error; }
    Browsers& Peers() { return *m_browsers; }
    std::string ServerThread() const { return m_gut ? "ZubRemote" : "PlainWebSocket"; }

    // Every fader to the frame's position, on this thread. Both sides move
    // the playbacks, so that the playback state's own cost weighs on both;
    // only the remote listens to the moves.
    void Frame(int frame)
    {
        int const position = frame % Positions + 1;
        m_browsers->Moving(position);
        for (int master = 1; master <= Masters; ++master) {
            Stage::Get().Playback(master)->SetFaderPos(static_cast<std::uint32_t>(position) * 255u, false, false,
                                                       nullptr, -1);
            if (!m_gut) {
                QMetaObject::invokeMethod(
                    m_context.get(), [this, master, position] { m_plain->Move(master, position); },
                    Qt::QueuedConnection);
            }
        }
    }

private:
    static bool Listening(std::uint16_t port)
    {
        int const fd = testsupport::ConnectLoopback(port);
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    }

    bool const m_gut;
    std::string m_error;
    std::unique_ptr<RemoteEngine> m_engine;
    QThread m_thread;
    std::unique_ptr<QObject> m_context = [this] {
        auto context = std::make_unique<QObject>();
        context->moveToThread(&m_thread);
        return context;
    }();
    std::unique_ptr<PlainServer> m_plain;
    std::unique_ptr<Browsers> m_browsers;
};

// One run of 220 frames at 44 Hz an iteration.
void Paced(benchmark::State& state, bool gut)
{
    Side side(gut);
    if (!side.Error().empty()) {
        state.SkipWithError(side.Error().c_str());
        return;
    }
    std::vector<double> latencies;
    double cpuPercent = 0;
    double playbackPercent = 0;
    long long due = 0;
    for (auto _ : state) {
        side.Peers().TakeLatencies();
        long long const before = side.Peers().Arrived();
        testsupport::ThreadTimes const serverBefore = testsupport::TimesOfThreadsNamed(side.ServerThread());
        double const moverBefore = ThreadCpuMs();
        auto const start = Clock::now();
        auto next = start;
        for (int i = 0; i < PacedFrames; ++i) {
            std::this_thread::sleep_until(next);
            side.Frame(NextFrame());
            next += FramePeriod;
        }
        double const mover = ThreadCpuMs() - moverBefore;
        long long const expected = before + static_cast<long long>(PacedFrames) * Clients * Masters;
        // What is still due a frame after the last.
        std::this_thread::sleep_for(FramePeriod);
        due = std::max(0LL, expected - side.Peers().Arrived());
        side.Peers().AwaitArrived(expected, std::chrono::seconds(5));
        double const wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        testsupport::ThreadTimes const serverAfter = testsupport::TimesOfThreadsNamed(side.ServerThread());
        double const playback = Stage::Get().FrameCostMs() * PacedFrames;
        playbackPercent = playback / wall * 100;
        cpuPercent = (static_cast<double>(serverAfter.ran - serverBefore.ran) / 1e6 + std::max(0.0, mover - playback)) /
                     wall * 100;
        std::vector<double> more = side.Peers().TakeLatencies();
        latencies.insert(latencies.end(), more.begin(), more.end());
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["p50_ms"] = latencies[latencies.size() / 2];
        state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
    }
    // The remote's share of a core: its worker and its part of the moving
    // thread's time; the playback state's own part apart.
    state.counters["server_cpu_pct"] = cpuPercent;
    state.counters["playback_cpu_pct"] = playbackPercent;
    state.counters["due_after_last"] = static_cast<double>(due);
    state.SetItemsProcessed(state.iterations() * PacedFrames * Clients * Masters);
}

// A frame an iteration, the next as soon as every client has had all of this one.
void Flat(benchmark::State& state, bool gut)
{
    Side side(gut);
    if (!side.Error().empty()) {
        state.SkipWithError(side.Error().c_str());
        return;
    }
    for (auto _ : state) {
        long long const expected = side.Peers().Arrived() + Clients * Masters;
        side.Frame(NextFrame());
        if (!side.Peers().AwaitArrived(expected, std::chrono::seconds(5))) {
            state.SkipWithError("a frame did not reach every client");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * Clients * Masters);
}

void PacedGut(benchmark::State& state)
{
    Paced(state, true);
}
void PacedReference(benchmark::State& state)
{
    Paced(state, false);
}
void FlatGut(benchmark::State& state)
{
    Flat(state, true);
}
void FlatReference(benchmark::State& state)
{
    Flat(state, false);
}

} // namespace

BENCHMARK(PacedGut)->Name("FaderFrames/Paced44Hz/gut")->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PacedReference)
    ->Name("FaderFrames/Paced44Hz/reference")
    ->UseRealTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FlatGut)->Name("FaderFrames/Flat/gut")->UseRealTime()->MinTime(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(FlatReference)->Name("FaderFrames/Flat/reference")->UseRealTime()->MinTime(3)->Unit(benchmark::kMicrosecond);
