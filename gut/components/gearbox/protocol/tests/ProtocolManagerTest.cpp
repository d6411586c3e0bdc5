/*
 * Checks how the manager turns a server into a pair of objects and keeps the two in step through
 * loss and return, product updates, a change of the node's id and layer data. The pair is linked
 * both ways: the protocol object names the plain one in //Product/Fixture/Id, and the plain one
 * names it in FixtureId under the protocol's own branch. A server is recognised by its address, so
 * adding it again gives back the object it had. Besides the stored values the tests compare the
 * messages that reach the second node; Heard() hands these out once, so it is called before a step
 * to discard what came earlier.
 */
#include "gearbox/protocol/protocol_manager.h"
#include "gearbox/protocol/tests/ManagerLan.h"

#include "gearbox/model/schema.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using managertest::CitpServer;
using managertest::HttpServer;
using managertest::List;
using managertest::One;
using managertest::Received;

class ProtocolManagerTest : public managertest::ManagerLan {
protected:
    // Every leaf of the object's product branch and status, path to value.
    std::map<std::string, std::string> Leaves(cloud::Guid const& id)
    {
        // Keyed by path, so two trees compare equal whatever the order in which their nodes were
        // filled. Constructing is left out, so the expected maps need not list it.
        std::map<std::string, std::string> leaves;
        std::vector<GearBox::TreeNode::Ptr> nodes;
        GearBox::TreeNode::Ptr const root = Object(id)->GetRootNode();
        GearBox::GetChildren(root, nodes);
        for (GearBox::TreeNode::Ptr const& node : nodes)
            for (auto const& [key, child] : node->GetChildren())
                if (!child->HasChildren() && key != "Constructing")
                    leaves[std::string(child->GetAbsolutePath())] = std::string(child->GetValueAsCString());
        return leaves;
    }
};

TEST_F(ProtocolManagerTest, AServerBecomesTwoLinkedObjectsEachSentAsOneList)
{
    // Set before the server is added, so that both objects carry this id from their creation.
    manager.UpdateId("RX5K-1-001b21000001");
    cloud::Guid const id = manager.AddFixture(CitpServer("10.0.0.20"));
    ASSERT_TRUE(id.IsValid());
    cloud::Guid const linked = Linked(id);
    ASSERT_TRUE(linked.IsValid());
    EXPECT_EQ(manager.GetCitpFixtureList(), std::vector<cloud::Guid>{id});
    EXPECT_EQ(manager.GetFixtureList(), std::vector<cloud::Guid>{linked});

    // Status hangs directly from the root and its absolute path has no leading slashes, though
    // Value() finds the same leaf as //Status.
    std::map<std::string, std::string> const common = {
        {"//Product/Name", "Srv"},
        {"//Product/Type", "MediaServer"},
        {"//Product/State", "Running"},
        {"//Product/TcpIpAddress", "10.0.0.20"},
        {"Status", "Online"},
        {"//Product/RX5KId", "RX5K-1-001b21000001"},
        {"//Product/AutoPatchInfo", "{ }"},
    };
    std::map<std::string, std::string> server = common;
    server["//Product/CITP/Major"] = "1";
    server["//Product/CITP/Minor"] = "2";
    server["//Product/Fixture/Id"] = Text(linked);
    std::map<std::string, std::string> plain = common;
    plain["//Product/Protocol"] = "CITP";
    plain["//Product/CITP/FixtureId"] = Text(id);
    // Whole maps are compared, so a leaf too many fails just as a missing one does. The product
    // name was not set in the entity, so it must not show up even as an empty leaf.
    EXPECT_EQ(Leaves(id), server);
    EXPECT_EQ(Leaves(linked), plain);
    EXPECT_EQ(Object(id)->GetName(), L"Srv");

    // One list per object and the protocol object's link alone.
    std::vector<Received> const heard = Heard();
    // The messages are taken once and sorted by kind here. Two calls of HeardOf would not do, as
    // the first would use up what the second is looking for.
    std::size_t lists = 0;
    for (Received const& received : heard)
        lists += received.id == List;
    EXPECT_EQ(lists, 2u);
    std::vector<Received> ones;
    for (Received const& received : heard)
        if (received.id == One)
            ones.push_back(received);
    // The server object is made first, so the plain one can be created with the link back already
    // in its list. The server's own link has to wait until the plain object has an id, and so it
    // travels alone.
    EXPECT_EQ(ones, (std::vector<Received>{{One, {"//Product/Fixture/Id"}}}));
    // The second node holds the same trees.
    ASSERT_NE(There(id), nullptr);
    EXPECT_EQ(There(id)->GetRootNode()->ToString(), Object(id)->GetRootNode()->ToString());
    EXPECT_EQ(There(linked)->GetRootNode()->ToString(), Object(linked)->GetRootNode()->ToString());
}

