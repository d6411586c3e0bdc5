// One step of a positional playback's rate wheel as a console takes it:
// the snapped rate, its message 279 to the other consoles through the
// playback cloud and its rate play message to the play group, both sent,
// on a veth pair from the bench's network namespace to a second console's,
// which holds a copy of the playback and acknowledges the cloud's packets
// as a show's other console does; beside a hand-written encoder of the same
// two bodies, each sent with sendto on the same interface. The counters are
// the datagrams each step sent and received on the console's end.
//
// The second console is this program again: started with the role in its
// environment, it runs the console before the benchmarks' main and ends.

#include "playback/vantor/playbacks/pb_positional_playback.h"

#include "cloud/cloud.h"
#include "cloud/lan/cloud_lantransport.h"
#include "playback/playback/pb_system.h"
#include "playback/vantor/playbacks/bench/ProgramStage.h"
#include "playback/vantor/playbacks/pb_console_control_data.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/playback/control/PlayMessageBytes.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/NetInterfaces.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "zubnet/framework/zubnet.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::FirstError;
using testsupport::Ipv4Address;

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t SessionPort = testsupport::ConsoleCloud::CloudPort;
constexpr unsigned int PlaybackNumber = 31;
constexpr char const* ConsoleIp = "10.65.0.1";
constexpr char const* PeerIp = "10.65.0.2";
constexpr char const* ConsoleEnd = "rw0";
constexpr char const* PeerEnd = "rw1";
constexpr char const* PeerRole = "RATE_WHEEL_PEER";

// The second console, in the namespace its parent made: "ready" once it is
// in the cloud (or "failed" and why), then "rate r=<value>" of its copy of
// the playback for each line "rate", until "quit" or the end of its input.
void RunPeer()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Another machine's console in a show: off the cores the bench is held
    // to, which it inherited, when others are there.
    cpu_set_t inherited;
    CPU_ZERO(&inherited);
    if (::sched_getaffinity(0, sizeof inherited, &inherited) == 0) {
        cpu_set_t others;
        CPU_ZERO(&others);
        long const cores = ::sysconf(_SC_NPROCESSORS_CONF);
        for (long core = 0; core < cores && core < CPU_SETSIZE; ++core)
            if (!CPU_ISSET(core, &inherited))
                CPU_SET(core, &others);
        if (CPU_COUNT(&others) > 0)
            ::sched_setaffinity(0, sizeof others, &others);
    }
    testsupport::ScopedSharedMemoryPrefix const prefix;
    Os::NetworkAdapter::Config lan;
    lan.name = L"rw1";
    ZubNet::Get()->GetAdapter().SetPreferredAdapter(Os::NetworkAdapter(lan));
    testsupport::ControlPlaybackHost host{testsupport::ConsoleCloud::InCallersNamespace{}};
    host.Cloud().UseNodeIndex(2);
    if (std::string const error = host.StartInProgram(); !error.empty()) {
        testsupport::TellParent("failed " + error);
        return;
    }
    testsupport::TellParent("ready");
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
        if (line != "rate")
            continue;
        pb::HPlayback const copy = pb::Playback::Find(2, PlaybackNumber);
        auto const* const positional =
            copy.IsValid() ? dynamic_cast<pb::CPositionalPlayback const*>(copy.Get()) : nullptr;
        testsupport::TellParent("rate r=" + std::to_string(positional ? positional->Rate() : -1));
    }
}

// Before main: the second console runs and ends here, its teardown left to
// the process's end.
[[maybe_unused]] bool const peerRan = [] {
    if (std::getenv(PeerRole)) {
        RunPeer();
        std::cout.flush();
        std::_Exit(0);
    }
    return false;
}();

// Datagrams sent and received on an interface of the calling thread's
// namespace, as the kernel counts them.
struct InterfaceCounts {
    long long received = -1;
    long long sent = -1;
};

