// The logical-node array of a show in memory that is its own server: this
// program's own node, the lookups by class, physical node and guid, and the
// guid of a node's program.

#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lumadex::LogicalNode;
using Lumadex::LogicalNodeArray;
using Lumadex::LogicalNodeClassId;
using Lumadex::LogicalNodeId;
using Lumadex::LogicalNodeRef;
using Lumadex::PhysicalNode;

// A lookup that finds nothing and an array without a node of this program's own both report this
// id.
constexpr unsigned int None = Comm::invalid_object_id;

// The index goes into both the guid's node index and the last byte of its hardware address, so
// equal arguments give equal guids and two indexes never share one.
Gut::Guid GuidOf(Gut::NodeType type, std::uint8_t index)
{
    return Gut::Guid(type, index, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 8, index}));
}

// Array 29 holds the logical nodes and array 30 the physical one. A test that wants the array to
// find its own node on opening must call RunAs before m_show.Open(), since the search reads the
// static node data.
class LogicalNodeLookupTest : public ::testing::Test {
protected:
    LogicalNodeLookupTest()
    {
        // Ids out of the order of their classes: two DMX processors of net
        // number 3, the higher id first in the class table.
        m_show.Store(29, 1, new Lumadex::OutputBox(Lumadex::UserIdentifier(3)));
        m_show.Store(29, 4, new Lumadex::OutputBox5200(3));
        m_show.Store(29, 2, new Lumadex::OutputBox5200(3));
        m_show.Store(29, 6, new Lumadex::OutputBox5200(4));
        m_show.Store(29, 8, new Lumadex::ConsoleClient(5));
        m_show.Store(29, 9, new Lumadex::IOBox(7));
        m_show.Store(29, 10, new Lumadex::Server(1));
        // The program of DMX processor 4 runs under a guid of node index 9.
        auto* running = new PhysicalNode;
        // Class and number 4 lead to logical node 6, while type 19 and index 9 of the guid match
        // no logical node by themselves. A lookup that gets from one to the other must have gone
        // through this record.
        running->constNodeData = Lumadex::ConstantNodeData(LogicalNodeClassId(Lumadex::OutputBox5200::TypeCode), 0);
        running->nodeData.userNum = 4;
        running->guid = GuidOf(19, 9);
        m_show.Store(30, 0, running);
    }
    ~LogicalNodeLookupTest() override
    {
        // These are statics and outlive the fixture. Without the reset the next test would start
        // with the identity this one took on.
        Node::constantData.reset();
        Node::persistentData = nullptr;
    }
    // This program runs as the class with the net number.
    static void RunAs(xtti::type_code nodeClass, unsigned int netNumber)
    {
        Node::constantData.reset(new Lumadex::ConstantNodeData(LogicalNodeClassId(nodeClass), 0));
        Node::persistentData = new Lumadex::PersistentNodeData;
        Node::persistentData->userNum = netNumber;
    }
    LogicalNodeArray& Nodes() const { return *LogicalNodeArray::GetArray(); }

    testsupport::CurrentShow m_show{{}, {LogicalNodeArray::GetSchema(), Lumadex::PhysicalNodeArray::GetSchema()}};
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"LogicalNodeLookupTest"};
};

TEST_F(LogicalNodeLookupTest, AProgramKnowsOnlyANodeOfExactlyItsClassAndNetNumberAsItsOwn)
{
    struct Case {
        xtti::type_code nodeClass;
        unsigned int netNumber;
        unsigned int own;
    } const cases[] = {
        {Lumadex::OutputBox5200::TypeCode, 3, 2},
        {Lumadex::OutputBox5200::TypeCode, 4, 6},
        {Lumadex::OutputBox::TypeCode, 3, 1},
        {Lumadex::OutputBox5200::TypeCode, 5, None},
        // A class the node derives from is not its own.
        {Lumadex::ProcessorBox::TypeCode, 7, None},
    };
    // The show opens before any RunAs here, so what the array found on opening plays no part and
    // each case rests on the monitor made after its RunAs.
    m_show.Open();
    for (Case const& c : cases) {
        RunAs(c.nodeClass, c.netNumber);
        // A new monitor searches the array at once, as a new array's does.
        LogicalNodeArray::Monitor const monitor(Nodes());
        EXPECT_EQ(monitor.GetFollowedId(), c.own) << c.nodeClass << "/" << c.netNumber;
        EXPECT_EQ(static_cast<bool>(monitor.GetObject()), c.own != None);
    }
}

