/*
 * Checks Product, a view on one server's tree that caches what it has read and writes changes
 * through the server's object in the store. The fixture class pushes one server with real links
 * and with entries that only look like links. The tests then compare three places: the view's
 * cache, the server's own tree and the copy on the peer. Changes reach the peer when the store is
 * run, so store.Run comes before peer checks and message counts. Message counts show that a call
 * wrote nothing where nothing had to change.
 */
#include "gearbox/view/product.h"

#include "gearbox/view/tests/ViewRig.h"

#include <gtest/gtest.h>

namespace {

using cloud::HObject;
using GearBox::Fixture;
using GearBox::Product;
using gearboxviewtest::ViewStore;
using gearboxviewtest::Write;
namespace Schema = GearBox::Schema;

// The entry of type 12 itself, above its leaves; the tests append to it or look it up to see
// whether the whole type is gone.
qor::cstring const TypeTwelve = Schema::Product::TypeId(12).Path();

class ProductTest : public ::testing::Test {
protected:
    ProductTest() : server(store.Push(new Fixture(L"Server")))
    {
        // Only type 12 and the fixtures 101 and 102 are valid links. The other entries are there
        // to be rejected, so a test that counts links also checks the filter.
        Write(server, {{Schema::Product::TypeId(12).GetTypeId(), "12"},
                       {Schema::Product::TypeId(12).Name(), "Spot"},
                       {Schema::Product::TypeId(12).FixtureId(101), "101"},
                       {Schema::Product::TypeId(12).FixtureId(102), "102"},
                       // Not links: a text that is no number, a sign, a node
                       // that is no leaf, and a protocol branch's leaf two
                       // levels down.
                       {Schema::Product::TypeId(13).GetTypeId(), "abc"},
                       {Schema::Product::TypeId(13).FixtureId(103), "abc"},
                       {Schema::Product::TypeId(12).FixtureId(104), "+104"},
                       {Schema::Product::TypeId(12).FixtureId(106), "106"},
                       {Schema::Product::TypeId(12).FixtureId(106) + "/Deeper", "x"},
                       {Schema::Product::Citp::Fixture::Id(), "7"}});
        // Brings the peer up to date, so that the tests start from equal trees.
        store.Run();
    }
    // Looks for the node alone and ignores its value. The peer must still have the object.
    bool OnPeer(qor::cstring const& path) { return store.OnPeer(server->guid)->GetRootNode()->Find(path) != nullptr; }

