// Object databases on a test LAN, each a node driver in a network namespace
// of its own on one bridge, beside plain sockets between the same
// namespaces:
// - commit to push: a client commits one changed object every 10 ms; the
//   time from the start of each commit to its arrival in the arrays of the
//   last of 16 subscribed clients (through the active server), beside one
//   raw UDP datagram from the committer's namespace to each of the 16
//   clients' namespaces, to the last arrival (PushToSixteen); the same with
//   the first client pushed to stopped, over the other 15 (PushOneStopped);
//   past its queue's bound, it goes on and the server has it fetch its
//   arrays again. Each run first waits for 16 subscribers whose arrays are
//   the server's, so that it counts on no run before it.
//   One-way times on the host's monotonic clock, which every namespace
//   shares. The time is the median of the commits' last arrivals, with
//   p50_us and p99_us as counters, and the committer's time from each
//   commit's start to its answer as commit_p50_us and commit_p99_us;
// - a client's join to a show of 50,000 cached objects (labels of 64
//   bytes): its Open, discovery (about 500 ms of it) and InitObjects of
//   every array included, its cache checked by digest against the server's,
//   beside the bytes of those objects' binary form over a raw TCP
//   connection, the connect included (Join);
// - a new backup's open with the same show on its active server: discovery,
//   the id maps and a copy of every datastore, one message per object with
//   its pauses, its cache checked by digest, beside the same objects' bytes
//   and a message head per object over a raw TCP connection (Resync).
// Needs root for the namespaces; skips without.

#include "testsupport/lan/CloudNodes.h"
#include "testsupport/lan/DatabaseNodes.h"
#include "testsupport/lan/LanSockets.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::DatabaseNodes;
using testsupport::DriverLine;
using testsupport::Fds;
using testsupport::LanTopology;
using testsupport::MonotonicMicros;
using namespace std::chrono_literals;

constexpr char const* Port = "6630";
constexpr std::uint16_t RawUdpPort = 6631;
constexpr std::uint16_t RawTcpPort = 6632;
constexpr auto Limit = 60s;

// The push LAN: the server, the committer and 16 subscribed clients.
constexpr unsigned int Committer = 1;
constexpr unsigned int FirstClient = 2;
constexpr unsigned int Clients = 16;
constexpr unsigned int Samples = 400;
constexpr unsigned int IntervalMs = 10;

// The show LAN: its server, a joining client and a new backup.
constexpr unsigned int Joiner = 1;
constexpr unsigned int Backup = 2;
constexpr unsigned int ShowObjects = 50000;
constexpr unsigned int LabelBytes = 64;
// A sync reply's head before the object: its length, code and object id.
constexpr unsigned int SyncHead = 4 + 2 + 4;

struct Lan {
    std::unique_ptr<DatabaseNodes> nodes;
    std::string error;
};

// The push LAN, made on first use: every client holds the stamped object.
struct PushLan : Lan {
    std::string object;
};

// Every client subscribed at the server and holding its arrays.
std::string Settled(PushLan& lan)
{
    std::string const error =
        testsupport::AwaitField(lan.nodes->Drivers(), 0, "dbsubs", "clients", std::to_string(1 + Clients), Limit);
    if (!error.empty())
        return error;
    std::vector<unsigned int> all;
    for (unsigned int node = 0; node < FirstClient + Clients; ++node)
        all.push_back(node);
    return lan.nodes->AwaitAlike(all, "dbdigest cached", "digest", Limit);
}

PushLan& ThePushLan()
{
    static PushLan lan;
    static bool const made = [] {
        lan.nodes = std::make_unique<DatabaseNodes>(FirstClient + Clients, GUT_NODE_DRIVER, Port);
        if (!lan.nodes->Error().empty()) {
            lan.error = "no test LAN: " + lan.nodes->Error();
            return false;
        }
        lan.error = lan.nodes->Open(1, 1 + Clients, Limit);
        DriverLine const added =
            lan.error.empty() ? lan.nodes->Drivers().Ask(Committer, "dbadd cached 0") : DriverLine{};
        lan.object = added.Field("id");
        if (lan.error.empty() && lan.object.empty())
            lan.error = added.text;
        if (lan.error.empty())
            lan.error = Settled(lan);
        return lan.error.empty();
    }();
    (void)made;
    return lan;
}

// The show LAN, made on first use: the server holds the show.
struct ShowLan : Lan {
    std::string digest;
    std::size_t bytes = 0;
};