TEST_F(LogicalNodeLookupTest, TheLookupsFollowTheClassTreeByClassAndTheNodeTypeByGuid)
{
    m_show.Open();
    auto const byClass = [&](xtti::type_code nodeClass, unsigned int netNumber) {
        // No node has id 77, so a lookup that left the id alone would show. A miss has to write
        // None, and the reference has to be null exactly then.
        LogicalNodeId id(77);
        LogicalNodeRef const node = Nodes().GetNode(id, LogicalNodeClassId(nodeClass), netNumber);
        EXPECT_EQ(static_cast<bool>(node), id.id != None);
        EXPECT_EQ(Nodes().GetNodeId(LogicalNodeClassId(nodeClass), netNumber).id, id.id);
        return id.id;
    };
    auto const byGuid = [&](Gut::Guid const& guid) {
        LogicalNodeId id(77);
        LogicalNodeRef const node = Nodes().GetNode(id, guid);
        EXPECT_EQ(static_cast<bool>(node), id.id != None);
        return id.id;
    };
    // Class 287 finds any DMX-processor model, lowest id first; 6 any node.
    EXPECT_EQ(byClass(Lumadex::OutputBox::TypeCode, 3), 1u);
    // Nodes 2 and 4 both match and the lower id wins. The line above also matches node 1, of the
    // base class, and so gives 1.
    EXPECT_EQ(byClass(Lumadex::OutputBox5200::TypeCode, 3), 2u);
    EXPECT_EQ(byClass(Lumadex::ProcessorBox::TypeCode, 7), 9u);
    EXPECT_EQ(byClass(LogicalNode::TypeCode, 5), 8u);
    // Number 3 exists, but only on DMX processors, so the number alone is not enough.
    EXPECT_EQ(byClass(Lumadex::ConsoleClient::TypeCode, 3), None);

    // The type selects a class and the guid's index serves as the net number: three console types
    // with index 5 all lead to ConsoleClient 5, which is node 8. Desktop 6 misses for its number,
    // and type 7 misses although a node numbered 5 exists.
    struct GuidCase {
        Gut::NodeType type;
        std::uint8_t index;
        unsigned int id;
    } const guids[] = {
        {::Launcher, 5, 8},
        {::Critical, 5, 8},
        {::Desktop, 5, 8},
        {::Server, 1, 10},
        {::OB, 3, 1},
        {::IOP, 7, 9},
        // Its physical node says what the program is, not its guid.
        {19, 9, 6},
        {::Desktop, 6, None},
        {7, 5, None},
    };
    for (GuidCase const& g : guids)
        EXPECT_EQ(byGuid(GuidOf(g.type, g.index)), g.id) << g.type << "/" << int(g.index);

    // A physical node's class and number; none leaves the id.
    Comm::ObjectRef<PhysicalNode> const physical = Lumadex::PhysicalNodeArray::GetArray()->GetNode(GuidOf(19, 9));
    LogicalNodeId id(77);
    EXPECT_TRUE(Nodes().GetNode(id, Comm::ConstObjectRef<PhysicalNode>(physical)));
    EXPECT_EQ(id.id, 6u);
    // Set back to 77 because the lookup above left 6 here. Unlike a miss by class or guid, a null
    // physical node must not touch the id.
    id = LogicalNodeId(77);
    EXPECT_FALSE(Nodes().GetNode(id, Comm::ConstObjectRef<PhysicalNode>()));
    EXPECT_EQ(id.id, 77u);

    // The way back from a logical node to its program: node 6 has the physical record with class
    // and number 4. Node 2 has no such record and id 99 no node at all, and both give the default
    // guid.
    EXPECT_EQ(Nodes().GetGuid(LogicalNodeId(6)), GuidOf(19, 9));
    EXPECT_EQ(Nodes().GetGuid(LogicalNodeId(2)), Gut::Guid());
    EXPECT_EQ(Nodes().GetGuid(LogicalNodeId(99)), Gut::Guid());
}

