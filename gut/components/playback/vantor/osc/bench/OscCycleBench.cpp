// The controller's input path sustained: a sender on this host paces 2,000
// datagrams a second ("/zub/msc/fire" with its sequence number) to the
// controller's input port for five seconds; the "OSC" thread's 20 ms cycles
// receive and dispatch them, and each post is stamped as the application
// takes it. Reported: the arrival-to-post latency (sent to posted, which on
// loopback is arrival to posted) at p50 and p99, the share of a core the
// controller took (the process less the sender), and datagrams lost. Beside it, in the same run, the
// same paced datagrams read by a bare recvmmsg loop that stamps each on
// return, with its own latency and core share, and the ratios. The
// controller's log lines are off: they would time the log writer.

#include "playback/vantor/osc/osccontroller.h"

#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "system/messaging/message_types.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Rate = 2000;
constexpr int Seconds = 5;
constexpr int Count = Rate * Seconds;

std::int64_t Nanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double CpuSeconds(int who)
{
    rusage r{};
    ::getrusage(who, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// "/zub/msc/fire" with one integer.
std::string Fire(std::int32_t n)
{
    std::string out("/zub/msc/fire\0\0\0,i\0\0", 20);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(static_cast<std::uint32_t>(n) >> shift & 0xFF));
    return out;
}

// The datagrams paced at the rate, two a millisecond on absolute deadlines;
// each send time kept by its number. Answers the CPU seconds the sending took.
double Send(Net::Address const& address, std::vector<std::int64_t>& sent)
{
    int const fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address.GetHostIp());
    to.sin_port = htons(address.GetHostPort());
    double const cpu = CpuSeconds(RUSAGE_THREAD);
    auto next = Clock::now();
    for (int i = 0; i < Count; ++i) {
        if (i % 2 == 0) {
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
        std::string const datagram = Fire(i);
        sent[static_cast<std::size_t>(i)] = Nanoseconds();
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr const*>(&to), sizeof to);
    }
    ::close(fd);
    return CpuSeconds(RUSAGE_THREAD) - cpu;
}

struct Figures {
    double p50 = 0, p99 = 0, cpu = 0;
    int lost = 0;
};

Figures Summarise(std::vector<std::int64_t> const& sent, std::vector<std::int64_t> const& taken, double cpu,
                  double wall)
{
    std::vector<double> latencies;
    Figures f;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (taken[i] == 0) {
            ++f.lost;
            continue;
        }
        latencies.push_back(static_cast<double>(taken[i] - sent[i]) / 1e6);
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        f.p50 = latencies[latencies.size() / 2];
        f.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
    f.cpu = 100.0 * cpu / wall;
    return f;
}

// The console's application: each macro post is stamped by its number.
class StampingApplication : public testsupport::TestApplication {
public:
    StampingApplication() : TestApplication(L"console") {}
    using TestApplication::Post;
    bool Post(Gut::Message const& message, SystemObjectID) override
    {
        if (message.GetMID() == Gut::MID_PROCESS_MIDI_TRIGGERMACRO_COMMAND && stamps &&
            message.GetData1() < stamps->size())
            (*stamps)[message.GetData1()].store(Nanoseconds(), std::memory_order_relaxed);
        return true;
    }
    std::vector<std::atomic<std::int64_t>>* stamps = nullptr;
};

Net::HostPort FreePort()
{
    int const fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

Figures Controller()
{
    StampingApplication app;
    Net::HostPort const port = FreePort();
    testsupport::CurrentShow show{{1}, {Lumadex::LogicalNodeArray::GetSchema()}};
    auto* console = new Lumadex::ConsoleClient(1);
    console->oscOptions.oscInEnabled = true;
    console->oscOptions.oscInPort = port;
    show.Store(Lumadex::LogicalNodeArray::ArrayId, 1, console);
    show.Open();
    Lumadex::LogicalNodeArray::GetArray()->SetMyNodeId(Lumadex::LogicalNodeId(1));
    ZubNet::Get()->GetAdapter().Initialize();
    pb::OscControllerLogContext();
    testsupport::ScopedLogMask const quiet("PB.OscController", Os::Log::None);

    std::vector<std::atomic<std::int64_t>> stamps(Count);
    app.stamps = &stamps;
    std::vector<std::int64_t> sent(Count);
    pb::OscController controller;
    controller.Initialize();
    if (!controller.UdpInputOpen())
        return {};
    // The process's CPU less the sender's: the "OSC" thread's, with the
    // little the idle threads of the LAN framework take beside it.
    double const cpuBefore = CpuSeconds(RUSAGE_SELF);
    auto const start = Clock::now();
    // The controller binds on the LAN adapter's address, loopback or not.
    double const sending = Send(controller.InputAddress(), sent);
    // The last cycle's worth.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    double const wall = std::chrono::duration<double>(Clock::now() - start).count();
    double const cpu = CpuSeconds(RUSAGE_SELF) - cpuBefore - sending;
    controller.Shutdown();
    app.stamps = nullptr;
    std::vector<std::int64_t> taken(Count);
    for (std::size_t i = 0; i < taken.size(); ++i)
        taken[i] = stamps[i].load();
    return Summarise(sent, taken, cpu, wall);
}

Figures Recvmmsg()
{
    int const fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    timeval wait{0, 100000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::vector<std::int64_t> sent(Count), taken(Count);
    std::atomic<bool> stop{false};
    std::atomic<double> cpu{0};
    std::thread reader([&] {
        double const before = CpuSeconds(RUSAGE_THREAD);
        constexpr unsigned int Batch = 64;
        char buffers[Batch][1472];
        iovec vectors[Batch];
        mmsghdr headers[Batch];
        for (unsigned int i = 0; i < Batch; ++i) {
            vectors[i] = {buffers[i], sizeof buffers[i]};
            headers[i] = {};
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        while (!stop.load()) {
            int const n = ::recvmmsg(fd, headers, Batch, MSG_WAITFORONE, nullptr);
            std::int64_t const now = Nanoseconds();
            for (int i = 0; i < n; ++i) {
                if (headers[i].msg_len < 24)
                    continue;
                auto const* b = reinterpret_cast<unsigned char const*>(buffers[i] + 20);
                std::uint32_t const number =
                    std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
                if (number < taken.size())
                    taken[number] = now;
            }
        }
        cpu.store(CpuSeconds(RUSAGE_THREAD) - before);
    });
    auto const start = Clock::now();
    Send(Net::Address(Net::HostIp(INADDR_LOOPBACK), Net::HostPort(ntohs(address.sin_port))), sent);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    double const wall = std::chrono::duration<double>(Clock::now() - start).count();
    stop.store(true);
    reader.join();
    ::close(fd);
    return Summarise(sent, taken, cpu.load(), wall);
}

void SustainedInput(benchmark::State& state)
{
    Figures gut, reference;
    for (auto _ : state) {
        gut = Controller();
        reference = Recvmmsg();
    }
    state.counters["p50_ms"] = gut.p50;
    state.counters["p99_ms"] = gut.p99;
    state.counters["core_pct"] = gut.cpu;
    state.counters["lost"] = gut.lost;
    state.counters["ref_p50_ms"] = reference.p50;
    state.counters["ref_p99_ms"] = reference.p99;
    state.counters["ref_core_pct"] = reference.cpu;
    state.counters["ref_lost"] = reference.lost;
    state.counters["p99_ratio"] = reference.p99 > 0 ? gut.p99 / reference.p99 : 0;
    state.counters["core_ratio"] = reference.cpu > 0 ? gut.cpu / reference.cpu : 0;
}

} // namespace

BENCHMARK(SustainedInput)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
