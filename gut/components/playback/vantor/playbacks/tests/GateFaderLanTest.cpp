// A physical fader's road across the test LAN. The panel server of console
// A's machine, a process of its own, writes the fader's gate and posts to
// A's message queue; A's loop hands the notice to the dispatch, A's surface
// moves the playback on its first master, and console B and an OB node see
// the playback's fader follow. Each node is this test program again in a
// machine namespace of its own; the processes of one machine share its
// segments. Each node says when it saw the level on the monotonic clock,
// which every namespace shares, so the times are the peers' own.

#include "playback/playback/pb_ccontroller.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"
#include "playback/vantor/playbacks/pb_message_dispatch.h"

#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_desc_schema.h"
#include "system/messaging/gutmessagequeue.h"
#include "system/os/ossharedmemory.h"
#include "testsupport/playback/PlaybackLanNodes.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "zubclock/zubclock_clock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace gate_fader_lan_test {

using namespace std::chrono_literals;
using testsupport::HostPlayback;

constexpr std::uint16_t GateLanPort = 6797;
// The reference's raw datagrams, from the panel's machine to the others.
constexpr std::uint16_t ReferencePort = 6798;
constexpr unsigned int SceneId = 3;
// The first master of the console surface.
constexpr unsigned int Master = 0x1002;

long long MonotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

cloud::HObject<HostPlayback> ThePlayback()
{
    return cloud::HObject<HostPlayback>(pb::Playback::Find(Lumadex::Scene::ArrayId, SceneId));
}

// The scene's built-in style, which every node binds from its show: its fader
// sets the playback's level.
bool BindSceneStyle(cloud::HObject<HostPlayback> const& playback)
{
    if (!playback.IsValid())
        return false;
    playback->UseStyle(
        Comm::ConstObjectRef<Lumadex::MasterDescriptor>(Lumadex::MasterDescSchema::defaultSceneMaster()));
    return true;
}

pb::HSurface ConsoleSurface()
{
    pb::HConsole const console = pb::Console::Local(throw_off);
    return console.IsValid() ? console->Surface(1) : pb::HSurface();
}

// When this node's copy of the playback reached the level, polled for 10 s
// at most: -1 when it did not.
long long SeenAt(std::uint32_t level)
{
    cloud::HObject<HostPlayback> const playback = ThePlayback();
    auto const end = std::chrono::steady_clock::now() + 10s;
    while (playback.IsValid() && std::chrono::steady_clock::now() < end) {
        if (playback->FaderPos() == level)
            return MonotonicNs();
        std::this_thread::sleep_for(20us);
    }
    return -1;
}

