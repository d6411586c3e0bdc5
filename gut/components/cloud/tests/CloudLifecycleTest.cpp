/*
 * Takes a cloud on a fake LAN through Initialize, Go, Stop and Finalize, and checks thread styles,
 * announcements, event order and group listings along the way. Objects are linked straight into
 * the store by Stored, so a test chooses their flags before the cloud acts on them. Handlers
 * append to one shared list of strings, which makes the order between different handlers
 * comparable. Several checks count log lines, since the making and ending of a thread is not
 * otherwise visible here.
 */
#include "cloud/cloud.h"
#include "cloud/cloud_log.h"

#include "system/qorlib/stream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"

#include "cloud/tests/FakeLan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using cloud::Guid;
using cloudtest::Device;
using cloudtest::FakeLan;
using cloudtest::Node;

namespace {

// Carries no payload: these tests look at flags, groups and events, so reading and writing do
// nothing.
class Item : public cloud::Object {
public:
    Item(cloud::Cloud* owner, unsigned int group, std::uint16_t type) : cloud::Object(owner, group, type) {}
    void Read(qor::istream&) override {}
    void Write(qor::ostream&) const override {}
};

// Its type, 400, is the number the tests bind message handlers to.
class Note : public cloud::Message {
public:
    explicit Note(cloud::Cloud* owner) : cloud::Message(400, owner) {}
    void Read(qor::istream&) override {}
    void Write(qor::ostream&) const override {}
};

// Records "name:code" for every event, in order, into a shared list.
class Recorder : public cloud::EventHandler {
public:
    Recorder(char const* name, std::vector<std::string>& seen) : m_name(name), m_seen(seen) {}
    void HandleEvent(cloud::Event const& event) override
    {
        // The group id is part of the entry as well: "group:11:7" is code 11 for group 7. An event
        // without a group shows 4294967295.
        m_seen.push_back(m_name + ":" + std::to_string(event.code) + ":" + std::to_string(event.group.Id()));
    }

private:
    std::string m_name;
    // Held by reference and shared between recorders, so the list has to outlive them all.
    std::vector<std::string>& m_seen;
};

class CloudLifecycleTest : public ::testing::Test {
protected:
    // The node is a reference into the LAN, so lan has to stay declared before it: members are
    // initialised in the order of their declaration.
    CloudLifecycleTest() : node(lan.Add(Node(1, 1))) {}

    std::shared_ptr<Item> Stored(std::uint32_t serial, unsigned int group, std::uint16_t type)
    {
        // The object gets its guid before it is linked. It starts without the Pushed flag, so Go
        // would still announce it; tests set other flags on the returned pointer afterwards.
        auto item = std::make_shared<Item>(&node.cloud, group, type);
        item->guid = Guid(Device(1), serial);
        node.cloud.Store().Link(item);
        return item;
    }