    ViewStore store;
    HObject<Fixture> server;
};

TEST_F(ProductTest, TheLinksAreTheWholeNumbersOfTheTypeAndFixtureLeavesInTreeOrder)
{
    Product view(server->GetRootNode());
    EXPECT_EQ(view.GetShowTypeIds(), (std::vector<unsigned int>{12}));
    // Of type 12's entries, 104 drops out for its sign and 106 because its leaf has a child. The 7
    // lies in the protocol branch, at another depth.
    EXPECT_EQ(view.GetShowFixtureIds(), (std::vector<unsigned int>{101, 102}));
    EXPECT_TRUE(view.GetFixtureObject().IsValid());
    EXPECT_EQ(view.GetFixtureObject()->guid, server->guid);

    // Read once: a link written later is not seen by this view.
    server->SetNodeValue(Schema::Product::TypeId(12).FixtureId(100), qor::cstring("100"));
    EXPECT_EQ(view.GetShowFixtureIds(), (std::vector<unsigned int>{101, 102}));
    // A new view reads the tree afresh. 100 comes first although it was written last, so the order
    // is the tree's and not that of writing.
    EXPECT_EQ(Product(server->guid).GetShowFixtureIds(), (std::vector<unsigned int>{100, 101, 102}));
}

TEST_F(ProductTest, ACachedTextIsReadUntilItIsNotEmptyAndNeverAgain)
{
    Product view(QString::fromStdString(server->IdText()));
    ASSERT_TRUE(view.GetNode());
    // These reads find nothing, and an empty result must not be cached, or the values written next
    // would never show up in this view.
    EXPECT_EQ(view.GetName(), "");
    EXPECT_EQ(view.GetUuid(), "");
    EXPECT_FALSE(view.GetNodeIdentifier().IsValid());
    Write(server, {{Schema::Product::Name(), "First"},
                   {Schema::Product::UUID(), "uuid-1"},
                   {Schema::Product::TcpIpAddress(), "10.0.0.5"},
                   {Schema::Product::RX5KId(), Gut::Guid(19, 2, Gut::DeviceId()).GetTextName(true)}});
    // The first text that is not empty is now fixed in the view, so the second write below stays
    // invisible to it.
    EXPECT_EQ(view.GetName(), "First");
    EXPECT_EQ(view.GetUuid(), "uuid-1");
    EXPECT_EQ(view.GetIpAddress(), "10.0.0.5");
    EXPECT_EQ(view.GetNodeIdentifier(), Gut::Guid(19, 2, Gut::DeviceId()));
    Write(server, {{Schema::Product::Name(), "Second"},
                   {Schema::Product::UUID(), "uuid-2"},
                   {Schema::Product::RX5KId(), Gut::Guid(19, 3, Gut::DeviceId()).GetTextName(true)}});
    EXPECT_EQ(view.GetName(), "First");
    EXPECT_EQ(view.GetUuid(), "uuid-1");
    EXPECT_EQ(view.GetNodeIdentifier(), Gut::Guid(19, 2, Gut::DeviceId()));
    // The tree does hold the new name; it is the older view that keeps its first answer.
    EXPECT_EQ(Product(server->GetRootNode()).GetName(), "Second");
}

TEST_F(ProductTest, ATypeIsRemovedFromTheTreeOnEveryNodeAndAlwaysFromTheCache)
{
    Product view(server->GetRootNode());
    // This read also fills the cache, which the removal is then expected to update.
    ASSERT_EQ(view.GetShowTypeIds().size(), 1u);
    view.RemoveShowTypeId(12);
    store.Run();
    EXPECT_TRUE(view.GetShowTypeIds().empty());
    EXPECT_EQ(server->GetRootNode()->Find(TypeTwelve), nullptr);
    EXPECT_FALSE(OnPeer(TypeTwelve));
    // One message removes the whole type with its fixtures, not one for each leaf.
    EXPECT_EQ(store.PeerMessages(GearBox::RemoveNodeMsg::Id), 1u);

    // A cached type whose entry went meanwhile leaves the cache, and the
    // tree untouched.
    Write(server, {{Schema::Product::TypeId(14).GetTypeId(), "14"}});
    Product again(server->GetRootNode());
    ASSERT_EQ(again.GetShowTypeIds(), (std::vector<unsigned int>{14}));
    // Removes the entry without telling the view, whose cache still holds 14. The removal through
    // the view must then clear the cache and send nothing: 1 message from above plus this one
    // makes 2.
    server->RemoveNode(Schema::Product::TypeId(14).Path());
    store.Run();
    again.RemoveShowTypeId(14);
    store.Run();
    EXPECT_TRUE(again.GetShowTypeIds().empty());
    EXPECT_EQ(store.PeerMessages(GearBox::RemoveNodeMsg::Id), 2u) << "only the test's own removal";
}

TEST_F(ProductTest, AFixtureLeavesTheCacheOnlyWhenTheTreeLinkedIt)
{
    Product view(server->GetRootNode());
    ASSERT_EQ(view.GetShowFixtureIds().size(), 2u);
    // No entry links 555, so neither the cache nor the tree may change.
    view.RemoveShowFixtureId(555);
    store.Run();
    EXPECT_EQ(view.GetShowFixtureIds(), (std::vector<unsigned int>{101, 102}));
    EXPECT_EQ(store.PeerMessages(GearBox::RemoveNodeMsg::Id), 0u);

    view.RemoveShowFixtureId(101);
    store.Run();
    EXPECT_EQ(view.GetShowFixtureIds(), (std::vector<unsigned int>{102}));
    // The entry above the fixture's leaf. Checking it shows that the removal takes the whole node
    // and not just the link inside it.
    qor::cstring const entry = TypeTwelve + "/101";
    EXPECT_EQ(server->GetRootNode()->Find(entry), nullptr);
    EXPECT_FALSE(OnPeer(entry));
    EXPECT_TRUE(OnPeer(Schema::Product::TypeId(12).FixtureId(102))) << "the type's other links stay";
    EXPECT_TRUE(OnPeer(Schema::Product::TypeId(12).Name()));

    // A fixture id 0 matches no text that is not a number.
    view.RemoveShowFixtureId(0);
    store.Run();
    EXPECT_TRUE(OnPeer(Schema::Product::TypeId(13).FixtureId(103)));
}

TEST_F(ProductTest, EachToggleWritesItsOneStateOnlyWhereAStatusDiffers)
{
    Product view(server->GetRootNode());
    server->SetNodeValue(Schema::Schema::Status(), Schema::Schema::Online());
    store.Run();
    // Writing the status has already sent messages, so the checks below count from here.
    std::size_t const before = store.PeerMessages(GearBox::SetNodeValueMsg::Id);
    EXPECT_TRUE(view.IsOnline());
    view.ToggleOnline();
    store.Run();
    EXPECT_EQ(store.PeerMessages(GearBox::SetNodeValueMsg::Id), before) << "already online";

    view.ToggleOffline();
    store.Run();
    EXPECT_TRUE(view.IsOffline());
    EXPECT_FALSE(view.IsOnline());
    EXPECT_TRUE(Product(store.OnPeer(server->guid)->GetRootNode()).IsOffline()) << "written through the object";
    view.ToggleOffline();
    store.Run();
    // Two calls, but one message: the second finds the status already offline.
    EXPECT_EQ(store.PeerMessages(GearBox::SetNodeValueMsg::Id), before + 1);

    // Without a status leaf the server is neither online nor offline, and a toggle must not create
    // the leaf.
    server->RemoveNode(Schema::Schema::Status());
    store.Run();
    view.ToggleOnline();
    store.Run();
    EXPECT_FALSE(view.IsOnline());
    EXPECT_FALSE(view.IsOffline());
    EXPECT_EQ(store.PeerMessages(GearBox::SetNodeValueMsg::Id), before + 1) << "no status, nothing written";
}

TEST_F(ProductTest, AViewOfNoObjectIsEmptyAndDoesNothing)
{
    cloud::Guid unknown = server->guid;
    // Gives an id of the same form as the server's, with a serial that belongs to no object in
    // this store.
    unknown.SetSerial(server->guid.Serial() + 100);
    QString text;
    text << unknown;
    // Four ways to a view without an object: the default, an unknown id as text and as a value,
    // and a text that is no id. The copy is needed because elements of a braced list are const.
    for (Product view : {Product(), Product(text), Product(unknown), Product(QString("not an id"))}) {
        EXPECT_FALSE(view.GetNode());
        EXPECT_FALSE(view.IsOnline());
        EXPECT_FALSE(view.IsOffline());
        EXPECT_TRUE(view.GetShowFixtureIds().empty());
        EXPECT_TRUE(view.GetShowTypeIds().empty());
        EXPECT_EQ(view.GetName(), "");
        EXPECT_FALSE(view.GetFixtureObject().IsValid());
        view.RemoveShowTypeId(12);
        view.ToggleOffline();
    }
    store.Run();
    EXPECT_EQ(store.PeerMessages(GearBox::RemoveNodeMsg::Id), 0u);
}

// The view of a tree whose object has left the store reads on, and
// writes nothing: it has no replicated write of its own.
TEST_F(ProductTest, AViewOfAnObjectGoneFromTheStoreReadsOnAndWritesNothing)
{
    // Made while the object still exists. The view reads nothing yet, so the later reads cannot
    // come from its cache.
    Product view(server->GetRootNode());
    server->SetNodeValue(Schema::Schema::Status(), Schema::Schema::Online());
    GearBox::Cloud()->Delete(server.Get());
    // Gives up the test's own handle as well, so that it does not keep the object in use.
    server = HObject<Fixture>();
    store.Run();
    EXPECT_FALSE(view.GetFixtureObject().IsValid());
    EXPECT_TRUE(view.IsOnline());
    // The first read of the links, made after the object is gone: it shows that the view still
    // reaches the tree.
    EXPECT_EQ(view.GetShowFixtureIds(), (std::vector<unsigned int>{101, 102}));
    view.ToggleOffline();
    view.RemoveShowFixtureId(101);
    // Both calls above are without effect. Status and links stay as they were, and the cache does
    // not run ahead of a tree that could not be changed.
    EXPECT_TRUE(view.IsOnline());
    EXPECT_EQ(view.GetShowFixtureIds(), (std::vector<unsigned int>{101, 102}));
}

} // namespace
