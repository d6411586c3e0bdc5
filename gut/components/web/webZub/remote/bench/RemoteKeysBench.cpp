// GO pressed on 64 keep-alive connections of one client thread, each asking
// for its own master, timed from the request to the key-down message that
// system object 1 receives through the local message queue; beside it the
// engine's bare 204 handler on the same engine and connections. Then a
// file's revalidation answered with 304, beside the same bare 204, one
// request at a time on one kept connection.

#include "system/console/gutconsoleapplication.h"
#include "system/keyinput/messagemapper.h"
#include "system/messaging/gutmessagequeue.h"
#include "testsupport/system/LoopbackTcp.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"
#include "web/skarn/skarn_base.h"
#include "web/skarn/webrequest_base.h"
#include "web/webZub/access/remote_access.h"
#include "web/webZub/files/static_path.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int connections = 64;

// The engine's bare 204, on the remote's own engine.
class NoContent : public webRequest_Base {
public:
    NoContent() : webRequest_Base("/bench/nc", webZub::EngineName, nullptr) {}
    void handleRequest(Tufao::HttpServerRequest*, Tufao::HttpServerResponse* response, void const*) override
    {
        respondNoContent(response);
    }
};

NoContent const noContent;

using testsupport::FreePort;

class RemoteEngine : public skarn_Base {
public:
    RemoteEngine() : skarn_Base(webZub::EngineName), m_port(FreePort())
    {
        setSettings(webZub::RemoteAccess::EngineSettings());
        startIt();
    }
    Net::Address getListenAddress() override { return Net::Address(0x7F000001u, m_port); }
    std::uint16_t Port() const { return m_port; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    std::uint16_t m_port;
};

// A console application whose keys reach the bench's own queue of system
// object 1, read on a thread of its own that stamps each key-down by master id.
class Console {
public:
    Console()
    {
        m_reader = std::thread([this] {
            Gut::Message message;
            while (!m_stop.load())
                if (m_critical.GetGutMessage(message, 50) && message.GetMID() == Gut::MID_PROCESS_OSC_HARDWARE_ON) {
                    std::lock_guard<std::mutex> hold(m_lock);
                    m_arrived.emplace_back(message.GetData2(), Clock::now());
                    // Woken once a round, not once a key.
                    if (m_arrived.size() == m_awaited)
                        m_came.notify_all();
                }
        });
    }
    ~Console()
    {
        m_stop = true;
        m_reader.join();
        MessageMapper::Disconnect();
    }
    // Waits until `count` key-downs came, at most until the deadline, and takes them.
    std::vector<std::pair<std::uint32_t, Clock::time_point>> Take(std::size_t count, Clock::time_point deadline)
    {
        // Asleep, not spinning: the waiter must not take a processor from the engine.
        std::unique_lock<std::mutex> hold(m_lock);
        m_awaited = count;
        m_came.wait_until(hold, deadline, [&] { return m_arrived.size() >= count; });
        m_awaited = 0;
        return std::exchange(m_arrived, {});
    }

private:
    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::ApplicationSandbox const m_sandbox;
    GutConsoleApplication m_app{L"console", 0, nullptr, Desktop, 0, false};
    Gut::MessageQueue m_critical{Critical, 0, L"critical"};
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_came;
    std::size_t m_awaited = 0;
    std::vector<std::pair<std::uint32_t, Clock::time_point>> m_arrived;
    std::thread m_reader;
};

unsigned int MasterIdOf(int master)
{
    return (static_cast<unsigned int>((master + 9) / 10) << 12) | static_cast<unsigned int>((master - 1) % 10 + 2);
}

// 64 keep-alive clients, one round per iteration: each asks once and waits
// for its answer, and with a console for its key-down too.
void Rounds(benchmark::State& state, bool keys)
{
    testsupport::EnsureQtCore();
    std::unique_ptr<Console> console = keys ? std::make_unique<Console>() : nullptr;
    RemoteEngine engine;
    std::vector<int> fds;
    std::vector<std::string> requests;
    int const poller = ::epoll_create1(EPOLL_CLOEXEC);
    for (int i = 0; i < connections; ++i) {
        fds.push_back(testsupport::ConnectLoopback(engine.Port()));
        epoll_event event{EPOLLIN, {.u32 = static_cast<std::uint32_t>(i)}};
        ::epoll_ctl(poller, EPOLL_CTL_ADD, fds.back(), &event);
        std::string const target = keys ? "/zub/hardware/go?master=" + std::to_string(i + 1) : "/bench/nc";
        requests.push_back("GET " + target + " HTTP/1.1\r\nHost: " + engine.Host() + "\r\n\r\n");
    }
    std::vector<Clock::time_point> sent(connections);
    std::vector<std::string> read(connections);
    std::vector<double> latencies;
    auto round = [&] {
        for (int i = 0; i < connections; ++i) {
            sent[i] = Clock::now();
            ::send(fds[i], requests[i].data(), requests[i].size(), MSG_NOSIGNAL);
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
                ssize_t const count = ::recv(fds[i], buffer, sizeof buffer, 0);
                if (count <= 0)
                    return false;
                read[i].append(buffer, static_cast<std::size_t>(count));
                if (read[i].find("\r\n\r\n") != std::string::npos) {
                    if (!keys)
                        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent[i]).count());
                    read[i].clear();
                    --open;
                }
            }
        }
        if (!keys)
            return true;
        // Every key-down of the round, each timed from its own request.
        std::vector<std::pair<std::uint32_t, Clock::time_point>> const arrived =
            console->Take(connections, Clock::now() + std::chrono::seconds(5));
        for (auto const& [masterId, at] : arrived)
            for (int i = 0; i < connections; ++i)
                if (MasterIdOf(i + 1) == masterId)
                    latencies.push_back(std::chrono::duration<double, std::micro>(at - sent[i]).count());
        return arrived.size() == static_cast<std::size_t>(connections);
    };
    for (int warm = 0; warm < 20; ++warm)
        round();
    latencies.clear();
    for (auto _ : state)
        if (!round()) {
            state.SkipWithError("an answer or a key did not come");
            break;
        }
    state.SetItemsProcessed(state.iterations() * connections);
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty())
        state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    for (int fd : fds)
        ::close(fd);
    ::close(poller);
}

