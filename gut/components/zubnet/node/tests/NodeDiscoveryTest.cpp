// Node discovery and expiry between real nodes: one node driver per node of
// a LAN of network namespaces, each telling its node events as journal lines
// ("event <ms> bits=... guid=... previous=... udp=... tcp=...").

#include "testsupport/lan/LanTopology.h"
#include "testsupport/lan/NodeDrivers.h"

#include <gtest/gtest.h>

#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::DriverLine;
using testsupport::LanTopology;
using testsupport::NodeDrivers;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr unsigned int SessionPort = 6600;
constexpr unsigned int NodeDown = 0x1;
constexpr unsigned int NodeUp = 0x2;
constexpr unsigned int GuidChanged = 0x4;
constexpr unsigned int UdpAddressChanged = 0x20;
constexpr unsigned int TcpAddressChanged = 0x40;

// Milliseconds of the steady clock, which the drivers stamp their lines with.
long long Ms(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

long long Stamp(DriverLine const& line)
{
    return std::stoll(line.text.substr(6, line.text.find(' ', 6) - 6));
}

unsigned int Bits(DriverLine const& line)
{
    return static_cast<unsigned int>(std::stoul(line.Field("bits"), nullptr, 16));
}

// Watches, from the hub, what one node sends into the LAN: its node
// announcements to the session port, each with the time the hub took it in,
// which is no later than any peer heard it.
class AnnouncementWatch {
public:
    AnnouncementWatch(LanTopology& lan, unsigned int node)
    {
        m_error = lan.Hub().Run([&] {
            // Every protocol: the bridge takes its ports' frames before
            // sockets of one protocol would see them, but after these.
            m_fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
            if (m_fd < 0)
                return std::string("packet socket: ") + std::strerror(errno);
            // The kernel's arrival time: a loaded test reads the frame late.
            int const on = 1;
            if (::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0)
                return std::string("timestamps: ") + std::strerror(errno);
            sockaddr_ll link{};
            link.sll_family = AF_PACKET;
            link.sll_protocol = htons(ETH_P_ALL);
            link.sll_ifindex = static_cast<int>(::if_nametoindex(LanTopology::HubInterface(node).c_str()));
            if (::bind(m_fd, reinterpret_cast<sockaddr*>(&link), sizeof link) != 0)
                return std::string("bind: ") + std::strerror(errno);
            return std::string();
        });
    }
    ~AnnouncementWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    std::string const& Error() const { return m_error; }

    // Waits for the node's next announcement; false when none came in time.
    bool Next(std::chrono::milliseconds limit)
    {
        auto const end = Clock::now() + limit;
        while (Clock::now() < end) {
            int const left =
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            if (Read(left > 0 ? left : 0) == Frame::Announcement)
                return true;
        }
        return false;
    }

    // Takes in what the hub still holds from the node, until the node has
    // been quiet for `quiet`; the bridge's traffic to it goes on meanwhile.
    void Drain(std::chrono::milliseconds quiet)
    {
        auto end = Clock::now() + quiet;
        for (int i = 0; i < 10000 && Clock::now() < end; ++i) {
            int const left =
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            Frame const frame = Read(left > 0 ? left : 0);
            if (frame == Frame::FromNode || frame == Frame::Announcement)
                end = Clock::now() + quiet;
        }
    }

    // When the hub took in the last announcement read, in milliseconds of the
    // steady clock that the drivers stamp their lines with.
    long long LastMs() const { return m_lastMs; }

private:
    enum class Frame {
        None,
        ToNode,
        FromNode,
        Announcement
    };

    Frame Read(int waitMs)
    {
        pollfd wait{m_fd, POLLIN, 0};
        if (::poll(&wait, 1, waitMs) != 1)
            return Frame::None;
        std::uint8_t frame[2048];
        sockaddr_ll from{};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        iovec data{frame, sizeof frame};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t const count = ::recvmsg(m_fd, &message, 0);
        // What the bridge forwards to the node leaves the hub's end outgoing.
        if (count <= 0 || from.sll_pkttype == PACKET_OUTGOING)
            return Frame::ToNode;
        std::size_t const header = static_cast<std::size_t>(frame[0] & 0x0F) * 4;
        if (from.sll_protocol != htons(ETH_P_IP) || static_cast<std::size_t>(count) < header + 8 + 2 ||
            frame[9] != IPPROTO_UDP)
            return Frame::FromNode;
        unsigned int const port = frame[header + 2] << 8 | frame[header + 3];
        if (port != SessionPort || frame[header + 8] != 0x95 || frame[header + 9] != 0x01)
            return Frame::FromNode;
        for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part))
            if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_TIMESTAMPNS) {
                timespec arrival{};
                std::memcpy(&arrival, CMSG_DATA(part), sizeof arrival);
                m_lastMs = SteadyMs(arrival);
            }
        return Frame::Announcement;
    }

    // The kernel stamps frames on the wall clock: moved onto the steady one
    // by the two clocks' difference now. The wall clock is read between two
    // steady readings, and the tightest of a few such brackets is taken: a
    // loaded machine may preempt the test between two clock reads, which
    // would shift the arrival by as long.
    static long long SteadyMs(timespec const& wall)
    {
        long long bestSpanNs = -1;
        long long agoNs = 0;
        Clock::time_point steady{};
        for (int i = 0; i < 8; ++i) {
            Clock::time_point const before = Clock::now();
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME, &now);
            Clock::time_point const after = Clock::now();
            long long const spanNs = std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count();
            if (bestSpanNs < 0 || spanNs < bestSpanNs) {
                bestSpanNs = spanNs;
                agoNs = (now.tv_sec - wall.tv_sec) * 1000000000LL + (now.tv_nsec - wall.tv_nsec);
                steady = before + (after - before) / 2;
            }
        }
        return Ms(steady) - agoNs / 1000000;
    }

    int m_fd = -1;
    std::string m_error;
    long long m_lastMs = 0;
};

