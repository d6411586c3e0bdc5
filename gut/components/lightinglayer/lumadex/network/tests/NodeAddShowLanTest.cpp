// Node adding between programs on the test LAN: a show server and a node
// that joined its show, each a show node program in a namespace of its own,
// and raw requests to the server from sockets of the test in two more
// namespaces, one announced as a fake peer and one never announced.

#include "lightinglayer/lumadex/network/lumadex_node_add_manager.h"

#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/network/lumadex_node_add_request.h"
#include "system/application/gutapplication.h"
#include "system/comm/database/comm_database_manager.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/lumadex/ShowNodeLan.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RawTcpPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using testsupport::RawTcpPeer;

// A start under a sanitizer beside parallel builds takes seconds; this only
// catches a node that never gets there.
constexpr auto up_limit = 90s;
constexpr std::uint16_t session_port = 6600;

constexpr unsigned int server = 0;
constexpr unsigned int joined = 1;
constexpr unsigned int announced = 2;
constexpr unsigned int stranger = 3;

Net::HostIp IpOf(unsigned int node)
{
    return 0x0A3D0000u + node + 1;
}

Gut::Guid NodeGuid(std::uint8_t index)
{
    return Gut::Guid(3, index, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 8, index}));
}

// The route down the services, a 16-bit 0 and the id of each: the show
// database (1), its array manager (10) and router (0), array 30 and its
// add manager (0); then command 1 and the record of the guid.
Bytes RequestFor(Gut::Guid const& guid)
{
    Bytes route;
    for (std::uint8_t id : {1, 10, 0, 30, 0}) {
        route.resize(route.size() + 5);
        route.push_back(id);
    }
    Comm::ObjectRef<Lumadex::PhysicalNode> node(new Lumadex::PhysicalNode);
    node->guid = guid;
    testsupport::ByteStream out;
    Lumadex::NodeAddRequest::WriteRequest(out, node);
    return testsupport::Concat({route, out.Bytes()});
}

// The physical records a show node lists, as "<id>:<net number>:<port>".
std::vector<std::string> Records(testsupport::DriverLine const& answer)
{
    std::vector<std::string> records;
    std::istringstream in(answer.Field("nodes"));
    for (std::string record; std::getline(in, record, ',');)
        if (record != "none")
            records.push_back(record);
    return records;
}

class NodeAddShowLanTest : public testsupport::ShowNodeLanTest {
protected:
    NodeAddShowLanTest() : ShowNodeLanTest(4, 2) {}

    std::vector<std::string> ServerRecords() { return Records(Ask(server, "physical")); }

    // The request sent from a socket of the node's namespace with the
    // sender given in its header; the reply, or nothing within the time.
    std::optional<Bytes> Send(unsigned int node, Gut::Guid const& sender, Bytes const& request, unsigned int ms = 2000)
    {
        std::optional<Bytes> reply;
        m_lan.Node(node).Run([&] {
            testsupport::FakePeer const from(sender, IpOf(node), session_port);
            Net::Socket connection = from.SendMessage(m_serverTcp, Comm::DatabaseManager::MessageType, request);
            reply = RawTcpPeer::ReadFrame(connection, ms);
            return std::string();
        });
        return reply;
    }

    Net::Address m_serverTcp;
};

TEST_F(NodeAddShowLanTest, AProgramsAddsLeaveItOneRecordAndOnlyAnAnnouncedSendersOwnRecordIsTaken)
{
    Ask(server, "up server 6600 Node adds");
    Await(server, "event ready", up_limit);
    Ask(joined, "up node 6600");
    Await(joined, "event stage 80 up attempt=1", up_limit);
    std::string const first = Ask(joined, "stats").Field("physical");
    ASSERT_EQ(ServerRecords(), std::vector<std::string>{first + ":2:6600"});

    // Added again by the same program: one record, under a new id, which the
    // program now takes as its own. The add holds its caller for the
    // request, the reply and the record's arrival.
    testsupport::DriverLine const again = Ask(joined, "addnode");
    EXPECT_EQ(again.Field("added"), "true");
    EXPECT_NE(again.Field("id"), first);
    EXPECT_EQ(ServerRecords(), std::vector<std::string>{again.Field("id") + ":2:6600"});
    std::cout << "[ blocked  ] AddNode between two programs: " << again.Field("us") << " us" << std::endl;
    EXPECT_LT(std::stoul(again.Field("us")), 1000000u);
    // A null node fails at once and reaches nobody.
    testsupport::DriverLine const none = Ask(joined, "addnode null");
    EXPECT_EQ(none.Field("added"), "false");
    EXPECT_EQ(none.Field("id"), again.Field("id"));
    std::vector<std::string> const joinedOnly = ServerRecords();
    EXPECT_EQ(joinedOnly, std::vector<std::string>{again.Field("id") + ":2:6600"});

    unsigned long const tcp = std::stoul(Ask(server, "stats").Field("tcp"));
    ASSERT_GT(tcp, 0u);
    m_serverTcp = Net::Address(IpOf(server), static_cast<Net::HostPort>(tcp));

    // A peer that announced itself as of the programs' own version: its own
    // record is added, once the server heard the announcement (until then
    // its request is not taken).
    Gut::Guid const peer = NodeGuid(3);
    std::optional<testsupport::FakePeer> announcer;
    m_lan.Node(announced).Run([&] {
        announcer.emplace(peer, IpOf(announced), session_port);
        return std::string();
    });
    std::optional<Bytes> own;
    for (int attempt = 0; attempt < 20 && !own; ++attempt) {
        announcer->Announce(GutApplication::SoftwareVersion);
        own = Send(announced, peer, RequestFor(peer), 500);
    }
    ASSERT_TRUE(own) << "the server never took the announced peer's request";
    ASSERT_EQ(own->size(), 10u);
    EXPECT_EQ(Bytes(own->begin(), own->begin() + 2), (Bytes{0, 0}));
    std::vector<std::string> const withPeer = ServerRecords();
    ASSERT_EQ(withPeer.size(), 2u);

    // Another program's record from it: 2 alone, nothing changed.
    announcer->Announce(GutApplication::SoftwareVersion);
    EXPECT_EQ(Send(announced, peer, RequestFor(NodeGuid(4))), (Bytes{0, 2}));
    EXPECT_EQ(ServerRecords(), withPeer);

    // A sender that never announced itself is never heard.
    Gut::Guid const unknown = NodeGuid(5);
    EXPECT_FALSE(Send(stranger, unknown, RequestFor(unknown), 1000));
    EXPECT_EQ(ServerRecords(), withPeer);
}

} // namespace
