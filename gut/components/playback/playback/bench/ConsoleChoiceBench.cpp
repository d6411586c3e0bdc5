// Two paths across machines of a test LAN of three namespaces on one bridge.
//
// A chosen master asked of a console by another machine: the asker (node
// type 1 of machine 1) sends the request to machine 0's console, whose owner
// (node type 1 of machine 0) applies it and confirms it, and the time is
// taken when the confirmation changes the chosen master on a third node
// (type 19, machine 2). Beside it the same path by raw UDP: a datagram from
// machine 1 to machine 0, passed on at once to machine 2.
//
// A warm fader move: the asker sets a scene playback's fader, and the time
// is taken when the third node's copy has applied its position message.
// Beside it a hand-written 23-byte encoder with sendto from machine 1 and a
// decoder on machine 2.
//
// The same move timed against a reference that does the move's whole job:
// the 23 bytes sent to a multicast group of the same members (a listener in
// every namespace that hears the cloud's group, the sender's own included,
// which drops the sender's datagrams in the system as a node's group socket
// drops its own) and decoded on the observer's, ours and the reference alternated sample by
// sample so that both meet the same load ("paired"). Once across the bridge
// to the third node, and once to a second cloud on the asker's own machine,
// which the datagram reaches over the machine's loopback.
//
// All are one-way times on the monotonic clock that every namespace shares;
// the time is the median of the samples, with p50_us and p99_us as counters.
// Needs root for the namespaces; skips without.
//
// The nodes are this program again: started with a node's environment, it
// runs the node before the benchmarks' main and ends.

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_console_emitter.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_playback_emitter.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/xtti/xtti.h"
#include "testsupport/lan/LanSockets.h"
#include "testsupport/playback/PlaybackLanNodes.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/playback/TestPlayback.h"

#include "system/qorlib/byte_order.h"

#include <benchmark/benchmark.h>

#include <linux/filter.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t BenchPort = 6763;
constexpr std::uint16_t RawUdpPort = 6764;
constexpr std::uint16_t RawFaderPort = 6765;
constexpr std::uint16_t RawGroupPort = 6766;
// Administratively scoped, apart from the session's groups.
constexpr char const* RawGroup = "239.255.66.1";
constexpr unsigned int Samples = 200;
constexpr unsigned int IntervalMs = 10;
constexpr unsigned int Asker = 1;
constexpr unsigned int Owner = 0;
constexpr unsigned int Observer = 2;
// The moved playback: scene 1.
constexpr unsigned int FaderScene = 1;
constexpr std::size_t FaderMessageBytes = 23;