class NodeDiscoveryTest : public ::testing::Test {
protected:
    // Builds the LAN and starts a node on each, one after the other; false,
    // with the test skipped or failed, when that could not be done.
    bool StartLan(unsigned int nodes)
    {
        lan = std::make_unique<LanTopology>(nodes);
        if (!lan->Error().empty()) {
            skip = lan->Error();
            return false;
        }
        drivers = std::make_unique<NodeDrivers>(*lan, GUT_NODE_DRIVER);
        for (unsigned int i = 0; i < nodes; ++i) {
            EXPECT_EQ(drivers->Launch(i), "");
            DriverLine const started = drivers->Ask(i, "start " + std::to_string(SessionPort));
            EXPECT_TRUE(started.Ok()) << started.text;
            if (!started.Ok())
                return false;
            guids.push_back(started.Field("guid"));
            lastStart = Clock::now();
        }
        return true;
    }
    void TearDown() override
    {
        drivers.reset();
        lan.reset();
    }

    // The first journal line of the node about the guid with one of the bits.
    DriverLine Await(unsigned int node, unsigned int bits, std::string const& guid, std::chrono::milliseconds limit)
    {
        return drivers->AwaitJournal(
            node, [&](DriverLine const& line) { return (Bits(line) & bits) != 0 && line.Field("guid") == guid; },
            limit);
    }
    // Fails the test unless every other node hears of the node within 2 s.
    void AwaitEveryoneHears(unsigned int node)
    {
        for (unsigned int i = 0; i < guids.size(); ++i)
            if (i != node) {
                ASSERT_FALSE(Await(i, NodeUp, guids[node], 2000ms).text.empty()) << i << " never heard of " << node;
            }
    }
    std::vector<DriverLine> About(unsigned int node, std::string const& guid)
    {
        std::vector<DriverLine> lines;
        for (DriverLine const& line : drivers->Journal(node))
            if (line.Field("guid") == guid || line.Field("previous") == guid)
                lines.push_back(line);
        return lines;
    }