ShowLan& TheShowLan()
{
    static ShowLan lan;
    static bool const made = [] {
        lan.nodes = std::make_unique<DatabaseNodes>(3, GUT_NODE_DRIVER, Port);
        if (!lan.nodes->Error().empty()) {
            lan.error = "no test LAN: " + lan.nodes->Error();
            return false;
        }
        testsupport::NodeDrivers& drivers = lan.nodes->Drivers();
        lan.error = lan.nodes->OpenServer(0);
        DriverLine const filled = lan.error.empty() ? drivers.Ask(0,
                                                                  "dbfill cached " + std::to_string(ShowObjects) + " " +
                                                                      std::to_string(LabelBytes) + " 500",
                                                                  Limit)
                                                    : DriverLine{};
        if (lan.error.empty() && !filled.Ok())
            lan.error = filled.text;
        // On disk before a backup copies them: a datastore holds what it
        // committed, one flushed file after another, slowly on a busy disk.
        std::string const commits = lan.error.empty() ? drivers.Ask(0, "dbpersisted").Field("returned") : "";
        if (lan.error.empty())
            lan.error = testsupport::AwaitField(drivers, 0, "dbpersisted", "upto", commits, 1200s);
        DriverLine const held = lan.error.empty() ? drivers.Ask(0, "dbdigest cached") : DriverLine{};
        lan.digest = held.Field("digest");
        lan.bytes = held.Field("bytes").empty() ? 0 : std::stoul(held.Field("bytes"));
        if (lan.error.empty() && held.Field("objects") != std::to_string(ShowObjects))
            lan.error = "the server holds " + held.text;
        return lan.error.empty();
    }();
    (void)made;
    return lan;
}

// p50, p99: the smallest sample that at least that share of them reach.
std::int64_t Percentile(std::vector<std::int64_t> samples, double share)
{
    std::sort(samples.begin(), samples.end());
    auto const rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(samples.size())));
    return samples[std::max<std::size_t>(rank, 1) - 1];
}

void Report(benchmark::State& state, std::vector<std::int64_t> const& micros, std::size_t expected)
{
    std::int64_t const p50 = Percentile(micros, 0.50);
    state.SetIterationTime(static_cast<double>(p50) * 1e-6);
    state.counters["p50_us"] = static_cast<double>(p50);
    state.counters["p99_us"] = static_cast<double>(Percentile(micros, 0.99));
    state.counters["samples"] = static_cast<double>(micros.size());
    state.counters["missed"] = static_cast<double>(expected - micros.size());
}

// The commits the clients all heard: per commit, its last arrival.
std::vector<std::int64_t> LastArrivals(std::map<std::int64_t, std::vector<std::int64_t>> const& heard,
                                       std::size_t clients)
{
    std::vector<std::int64_t> last;
    for (auto const& [stamp, delays] : heard)
        if (delays.size() == clients)
            last.push_back(*std::max_element(delays.begin(), delays.end()));
    return last;
}

// The committer's stamped commits as the clients from `first` on heard them.
void PushTo(benchmark::State& state, unsigned int first)
{
    PushLan& lan = ThePushLan();
    if (!lan.error.empty()) {
        state.SkipWithError(lan.error.c_str());
        return;
    }
    testsupport::NodeDrivers& drivers = lan.nodes->Drivers();
    bool const stopped = first > FirstClient;
    for (auto _ : state) {
        // A run before this one may have left a client fetching its arrays.
        std::string const unsettled = Settled(lan);
        if (!unsettled.empty()) {
            state.SkipWithError(("not every client subscribed and alike: " + unsettled).c_str());
            return;
        }
        for (unsigned int client = first; client < FirstClient + Clients; ++client)
            drivers.Ask(client, "dbdelays");
        if (stopped && !drivers.Signal(FirstClient, SIGSTOP)) {
            state.SkipWithError("the client could not be stopped");
            return;
        }
        DriverLine const sent = drivers.Ask(
            Committer,
            "dbstamp cached " + lan.object + " " + std::to_string(Samples) + " " + std::to_string(IntervalMs), Limit);
        // The last pushes settle.
        std::this_thread::sleep_for(500ms);
        std::map<std::int64_t, std::vector<std::int64_t>> heard;
        for (unsigned int client = first; client < FirstClient + Clients; ++client)
            for (std::string const& entry : DatabaseNodes::Split(drivers.Ask(client, "dbdelays").Field("us"), ',')) {
                std::size_t const colon = entry.find(':');
                heard[std::stoll(entry.substr(0, colon))].push_back(std::stoll(entry.substr(colon + 1)));
            }
        if (stopped) {
            drivers.Signal(FirstClient, SIGCONT);
            // Its queue passed the bound: the server has it fetch its arrays
            // again, within the limit.
            std::string const error = Settled(lan);
            if (!error.empty()) {
                state.SkipWithError(error.c_str());
                return;
            }
        }
        std::vector<std::int64_t> const last = LastArrivals(heard, FirstClient + Clients - first);
        if (!sent.Ok() || last.empty()) {
            state.SkipWithError(sent.Ok() ? "no commit reached every client" : sent.text.c_str());
            return;
        }
        Report(state, last, std::stoul(sent.Field("sent")));
        std::vector<std::int64_t> answered;
        for (std::string const& micros : DatabaseNodes::Split(sent.Field("us"), ','))
            answered.push_back(std::stoll(micros));
        if (!answered.empty()) {
            state.counters["commit_p50_us"] = static_cast<double>(Percentile(answered, 0.50));
            state.counters["commit_p99_us"] = static_cast<double>(Percentile(answered, 0.99));
        }
    }
}

