// The physical-node array of a show in memory that is its own server: the own
// record's changes in the caller's session or in one of their own.

#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/application/gutapplication.h"
#include "system/comm/database/comm_edit_session.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Lumadex::LogicalNodeClassId;
using Lumadex::PhysicalNode;
using Lumadex::PhysicalNodeArray;

class PhysicalNodeArrayTest : public ::testing::Test {
protected:
    // Opening is a step of its own, apart from constructing m_show, so that a derived fixture can
    // store records before the show is opened.
    void SetUp() override { m_show.Open(); }

    // GetArray gives null when there is no current show, so this may be used only once SetUp has
    // opened one.
    PhysicalNodeArray& Nodes() const { return *PhysicalNodeArray::GetArray(); }
    // A record added to the array, made this program's own.
    unsigned int AddOwn(wchar_t const* user)
    {
        Comm::ObjectRef<PhysicalNode> node(new PhysicalNode);
        node->userName = user;
        // Left at its default, so the caller asks for no particular id; AddObject writes the id it
        // gave into it.
        Comm::object_reference added;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(Nodes().AddObject(added, Comm::ObjectRef<Comm::Object>(node.get()), throw_on));
        EXPECT_TRUE(Nodes().SetMyNodeId(added.id));
        return added.id;
    }
    // The own record as stored, changed to the user given, for an update.
    Comm::ObjectRef<PhysicalNode> Edited(wchar_t const* user) const
    {
        Comm::ObjectRef<PhysicalNode> const stored = Nodes().GetMyNode();
        Comm::ObjectRef<PhysicalNode> copy(new PhysicalNode(*stored));
        // Copying a record is not enough for an update: the sequence and version must be those of
        // the stored one, or the commit refuses it as stale. The stale copy in
        // TheOwnSessionFormsCommitAtOnceAndKeepTheId leaves out just these two calls.
        copy->SetSequence(stored->GetSequence());
        copy->SetVersion(stored->GetVersion());
        copy->userName = user;
        return copy;
    }
    std::size_t NullErrors() const { return m_log->Count(Os::Log::Error, "Local physical node is null"); }

    testsupport::CurrentShow m_show{{}, {PhysicalNodeArray::GetSchema()}};
    // One test counts the same error four times, so repeated messages have to reach the recorder.
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"PhysicalNodeArrayTest"};
};

TEST_F(PhysicalNodeArrayTest, WithoutAnOwnRecordEveryChangeFailsWithTheNullError)
{
    ASSERT_EQ(Nodes().GetMyNodeId(), PhysicalNodeArray::NoNode);
    Comm::ObjectRef<PhysicalNode> const node(new PhysicalNode);
    Comm::EditSession session(m_show.Database());
    EXPECT_FALSE(Nodes().UpdateMyNode(node, session));
    EXPECT_FALSE(Nodes().RemoveMyNode(session));
    // A refused change must leave nothing behind in the session, or the caller's next commit would
    // carry it along.
    EXPECT_FALSE(session.HasOutstandingEdits());
    EXPECT_FALSE(Nodes().UpdateMyNode(node));
    EXPECT_FALSE(Nodes().RemoveMyNode());
    // Two calls with the caller's session and two without make four, one error for each refused
    // call.
    EXPECT_EQ(NullErrors(), 4u);
    EXPECT_EQ(Nodes().GetSize(), 0u);
}

