/*
 * Each of the two benchmarks forks an echo child, exchanges one message at a time with it and
 * reports the median and the 99th percentile of the one-way latency that the child measured. A
 * 64-bit nanosecond value travels split over a message's two data words: the posting time on the
 * way out, the latency on the way back. Both share the stamping, answering and reporting code, so
 * they differ in the transport. After its loop the parent tells the child to stop, waits for it
 * and only then reports.
 */
#include "system/console/gutconsoleapplication.h"
#include "system/messaging/gutmessagequeue.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Local messages between two processes, a ping-pong of one message each way:
// the launcher's queue posts to a console application in a child process,
// whose loop routes it to a filter that posts it back. Each message carries
// the time it was posted; the child's filter answers how long it took to
// reach it, the post-to-handler latency. Beside it, the same exchange over
// plain UDP sockets on loopback with the same 12 bytes.

std::uint64_t NowNs()
{
    timespec now{};
    // The monotonic clock is common to the processes of a machine, so the child can subtract a
    // stamp that the parent took.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

Gut::Message Stamped()
{
    std::uint64_t const now = NowNs();
    // Data 1 takes the low half and data 2 the high half: 0x0000000500000007 is sent as 7 and 5.
    return Gut::Message(Gut::MID_FUNCTIONAL, static_cast<std::uint32_t>(now), static_cast<std::uint32_t>(now >> 32));
}

// The latency of a stamped message that has just arrived, as its answer.
Gut::Message Answer(Gut::Message const& stamped)
{
    // Widened before the shift, because shifting a 32-bit value by 32 bits is undefined.
    std::uint64_t const sent = (std::uint64_t{stamped.GetData2()} << 32) | stamped.GetData1();
    std::uint64_t const latency = NowNs() - sent;
    return Gut::Message(Gut::MID_FUNCTIONAL, static_cast<std::uint32_t>(latency),
                        static_cast<std::uint32_t>(latency >> 32));
}

std::uint64_t Latency(Gut::Message const& answer)
{
    return (std::uint64_t{answer.GetData2()} << 32) | answer.GetData1();
}

void Report(benchmark::State& state, std::vector<std::uint64_t>& latencies)
{
    // One message each way makes two items per iteration.
    state.SetItemsProcessed(state.iterations() * 2);
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    // With 200 sorted samples the indexes are 100 and 198. The integer division keeps both below
    // the size for any non-empty vector. Dividing by 1000 turns nanoseconds into microseconds.
    state.counters["p50_us"] = static_cast<double>(latencies[latencies.size() / 2]) / 1000.0;
    state.counters["p99_us"] = static_cast<double>(latencies[latencies.size() * 99 / 100]) / 1000.0;
}

bool EchoToLauncher(Gut::Message const& message)
{
    // A message of another kind is declined and goes on to the application's own handling, which
    // the closing system event needs.
    return message.GetMID() == Gut::MID_FUNCTIONAL && Os::Post(Answer(message), Launcher);
}

void BM_LocalMessages_gut(benchmark::State& state)
{
    testsupport::ScopedSharedMemoryPrefix const prefix;
    testsupport::ApplicationSandbox const sandbox;
    // Opened before the fork, since the child's application posts its start notice here from its
    // constructor.
    Gut::MessageQueue launcher(Launcher, 0, L"launcher");
    pid_t const child = ::fork();
    if (child == 0) {
        int code = 1;
        {
            // Scoped so that the destructor runs, and posts its end notice, before _exit, which
            // would skip it.
            GutConsoleApplication app(L"bench", 0, nullptr, Desktop, 0, false);
            app.InstallMessageFilter(&EchoToLauncher);
            code = app.Run();
        }
        _exit(code);
    }
    // The child is ready once its start notice arrives.
    Gut::Message message;
    if (child < 0 || !launcher.GetGutMessage(message, 10000) || message.GetMID() != Gut::MID_SYSTEM_EVENT) {
        state.SkipWithError("the child did not start");
        return;
    }
    std::vector<std::uint64_t> latencies;
    // Room for 1048576 samples, so that up to there no reallocation falls into the timed loop.
    latencies.reserve(1 << 20);
    for (auto _ : state) {
        if (!launcher.PostGutMessage(Stamped(), Desktop) || !launcher.GetGutMessage(message, 1000)) {
            state.SkipWithError("lost a message");
            break;
        }
        latencies.push_back(Latency(message));
    }
    // The low half is 0, the QuitRequest code. It is sent after a lost message as well, because
    // the waitpid below blocks until the child ends.
    launcher.PostGutMessage(Gut::Message(Gut::MID_SYSTEM_EVENT, Desktop << 16, 0), Desktop);
    if (::waitpid(child, nullptr, 0) != child)
        ::kill(child, SIGKILL);
    Report(state, latencies);
}
// Wall time, because this process spends much of a round trip blocked, which its CPU time would
// leave out.
BENCHMARK(BM_LocalMessages_gut)->Name("LocalMessages/gut")->UseRealTime();

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

int BoundSocket()
{
    int const fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port, which PortOf reads back.
    sockaddr_in const address = Loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address);
    return fd;
}

std::uint16_t PortOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Answers each datagram to its sender until an empty one comes.
int RawEchoChild(int fd)
{
    for (;;) {
        Gut::Message message;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t const got = ::recvfrom(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // An empty datagram yields 0 and an error yields -1; either ends the child.
        if (got <= 0)
            return 0;
        Gut::Message const answer = Answer(message);
        ::sendto(fd, &answer, sizeof answer, 0, reinterpret_cast<sockaddr const*>(&from), length);
    }
}

void BM_LocalMessages_reference(benchmark::State& state)
{
    // Bound before the fork: the child inherits it, and a datagram sent before the child first
    // reads waits in the socket. No start notice is needed.
    int const echo = BoundSocket();
    sockaddr_in const to = Loopback(PortOf(echo));
    pid_t const child = ::fork();
    if (child == 0)
        _exit(RawEchoChild(echo));
    ::close(echo);
    int const fd = BoundSocket();
    std::vector<std::uint64_t> latencies;
    latencies.reserve(1 << 20);
    for (auto _ : state) {
        Gut::Message const stamped = Stamped();
        Gut::Message answer;
        pollfd ready{fd, POLLIN, 0};
        // A full send, at most a second's wait for the answer, then a receive that finds it ready.
        // A short transfer counts as a loss too.
        if (::sendto(fd, &stamped, sizeof stamped, 0, reinterpret_cast<sockaddr const*>(&to), sizeof to) !=
                static_cast<ssize_t>(sizeof stamped) ||
            ::poll(&ready, 1, 1000) != 1 ||
            ::recv(fd, &answer, sizeof answer, 0) != static_cast<ssize_t>(sizeof answer)) {
            state.SkipWithError("lost a message");
            break;
        }
        latencies.push_back(Latency(answer));
    }
    ::sendto(fd, nullptr, 0, 0, reinterpret_cast<sockaddr const*>(&to), sizeof to);
    ::close(fd);
    if (::waitpid(child, nullptr, 0) != child)
        ::kill(child, SIGKILL);
    Report(state, latencies);
}
BENCHMARK(BM_LocalMessages_reference)->Name("LocalMessages/reference")->UseRealTime();

} // namespace