std::int64_t NowMicros()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// A node: "start", "consoles" (how many created ones it holds), "watch"
// (tells each change of machine 0's chosen master with the time),
// "choose <hex id>" (asks machine 0's console, telling the time first),
// "playback" (finds or makes the scene's playback), "watchfader" (tells each
// fader position its copy applies, with the time), "move <position>" (sets
// the fader, telling the time first), "quietmove <position>" (the same, but
// the time is told only when "lastmove" asks for it), "quit".
void RunNode(testsupport::PlaybackLanNodeArea const& area)
{
    // Replicas of consoles, pages and playbacks are the test support's
    // classes, as the control library's are in a program; the hooks outlive
    // the node, whose end stops the library.
    pb::__CLOUD_RegisterObjFactory_playback(pb::ObjConsole, &testsupport::TestConsole::Factory());
    pb::__CLOUD_RegisterObjFactory_playback(pb::ObjPage, &testsupport::TestPage::Factory());
    pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCScenePlayback, &testsupport::TestPlaybackHooks::Factory());
    testsupport::TestPlaybackHooks playbacks;
    pb::HookTable().playbackStaticInitialize = [] { pb::Playback::parray = pb::Cloud()->Group(pb::GroupPlayback); };
    if (!xtti::is_initialised())
        xtti::initialise();
    testsupport::PlaybackLanNode node(area, L"playback", BenchPort);
    if (!node.Joined()) {
        testsupport::PlaybackLanSay("failed");
        return;
    }
    pb::HConsole watched;
    pb::HPlayback moved;
    QMetaObject::Connection fader;
    std::string lastMove;
    node.Serve([&](std::string const& line) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "start") {
            testsupport::PlaybackLanSay(testsupport::PlaybackLanNode::Start() ? "started" : "failed");
        } else if (command == "consoles") {
            testsupport::PlaybackLanSay("consoles n=" + std::to_string(testsupport::PlaybackLanConsoles(true).size()));
        } else if (command == "watch") {
            std::vector<pb::HConsole> const consoles = testsupport::PlaybackLanConsoles(true);
            if (!consoles.empty()) {
                watched = consoles.front();
                QObject::connect(
                    &watched->Emitter(), &pb::ConsoleQtEmitter::txChosenMasterChanged, &watched->Emitter(),
                    [](quint32 id) {
                        testsupport::PlaybackLanSay("chosen id=" + std::to_string(id) +
                                                    " at=" + std::to_string(NowMicros()));
                    },
                    Qt::DirectConnection);
            }
            testsupport::PlaybackLanSay(std::string("watching ok=") + (watched.IsValid() ? "1" : "0"));
        } else if (command == "choose") {
            std::string id;
            words >> id;
            std::vector<pb::HConsole> const consoles = testsupport::PlaybackLanConsoles(true);
            std::int64_t const at = NowMicros();
            if (!consoles.empty())
                consoles.front()->ChooseMasterId(static_cast<std::uint32_t>(std::stoul(id, nullptr, 16)));
            testsupport::PlaybackLanSay("sent at=" + std::to_string(at));
        } else if (command == "playback") {
            moved = pb::Playback::FindOrCreate(5, FaderScene, true);
            testsupport::PlaybackLanSay(std::string("playback ok=") + (moved.IsValid() ? "1" : "0"));
        } else if (command == "watchfader") {
            pb::HPlayback const seen = pb::Playback::Find(5, FaderScene);
            if (seen.IsValid() && !fader) {
                fader = QObject::connect(
                    &pb::PlaybackQtEmitter::Get(), &pb::PlaybackQtEmitter::txPlaybackChanged,
                    &pb::PlaybackQtEmitter::Get(),
                    [](pb::HPlayback const& playback, int flags) {
                        if ((flags & pb::Playback::NotifyFaderMoved) == 0 ||
                            !playback->Descriptor().Match(pb::MakeDescriptor(5, FaderScene)))
                            return;
                        std::int64_t const at = NowMicros();
                        testsupport::PlaybackLanSay("fader p=" + std::to_string(playback->FaderPos()) +
                                                    " at=" + std::to_string(at));
                    },
                    Qt::DirectConnection);
            }
            testsupport::PlaybackLanSay(std::string("watchfader ok=") + (seen.IsValid() ? "1" : "0"));
        } else if (command == "move" || command == "quietmove") {
            std::uint32_t position = 0;
            words >> position;
            std::int64_t const at = NowMicros();
            bool const sent = moved.IsValid() && moved->SetFaderPos(position, false, false, nullptr, 1);
            lastMove = "moved sent=" + std::string(sent ? "1" : "0") + " at=" + std::to_string(at);
            if (command == "move")
                testsupport::PlaybackLanSay(lastMove);
        } else if (command == "lastmove") {
            testsupport::PlaybackLanSay(lastMove);
        }
    });
    QObject::disconnect(fader);
    watched.Reset();
    moved.Reset();
    pb::Playback::StaticFinalize();
}