InterfaceCounts CountsOf(std::string const& name)
{
    std::ifstream table("/proc/thread-self/net/dev");
    std::string line;
    while (std::getline(table, line)) {
        std::size_t const colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string interface = line.substr(0, colon);
        interface.erase(0, interface.find_first_not_of(' '));
        if (interface != name)
            continue;
        std::istringstream fields(line.substr(colon + 1));
        long long bytes = 0;
        long long skipped = 0;
        InterfaceCounts counts;
        fields >> bytes >> counts.received;
        for (int i = 0; i < 6; ++i)
            fields >> skipped;
        fields >> bytes >> counts.sent;
        return counts;
    }
    return {};
}

class WheelStage : public playbacks_bench::ProgramStage {
public:
    static WheelStage& Get() { return playbacks_bench::CurrentStage<WheelStage>(); }
    std::string const& Error() const { return m_error; }
    testsupport::HostPlayback& Playback() { return *m_playback; }

    // Once, before the first timed steps: steps for longer than the cloud
    // keeps a packet, so that the steps are timed on a console whose table
    // of kept packets and their pools have reached their size, as a console
    // that has wheeled for a while has.
    template <typename Step>
    void WarmUp(Step&& step)
    {
        if (m_warm)
            return;
        m_warm = true;
        auto const end = std::chrono::steady_clock::now() + WarmUpTime;
        for (unsigned int i = 0; i < 10'000'000 && std::chrono::steady_clock::now() < end; ++i)
            step();
    }
    // Once, before the reference is timed: the packets the steps left kept
    // have expired, so that the cloud's passes over them do not share the
    // reference's cores.
    void QuietDown()
    {
        if (m_quiet)
            return;
        m_quiet = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(cloud::Cloud::KeepMs) + std::chrono::seconds(1));
    }

    // The second console's copy's rate, asked until it is `rate` for at
    // most 5 s: the last answer, or -1 when none came.
    long long PeerRateBecomes(std::int32_t rate)
    {
        long long last = -1;
        for (int i = 0; i < 50; ++i) {
            std::size_t const from = m_peer->Lines().size();
            m_peer->Send("rate");
            std::optional<testsupport::ChildProgram::Found> const found = m_peer->AwaitLineFrom(
                from, [](testsupport::ChildProgram::Line const& got) { return got.text.rfind("rate r=", 0) == 0; },
                std::chrono::seconds(2));
            if (found)
                last = std::stoll(found->line.text.substr(7));
            if (last == rate)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return last;
    }

    WheelStage()
    {
        // The host's cloud entered a namespace of its own: the console's.
        m_error = FirstError(m_host.Error(), m_peerSide.Error());
        if (m_error.empty())
            m_error = Lan();
        if (!m_error.empty())
            return;
        m_adapter.Use(L"rw0");
        m_host.Cloud().UseNodeIndex(1);
        m_error = m_host.StartInProgram();
        if (!m_error.empty())
            return;
        if (ZubNet::Get()->GetAdapter().GetCurrentAdapter().GetAddress() != ntohl(Ipv4Address(ConsoleIp).s_addr)) {
            m_error = "the LAN framework is not on the veth end";
            return;
        }
        m_error = StartPeer();
        if (!m_error.empty())
            return;
        m_playback = m_host.NewPlayback(PlaybackNumber);
        if (!m_playback.IsValid()) {
            m_error = "the playback was not made";
            return;
        }
        m_playback->noting = false;
        // Both messages leave as they do in a program.
        pb::CPlayback::SetPlayMessageTx(nullptr);
        pb::CPositionalPlayback::SetRateMessageTx(nullptr);
        m_playback->SetRate(0x18000, false, true, true, true);
        if (long long const seen = PeerRateBecomes(0x18000); seen != 0x18000)
            m_error = "the second console's copy did not follow the rate: its rate " + std::to_string(seen);
        if (!m_error.empty())
            TellPeersLog();
    }

private:
    // What the second console logged, for a stage that failed on it.
    void TellPeersLog() const
    {
        for (testsupport::ChildProgram::Line const& line : m_peer->Lines())
            std::cerr << "second console: " << line.text << "\n";
    }

    // The veth pair, each end with the multicast groups' route.
    std::string Lan()
    {
        std::string e = testsupport::AddVethPair(ConsoleEnd, PeerEnd);
        e = FirstError(e, testsupport::MoveToNamespace(PeerEnd, m_peerSide.ThreadId()));
        e = FirstError(e, testsupport::SetInterfaceAddress(ConsoleEnd, ConsoleIp, "255.255.255.0"));
        e = FirstError(e, testsupport::SetInterfaceUp(ConsoleEnd, true));
        e = FirstError(e, testsupport::AddInterfaceRoute(ConsoleEnd, "239.0.0.0", 8));
        if (!e.empty())
            return e;
        e = m_peerSide.Run([] {
            std::string f = testsupport::SetInterfaceAddress(PeerEnd, PeerIp, "255.255.255.0");
            f = FirstError(f, testsupport::SetInterfaceUp(PeerEnd, true));
            f = FirstError(f, testsupport::AddInterfaceRoute(PeerEnd, "239.0.0.0", 8));
            return FirstError(f, testsupport::AwaitRunning(PeerEnd));
        });
        return FirstError(e, testsupport::AwaitRunning(ConsoleEnd));
    }

    std::string StartPeer()
    {
        testsupport::ChildProgram::Options options;
        options.environment = {{PeerRole, "1"}};
        options.errorFile = "/tmp/rate_wheel_peer_" + std::to_string(::getpid()) + ".err";
        m_peerSide.Run([&] {
            m_peer = std::make_unique<testsupport::ChildProgram>(testsupport::OwnProgram(), options);
            return std::string();
        });
        if (!m_peer->StartError().empty())
            return "the second console did not start: " + m_peer->StartError();
        std::optional<testsupport::ChildProgram::Found> const said = m_peer->AwaitLineFrom(
            0,
            [](testsupport::ChildProgram::Line const& got) {
                return got.text == "ready" || got.text.rfind("failed", 0) == 0;
            },
            std::chrono::seconds(30));
        if (!said)
            return "the second console did not come up (see " + options.errorFile + ")";
        if (said->line.text != "ready")
            return "the second console " + said->line.text;
        return {};
    }

    static constexpr std::chrono::seconds WarmUpTime{6};

    // The LAN and the adapter choice outlive the console on them.
    testsupport::PeerNamespace m_peerSide;
    playbacks_bench::PreferredAdapter m_adapter;
    testsupport::ControlPlaybackHost m_host;
    std::unique_ptr<testsupport::ChildProgram> m_peer;
    cloud::HObject<testsupport::HostPlayback> m_playback;
    std::string m_error;
    bool m_warm = false;
    bool m_quiet = false;
};

