// A chosen master asked of a console by another machine, on a test LAN of
// three namespaces on one bridge: the asker (node type 1 of machine 1) sends
// the request to machine 0's console, whose owner (node type 1 of machine 0)
// applies it and confirms it, and the time is taken when the confirmation
// changes the chosen master on a third node (type 19, machine 2). Beside it
// the same path by raw UDP: a datagram from machine 1 to machine 0, passed
// on at once to machine 2. Both are one-way times on the monotonic clock
// that every namespace shares; the time is the median of the samples, with
// p50_us and p99_us as counters. Needs root for the namespaces; skips
// without.
//
// The nodes are this program again: started with PB_CONSOLE_BENCH_NODE set,
// it runs a node before the benchmarks' main and ends.

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_console_emitter.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/os/osrootprefix.h"
#include "system/xtti/xtti.h"
#include "testsupport/lan/LanSockets.h"
#include "testsupport/lan/LanTopology.h"
#include "testsupport/lumadex/SecureShow.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t BenchPort = 6763;
constexpr std::uint16_t RawUdpPort = 6764;
constexpr unsigned int Samples = 200;
constexpr unsigned int IntervalMs = 10;
constexpr unsigned int Asker = 1;
constexpr unsigned int Owner = 0;
constexpr unsigned int Observer = 2;

std::int64_t NowMicros()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

std::mutex saying;

void NodeLine(std::string const& line)
{
    std::lock_guard<std::mutex> hold(saying);
    std::cout << "pbnode " << line << std::endl;
}

// The consoles of the node in device-id order: machine 0's first.
std::vector<pb::HConsole> SortedConsoles()
{
    std::vector<pb::HConsole> consoles;
    if (pb::Console::parray)
        for (cloud::HObject<cloud::Object> const& object :
             pb::Cloud()->ObjectsInGroup(pb::Console::parray.Record(), nullptr, 0))
            if (pb::HConsole const console(object); console.IsValid() && console->Created())
                consoles.push_back(console);
    std::sort(consoles.begin(), consoles.end(), [](pb::HConsole const& a, pb::HConsole const& b) {
        Gut::DeviceId const first = a->DeviceId();
        Gut::DeviceId const second = b->DeviceId();
        auto const x = first.Bytes();
        auto const y = second.Bytes();
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
    });
    return consoles;
}

// A node: "start", "consoles" (how many created ones it holds), "watch"
// (tells each change of machine 0's chosen master with the time),
// "choose <hex id>" (asks machine 0's console, telling the time first),
// "quit".
void RunNode(char const* type)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Replicas of consoles and pages are the test support's classes, as the
    // control library's are in a program.
    pb::__CLOUD_RegisterObjFactory_playback(pb::ObjConsole, &testsupport::TestConsole::Factory());
    pb::__CLOUD_RegisterObjFactory_playback(pb::ObjPage, &testsupport::TestPage::Factory());
    if (!xtti::is_initialised())
        xtti::initialise();
    std::string const root = std::getenv("PB_LAN_ROOT");
    std::string const index = std::string("-netnum=") + std::getenv("PB_LAN_NETNUM");
    Os::SetRootPrefix(root.c_str());
    char const* const arguments[] = {"playback", index.c_str(), nullptr};
    testsupport::TestApplication application(L"playback", 2, arguments, static_cast<SystemObjectID>(std::atoi(type)));
    Os::SetRootPrefix(root.c_str());
    application.PumpWaits();
    std::unique_ptr<testsupport::SecureShow> show;
    if (application.GetId() == Critical) {
        show = std::make_unique<testsupport::SecureShow>();
        show->AddUser(L"operator");
        show->AddMyNode(L"operator");
    }
    Os::NetworkAdapter::Config preferred;
    preferred.name = L"eth0";
    ZubNet::Get()->GetAdapter().SetPreferredAdapter(Os::NetworkAdapter(preferred));
    if (!ZubNet::Get()->Initialize(BenchPort)) {
        NodeLine("failed");
        return;
    }
    NodeLine("ready");
    std::string line;
    pb::HConsole watched;
    while (std::getline(std::cin, line) && line != "quit") {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "start") {
            try {
                pb::Initialize();
                NodeLine("started");
            } catch (...) {
                NodeLine("failed");
            }
        } else if (command == "consoles") {
            NodeLine("consoles n=" + std::to_string(SortedConsoles().size()));
        } else if (command == "watch") {
            std::vector<pb::HConsole> const consoles = SortedConsoles();
            if (!consoles.empty()) {
                watched = consoles.front();
                QObject::connect(
                    &watched->Emitter(), &pb::ConsoleQtEmitter::txChosenMasterChanged, &watched->Emitter(),
                    [](quint32 id) {
                        NodeLine("chosen id=" + std::to_string(id) + " at=" + std::to_string(NowMicros()));
                    },
                    Qt::DirectConnection);
            }
            NodeLine(std::string("watching ok=") + (watched.IsValid() ? "1" : "0"));
        } else if (command == "choose") {
            std::string id;
            words >> id;
            std::vector<pb::HConsole> const consoles = SortedConsoles();
            std::int64_t const at = NowMicros();
            if (!consoles.empty())
                consoles.front()->ChooseMasterId(static_cast<std::uint32_t>(std::stoul(id, nullptr, 16)));
            NodeLine("sent at=" + std::to_string(at));
        }
    }
    watched.Reset();
    if (pb::Cloud()->IsInitialized())
        pb::Finalize();
    ZubNet::Get()->Shutdown();
}

