/*
 * Checks a test LAN of separate network namespaces, then the driver processes launched inside
 * them. The socket tests open UDP sockets on the nodes' own threads, send from the test thread,
 * and compare payloads, senders and counts. The driver tests share a fixture that builds the LAN
 * first and the drivers on top of it, then talk to them in lines of text: launch, ask, compare the
 * answer. Steps report errors as text, with an empty string for success, and a LAN that could not
 * be set up skips a test instead of failing it.
 */
#include "testsupport/lan/LanTopology.h"
#include "testsupport/lan/NodeDrivers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::LanTopology;
using testsupport::NodeDrivers;
using namespace std::chrono_literals;

// Both the port the sockets bind and the port they send to. Separate namespaces let the nodes use
// the same number without a clash.
constexpr std::uint16_t TestPort = 5000;

// A UDP socket opened in the namespace of the thread that calls it, and
// usable from any thread afterwards.
class UdpSocket {
public:
    // A socket stays in the network namespace it was created in, so the constructing thread
    // decides which node it belongs to. If opening fails, the descriptor is negative and Bind then
    // returns the error.
    UdpSocket() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        // Room for every datagram of a burst, so that only the filter drops.
        int const room = 8 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
    }
    ~UdpSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The object owns its descriptor; a copy would close it a second time, by then perhaps a
    // number in use elsewhere.
    UdpSocket(UdpSocket const&) = delete;
    UdpSocket& operator=(UdpSocket const&) = delete;

    std::string Bind(std::uint16_t port)
    {
        // The wildcard address lets one socket take both datagrams sent to the node's own address
        // and those sent to a group it joined.
        sockaddr_in address = Address("0.0.0.0", port);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return std::string("bind: ") + std::strerror(errno);
        return {};
    }
    std::string Join(std::string const& group, std::string const& interfaceAddress)
    {
        ip_mreq request{};
        request.imr_multiaddr.s_addr = ::inet_addr(group.c_str());
        // The interface is picked by its address, so this must be the node's own address and not
        // the group's.
        request.imr_interface.s_addr = ::inet_addr(interfaceAddress.c_str());
        if (::setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0)
            return std::string("join: ") + std::strerror(errno);
        return {};
    }
    // True means the kernel took the whole payload, not that it arrived; the tests learn about
    // delivery from the receiving socket.
    bool Send(std::string const& to, std::uint16_t port, std::string const& payload)
    {
        sockaddr_in address = Address(to.c_str(), port);
        return ::sendto(m_fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&address),
                        sizeof address) == static_cast<ssize_t>(payload.size());
    }
    // The next datagram's payload and its sender's address, or empty when
    // none came within the limit.
    std::pair<std::string, std::string> Receive(int limitMs)
    {
        pollfd wait{m_fd, POLLIN, 0};
        // Anything but 1 means a timeout (0) or a failed poll (-1), and both read as nothing
        // received. A limit of 0 looks at the queue without waiting.
        if (::poll(&wait, 1, limitMs) != 1)
            return {};
        char buffer[2048];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t const count = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (count < 0)
            return {};
        // inet_ntoa writes to a buffer that later calls reuse, so its text is copied into the
        // returned pair at once.
        return {std::string(buffer, static_cast<std::size_t>(count)), ::inet_ntoa(from.sin_addr)};
    }
    // Datagrams until none comes for the given time.
    unsigned int Drain(int quietMs)
    {
        unsigned int count = 0;
        // The sender is tested rather than the payload, because an empty datagram still has a
        // sender. The quiet time starts afresh after each datagram, so a steady stream keeps this
        // running longer than quietMs.
        while (!Receive(quietMs).second.empty())
            ++count;
        return count;
    }

private:
    static sockaddr_in Address(char const* ip, std::uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        // inet_addr already gives network byte order, so only the port needs htons.
        address.sin_addr.s_addr = ::inet_addr(ip);
        return address;
    }

    int m_fd;
};

