// Two cloud nodes on a test LAN, each a node driver in a network namespace
// of its own on one bridge, beside raw sockets between the same two
// namespaces:
// - the delay from a push on one node to the object's dispatch on the
//   other, beside a raw UDP datagram's from one namespace to the other.
//   Both are one-way times on the host's monotonic clock, which every
//   namespace shares: the drivers stamp the object before its push and
//   read the clock in its PostDispatch; the reference sends from this
//   process's thread and receives on another thread blocked in recv. The
//   time is the median of the samples, with p50_us and p99_us as counters;
// - the join of a node to a cloud of 10,000 objects, from its Initialize
//   (which waits 250 ms for announcements) to the end of its Go (a blocking
//   Sync(true) and PostSync; sync_ms counts from the Sync on), its table
//   checked by digest against the holder's, beside the bytes of that
//   SyncAll answer (each record behind its length, then the closing marker)
//   sent over a raw TCP connection and read, the connect included; and the
//   same join beside the floor the protocol sets, those bytes read in lock
//   step with one acknowledgement per record, the round trips SyncAll
//   makes.
// Needs root for the namespaces; skips without.

#include "cloud/cloud.h"

#include "system/qorlib/stream.h"
#include "testsupport/lan/CloudNodes.h"
#include "testsupport/lan/LanSockets.h"
#include "testsupport/lan/LanTopology.h"
#include "testsupport/lan/NodeDrivers.h"
#include "testsupport/system/ByteStream.h"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::DriverLine;
using testsupport::Fds;
using testsupport::LanTopology;
using testsupport::MonotonicMicros;
using testsupport::NodeDrivers;
using testsupport::Readable;
using testsupport::ReceiveAll;
using testsupport::SendAll;
using testsupport::SocketIn;
using namespace std::chrono_literals;

constexpr char const* Port = "6620";
constexpr std::uint16_t RawUdpPort = 6621;
constexpr std::uint16_t RawTcpPort = 6622;
constexpr unsigned int Pusher = 0;
constexpr unsigned int Joiner = 1;
constexpr unsigned int Samples = 400;
constexpr unsigned int IntervalMs = 5;
constexpr unsigned int JoinObjects = 10000;
// The driver's counters: their type, and a body of one 32-bit value.
constexpr std::uint16_t CounterType = 60140;
constexpr unsigned int CounterGroup = 7;

// The two nodes, both in cloud 0, kept for the whole run.
struct CloudLan {
    LanTopology lan{2};
    std::unique_ptr<NodeDrivers> drivers;
    std::string error;
    // The pusher holds the join's objects, and their digest.
    std::string digest;
};

CloudLan& TheLan()
{
    static CloudLan instance;
    static bool const made = [] {
        if (!instance.lan.Error().empty()) {
            instance.error = "no test LAN: " + instance.lan.Error();
            return false;
        }
        instance.drivers = std::make_unique<NodeDrivers>(instance.lan, GUT_NODE_DRIVER);
        instance.error = testsupport::JoinCloudNodes(*instance.drivers, 2, Port);
        return instance.error.empty();
    }();
    (void)made;
    return instance;
}

// p50, p99: the smallest sample that at least that share of them reach.
std::int64_t Percentile(std::vector<std::int64_t> samples, double share)
{
    std::sort(samples.begin(), samples.end());
    auto const rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(samples.size())));
    return samples[std::max<std::size_t>(rank, 1) - 1];
}

void Report(benchmark::State& state, std::vector<std::int64_t> const& micros)
{
    std::int64_t const p50 = Percentile(micros, 0.50);
    state.SetIterationTime(static_cast<double>(p50) * 1e-6);
    state.counters["p50_us"] = static_cast<double>(p50);
    state.counters["p99_us"] = static_cast<double>(Percentile(micros, 0.99));
    state.counters["samples"] = static_cast<double>(micros.size());
}