// Whether the network time, which stamps the master's next move, is past the
// stamp of its last within 1 s. A move stamped no later than the last is
// stale and dropped, and an optimised build's writes come less than a
// millisecond apart; the margin is the largest correction of the clock that
// is not a jump, so that a sync meanwhile cannot take the next stamp back.
bool PastLastMove()
{
    pb::HSurface const surface = ConsoleSurface();
    if (!surface.IsValid())
        return false;
    auto const margin = static_cast<std::uint32_t>(-ZubClock::Clock::WarpDown);
    Os::TimeMs const past(static_cast<std::uint32_t>(surface->FaderTime(0)) + margin);
    auto const end = std::chrono::steady_clock::now() + 1s;
    while (!(ZubClock::Get().GetTime() > past)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

// A socket for the reference's datagram on any address of the machine.
int ReferenceSocket()
{
    int const fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(ReferencePort);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr const*>(&any), sizeof any) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// When the reference's datagram came, 10 s at most: -1 when it did not.
long long HeardAt(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    char byte = 0;
    if (fd < 0 || ::poll(&ready, 1, 10000) != 1 || ::recv(fd, &byte, 1, 0) != 1)
        return -1;
    return MonotonicNs();
}

// The panel's application: its posts to other programs leave through the
// machine's message queues, as a panel server's do.
class PanelApplication : public testsupport::TestApplication {
public:
    explicit PanelApplication(Gut::MessageQueue& queue) : TestApplication(L"panel", 0, nullptr, Server), m_queue(queue)
    {}

    using TestApplication::Post;
    bool Post(Gut::Message const& message, SystemObjectID target) override
    {
        if (target == Self || target == GetId())
            return TestApplication::Post(message, target);
        bool const sent = m_queue.PostGutMessage(message, target);
        (sent ? m_sent : m_failed).fetch_add(1);
        return sent;
    }
    std::string Posts() const
    {
        return "sent=" + std::to_string(m_sent.load()) + " failed=" + std::to_string(m_failed.load());
    }

private:
    Gut::MessageQueue& m_queue;
    std::atomic<unsigned int> m_sent{0};
    std::atomic<unsigned int> m_failed{0};
};

// The panel: "gates" (attach the gates), "gate <value>" (a fader value as
// the hardware reports it, "gated at=<ns before the write>"), "udp <ip>..."
// (the reference's datagram to each, "sent at=<ns before the first>"),
// "quit".
void ServePanel(testsupport::PlaybackLanNodeArea const& area)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    Gut::MessageQueue queue(Server, 1, L"panel");
    PanelApplication application(queue);
    Os::SetRootPrefix(area.root.c_str());
    testsupport::PlaybackLanSay("ready");
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "gates") {
            CController::Initialise();
            testsupport::PlaybackLanSay("gates ok=1");
        } else if (command == "gate") {
            unsigned int value = 0;
            words >> value;
            long long const at = MonotonicNs();
            CController::SetValue(CControllerFader, Master, value);
            testsupport::PlaybackLanSay("gated ok=1 at=" + std::to_string(at) +
                                        " value=" + std::to_string(CController::GetValue(CControllerFader, Master)) +
                                        " " + application.Posts());
        } else if (command == "udp") {
            int const fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            std::vector<sockaddr_in> targets;
            for (std::string ip; words >> ip;) {
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(ReferencePort);
                ::inet_pton(AF_INET, ip.c_str(), &to.sin_addr);
                targets.push_back(to);
            }
            char const byte = 1;
            bool ok = fd >= 0;
            long long const at = MonotonicNs();
            for (sockaddr_in const& to : targets)
                ok = ok && ::sendto(fd, &byte, 1, 0, reinterpret_cast<sockaddr const*>(&to), sizeof to) == 1;
            if (fd >= 0)
                ::close(fd);
            testsupport::PlaybackLanSay(std::string("sent ok=") + (ok ? "1" : "0") + " at=" + std::to_string(at));
        }
    }
}