void PushToSixteenGut(benchmark::State& state)
{
    PushTo(state, FirstClient);
}
void PushOneStoppedGut(benchmark::State& state)
{
    PushTo(state, FirstClient + 1);
}

// One datagram from the committer's namespace to each client's from
// `first` on, in turn, per sample; the last arrival of each.
void RawPushTo(benchmark::State& state, unsigned int first)
{
    PushLan& lan = ThePushLan();
    if (!lan.error.empty()) {
        state.SkipWithError(lan.error.c_str());
        return;
    }
    LanTopology& topology = lan.nodes->Topology();
    std::string error;
    Fds held;
    int const sender = testsupport::SocketIn(topology, Committer, SOCK_DGRAM, error);
    held.fds.push_back(sender);
    std::vector<int> receivers;
    for (unsigned int client = first; error.empty() && client < FirstClient + Clients; ++client) {
        int const fd = testsupport::SocketIn(topology, client, SOCK_DGRAM, error);
        held.fds.push_back(fd);
        receivers.push_back(fd);
        if (error.empty() && !testsupport::BindSocket(fd, "0.0.0.0", RawUdpPort))
            error = std::string("bind: ") + std::strerror(errno);
    }
    if (!error.empty()) {
        state.SkipWithError(("raw UDP sockets: " + error).c_str());
        return;
    }
    for (auto _ : state) {
        std::mutex lock;
        std::map<std::int64_t, std::vector<std::int64_t>> heard;
        std::vector<std::thread> reading;
        for (int fd : receivers)
            reading.emplace_back([&, fd] {
                for (unsigned int i = 0; i < Samples && testsupport::Readable(fd, 1000); ++i) {
                    std::int64_t sent = 0;
                    if (::recv(fd, &sent, sizeof sent, 0) != static_cast<ssize_t>(sizeof sent))
                        continue;
                    std::int64_t const delay = MonotonicMicros() - sent;
                    std::lock_guard<std::mutex> hold(lock);
                    heard[sent].push_back(delay);
                }
            });
        auto const start = std::chrono::steady_clock::now();
        for (unsigned int i = 0; i < Samples; ++i) {
            std::int64_t const sent = MonotonicMicros();
            for (unsigned int client = first; client < FirstClient + Clients; ++client) {
                sockaddr_in const to = testsupport::SocketAddress(LanTopology::Address(client), RawUdpPort);
                ::sendto(sender, &sent, sizeof sent, 0, reinterpret_cast<sockaddr const*>(&to), sizeof to);
            }
            std::this_thread::sleep_until(start + std::chrono::milliseconds((i + 1) * IntervalMs));
        }
        for (std::thread& thread : reading)
            thread.join();
        std::vector<std::int64_t> const last = LastArrivals(heard, receivers.size());
        if (last.empty()) {
            state.SkipWithError("no datagram reached every namespace");
            return;
        }
        Report(state, last, Samples);
    }
}

void PushToSixteenReference(benchmark::State& state)
{
    RawPushTo(state, FirstClient);
}
void PushOneStoppedReference(benchmark::State& state)
{
    RawPushTo(state, FirstClient + 1);
}

// A fresh driver on the node, its database made by `make` and opened: the
// milliseconds the open took, or a negative number with `error` set. Its
// cache must reach the server's.
double OpenFresh(ShowLan& lan, unsigned int node, std::string const& make, std::string& error)
{
    testsupport::NodeDrivers& drivers = lan.nodes->Drivers();
    drivers.Ask(node, "quit");
    if (drivers.AwaitExit(node, 5s) == -1)
        drivers.Kill(node);
    std::error_code ignored;
    std::filesystem::remove_all(lan.nodes->Directory(node), ignored);
    error = lan.nodes->Start(node);
    DriverLine const made = error.empty() ? drivers.Ask(node, make) : DriverLine{};
    if (error.empty() && !made.Ok())
        error = made.text;
    // A backup's copy of a large show may take minutes where the disk is slow.
    DriverLine const opened = error.empty() ? drivers.Ask(node, "dbopen", 600s) : DriverLine{};
    if (error.empty() && !opened.Ok())
        error = opened.text;
    DriverLine const cache = error.empty() ? drivers.Ask(node, "dbdigest cached", Limit) : DriverLine{};
    if (error.empty() && cache.Field("digest") != lan.digest)
        error = "the cache differs from the server's: " + cache.text;
    return error.empty() ? std::stod(opened.Field("ms")) : -1;
}