void Append(std::vector<std::int64_t>& micros, std::string const& list)
{
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t const end = std::min(list.find(',', at), list.size());
        micros.push_back(std::stoll(list.substr(at, end - at)));
        at = end + 1;
    }
}

void LatencyGut(benchmark::State& state)
{
    CloudLan& lan = TheLan();
    if (!lan.error.empty()) {
        state.SkipWithError(lan.error.c_str());
        return;
    }
    NodeDrivers& drivers = *lan.drivers;
    for (auto _ : state) {
        drivers.Ask(Joiner, "delays");
        DriverLine const pushed =
            drivers.Ask(Pusher, "stamp " + std::to_string(Samples) + " " + std::to_string(IntervalMs), 10s);
        if (!pushed.Ok()) {
            state.SkipWithError(pushed.text.c_str());
            return;
        }
        // A push that a newer one overtook is never dispatched: the last
        // counts, so the samples may be fewer.
        std::vector<std::int64_t> micros;
        auto const end = std::chrono::steady_clock::now() + 2s;
        while (micros.size() < Samples && std::chrono::steady_clock::now() < end) {
            Append(micros, drivers.Ask(Joiner, "delays").Field("us"));
            std::this_thread::sleep_for(20ms);
        }
        if (micros.empty()) {
            state.SkipWithError("no push reached the other node");
            return;
        }
        Report(state, micros);
    }
}

void LatencyReference(benchmark::State& state)
{
    CloudLan& lan = TheLan();
    if (!lan.error.empty()) {
        state.SkipWithError(lan.error.c_str());
        return;
    }
    std::string error;
    Fds held;
    int const sender = SocketIn(lan.lan, Pusher, SOCK_DGRAM, error);
    held.fds.push_back(sender);
    int const receiver = error.empty() ? SocketIn(lan.lan, Joiner, SOCK_DGRAM, error) : -1;
    held.fds.push_back(receiver);
    if (!error.empty() || !testsupport::BindSocket(receiver, "0.0.0.0", RawUdpPort)) {
        state.SkipWithError(("raw UDP sockets: " + (error.empty() ? std::strerror(errno) : error)).c_str());
        return;
    }
    sockaddr_in const to = testsupport::SocketAddress(LanTopology::Address(Joiner), RawUdpPort);
    for (auto _ : state) {
        std::vector<std::int64_t> micros;
        micros.reserve(Samples);
        std::thread reading([&] {
            for (unsigned int i = 0; i < Samples && Readable(receiver, 1000); ++i) {
                std::int64_t sent = 0;
                if (::recv(receiver, &sent, sizeof sent, 0) == static_cast<ssize_t>(sizeof sent))
                    micros.push_back(MonotonicMicros() - sent);
            }
        });
        auto const start = std::chrono::steady_clock::now();
        for (unsigned int i = 0; i < Samples; ++i) {
            std::int64_t const sent = MonotonicMicros();
            ::sendto(sender, &sent, sizeof sent, 0, reinterpret_cast<sockaddr const*>(&to), sizeof to);
            std::this_thread::sleep_until(start + std::chrono::milliseconds((i + 1) * IntervalMs));
        }
        reading.join();
        if (micros.empty()) {
            state.SkipWithError("no datagram came");
            return;
        }
        Report(state, micros);
    }
}

void StopJoiner(NodeDrivers& drivers)
{
    drivers.Ask(Joiner, "quit");
    if (drivers.AwaitExit(Joiner, 5s) == -1)
        drivers.Kill(Joiner);
}