TEST_F(PhysicalNodeArrayTest, AChangeInTheCallersSessionWaitsForItsCommit)
{
    unsigned int const own = AddOwn(L"before");
    {
        Comm::EditSession session(m_show.Database());
        ASSERT_TRUE(Nodes().UpdateMyNode(Edited(L"after"), session));
        // The edit lies in the session until the commit, so readers of the array still get the old
        // record.
        EXPECT_EQ(Nodes().GetMyNode()->userName, qor::gstring(L"before"));
        ASSERT_TRUE(session.Commit(throw_off, Task::NullProgress));
    }
    EXPECT_EQ(Nodes().GetMyNode()->userName, qor::gstring(L"after"));
    {
        // Dropped without a commit, the removal never happens.
        Comm::EditSession session(m_show.Database());
        // The session ends with this block, uncommitted, and its edit goes with it.
        ASSERT_TRUE(Nodes().RemoveMyNode(session));
    }
    EXPECT_TRUE(Nodes().GetMyNode());
    Comm::EditSession session(m_show.Database());
    ASSERT_TRUE(Nodes().RemoveMyNode(session));
    ASSERT_TRUE(session.Commit(throw_off, Task::NullProgress));
    EXPECT_FALSE(Nodes().GetMyNode());
    // The id outlives its record: GetMyNode finds nothing, yet GetMyNodeId still gives the old id.
    // Code that wants to know whether the own record exists must ask for the record and not
    // compare the id with NoNode.
    EXPECT_EQ(Nodes().GetMyNodeId(), own);
    EXPECT_EQ(NullErrors(), 0u);
}

TEST_F(PhysicalNodeArrayTest, TheOwnSessionFormsCommitAtOnceAndKeepTheId)
{
    unsigned int const own = AddOwn(L"before");
    ASSERT_TRUE(Nodes().UpdateMyNode(Edited(L"after")));
    EXPECT_EQ(Nodes().GetMyNode()->userName, qor::gstring(L"after"));
    EXPECT_EQ(Nodes().GetMyNodeId(), own);

    // A stale copy is refused by the commit, and the record stays.
    Comm::ObjectRef<PhysicalNode> stale(new PhysicalNode(*Nodes().GetMyNode()));
    stale->userName = L"stale";
    // Without a session from the caller the method commits by itself, so the refusal shows in its
    // return value.
    EXPECT_FALSE(Nodes().UpdateMyNode(stale));
    EXPECT_EQ(Nodes().GetMyNode()->userName, qor::gstring(L"after"));

    ASSERT_TRUE(Nodes().RemoveMyNode());
    EXPECT_FALSE(Nodes().GetMyNode());
    EXPECT_EQ(Nodes().GetMyNodeId(), own);
    // Its record gone, a second removal fails.
    EXPECT_FALSE(Nodes().RemoveMyNode());
    // The null error stands for having no own id. Here the id is still set and just the record is
    // missing, so the second removal fails without that error.
    EXPECT_EQ(NullErrors(), 0u);
}

// A record of the class, user number and guid, added as object `id`.
struct Record {
    unsigned int id;
    xtti::type_code nodeClass;
    unsigned int userNum;
    // Goes to PhysicalNodeGuidOf. It differs between the stored records, so a guid finds one
    // record even where class and user number are shared.
    std::uint8_t guidIndex;
};

// The index goes into both the guid's second number and the last byte of the hardware address, so
// different indices give different guids.
Gut::Guid PhysicalNodeGuidOf(std::uint8_t index)
{
    return Gut::Guid(19, index, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 7, index}));
}

class PhysicalLookupTest : public PhysicalNodeArrayTest {
protected:
    void SetUp() override
    {
        // Ids out of order of their adding; two of one class and number.
        for (Record const& r :
             {Record{4, 287, 3, 1}, Record{2, 287, 3, 2}, Record{6, 1133, 3, 3}, Record{8, 287, 4, 4}}) {
            auto* node = new PhysicalNode;
            node->constNodeData = Lumadex::ConstantNodeData(LogicalNodeClassId(r.nodeClass), 0);
            node->nodeData.userNum = r.userNum;
            node->guid = PhysicalNodeGuidOf(r.guidIndex);
            m_show.Store(PhysicalNodeArray::ArrayId, r.id, node);
        }
        // Comes last, so that the records are already in the database when the show opens.
        PhysicalNodeArrayTest::SetUp();
    }
};