// Run by the LAN test as a node. The panel (type Server) as above; the
// others: "start", "run", "gates" (A: the gates and its message queue, whose
// loop hands every message to the dispatch), "create" (A: the scene's
// playback on its surface's first master), "find" (the playback is here;
// both bind its style),
// "master" (A: "master fader=<hex> locked=<0|1>"), "later" (A: once its
// master's next move will be stamped later than its last), "watch <level hex>"
// ("watching", then "seen at=<ns>" once this node's playback is at the
// level), "hear" ("hearing", then "heard at=<ns>" once the reference's
// datagram came), "quit".
TEST(GateFaderLanNode, Role)
{
    std::optional<testsupport::PlaybackLanNodeArea> const area = testsupport::PlaybackLanNodeHere();
    if (!area)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    if (area->type == Server) {
        ServePanel(*area);
        return;
    }
    testsupport::ScopedHostScenes const scenes;
    {
        testsupport::PlaybackLanNode node(*area, L"playback", GateLanPort);
        ASSERT_TRUE(node.Joined());
        std::optional<Gut::MessageQueue> queue;
        std::atomic<bool> stop{false};
        std::atomic<unsigned int> handled{0};
        std::optional<std::thread> loop;
        node.ServeCommands([&](std::string const& command, std::istringstream& words) {
            auto const say = [](std::string const& answer, bool ok) {
                testsupport::PlaybackLanSay(answer + " ok=" + (ok ? "1" : "0"));
            };
            if (command == "gates") {
                // The show of the node keeps its segments under a prefix of
                // its own; the gates and the message queue are the machine's.
                qor::string<char> const held = Os::SharedMemory::GetNamePrefix();
                Os::SharedMemory::SetNamePrefix(testsupport::PlaybackLanMachinePrefix(::getppid(), area->netnum));
                CController::Disconnect();
                CController::Initialise();
                queue.emplace(Critical, 1, L"console");
                loop.emplace([&] {
                    Gut::Message message;
                    while (!stop.load())
                        if (queue->GetGutMessage(message, 100)) {
                            pb::GutHandleMessage(message);
                            ++handled;
                        }
                });
                Os::SharedMemory::SetNamePrefix(held);
                say("gates", true);
            } else if (command == "create") {
                pb::HSurface const surface = ConsoleSurface();
                cloud::HObject<HostPlayback> const playback(
                    pb::Playback::FindOrCreate(Lumadex::Scene::ArrayId, SceneId, true));
                bool const made = surface.IsValid() && BindSceneStyle(playback);
                if (made)
                    surface->SetPlayback(0, playback, false, false, false, false, false);
                say("created", made);
            } else if (command == "find") {
                say("find", BindSceneStyle(ThePlayback()));
            } else if (command == "master") {
                pb::HSurface const surface = ConsoleSurface();
                std::ostringstream line;
                if (surface.IsValid())
                    line << "master fader=" << std::hex << surface->FaderPos(0) << " locked=" << surface->Locked(0)
                         << " playback=" << (ThePlayback().IsValid() ? ThePlayback()->FaderPos() : 0)
                         << " handled=" << handled.load();
                testsupport::PlaybackLanSay(surface.IsValid() ? line.str() : "master none");
            } else if (command == "later") {
                say("later", PastLastMove());
            } else if (command == "watch") {
                std::uint32_t level = 0;
                words >> std::hex >> level;
                testsupport::PlaybackLanSay("watching");
                long long const at = SeenAt(level);
                say("seen at=" + std::to_string(at), at >= 0);
            } else if (command == "hear") {
                int const fd = ReferenceSocket();
                testsupport::PlaybackLanSay("hearing");
                long long const at = HeardAt(fd);
                if (fd >= 0)
                    ::close(fd);
                say("heard at=" + std::to_string(at), at >= 0);
            }
        });
        stop = true;
        if (loop)
            loop->join();
        pb::Playback::StaticFinalize();
    }
}

class GateFaderLan : public testsupport::PlaybackLanTest {
protected:
    static constexpr unsigned int ConsoleA = 0;
    static constexpr unsigned int ConsoleB = 1;
    static constexpr unsigned int Engine = 2;
    static constexpr unsigned int Panel = 3;

    GateFaderLan() : PlaybackLanTest(3, "GateFaderLanNode.Role") {}

    // One gate write and when each node saw its level, from the write.
    struct Seen {
        bool ok = false;
        std::string failure;
        std::vector<double> ms; // A, B, the OB node
    };
    Seen Move(unsigned int gate)
    {
        Seen seen;
        std::uint32_t const level = pb::Surface::GatePosition(gate);
        std::ostringstream watch;
        watch << "watch " << std::hex << level;
        if (!Done(ConsoleA, "later", "later")) {
            seen.failure = "A's network time did not pass its master's last move";
            return seen;
        }
        std::vector<std::size_t> from;
        for (unsigned int process : {ConsoleA, ConsoleB, Engine}) {
            from.push_back(m_nodes[process].Lines().size());
            if (!m_nodes.Ask(process, watch.str(), "watching")) {
                seen.failure = "process " + std::to_string(process) + " does not watch";
                return seen;
            }
        }
        std::string gated;
        if (!Done(Panel, "gate " + std::to_string(gate), "gated", &gated)) {
            seen.failure = "the panel said " + gated;
            return seen;
        }
        long long const written = std::stoll(testsupport::PlaybackLanValue(gated, "at"));
        unsigned int index = 0;
        for (unsigned int process : {ConsoleA, ConsoleB, Engine}) {
            std::optional<std::string> const got = m_nodes.Await(process, from[index++], "seen", 15s);
            if (!got || testsupport::PlaybackLanValue(*got, "ok") != "1") {
                std::optional<std::string> const master = m_nodes.Ask(ConsoleA, "master", "master");
                seen.failure = "process " + std::to_string(process) + " did not see " + watch.str() +
                               "; the panel said " + gated + "; A's " + master.value_or("-");
                return seen;
            }
            seen.ms.push_back(static_cast<double>(std::stoll(testsupport::PlaybackLanValue(*got, "at")) - written) /
                              1e6);
        }
        seen.ok = true;
        return seen;
    }
};

