/*
 * Commits patch changes to a show and checks which media-server objects then carry a link to the
 * changed fixture. The setup adds two CITP servers and one HTTP server, starts the manager
 * listening and throws away the messages so far, so a test counts only what it causes. Patch swaps
 * a fixture's records in the show, Links reads the result from a server object, and Heard with
 * HeardFor shows how the writes were grouped into messages. The last two tests cover the lookup
 * maps and the handler that marks an expired node's servers offline.
 */
#include "gearbox/protocol/fixture_change_listener.h"
#include "gearbox/protocol/node_offline_handler.h"
#include "gearbox/protocol/protocol_manager.h"
#include "gearbox/protocol/tests/ManagerLan.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using linkingtest::Citp;
using linkingtest::Dmx;
using linkingtest::Http;
using linkingtest::InserterShow;
using managertest::CitpServer;
using managertest::HttpServer;
using managertest::List;
using managertest::One;
using managertest::Received;

// The first octet lands in the highest byte, so Ip(10, 0, 0, 5) is 0x0A000005. Each octet has to
// stay within 0 to 255, or its upper bits would run into the one before it.
constexpr unsigned int Ip(unsigned int a, unsigned int b, unsigned int c, unsigned int d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

// The leaf whose presence on a server object is the link: FixtureLeaf(1, 11) gives
// "//Product/1/11/FixtureId".
std::string FixtureLeaf(unsigned int type, unsigned int fixture)
{
    return "//Product/" + std::to_string(type) + "/" + std::to_string(fixture) + "/FixtureId";
}

// Builds the message expected when a type branch is written: seven leaves of the type in a fixed
// order, and the link leaf as the eighth when a fixture is given. The tests compare the whole
// message, so a leaf added or moved in the listener's output has to be followed here.
Received TypeBranch(unsigned int type, std::optional<unsigned int> fixture = std::nullopt)
{
    std::string const at = "//Product/" + std::to_string(type) + "/";
    Received branch{List, {}};
    for (char const* leaf : {"TypeId", "Manufacturer", "ManufacturerId", "Name", "ProductId", "ConfigId", "RevisionId"})
        branch.paths.push_back(at + leaf);
    if (fixture)
        branch.paths.push_back(FixtureLeaf(type, *fixture));
    return branch;
}

// Holds a show with one fixture type and four fixtures of it, 11 to 14, and the three servers they
// can be patched to. The fixtures start with a DMX record alone, so no server is named until a
// test calls Patch.
class FixtureChangeListenerTest : public managertest::ManagerLan {
protected:
    FixtureChangeListenerTest()
        : show({{1, linkingtest::TalVane, L"Pylo HD Global"}},
               {{11, 1, {Dmx(2)}}, {12, 1, {Dmx(2)}}, {13, 1, {Dmx(2)}}, {14, 1, {Dmx(2)}}})
    {
        // AddFixture's id and the id Linked returns for it name two different objects. The product
        // leaves and the links are read from the linked one, so that is the id kept here.
        a = Linked(manager.AddFixture(CitpServer("10.0.0.5")));
        b = Linked(manager.AddFixture(CitpServer("10.0.0.6")));
        // Only this server gets a UUID, which lets a test name one server by address and another
        // by UUID in a single record.
        Object(b)->SetNodeValue(qor::cstring("//Product/UUID"), qor::cstring("U-B"));
        http = Linked(manager.AddFixture(HttpServer("10.0.0.7:80")));
        manager.StartListening();
        // Once connected, a second call only reads the node again.
        manager.StartListening();
        // Reading the messages also empties the queue. Without this call the first test would
        // count those sent while the servers were being added.
        Heard();
    }

    // The show fixture patched anew, of the type, as a console commits it.
    void Patch(unsigned int id, std::vector<Lumadex::PatchRecord*> const& records, unsigned int type = 1)
    {
        // The stored object is held only to be cloned. The change becomes visible to the listener
        // with UpdateObject, as one commit, however many records it replaces.
        Comm::ObjectRef<Comm::Object> const current = Lumadex::Fixture::parray->GetObject(id, throw_off);
        // A failed assertion here leaves Patch but not the test that called it, so the
        // expectations after the call still run.
        ASSERT_TRUE(current);
        auto* fixture = static_cast<Lumadex::Fixture*>(current->Clone());
        fixture->typeId = type;
        // The new records replace the old ones and are not added to them; this is how a test takes
        // a fixture off a server.
        fixture->patchRecords.clear();
        for (Lumadex::PatchRecord* record : records)
            fixture->patchRecords.push_back(record);
        // The raw clone is handed to an ObjectRef here, so nothing in this method deletes it.
        ASSERT_TRUE(Lumadex::Fixture::parray->UpdateObject(id, Comm::ObjectRef<Comm::Object>(fixture), throw_off));
    }
    // The messages the second node heard for one object, of each kind.
    struct Of {
        std::vector<Received> lists, ones;
    };
    // Sorts messages by kind and keeps their order, judging each by its first path alone and
    // dropping those without paths. The slash that ends the default prefix matters: "//Product/1/"
    // does not match a leaf of type 11 or 77.
    Of HeardFor(std::vector<Received> const& heard, std::string const& prefix = "//Product/1/")
    {
        Of of;
        for (Received const& received : heard)
            if (!received.paths.empty() && received.paths[0].rfind(prefix, 0) == 0)
                (received.id == List ? of.lists : of.ones).push_back(received);
        return of;
    }
    // Asks only whether the link leaf exists and does not look at its value.
    bool Links(cloud::Guid const& object, unsigned int fixture, unsigned int type = 1)
    {
        return Value(object, FixtureLeaf(type, fixture)).has_value();
    }

    InserterShow const show;
    cloud::Guid a, b, http;
};

TEST_F(FixtureChangeListenerTest, AChangedFixtureIsLinkedToTheServerItsRecordNamesInOneList)
{
    Patch(11, {Citp(Ip(10, 0, 0, 5), 4811)});
    std::vector<Received> const heard = Heard();
    Of const once = HeardFor(heard);
    // The one list holds eight paths: the seven leaves of type 1 and the link of fixture 11. A
    // link sent on its own would show up in the other vector, which has to be empty.
    EXPECT_EQ(once.lists, std::vector<Received>{TypeBranch(1, 11)}) << "one connection, one commit";
    EXPECT_TRUE(once.ones.empty());
    EXPECT_TRUE(Links(a, 11));
    EXPECT_FALSE(Links(b, 11));
    EXPECT_EQ(Value(a, "//Product/1/Name"), "Pylo HD Global");
    EXPECT_EQ(Value(a, "//Product/1/Manufacturer"), "Tal Vane");

    // A UUID wins over another server's address.
    Patch(12, {Citp(Ip(10, 0, 0, 5), 0, "U-B")});
    // The record gives A's address but B's UUID, so a lookup by address first would have linked A.
    EXPECT_TRUE(Links(b, 12));
    EXPECT_FALSE(Links(a, 12));

    // An HTTP record: the type as one list, then the link alone.
    Heard();
    Patch(13, {Http(Ip(10, 0, 0, 7), 80)});
    Of const web = HeardFor(Heard());
    // The HTTP server gets the same leaves as a CITP one but in two messages, so this list has
    // seven paths and the link follows as a message of kind One.
    EXPECT_EQ(web.lists, std::vector<Received>{TypeBranch(1)});
    EXPECT_EQ(web.ones, (std::vector<Received>{{One, {FixtureLeaf(1, 13)}}}));
    EXPECT_TRUE(Links(http, 13));
    // Of a type the show lacks: the link alone.
    Patch(14, {Citp(Ip(10, 0, 0, 6), 0)}, 77);
    // Type 77 has nothing to fill a type branch with, so the link is there while its TypeId leaf
    // is not.
    EXPECT_TRUE(Links(b, 14, 77));
    EXPECT_EQ(Value(b, "//Product/77/TypeId"), std::nullopt);
}

TEST_F(FixtureChangeListenerTest, AFixtureIsUnlinkedFromEveryServerItsRecordsNoLongerName)
{
    Patch(11, {Citp(Ip(10, 0, 0, 5), 0), Citp(Ip(10, 0, 0, 6), 0)});
    ASSERT_TRUE(Links(a, 11) && Links(b, 11)) << "patched to both";
    // Moved from A to B in one change: off A, still on B.
    Patch(11, {Citp(Ip(10, 0, 0, 6), 0)});
    // Both servers were linked before this commit, so the listener has to compare old and new
    // records and remove only the link no longer named.
    EXPECT_FALSE(Links(a, 11));
    EXPECT_TRUE(Links(b, 11));
    // Its last media-server record gone: off every server.
    Patch(11, {Citp(Ip(10, 0, 0, 5), 0), Citp(Ip(10, 0, 0, 6), 0)});
    // A DMX record names no server. The change must still be handled, or the links made by the
    // step before would stay behind.
    Patch(11, {Dmx(2)});
    EXPECT_FALSE(Links(a, 11));
    EXPECT_FALSE(Links(b, 11));
    // Deleted: unlinked too.
    Patch(12, {Http(Ip(10, 0, 0, 7), 80)});
    ASSERT_TRUE(Links(http, 12));
    // Removing the object leaves no new records to compare with, so the links have to be found
    // from the fixture that went away.
    ASSERT_TRUE(Lumadex::Fixture::parray->RemoveObject(12, throw_off));
    EXPECT_FALSE(Links(http, 12));
    EXPECT_EQ(Value(http, "//Product/1/TypeId"), "1") << "the type branch stays";
}

TEST_F(FixtureChangeListenerTest, AServerOfAnotherNodeIsInvisibleAndTheMapsKeepTheFirstProduct)
{
    // Giving A the id of another node is enough to hide it: the record below names A's address,
    // and still no link is made.
    Object(a)->SetNodeValue(qor::cstring("//Product/RX5KId"), qor::cstring(managertest::NodeName(3)));
    Patch(11, {Citp(Ip(10, 0, 0, 5), 0)});
    EXPECT_FALSE(Links(a, 11));

    std::vector<cloud::Guid> const list = manager.GetFixtureList();
    // The list still contains A, so leaving it out is the work of GetIdMap and not of
    // GetFixtureList.
    GearBox::IdMap const ids = GearBox::GetIdMap(list, Gut::Guid());
    EXPECT_EQ(ids.count("10.0.0.5"), 0u) << "another node's";
    ASSERT_EQ(ids.count("10.0.0.6"), 1u);
    // One server is entered under each of its names, here the UUID and the address, and both keys
    // lead to the same entry.
    EXPECT_EQ(ids.at("U-B"), ids.at("10.0.0.6"));
    EXPECT_EQ(ids.count("10.0.0.7"), 1u) << "without its port";

    Patch(12, {Citp(Ip(10, 0, 0, 6), 0)});
    // Writes the link by hand so that two servers carry fixture 12. The list was taken earlier,
    // but it holds only ids, so links made since are still seen.
    Object(http)->SetNodeValue(qor::cstring(FixtureLeaf(1, 12)), 12u);
    GearBox::FixtureIdMap const map = GearBox::GetFixtureMap(list, Gut::Guid());
    ASSERT_EQ(map.count(12), 1u);
    ASSERT_EQ(map.at(12).size(), 2u);
    // B was added before the HTTP server and therefore comes first of the two.
    EXPECT_EQ(map.at(12).front()->GetFixtureObject()->guid, b) << "in the manager's order";
}

// The servers of an expired node go offline, whatever their kind; others
// keep their state.
TEST_F(FixtureChangeListenerTest, AnExpiredNodesServersGoOfflineOnce)
{
    std::string const gone = managertest::NodeName(3);
    GearBox::ProtocolManager other;
    // The second manager takes the id of node 3 before it adds servers, so that what it adds
    // belongs to that node and not to the fixture's own.
    other.UpdateId(gone);
    cloud::Guid const theirs = other.AddFixture(CitpServer("10.0.0.8"));
    cloud::Guid const theirHttp = other.AddFixture(HttpServer("10.0.0.9:80"));
    Heard();

    GearBox::NodeOfflineHandler handler;
    ZubNet::Node::Attributes expired;
    expired.m_guid = Gut::Guid(qor::cstring(gone));
    testsupport::ScopedLogRecorder const log;
    // A node coming up must neither log nor touch a server; only the NodeDown event below does.
    handler.HandleEvent(ZubNet::Node::NodeUp, expired, expired);
    EXPECT_TRUE(log->Records().empty());
    handler.HandleEvent(ZubNet::Node::NodeDown, expired, expired);
    EXPECT_EQ(log->Count(Os::Log::Information, "Node " + gone + " offline"), 1u);
    // Each server is a pair of objects, the added one and its linked one, so two servers make four
    // status writes.
    for (cloud::Guid const& id : {theirs, Linked(theirs), theirHttp, Linked(theirHttp)})
        EXPECT_EQ(Value(id, "//Status"), "Offline") << Text(id);
    EXPECT_EQ(Value(a, "//Status"), "Online");
    EXPECT_EQ(Heard().size(), 4u) << "one status each";
    // The same event again finds the four objects offline and writes nothing, so listeners are not
    // woken twice.
    handler.HandleEvent(ZubNet::Node::NodeDown, expired, expired);
    EXPECT_EQ(Heard(), std::vector<Received>{}) << "offline already";
    // A node that made no objects: only the line.
    expired.m_guid = Gut::Guid(qor::cstring(managertest::NodeName(4)));
    handler.HandleEvent(ZubNet::Node::NodeDown, expired, expired);
    EXPECT_EQ(Heard(), std::vector<Received>{});

    // Nothing is expected afterwards: installing a second time just has to return.
    GearBox::NodeOfflineHandler::InstallHandler();
    GearBox::NodeOfflineHandler::InstallHandler();
}

} // namespace
