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
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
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
// object 1, read on a thread of its own that stamps each key-down by master
// id and counts the key-ups.
class Console {
public:
    Console()
    {
        m_reader = std::thread([this] {
            Gut::Message message;
            while (!m_stop.load())
                if (m_critical.GetGutMessage(message, 50)) {
                    bool const down = message.GetMID() == Gut::MID_PROCESS_OSC_HARDWARE_ON;
                    if (!down && message.GetMID() != Gut::MID_PROCESS_OSC_HARDWARE_OFF)
                        continue;
                    std::lock_guard<std::mutex> hold(m_lock);
                    if (down)
                        m_arrived.emplace_back(message.GetData2(), Clock::now());
                    else
                        ++m_ups;
                    // Woken once a round, not once a key.
                    if (m_awaited != 0 && Came(m_awaited))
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
    // Waits until `count` key-downs came and, with `ups`, as many key-ups, at
    // most until the deadline, and takes them.
    std::vector<std::pair<std::uint32_t, Clock::time_point>> Take(std::size_t count, Clock::time_point deadline,
                                                                  bool ups = false)
    {
        // Asleep, not spinning: the waiter must not take a processor from the engine.
        std::unique_lock<std::mutex> hold(m_lock);
        m_awaited = count;
        m_awaitUps = ups;
        m_came.wait_until(hold, deadline, [&] { return Came(count); });
        m_awaited = 0;
        m_ups = ups ? m_ups - std::min(m_ups, count) : 0;
        return std::exchange(m_arrived, {});
    }

private:
    bool Came(std::size_t count) const { return m_arrived.size() >= count && (!m_awaitUps || m_ups >= count); }

    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::ApplicationSandbox const m_sandbox;
    GutConsoleApplication m_app{L"console", 0, nullptr, Desktop, 0, false};
    Gut::MessageQueue m_critical{Critical, 0, L"critical"};
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_came;
    std::size_t m_awaited = 0;
    bool m_awaitUps = false;
    std::size_t m_ups = 0;
    std::vector<std::pair<std::uint32_t, Clock::time_point>> m_arrived;
    std::thread m_reader;
};

unsigned int MasterIdOf(int master)
{
    return (static_cast<unsigned int>((master + 9) / 10) << 12) | static_cast<unsigned int>((master - 1) % 10 + 2);
}

// One request for each of the 64 connections: GO, each for its own master, or the bare 204.
std::vector<std::string> Requests(RemoteEngine const& engine, bool keys)
{
    std::vector<std::string> requests;
    for (int i = 0; i < connections; ++i) {
        std::string const target = keys ? "/zub/hardware/go?master=" + std::to_string(i + 1) : "/bench/nc";
        requests.push_back("GET " + target + " HTTP/1.1\r\nHost: " + engine.Host() + "\r\n\r\n");
    }
    return requests;
}

// 64 keep-alive connections of one client thread; a round sends each its
// request at once and waits for every answer.
class Clients {
public:
    explicit Clients(RemoteEngine const& engine) : m_poller(::epoll_create1(EPOLL_CLOEXEC))
    {
        for (int i = 0; i < connections; ++i) {
            m_fds.push_back(testsupport::ConnectLoopback(engine.Port()));
            epoll_event event{EPOLLIN, {.u32 = static_cast<std::uint32_t>(i)}};
            ::epoll_ctl(m_poller, EPOLL_CTL_ADD, m_fds.back(), &event);
        }
    }
    ~Clients()
    {
        for (int fd : m_fds)
            ::close(fd);
        ::close(m_poller);
    }

    bool Round(std::vector<std::string> const& requests)
    {
        for (int i = 0; i < connections; ++i) {
            m_sent[i] = Clock::now();
            ::send(m_fds[i], requests[i].data(), requests[i].size(), MSG_NOSIGNAL);
        }
        int open = connections;
        while (open > 0) {
            epoll_event events[connections];
            int const ready = ::epoll_wait(m_poller, events, connections, 5000);
            if (ready <= 0)
                return false;
            for (int e = 0; e < ready; ++e) {
                int const i = static_cast<int>(events[e].data.u32);
                char buffer[4096];
                ssize_t const count = ::recv(m_fds[i], buffer, sizeof buffer, 0);
                if (count <= 0)
                    return false;
                m_read[i].append(buffer, static_cast<std::size_t>(count));
                if (m_read[i].find("\r\n\r\n") != std::string::npos) {
                    m_answered[i] = Clock::now();
                    m_read[i].clear();
                    --open;
                }
            }
        }
        return true;
    }

    // Each answer's time from its request.
    void AddAnswerTimes(std::vector<double>& latencies) const
    {
        for (int i = 0; i < connections; ++i)
            latencies.push_back(Microseconds(m_answered[i] - m_sent[i]));
    }
    // Each key-down's time from its own request.
    void AddKeyTimes(std::vector<std::pair<std::uint32_t, Clock::time_point>> const& arrived,
                     std::vector<double>& latencies) const
    {
        for (auto const& [masterId, at] : arrived)
            for (int i = 0; i < connections; ++i)
                if (MasterIdOf(i + 1) == masterId)
                    latencies.push_back(Microseconds(at - m_sent[i]));
    }

    static double Microseconds(Clock::duration span) { return std::chrono::duration<double, std::micro>(span).count(); }

private:
    int const m_poller;
    std::vector<int> m_fds;
    std::array<Clock::time_point, connections> m_sent;
    std::array<Clock::time_point, connections> m_answered;
    std::array<std::string, connections> m_read;
};

double Percentile(std::vector<double> values, int percent)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() * static_cast<std::size_t>(percent) / 100];
}

// 64 keep-alive clients, one round per iteration: each asks once and waits
// for its answer, and with a console for its key-down too. GO and the bare
// 204 are separate benchmarks, seconds apart, and only GO has a console.
void Rounds(benchmark::State& state, bool keys)
{
    testsupport::EnsureQtCore();
    std::unique_ptr<Console> console = keys ? std::make_unique<Console>() : nullptr;
    RemoteEngine engine;
    Clients clients(engine);
    std::vector<std::string> const requests = Requests(engine, keys);
    std::vector<double> latencies;
    auto round = [&] {
        if (!clients.Round(requests))
            return false;
        if (!keys) {
            clients.AddAnswerTimes(latencies);
            return true;
        }
        std::vector<std::pair<std::uint32_t, Clock::time_point>> const arrived =
            console->Take(connections, Clock::now() + std::chrono::seconds(5));
        clients.AddKeyTimes(arrived, latencies);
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
    state.counters["p99_us"] = Percentile(latencies, 99);
}

void KeyGoGut(benchmark::State& state)
{
    Rounds(state, true);
}

void KeyGoReference(benchmark::State& state)
{
    Rounds(state, false);
}

double ProcessCpuUs()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// GO and the bare 204 under the same conditions: the same engine, the same
// 64 connections and the console's reader running for both, alternated in
// chunks of a few rounds, GO first then 204 first (ABBA), so that the load
// of the machine, which moves by seconds, falls on both alike. A GO chunk
// ends when the console has every key-down and key-up of it, so none of its
// work spills into the next 204 chunk. The figures: the 204's time over
// GO's, of the totals, of the fastest chunks, of each iteration's pair, and
// of the processors' time the program spent.
void KeyGoAlternated(benchmark::State& state)
{
    constexpr int roundsPerChunk = 4;
    testsupport::EnsureQtCore();
    Console console;
    RemoteEngine engine;
    Clients clients(engine);
    std::vector<std::string> const goes = Requests(engine, true);
    std::vector<std::string> const bare = Requests(engine, false);
    std::vector<std::pair<std::uint32_t, Clock::time_point>> arrived;
    std::vector<double> goLatencies, bareLatencies;
    auto goRound = [&] {
        if (!clients.Round(goes))
            return false;
        arrived = console.Take(connections, Clock::now() + std::chrono::seconds(5), true);
        return arrived.size() == static_cast<std::size_t>(connections);
    };
    // Each chunk timed alone; the latencies read outside the time.
    auto chunk = [&](bool keys, double& us, double& cpuUs) {
        for (int round = 0; round < roundsPerChunk; ++round) {
            double const cpuStart = ProcessCpuUs();
            auto const start = Clock::now();
            if (!(keys ? goRound() : clients.Round(bare)))
                return false;
            us += Clients::Microseconds(Clock::now() - start);
            cpuUs += ProcessCpuUs() - cpuStart;
            if (keys)
                clients.AddKeyTimes(arrived, goLatencies);
            else
                clients.AddAnswerTimes(bareLatencies);
        }
        return true;
    };
    for (int warm = 0; warm < 20; ++warm)
        if (!goRound() || !clients.Round(bare))
            break;
    goLatencies.clear();
    bareLatencies.clear();
    std::vector<double> goChunks, bareChunks, pairRatios;
    double goCpu = 0;
    double bareCpu = 0;
    bool goFirst = true;
    for (auto _ : state) {
        double goUs = 0;
        double bareUs = 0;
        bool const whole = goFirst ? chunk(true, goUs, goCpu) && chunk(false, bareUs, bareCpu)
                                   : chunk(false, bareUs, bareCpu) && chunk(true, goUs, goCpu);
        if (!whole) {
            state.SkipWithError("an answer or a key did not come");
            break;
        }
        goFirst = !goFirst;
        goChunks.push_back(goUs);
        bareChunks.push_back(bareUs);
        pairRatios.push_back(bareUs / goUs);
    }
    if (goChunks.empty())
        return;
    double const goTotal = std::accumulate(goChunks.begin(), goChunks.end(), 0.0);
    double const bareTotal = std::accumulate(bareChunks.begin(), bareChunks.end(), 0.0);
    state.SetItemsProcessed(state.iterations() * 2 * roundsPerChunk * connections);
    state.counters["go_round_us"] = goTotal / static_cast<double>(goChunks.size() * roundsPerChunk);
    state.counters["nc_round_us"] = bareTotal / static_cast<double>(bareChunks.size() * roundsPerChunk);
    state.counters["ratio_total"] = bareTotal / goTotal;
    state.counters["ratio_fastest"] =
        *std::min_element(bareChunks.begin(), bareChunks.end()) / *std::min_element(goChunks.begin(), goChunks.end());
    // The processors' time the whole program spent on each side: its work without its waits.
    state.counters["ratio_cpu"] = bareCpu / goCpu;
    state.counters["ratio_p10"] = Percentile(pairRatios, 10);
    state.counters["ratio_p50"] = Percentile(pairRatios, 50);
    state.counters["ratio_p90"] = Percentile(pairRatios, 90);
    state.counters["go_p99_us"] = Percentile(goLatencies, 99);
    state.counters["nc_p99_us"] = Percentile(bareLatencies, 99);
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
    state.counters["p99_us"] = Percentile(latencies, 99);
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
BENCHMARK(KeyGoAlternated)->Name("KeyGo/KeepAlive64/alternated")->UseRealTime()->MinTime(3);
BENCHMARK(RevalidateGut)->Name("Revalidate/OneByOne/gut")->UseRealTime()->MinTime(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(RevalidateReference)
    ->Name("Revalidate/OneByOne/reference")
    ->UseRealTime()
    ->MinTime(2)
    ->Unit(benchmark::kMicrosecond);