    FakeLan lan;
    cloudtest::FakeNode& node;
};

TEST_F(CloudLifecycleTest, CloudsOfOneThreadStyleShareOneThread)
{
    cloud::ActivityLogContext();
    testsupport::ScopedLogMasks masks({{"ZubCloud", Os::Log::All}, {"ZubCloud.Activity", Os::Log::All}});
    testsupport::ScopedLogRecorder log;
    // Counts whole lines, not parts of them. The recorder keeps its lines for the whole test, so
    // the counts only grow.
    auto lines = [&](std::string const& text) {
        auto const texts = log->Texts();
        return std::count(texts.begin(), texts.end(), text);
    };
    cloudtest::FakeNode& other = lan.Add(Node(2, 2));
    node.cloud.Initialize(node, 0, {}, {}, 5);
    other.cloud.Initialize(other, 1, {}, {}, 5);
    EXPECT_EQ(lines("Creating thread style (5)"), 1);
    // The other cloud still uses style 5, so its thread stays; the line for its end comes with the
    // second Finalize.
    node.cloud.Finalize();
    EXPECT_EQ(lines("Deleting thread style (5)"), 0);
    other.cloud.Finalize();
    EXPECT_EQ(lines("Deleting thread style (5)"), 1);

    // Without a style no thread is made.
    node.cloud.Initialize(node, 0, {}, {});
    node.cloud.Finalize();
    // An unset style prints as 4294967295, so a thread made for it would show up under that
    // number.
    EXPECT_EQ(lines("Creating thread style (4294967295)"), 0);

    // A style starts again after its last cloud left.
    node.cloud.Initialize(node, 0, {}, {}, 5);
    EXPECT_EQ(lines("Creating thread style (5)"), 2);
    node.cloud.WakeThread();
}

TEST_F(CloudLifecycleTest, AProcessingPassDoesNothingBeforeTheCloudIsReady)
{
    // An acknowledgement is due, but the cloud is not synchronised.
    cloudtest::FakeNode& sender = lan.Add(Node(2, 2));
    {
        cloud::Cloud::PacketBuilder builder(sender.cloud);
        builder.Pkt(cloud::ReliableUDP, 0, nullptr, nullptr, -1);
    }
    lan.Deliver(1);
    EXPECT_EQ(node.cloud.Packets().DueAcks(), 1);
    lan.Advance(100);
    node.cloud.Process();
    // Still one: the pass neither sent the acknowledgement nor dropped it.
    EXPECT_EQ(node.cloud.Packets().DueAcks(), 1);
    node.cloud.Stop();
    EXPECT_FALSE(node.cloud.IsSynchronized());
    EXPECT_FALSE(node.cloud.IsReady());
}

TEST_F(CloudLifecycleTest, GoAnnouncesWhatWasNotAnnouncedAndFinalizeLeavesTheCloud)
{
    std::vector<std::string> seen;
    Recorder group("group", seen);
    node.cloud.BindEvent(7u, group);
    auto fresh = Stored(1, 7, 60200);
    auto pushed = Stored(2, 7, 60200);
    pushed->flags |= cloud::Object::Pushed;
    auto gone = Stored(3, 7, 60200);
    gone->flags |= cloud::Object::Deleted;
    // Of the three objects just the fresh one is announced. The second already has Pushed set and
    // the third is marked deleted, so the group handler hears a single event.
    node.cloud.Go();
    EXPECT_EQ(seen, (std::vector<std::string>{"group:11:7"}));
    EXPECT_NE(fresh->flags & cloud::Object::Pushed, 0u);
    EXPECT_TRUE(node.cloud.IsReady());
    EXPECT_EQ(node.states, (std::vector<unsigned int>{2}));

    // Stop ends readiness but announces no new state; the 0 comes from Finalize, together with the
    // leave.
    node.cloud.Stop();
    EXPECT_FALSE(node.cloud.IsReady());
    node.cloud.Finalize();
    EXPECT_EQ(node.states, (std::vector<unsigned int>{2, 0}));
    EXPECT_EQ(node.leaves, 1);
    node.cloud.Finalize();
    EXPECT_EQ(node.leaves, 1) << "nothing when not initialised";
}

// One emission reaches the kinds of handler under different codes: an added object is 11 to its
// group and 3 to its own handler, an arrived message is 8 to the group and 0 to the message
// handler. The u suffix picks the group overload of BindEvent, a plain 400 the one for message
// types.
TEST_F(CloudLifecycleTest, EventsReachGroupThenObjectThenMessageHandlers)
{
    std::vector<std::string> seen;
    Recorder group("group", seen), object("object", seen), message("message", seen), other("other", seen);
    auto item = Stored(1, 7, 60200);
    node.cloud.BindEvent(7u, group);
    node.cloud.BindEvent(item->guid, object);
    // Binding the same handler twice makes it run twice for each event, as the two equal entries
    // below show.
    node.cloud.BindEvent(item->guid, object);
    node.cloud.BindEvent(400, message);
    node.cloud.BindEvent(8u, other);

    // An object's own group counts, not the one named.
    node.cloud.EmitEvent(cloud::Event::ObjectAdded, 8, item, nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"group:11:7", "object:3:7", "object:3:7"}));

    seen.clear();
    auto const note = std::make_shared<Note>(&node.cloud);
    node.cloud.EmitEvent(cloud::Event::MessageArrived, 7, nullptr, note);
    EXPECT_EQ(seen, (std::vector<std::string>{"group:8:7", "message:0:7"}));

    seen.clear();
    node.cloud.EmitEvent(cloud::Event::MessageArrived, cloud::NoGroup, nullptr, note);
    EXPECT_EQ(seen, (std::vector<std::string>{"message:0:4294967295"}));

    // Unbinding by handler alone leaves its group and object bindings.
    node.cloud.BindEvent(400, object);
    node.cloud.UnbindEvent(object);
    // Takes away one of the two equal bindings, so the object handler is heard once below. The
    // next call names group 3, to which the handler was not bound, and changes nothing.
    node.cloud.UnbindEvent(item->guid, object);
    node.cloud.UnbindEvent(3u, group);
    seen.clear();
    node.cloud.EmitEvent(cloud::Event::ObjectChanged, 0, item, note);
    EXPECT_EQ(seen, (std::vector<std::string>{"group:10:7", "object:2:7", "message:2:7"}));

    // Finalize forgets every binding.
    node.cloud.Initialize(node, 0, {}, {});
    seen.clear();
    node.cloud.EmitEvent(cloud::Event::MessageArrived, 7, nullptr, note);
    EXPECT_TRUE(seen.empty());
}

TEST_F(CloudLifecycleTest, GroupListingsSkipDeletedObjectsAndExcludedTypes)
{
    auto a = Stored(1, 7, 60200);
    auto b = Stored(2, 7, 60201);
    auto c = Stored(3, 7, 60200);
    auto gone = Stored(4, 7, 60201);
    Stored(5, 8, 60200);
    gone->flags |= cloud::Object::Deleted;
    cloud::details::Group* const group = node.cloud.Group(7).Record();
    unsigned short skip[] = {60200};
    struct Case {
        unsigned short* types;
        int count;
        std::vector<cloud::Object*> expected;
    };
    // The count decides, not the pointer: a list with count 0 excludes nothing, while a negative
    // count gives an empty listing. The deleted object and the one in group 8 appear in no row.
    Case const cases[] = {
        {nullptr, 0, {a.get(), b.get(), c.get()}},
        {skip, 1, {b.get()}},
        {skip, 0, {a.get(), b.get(), c.get()}},
        {skip, -1, {}},
    };
    for (Case const& k : cases) {
        std::vector<cloud::Object*> listed;
        for (auto const& handle : node.cloud.ObjectsInGroup(group, k.types, k.count))
            listed.push_back(handle.Get());
        EXPECT_EQ(listed, k.expected) << k.count;
        // The const listing has to give the same objects in the same order.
        std::vector<cloud::Object const*> constListed;
        for (auto const& handle : node.cloud.ConstObjectsInGroup(group, k.types, k.count))
            constListed.push_back(handle.Get());
        EXPECT_EQ(constListed, std::vector<cloud::Object const*>(k.expected.begin(), k.expected.end()));
    }
}

} // namespace
