// A go key's road through a console, in a playback cloud of the bench's own
// whose LAN is a veth pair to an engine's network namespace: the panel
// server's 12-byte local datagram posted to the console's message queue,
// taken by the console's loop and handed to the dispatch, the cuelist's go,
// and its 58-byte play message read by an engine's socket on the far side.
// Beside it, a raw relay that reads 12 bytes from a loopback socket and
// sends 58 to the same group the same way. Each key is timed from its post
// to the engine's receive; the medians and the 99th percentiles are the
// counters.

#include "playback/vantor/playbacks/pb_list_playback.h"
#include "playback/vantor/playbacks/pb_message_dispatch.h"

#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_system.h"
#include "playback/vantor/playbacks/bench/ProgramStage.h"
#include "playback/vantor/playbacks/pb_playback_hooks.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/NetInterfaces.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"

#include "cloud/cloud_factory.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "system/keyinput/fid.h"
#include "system/messaging/gutmessagequeue.h"
#include "zubnet/framework/zubnet.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::FirstError;
using testsupport::Ipv4Address;

constexpr unsigned int ListId = 1;
constexpr std::uint16_t Port = testsupport::ConsoleCloud::CloudPort;
// The console surface's first master.
constexpr std::uint32_t Master = 0x1002;
constexpr char const* ConsoleIp = "10.64.0.1";
constexpr char const* EngineIp = "10.64.0.2";
constexpr char const* ConsoleEnd = "gk0";
constexpr char const* EngineEnd = "gk1";
constexpr std::size_t GoBytes = 58;
// How long one key may take to reach the engine before the run fails.
constexpr int KeyLimitMs = 1000;

// A cuelist whose key binds the go, as a master descriptor's click does.
class KeyedList : public pb::CListPlayback {
public:
    KeyedList(cloud::Cloud* owner, unsigned int group) : pb::CListPlayback(owner, group) {}
    explicit KeyedList(pb::PlaybackCreateStruct const& create) : pb::CListPlayback(create) {}
    KeyedList(KeyedList const& other) : pb::CListPlayback(other) {}
    static cloud::ObjectFactory& Factory()
    {
        static cloud::StdObjectFactory<KeyedList> factory;
        return factory;
    }
    bool NeedsFeedback() const override { return false; }
    void UseGoKey()
    {
        Os::Key hold(*this);
        m_styleDescriptor = testsupport::KeyStyleOf(Lumadex::GetControlForFID(FID_PLAYBACK_GO));
        m_styleIndex = 0;
    }
};

sockaddr_in Address(in_addr ip, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr = ip;
    a.sin_port = htons(port);
    return a;
}

std::uint16_t PortOf(int fd)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
}

// True when a datagram came within the time.
bool Readable(int fd, int ms)
{
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, ms) == 1;
}

// The reference's relay, on the console's side: 12 bytes in on loopback, a
// 58-byte datagram of the play type out to the play group through the veth
// end.
class RawRelay {
public:
    explicit RawRelay(std::uint32_t group)
    {
        m_in = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in const loopback = Address(Ipv4Address("127.0.0.1"), 0);
        ::bind(m_in, reinterpret_cast<sockaddr const*>(&loopback), sizeof loopback);
        m_out = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in const lan = Address(Ipv4Address(ConsoleIp), 0);
        ::bind(m_out, reinterpret_cast<sockaddr const*>(&lan), sizeof lan);
        in_addr const out = Ipv4Address(ConsoleIp);
        ::setsockopt(m_out, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
        m_to = Address(in_addr{htonl(group)}, Port);
        m_datagram[0] = PlayMessage::MessageType >> 8;
        m_datagram[1] = PlayMessage::MessageType & 0xFF;
        m_thread = std::thread([this] { Run(); });
    }
    ~RawRelay()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_in);
        ::close(m_out);
    }
    RawRelay(RawRelay const&) = delete;
    RawRelay& operator=(RawRelay const&) = delete;

    sockaddr_in Target() const { return Address(Ipv4Address("127.0.0.1"), PortOf(m_in)); }