TEST_F(ProtocolManagerTest, AServerThatComesBackAtItsAddressIsRevivedAndOneAtANewAddressIsNew)
{
    cloud::Guid const id = manager.AddFixture(CitpServer("10.0.0.20"));
    cloud::Guid const linked = Linked(id);
    EXPECT_TRUE(manager.DoesFixtureExist(CitpServer("10.0.0.20", "Renamed")));
    EXPECT_FALSE(manager.DoesFixtureExist(CitpServer("10.0.0.21")));
    EXPECT_FALSE(manager.DoesFixtureExist(CitpServer(""))) << "an empty key names no server";
    Heard();

    // Nothing is deleted: both objects are only marked offline, so the next AddFixture with this
    // address can return the same id.
    manager.RemoveFixture(id);
    EXPECT_EQ(Value(id, "//Status"), "Offline");
    EXPECT_EQ(Value(linked, "//Status"), "Offline");
    EXPECT_EQ(manager.AddFixture(CitpServer("10.0.0.20", "Renamed")), id);
    EXPECT_EQ(Value(id, "//Status"), "Online");
    EXPECT_EQ(Value(linked, "//Status"), "Online");
    EXPECT_EQ(Value(id, "//Product/Name"), "Srv") << "known by its address, not its name";
    EXPECT_EQ(HeardOf(List), std::vector<Received>{}) << "no object made";
    // Online already: nothing written.
    EXPECT_EQ(manager.AddFixture(CitpServer("10.0.0.20")), id);
    // HeardOf(List) above has already used up the status messages of the revival, so this looks at
    // the second AddFixture alone.
    EXPECT_EQ(HeardOf(One), std::vector<Received>{});

    cloud::Guid const other = manager.AddFixture(CitpServer("10.0.0.21", "Srv"));
    EXPECT_NE(other, id);
    EXPECT_EQ(manager.GetCitpFixtureList().size(), 2u);
    EXPECT_EQ(manager.GetFixtureList().size(), 2u);

    // An HTTP server is its own kind of object, linked the same way.
    cloud::Guid const http = manager.AddFixture(HttpServer("10.0.0.30:8080"));
    ASSERT_TRUE(http.IsValid());
    // The cast gives null for an object of an unrelated class, so this checks the object's type
    // and not just its leaves.
    EXPECT_NE(dynamic_cast<GearBox::KestrineFixture*>(Object(http).Get()), nullptr);
    EXPECT_EQ(Value(Linked(http), "//Product/Kestrine/FixtureId"), Text(http));
    EXPECT_EQ(Value(Linked(http), "//Product/Protocol"), "Kestrine");

    testsupport::ScopedLogRecorder const log;
    manager.RemoveFixture(cloud::Guid(qor::cstring("00000000002a:99")));
    EXPECT_EQ(log->Count(Os::Log::Error,
                         "ProtocolManager::RemoveFixture unable to get fixture 00000000002a:99 from the cloud"),
              1u);
}

