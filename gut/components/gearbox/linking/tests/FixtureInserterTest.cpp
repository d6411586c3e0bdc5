/*
 * Runs FixtureInserter on a LAN of two test nodes and judges it by the messages the second node
 * heard and by that node's copy of the server's tree. A test builds the show first, then adds the
 * server, whose set-up traffic is dropped from the log, and then calls the inserter. Heard()
 * delivers what is under way and empties the log, so each call reports only the writes since the
 * one before. The ServerIdentity test needs no LAN and checks on its own the rule that decides
 * which patch records belong to a server.
 */
#include "gearbox/linking/fixture_inserter.h"
#include "gearbox/linking/server_match.h"
#include "gearbox/linking/tests/InserterShow.h"

#include "gearbox/model/gearbox_log.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using GearBox::FixtureInserter;
using GearBox::ServerIdentity;
using linkingtest::Citp;
using linkingtest::Dmx;
using linkingtest::Http;
using linkingtest::InserterShow;
using linkingtest::Received;

constexpr unsigned int Ip(unsigned int a, unsigned int b, unsigned int c, unsigned int d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

// Message ids as the log reports them: One sets a single path, List sets several at once.
// ResolveTypes() writes a branch as a run of One messages, so the id alone does not tell a branch
// from a fixture leaf.
constexpr std::int32_t One = 256, List = 257;

// The seven leaves of a type branch, in the order they are sent.
Received Branch(unsigned int type)
{
    // Branch(1) starts with "//Product/1/TypeId". Paths are compared in order, so a change in the
    // sending order of the leaves fails the tests.
    std::string const at = "//Product/" + std::to_string(type) + "/";
    Received branch{List, {}};
    for (char const* leaf : {"TypeId", "Manufacturer", "ManufacturerId", "Name", "ProductId", "ConfigId", "RevisionId"})
        branch.paths.push_back(at + leaf);
    return branch;
}

// The link of one fixture below its type: Leaf(1, 11) is "//Product/1/11/FixtureId".
Received Leaf(unsigned int type, unsigned int fixture)
{
    return {One, {"//Product/" + std::to_string(type) + "/" + std::to_string(fixture) + "/FixtureId"}};
}

// The messages of one kind, in the order heard: the other node's cloud
// dispatches each kind in its sending order, not the two kinds interleaved.
std::vector<Received> Of(std::int32_t id, std::vector<Received> const& heard)
{
    std::vector<Received> kind;
    for (Received const& received : heard)
        if (received.id == id)
            kind.push_back(received);
    return kind;
}

// One server and one record to compare. An empty serverUuid or a null serverAddress leaves that
// leaf out of the server's tree, and a port of 0 on the record means that it names none.
struct MatchCase {
    char const* what;
    char const* serverUuid;
    char const* serverAddress;
    char const* recordUuid;
    unsigned int ip;
    unsigned short port;
    // The result expected of the CITP record; the HTTP record's is derived from it in the loop.
    bool matches;
};

TEST(ServerIdentityTest, AUuidOrAnAddressTellsTheServer)
{
    // Either an equal UUID or an equal address is enough, and a port counts only where both sides
    // give one. Empty UUIDs and zero addresses are never equal, or two unconfigured devices would
    // be taken for each other. The record beside "media-1" has all 32 bits set, the value
    // inet_addr returns on failure, so an unparsed text taken for an address would show as a
    // match.
    MatchCase const cases[] = {
        {"the same UUID whatever the address", "U-1", "10.0.0.5", "U-1", Ip(10, 0, 0, 9), 1, true},
        {"another UUID, the same address", "U-1", "10.0.0.5", "U-2", Ip(10, 0, 0, 5), 0, true},
        {"a port on one side only", "", "10.0.0.5", "", Ip(10, 0, 0, 5), 4811, true},
        {"a port on the server's side only", "", "10.0.0.5:4811", "", Ip(10, 0, 0, 5), 0, true},
        {"the same port", "", "10.0.0.5:4811", "", Ip(10, 0, 0, 5), 4811, true},
        {"another port", "", "10.0.0.5:4811", "", Ip(10, 0, 0, 5), 4812, false},
        {"another address", "", "10.0.0.5", "", Ip(10, 0, 0, 6), 0, false},
        {"two empty UUIDs", "", "10.0.0.5", "", Ip(10, 0, 0, 6), 0, false},
        {"0.0.0.0 on both sides", "", "0.0.0.0", "", 0, 0, false},
        {"no address on both sides", "", nullptr, "", 0, 0, false},
        {"text that is no address", "", "media-1", "", 0xFFFFFFFF, 0, false},
    };
    for (MatchCase const& c : cases) {
        SCOPED_TRACE(c.what);
        GearBox::TreeNode root;
        if (*c.serverUuid)
            root.SetValue(qor::cstring("//Product/UUID"), qor::cstring(c.serverUuid), true);
        if (c.serverAddress)
            root.SetValue(qor::cstring("//Product/TcpIpAddress"), qor::cstring(c.serverAddress), true);
        ServerIdentity const server = ServerIdentity::Of(root);
        // The helpers return a bare new record; in the show tests the show's fixture takes it,
        // here the unique_ptr has to.
        std::unique_ptr<Lumadex::PatchRecord> const citp(Citp(c.ip, c.port, c.recordUuid));
        EXPECT_EQ(server.Matches(*citp), c.matches);
        // An HTTP server's record has no UUID: only the address can match.
        std::unique_ptr<Lumadex::PatchRecord> const http(Http(c.ip, c.port));
        EXPECT_EQ(server.Matches(*http), c.matches && std::string(c.what) != "the same UUID whatever the address");
    }
    // A DMX record is no match even for a server with a usable address.
    std::unique_ptr<Lumadex::PatchRecord> const dmx(Dmx(2));
    EXPECT_FALSE(ServerIdentity(qor::cstring(), Net::Address(Ip(10, 0, 0, 5), 0)).Matches(*dmx));
}

// The LAN is a base class, so both nodes are up before the inserter is made and outlive it. gtest
// builds a new object for each test, so no server or message carries over.
class FixtureInserterTest : public ::testing::Test, protected linkingtest::ServerLan {
protected:
    FixtureInserter const inserter;
};

TEST_F(FixtureInserterTest, EveryFixturePatchedToTheServerIsLinkedOnce)
{
    // Fixture 11 matches by address, 12 by UUID alone, and 14 by its HTTP record although its
    // first record is DMX. 17 matches through two records and must still get one link. 13 has
    // another address and UUID, 15 is in the attic and 16 has only a DMX record, so these three
    // get none.
    InserterShow const show({{1, linkingtest::TalVane, L"Pylo HD Global"},
                             {2, linkingtest::TalVane, L"Pylo HD Layer"},
                             {3, 0, L"Plain Dimmer"}},
                            {
                                {11, 1, {Citp(Ip(10, 0, 0, 5), 4811)}},
                                {12, 2, {Citp(Ip(10, 0, 0, 9), 4811, "U-1")}},
                                {13, 1, {Citp(Ip(10, 0, 0, 6), 0, "U-2")}},
                                {14, 2, {Dmx(2), Http(Ip(10, 0, 0, 5), 80)}},
                                {15, 1, {Citp(Ip(10, 0, 0, 5), 0)}, true},
                                {16, 3, {Dmx(2)}},
                                {17, 1, {Citp(Ip(10, 0, 0, 5), 0), Citp(0, 0, "U-1")}},
                                // Of a type the show lacks: a leaf, no branch.
                                {18, 77, {Citp(Ip(10, 0, 0, 5), 0)}},
                            });
    GearBox::Fixture& server = AddServer({{"//Product/UUID", "U-1"}, {"//Product/TcpIpAddress", "10.0.0.5"}});

    EXPECT_TRUE(inserter.ReloadShowFixtureMapping(server.guid));
    std::vector<Received> const heard = Heard();
    // Five branches and five leaves. The log also hears id 258, which Of() would drop, so this
    // total is what would reveal such a message.
    EXPECT_EQ(heard.size(), 10u);
    // Repeats are expected: the branch of type 1 goes out three times and that of type 2 twice,
    // while a leaf goes out once for each linked fixture.
    EXPECT_EQ(Of(List, heard), (std::vector<Received>{Branch(1), Branch(2), Branch(2), Branch(1), Branch(1)}));
    EXPECT_EQ(Of(One, heard),
              (std::vector<Received>{Leaf(1, 11), Leaf(2, 12), Leaf(2, 14), Leaf(1, 17), Leaf(77, 18)}));
    GearBox::Fixture* const there = There(server.guid);
    ASSERT_NE(there, nullptr);
    GearBox::TreeNode::Ptr const root = there->GetRootNode();
    // The numbers come from how InserterShow fills a type: type 1 gets product id 1 * 10 = 10,
    // config id 1 and revision id 1 + 1 = 2.
    std::vector<std::pair<char const*, char const*>> const values = {
        {"//Product/1/TypeId", "1"},         {"//Product/1/Manufacturer", "Tal Vane"},
        {"//Product/1/ManufacturerId", "1"}, {"//Product/1/Name", "Pylo HD Global"},
        {"//Product/1/ProductId", "10"},     {"//Product/1/ConfigId", "1"},
        {"//Product/1/RevisionId", "2"},     {"//Product/2/12/FixtureId", "12"},
        {"//Product/77/18/FixtureId", "18"},
    };
    for (auto const& [path, value] : values) {
        GearBox::TreeNode::Ptr const node = root->Find(qor::cstring(path));
        ASSERT_TRUE(node) << path;
        EXPECT_EQ(node->GetValueAsCString(), value) << path;
    }
    for (char const* absent : {"//Product/1/13", "//Product/1/15", "//Product/3", "//Product/77/TypeId"})
        EXPECT_FALSE(root->Find(qor::cstring(absent))) << absent;

    // Nothing new: the branches are written again, no leaf.
    EXPECT_FALSE(inserter.ReloadShowFixtureMapping(server.guid));
    // The false above tells that no fixture was newly linked, not that nothing was sent.
    EXPECT_EQ(Heard(), (std::vector<Received>{Branch(1), Branch(2), Branch(2), Branch(1), Branch(1)}));
}

TEST_F(FixtureInserterTest, AServerWithoutAnAddressOrUuidLinksNothing)
{
    // Fixtures 11 and 12 have a zero address and no UUID, just like the server. Equal emptiness
    // must not link them, and 13 shows that a real address does not match a server without one.
    InserterShow const show({{1, linkingtest::TalVane, L"Pylo HD Global"}},
                            {{11, 1, {Citp(0, 0)}}, {12, 1, {Http(0, 0)}}, {13, 1, {Citp(Ip(10, 0, 0, 5), 0)}}});
    GearBox::Fixture& server = AddServer({{"//Product/Name", "Bare"}});
    EXPECT_FALSE(inserter.ReloadShowFixtureMapping(server.guid));
    EXPECT_TRUE(Heard().empty());
}

TEST_F(FixtureInserterTest, AnInvalidGuidOrAnObjectNoServerIsRefused)
{
    InserterShow const show({{1, linkingtest::TalVane, L"Pylo HD Global"}}, {{11, 1, {Citp(Ip(10, 0, 0, 5), 0)}}});
    testsupport::ScopedLogRecorder const recorder;
    EXPECT_FALSE(inserter.ReloadShowFixtureMapping(cloud::Guid()));
    // The count is taken again after the two Resolve calls and is still 1: they refuse the same
    // guid without this line.
    EXPECT_EQ(recorder->Count(Os::Log::Warning, "ReloadShowFixtureMapping invalid fixture id"), 1u);
    EXPECT_FALSE(inserter.ResolveFixtures(cloud::Guid()));
    EXPECT_FALSE(inserter.ResolveTypes(cloud::Guid(), L"Tal Vane"));
    EXPECT_EQ(recorder->Count(Os::Log::Warning, "ReloadShowFixtureMapping invalid fixture id"), 1u);
    EXPECT_FALSE(inserter.InsertFixture(nullptr, std::make_shared<GearBox::CompositeFixture>()));
    EXPECT_FALSE(inserter.InsertType(nullptr, std::make_shared<GearBox::CompositeType>()));
    EXPECT_FALSE(inserter.RemoveTypes(nullptr));
    // A tree of no object in the store.
    auto const loose = std::make_shared<GearBox::TreeNode>();
    // One default part, because an empty composite is refused anyway and would hide that the loose
    // tree is the reason.
    std::vector<GearBox::CompositeFixture::Part> parts(1);
    EXPECT_FALSE(inserter.InsertFixture(loose, std::make_shared<GearBox::CompositeFixture>(parts)));
}

TEST_F(FixtureInserterTest, ResolveTypesWritesTheBranchesTheTreeLacks)
{
    InserterShow const show({{1, linkingtest::TalVane, L"Pylo HD Global"},
                             {2, linkingtest::TalVane, L"Pylo HD Layer"},
                             {3, linkingtest::GreenHippo, L"Hippotizer v3 layer"}},
                            {});
    // A branch with its "TypeId" counts as there, whatever else it lacks.
    GearBox::Fixture& server = AddServer({{"//Product/2/TypeId", "2"}});
    EXPECT_TRUE(inserter.ResolveTypes(server.guid, L"Tal Vane"));
    // ResolveTypes() sends the seven leaves as seven messages of one path each, where a reload
    // sends one list.
    std::vector<Received> written;
    for (std::string const& path : Branch(1).paths)
        written.push_back({One, {path}});
    EXPECT_EQ(Heard(), written);
    GearBox::TreeNode::Ptr const root = There(server.guid)->GetRootNode();
    EXPECT_EQ(root->Find(qor::cstring("//Product/1/Name"))->GetValueAsCString(), "Pylo HD Global");
    // Type 2 had its "TypeId" beforehand, so its missing leaves are not filled in.
    EXPECT_FALSE(root->Find(qor::cstring("//Product/2/Manufacturer")));

    // False now that both Tal Vane branches are there. An empty or unknown manufacturer selects no
    // type, and the Green Hippo type stays unwritten throughout.
    EXPECT_FALSE(inserter.ResolveTypes(server.guid, L"Tal Vane"));
    EXPECT_FALSE(inserter.ResolveTypes(server.guid, L""));
    EXPECT_FALSE(inserter.ResolveTypes(server.guid, L"Nobody"));
    EXPECT_TRUE(Heard().empty());
}

TEST_F(FixtureInserterTest, ResolveFixturesLinksTheCompositesThisNodeCanTellApart)
{
    // Box 2's universe: two equal Pylo servers, one of the global alone and
    // one of the layer alone, each run ended by a dimmer; box 5 is another
    // node's.
    InserterShow const show({{1, linkingtest::TalVane, L"Pylo HD Global"},
                             {2, linkingtest::TalVane, L"Pylo HD Layer"},
                             {3, 0, L"Plain Dimmer"}},
                            {{21, 1, {}},
                             {22, 2, {}},
                             {23, 1, {}},
                             {24, 2, {}},
                             {25, 1, {}},
                             {27, 2, {}},
                             {28, 1, {}},
                             {31, 3, {}},
                             {32, 3, {}},
                             {33, 3, {}}},
                            {{2, {21, 22, 31, 23, 24, 32, 25, 33, 27}}, {5, {28}}}, 2);
    // The layer's type is not this server's.
    GearBox::Fixture& server = AddServer({{"//Product/1/TypeId", "1"}});
    EXPECT_TRUE(inserter.ResolveFixtures(server.guid));
    EXPECT_EQ(Heard(), (std::vector<Received>{Leaf(1, 25)}));
    // The leaf of 25 is there now, so a second call has nothing to write.
    EXPECT_FALSE(inserter.ResolveFixtures(server.guid));
    EXPECT_TRUE(Heard().empty());
}

TEST_F(FixtureInserterTest, TheExportedWritesOfCompositesAndTheRemoval)
{
    InserterShow const show({{1, linkingtest::TalVane, L"Pylo HD Global"}, {2, linkingtest::TalVane, L"Pylo HD Layer"}},
                            {});
    GearBox::Fixture& server =
        AddServer({{"//Product/Name", "Srv"}, {"//Product/CITP/FixtureId", "4"}, {"//Product/9/41/FixtureId", "41"}});
    // A leaf deep in the tree, not the root: the calls below take a node of the server's tree and
    // still write from "//Product" down.
    GearBox::TreeNode::Ptr const node = server.GetRootNode()->Find(qor::cstring("//Product/Name"));

    using Part = GearBox::CompositeFixture::Part;
    // The writes take the third argument as the type and the fifth as the fixture id, so the first
    // part gives "//Product/1/41/FixtureId".
    auto const fixture = std::make_shared<GearBox::CompositeFixture>(
        std::vector<Part>{Part(1, 10, 1, qor::cstring("Pylo HD Global"), 41, Lumadex::UserNum(41, 0),
                               Lumadex::DmxPatchPointId::Fixture, 0, 2),
                          Part(11, 10, 2, qor::cstring("Pylo HD Layer"), 42, Lumadex::UserNum(42, 0),
                               Lumadex::DmxPatchPointId::Fixture, 0, 2)});
    // Written whether there or not, and whatever branch is missing.
    EXPECT_TRUE(inserter.InsertFixture(node, fixture));
    EXPECT_EQ(Heard(), (std::vector<Received>{Leaf(1, 41), Leaf(2, 42)}));
    // A composite without parts writes nothing and returns false.
    EXPECT_FALSE(inserter.InsertFixture(node, std::make_shared<GearBox::CompositeFixture>()));

    auto const type = std::make_shared<GearBox::CompositeType>(qor::cstring("Tal Vane"));
    type->AddPart({5, qor::cstring("Pylo HD Global"), 1, 50, 5, 6});
    type->AddPart({6, qor::cstring("Pylo HD Layer"), 1, 60, 6, 7});
    EXPECT_TRUE(inserter.InsertType(node, type));
    // One list for each part, under the part's own type id; 5 and 6 are not types of the show, so
    // the values come from the parts.
    EXPECT_EQ(Heard(), (std::vector<Received>{Branch(5), Branch(6)}));
    EXPECT_EQ(There(server.guid)->GetRootNode()->Find(qor::cstring("//Product/6/ProductId"))->GetValueAsCString(),
              "60");

    // The show's composite types of the first part's manufacturer whose
    // parts' types the fixture's parts have.
    EXPECT_FALSE(inserter.InsertType(node, fixture));
    // Both branches go out although the call returned false, so the result does not tell whether
    // anything was written.
    EXPECT_EQ(Heard(), (std::vector<Received>{Branch(1), Branch(2)}));

    EXPECT_FALSE(inserter.RemoveTypes(node));
    std::vector<Received> heard = Heard();
    // One message for each branch removed, 1, 2, 5 and 6, again with a result of false. This is
    // fatal on another count.
    ASSERT_EQ(heard.size(), 4u);
    GearBox::TreeNode::Ptr const root = There(server.guid)->GetRootNode();
    for (char const* gone : {"//Product/1", "//Product/2", "//Product/5", "//Product/6"})
        EXPECT_FALSE(root->Find(qor::cstring(gone))) << gone;
    // A fixture id below no type branch, and the product's own keys, stay.
    for (char const* kept : {"//Product/Name", "//Product/CITP/FixtureId", "//Product/9/41/FixtureId"})
        EXPECT_TRUE(root->Find(qor::cstring(kept))) << kept;
}

} // namespace
