/*
 * Runs the fixture selector's queries against a small set of servers that TestServers puts into a
 * ViewStore. The selector is handed no store or servers, so what it finds comes from the state the
 * store sets up. Expected lists and the first-match answer are derived from FindAllFixtures
 * itself, so the tests hold whatever order the objects are enumerated in. The last test leaves the
 * servers out to cover an empty store.
 */
#include "gearbox/view/fixture_selector.h"

#include "gearbox/view/tests/TestShow.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using GearBox::FixtureSelector;
using GearBox::TreeNode;
using gearboxviewtest::TestServers;
using gearboxviewtest::ViewStore;
namespace Schema = GearBox::Schema;

// Dereferences the name leaf unchecked, so each root passed in must have one.
std::vector<std::string> Names(std::vector<TreeNode::Ptr> const& roots)
{
    std::vector<std::string> names;
    for (TreeNode::Ptr const& root : roots)
        names.push_back(root->Find(Schema::Product::Name())->GetValueAsCString());
    return names;
}

class FixtureSelectorTest : public ::testing::Test {
protected:
    // The store has to be declared before the servers, since members are built in this order and
    // the servers take it in their initializer.
    ViewStore store;
    TestServers servers{store};
    FixtureSelector selector;
};

TEST_F(FixtureSelectorTest, TheListsAreThePlainObjectsInEnumerationOrderAndTheProtocolMatchesByteForByte)
{
    std::vector<std::string> const all = Names(selector.FindAllFixtures());
    EXPECT_EQ(all.size(), 4u) << "the protocol object is of another group";
    for (char const* name : {"Alpha", "Beta", "Gamma", "Http"})
        EXPECT_EQ(std::count(all.begin(), all.end(), name), 1) << name;

    // Each protocol's list keeps the order of the whole.
    auto const inOrder = [&](std::vector<std::string> const& names) {
        // Filters the whole list by membership, so the result has the enumeration order and not
        // that of the case. If all were Beta, Http, Alpha, Gamma, the CITP case would expect Beta,
        // Alpha, Gamma.
        std::vector<std::string> expected;
        std::copy_if(all.begin(), all.end(), std::back_inserter(expected), [&](std::string const& name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        });
        return expected;
    };
    struct Case {
        char const* protocol;
        // Names may stand here in any order, as inOrder sorts them out. The lower-case protocol
        // and the one with a trailing blank must find nothing, which rules out case folding and
        // trimming.
        std::vector<std::string> names;
    } const cases[] = {
        {"CITP", {"Alpha", "Beta", "Gamma"}}, {"Kestrine", {"Http"}}, {"citp", {}}, {"CITP ", {}}, {"", {}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Names(selector.FindFixturesByProtocol(c.protocol)), inOrder(c.names)) << c.protocol;
}

TEST_F(FixtureSelectorTest, TheLinksOfAnObjectAreItsWholeNumberFixtureIdLeaves)
{
    EXPECT_EQ(selector.FindFixtureIds(servers.alpha->GetRootNode()), (std::set<Lumadex::FixId>{101, 102, 300}))
        << "not the type's leaves, not another key, not a text";
    // A server without links and a null root both give an empty set, so callers need no check
    // beforehand.
    EXPECT_EQ(selector.FindFixtureIds(servers.gamma->GetRootNode()), std::set<Lumadex::FixId>{});
    EXPECT_EQ(selector.FindFixtureIds(nullptr), std::set<Lumadex::FixId>{});
}

TEST_F(FixtureSelectorTest, AShowFixtureFindsTheFirstObjectThatLinksIt)
{
    std::vector<TreeNode::Ptr> const all = selector.FindAllFixtures();
    // Fixture 300 is linked by more than one server, and the selector answers with the one
    // enumerated first. Whichever of alpha and beta comes first is therefore looked up here
    // instead of being fixed.
    auto const first = std::find_if(all.begin(), all.end(), [&](TreeNode::Ptr const& root) {
        return root == servers.alpha->GetRootNode() || root == servers.beta->GetRootNode();
    });
    // Must stop the test on failure, because the case table below dereferences the iterator.
    ASSERT_NE(first, all.end());
    struct Case {
        unsigned int fixture;
        cloud::Guid expected;
    } const cases[] = {
        {101, servers.alpha->guid},
        {300, (*first)->GetFixtureGuid()},
        // A value of another key, and a text that is no number, link nothing.
        {104, cloud::Guid()},
        {0, cloud::Guid()},
        {77, cloud::Guid()},
        {999, cloud::Guid()},
    };
    for (Case const& c : cases) {
        GearBox::Guid const found = selector.FindGearBoxIdByShowFixtureId(Lumadex::FixId(c.fixture));
        EXPECT_EQ(found, c.expected) << c.fixture;
        EXPECT_EQ(found.IsValid(), c.expected.IsValid()) << c.fixture;
    }
}

TEST_F(FixtureSelectorTest, AServerIsIdentifiedByItsUuidBeforeItsAddress)
{
    EXPECT_EQ(selector.FindMediaServerIdentity(servers.alpha->GetRootNode()), "uuid-a");
    EXPECT_EQ(selector.FindMediaServerIdentity(servers.beta->GetRootNode()), "") << "an empty UUID still counts";
    // Gamma falls back to its address, while beta above, whose UUID is present but empty, does
    // not.
    EXPECT_EQ(selector.FindMediaServerIdentity(servers.gamma->GetRootNode()), "10.0.0.9");
    EXPECT_EQ(selector.FindMediaServerIdentity(servers.http->GetRootNode()), "");
    EXPECT_EQ(selector.FindMediaServerIdentity(nullptr), "");
}

TEST(FixtureSelectorEmptyTest, WithoutObjectsEveryQueryFindsNothing)
{
    // A plain TEST with its own store, because the fixture class would fill the store with
    // servers.
    ViewStore store;
    FixtureSelector const selector;
    EXPECT_TRUE(selector.FindAllFixtures().empty());
    EXPECT_TRUE(selector.FindFixturesByProtocol("CITP").empty());
    EXPECT_FALSE(selector.FindGearBoxIdByShowFixtureId(Lumadex::FixId(101)).IsValid());
    // The serial of an invalid id has all bits set; it is not 0, so a comparison with 0 would not
    // detect it.
    EXPECT_EQ(selector.FindGearBoxIdByShowFixtureId(Lumadex::FixId(101)).Serial(), 0xFFFFFFFFu);
}

} // namespace