    std::unique_ptr<LanTopology> lan;
    std::unique_ptr<NodeDrivers> drivers;
    std::vector<std::string> guids;
    Clock::time_point lastStart;
    std::string skip;
};

#define START_LAN(...)                                                                                                 \
    if (!StartLan(__VA_ARGS__)) {                                                                                      \
        if (!skip.empty())                                                                                             \
            GTEST_SKIP() << skip;                                                                                      \
        return;                                                                                                        \
    }

TEST_F(NodeDiscoveryTest, EightNodesFindEachOtherWithin300MsOfTheLastStart)
{
    START_LAN(8);
    for (unsigned int i = 0; i < guids.size(); ++i)
        for (unsigned int j = 0; j < guids.size(); ++j) {
            if (i == j)
                continue;
            DriverLine const up = Await(i, NodeUp, guids[j], 2000ms);
            ASSERT_FALSE(up.text.empty()) << "node " << i << " never heard of " << guids[j];
            EXPECT_LE(Stamp(up), Ms(lastStart) + 300) << "node " << i << " heard of " << guids[j] << " late";
        }
    for (unsigned int i = 0; i < guids.size(); ++i) {
        DriverLine const nodes = drivers->Ask(i, "nodes");
        ASSERT_TRUE(nodes.Ok()) << nodes.text;
        // Its own announcements come back to it too.
        EXPECT_EQ(nodes.Field("count"), "8") << nodes.text;
        for (unsigned int j = 0; j < guids.size(); ++j)
            EXPECT_EQ(nodes.Field(guids[j]).rfind(LanTopology::Address(j) + ":", 0), 0u) << nodes.text;
    }
}

TEST_F(NodeDiscoveryTest, AKilledNodeExpiresBetween3000And3500MsOnEveryPeerOnce)
{
    START_LAN(4);
    unsigned int const victim = 2;
    ASSERT_NO_FATAL_FAILURE(AwaitEveryoneHears(victim));
    AnnouncementWatch watch(*lan, victim);
    ASSERT_EQ(watch.Error(), "");
    // The expiry runs from the last announcement the peers heard, whenever
    // the kill took effect after it.
    ASSERT_TRUE(watch.Next(2000ms));
    drivers->Kill(victim);
    watch.Drain(200ms);
    long long const last = watch.LastMs();
    for (unsigned int i = 0; i < guids.size(); ++i) {
        if (i == victim)
            continue;
        DriverLine const down = Await(i, NodeDown, guids[victim], 5000ms);
        ASSERT_FALSE(down.text.empty()) << "node " << i << " never expired it";
        EXPECT_EQ(Bits(down), NodeDown);
        // The expiry, and at most one watchdog period more; scheduling may add a little.
        EXPECT_GE(Stamp(down) - last, 3000 - 5) << "node " << i;
        EXPECT_LE(Stamp(down) - last, 3500 + 100) << "node " << i;
    }
    std::this_thread::sleep_for(600ms);
    for (unsigned int i = 0; i < guids.size(); ++i) {
        if (i == victim)
            continue;
        std::vector<DriverLine> const downs = About(i, guids[victim]);
        EXPECT_EQ(std::count_if(downs.begin(), downs.end(), [](DriverLine const& l) { return Bits(l) == NodeDown; }),
                  1);
        DriverLine const nodes = drivers->Ask(i, "nodes");
        EXPECT_EQ(nodes.Field("count"), "3") << nodes.text;
        EXPECT_EQ(nodes.Field(guids[victim]), "") << nodes.text;
    }
}

