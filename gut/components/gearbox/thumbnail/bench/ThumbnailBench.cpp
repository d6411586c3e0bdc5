// 200 requests for the 64 KiB thumbnails of 20 files, ten a file (the
// service lets 16 wait for one), in flight at once from eight loopback
// addresses through the node's thumbnail service, from an HTTP media server
// in Python, each timed from its request to the end of its answer; beside
// them the same 200 requests sent the same way by the same client straight
// to that server, in the same round. The node's added time at a percentile
// is the node's less the direct fetch's at that percentile. The node asks
// the server once a file (those waiting take its answer) where the direct
// side asks 200 times, so under this load the node may be the faster. Then
// the same one request at a time: the node's own cost, without a queue.
// Every answer must come whole: none may be lost. Beside them, where a
// round's time goes: the processor time each thread of the node, the
// benchmark's own client and the server spent in a round.

#include "gearbox/thumbnail/tests/ThumbnailRig.h"

#include "kestrine/tests/KestrineFixture.h"
#include "testsupport/system/NetNamespace.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int InFlight = 200;
constexpr int ImageBytes = 64 * 1024;
constexpr int Files = 20;
// The clients' addresses: 200 requests from eight consoles.
constexpr std::uint32_t Sources[] = {0x7F000001, 0x7F000002, 0x7F000003, 0x7F000004,
                                     0x7F000005, 0x7F000006, 0x7F000007, 0x7F000008};

struct Exchange {
    int fd = -1;
    std::string read;
    Clock::time_point sent;
    double us = -1;
};