TEST_F(PhysicalLookupTest, TheLookupsFindTheLowestIdOfExactlyTheClassAndNumber)
{
    struct Case {
        xtti::type_code nodeClass;
        unsigned int userNum;
        unsigned int id;
    } const cases[] = {
        {287, 3, 2},
        {1133, 3, 6},
        {287, 4, 8},
        // No class derived from the one asked for, and no other number.
        {6, 3, PhysicalNodeArray::NoNode},
        {287, 5, PhysicalNodeArray::NoNode},
    };
    for (Case const& c : cases) {
        // Starts at a value no case expects, so a lookup that finds nothing has to write NoNode
        // itself and cannot pass by leaving the id alone.
        unsigned int id = 77;
        Comm::ObjectRef<PhysicalNode> const node = Nodes().GetNode(id, LogicalNodeClassId(c.nodeClass), c.userNum);
        EXPECT_EQ(id, c.id) << c.nodeClass << "/" << c.userNum;
        EXPECT_EQ(static_cast<bool>(node), c.id != PhysicalNodeArray::NoNode);
        EXPECT_EQ(Nodes().GetNodeId(LogicalNodeClassId(c.nodeClass), c.userNum), c.id);
        // Compares pointers: both forms must give the very same object, or both null.
        EXPECT_EQ(Nodes().GetNode(LogicalNodeClassId(c.nodeClass), c.userNum).get(), node.get());
    }
    // The count goes by class alone, whatever the user number: records 2, 4 and 8 make three.
    EXPECT_EQ(Nodes().GetNodeCount(LogicalNodeClassId(287)), 3u);
    EXPECT_EQ(Nodes().GetNodeCount(LogicalNodeClassId(1133)), 1u);
    EXPECT_EQ(Nodes().GetNodeCount(LogicalNodeClassId(6)), 0u);

    unsigned int id = 0;
    ASSERT_TRUE(Nodes().GetNode(id, PhysicalNodeGuidOf(3)));
    EXPECT_EQ(id, 6u);
    // The id still holds 6 from the lookup before, so this also shows that a miss overwrites it.
    EXPECT_FALSE(Nodes().GetNode(id, PhysicalNodeGuidOf(9)));
    EXPECT_EQ(id, PhysicalNodeArray::NoNode);

    // A logical node's own class and net number; none for none.
    Comm::ObjectRef<Lumadex::LogicalNode> const made(new Lumadex::OutputBox5200(3));
    Comm::ConstObjectRef<Lumadex::LogicalNode> const box(made);
    // The box carries net number 3 and its class is that of record 6, so this is the {1133, 3}
    // case again, asked by way of a logical node.
    ASSERT_TRUE(Nodes().GetNode(id, box));
    EXPECT_EQ(id, 6u);
    EXPECT_FALSE(Nodes().GetNode(id, Comm::ConstObjectRef<Lumadex::LogicalNode>()));
    EXPECT_EQ(id, PhysicalNodeArray::NoNode);
}

// Each change of the records shows in the next lookup: a number changed, a
// record removed and one added below the others.
TEST_F(PhysicalLookupTest, TheLookupsFollowEveryChangeOfTheRecords)
{
    LogicalNodeClassId const shared(287);
    ASSERT_EQ(Nodes().GetNodeId(shared, 3), 2u);
    Comm::ObjectRef<PhysicalNode> const stored(Nodes().GetObject(2, throw_on).get());
    Comm::ObjectRef<PhysicalNode> changed(new PhysicalNode(*stored));
    // As in Edited, the copy needs the stored sequence and version to be accepted as an update.
    changed->SetSequence(stored->GetSequence());
    changed->SetVersion(stored->GetVersion());
    changed->nodeData.userNum = 9;
    ASSERT_TRUE(Nodes().UpdateObject(2, Comm::ObjectRef<Comm::Object>(changed.get()), throw_on));
    // Record 2 now has number 9, so the lowest id left for 287 and 3 is 4.
    EXPECT_EQ(Nodes().GetNodeId(shared, 3), 4u);
    EXPECT_EQ(Nodes().GetNodeId(shared, 9), 2u);

    ASSERT_TRUE(Nodes().RemoveObject(4, throw_on));
    // Record 6 also has number 3, but its class is 1133, so with 4 removed nothing matches.
    EXPECT_EQ(Nodes().GetNodeId(shared, 3), PhysicalNodeArray::NoNode);
    unsigned int id = 0;
    // Guid 1 belonged to record 4, so the lookup by guid must have dropped it too.
    EXPECT_FALSE(Nodes().GetNode(id, PhysicalNodeGuidOf(1)));

    auto* added = new PhysicalNode;
    added->constNodeData = Lumadex::ConstantNodeData(shared, 0);
    added->nodeData.userNum = 3;
    added->guid = PhysicalNodeGuidOf(7);
    Comm::object_reference ref;
    // Asks for a given id, below all the others, so that the new record has to come first in the
    // next lookup.
    ref.id = 1;
    ASSERT_TRUE(Nodes().AddObject(ref, Comm::ObjectRef<Comm::Object>(added), throw_on));
    EXPECT_EQ(Nodes().GetNodeId(shared, 3), 1u);
    ASSERT_TRUE(Nodes().GetNode(id, PhysicalNodeGuidOf(7)));
    EXPECT_EQ(id, 1u);
    // Records 1, 2 and 8: the changed number of record 2 does not take it out of its class.
    EXPECT_EQ(Nodes().GetNodeCount(shared), 3u);
}