// Opens, in node i's namespace, a socket bound to the test port.
std::unique_ptr<UdpSocket> OpenOn(LanTopology& lan, unsigned int node, std::string& error)
{
    std::unique_ptr<UdpSocket> socket;
    // The socket is made inside Run so that it lands in the node's namespace. It is returned even
    // when Bind failed, so callers check the error before using it.
    error = lan.Node(node).Run([&] {
        socket = std::make_unique<UdpSocket>();
        return socket->Bind(TestPort);
    });
    return socket;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper and the test would go on.
#define SKIP_WITHOUT(lan)                                                                                              \
    if (!(lan).Error().empty())                                                                                        \
    GTEST_SKIP() << (lan).Error()

TEST(LanTopologyTest, EveryNodeReachesEveryOtherOverTheBridgeByUnicastAndMulticast)
{
    LanTopology lan(4);
    SKIP_WITHOUT(lan);
    std::vector<std::unique_ptr<UdpSocket>> sockets;
    for (unsigned int i = 0; i < lan.Size(); ++i) {
        std::string error;
        sockets.push_back(OpenOn(lan, i, error));
        ASSERT_EQ(error, "") << "node " << i;
        ASSERT_EQ(sockets[i]->Join("239.61.0.1", LanTopology::Address(i)), "");
    }
    for (unsigned int from = 0; from < lan.Size(); ++from) {
        for (unsigned int to = 0; to < lan.Size(); ++to)
            if (to != from) {
                ASSERT_TRUE(sockets[from]->Send(LanTopology::Address(to), TestPort, "unicast"));
                auto const [payload, sender] = sockets[to]->Receive(2000);
                EXPECT_EQ(payload, "unicast") << from << " to " << to;
                EXPECT_EQ(sender, LanTopology::Address(from));
            }
        // Out of eth0 by the topology's route, to every node but the sender.
        ASSERT_TRUE(sockets[from]->Send("239.61.0.1", TestPort, "group"));
        for (unsigned int to = 0; to < lan.Size(); ++to) {
            // The sender joined the group too, and multicast loops back to the sending host by
            // default. Its own copy is taken off the queue without waiting or checking.
            auto const [payload, sender] = sockets[to]->Receive(to == from ? 0 : 2000);
            if (to == from)
                continue;
            EXPECT_EQ(payload, "group") << from << " to " << to;
            EXPECT_EQ(sender, LanTopology::Address(from));
        }
        // Empties the queues before the next sender's turn, where a leftover datagram would be
        // read as that sender's.
        for (auto& socket : sockets)
            socket->Drain(0);
    }
}

TEST(LanTopologyTest, LossFilterDropsAboutTheShareAskedForEachWayAndGoesAway)
{
    LanTopology lan(2);
    SKIP_WITHOUT(lan);
    std::string error;
    auto sender = OpenOn(lan, 0, error);
    ASSERT_EQ(error, "");
    auto receiver = OpenOn(lan, 1, error);
    ASSERT_EQ(error, "");
    // The neighbours learn each other's hardware address before any loss.
    ASSERT_TRUE(sender->Send(LanTopology::Address(1), TestPort, "hello"));
    ASSERT_EQ(receiver->Receive(2000).first, "hello");

    // Large enough for the tolerance below: at a share of 0.5 the standard deviation is sqrt(0.25
    // / 2000), about 0.011, and five of them are about 0.056, under 0.06.
    constexpr unsigned int Sent = 2000;
    // Sends the whole burst before reading anything, so the receive buffer has to hold what gets
    // through. The count ends after 300 ms of silence.
    auto delivered = [&] {
        for (unsigned int n = 0; n < Sent; ++n)
            EXPECT_TRUE(sender->Send(LanTopology::Address(1), TestPort, "d"));
        return receiver->Drain(300);
    };
    struct Case {
        unsigned int node;
        LanTopology::Direction direction;
        double share;
    };
    // Node 0's frames out of it, then node 1's into it.
    for (Case const& c :
         {Case{0, LanTopology::Direction::FromNode, 0.3}, Case{1, LanTopology::Direction::ToNode, 0.5},
          Case{0, LanTopology::Direction::FromNode, 1.0}, Case{1, LanTopology::Direction::ToNode, 0.0}}) {
        SCOPED_TRACE(testing::Message() << "node " << c.node << " share " << c.share);
        if (std::string const e = lan.SetLoss(c.node, c.direction, c.share); !e.empty())
            GTEST_SKIP() << "no BPF loss filter in this kernel: " << e;
        double const kept = static_cast<double>(delivered()) / Sent;
        // Five standard deviations of the binomial count at most.
        EXPECT_NEAR(kept, 1.0 - c.share, 0.06);
        // Cleared in each round, so the next case meets one filter alone and not the product of
        // two shares.
        ASSERT_EQ(lan.ClearLoss(c.node, c.direction), "");
        EXPECT_EQ(delivered(), Sent) << "after the filter was taken away";
    }
}

class NodeDriverTest : public ::testing::Test {
protected:
    // With a LAN error, drivers stays null, so a test calls SKIP_WITHOUT straight after this and
    // before touching drivers.
    void Make(unsigned int nodes)
    {
        lan = std::make_unique<LanTopology>(nodes);
        if (lan->Error().empty())
            drivers = std::make_unique<NodeDrivers>(*lan, GUT_NODE_DRIVER);
    }
    void TearDown() override
    {
        // The drivers were built on a reference to the LAN, so they go first. Resetting is
        // harmless when a test has already dropped the LAN or never made the drivers.
        drivers.reset();
        lan.reset();
    }

    std::unique_ptr<LanTopology> lan;
    std::unique_ptr<NodeDrivers> drivers;
};

TEST_F(NodeDriverTest, NodesStartInTheirNamespacesOnTheirAdaptersWithGuidsInNodeOrder)
{
    Make(4);
    SKIP_WITHOUT(*lan);
    std::vector<std::string> guids;
    for (unsigned int i = 0; i < lan->Size(); ++i) {
        ASSERT_EQ(drivers->Launch(i), "");
        testsupport::DriverLine const started = drivers->Ask(i, "start 6600");
        ASSERT_TRUE(started.Ok()) << started.text;
        EXPECT_EQ(started.Field("initialized"), "1");
        EXPECT_EQ(started.Field("port"), "6600");
        EXPECT_EQ(started.Field("base"), "239.25.200.0");
        EXPECT_EQ(started.Field("adapter"), "eth0");
        EXPECT_EQ(started.Field("address"), LanTopology::Address(i));
        // Six pairs of digits, five colons and the terminator: 12 + 5 + 1 = 18.
        char hardware[18];
        auto const h = LanTopology::HardwareAddress(i);
        std::snprintf(hardware, sizeof hardware, "%02x:%02x:%02x:%02x:%02x:%02x", h[0], h[1], h[2], h[3], h[4], h[5]);
        EXPECT_EQ(started.Field("hardware"), hardware);
        // rfind from position 0 tests for a prefix, leaving the port open. The colon keeps an
        // address ending in .1 from matching one ending in .12.
        EXPECT_EQ(started.Field("udp").rfind(LanTopology::Address(i) + ":", 0), 0u) << started.text;
        EXPECT_EQ(started.Field("tcp").rfind(LanTopology::Address(i) + ":", 0), 0u) << started.text;
        guids.push_back(started.Field("guid"));
    }
    EXPECT_EQ(guids[0], "Self-1-020000000001");
    // The device id is the guid's last field, so the text order is the guid order.
    EXPECT_TRUE(std::is_sorted(guids.begin(), guids.end()));
    // is_sorted accepts equal neighbours, so the size of the set is what shows the guids differ.
    EXPECT_EQ(std::set<std::string>(guids.begin(), guids.end()).size(), guids.size());

    testsupport::DriverLine const stats = drivers->Ask(2, "stats");
    ASSERT_TRUE(stats.Ok()) << stats.text;
    EXPECT_EQ(stats.Field("guid"), guids[2]);

    testsupport::DriverLine const quit = drivers->Ask(1, "quit");
    EXPECT_EQ(quit.text, "ok quit");
    int const status = drivers->AwaitExit(1, 5000ms);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // Back with another node index on the same adapter.
    ASSERT_EQ(drivers->Launch(1, {.environment = {}, .netnum = 2}), "");
    // The middle field follows the netnum given at launch, while the last field stays that of node
    // 1's adapter.
    EXPECT_EQ(drivers->Ask(1, "start 6600").Field("guid"), "Self-2-020000000002");
}

TEST_F(NodeDriverTest, RefusesWhatItCannotRunWithAReason)
{
    Make(1);
    SKIP_WITHOUT(*lan);
    ASSERT_EQ(drivers->Launch(0), "");
    struct Case {
        char const* command;
        char const* answer;
    };
    // The cases sit at the edges: 0 and 65536 lie just outside the port range, and 66x must be
    // refused as a whole rather than read as 66. A blank line has no command to name, so its
    // answer carries a dash.
    for (Case const& c : {Case{"dance", "error dance unknown command"}, Case{"   ", "error - empty command"},
                          Case{"start", "error start usage: start <port 1-65535>"},
                          Case{"start 0", "error start usage: start <port 1-65535>"},
                          Case{"start 65536", "error start usage: start <port 1-65535>"},
                          Case{"start 66x", "error start usage: start <port 1-65535>"},
                          Case{"netnum 0", "error netnum usage: netnum <index 1 or more>"},
                          Case{"netnum", "error netnum usage: netnum <index 1 or more>"},
                          Case{"netnum 4", "ok netnum guid=Self-4-020000000001"}})
        EXPECT_EQ(drivers->Ask(0, c.command).text, c.answer) << c.command;
    // Neither the refused starts nor the accepted netnum may have initialized the node.
    testsupport::DriverLine const stats = drivers->Ask(0, "stats");
    EXPECT_EQ(stats.Field("initialized"), "0") << stats.text;
}

TEST(NodeDriversTest, SaysWhenTheDriverCannotRun)
{
    LanTopology lan(1);
    SKIP_WITHOUT(lan);
    NodeDrivers drivers(lan, "/nonexistent/gut_node_driver");
    EXPECT_EQ(drivers.Launch(0), "cannot run /nonexistent/gut_node_driver: No such file or directory");
    EXPECT_EQ(drivers.Pid(0), -1);
}

TEST_F(NodeDriverTest, AStuckNodeIsKilledWhenItDoesNotAnswer)
{
    Make(1);
    SKIP_WITHOUT(*lan);
    ASSERT_EQ(drivers->Launch(0), "");
    ASSERT_TRUE(drivers->Ask(0, "stats").Ok());
    // Kept now, because Pid gives -1 once the node has been killed.
    pid_t const pid = drivers->Pid(0);
    // SIGSTOP cannot be caught or ignored, so the process still exists but is certain not to
    // answer.
    ASSERT_TRUE(drivers->Signal(0, SIGSTOP));
    testsupport::DriverLine const answer = drivers->Ask(0, "stats", 300ms);
    EXPECT_FALSE(answer.Ok());
    EXPECT_NE(answer.text.find("killed"), std::string::npos) << answer.text;
    EXPECT_EQ(drivers->Pid(0), -1);
    // Signal 0 sends nothing and only checks that the process exists. An exited child that nobody
    // has waited for would still count as existing, so failure here shows it was collected.
    EXPECT_NE(::kill(pid, 0), 0) << "collected, so gone";
    // The node can be started again.
    ASSERT_EQ(drivers->Launch(0), "");
    EXPECT_TRUE(drivers->Ask(0, "stats").Ok());
}

TEST_F(NodeDriverTest, DriversDieWithTheThreadsOfTheirNamespaces)
{
    Make(2);
    SKIP_WITHOUT(*lan);
    ASSERT_EQ(drivers->Launch(0), "");
    ASSERT_EQ(drivers->Launch(1), "");
    ASSERT_TRUE(drivers->Ask(0, "start 6600").Ok());
    // Answering, it has asked for its death signal; stopped, it can only go
    // by that signal, which comes as the thread that started it ends with
    // the topology.
    ASSERT_TRUE(drivers->Ask(1, "stats").Ok());
    ASSERT_TRUE(drivers->Signal(1, SIGSTOP));
    // The reverse of TearDown's order on purpose: the drivers object outlives the LAN so that it
    // can still collect both exits. Node 0 is running and node 1 stopped, and SIGKILL ends a
    // process in either state.
    lan.reset();
    for (unsigned int i = 0; i < 2; ++i) {
        int const status = drivers->AwaitExit(i, 5000ms);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "node " << i << " status " << status;
    }
}

} // namespace
