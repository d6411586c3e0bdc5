// The cost of one forwarded log line on the thread that logs it: the writer
// builds the datagram and sends it to the log group, alone and behind the log
// manager, beside a plain sendto of the same bytes from a socket of its own.
// All run in a network namespace of the benchmark's own, whose loopback
// carries the group.

#include "zublog/zublog.h"
#include "zublog/zublog_signal.h"
#include "zublog/zublog_writer.h"

#include "system/net/udpstream.h"
#include "system/os/oslogmanager.h"
#include "testsupport/system/NetNamespace.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t Port = 6652;
// Derived from the port as the framework's own group is, so the reference sends where the writer
// does. In host byte order, hence the htonl further down.
constexpr Net::HostIp Group = ZubNet::Framework::MulticastBase(Port) + ZubLog::LogLineGroupOffset;

char const* const Process = "zublog_bench";
char const* const Thread = "Main";
char const* const File = "zublog_config_manager.cpp";
char const* const Function = "bool ZubLog::ConfigManager::Fetch(ZubNet::TcpStream&, const Gut::Guid&) const";
char const* const Text = "Receive failure from Desktop-1-001b210a0b0c";
constexpr unsigned int Line = 88;

Os::Log::Context const& BenchContext()
{
    static Os::Log::Context const context("ZubLogBench", Os::Log::All);
    return context;
}

void Skip(benchmark::State& state, std::string const& why)
{
    state.SkipWithError(why.c_str());
}

void ForwardedLineGut(benchmark::State& state)
{
    // Two kinds of failure are kept apart: this one is set inside the namespace, while the
    // returned error says that the namespace itself could not be had. Both are reported only after
    // the lambda has ended.
    std::string failure;
    std::string const error = testsupport::RunInNetNamespace([&] {
        ZubNet::Framework lan;
        if (!lan.Initialize(Port)) {
            failure = "the LAN framework did not start";
            return;
        }
        ZubLog::Writer writer("ZubLogBench", lan);
        Os::Log::Context const& context = BenchContext();
        unsigned int sequence = 0;
        // Timing starts with the loop, so starting the framework and building the writer stay out
        // of the figure.
        for (auto _ : state) {
            if (!writer.WriteLog(++sequence, context, Os::Log::Error, 1, Process, 1, Thread, File, Function, Line, Text,
                                 static_cast<unsigned int>(std::strlen(Text)))) {
                failure = "a line was not sent";
                // Leaves the loop but still shuts the framework down. Google Benchmark accepts a
                // loop left early only if the run is marked by SkipWithError, which Skip does at
                // the end.
                break;
            }
        }
        lan.Shutdown();
    });
    if (!error.empty())
        Skip(state, "no network namespace: " + error);
    else if (!failure.empty())
        Skip(state, failure);
}

// The whole way of a line on the logging thread: the log manager hands it to
// the service's writer, the only one on for this thread.
void LoggedLineGut(benchmark::State& state)
{
    std::string failure;
    std::string const error = testsupport::RunInNetNamespace([&] {
        ZubNet::Framework lan;
        ZubLog::Framework service(lan);
        // The order matters: the service stands on the LAN framework, and is not started when that
        // fails.
        if (!lan.Initialize(Port) || !service.Initialize()) {
            failure = "the log service did not start";
            return;
        }
        Os::Log::Manager& manager = *Os::Log::Manager::Get();
        // With this writer on, each line would also pay for the system log and the figure would no
        // longer be that of forwarding.
        manager.DisableWriter("SysLog");
        Os::Log::Context const& context = BenchContext();
        unsigned int const length = static_cast<unsigned int>(std::strlen(Text));
        for (auto _ : state) {
            if (!manager.WriteLog(context, Os::Log::Error, File, Function, Line, Text, length)) {
                failure = "a line was not sent";
                break;
            }
        }
        // The manager outlives this function, so the writer is switched on again for whatever logs
        // next; a failed line breaks out of the loop and passes here too.
        manager.EnableWriter("SysLog");
        // Stopped before the framework it sends through.
        service.Shutdown();
        lan.Shutdown();
    });
    if (!error.empty())
        Skip(state, "no network namespace: " + error);
    else if (!failure.empty())
        Skip(state, failure);
}

void ForwardedLineReference(benchmark::State& state)
{
    // The bytes the writer sends for the same line, built once.
    Net::UdpStream out;
    out.oflush();
    // A made-up sender: no framework runs in this benchmark to supply one.
    Gut::Guid const sender(3, 1, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0, 0x1b, 0x21, 0x0a, 0x0b, 0x0c}));
    // Sequence 1 and time 0 stay fixed, so every iteration sends identical bytes and none of the
    // cost of building them is measured.
    ZubLog::WriteLine(out, ZubNet::Message::Header(ZubLog::LogLineType, sender),
                      ZubLog::Line{1, 0, "ZubLogBench", Os::Log::Error, Process, Thread, Function, File, Line, Text});
    std::vector<std::uint8_t> datagram;
    for (int i = 0; i < out.osize(); ++i)
        datagram.push_back(out.At(static_cast<unsigned int>(i)));

    std::string failure;
    std::string const error = testsupport::RunInNetNamespace([&] {
        int const fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        // The port stays 0 from the initialiser, which lets the kernel choose one; binding to
        // loopback gives the datagrams a loopback source address.
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(Port);
        to.sin_addr.s_addr = htonl(Group);
        // The bind is not tried on a descriptor that failed to open.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            failure = "no socket";
        } else {
            for (auto _ : state) {
                // The size is cast to the signed type so that a return of -1 compares as a
                // failure, as does a short count.
                if (::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
                    static_cast<ssize_t>(datagram.size())) {
                    failure = "a datagram was not sent";
                    break;
                }
            }
        }
        // Also reached when the bind failed, with a descriptor still to be closed.
        if (fd >= 0)
            ::close(fd);
    });
    if (!error.empty())
        Skip(state, "no network namespace: " + error);
    else if (!failure.empty())
        Skip(state, failure);
}

} // namespace

// Real time is used, so time spent waiting in a send counts as well as processor time.
BENCHMARK(ForwardedLineGut)->Name("ForwardedLine/gut")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ForwardedLineReference)->Name("ForwardedLine/reference")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(LoggedLineGut)->Name("LoggedLine/gut")->UseRealTime()->Unit(benchmark::kMicrosecond);
// The same reference is registered under a second name, so that each gut figure has a partner with
// its own prefix.
BENCHMARK(ForwardedLineReference)->Name("LoggedLine/reference")->UseRealTime()->Unit(benchmark::kMicrosecond);