// Records known only by id, all of them or from the second on, are loaded by
// the lookups, which find what they found with every record cached.
TEST_F(PhysicalLookupTest, RecordsKnownOnlyByIdAreLoadedOnTheWay)
{
    for (bool const firstCached : {false, true}) {
        SCOPED_TRACE(firstCached ? "the first cached" : "none cached");
        Nodes().Clear();
        if (firstCached) {
            ASSERT_TRUE(Nodes().GetObject(2, throw_off));
        }
        // Emptied after the GetObject above, so that its load of record 2 is not counted as one of
        // the lookup's.
        m_show.Database().loads.clear();
        EXPECT_EQ(Nodes().GetNodeId(LogicalNodeClassId(1133), 3), 6u);
        // The records that are not cached are fetched in one load, not one by one, and record 8 is
        // among them although the match is 6. With record 2 cached the load holds 4, 6 and 8.
        EXPECT_EQ(m_show.Database().loads, firstCached ? (std::vector<std::vector<Comm::ObjectId>>{{4, 6, 8}})
                                                       : (std::vector<std::vector<Comm::ObjectId>>{{2, 4, 6, 8}}));
        // Cleared again before each further lookup, since the one before has cached the records
        // and would hide a missing load.
        Nodes().Clear();
        EXPECT_EQ(Nodes().GetNodeCount(LogicalNodeClassId(287)), 3u);
        Nodes().Clear();
        unsigned int id = 0;
        // Guid 4 belongs to record 8, the last one, so a lookup that stopped early would miss it.
        ASSERT_TRUE(Nodes().GetNode(id, PhysicalNodeGuidOf(4)));
        EXPECT_EQ(id, 8u);
    }
}

class OwnPhysicalNodeTest : public PhysicalNodeArrayTest {
protected:
    void SetUp() override
    {
        PhysicalNodeArrayTest::SetUp();
        SetNodeData();
    }
    // This program runs as class 1133 with user number 3.
    static void SetNodeData()
    {
        // These are statics of Node, shared by the whole process, so TearDown has to reset them or
        // later tests would run with this class and number.
        Node::constantData.reset(new Lumadex::ConstantNodeData(LogicalNodeClassId(1133), 1));
        Node::persistentData = new Lumadex::PersistentNodeData;
        Node::persistentData->userNum = 3;
    }
    void TearDown() override
    {
        Node::constantData.reset();
        Node::persistentData = nullptr;
    }
    // This program's record as it would build it.
    static Comm::ObjectRef<PhysicalNode> Own()
    {
        Comm::ObjectRef<PhysicalNode> node(new PhysicalNode);
        // Fills the record so that AddMyNode accepts it as this program's, which needs the statics
        // of SetNodeData in place beforehand.
        node->Initialize();
        return node;
    }
};