// Before main: a node of the benchmark runs and ends here.
[[maybe_unused]] bool const nodeRan = [] {
    if (char const* const type = std::getenv("PB_CONSOLE_BENCH_NODE")) {
        RunNode(type);
        std::cout.flush();
        std::_Exit(0);
    }
    return false;
}();

std::string KeyValue(std::string const& line, std::string const& key)
{
    std::size_t const at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return {};
    std::size_t const from = at + key.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

void Report(benchmark::State& state, std::vector<std::int64_t> micros)
{
    std::sort(micros.begin(), micros.end());
    std::int64_t const p50 = micros[micros.size() / 2];
    std::int64_t const p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.counters["p50_us"] = static_cast<double>(p50);
    state.counters["p99_us"] = static_cast<double>(p99);
    state.counters["samples"] = static_cast<double>(micros.size());
    state.SetIterationTime(static_cast<double>(p50) * 1e-6);
}

// The three machines with their nodes, started once for both benchmarks.
struct ConsoleLan {
    ConsoleLan()
    {
        if (!lan.Error().empty()) {
            error = "needs a test LAN: " + lan.Error();
            return;
        }
        SystemObjectID const types[] = {Critical, Critical, OB};
        for (unsigned int machine = 0; machine < 3; ++machine) {
            testsupport::ChildProgram::Options options;
            options.environment = {{"PB_CONSOLE_BENCH_NODE", std::to_string(types[machine])},
                                   {"PB_LAN_NETNUM", std::to_string(machine + 1)},
                                   {"PB_LAN_ROOT", lan.Root()},
                                   {"TMPDIR", lan.Root()}};
            options.errorFile = lan.Root() + "/node" + std::to_string(machine) + ".err";
            lan.Node(machine).Run([&] {
                nodes.push_back(std::make_unique<testsupport::ChildProgram>(testsupport::OwnProgram(), options));
                return std::string();
            });
            if (!Ask(machine, "", "pbnode ready", 30s)) {
                error = "node " + std::to_string(machine) + " did not come up";
                return;
            }
        }
        for (unsigned int machine = 0; machine < 3; ++machine)
            if (!Ask(machine, "start", "pbnode started", 30s)) {
                error = "node " + std::to_string(machine) + " did not start";
                return;
            }
        for (unsigned int machine = 0; machine < 3; ++machine) {
            bool both = false;
            for (int i = 0; i < 100 && !both; ++i) {
                std::optional<std::string> const got = Ask(machine, "consoles", "pbnode consoles");
                both = got && KeyValue(*got, "n") == "2";
                if (!both)
                    std::this_thread::sleep_for(100ms);
            }
            if (!both) {
                error = "node " + std::to_string(machine) + " never held both consoles";
                return;
            }
        }
        std::optional<std::string> const watching = Ask(Observer, "watch", "pbnode watching");
        if (!watching || KeyValue(*watching, "ok") != "1")
            error = "the observer found no console to watch";
    }
    ~ConsoleLan()
    {
        for (auto node = nodes.rbegin(); node != nodes.rend(); ++node) {
            (*node)->Send("quit");
            (*node)->CloseInput();
            (*node)->AwaitExit(5s);
        }
    }

    std::optional<std::string> Ask(unsigned int machine, std::string const& line, std::string const& answer,
                                   std::chrono::milliseconds limit = 10s)
    {
        std::size_t const from = nodes[machine]->Lines().size();
        if (!line.empty())
            nodes[machine]->Send(line);
        std::optional<testsupport::ChildProgram::Found> const found = nodes[machine]->AwaitLineFrom(
            from, [&](testsupport::ChildProgram::Line const& got) { return got.text.rfind(answer, 0) == 0; }, limit);
        if (!found)
            return std::nullopt;
        return found->line.text;
    }

    testsupport::LanTopology lan{3};
    std::vector<std::unique_ptr<testsupport::ChildProgram>> nodes;
    std::string error;
};

ConsoleLan& TheConsoleLan()
{
    static ConsoleLan lan;
    return lan;
}

void ChooseGut(benchmark::State& state)
{
    ConsoleLan& lan = TheConsoleLan();
    if (!lan.error.empty()) {
        state.SkipWithError(lan.error.c_str());
        return;
    }
    for (auto _ : state) {
        std::vector<std::int64_t> micros;
        micros.reserve(Samples);
        for (unsigned int i = 0; i < Samples; ++i) {
            std::uint32_t const id = 0x1002 + (i % 2);
            std::size_t const from = lan.nodes[Observer]->Lines().size();
            std::ostringstream choose;
            choose << "choose " << std::hex << id;
            std::optional<std::string> const sent = lan.Ask(Asker, choose.str(), "pbnode sent");
            std::optional<testsupport::ChildProgram::Found> const seen = lan.nodes[Observer]->AwaitLineFrom(
                from,
                [&](testsupport::ChildProgram::Line const& got) {
                    return got.text.rfind("pbnode chosen", 0) == 0 && KeyValue(got.text, "id") == std::to_string(id);
                },
                5s);
            if (!sent || !seen) {
                state.SkipWithError("a choice was not seen on the third node within 5 s");
                return;
            }
            micros.push_back(std::stoll(KeyValue(seen->line.text, "at")) - std::stoll(KeyValue(*sent, "at")));
            std::this_thread::sleep_for(std::chrono::milliseconds(IntervalMs));
        }
        Report(state, micros);
    }
}

void ChooseReference(benchmark::State& state)
{
    ConsoleLan& lan = TheConsoleLan();
    if (!lan.error.empty()) {
        state.SkipWithError(lan.error.c_str());
        return;
    }
    std::string error;
    testsupport::Fds held;
    int const asker = testsupport::SocketIn(lan.lan, Asker, SOCK_DGRAM, error);
    held.fds.push_back(asker);
    int const owner = error.empty() ? testsupport::SocketIn(lan.lan, Owner, SOCK_DGRAM, error) : -1;
    held.fds.push_back(owner);
    int const observer = error.empty() ? testsupport::SocketIn(lan.lan, Observer, SOCK_DGRAM, error) : -1;
    held.fds.push_back(observer);
    if (!error.empty() || !testsupport::BindSocket(owner, "0.0.0.0", RawUdpPort) ||
        !testsupport::BindSocket(observer, "0.0.0.0", RawUdpPort)) {
        state.SkipWithError(("raw UDP sockets: " + error).c_str());
        return;
    }
    sockaddr_in const toOwner = testsupport::SocketAddress(testsupport::LanTopology::Address(Owner), RawUdpPort);
    sockaddr_in const toObserver = testsupport::SocketAddress(testsupport::LanTopology::Address(Observer), RawUdpPort);
    for (auto _ : state) {
        std::vector<std::int64_t> micros;
        micros.reserve(Samples);
        // The owner's part: each request passed on as it comes.
        std::thread relay([&] {
            for (unsigned int i = 0; i < Samples && testsupport::Readable(owner, 1000); ++i) {
                std::int64_t sent = 0;
                if (::recv(owner, &sent, sizeof sent, 0) == static_cast<ssize_t>(sizeof sent))
                    ::sendto(owner, &sent, sizeof sent, 0, reinterpret_cast<sockaddr const*>(&toObserver),
                             sizeof toObserver);
            }
        });
        std::thread reading([&] {
            for (unsigned int i = 0; i < Samples && testsupport::Readable(observer, 1000); ++i) {
                std::int64_t sent = 0;
                if (::recv(observer, &sent, sizeof sent, 0) == static_cast<ssize_t>(sizeof sent))
                    micros.push_back(NowMicros() - sent);
            }
        });
        for (unsigned int i = 0; i < Samples; ++i) {
            std::int64_t const sent = NowMicros();
            ::sendto(asker, &sent, sizeof sent, 0, reinterpret_cast<sockaddr const*>(&toOwner), sizeof toOwner);
            std::this_thread::sleep_for(std::chrono::milliseconds(IntervalMs));
        }
        relay.join();
        reading.join();
        if (micros.empty()) {
            state.SkipWithError("no datagram came");
            return;
        }
        Report(state, micros);
    }
}

} // namespace

BENCHMARK(ChooseGut)->Name("ChooseToThirdNode/gut")->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ChooseReference)
    ->Name("ChooseToThirdNode/reference")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
