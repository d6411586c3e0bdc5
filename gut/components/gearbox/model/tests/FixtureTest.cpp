/*
 * Runs Fixture objects on two nodes of a fake LAN and checks that trees, values, removals and
 * names pushed or changed on one arrive on the other. The test class starts both nodes, pushes
 * from a, lets the LAN run for a while and looks the same object up on b by its guid. A message
 * log bound to b, a recording monitor and the Qt publishers show what was sent and announced. The
 * later tests work without a LAN and cover id texts, streams cut short, factory registration and
 * enumeration.
 */
#include "gearbox/model/fixture.h"
#include "gearbox/model/citp_fixture.h"
#include "gearbox/model/fixture_publisher.h"
#include "gearbox/model/gearbox.h"
#include "gearbox/model/kestrine_fixture.h"
#include "gearbox/model/schema.h"
#include "gearbox/model/tree_node_publisher.h"

#include "gearbox/model/tests/RecordingMonitor.h"
#include "gearbox/model/tests/TreeStreams.h"

#include "cloud/cloud.h"
#include "cloud/tests/FakeLan.h"
#include "cloud/tests/Replicas.h"

#include "system/os/oslock.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using cloud::HObject;
using cloudtest::FakeLan;
using cloudtest::FakeNode;
using GearBox::Fixture;
using GearBox::TreeNode;
using gearboxtest::RecordingMonitor;
using gearboxtest::ScopedRecordingMonitor;

namespace {

// The messages a node's cloud dispatched, by id.
class MessageLog : public cloud::EventHandler {
public:
    void HandleEvent(cloud::Event const& event) override
    {
        // An event need not carry a message, so the handle is checked before its id is read.
        if (event.message.IsValid()) {
            qor::checked_lock hold(m_lock);
            m_ids.push_back(event.message->id);
            // The pointer form of the cast gives null for other messages, so m_ids grows with
            // every message and m_lists just with the list ones. Indexes in the two therefore do
            // not match.
            if (auto const* list = dynamic_cast<GearBox::SetNodeValueListMsg const*>(event.message.Get()))
                m_lists.push_back(list->m_values);
        }
    }
    // Returns a copy made under the lock, so a test can compare it while further events are being
    // recorded.
    std::vector<std::int32_t> Ids() const
    {
        qor::checked_lock hold(m_lock);
        return m_ids;
    }
    std::vector<std::vector<GearBox::TreeNodeValueContainer>> Lists() const
    {
        qor::checked_lock hold(m_lock);
        return m_lists;
    }

private:
    // Mutable so that the const readers can take it.
    mutable qor::checked_mutex m_lock;
    std::vector<std::int32_t> m_ids GUT_GUARDED_BY(m_lock);
    std::vector<std::vector<GearBox::TreeNodeValueContainer>> m_lists GUT_GUARDED_BY(m_lock);
};

// Every node's cloud as the model's store is, with the model's factories.
void StartModel(FakeNode& node, unsigned int threadStyle = cloud::Cloud::NoThreadStyle)
{
    // The factories go in before Sync and Go start the cloud, because arriving objects and
    // messages are built through them.
    node.cloud.Initialize(node, GearBox::CloudIndex, GearBox::ObjectFactoryBindings(),
                          GearBox::MessageFactoryBindings(), threadStyle, cloudtest::NodeTypes);
    node.cloud.Sync(true);
    node.cloud.Go();
}

// A node's whole tree as text: path, type and value of every node.
std::string Dump(TreeNode::Ptr const& node, std::string const& path = "")
{
    // The root has an empty path, so its own entry begins with "(". A child Status of type 7
    // holding "Online" adds "/Status(7)=Online;". Parents come before their children, and the type
    // is part of the text, so equal values of different types differ.
    std::string text = path + "(" + std::to_string(node->GetValueType()) + ")=" + node->GetValueAsCString() + ";";
    for (auto const& [key, child] : node->GetChildren())
        text += Dump(child, path + "/" + key);
    return text;
}

// The tree as a replica holds it: the pusher's own "Constructing" mark aside.
std::string Replicated(TreeNode::Ptr const& root)
{
    std::string text = Dump(root);
    std::string const mark = "/Status(7)=Constructing;";
    // Removes the first match and no more; a tree without the mark comes back unchanged. The
    // closing semicolon keeps a longer value from matching.
    if (std::size_t const at = text.find(mark); at != std::string::npos)
        text.erase(at, mark.size());
    return text;
}

// Node a is the sender in these tests and node b the receiver, both in one process.
class FixtureTest : public ::testing::Test {
protected:
    FixtureTest()
        : a(lan.Add(cloudtest::Node(1, 0x01), GearBox::CloudIndex)),
          b(lan.Add(cloudtest::Node(2, 0x02), GearBox::CloudIndex))
    {
        lan.Set(100000);
        lan.tcpDelivery = true;
        StartModel(a);
        StartModel(b);
        lan.JoinAll();
        // Bound on b alone, so the log shows what crossed the LAN and not what a handled itself.
        for (int id : {256, 257, 258, 259, 260})
            b.cloud.BindEvent(id, received);
    }
    // The log is the last member and so is destroyed first. Unbinding here, before any member
    // goes, keeps b's cloud from being left with a handler that no longer exists.
    ~FixtureTest() override { b.cloud.UnbindEvent(received); }