// The datagrams sent and received on the console's end per step.
class CountsPerStep {
public:
    CountsPerStep() : m_before(CountsOf(ConsoleEnd)) {}
    void Report(benchmark::State& state) const
    {
        InterfaceCounts const after = CountsOf(ConsoleEnd);
        if (m_before.sent < 0 || after.sent < 0 || state.iterations() == 0)
            return;
        double const steps = static_cast<double>(state.iterations());
        state.counters["sent_per_step"] = static_cast<double>(after.sent - m_before.sent) / steps;
        state.counters["received_per_step"] = static_cast<double>(after.received - m_before.received) / steps;
    }

private:
    InterfaceCounts const m_before;
};

void RateWheelGut(benchmark::State& state)
{
    WheelStage& stage = WheelStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    testsupport::HostPlayback& playback = stage.Playback();
    pb::DeltaControlData up(Lumadex::PlayBackControl_WHEEL1, 163);
    pb::DeltaControlData down(Lumadex::PlayBackControl_WHEEL1, -163);
    bool rising = true;
    stage.WarmUp([&] {
        playback.HandleRateDelta(rising ? up : down);
        rising = !rising;
    });
    CountsPerStep const counts;
    for (auto _ : state) {
        playback.HandleRateDelta(rising ? up : down);
        rising = !rising;
    }
    counts.Report(state);
    if (stage.PeerRateBecomes(playback.Rate()) != playback.Rate())
        state.SkipWithError("the second console's copy did not reach the last rate");
}

// The play message's bytes as the LAN carries them, with the offsets of
// its rate, modifier, scale and sequence found by changing each.
struct PlayTemplate {
    Bytes bytes;
    std::size_t rate = 0;
    std::size_t modifier = 0;
    std::size_t scale = 0;
    std::size_t sequence = 0;
};