// From the loopback address given, as the engine gives one address a
// quarter of its connections.
int Connect(unsigned short port, std::uint32_t from)
{
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(from);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends every request at once, then reads each answer to its close; the
// microseconds of each, or -1 for one that did not come whole in 20 s.
std::vector<double> Run(unsigned short port, std::vector<std::string> const& paths)
{
    std::vector<Exchange> exchanges(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Exchange& e = exchanges[i];
        std::string const request = "GET " + paths[i] + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        e.fd = Connect(port, Sources[i % std::size(Sources)]);
        e.sent = Clock::now();
        if (e.fd >= 0)
            ::send(e.fd, request.data(), request.size(), MSG_NOSIGNAL);
    }
    auto const end = Clock::now() + std::chrono::seconds(20);
    std::size_t open = exchanges.size();
    std::vector<pollfd> polled;
    // The exchange of each polled descriptor, so that a round costs one pass.
    std::vector<Exchange*> owners;
    char buffer[65536];
    while (open > 0 && Clock::now() < end) {
        polled.clear();
        owners.clear();
        for (Exchange& e : exchanges)
            if (e.fd >= 0) {
                polled.push_back({e.fd, POLLIN, 0});
                owners.push_back(&e);
            }
        if (::poll(polled.data(), polled.size(), 100) <= 0)
            continue;
        for (std::size_t p = 0; p < polled.size(); ++p) {
            if (!(polled[p].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Exchange& e = *owners[p];
            ssize_t const got = ::recv(e.fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                e.read.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            ::close(e.fd);
            e.fd = -1;
            --open;
            std::size_t const body = e.read.find("\r\n\r\n");
            bool const whole = e.read.rfind("HTTP/1.1 200", 0) == 0 && body != std::string::npos &&
                               e.read.size() - body - 4 == static_cast<std::size_t>(ImageBytes);
            if (whole)
                e.us = std::chrono::duration<double, std::micro>(Clock::now() - e.sent).count();
        }
    }
    std::vector<double> us;
    for (Exchange& e : exchanges) {
        if (e.fd >= 0)
            ::close(e.fd);
        us.push_back(e.us);
    }
    return us;
}

// The user and system time of a /proc stat line, in milliseconds.
double StatCpuMs(std::string const& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    std::size_t const name = line.rfind(')');
    if (name == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(name + 2));
    std::string field;
    double ticks = 0;
    // The state is the third field of the line, utime and stime its 14th and 15th.
    for (int index = 3; index <= 15 && fields >> field; ++index)
        if (index >= 14)
            ticks += std::stod(field);
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The processor time of this process's threads so far, by thread name.
std::map<std::string, double> ThreadCpuMs()
{
    std::map<std::string, double> ms;
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        ms[name] += StatCpuMs(task.path() / "stat");
    }
    return ms;
}

double Percentile(std::vector<double> values, int percent)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(percent) / 100)];
}

// The times of the answers that came whole, and how many did not.
struct Times {
    std::vector<double> us;
    long lost = 0;

    void Add(std::vector<double> const& round)
    {
        for (double t : round) {
            if (t < 0)
                ++lost;
            else
                us.push_back(t);
        }
    }
};

void ThroughTheNode(benchmark::State& state)
{
    if (!kestrinetest::InOwnNamespace() || !thumbnailtest::StartService()) {
        state.SkipWithError("needs root for a network namespace with port 9000 free");
        return;
    }
    kestrinetest::FakeKestrine fake;
    bool answers = fake.Started() && fake.AnswerStatus("/checkAlive", 200);
    for (int file = 1; answers && file <= Files; ++file) {
        char name[32];
        std::snprintf(name, sizeof name, "/kesws/Images/001_%03d.jpg", file);
        answers = fake.AnswerStatus(name, 200, QByteArray(ImageBytes, 'j'));
    }
    if (!answers) {
        state.SkipWithError("the HTTP media server did not start");
        return;
    }
    KESTRINE::kestrine_stack* const client = KESTRINE::kestrine_stack::Get();
    client->setEnabled(true);
    KESTRINE::Msg_ServerList list;
    list.addServer(QHostAddress::LocalHost, fake.Port());
    client->controlServers(list);
    if (!testsupport::Eventually([&] { return client->getServers().contains(fake.Key()); }, 20000, 10)) {
        state.SkipWithError("the HTTP media server did not come up");
        return;
    }
    std::vector<std::string> viaNode;
    std::vector<std::string> direct;
    for (int i = 0; i < InFlight; ++i) {
        int const file = 1 + i % Files;
        viaNode.push_back("/zub/thumbnail/kestrine?server=" + fake.Key().toStdString() +
                          "&folder=1&file=" + std::to_string(file));
        char name[32];
        std::snprintf(name, sizeof name, "/kesws/Images/001_%03d.jpg", file);
        direct.emplace_back(name);
    }
    Times node, straight, nodeAlone, straightAlone;
    std::map<std::string, double> threadMs;
    double fakeMs = 0;
    std::string const fakeStat = "/proc/" + std::to_string(fake.Pid()) + "/stat";
    int round = 0;
    for (auto _ : state) {
        // Which side goes first alternates, so neither always finds the
        // server warm or the other's connections still closing.
        bool const nodeFirst = round++ % 2 == 0;
        std::vector<double> nodeRound, straightRound;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == nodeFirst) {
                std::map<std::string, double> const before = ThreadCpuMs();
                double const fakeBefore = StatCpuMs(fakeStat);
                nodeRound = Run(ThumbnailService::WebThumbnailEngine::ServerPort, viaNode);
                fakeMs += StatCpuMs(fakeStat) - fakeBefore;
                for (auto const& [name, ms] : ThreadCpuMs())
                    threadMs[name] += ms - (before.count(name) ? before.at(name) : 0.0);
            } else {
                straightRound = Run(fake.Port(), direct);
            }
        }
        node.Add(nodeRound);
        straight.Add(straightRound);
        for (int i = 0; i < Files; ++i) {
            nodeAlone.Add(Run(ThumbnailService::WebThumbnailEngine::ServerPort, {viaNode[i]}));
            straightAlone.Add(Run(fake.Port(), {direct[i]}));
        }
    }
    if (node.us.empty() || straight.us.empty() || nodeAlone.us.empty() || straightAlone.us.empty()) {
        state.SkipWithError("no answer came whole");
        return;
    }
    state.counters["lost"] = static_cast<double>(node.lost + nodeAlone.lost);
    state.counters["lost_direct"] = static_cast<double>(straight.lost + straightAlone.lost);
    for (int percent : {50, 99}) {
        std::string const p = "_p" + std::to_string(percent) + "_us";
        state.counters["direct" + p] = Percentile(straight.us, percent);
        state.counters["node" + p] = Percentile(node.us, percent);
        state.counters["added" + p] = Percentile(node.us, percent) - Percentile(straight.us, percent);
        state.counters["alone_direct" + p] = Percentile(straightAlone.us, percent);
        state.counters["alone_node" + p] = Percentile(nodeAlone.us, percent);
        state.counters["alone_added" + p] = Percentile(nodeAlone.us, percent) - Percentile(straightAlone.us, percent);
    }
    // Per round, in milliseconds: the engine's service, the reply thread, the
    // HTTP client and Qt's HTTP thread, the benchmark's own client, the server.
    double const rounds = static_cast<double>(state.iterations());
    auto const cpu = [&](char const* name) { return threadMs.count(name) ? threadMs.at(name) / rounds : 0.0; };
    state.counters["cpu_service_ms"] = cpu("Thumbnail");
    state.counters["cpu_reply_ms"] = cpu("ThumbnailReply");
    state.counters["cpu_client_ms"] = cpu("media client") + cpu("QNetworkAccessM");
    state.counters["cpu_bench_ms"] = cpu("gearbox_thumbna");
    state.counters["cpu_fake_ms"] = fakeMs / rounds;
}
BENCHMARK(ThroughTheNode)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