    // Pushed from a; the handle of a's stored instance.
    HObject<Fixture> Pushed(Fixture* fixture)
    {
        // Tests hand over a raw new object and work through the returned handle from then on; none
        // deletes it. The run afterwards gives the object time to appear on b.
        HObject<Fixture> held(a.cloud.Push(fixture, cloud::Cloud::DirectMode));
        cloudtest::RunFor(lan, 50);
        return held;
    }
    // Null when the lookup yields nothing or an object of another class, as dynamic_cast passes
    // null through; tests assert on it before use. The raw pointer does not keep the object alive.
    Fixture* On(FakeNode& node, cloud::Guid const& id) { return dynamic_cast<Fixture*>(node.cloud.Object(id).Get()); }

    // Must stay above a and b: members are initialised in order of declaration, and both
    // references come from lan.Add.
    FakeLan lan;
    FakeNode& a;
    FakeNode& b;
    MessageLog received;
};

TEST_F(FixtureTest, NodesAddedAndCommittedCrossAsOneListInOrder)
{
    HObject<Fixture> const mine = Pushed(new Fixture(&a.cloud, Fixture::CloudGroupId));
    ASSERT_TRUE(mine.IsValid());
    ASSERT_NE(On(b, mine->guid), nullptr);
    mine->AddNode(GearBox::Schema::Product::Name(), qor::cstring("Srv"));
    mine->AddNode(GearBox::Schema::Product::Number(), 7u);
    // Names the same path again on purpose: pending entries are not merged, so both cross and the
    // later one wins. Narrowing keeps the low byte of a character, so U+0132 becomes 0x32, the
    // digit 2, and the value reads "Srv2".
    mine->AddNode(GearBox::Schema::Product::Name(), qor::gstring(L"Srv\u0132"));
    cloudtest::RunFor(lan, 50);
    EXPECT_TRUE(received.Ids().empty()) << "adding sends nothing";
    mine->CommitNodes();
    cloudtest::RunFor(lan, 50);
    // The first commit emptied the pending list, so this one sends nothing, and a single 257 is
    // expected below.
    mine->CommitNodes();
    cloudtest::RunFor(lan, 50);
    // An assertion that stops the test, because front() below needs a list to be there.
    ASSERT_EQ(received.Ids(), (std::vector<std::int32_t>{257}));
    std::vector<GearBox::TreeNodeValueContainer> const expected = {
        {"//Product/Name", GearBox::CString, "Srv"},
        {"//Product/Number", GearBox::UnsignedInt, "7"},
        {"//Product/Name", GearBox::WString, "Srv2"},
    };
    EXPECT_EQ(received.Lists().front(), expected);
    Fixture* const theirs = On(b, mine->guid);
    EXPECT_EQ(Dump(theirs->GetRootNode()), Replicated(mine->GetRootNode()));
    EXPECT_EQ(theirs->GetRootNode()->Find("//Product/Name")->GetValueAsCString(), "Srv2");
    EXPECT_EQ(theirs->GetRootNode()->Find("//Product/Name")->GetFixtureGuid(), mine->guid);
}

TEST_F(FixtureTest, ValuesRemovalsAndNamesReachTheOtherNodeAndTheMonitor)
{
    ScopedRecordingMonitor monitor;
    auto* const made = new Fixture(&a.cloud, Fixture::CloudGroupId);
    // Set before the push, so the value travels inside the object's state and not as a message.
    made->GetRootNode()->SetValue("//Product/Name", qor::cstring("Before"), true);
    HObject<Fixture> const mine = Pushed(made);
    Fixture* const theirs = On(b, mine->guid);
    ASSERT_NE(theirs, nullptr);
    std::string const serial = std::to_string(mine->guid.Serial());
    EXPECT_EQ(theirs->GetRootNode()->Find("//Product/Name")->GetValueAsCString(), "Before") << "the state travelled";
    EXPECT_EQ(mine->GetRootNode()->Find("Status")->GetValueAsCString(), "Constructing");
    EXPECT_FALSE(theirs->GetRootNode()->Exists("Status")) << "the push's mark stays on the pusher";
    // Drops what the push itself recorded, so the list compared below starts with the first
    // change.
    monitor->Clear();

    mine->SetNodeValue("//Product/Name", qor::cstring("After"));
    mine->SetNodeValue("//Layers/0/DMXSource", 12u);
    // The argument's C++ type picks the node type. 5000000000 exceeds 4294967295, the largest
    // 32-bit unsigned value, hence the ull suffix and UnsignedInt64.
    mine->SetNodeValue("//Product/Big", 5000000000ull);
    cloudtest::RunFor(lan, 50);
    EXPECT_EQ(theirs->GetRootNode()->Find("//Product/Name")->GetValueAsCString(), "After");
    EXPECT_EQ(theirs->GetRootNode()->Find("//Layers/0/DMXSource")->GetValueType(), GearBox::UnsignedInt);
    EXPECT_EQ(theirs->GetRootNode()->Find("//Product/Big")->GetValueType(), GearBox::UnsignedInt64);

    mine->RemoveNode("//Layers");
    // Removing a path that does not exist is still announced to the monitor, as the last entry
    // expected below shows.
    mine->RemoveNode("//Nowhere");
    cloudtest::RunFor(lan, 50);
    EXPECT_FALSE(theirs->GetRootNode()->Exists("//Layers"));
    EXPECT_FALSE(mine->GetRootNode()->Exists("//Layers"));
    // Both nodes apply these changes within one process, yet each change is recorded once. The
    // first entry is "updated" because the path already had a value; the next two paths are new.
    EXPECT_EQ(
        monitor->Calls(),
        (std::vector<std::string>{"updated " + serial + " //Product/Name",
                                  "created " + serial + " //Layers/0/DMXSource", "created " + serial + " //Product/Big",
                                  "removed " + serial + " //Layers", "removed " + serial + " //Nowhere"}));

    mine->SetName(L"Server One");
    EXPECT_EQ(mine->GetName(), L"Server One") << "the name message reached this node before SetName returned";
    cloudtest::RunFor(lan, 50);
    EXPECT_EQ(theirs->GetName(), L"Server One");
    EXPECT_EQ(Dump(theirs->GetRootNode()), Replicated(mine->GetRootNode()));
}

TEST_F(FixtureTest, ARemovalOfTheRootIsRefusedOnEitherSide)
{
    HObject<Fixture> const mine = Pushed(new Fixture(&a.cloud, Fixture::CloudGroupId));
    mine->AddNode("//Product/Name", qor::cstring("Srv"));
    mine->CommitNodes();
    cloudtest::RunFor(lan, 50);
    // Installed after the push and commit, so their log lines do not enter the counts.
    testsupport::ScopedLogRecorder recorder;
    // Four spellings that all resolve to the root, so the refusal has to look at the resolved path
    // and not compare the text with "//".
    for (char const* root : {"", "//", "/", "//."})
        mine->RemoveNode(root);
    // As a peer that does not refuse it would send.
    for (char const* root : {"", "//"})
        a.cloud.SendMsg(std::make_shared<GearBox::RemoveNodeMsg>(&a.cloud, root), &mine->guid, cloud::NoGroup,
                        cloud::Cloud::DirectMode, true);
    cloudtest::RunFor(lan, 50);
    EXPECT_TRUE(mine->GetRootNode()->Exists("//Product/Name"));
    EXPECT_TRUE(On(b, mine->guid)->GetRootNode()->Exists("//Product/Name"));
    // The text for the empty path is the beginning of the one for "//", so a count of one each
    // relies on whole messages being compared. The calls to RemoveNode above add none of these
    // lines.
    EXPECT_EQ(recorder->Count(Os::Log::Warning, "Refused RemoveNodeMsg of the root at path "), 1u);
    EXPECT_EQ(recorder->Count(Os::Log::Warning, "Refused RemoveNodeMsg of the root at path //"), 1u);
}

TEST_F(FixtureTest, TheSubclassesAreListedByTheirGroupOnEveryNode)
{
    HObject<Fixture> const citp = Pushed(new GearBox::CitpFixture(&a.cloud, GearBox::CitpFixture::CloudGroupId));
    HObject<Fixture> const http =
        Pushed(new GearBox::KestrineFixture(&a.cloud, GearBox::KestrineFixture::CloudGroupId));
    ASSERT_TRUE(citp.IsValid() && http.IsValid());
    // 258 and 259 are type codes of objects here. Messages have ids with the same numbers, but
    // those are looked up among the message factories.
    EXPECT_NE(dynamic_cast<GearBox::CitpFixture*>(On(b, citp->guid)), nullptr) << "built by the factory of 258";
    EXPECT_NE(dynamic_cast<GearBox::KestrineFixture*>(On(b, http->guid)), nullptr) << "built by the factory of 259";
    citp->SetNodeValue("Status", qor::cstring("Online"));
    cloudtest::RunFor(lan, 50);
    EXPECT_EQ(On(b, citp->guid)->GetRootNode()->Find("Status")->GetValueAsCString(), "Online");
}

TEST_F(FixtureTest, RefreshRequestsAreAnnouncedAndTouchNoTree)
{
    HObject<Fixture> const mine = Pushed(new Fixture(&a.cloud, Fixture::CloudGroupId));
    std::vector<std::string> refreshed;
    // The signal is overloaded, so qOverload picks the form with two strings. The lambda captures
    // a local by reference and has no receiver object, so it must be disconnected before the test
    // ends.
    QObject::connect(GearBox::TreeNodePublisher::GetInstance(),
                     qOverload<QString, QString>(&GearBox::TreeNodePublisher::nodeRefresh),
                     [&](QString path, QString id) { refreshed.push_back((path + " " + id).toStdString()); });
    std::string const before = Dump(On(b, mine->guid)->GetRootNode());
    mine->RefreshNode("//Libraries");
    // The list form does not show up on the two-string signal: the expected result holds
    // //Libraries and no //Layers.
    mine->RefreshNode(std::list<qor::cstring>{"//Layers"});
    cloudtest::RunFor(lan, 50);
    // Null for receiver and slot cuts every connection to this signal of the shared publisher, not
    // just the one made above.
    QObject::disconnect(GearBox::TreeNodePublisher::GetInstance(),
                        qOverload<QString, QString>(&GearBox::TreeNodePublisher::nodeRefresh), nullptr, nullptr);
    EXPECT_EQ(refreshed, (std::vector<std::string>{"//Libraries " + std::string(mine->IdText())}));
    EXPECT_EQ(Dump(On(b, mine->guid)->GetRootNode()), before);
}

TEST_F(FixtureTest, LinkingStampsTheInnerNodesAndAnnouncesTheObject)
{
    ScopedRecordingMonitor monitor;
    std::vector<std::string> created;
    QObject::connect(GearBox::FixturePublisher::GetInstance(), &GearBox::FixturePublisher::fixtureCreated,
                     [&](QString id) { created.push_back(id.toStdString()); });
    auto* const made = new Fixture(&a.cloud, Fixture::CloudGroupId);
    made->GetRootNode()->SetValue("//Product/Name", qor::cstring("Srv"), true);
    HObject<Fixture> const mine = Pushed(made);
    QObject::disconnect(GearBox::FixturePublisher::GetInstance(), &GearBox::FixturePublisher::fixtureCreated, nullptr,
                        nullptr);
    Fixture* const theirs = On(b, mine->guid);
    ASSERT_NE(theirs, nullptr);
    // Two nodes now hold the object, yet its creation is announced once.
    EXPECT_EQ(created, (std::vector<std::string>{std::string(mine->IdText())}));
    // The value set before the push causes no "created" call; the monitor hears of the object as a
    // whole.
    EXPECT_EQ(monitor->Calls(), (std::vector<std::string>{"added " + std::to_string(mine->guid.Serial())}));
    TreeNode::Ptr const root = theirs->GetRootNode();
    // Product was never set by itself; it exists as the parent of Name and still carries the
    // object's id.
    EXPECT_EQ(root->Find("Product")->GetFixtureGuid(), mine->guid);
    EXPECT_EQ(root->Find("//Product/Name")->GetFixtureGuid(), mine->guid) << "a leaf read takes the reader's id";
}

TEST_F(FixtureTest, ACopySharesTheTreeAndItsLock)
{
    Fixture original(&a.cloud, Fixture::CloudGroupId);
    Fixture copy(original);
    copy.GetRootNode()->SetValue("x", qor::cstring("1"), true);
    EXPECT_TRUE(original.GetRootNode()->Exists("x"));
    // One tree needs one lock: if a copy had its own, two holders could change the shared tree at
    // the same time while each believed it was protected.
    EXPECT_EQ(&copy.TreeLock(), &original.TreeLock());
}

TEST_F(FixtureTest, ListsOfObjectsYieldCopiesSharingEachTreeAndEachRoot)
{
    std::vector<HObject<Fixture>> pushed;
    for (char const* name : {"one", "two", "three"}) {
        auto* const made = new Fixture(&a.cloud, Fixture::CloudGroupId);
        made->GetRootNode()->SetValue("Name", qor::cstring(name), true);
        pushed.push_back(Pushed(made));
    }
    GearBox::ObjectHandles const handles =
        b.cloud.ObjectsInGroup(b.cloud.Group(Fixture::CloudGroupId).Record(), nullptr, 0);
    ASSERT_EQ(handles.size(), 3u);
    GearBox::FixtureList fixtures(handles);
    std::vector<std::string> names;
    // The flag of the iterator's constructor chooses the start or the end of the list. The loop
    // negates == to test for the end.
    for (GearBox::FixtureList::iterator it(&fixtures, false), end(&fixtures, true); !(it == end); ++it) {
        // Dereferencing gives a Fixture by value, but the copy shares the stored object's tree, so
        // the write below reaches the store.
        Fixture copy = *it;
        names.push_back(copy.GetRootNode()->Find("Name")->GetValueAsCString());
        copy.GetRootNode()->SetValue("Seen", qor::cstring("yes"), true);
    }
    std::vector<std::string> expected;
    for (cloud::HObject<cloud::Object> const& handle : handles)
        expected.push_back(dynamic_cast<Fixture&>(*handle).GetRootNode()->Find("Name")->GetValueAsCString());
    EXPECT_EQ(names, expected) << "in the order the store gave";
    for (HObject<Fixture> const& mine : pushed)
        EXPECT_TRUE(On(b, mine->guid)->GetRootNode()->Exists("Seen")) << "a copy shares the tree";

    GearBox::TreeNodeList roots(handles);
    std::size_t count = 0;
    // Yields the root pointers themselves, so they are compared for identity with the stored
    // objects' roots in the order of the handles.
    for (GearBox::TreeNodeList::iterator it(&roots, false), end(&roots, true); !(it == end); ++it, ++count)
        EXPECT_EQ(*it, dynamic_cast<Fixture&>(*handles[count]).GetRootNode());
    EXPECT_EQ(count, 3u);
    GearBox::FixtureList none;
    EXPECT_TRUE(GearBox::FixtureList::iterator(&none, false) == GearBox::FixtureList::iterator(&none, true));
    // A null list is allowed and counts as empty, and moving an iterator that is already at the
    // end leaves it there.
    EXPECT_TRUE(GearBox::FixtureList::iterator(nullptr, false) == ++GearBox::FixtureList::iterator(nullptr, true));
}

TEST(FixtureIdTest, TheIdTextIsTheNodeBytesInHexAndTheCounter)
{
    Gut::DeviceId node;
    std::uint8_t const bytes[] = {0x00, 0x1B, 0x21, 0x0A, 0x3C, 0x4D};
    for (unsigned int i = 0; i < 6; ++i)
        node[i] = bytes[i];
    Fixture fixture(nullptr, cloud::NoGroup);
    fixture.guid = cloud::Guid(node, 7);
    // Two lower-case hex digits per byte with leading zeros kept, so 0x00 gives "00" and 0x0A
    // gives "0a"; then a colon and the counter.
    EXPECT_EQ(fixture.IdText(), "001b210a3c4d:7");
}

TEST(FixtureStreamTest, AStateCutShortFailsTheStreamAndLeavesTheObjectAsItWas)
{
    Fixture sent(nullptr, cloud::NoGroup);
    sent.GetRootNode()->SetValue("//Product/Name", qor::cstring("Srv"), true);
    sent.GetRootNode()->SetValue("//Libraries/1/Number", 1u, true);
    testsupport::ByteStream out;
    sent.Write(out);
    gearboxtest::Bytes const whole = out.Bytes();
    // Tries each length from 0 to one short of the whole. A new object per cut ensures that
    // nothing left from an earlier read can hide a partial change.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        testsupport::ByteStream in(gearboxtest::Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
        Fixture received(nullptr, cloud::NoGroup);
        received.Read(in);
        EXPECT_FALSE(in.igood()) << cut;
        EXPECT_TRUE(received.GetName().empty()) << cut;
        EXPECT_FALSE(received.GetRootNode()->HasChildren()) << cut;
    }
    testsupport::ByteStream in(whole);
    Fixture received(nullptr, cloud::NoGroup);
    received.Read(in);
    EXPECT_TRUE(in.igood());
    // Compared without Replicated, since an object that was never pushed has no "Constructing"
    // mark.
    EXPECT_EQ(Dump(received.GetRootNode()), Dump(sent.GetRootNode()));
}