PlayTemplate MakeTemplate(pb::ObjectId const& playback)
{
    Rate_PlayMessage message(playback);
    message.command = 8;
    message.newRate = 0;
    message.newRateMod = 0;
    message.newScale = 0.0f;
    message.sequence_number = circ(0);
    PlayTemplate made;
    made.bytes = testsupport::PlayMessageDatagram(message);
    Rate_PlayMessage changed = message;
    changed.newRate = -1;
    made.rate = testsupport::FirstDifference(made.bytes, testsupport::PlayMessageDatagram(changed));
    changed = message;
    changed.newRateMod = -1;
    made.modifier = testsupport::FirstDifference(made.bytes, testsupport::PlayMessageDatagram(changed));
    changed = message;
    changed.newScale = std::bit_cast<float>(0xFFFFFFFFu);
    made.scale = testsupport::FirstDifference(made.bytes, testsupport::PlayMessageDatagram(changed));
    changed = message;
    changed.sequence_number = circ(0xFFFFFFFF);
    made.sequence = testsupport::FirstDifference(made.bytes, testsupport::PlayMessageDatagram(changed));
    return made;
}

void RateWheelReference(benchmark::State& state)
{
    WheelStage& stage = WheelStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    stage.QuietDown();
    PlayTemplate const play = MakeTemplate(stage.Playback().guid);
    {
        // The encoder writes what the message's own writer does.
        Rate_PlayMessage sample(stage.Playback().guid);
        sample.command = 8;
        sample.newRate = 0x100A4;
        sample.newRateMod = 0;
        sample.newScale = 1.0f;
        sample.sequence_number = circ(300);
        Bytes encoded(play.bytes);
        testsupport::PutBigEndian32(encoded.data() + play.rate, 0x100A4);
        testsupport::PutBigEndian32(encoded.data() + play.scale, std::bit_cast<std::uint32_t>(1.0f));
        testsupport::PutBigEndian32(encoded.data() + play.sequence, 300);
        if (encoded != testsupport::PlayMessageDatagram(sample)) {
            state.SkipWithError("the hand-written encoder does not match the play message's writer");
            return;
        }
    }
    sockaddr_in to{};
    int const fd = testsupport::PlayGroupSocket(SessionPort, to);
    in_addr const lan = Ipv4Address(ConsoleIp);
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &lan, sizeof lan);
    // The master's body goes where the cloud's 279 goes: to the other
    // consoles' group.
    sockaddr_in consoles = to;
    consoles.sin_addr.s_addr = htonl(pb::Cloud()->GetLanTransport()->Group());
    std::int32_t rate = 0x10000;
    std::uint32_t sequence = 0;
    bool rising = true;
    std::uint8_t body[16];
    std::vector<std::uint8_t> datagram(play.bytes);
    CountsPerStep const counts;
    for (auto _ : state) {
        rate += rising ? 164 : -164;
        rising = !rising;
        sequence += 100;
        testsupport::PutBigEndian32(body, 0);
        testsupport::PutBigEndian32(body + 4, static_cast<std::uint32_t>(rate));
        testsupport::PutBigEndian32(body + 8, 0);
        testsupport::PutBigEndian32(body + 12, std::bit_cast<std::uint32_t>(1.0f));
        ::sendto(fd, body, sizeof body, 0, reinterpret_cast<sockaddr const*>(&consoles), sizeof consoles);
        std::memcpy(datagram.data(), play.bytes.data(), play.bytes.size());
        testsupport::PutBigEndian32(datagram.data() + play.rate, static_cast<std::uint32_t>(rate));
        testsupport::PutBigEndian32(datagram.data() + play.modifier, 0);
        testsupport::PutBigEndian32(datagram.data() + play.scale, std::bit_cast<std::uint32_t>(1.0f));
        testsupport::PutBigEndian32(datagram.data() + play.sequence, sequence);
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr const*>(&to), sizeof to);
    }
    counts.Report(state);
    ::close(fd);
}

} // namespace

BENCHMARK(RateWheelGut)->Name("RateWheelStep/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(RateWheelReference)->Name("RateWheelStep/reference")->Unit(benchmark::kMicrosecond);