TEST_F(OwnPhysicalNodeTest, ARecordNotOfThisProgramIsRefusedAndNothingIsAdded)
{
    char const* const mismatch = "Node does not match local criteria";
    struct Case {
        char const* name;
        // Takes the reference itself, so a case can replace the whole record with null as well as
        // change a field. Two cases leave the record alone and take away the program's own data
        // instead.
        std::function<void(Comm::ObjectRef<PhysicalNode>&)> change;
        // The error expected ahead of the mismatch, or null where the mismatch is the sole
        // message.
        char const* first;
    } const cases[] = {
        {"no record", [](Comm::ObjectRef<PhysicalNode>& n) { n = Comm::ObjectRef<PhysicalNode>(); }, nullptr},
        {"no settings", [](Comm::ObjectRef<PhysicalNode>&) { Node::persistentData = nullptr; },
         "Node persistent data not set"},
        {"another user number", [](Comm::ObjectRef<PhysicalNode>& n) { n->nodeData.userNum = 4; }, nullptr},
        {"no constant data", [](Comm::ObjectRef<PhysicalNode>&) { Node::constantData.reset(); },
         "Node constant data not set"},
        {"another class",
         [](Comm::ObjectRef<PhysicalNode>& n) {
             // The second argument stays 1, as in SetNodeData, so the class is the one difference.
             n->constNodeData = Lumadex::ConstantNodeData(LogicalNodeClassId(287), 1);
         },
         nullptr},
        {"another guid", [](Comm::ObjectRef<PhysicalNode>& n) { n->guid = PhysicalNodeGuidOf(1); }, nullptr},
    };
    for (Case const& c : cases) {
        // Restores what an earlier case may have reset, and must come before Own, which builds the
        // record from it.
        SetNodeData();
        Comm::ObjectRef<PhysicalNode> node = Own();
        c.change(node);
        // Cleared after the change, so that the comparison below sees the messages of AddMyNode
        // alone. It compares the whole list, so an extra message or another order fails as well.
        m_log->Clear();
        EXPECT_FALSE(Nodes().AddMyNode(node)) << c.name;
        std::vector<std::string> expected;
        if (c.first)
            expected.push_back(c.first);
        expected.push_back(mismatch);
        EXPECT_EQ(m_log->Texts(), expected) << c.name;
        EXPECT_EQ(Nodes().GetSize(), 0u) << c.name;
        // A refused record must not become the own one either, or later updates would go to an id
        // without a record.
        EXPECT_EQ(Nodes().GetMyNodeId(), PhysicalNodeArray::NoNode) << c.name;
    }
}

TEST_F(OwnPhysicalNodeTest, TheOwnRecordOfThisProgramIsAddedAndTaken)
{
    // This show is its own server: the add runs in this process.
    ASSERT_TRUE(Nodes().AddMyNode(Own()));
    // No SetMyNodeId is called here: AddMyNode itself makes the added record the own one.
    unsigned int const own = Nodes().GetMyNodeId();
    ASSERT_NE(own, PhysicalNodeArray::NoNode);
    EXPECT_EQ(Nodes().GetMyNode()->guid, GutApplication::Get()->GetGuid());
    EXPECT_EQ(m_log->Count(Os::Log::Information, "Setting local physical node ID to " + std::to_string(own)), 1u);

    // Setting NoNode succeeds, as it means having no own record, unlike an id that cannot be
    // found.
    EXPECT_TRUE(Nodes().SetMyNodeId(PhysicalNodeArray::NoNode));
    // An id the array lacks stays taken, with an Error.
    EXPECT_FALSE(Nodes().SetMyNodeId(own + 100));
    EXPECT_EQ(Nodes().GetMyNodeId(), own + 100);
    EXPECT_FALSE(Nodes().GetMyNode());
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Node object not found for ID " + std::to_string(own + 100)), 1u);
}

// Uses no fixture, since PhysicalNodeArrayTest would open a show and make it current.
TEST(PhysicalNodeArrayStaticTest, WithoutACurrentShowThereIsNoArray)
{
    EXPECT_FALSE(PhysicalNodeArray::GetArray());
}

} // namespace
