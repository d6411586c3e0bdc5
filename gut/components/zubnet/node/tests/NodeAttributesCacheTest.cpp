#include "zubnet/node/zubnet_node_attrs_cache.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ZubNet::Node::Attributes;

Gut::DeviceId Device(std::uint8_t last)
{
    return Gut::DeviceId({0x00, 0x1b, 0x21, 0x00, 0x00, last});
}

Attributes Node(unsigned int type, unsigned int index, std::uint8_t last, Gut::RunState state = Gut::Running)
{
    Attributes attrs;
    attrs.m_guid = Gut::Guid(type, index, Device(last));
    attrs.m_runState = state;
    return attrs;
}

Gut::Guid g_self(1, 1, Device(0x05));
Gut::Guid Self()
{
    return g_self;
}

// Nodes of type 1 only.
struct TypeOne {
    static bool Select(Attributes const& attrs, Gut::Guid const&) { return attrs.GetGuid().GetNodeType() == 1; }
};

// What the cache asks of the LAN framework's manager: the registration and
// the list of known nodes, which the test sets.
class FakeManager {
public:
    void Register(ZubNet::Node::EventHandler&, unsigned int mask)
    {
        ++registrations;
        lastMask = mask;
    }
    void Unregister(ZubNet::Node::EventHandler&) { ++unregistrations; }
    std::vector<Attributes> GetAttributesList(bool versioned) const
    {
        EXPECT_TRUE(versioned);
        ++lists;
        return known;
    }

    std::vector<Attributes> known;
    int registrations = 0;
    int unregistrations = 0;
    unsigned int lastMask = 0;
    mutable int lists = 0;
};

using Cache = ZubNet::NodeAttributesCache<TypeOne, FakeManager>;

std::vector<Gut::Guid> Keys(Cache const& cache)
{
    std::vector<Gut::Guid> keys;
    for (auto const& [guid, attrs] : cache.Nodes()) {
        EXPECT_EQ(attrs.GetGuid(), guid);
        keys.push_back(guid);
    }
    return keys;
}

TEST(NodeAttributesCacheTest, HoldsExactlyTheSelectedRunningNodes)
{
    Cache cache(&Self);
    Attributes const a = Node(1, 2, 0x02);
    Attributes const b = Node(1, 1, 0x09);
    Attributes const output = Node(19, 1, 0x01);
    struct Step {
        char const* what;
        unsigned int events;
        Attributes previous;
        Attributes current;
        std::vector<Gut::Guid> expected;
    };
    Attributes const bIdle = Node(1, 1, 0x09, Gut::Idle);
    Attributes bMoved = Node(1, 3, 0x09);
    Attributes aWithProperty = a;
    aWithProperty.m_userProperties[2] = 7;
    std::vector<Step> const steps = {
        {"a node of another type is ignored", ZubNet::Node::NodeUp, output, output, {}},
        {"a running console comes up", ZubNet::Node::NodeUp, a, a, {a.GetGuid()}},
        {"a console not yet running is not kept", ZubNet::Node::NodeUp, bIdle, bIdle, {a.GetGuid()}},
        {"it starts running", ZubNet::Node::RunStateChanged, bIdle, b, {b.GetGuid(), a.GetGuid()}},
        {"a property change stores the latest record",
         ZubNet::Node::UserPropertyChanged(2),
         a,
         aWithProperty,
         {b.GetGuid(), a.GetGuid()}},
        {"leaving the running state drops it", ZubNet::Node::RunStateChanged, b, bIdle, {a.GetGuid()}},
        {"back again", ZubNet::Node::RunStateChanged, bIdle, b, {b.GetGuid(), a.GetGuid()}},
        {"a guid change re-keys it", ZubNet::Node::GuidChanged, b, bMoved, {a.GetGuid(), bMoved.GetGuid()}},
        {"down drops it", ZubNet::Node::NodeDown, bMoved, bMoved, {a.GetGuid()}},
        {"down of a node not kept changes nothing", ZubNet::Node::NodeDown, b, b, {a.GetGuid()}},
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.what);
        cache.HandleEvent(step.events, step.previous, step.current);
        EXPECT_EQ(Keys(cache), step.expected);
    }
    EXPECT_EQ(cache.Nodes().at(a.GetGuid()).m_userProperties[2], 7u);
}

TEST(NodeAttributesCacheTest, TheFirstIsTheSmallestGuidAndNoneKnownMakesThisNodeFirst)
{
    Cache cache(&Self);
    EXPECT_FALSE(cache.First().IsValid());
    EXPECT_TRUE(cache.IsFirst());
    // Type, then net number, then the device bytes as unsigned values.
    Attributes const high = Node(1, 1, 0xF0);
    Attributes const low = Node(1, 1, 0x05);
    Attributes const otherNet = Node(1, 2, 0x01);
    for (Attributes const& attrs : {high, otherNet, low})
        cache.HandleEvent(ZubNet::Node::NodeUp, attrs, attrs);
    EXPECT_EQ(cache.First(), low.GetGuid());
    EXPECT_TRUE(cache.IsFirst());
    cache.HandleEvent(ZubNet::Node::NodeDown, low, low);
    EXPECT_EQ(cache.First(), high.GetGuid());
    EXPECT_FALSE(cache.IsFirst());
}

TEST(NodeAttributesCacheTest, RegisteringHearsEveryEventAndFillsTheCacheFromTheVersionedList)
{
    FakeManager manager;
    manager.known = {Node(1, 1, 0x09), Node(1, 1, 0x02, Gut::Idle), Node(3, 1, 0x01)};
    {
        Cache cache(&Self);
        cache.Register(manager);
        EXPECT_EQ(manager.registrations, 1);
        EXPECT_EQ(manager.lastMask, 0xFFFFFFFFu);
        EXPECT_EQ(Keys(cache), std::vector<Gut::Guid>{manager.known[0].GetGuid()});
        cache.Unregister();
        EXPECT_EQ(manager.unregistrations, 1);
        cache.Unregister();
        EXPECT_EQ(manager.unregistrations, 1);
        cache.Register(manager);
    }
    // Going, a registered cache leaves the manager.
    EXPECT_EQ(manager.unregistrations, 2);
}

TEST(NodeAttributesCacheTest, AChangeOfThisNodesOwnGuidRebuildsTheCache)
{
    FakeManager manager;
    Attributes const stale = Node(1, 1, 0x09);
    manager.known = {stale};
    Cache cache(&Self);
    cache.Register(manager);
    int const lists = manager.lists;

    // Meanwhile the manager lost the stale node without the cache hearing.
    Attributes const other = Node(1, 4, 0x07);
    manager.known = {other};
    Attributes const before = Node(1, 7, 0x05);
    g_self = Gut::Guid(1, 1, Device(0x05));
    Attributes const after = Node(1, 1, 0x05);
    manager.known.push_back(after);
    cache.HandleEvent(ZubNet::Node::GuidChanged, before, after);
    EXPECT_EQ(manager.lists, lists + 1);
    EXPECT_EQ(Keys(cache), (std::vector<Gut::Guid>{after.GetGuid(), other.GetGuid()}));
    cache.Unregister();
}

} // namespace