// Fills the pusher's table once, alone in the cloud, so that no member's
// retransmission requests still run when the first join begins, and lets
// its packets expire; its digest is what every join must reach.
std::string FillPusher(CloudLan& lan)
{
    if (!lan.digest.empty())
        return {};
    NodeDrivers& drivers = *lan.drivers;
    StopJoiner(drivers);
    DriverLine const pushed = drivers.Ask(Pusher, "push " + std::to_string(JoinObjects) + " 20000", 10s);
    if (!pushed.Ok())
        return pushed.text;
    DriverLine const held = drivers.Ask(Pusher, "digest");
    if (held.Field("objects") != std::to_string(JoinObjects))
        return "the pusher holds " + held.text;
    lan.digest = held.Field("digest");
    // Until they are dropped, the pusher sends its kept packets again to a
    // member that has not acknowledged them, as a joining node has not.
    std::this_thread::sleep_for(std::chrono::milliseconds(cloud::Cloud::KeepMs + 1000));
    return {};
}

// A fresh node joins, each iteration, that has heard the holder before it
// joins; Join and JoinLockStep time their own joins, in whatever order
// the benchmarks run.
void TimeJoins(benchmark::State& state)
{
    CloudLan& lan = TheLan();
    std::string error = lan.error.empty() ? FillPusher(lan) : lan.error;
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    NodeDrivers& drivers = *lan.drivers;
    for (auto _ : state) {
        StopJoiner(drivers);
        error = testsupport::StartNode(drivers, Joiner, Port);
        if (error.empty())
            error = testsupport::AwaitField(drivers, Joiner, "nodes", "count", "2", 5s);
        DriverLine const joined = error.empty() ? drivers.Ask(Joiner, "cloud 0", 30s) : DriverLine{};
        if (error.empty() && !joined.Ok())
            error = joined.text;
        DriverLine const table = error.empty() ? drivers.Ask(Joiner, "digest") : DriverLine{};
        if (error.empty() && table.Field("digest") != lan.digest)
            error = "the joined table differs: " + table.text;
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        double const seconds = std::stod(joined.Field("join_us")) * 1e-6;
        state.SetIterationTime(seconds);
        state.counters["join_ms"] = seconds * 1e3;
        // Without Initialize's wait for the members' announcements.
        state.counters["sync_ms"] = std::stod(joined.Field("sync_us")) * 1e-3;
    }
    state.counters["objects"] = JoinObjects;
}