// Before main: a node of the benchmark runs and ends here.
[[maybe_unused]] bool const nodeRan = [] {
    if (std::optional<testsupport::PlaybackLanNodeArea> const area = testsupport::PlaybackLanNodeHere()) {
        RunNode(*area);
        std::cout.flush();
        std::_Exit(0);
    }
    return false;
}();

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
        if (!nodes.Topology().Error().empty()) {
            error = "needs a test LAN: " + nodes.Topology().Error();
            return;
        }
        SystemObjectID const types[] = {Critical, Critical, OB};
        for (unsigned int machine = 0; machine < 3; ++machine) {
            error = nodes.Launch(machine, machine, types[machine]);
            if (!error.empty())
                return;
        }
        for (unsigned int machine = 0; machine < 3; ++machine)
            if (!nodes.Ask(machine, "start", "started", 30s)) {
                error = "node " + std::to_string(machine) + " did not start";
                return;
            }
        for (unsigned int machine = 0; machine < 3; ++machine) {
            bool both = false;
            for (int i = 0; i < 100 && !both; ++i) {
                std::optional<std::string> const got = nodes.Ask(machine, "consoles", "consoles");
                both = got && testsupport::PlaybackLanValue(*got, "n") == "2";
                if (!both)
                    std::this_thread::sleep_for(100ms);
            }
            if (!both) {
                error = "node " + std::to_string(machine) + " never held both consoles";
                return;
            }
        }
        std::optional<std::string> const watching = nodes.Ask(Observer, "watch", "watching");
        if (!watching || testsupport::PlaybackLanValue(*watching, "ok") != "1")
            error = "the observer found no console to watch";
    }

    testsupport::PlaybackLanNodes nodes{3, ""};
    std::string error;
};

ConsoleLan& TheConsoleLan()
{
    static ConsoleLan lan;
    return lan;
}

// The samples of one path: each asks the asker for `command(i)`, whose
// answer tells the time it acted ("at"), and waits for the observer's line
// that begins with `landed` and whose `key` is `value(i)`, with the time it
// landed.
void OneWaySamples(benchmark::State& state, ConsoleLan& lan, std::function<std::string(unsigned int)> const& command,
                   std::string const& answer, std::string const& landed, std::string const& key,
                   std::function<std::string(unsigned int)> const& value, char const* failure)
{
    for (auto _ : state) {
        std::vector<std::int64_t> micros;
        micros.reserve(Samples);
        for (unsigned int i = 0; i < Samples; ++i) {
            std::string const expected = value(i);
            std::size_t const from = lan.nodes[Observer].Lines().size();
            std::optional<std::string> const sent = lan.nodes.Ask(Asker, command(i), answer);
            std::optional<testsupport::ChildProgram::Found> const seen = lan.nodes[Observer].AwaitLineFrom(
                from,
                [&](testsupport::ChildProgram::Line const& got) {
                    return got.text.rfind("pbnode " + landed, 0) == 0 &&
                           testsupport::PlaybackLanValue(got.text, key) == expected;
                },
                5s);
            if (!sent || testsupport::PlaybackLanValue(*sent, "sent") == "0" || !seen) {
                state.SkipWithError(failure);
                return;
            }
            micros.push_back(std::stoll(testsupport::PlaybackLanValue(seen->line.text, "at")) -
                             std::stoll(testsupport::PlaybackLanValue(*sent, "at")));
            std::this_thread::sleep_for(std::chrono::milliseconds(IntervalMs));
        }
        Report(state, micros);
    }
}

void ChooseGut(benchmark::State& state)
{
    ConsoleLan& lan = TheConsoleLan();
    if (!lan.error.empty()) {
        state.SkipWithError(lan.error.c_str());
        return;
    }
    auto const id = [](unsigned int i) { return 0x1002u + (i % 2); };
    OneWaySamples(
        state, lan,
        [&](unsigned int i) {
            std::ostringstream choose;
            choose << "choose " << std::hex << id(i);
            return choose.str();
        },
        "sent", "chosen", "id", [&](unsigned int i) { return std::to_string(id(i)); },
        "a choice was not seen on the third node within 5 s");
}