private:
    void Run()
    {
        std::uint8_t key[Gut::MessageQueue::DatagramSize];
        while (!m_stop.load()) {
            if (!Readable(m_in, 100))
                continue;
            if (::recv(m_in, key, sizeof key, 0) != static_cast<ssize_t>(sizeof key))
                continue;
            std::memcpy(m_datagram + 16, key, sizeof key);
            ::sendto(m_out, m_datagram, sizeof m_datagram, 0, reinterpret_cast<sockaddr const*>(&m_to), sizeof m_to);
        }
    }

    int m_in = -1;
    int m_out = -1;
    sockaddr_in m_to{};
    std::uint8_t m_datagram[GoBytes] = {};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class KeyStage : public playbacks_bench::ProgramStage {
public:
    static KeyStage& Get() { return playbacks_bench::CurrentStage<KeyStage>(); }
    std::string const& Error() const { return m_error; }
    // The list's cue sequence, which each of its gos moves on.
    std::uint32_t Sequence() const { return static_cast<std::uint32_t>(m_list->CueSequence()); }

    // The time from the post to the engine's receive of a play datagram, or
    // a negative time when none came.
    template <typename Post>
    double Key(Post&& post)
    {
        std::uint8_t buffer[1500];
        while (::recv(m_engine, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
        auto const start = std::chrono::steady_clock::now();
        if (!post())
            return -1;
        auto const end = start + std::chrono::milliseconds(KeyLimitMs);
        for (;;) {
            auto const now = std::chrono::steady_clock::now();
            if (now >= end)
                return -1;
            int const left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
            if (!Readable(m_engine, std::max(left, 1)))
                continue;
            ssize_t const n = ::recv(m_engine, buffer, sizeof buffer, 0);
            if (n == static_cast<ssize_t>(GoBytes) && ((buffer[0] << 8) | buffer[1]) == PlayMessage::MessageType)
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    bool PostGut() { return m_panel->PostGutMessage(FunctionalMessage(FID_PLAYBACK_GO, Master), Critical); }
    bool PostRaw()
    {
        std::uint8_t key[Gut::MessageQueue::DatagramSize] = {};
        sockaddr_in const to = m_relay->Target();
        return ::sendto(m_rawPanel, key, sizeof key, 0, reinterpret_cast<sockaddr const*>(&to), sizeof to) ==
               static_cast<ssize_t>(sizeof key);
    }

    KeyStage()
    {
        // The host's cloud entered a namespace of its own: the console's.
        m_error = FirstError(m_host.Error(), m_engineSide.Error());
        if (m_error.empty())
            m_error = Lan();
        if (!m_error.empty())
            return;
        m_listFactory = ListFactory();
        pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCListPlayback, &KeyedList::Factory());
        m_adapter.Use(L"gk0");
        m_error = m_host.StartInProgram();
        if (!m_error.empty())
            return;
        if (ZubNet::Get()->GetAdapter().GetCurrentAdapter().GetAddress() != ntohl(Ipv4Address(ConsoleIp).s_addr)) {
            m_error = "the LAN framework is not on the veth end";
            return;
        }
        pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
            return create.descriptor.type == Lumadex::PlayBackType_List ? new KeyedList(create) : nullptr;
        };
        pb::CPlayback::SetPlayMessageTx(nullptr);
        m_show.emplace(std::initializer_list<unsigned int>{Lumadex::CUELIST_ID_SPACE, Lumadex::CUE_ID_SPACE});
        auto* cuelist = new Lumadex::Cuelist();
        for (unsigned int i = 0; i < 3; ++i) {
            auto* cue = new Lumadex::Cue();
            cue->cuelistId = Lumadex::CuelistId(ListId);
            cue->number = decimal(static_cast<std::uint16_t>(i + 1), 0);
            m_show->Store(Lumadex::CUE_ID_SPACE, 10 + i, cue);
            cuelist->cues.m_list.push_back(Lumadex::ShowItemId(Lumadex::CUE_ID_SPACE, 10 + i));
        }
        m_show->Store(Lumadex::CUELIST_ID_SPACE, ListId, cuelist);
        m_show->Open();
        Lumadex::Cuelist::parray = m_show->Array(Lumadex::CUELIST_ID_SPACE);
        Lumadex::Cue::parray = m_show->Array(Lumadex::CUE_ID_SPACE);
        m_list = cloud::HObject<KeyedList>(pb::Playback::FindOrCreate(Lumadex::CUELIST_ID_SPACE, ListId, false));
        pb::HSurface const surface = m_host.Cloud().Console()->Surface(1);
        if (!m_list.IsValid() || !surface.IsValid()) {
            m_error = "the list's playback or the console surface was not made";
            return;
        }
        m_list->Initialize(false);
        m_list->UseGoKey();
        surface->SetPlayback(0, m_list, false, false, false, false, false);
        m_console.emplace(Critical, 1, L"console");
        m_panel.emplace(Server, 1, L"panel");
        m_loop = std::thread([this] {
            Gut::Message message;
            while (!m_stop.load())
                if (m_console->GetGutMessage(message, 100))
                    pb::GutHandleMessage(message);
        });
        m_relay = std::make_unique<RawRelay>(ZubNet::Framework::MulticastBase(Port) + PlayMessage::GroupOffset);
        m_rawPanel = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    ~KeyStage() override
    {
        m_stop = true;
        if (m_loop.joinable())
            m_loop.join();
        m_relay.reset();
        // The dispatch's master states hold surfaces, which must not outlive
        // the cloud.
        pb::GutMessageDispatch::Finalize();
        for (int const fd : {m_engine, m_rawPanel})
            if (fd >= 0)
                ::close(fd);
        // A later stage's lists are the library's, on a show of their own.
        if (m_listFactory)
            pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCListPlayback, m_listFactory);
        Lumadex::Cuelist::parray = {};
        Lumadex::Cue::parray = {};
    }

private:
    // The factory the cuelists' copies had before this stage's.
    static cloud::ObjectFactory* ListFactory()
    {
        cloud::ObjectFactory* found = nullptr;
        for (cloud::ObjectFactoryBinding const& binding : pb::ObjectFactoryBindings())
            if (binding.type == pb::ObjCListPlayback)
                found = binding.factory;
        return found;
    }

    // The veth pair, the console's end with the play group's route, and the
    // engine's socket joined to the group on its end.
    std::string Lan()
    {
        std::string e = testsupport::AddVethPair(ConsoleEnd, EngineEnd);
        e = FirstError(e, testsupport::MoveToNamespace(EngineEnd, m_engineSide.ThreadId()));
        e = FirstError(e, testsupport::SetInterfaceAddress(ConsoleEnd, ConsoleIp, "255.255.255.0"));
        e = FirstError(e, testsupport::SetInterfaceUp(ConsoleEnd, true));
        e = FirstError(e, testsupport::AddInterfaceRoute(ConsoleEnd, "239.0.0.0", 8));
        if (!e.empty())
            return e;
        std::uint32_t const group = ZubNet::Framework::MulticastBase(Port) + PlayMessage::GroupOffset;
        e = m_engineSide.Run([&] {
            std::string f = testsupport::SetInterfaceAddress(EngineEnd, EngineIp, "255.255.255.0");
            f = FirstError(f, testsupport::SetInterfaceUp(EngineEnd, true));
            f = FirstError(f, testsupport::AwaitRunning(EngineEnd));
            if (!f.empty())
                return f;
            m_engine = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            int const on = 1;
            ::setsockopt(m_engine, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in const any = Address(in_addr{htonl(INADDR_ANY)}, Port);
            if (::bind(m_engine, reinterpret_cast<sockaddr const*>(&any), sizeof any) != 0)
                return std::string("cannot bind the engine's socket");
            ip_mreqn join{};
            join.imr_multiaddr.s_addr = htonl(group);
            join.imr_address = Ipv4Address(EngineIp);
            if (::setsockopt(m_engine, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0)
                return std::string("the engine cannot join the play group");
            return std::string();
        });
        return FirstError(e, testsupport::AwaitRunning(ConsoleEnd));
    }

    // The LAN and the adapter choice outlive the console on them.
    testsupport::PeerNamespace m_engineSide;
    playbacks_bench::PreferredAdapter m_adapter;
    testsupport::ControlPlaybackHost m_host;
    testsupport::ScopedSharedMemoryPrefix m_prefix;
    cloud::ObjectFactory* m_listFactory = nullptr;
    std::optional<testsupport::CurrentShow> m_show;
    cloud::HObject<KeyedList> m_list;
    std::optional<Gut::MessageQueue> m_console;
    std::optional<Gut::MessageQueue> m_panel;
    std::atomic<bool> m_stop{false};
    std::thread m_loop;
    std::unique_ptr<RawRelay> m_relay;
    int m_engine = -1;
    int m_rawPanel = -1;
    std::string m_error;
};

void Report(benchmark::State& state, std::vector<double>& latencies)
{
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    auto const at = [&](double share) {
        return latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(share * latencies.size()))] * 1e6;
    };
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
}

template <bool Gut>
void KeyToPlayDatagram(benchmark::State& state)
{
    KeyStage& stage = KeyStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    std::vector<double> latencies;
    latencies.reserve(4096);
    std::uint32_t const before = stage.Sequence();
    for (auto _ : state) {
        double const seconds =
            Gut ? stage.Key([&] { return stage.PostGut(); }) : stage.Key([&] { return stage.PostRaw(); });
        if (seconds < 0) {
            state.SkipWithError("a key did not reach the engine");
            break;
        }
        state.SetIterationTime(seconds);
        latencies.push_back(seconds);
    }
    if (Gut && stage.Sequence() - before != pb::CPositionalPlayback::CueSequenceStep * latencies.size())
        state.SkipWithError("a key did not go the list");
    Report(state, latencies);
}

} // namespace

BENCHMARK(KeyToPlayDatagram<true>)
    ->Name("GoKeyToPlayDatagramOnVeth/gut")
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(KeyToPlayDatagram<false>)
    ->Name("GoKeyToPlayDatagramOnVeth/reference")
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