// What a SyncAll answer of the driver's counters carries: per object a
// message of the marker 0 and the object's record, then one of the marker
// 1; each message behind its 32-bit big-endian length. The answer's
// messages, in order.
std::vector<std::vector<std::uint8_t>> SyncAnswer(unsigned int objects)
{
    class Counter : public cloud::Object {
    public:
        explicit Counter(cloud::Cloud* owner) : cloud::Object(owner, CounterGroup, CounterType) {}
        void Read(qor::istream& stream) override { stream >> value; }
        void Write(qor::ostream& stream) const override { stream << value; }
        std::int32_t value = 0;
    };
    cloud::Cloud cloud;
    std::vector<std::vector<std::uint8_t>> answer;
    auto message = [&answer](std::vector<std::uint8_t> const& body) {
        auto const n = static_cast<std::uint32_t>(body.size());
        answer.push_back({std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
        answer.back().insert(answer.back().end(), body.begin(), body.end());
    };
    for (unsigned int i = 0; i < objects; ++i) {
        Counter counter(&cloud);
        counter.guid = cloud::Guid(Gut::DeviceId(), i);
        counter.time = 2000;
        counter.value = static_cast<std::int32_t>(i);
        std::uint8_t const more = 0;
        testsupport::ByteStream record({more});
        cloud.Store().EmitObject(record, counter, nullptr);
        message(record.Bytes());
    }
    message({1});
    return answer;
}

// One raw answer from the pusher's namespace to a new connection from the
// joiner's, after a one-byte request: the messages in one stream, or, in
// lock step as SyncAll goes, each record's message answered by a one-byte
// message before the next is sent. The seconds from the connect to the last
// byte read, or a negative number when the answer did not arrive whole.
double RawAnswer(CloudLan& lan, int listening, std::vector<std::vector<std::uint8_t>> const& messages, bool lockStep)
{
    std::string error;
    int const client = SocketIn(lan.lan, Joiner, SOCK_STREAM, error);
    if (client < 0)
        return -1;
    std::vector<std::uint8_t> whole;
    for (auto const& message : messages)
        whole.insert(whole.end(), message.begin(), message.end());
    std::uint8_t const ack[5] = {0, 0, 0, 1, 1};
    std::atomic<bool> served{false};
    std::thread serving([&] {
        if (!Readable(listening, 5000))
            return;
        int const peer = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return;
        std::uint8_t request = 0;
        bool ok = ReceiveAll(peer, &request, 1);
        if (ok && !lockStep)
            ok = SendAll(peer, whole.data(), whole.size());
        for (std::size_t i = 0; ok && lockStep && i < messages.size(); ++i) {
            std::uint8_t answer[5];
            ok = SendAll(peer, messages[i].data(), messages[i].size()) &&
                 (i + 1 == messages.size() || ReceiveAll(peer, answer, sizeof answer));
        }
        served = ok;
        ::close(peer);
    });
    sockaddr_in const to = testsupport::SocketAddress(LanTopology::Address(Pusher), RawTcpPort);
    std::vector<std::uint8_t> received(whole.size());
    auto const start = std::chrono::steady_clock::now();
    std::uint8_t const request = cloud::packet::SyncAll;
    bool ok = ::connect(client, reinterpret_cast<sockaddr const*>(&to), sizeof to) == 0 && SendAll(client, &request, 1);
    if (ok && !lockStep)
        ok = ReceiveAll(client, received.data(), received.size());
    std::size_t at = 0;
    for (std::size_t i = 0; ok && lockStep && i < messages.size(); ++i) {
        ok = ReceiveAll(client, received.data() + at, messages[i].size()) &&
             (i + 1 == messages.size() || SendAll(client, ack, sizeof ack));
        at += messages[i].size();
    }
    auto const took = std::chrono::steady_clock::now() - start;
    ::close(client);
    serving.join();
    if (!ok || !served || received != whole)
        return -1;
    return std::chrono::duration<double>(took).count();
}

// The SyncAll answer's bytes over a raw TCP connection: in one stream, or in
// lock step, one acknowledgement per record.
void RawJoin(benchmark::State& state, bool lockStep)
{
    CloudLan& lan = TheLan();
    if (!lan.error.empty()) {
        state.SkipWithError(lan.error.c_str());
        return;
    }
    std::vector<std::vector<std::uint8_t>> const messages = SyncAnswer(JoinObjects);
    std::size_t bytes = 0;
    for (auto const& message : messages)
        bytes += message.size();
    std::string error;
    Fds held;
    int const listening = SocketIn(lan.lan, Pusher, SOCK_STREAM, error);
    held.fds.push_back(listening);
    if (!error.empty() || !testsupport::BindSocket(listening, LanTopology::Address(Pusher), RawTcpPort) ||
        ::listen(listening, 1) != 0) {
        state.SkipWithError(("raw TCP listener: " + (error.empty() ? std::strerror(errno) : error)).c_str());
        return;
    }
    for (auto _ : state) {
        double const seconds = RawAnswer(lan, listening, messages, lockStep);
        if (seconds < 0) {
            state.SkipWithError("the raw answer did not arrive whole");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["join_ms"] = seconds * 1e3;
    }
    state.counters["objects"] = JoinObjects;
    state.counters["bytes"] = static_cast<double>(bytes);
}

void JoinReference(benchmark::State& state)
{
    RawJoin(state, false);
}
void JoinLockStepReference(benchmark::State& state)
{
    RawJoin(state, true);
}

} // namespace

// One sample set, or one join, per repetition: run with --benchmark_repetitions.
BENCHMARK(TimeJoins)->Name("Join/gut")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(JoinReference)->Name("Join/reference")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TimeJoins)->Name("JoinLockStep/gut")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(JoinLockStepReference)
    ->Name("JoinLockStep/reference")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LatencyGut)->Name("PushToRemote/gut")->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(LatencyReference)
    ->Name("PushToRemote/reference")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
