// The time of one attributes push to 20 nodes and their answers, over the
// connections the TCP stream manager keeps, beside the same 20 exchanges
// on raw sockets connected once, with the message framed by hand. The 20
// nodes are fake peers on 127.0.1.1 to 127.0.1.20, each announcing itself
// once and then answering every framed message with a 32-bit zero; node and
// peers stand in a network namespace of the benchmark's own.

#include "zubnet/framework/zubnet.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"
#include "zubnet/server/zubnet_message.h"

#include "system/messaging/message_types.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/NetNamespace.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using ZubNet::Node::Attributes;

constexpr int Peers = 20;
constexpr std::uint16_t Port = 6670;
// Milliseconds SyncAttributes may take for the pushes and all the answers together; a pass that
// needs more counts as failed.
constexpr unsigned int Budget = 1000;
// The length, the 83-byte announcement; the answer's length and zero.
constexpr std::size_t PushSize = 4 + 83;
constexpr std::size_t AnswerSize = 8;

std::uint32_t PeerIp(int i)
{
    return 0x7F000100u + static_cast<std::uint32_t>(i + 1); // 127.0.1.(i+1)
}

sockaddr_in Endpoint(std::uint32_t ip, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    return a;
}

// TCP may hand over a message in pieces, so this reads on until size bytes are in. False when the
// other end closes or the read fails; what came before that is lost to the caller.
bool ReadAll(int fd, std::uint8_t* bytes, std::size_t size)
{
    for (std::size_t got = 0; got < size;) {
        ssize_t const n = ::recv(fd, bytes + got, size - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// One fake node: a listening socket and its connections on one thread,
// answering each framed message with a framed 32-bit zero.
class FakePeer {
public:
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back for the
    // announcement. The thread starts last, when the listener and the stop pipe it polls exist.
    explicit FakePeer(int index) : m_ip(PeerIp(index))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at = Endpoint(m_ip, 0);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::listen(m_listen, 8);
        socklen_t length = sizeof at;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&at), &length);
        m_tcpPort = ntohs(at.sin_port);
        ::pipe(m_stop);
        m_thread = std::thread([this] { Run(); });
    }
    // The byte in the pipe wakes the poll and Run returns. m_connections belongs to that thread
    // until the join, so nothing is closed before it.
    ~FakePeer()
    {
        std::uint8_t const byte = 0;
        (void)!::write(m_stop[1], &byte, 1);
        m_thread.join();
        for (int fd : m_connections)
            ::close(fd);
        ::close(m_listen);
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }

    std::uint32_t Ip() const { return m_ip; }
    std::uint16_t TcpPort() const { return m_tcpPort; }

private:
    void Run()
    {
        std::uint8_t message[PushSize];
        // A big-endian length of 4, then the four zero bytes it counts.
        std::uint8_t const answer[AnswerSize] = {0, 0, 0, 4, 0, 0, 0, 0};
        for (;;) {
            // Built anew on each pass, as accepting and closing change m_connections. Entry 0 is
            // the stop pipe, entry 1 the listener, and the connections start at entry 2.
            std::vector<pollfd> fds{{m_stop[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
            for (int fd : m_connections)
                fds.push_back({fd, POLLIN, 0});
            // Five quiet seconds make poll return 0, which is no reason to leave: the loop goes
            // round again.
            if (::poll(fds.data(), fds.size(), 5000) < 0 || fds[0].revents)
                return;
            if (fds[1].revents & POLLIN) {
                int const fd = ::accept(m_listen, nullptr, nullptr);
                // The answer is only 8 bytes; without Nagle's algorithm it leaves at once and no
                // coalescing delay gets into the measured time.
                int const on = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                // The new connection is not in fds yet and is polled from the next pass on.
                m_connections.push_back(fd);
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                // Reads a fixed 87 bytes without looking at the length, which works because each
                // message sent here has that size. A connection closed by the other side also ends
                // up here: the read fails and the descriptor is dropped.
                if (!ReadAll(fds[i].fd, message, PushSize) || ::send(fds[i].fd, answer, AnswerSize, 0) < 0) {
                    ::close(fds[i].fd);
                    m_connections.erase(std::find(m_connections.begin(), m_connections.end(), fds[i].fd));
                }
            }
        }
    }

    std::uint32_t m_ip;
    std::uint16_t m_tcpPort = 0;
    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    std::vector<int> m_connections;
    std::thread m_thread;
};

// The node, its 20 peers known to it, and the reference's own connections,
// all made on the namespace's thread, where every step runs.
struct Rig {
    testsupport::PeerNamespace space;
    std::unique_ptr<ZubNet::Framework> framework;
    std::vector<std::unique_ptr<FakePeer>> peers;
    std::vector<int> raw;
    std::string error;

    // The error string carries the outcome: empty means ready, and a reason from the namespace or
    // from Start makes Sync skip the benchmark.
    Rig()
    {
        error = space.Error();
        if (error.empty())
            error = space.Run([this] { return Start(); });
    }
    ~Rig()
    {
        space.Run([this] {
            for (int fd : raw)
                ::close(fd);
            if (framework)
                framework->Shutdown();
            framework.reset();
            peers.clear();
            return std::string();
        });
    }

    // The order matters: a peer must listen before its port can be announced, and the node must
    // know all 20 before a push is timed.
    std::string Start()
    {
        // The peers announce once; they must not expire while measured.
        ::setenv("ZUBNET_NODE_EXPIRY", "100000000", 1);
        framework = std::make_unique<ZubNet::Framework>();
        if (!framework->Initialize(Port))
            return "the framework did not start";
        ZubNet::Node::AttributesManager& manager = framework->GetAttributesManager();
        Net::Address const node = framework->GetUdpListener().GetUnicastAddress();
        for (int i = 0; i < Peers; ++i) {
            peers.push_back(std::make_unique<FakePeer>(i));
            int const udp = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in from = Endpoint(peers.back()->Ip(), 0);
            ::bind(udp, reinterpret_cast<sockaddr*>(&from), sizeof from);
            socklen_t length = sizeof from;
            ::getsockname(udp, reinterpret_cast<sockaddr*>(&from), &length);
            Attributes record;
            // The list polled below leaves out nodes of another version, so the record has to
            // carry the node's own.
            record.m_version = ZubNet::GetVersion();
            // Index i + 1 and a last device byte of i give each peer a guid of its own.
            record.m_guid = Gut::Guid(Desktop, static_cast<Gut::NodeIndex>(i + 1),
                                      Gut::DeviceId({0x00, 0x1b, 0x21, 0x44, 0x00, std::uint8_t(i)}));
            record.m_udpPort = ntohs(from.sin_port);
            record.m_tcpPort = peers.back()->TcpPort();
            testsupport::ByteStream out;
            out << ZubNet::Message::Header(ZubNet::Node::AttributesMessageType, record.GetGuid()) << record
                << std::uint8_t(0);
            sockaddr_in const to = Endpoint(node.GetHostIp(), node.GetHostPort());
            ::sendto(udp, out.Bytes().data(), out.Bytes().size(), 0, reinterpret_cast<sockaddr const*>(&to), sizeof to);
            ::close(udp);
        }
        // The announcements are handled on the node's receiving side some time after they are
        // sent, so the list is polled for up to two seconds.
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (manager.GetAttributesList(Desktop, true).size() < Peers)
            if (std::chrono::steady_clock::now() > end)
                return "the node did not learn its peers";
        for (auto const& peer : peers) {
            int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
            int const on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            sockaddr_in const to = Endpoint(peer->Ip(), peer->TcpPort());
            if (::connect(fd, reinterpret_cast<sockaddr const*>(&to), sizeof to) != 0)
                return "a raw connection failed";
            raw.push_back(fd);
        }
        return std::string();
    }

    // The reference: the same message framed into a plain buffer, sent on
    // each connection, then each answer read in turn.
    bool RawSync()
    {
        // The length 83, then the message type 0x9501. The rest stays zero, as the fake peers
        // count the bytes and do not read them.
        std::uint8_t message[PushSize] = {0, 0, 0, 83, 0x95, 0x01};
        std::uint8_t answer[AnswerSize];
        // Sending to all the peers first lets them answer side by side; reading after each send
        // would add up 20 round trips.
        for (int fd : raw)
            if (::send(fd, message, PushSize, 0) != static_cast<ssize_t>(PushSize))
                return false;
        for (int fd : raw)
            if (!ReadAll(fd, answer, AnswerSize))
                return false;
        return true;
    }
};

// Built on first use and shared, so both benchmarks run against the same peers.
Rig& TheRig()
{
    static Rig* rig = new Rig;
    return *rig;
}

void Sync(benchmark::State& state, bool gut)
{
    Rig& rig = TheRig();
    if (!rig.error.empty()) {
        state.SkipWithError(("no network namespace: " + rig.error).c_str());
        return;
    }
    ZubNet::Node::AttributesManager& manager = rig.framework->GetAttributesManager();
    for (auto _ : state) {
        double seconds = 0;
        bool ok = false;
        rig.space.Run([&] {
            // The clock is read inside the callback, so that handing the work to the namespace's
            // thread is not part of the time. SetIterationTime then reports it, as UseManualTime
            // requires.
            auto const start = std::chrono::steady_clock::now();
            ok = gut ? manager.SyncAttributes(Budget) : rig.RawSync();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return std::string();
        });
        if (!ok) {
            state.SkipWithError("a push or an answer failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    // An item is one push with its answer, so each pass counts as 20.
    state.SetItemsProcessed(state.iterations() * Peers);
}

} // namespace

BENCHMARK_CAPTURE(Sync, gut, true)->Name("SyncAttributes20/gut")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Sync, reference, false)
    ->Name("SyncAttributes20/reference")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