// A datagram socket in each machine's namespace, in that order, each held
// by `held`; after the first that fails, -1 and the error.
std::vector<int> DatagramSockets(ConsoleLan& lan, std::initializer_list<unsigned int> machines, testsupport::Fds& held,
                                 std::string& error)
{
    std::vector<int> sockets;
    for (unsigned int machine : machines) {
        sockets.push_back(error.empty() ? testsupport::SocketIn(lan.nodes.Topology(), machine, SOCK_DGRAM, error) : -1);
        held.fds.push_back(sockets.back());
    }
    return sockets;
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
    std::vector<int> const sockets = DatagramSockets(lan, {Asker, Owner, Observer}, held, error);
    int const asker = sockets[0];
    int const owner = sockets[1];
    int const observer = sockets[2];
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

void FaderGut(benchmark::State& state)
{
    ConsoleLan& lan = TheConsoleLan();
    if (!lan.error.empty()) {
        state.SkipWithError(lan.error.c_str());
        return;
    }
    std::optional<std::string> const made = lan.nodes.Ask(Asker, "playback", "playback", 30s);
    if (!made || testsupport::PlaybackLanValue(*made, "ok") != "1" ||
        !lan.nodes.AskUntil(Observer, "watchfader", {{"ok", "1"}})) {
        state.SkipWithError("the scene's playback did not reach the third node");
        return;
    }
    // Warm: the pools hold their blocks and the route is known.
    for (unsigned int i = 0; i < 16; ++i) {
        lan.nodes.Ask(Asker, "move " + std::to_string(0x8000 + i), "moved");
        std::this_thread::sleep_for(std::chrono::milliseconds(IntervalMs));
    }
    OneWaySamples(
        state, lan, [](unsigned int i) { return "move " + std::to_string(1000 + i); }, "moved", "fader", "p",
        [](unsigned int i) { return std::to_string(1000 + i); },
        "a fader move was not applied on the other node within 5 s");
}

// The position message's 23 bytes by hand: node, counter, index, time,
// position, flag.
std::array<std::uint8_t, FaderMessageBytes> HandFaderMessage(std::int64_t atMicros, std::uint32_t position)
{
    std::array<std::uint8_t, 6> const node = {0x00, 0x1b, 0x21, 1, 2, 3};
    std::array<std::uint8_t, FaderMessageBytes> bytes{};
    std::copy(node.begin(), node.end(), bytes.begin());
    qor::put_be32(bytes, 6, 7);
    qor::put_be32(bytes, 10, 1);
    qor::put_be32(bytes, 14, static_cast<std::uint32_t>(atMicros / 1000));
    qor::put_be32(bytes, 18, position);
    bytes[22] = 0;
    return bytes;
}

// The next datagram on the socket decoded by hand: the sample whose position
// (1000 + sample) it carries, or none for anything else.
std::optional<unsigned int> HandFaderSample(int fd)
{
    std::array<std::uint8_t, 64> got{};
    if (::recv(fd, got.data(), got.size(), 0) != static_cast<ssize_t>(FaderMessageBytes))
        return std::nullopt;
    std::uint32_t const sample = qor::get_be32(got, 18) - 1000;
    return sample < Samples ? std::optional<unsigned int>(sample) : std::nullopt;
}

// The hand-written message sent from the asker's machine and decoded on the
// third.
void FaderReference(benchmark::State& state)
{
    ConsoleLan& lan = TheConsoleLan();
    if (!lan.error.empty()) {
        state.SkipWithError(lan.error.c_str());
        return;
    }
    std::string error;
    testsupport::Fds held;
    std::vector<int> const sockets = DatagramSockets(lan, {Asker, Observer}, held, error);
    int const asker = sockets[0];
    int const observer = sockets[1];
    if (!error.empty() || !testsupport::BindSocket(observer, "0.0.0.0", RawFaderPort)) {
        state.SkipWithError(("raw UDP sockets: " + error).c_str());
        return;
    }
    sockaddr_in const toObserver =
        testsupport::SocketAddress(testsupport::LanTopology::Address(Observer), RawFaderPort);
    for (auto _ : state) {
        std::vector<std::int64_t> sentAt(Samples, 0);
        std::vector<std::int64_t> micros;
        micros.reserve(Samples);
        std::thread reading([&] {
            for (unsigned int i = 0; i < Samples && testsupport::Readable(observer, 1000); ++i)
                if (std::optional<unsigned int> const sample = HandFaderSample(observer))
                    micros.push_back(NowMicros() - sentAt[*sample]);
        });
        for (unsigned int i = 0; i < Samples; ++i) {
            sentAt[i] = NowMicros();
            std::array<std::uint8_t, FaderMessageBytes> const bytes = HandFaderMessage(sentAt[i], 1000 + i);
            ::sendto(asker, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr const*>(&toObserver),
                     sizeof toObserver);
            std::this_thread::sleep_for(std::chrono::milliseconds(IntervalMs));
        }
        reading.join();
        if (micros.empty()) {
            state.SkipWithError("no datagram came");
            return;
        }
        Report(state, micros);
    }
}

// The two nodes of a second cloud on one machine: the asker (a console)
// and an OB node beside it, both on the machine's eth0.
struct SecondCloudLan {
    static constexpr unsigned int Asker = 0;
    static constexpr unsigned int Observer = 1;

    SecondCloudLan()
    {
        if (!nodes.Topology().Error().empty()) {
            error = "needs a test LAN: " + nodes.Topology().Error();
            return;
        }
        // The console first: an OB node's start waits for its machine's.
        SystemObjectID const types[] = {Critical, OB};
        for (unsigned int process = 0; process < 2; ++process) {
            error = nodes.Launch(process, 0, types[process]);
            if (error.empty() && !nodes.Ask(process, "start", "started", 30s))
                error = "node " + std::to_string(process) + " did not start";
            if (!error.empty())
                return;
        }
    }

    testsupport::PlaybackLanNodes nodes{1, ""};
    std::string error;
};

SecondCloudLan& TheSecondCloudLan()
{
    static SecondCloudLan lan;
    return lan;
}

// The asker's scene playback made, seen by the observer and moved warm.
bool WarmFader(testsupport::PlaybackLanNodes& nodes, unsigned int asker, unsigned int observer)
{
    std::optional<std::string> const made = nodes.Ask(asker, "playback", "playback", 30s);
    if (!made || testsupport::PlaybackLanValue(*made, "ok") != "1" ||
        !nodes.AskUntil(observer, "watchfader", {{"ok", "1"}}))
        return false;
    for (unsigned int i = 0; i < 16; ++i) {
        nodes.Ask(asker, "move " + std::to_string(0x8000 + i), "moved");
        std::this_thread::sleep_for(std::chrono::milliseconds(IntervalMs));
    }
    return true;
}

// A listener of the raw group in a machine's namespace, as a node's is: on
// the group's port, a member on the machine's LAN address, hearing only the
// groups it joined.
int GroupListener(testsupport::LanTopology& lan, unsigned int machine, testsupport::Fds& held, std::string& error)
{
    int const fd = testsupport::SocketIn(lan, machine, SOCK_DGRAM, error);
    if (fd < 0)
        return -1;
    held.fds.push_back(fd);
    int const off = 0;
    ip_mreq join{};
    join.imr_multiaddr = testsupport::SocketAddress(RawGroup, 0).sin_addr;
    join.imr_interface = testsupport::SocketAddress(testsupport::LanTopology::Address(machine), 0).sin_addr;
    if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) != 0 ||
        !testsupport::BindSocket(fd, "0.0.0.0", RawGroupPort) ||
        ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
        error = std::string("group listener: ") + std::strerror(errno);
        return -1;
    }
    return fd;
}

