/*
 * Checks how the table of cloud members is filled at the start, how node events change it and
 * which nodes it offers as sources and lock holders. Announcing stands in for the network: a test
 * sets its announced and alive lists, and it records what Membership registers and how long it
 * waits. Start has to come first, as it gives Membership the transport, the property index and the
 * member kinds that the later calls work with. Events are then fed by hand through Apply.
 */
#include "cloud/cloud_membership.h"

#include "zubnet/node/zubnet_node_attrsmgr.h"

#include "testsupport/system/ManualClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

// The membership part alone, on a transport that announces a list of nodes.

namespace {

using cloud::Membership;

constexpr unsigned int Index = 4;
// The array is passed without a length, so the invalid type marks its end. Kind 3 is the one
// member kind here.
constexpr Gut::NodeType Kinds[] = {3, Gut::Guid::InvalidNodeType};

Gut::Guid CloudMembershipNodeGuid(Gut::NodeType type, std::uint8_t last)
{
    Gut::DeviceId device;
    device[5] = last;
    return Gut::Guid(type, last, device);
}

ZubNet::Node::Attributes Attrs(Gut::Guid const& guid, unsigned int state)
{
    ZubNet::Node::Attributes attrs;
    attrs.m_guid = guid;
    // The state a node announces sits in this user property: in these tests 0 is outside the
    // cloud, 1 is joining and 2 is ready.
    attrs.m_userProperties[Index] = state;
    return attrs;
}

class Announcing : public cloud::Transport {
public:
    Gut::Guid const& Self() const override { return self; }
    Os::MillisecondSource const& Time() const override { return m_time; }
    bool SendToGroup(std::span<std::uint8_t const>) override { return false; }
    bool Attach(std::uint16_t, Receiver&) override { return true; }
    bool SendTo(Gut::Guid const&, ZubNet::TcpStream&, bool, unsigned int) override { return false; }
    Reply Request(Gut::Guid const&, ZubNet::TcpStream&, unsigned int, std::vector<std::uint8_t>&) override
    {
        return Reply::NotSent;
    }
    bool IsNodeAlive(Gut::Guid const& node) const override { return alive.count(node) != 0; }
    void Register(ZubNet::Node::EventHandler& handler, unsigned int m) override
    {
        registered = &handler;
        mask = m;
    }
    // Filters by kind as the caller asks, but leaves in the node itself and those with state 0;
    // dropping these is up to Membership.
    std::vector<ZubNet::Node::Attributes> Announced(Gut::NodeType type) const override
    {
        std::vector<ZubNet::Node::Attributes> list;
        for (ZubNet::Node::Attributes const& attrs : announced)
            if (attrs.GetGuid().GetNodeType() == type)
                list.push_back(attrs);
        return list;
    }
    // Adds up the time and returns at once, so a test can check the wait without spending it.
    void Wait(unsigned int ms) override { waited += ms; }
    void Announce(unsigned int) override {}
    void Leave() override {}