TEST_F(ProtocolManagerTest, UpdatesWriteTheProductAndAPatchMessageLeavesTheVersionsAlone)
{
    cloud::Guid const id = manager.AddFixture(CitpServer("10.0.0.20"));
    cloud::Guid const linked = Linked(id);
    Heard();

    GearBox::FixtureEntity update = CitpServer("10.0.0.20");
    update.SetProductVersionMajor(3);
    update.SetProductVersionMinor(4);
    update.SetAutoPatchInfo("{\"subfixtures\":[]}");
    manager.UpdateFixture(id, update);
    // Every change is heard twice, because there are two objects: once inside a single list and
    // once as a message of its own. The expectation leaves open which object went which way. Name,
    // type and address are in the entity too, but with their old values, and cause no message.
    std::vector<Received> const bare = {{List, {"//Product/Major", "//Product/Minor", "//Product/AutoPatchInfo"}}};
    std::vector<Received> const heard = Heard();
    std::vector<Received> lists, ones;
    // Whatever is not a list goes into ones, so a message of another kind, such as a removal,
    // would fail the comparison as well.
    for (Received const& received : heard)
        (received.id == List ? lists : ones).push_back(received);
    EXPECT_EQ(lists, bare);
    EXPECT_EQ(ones, (std::vector<Received>{
                        {One, {"//Product/Major"}}, {One, {"//Product/Minor"}}, {One, {"//Product/AutoPatchInfo"}}}));
    for (cloud::Guid const& object : {id, linked}) {
        EXPECT_EQ(Value(object, "//Product/Major"), "3");
        EXPECT_EQ(Value(object, "//Product/AutoPatchInfo"), "{\"subfixtures\":[]}");
        // The entity carries no product name, and a missing one must not leave an empty leaf
        // behind.
        EXPECT_EQ(Value(object, "//Product/ProductName"), std::nullopt);
    }

    // The server's patch notice: who it patched, nothing about the server.
    GearBox::FixtureEntity patch;
    patch.SetFixtureIdentifier(5);
    patch.SetFixtureMake("Wash");
    patch.SetFixtureName("Left");
    // Differs from the patch info stored above, so the checks below would see it if it were
    // written. The notice has no product version either, and the stored 3 has to survive that.
    patch.SetAutoPatchInfo("{ }");
    manager.UpdateFixture(id, patch);
    for (cloud::Guid const& object : {id, linked}) {
        EXPECT_EQ(Value(object, "//Product/FixtureIdentifier"), "5");
        EXPECT_EQ(Value(object, "//Product/FixtureMake"), "Wash");
        EXPECT_EQ(Value(object, "//Product/FixtureName"), "Left");
        EXPECT_EQ(Value(object, "//Product/Major"), "3");
        EXPECT_EQ(Value(object, "//Product/AutoPatchInfo"), "{\"subfixtures\":[]}");
    }

    // A product name reaches both, and the bugfix number nowhere.
    update.SetProductName(L"Caf\u00e9 Server");
    update.SetProductVersionBugfix(9);
    manager.UpdateFixture(id, update);
    // The text is stored with one byte for each character: U+00E9 becomes the single byte E9,
    // where UTF-8 would take the two bytes C3 A9.
    EXPECT_EQ(Value(linked, "//Product/ProductName"), "Caf\xe9 Server");
    EXPECT_EQ(Value(id, "//Product/ProductName"), "Caf\xe9 Server");
    Heard();
    manager.UpdateFixture(cloud::Guid(qor::cstring("00000000002a:99")), update);
    EXPECT_EQ(Heard(), std::vector<Received>{}) << "an unknown object, silently";
}