// Drops, before any wake-up, what `fd` hears from the sender at `from`: a
// node's group socket lets none of its own messages in, and the sender's own
// listener is filtered alike.
bool IgnoreSender(int fd, sockaddr_in const& from)
{
    // A UDP socket's filter sees the datagram from its UDP header, the IP
    // header before it.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(SKF_NET_OFF) + 12),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(from.sin_addr.s_addr), 0, 3),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohs(from.sin_port), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),
    };
    sock_fprog const filter{static_cast<unsigned short>(std::size(program)), program};
    return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) == 0;
}

// Where a paired run sends and hears: the machines of the reference's
// listeners, one for each node that hears the cloud's group there (the
// asker's own first), and which of them decodes.
struct FaderRoute {
    unsigned int asker;
    unsigned int observer;
    unsigned int askerMachine;
    std::vector<unsigned int> listeners;
    std::size_t decoder;
};

// Ours and the reference alternately, one sample of each a pairing, the one
// that goes first swapped every pairing. Counters as Report's for ours,
// with "reference_p50_us" and "reference_p99_us", and "ratio" and
// "ratio_p99", reference over ours.
void PairedFaderSamples(benchmark::State& state, testsupport::PlaybackLanNodes& nodes, FaderRoute const& route)
{
    if (!WarmFader(nodes, route.asker, route.observer)) {
        state.SkipWithError("the scene's playback did not reach the other node");
        return;
    }
    std::string error;
    testsupport::Fds held;
    std::vector<int> listeners;
    for (unsigned int machine : route.listeners)
        if (error.empty())
            listeners.push_back(GroupListener(nodes.Topology(), machine, held, error));
    int const sender =
        error.empty() ? testsupport::SocketIn(nodes.Topology(), route.askerMachine, SOCK_DGRAM, error) : -1;
    held.fds.push_back(sender);
    in_addr const from = testsupport::SocketAddress(testsupport::LanTopology::Address(route.askerMachine), 0).sin_addr;
    sockaddr_in bound{};
    socklen_t boundSize = sizeof bound;
    if (!error.empty() || ::setsockopt(sender, IPPROTO_IP, IP_MULTICAST_IF, &from, sizeof from) != 0 ||
        !testsupport::BindSocket(sender, testsupport::LanTopology::Address(route.askerMachine), 0) ||
        ::getsockname(sender, reinterpret_cast<sockaddr*>(&bound), &boundSize) != 0 ||
        !IgnoreSender(listeners.front(), bound)) {
        state.SkipWithError(("raw group sockets: " + error).c_str());
        return;
    }
    sockaddr_in const toGroup = testsupport::SocketAddress(RawGroup, RawGroupPort);
    for (auto _ : state) {
        std::vector<std::int64_t> ours;
        std::vector<std::int64_t> sentAt(Samples, 0);
        std::vector<std::int64_t> arrivedAt(Samples, 0);
        std::atomic<unsigned int> decoded{0};
        ours.reserve(Samples);
        // Every listener drains what it hears, as a node's receiver does; the
        // decoder's takes the time.
        std::vector<std::thread> reading;
        for (std::size_t l = 0; l < listeners.size(); ++l)
            reading.emplace_back([&, l] {
                for (unsigned int i = 0; i < Samples && testsupport::Readable(listeners[l], 1000); ++i) {
                    std::optional<unsigned int> const sample = HandFaderSample(listeners[l]);
                    if (sample && l == route.decoder) {
                        arrivedAt[*sample] = NowMicros();
                        decoded.fetch_add(1);
                    }
                }
            });
        bool failed = false;
        auto const oursOnce = [&](unsigned int i) {
            std::string const expected = std::to_string(1000 + i);
            // The asker tells its time only after the move landed: its answer
            // and the wake-ups it makes here stay out of the timed window, as
            // the reference has none there.
            std::size_t const since = nodes[route.observer].Lines().size();
            nodes[route.asker].Send("quietmove " + expected);
            std::optional<testsupport::ChildProgram::Found> const seen = nodes[route.observer].AwaitLineFrom(
                since,
                [&](testsupport::ChildProgram::Line const& got) {
                    return got.text.rfind("pbnode fader", 0) == 0 &&
                           testsupport::PlaybackLanValue(got.text, "p") == expected;
                },
                5s);
            std::optional<std::string> const sent = nodes.Ask(route.asker, "lastmove", "moved");
            if (!sent || testsupport::PlaybackLanValue(*sent, "sent") == "0" || !seen) {
                failed = true;
                return;
            }
            ours.push_back(std::stoll(testsupport::PlaybackLanValue(seen->line.text, "at")) -
                           std::stoll(testsupport::PlaybackLanValue(*sent, "at")));
        };
        auto const referenceOnce = [&](unsigned int i) {
            unsigned int const before = decoded.load();
            sentAt[i] = NowMicros();
            std::array<std::uint8_t, FaderMessageBytes> const bytes = HandFaderMessage(sentAt[i], 1000 + i);
            ::sendto(sender, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr const*>(&toGroup),
                     sizeof toGroup);
            // Its decoding done before the next sample starts, as ours is.
            for (int wait = 0; wait < 1000 && decoded.load() == before; ++wait)
                std::this_thread::sleep_for(1ms);
        };
        for (unsigned int i = 0; i < Samples && !failed; ++i) {
            if (i % 2 == 0) {
                oursOnce(i);
                std::this_thread::sleep_for(std::chrono::milliseconds(IntervalMs));
                referenceOnce(i);
            } else {
                referenceOnce(i);
                std::this_thread::sleep_for(std::chrono::milliseconds(IntervalMs));
                oursOnce(i);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(IntervalMs));
        }
        for (std::thread& thread : reading)
            thread.join();
        std::vector<std::int64_t> reference;
        for (unsigned int i = 0; i < Samples; ++i)
            if (arrivedAt[i] != 0)
                reference.push_back(arrivedAt[i] - sentAt[i]);
        if (failed || reference.empty()) {
            state.SkipWithError(failed ? "a fader move was not applied on the other node within 5 s"
                                       : "no datagram came");
            return;
        }
        Report(state, ours);
        std::sort(reference.begin(), reference.end());
        double const p50 = static_cast<double>(reference[reference.size() / 2]);
        double const p99 = static_cast<double>(reference[std::min(reference.size() - 1, reference.size() * 99 / 100)]);
        state.counters["reference_p50_us"] = p50;
        state.counters["reference_p99_us"] = p99;
        state.counters["ratio"] = p50 / state.counters["p50_us"].value;
        state.counters["ratio_p99"] = p99 / state.counters["p99_us"].value;
    }
}