void JoinGut(benchmark::State& state)
{
    ShowLan& lan = TheShowLan();
    std::string error = lan.error;
    for (auto _ : state) {
        double const ms = error.empty() ? OpenFresh(lan, Joiner, "dbclient 7", error) : -1;
        if (ms < 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(ms * 1e-3);
        state.counters["join_ms"] = ms;
    }
    state.counters["objects"] = ShowObjects;
}

void ResyncGut(benchmark::State& state)
{
    ShowLan& lan = TheShowLan();
    std::string error = lan.error;
    for (auto _ : state) {
        double const ms =
            error.empty() ? OpenFresh(lan, Backup, "dbserver 7 " + lan.nodes->Directory(Backup), error) : -1;
        if (ms < 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(ms * 1e-3);
        state.counters["open_ms"] = ms;
    }
    state.counters["objects"] = ShowObjects;
}

// `bytes` from the server's namespace to a new connection from the node's,
// after a one-byte request: the seconds from the connect to the last byte
// read, or a negative number when they did not arrive whole.
double RawStream(ShowLan& lan, unsigned int node, int listening, std::size_t bytes)
{
    std::string error;
    int const client = testsupport::SocketIn(lan.nodes->Topology(), node, SOCK_STREAM, error);
    if (client < 0)
        return -1;
    Fds held;
    held.fds.push_back(client);
    std::vector<std::uint8_t> const sent(bytes, 0x5A);
    std::atomic<bool> served{false};
    std::thread serving([&] {
        if (!testsupport::Readable(listening, 5000))
            return;
        int const peer = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return;
        std::uint8_t request = 0;
        served = testsupport::ReceiveAll(peer, &request, 1) && testsupport::SendAll(peer, sent.data(), sent.size());
        ::close(peer);
    });
    sockaddr_in const to = testsupport::SocketAddress(LanTopology::Address(0), RawTcpPort);
    std::vector<std::uint8_t> received(bytes);
    auto const start = std::chrono::steady_clock::now();
    std::uint8_t const request = 1;
    bool const ok = ::connect(client, reinterpret_cast<sockaddr const*>(&to), sizeof to) == 0 &&
                    testsupport::SendAll(client, &request, 1) &&
                    testsupport::ReceiveAll(client, received.data(), received.size());
    auto const took = std::chrono::steady_clock::now() - start;
    serving.join();
    return ok && served && received == sent ? std::chrono::duration<double>(took).count() : -1;
}

void RawShow(benchmark::State& state, unsigned int node, std::size_t bytes)
{
    ShowLan& lan = TheShowLan();
    if (!lan.error.empty()) {
        state.SkipWithError(lan.error.c_str());
        return;
    }
    std::string error;
    Fds held;
    int const listening = testsupport::SocketIn(lan.nodes->Topology(), 0, SOCK_STREAM, error);
    held.fds.push_back(listening);
    if (!error.empty() || !testsupport::BindSocket(listening, LanTopology::Address(0), RawTcpPort) ||
        ::listen(listening, 1) != 0) {
        state.SkipWithError(("raw TCP listener: " + (error.empty() ? std::strerror(errno) : error)).c_str());
        return;
    }
    for (auto _ : state) {
        double const seconds = RawStream(lan, node, listening, bytes);
        if (seconds < 0) {
            state.SkipWithError("the raw bytes did not arrive whole");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["ms"] = seconds * 1e3;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void JoinReference(benchmark::State& state)
{
    RawShow(state, Joiner, TheShowLan().bytes);
}
void ResyncReference(benchmark::State& state)
{
    RawShow(state, Backup, TheShowLan().bytes + std::size_t{ShowObjects} * SyncHead);
}

} // namespace

BENCHMARK(PushToSixteenGut)->Name("PushToSixteen/gut")->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PushToSixteenReference)
    ->Name("PushToSixteen/reference")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(PushOneStoppedGut)->Name("PushOneStopped/gut")->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PushOneStoppedReference)
    ->Name("PushOneStopped/reference")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(JoinGut)->Name("Join/gut")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(JoinReference)->Name("Join/reference")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ResyncGut)->Name("Resync/gut")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ResyncReference)->Name("Resync/reference")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