TEST(FixtureStartTest, TheFactoriesAreRegisteredWhateverTheStaticOrder)
{
    std::vector<std::uint16_t> types;
    for (cloud::ObjectFactoryBinding const& binding : GearBox::ObjectFactoryBindings())
        types.push_back(binding.type);
    // Sorted because the order in which object types register is not fixed; what matters is that
    // the three are there.
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::uint16_t>{257, 258, 259}));
    std::vector<std::int32_t> ids;
    for (cloud::MessageFactoryBinding const& binding : GearBox::MessageFactoryBindings())
        ids.push_back(binding.id);
    // Not sorted, unlike the types above: here the order itself is checked, with 259 first.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{259, 256, 257, 258, 260})) << "in the order the object's unit gives";
    for (cloud::ObjectFactoryBinding const& binding : GearBox::ObjectFactoryBindings()) {
        // New works with a null cloud, and the unique_ptr deletes the object that the factory
        // made.
        std::unique_ptr<cloud::Object> const made(binding.factory->New(binding.type, nullptr, cloud::NoGroup));
        EXPECT_EQ(made->type, binding.type);
        EXPECT_NE(dynamic_cast<Fixture*>(made.get()), nullptr);
    }
}

TEST(FixtureStartTest, EnumerationsAreEmptyOutsideInitialize)
{
    EXPECT_EQ(Fixture::EnumerateFixtures().size(), 0u);
    GearBox::CitpFixture::Initialize();
    GearBox::CitpFixture named(L"Citp One");
    EXPECT_EQ(named.type, Fixture::TypeId) << "the name constructor leaves the base type code";
    // Initialising CitpFixture does not fill the enumeration of its sibling class.
    EXPECT_EQ(GearBox::KestrineFixture::EnumerateFixtures().size(), 0u);
    GearBox::CitpFixture::Uninitialize();
    EXPECT_EQ(GearBox::CitpFixture::EnumerateFixtures().size(), 0u);
    GearBox::TreeNodeList list = GearBox::CitpFixture::Enumerate();
    // The mode is set even when there is nothing to list, so an empty result can be iterated like
    // any other.
    EXPECT_EQ(list.GetMode(), GearBox::TreeNodeList::ObjectsMode);
    EXPECT_TRUE(GearBox::TreeNodeList::iterator(&list, false) == GearBox::TreeNodeList::iterator(&list, true));
}

} // namespace