TEST_F(LogicalNodeLookupTest, TheOwnNodesChangesGoThroughTheSessionsAndFailWithoutOne)
{
    // No stored node has number 11, so the array opens without an own node, which the refusals
    // below depend on.
    RunAs(Lumadex::OutputBox5200::TypeCode, 11);
    m_show.Open();
    ASSERT_EQ(Nodes().GetMyNodeId(), None);
    {
        // Both calls must fail before they put an edit into the session. The block closes it ahead
        // of the calls further down, which are passed none.
        Comm::EditSession session(m_show.Database());
        EXPECT_FALSE(Nodes().UpdateMyNode(LogicalNodeRef(new Lumadex::OutputBox5200(11)), session));
        EXPECT_FALSE(Nodes().RemoveMyNode(session));
        EXPECT_FALSE(session.HasOutstandingEdits());
    }
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Local logical node is null"), 2u);
    // Not this program's: refused.
    EXPECT_FALSE(Nodes().AddMyNode(LogicalNodeRef(new Lumadex::OutputBox5200(12))));
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Node does not match local criteria"), 1u);

    ASSERT_TRUE(Nodes().AddMyNode(LogicalNodeRef(new Lumadex::OutputBox5200(11))));
    unsigned int const own = Nodes().GetMyNodeId();
    ASSERT_NE(own, None);
    // The change is made on a copy, so the array's object keeps its old name until the update. The
    // cast holds because the own node has exactly the class given to RunAs.
    LogicalNodeRef renamed(
        new Lumadex::OutputBox5200(*static_cast<Lumadex::OutputBox5200 const*>(Nodes().GetMyNode().get())));
    renamed->SetSequence(Nodes().GetMyNode()->GetSequence());
    renamed->SetVersion(Nodes().GetMyNode()->GetVersion());
    renamed->userId.userName = L"Renamed";
    ASSERT_TRUE(Nodes().UpdateMyNode(renamed));
    EXPECT_EQ(Nodes().GetMyNode()->userId.userName, qor::gstring(L"Renamed"));
    ASSERT_TRUE(Nodes().RemoveMyNode());
    EXPECT_FALSE(Nodes().GetMyNode());
}

TEST_F(LogicalNodeLookupTest, AnIdTheArrayLacksDropsTheNodeFollowedBefore)
{
    RunAs(Lumadex::OutputBox5200::TypeCode, 3);
    m_show.Open();
    // Nodes 2 and 4 both match class and number, and the search settles on the lower id.
    ASSERT_EQ(Nodes().GetMyNodeId(), 2u);

    EXPECT_TRUE(Nodes().SetMyNodeId(LogicalNodeId(4)));
    EXPECT_EQ(Nodes().GetMyNodeId(), 4u);
    // Compares addresses: the own node is the array's object itself and not a copy.
    EXPECT_EQ(Nodes().GetMyNode().get(), Nodes().GetObject(4, throw_off).get());

    // The call fails, yet the id stays at 40 with no object behind it. Node 4 must not linger as
    // the own node under an id that is no longer its own.
    EXPECT_FALSE(Nodes().SetMyNodeId(LogicalNodeId(40)));
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Node object not found for ID 40"), 1u);
    EXPECT_FALSE(Nodes().GetMyNode());
    EXPECT_EQ(Nodes().GetMyNodeId(), 40u);

    // None searches again by the local match.
    EXPECT_TRUE(Nodes().SetMyNodeId(LogicalNodeId()));
    EXPECT_EQ(Nodes().GetMyNodeId(), 2u);
    EXPECT_EQ(m_log->Count(Os::Log::Information, "Setting my logical node ID to 40"), 1u);
}

} // namespace