TEST_F(NodeDiscoveryTest, ANodeStoppedForTwoSecondsDoesNotExpire)
{
    START_LAN(3);
    unsigned int const sleeper = 1;
    ASSERT_NO_FATAL_FAILURE(AwaitEveryoneHears(sleeper));
    ASSERT_TRUE(drivers->Signal(sleeper, SIGSTOP));
    std::this_thread::sleep_for(2000ms);
    ASSERT_TRUE(drivers->Signal(sleeper, SIGCONT));
    // Past the time a node silent since the stop would have expired.
    std::this_thread::sleep_for(2000ms);
    for (unsigned int i = 0; i < guids.size(); ++i) {
        if (i == sleeper)
            continue;
        std::vector<DriverLine> const lines = About(i, guids[sleeper]);
        ASSERT_EQ(lines.size(), 1u) << "node " << i << ": " << lines.back().text;
        EXPECT_EQ(Bits(lines[0]), NodeUp);
        EXPECT_NE(drivers->Ask(i, "nodes").Field(guids[sleeper]), "");
    }
}

TEST_F(NodeDiscoveryTest, AnAddressChangeIsSeenByThePeers)
{
    START_LAN(3);
    unsigned int const mover = 0;
    ASSERT_NO_FATAL_FAILURE(AwaitEveryoneHears(mover));
    ASSERT_EQ(lan->SetNodeAddress(mover, "10.61.0.200"), "");
    for (unsigned int i = 1; i < guids.size(); ++i) {
        DriverLine const moved = Await(i, UdpAddressChanged | TcpAddressChanged, guids[mover], 5000ms);
        ASSERT_FALSE(moved.text.empty()) << "node " << i << " never saw the change";
        EXPECT_EQ(moved.Field("udp").rfind("10.61.0.200:", 0), 0u) << moved.text;
        EXPECT_EQ(Bits(moved) & (NodeDown | NodeUp | GuidChanged), 0u) << moved.text;
        EXPECT_EQ(drivers->Ask(i, "nodes").Field(guids[mover]).rfind("10.61.0.200:", 0), 0u);
    }
}

TEST_F(NodeDiscoveryTest, ANewNodeIndexOnTheSameAdapterGivesTheGuidChangeAlone)
{
    START_LAN(3);
    unsigned int const renamed = 1;
    ASSERT_NO_FATAL_FAILURE(AwaitEveryoneHears(renamed));
    DriverLine const changed = drivers->Ask(renamed, "netnum 2");
    ASSERT_TRUE(changed.Ok()) << changed.text;
    std::string const newGuid = changed.Field("guid");
    ASSERT_EQ(newGuid, "Self-2-020000000002");
    for (unsigned int i = 0; i < guids.size(); ++i) {
        if (i == renamed)
            continue;
        DriverLine const change = Await(i, GuidChanged, newGuid, 2000ms);
        ASSERT_FALSE(change.text.empty()) << "node " << i << " never saw the change";
        EXPECT_EQ(Bits(change), GuidChanged);
        EXPECT_EQ(change.Field("previous"), guids[renamed]);
    }
    // Long enough for the old guid to have expired, had it stayed in the table.
    std::this_thread::sleep_for(3700ms);
    for (unsigned int i = 0; i < guids.size(); ++i) {
        if (i == renamed)
            continue;
        std::vector<DriverLine> const before = About(i, guids[renamed]);
        std::vector<DriverLine> const after = About(i, newGuid);
        // The old guid's up, then the change, which names both.
        ASSERT_EQ(before.size(), 2u) << "node " << i << ": " << before.back().text;
        EXPECT_EQ(Bits(before[0]), NodeUp);
        ASSERT_EQ(after.size(), 1u) << "node " << i << ": " << after.back().text;
        DriverLine const nodes = drivers->Ask(i, "nodes");
        EXPECT_EQ(nodes.Field("count"), "3") << nodes.text;
        EXPECT_EQ(nodes.Field(guids[renamed]), "") << nodes.text;
        EXPECT_NE(nodes.Field(newGuid), "") << nodes.text;
    }
}

} // namespace