    Gut::Guid self = CloudMembershipNodeGuid(3, 1);
    std::vector<ZubNet::Node::Attributes> announced;
    std::set<Gut::Guid> alive;
    ZubNet::Node::EventHandler* registered = nullptr;
    unsigned int mask = 0;
    unsigned int waited = 0;

private:
    testsupport::ManualSource m_time;
};

class NoEvents : public ZubNet::Node::EventHandler {
public:
    void HandleEvent(unsigned int, ZubNet::Node::Attributes const&, ZubNet::Node::Attributes const&) override {}
};

TEST(CloudMembershipTest, TheFillTakesTheAnnouncedMembersOfTheKindsInTheCloud)
{
    Announcing lan;
    // One entry for each case: itself, a ready member, a node outside the cloud, a joining member,
    // and a ready node of a kind that is not asked for. The second and fourth should remain.
    lan.announced = {Attrs(lan.self, 2), Attrs(CloudMembershipNodeGuid(3, 2), 2),
                     Attrs(CloudMembershipNodeGuid(3, 3), 0), Attrs(CloudMembershipNodeGuid(3, 4), 1),
                     Attrs(CloudMembershipNodeGuid(5, 5), 2)};
    NoEvents events;
    Membership members;
    members.Start(lan, Index, Kinds, events);
    EXPECT_EQ(lan.registered, &events);
    EXPECT_EQ(lan.mask, ZubNet::Node::UserPropertyChanged(Index) | ZubNet::Node::NodeDown | ZubNet::Node::NodeUp |
                            ZubNet::Node::GuidChanged);
    EXPECT_EQ(lan.waited, 250u);
    std::set<Gut::Guid> nodes;
    for (auto const& [guid, attrs] : members.Nodes())
        nodes.insert(guid);
    EXPECT_EQ(nodes, (std::set<Gut::Guid>{CloudMembershipNodeGuid(3, 2), CloudMembershipNodeGuid(3, 4)}))
        << "not itself, nor state 0, nor kind 5";
    // Unlike Nodes, the lock nodes include the node itself, as it must grant its own locks too.
    EXPECT_EQ(members.GetLockNodes(),
              (cloud::Locks::LockNodes{lan.self, CloudMembershipNodeGuid(3, 2), CloudMembershipNodeGuid(3, 4)}));

    Announcing quiet;
    Membership none;
    none.Start(quiet, Index, nullptr, events);
    EXPECT_FALSE(none.HasMemberTypes());
    EXPECT_EQ(quiet.registered, nullptr) << "without member kinds no event is heard";
    EXPECT_TRUE(none.Nodes().empty());
}

TEST(CloudMembershipTest, EventsMoveTheTableAndTheRoundRobinTakesReadyMembersOnly)
{
    Announcing lan;
    NoEvents events;
    Membership members;
    // Nothing is announced yet, so the table starts empty and what it holds later comes from the
    // steps alone.
    members.Start(lan, Index, Kinds, events);
    Gut::Guid const b = CloudMembershipNodeGuid(3, 2);
    Gut::Guid const c = CloudMembershipNodeGuid(3, 3);
    Gut::Guid const renamed = CloudMembershipNodeGuid(3, 9);
    struct Step {
        char const* name;
        unsigned int events;
        ZubNet::Node::Attributes from;
        ZubNet::Node::Attributes to;
        Membership::Change change;
    };
    // The order matters, as each step works on the table the one before left: b enters, c enters,
    // c leaves, b takes a new guid. A rename reports joined and renamed but not left, and one
    // entry remains.
    Step const steps[] = {
        {"b up, ready", ZubNet::Node::NodeUp, Attrs(b, 2), Attrs(b, 2), {false, true, false}},
        {"c up, joining", ZubNet::Node::NodeUp, Attrs(c, 1), Attrs(c, 1), {false, true, false}},
        {"c announces 0", ZubNet::Node::UserPropertyChanged(Index), Attrs(c, 1), Attrs(c, 0), {true, false, false}},
        {"b renamed", ZubNet::Node::GuidChanged, Attrs(b, 2), Attrs(renamed, 2), {false, true, true}},
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.name);
        Membership::Change const change = members.Apply(step.events, step.from, step.to);
        EXPECT_EQ(change.left, step.change.left);
        EXPECT_EQ(change.joined, step.change.joined);
        EXPECT_EQ(change.renamed, step.change.renamed);
    }
    Membership::NodeTable const nodes = members.Nodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes.begin()->first, renamed);

    // Brings c back as joining, so the table holds two nodes of which one is ready.
    members.Apply(ZubNet::Node::NodeUp, Attrs(c, 1), Attrs(c, 1));
    // Four rounds over two nodes: a round robin that did not skip c would reach it within them.
    for (int round = 0; round < 4; ++round) {
        Gut::Guid source;
        ASSERT_TRUE(members.NextRRNode(source, nullptr));
        EXPECT_EQ(source, renamed) << "the joining node serves no synchronisation";
        // The second argument excludes a node. With the one ready member excluded there is no
        // source, although c is in the table.
        EXPECT_FALSE(members.NextRRNode(source, &renamed)) << "none other is ready";
    }
    lan.alive = {renamed};
    EXPECT_TRUE(members.IsNodeValid(renamed, nullptr));
    cloud::Transport::Reply const unreachable = cloud::Transport::Reply::Unreachable;
    // The node is still alive and in the table, but an Unreachable reply outweighs both.
    EXPECT_FALSE(members.IsNodeValid(renamed, &unreachable));
    EXPECT_FALSE(members.IsNodeValid(c, nullptr));
}

} // namespace