// As a node started again finds them: the store kept the objects that an
// earlier manager made, or only one of a pair.
TEST_F(ProtocolManagerTest, ANodeStartedAgainFindsItsObjectsAndMendsAPairThatLostALink)
{
    cloud::Guid const id = manager.AddFixture(CitpServer("10.0.0.20"));
    cloud::Guid const http = manager.AddFixture(HttpServer("10.0.0.30:8080"));
    cloud::Guid const linked = Linked(id);

    // This manager has added nothing itself, so it can know the objects only from the model. The
    // second CollectFixtures shows that collecting again adds no entry twice.
    GearBox::ProtocolManager again;
    again.CollectFixtures();
    again.CollectFixtures();
    // The order in which the model lists its objects is not part of the check. Sorting removes it
    // but keeps duplicates visible, which a set would hide.
    auto sorted = [](std::vector<cloud::Guid> list) {
        std::sort(list.begin(), list.end());
        return list;
    };
    EXPECT_EQ(sorted(again.GetCitpFixtureList()), sorted({id, http})) << "the HTTP servers' too, none twice";
    EXPECT_EQ(again.GetFixtureList().size(), 2u);
    Heard();
    // Both servers are found by address and are online already, so neither call has anything to
    // write.
    EXPECT_EQ(again.AddFixture(CitpServer("10.0.0.20")), id);
    EXPECT_EQ(again.AddFixture(HttpServer("10.0.0.30:8080")), http);
    EXPECT_EQ(Heard(), std::vector<Received>{});

    // A protocol object whose linked object is gone from the model.
    {
        // A new address keeps this case apart from the pairs made above, which the third manager
        // collects as well.
        GearBox::FixtureEntity lone = CitpServer("10.0.0.40");
        GearBox::ProductAccessor const accessor;
        cloud::Guid const server = accessor.Create<GearBox::CitpFixture>(lone);
        GearBox::ProtocolManager third;
        third.CollectFixtures();
        // The server object is kept, as its address is known. Only the missing plain object is
        // made, and then the links are set in both directions.
        EXPECT_EQ(third.AddFixture(lone), server);
        cloud::Guid const made = Linked(server);
        ASSERT_TRUE(made.IsValid());
        EXPECT_EQ(Value(made, "//Product/CITP/FixtureId"), Text(server));
    }
    // A linked object whose protocol object is gone: both links new.
    {
        GearBox::FixtureEntity lone = CitpServer("10.0.0.41");
        GearBox::ProductAccessor const accessor;
        cloud::Guid const plain = accessor.Create<GearBox::Fixture>(lone);
        GearBox::ProtocolManager third;
        third.CollectFixtures();
        // The other way round: the plain object is found by its address and reused, so the new
        // server object points to it and not to a second plain one.
        cloud::Guid const server = third.AddFixture(lone);
        EXPECT_EQ(Linked(server), plain);
        EXPECT_EQ(Value(plain, "//Product/CITP/FixtureId"), Text(server));
    }
    // A pair that was whole keeps its link while the others are mended.
    EXPECT_EQ(Linked(id), linked);
}

TEST_F(ProtocolManagerTest, TheNodeIdGoesIntoObjectsOfNoNodeOrThisOneAndNeverAnothers)
{
    std::string const mine = managertest::NodeName(1), theirs = managertest::NodeName(3);
    // The same node under a text of before.
    std::string const renamed = mine + " ";
    manager.UpdateId(mine);
    cloud::Guid const own = manager.AddFixture(CitpServer("10.0.0.20"));
    GearBox::FixtureEntity foreign = CitpServer("10.0.0.21");
    foreign.SetRX5kId(theirs);
    GearBox::FixtureEntity none = CitpServer("10.0.0.22");
    GearBox::ProductAccessor const accessor;
    cloud::Guid const other = accessor.Create<GearBox::CitpFixture>(foreign);
    cloud::Guid const bare = accessor.Create<GearBox::CitpFixture>(none);
    // Two of the objects were made through the accessor and not by AddFixture, so the manager gets
    // to know them here, before the id changes.
    manager.CollectFixtures();

    // Three cases in one call: own holds this node's earlier text and bare holds none, so both
    // take the new one, while other names a different node and must keep its id. The plain object
    // linked to own follows it.
    manager.UpdateId(renamed);
    EXPECT_EQ(manager.GetNodeId(), renamed);
    EXPECT_EQ(Value(own, "//Product/RX5KId"), renamed);
    EXPECT_EQ(Value(Linked(own), "//Product/RX5KId"), renamed);
    EXPECT_EQ(Value(bare, "//Product/RX5KId"), renamed);
    EXPECT_EQ(Value(other, "//Product/RX5KId"), theirs);
}