void FaderPairedAcrossTheBridge(benchmark::State& state)
{
    ConsoleLan& lan = TheConsoleLan();
    if (!lan.error.empty()) {
        state.SkipWithError(lan.error.c_str());
        return;
    }
    PairedFaderSamples(state, lan.nodes, FaderRoute{Asker, Observer, Asker, {Asker, Owner, Observer}, 2});
}

void FaderPairedOnSecondCloud(benchmark::State& state)
{
    SecondCloudLan& lan = TheSecondCloudLan();
    if (!lan.error.empty()) {
        state.SkipWithError(lan.error.c_str());
        return;
    }
    PairedFaderSamples(state, lan.nodes, FaderRoute{SecondCloudLan::Asker, SecondCloudLan::Observer, 0, {0, 0}, 1});
}

} // namespace

BENCHMARK(ChooseGut)->Name("ChooseToThirdNode/gut")->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ChooseReference)
    ->Name("ChooseToThirdNode/reference")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(FaderGut)
    ->Name("FaderMoveAppliedOnAnotherNode/gut")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(FaderReference)
    ->Name("FaderMoveAppliedOnAnotherNode/reference")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(FaderPairedAcrossTheBridge)
    ->Name("FaderMoveAppliedOnAnotherNode/paired")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(FaderPairedOnSecondCloud)
    ->Name("FaderMoveAppliedOnSecondCloud/paired")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