TEST_F(GateFaderLan, APanelsGateWriteMovesThePlaybackOnItsOwnerASecondConsoleAndAnOBNode)
{
    Launch(ConsoleA, 0, Critical);
    Launch(ConsoleB, 1, Critical);
    Launch(Engine, 2, OB);
    Launch(Panel, 0, Server);
    for (unsigned int process : {ConsoleA, ConsoleB, Engine}) {
        ASSERT_TRUE(m_nodes.Ask(process, "start", "started", 60s)) << process;
        ASSERT_TRUE(m_nodes.Ask(process, "run", "running")) << process;
    }
    ASSERT_TRUE(Done(ConsoleA, "gates", "gates"));
    ASSERT_TRUE(Done(Panel, "gates", "gates"));
    ASSERT_TRUE(m_nodes.AskUntil(ConsoleA, "create", {{"ok", "1"}}));
    for (unsigned int process : {ConsoleB, Engine})
        ASSERT_TRUE(m_nodes.AskUntil(process, "find", {{"ok", "1"}})) << process;

    // The master's first move, through A's queue, finds it where the
    // playback stands (full) and holding it.
    ASSERT_TRUE(Done(ConsoleA, "later", "later"));
    ASSERT_TRUE(Done(Panel, "gate 255", "gated"));
    ASSERT_TRUE(m_nodes.AskUntil(ConsoleA, "master", {{"fader", "10000"}, {"locked", "1"}, {"handled", "1"}}));

    // Each later value moves the captured playback on every node; the
    // times are from the write to each node's sight of the level.
    std::vector<std::vector<double>> times(3);
    for (unsigned int gate : {40u, 80u, 120u, 160u, 200u, 240u, 255u, 100u}) {
        Seen const seen = Move(gate);
        ASSERT_TRUE(seen.ok) << "gate " << gate << ": " << seen.failure;
        for (std::size_t node = 0; node < 3; ++node) {
            EXPECT_GE(seen.ms[node], 0.0) << "node " << node << " saw gate " << gate << " before its write";
            times[node].push_back(seen.ms[node]);
        }
    }

    // The reference: a raw datagram from the panel's machine to B's and the
    // OB node's, timed the same way.
    std::vector<double> raw;
    for (int i = 0; i < 8; ++i) {
        std::vector<std::size_t> from;
        for (unsigned int process : {ConsoleB, Engine}) {
            from.push_back(m_nodes[process].Lines().size());
            ASSERT_TRUE(m_nodes.Ask(process, "hear", "hearing")) << process;
        }
        std::string sent;
        ASSERT_TRUE(Done(Panel,
                         "udp " + testsupport::LanTopology::Address(1) + " " + testsupport::LanTopology::Address(2),
                         "sent", &sent));
        long long const at = std::stoll(testsupport::PlaybackLanValue(sent, "at"));
        unsigned int index = 0;
        for (unsigned int process : {ConsoleB, Engine}) {
            std::optional<std::string> const got = m_nodes.Await(process, from[index++], "heard", 15s);
            ASSERT_TRUE(got && testsupport::PlaybackLanValue(*got, "ok") == "1") << process;
            raw.push_back(static_cast<double>(std::stoll(testsupport::PlaybackLanValue(*got, "at")) - at) / 1e6);
        }
    }
    auto const median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    char const* const names[] = {"owner", "console B", "OB node"};
    for (std::size_t node = 0; node < 3; ++node)
        std::cout << "gate write to the " << names[node] << ": median " << median(times[node]) << " ms, worst "
                  << *std::max_element(times[node].begin(), times[node].end()) << " ms\n";
    std::cout << "raw datagram to the remote machines: median " << median(raw) << " ms\n";
}

} // namespace gate_fader_lan_test
} // namespace