TEST_F(ProtocolManagerTest, LayersGoOneMessageEachAndTheirStatusInOneList)
{
    cloud::Guid const id = manager.AddFixture(CitpServer("10.0.0.20"));
    Heard();
    GearBox::LayerEntity sources;
    sources.SetLayerInformation({"ArtNet/0/1/1", "ArtNet/0/1/41", "DMX"});
    manager.InsertLayer(id, sources);
    // Layers are numbered from 0 in the order of the sources, and each is a message of its own,
    // unlike the status further down.
    EXPECT_EQ(HeardOf(One),
              (std::vector<Received>{
                  {One, {"//Layers/0/DMXSource"}}, {One, {"//Layers/1/DMXSource"}}, {One, {"//Layers/2/DMXSource"}}}));
    EXPECT_EQ(Value(id, "//Layers/2/DMXSource"), "DMX");

    GearBox::LayerStatusEntity status;
    GearBox::LayerEntity old, current;
    old.SetLayerNumber(3);
    old.SetMediaLibraryNumber(6);
    old.SetMediaName(L"Clip");
    current.SetVersion(0x0101);
    // The version decides how a layer names its library: with 0x0101 by type and id, and without a
    // version, as in old, by number. This is why the two key lists below differ.
    current.SetLayerNumber(7);
    current.SetMediaLibraryType(2);
    current.SetMediaLibraryId(0x01020001);
    // Key 7 is added first, yet layer 3 comes out at //Layers/0 and layer 7 at //Layers/1: the
    // status is walked in key order and its paths count positions from 0.
    status.AddLayer(7, current);
    status.AddLayer(3, old);
    manager.UpdateLayerStatus(id, status);
    std::vector<std::string> const first = {"LayerNumber", "PhysicalOutput", "MediaLibraryNumber",
                                            "MediaNumber", "MediaName",      "MediaPosition",
                                            "MediaLength", "MediaFPS",       "LayerStatusFlags"};
    std::vector<std::string> const second = {"LayerNumber", "PhysicalOutput",  "MediaLibraryType", "MediaLibraryId",
                                             "MediaNumber", "MediaName",       "MediaPosition",    "MediaLength",
                                             "MediaFPS",    "LayerStatusFlags"};
    // One list carries both layers, 9 paths for the first and 10 for the second, and their order
    // counts. Fields that were never set, such as PhysicalOutput, are sent too.
    Received expected{List, {}};
    for (std::string const& key : first)
        expected.paths.push_back("//Layers/0/" + key);
    for (std::string const& key : second)
        expected.paths.push_back("//Layers/1/" + key);
    EXPECT_EQ(HeardOf(List), std::vector<Received>{expected});
    EXPECT_EQ(Value(id, "//Layers/0/LayerNumber"), "3") << "by position, not by key";
    // Stored as a decimal number, 16908289.
    EXPECT_EQ(Value(id, "//Layers/1/MediaLibraryId"), std::to_string(0x01020001));
    EXPECT_EQ(Value(id, "//Layers/0/MediaName"), "Clip");

    manager.UpdateLayerStatus(id, GearBox::LayerStatusEntity());
    manager.InsertLayer(id, GearBox::LayerEntity());
    // Recording starts here, so the empty log below speaks for UpdateLayer alone, while the check
    // on messages also covers the two calls with empty input above.
    testsupport::ScopedLogRecorder const log;
    manager.UpdateLayer(id, current);
    EXPECT_EQ(Heard(), std::vector<Received>{});
    EXPECT_TRUE(log->Records().empty());
    // The same call that was silent for a known object logs an error once the object can't be
    // found.
    manager.UpdateLayer(cloud::Guid(qor::cstring("00000000002a:99")), current);
    manager.InsertLayer(cloud::Guid(qor::cstring("00000000002a:99")), sources);
    EXPECT_EQ(
        log->Count(Os::Log::Error, "ProtocolManager::UpdateLayer unable to get fixture 00000000002a:99 from the cloud"),
        1u);
    EXPECT_EQ(
        log->Count(Os::Log::Error, "ProtocolManager::InsertLayer unable to get fixture 00000000002a:99 from the cloud"),
        1u);
}

} // namespace