void KeyGoGut(benchmark::State& state)
{
    Rounds(state, true);
}

void KeyGoReference(benchmark::State& state)
{
    Rounds(state, false);
}

// One request at a time on a kept connection, each timed to its whole
// answer: the file's revalidation, or the bare 204.
void Revalidate(benchmark::State& state, bool notModified)
{
    testsupport::EnsureQtCore();
    testsupport::ScopedSharedMemoryPrefix const prefix;
    testsupport::TempDir const files;
    files.WriteFile("index.html", std::string(1234, 'i'));
    struct stat status {};
    ::stat((files / "index.html").c_str(), &status);
    QByteArray const tag = webZub::EntityTag(static_cast<std::uint64_t>(status.st_size), status.st_mtim.tv_sec);
    testsupport::ApplicationIfNone const application(L"bench");
    std::wstring const root(files.Path().begin(), files.Path().end());
    GutApplication::Get()->SetZubRemoteDirectory(root.c_str());
    RemoteEngine engine;
    int const fd = testsupport::ConnectLoopback(engine.Port());
    std::string const request = "GET " + std::string(notModified ? "/index.html" : "/bench/nc") +
                                " HTTP/1.1\r\nHost: " + engine.Host() + "\r\nIf-None-Match: " + tag.toStdString() +
                                "\r\n\r\n";
    std::string const expected = notModified ? "HTTP/1.1 304" : "HTTP/1.1 204";
    std::vector<double> latencies;
    for (auto _ : state) {
        auto const start = Clock::now();
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer;
        while (answer.find("\r\n\r\n") == std::string::npos) {
            pollfd ready{fd, POLLIN, 0};
            char buffer[4096];
            ssize_t const count = ::poll(&ready, 1, 5000) == 1 ? ::recv(fd, buffer, sizeof buffer, 0) : -1;
            if (count <= 0)
                break;
            answer.append(buffer, static_cast<std::size_t>(count));
        }
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (answer.rfind(expected, 0) != 0) {
            state.SkipWithError("an unexpected answer");
            break;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty())
        state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    ::close(fd);
}

void RevalidateGut(benchmark::State& state)
{
    Revalidate(state, true);
}

void RevalidateReference(benchmark::State& state)
{
    Revalidate(state, false);
}

} // namespace

BENCHMARK(KeyGoGut)->Name("KeyGo/KeepAlive64/gut")->UseRealTime()->MinTime(3);
BENCHMARK(KeyGoReference)->Name("KeyGo/KeepAlive64/reference")->UseRealTime()->MinTime(3);
BENCHMARK(RevalidateGut)->Name("Revalidate/OneByOne/gut")->UseRealTime()->MinTime(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(RevalidateReference)
    ->Name("Revalidate/OneByOne/reference")
    ->UseRealTime()
    ->MinTime(2)
    ->Unit(benchmark::kMicrosecond);
