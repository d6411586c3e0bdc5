// The physical-node array of a show in memory that is its own server: the own
// record's changes in the caller's session or in one of their own.

#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"

#include "system/comm/database/comm_edit_session.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

namespace {

using Lumadex::PhysicalNode;
using Lumadex::PhysicalNodeArray;

class PhysicalNodeArrayTest : public ::testing::Test {
protected:
    void SetUp() override { m_show.Open(); }

    PhysicalNodeArray& Nodes() const { return *PhysicalNodeArray::GetArray(); }
    // A record added to the array, made this program's own.
    unsigned int AddOwn(wchar_t const* user)
    {
        Comm::ObjectRef<PhysicalNode> node(new PhysicalNode);
        node->userName = user;
        Comm::object_reference added;
        EXPECT_TRUE(Nodes().AddObject(added, Comm::ObjectRef<Comm::Object>(node.get()), throw_on));
        EXPECT_TRUE(Nodes().SetMyNodeId(added.id));
        return added.id;
    }
    // The own record as stored, changed to the user given, for an update.
    Comm::ObjectRef<PhysicalNode> Edited(wchar_t const* user) const
    {
        Comm::ObjectRef<PhysicalNode> const stored = Nodes().GetMyNode();
        Comm::ObjectRef<PhysicalNode> copy(new PhysicalNode(*stored));
        copy->SetSequence(stored->GetSequence());
        copy->SetVersion(stored->GetVersion());
        copy->userName = user;
        return copy;
    }
    std::size_t NullErrors() const { return m_log->Count(Os::Log::Error, "Local physical node is null"); }

    testsupport::CurrentShow m_show{{}, {PhysicalNodeArray::GetSchema()}};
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
    EXPECT_FALSE(session.HasOutstandingEdits());
    EXPECT_FALSE(Nodes().UpdateMyNode(node));
    EXPECT_FALSE(Nodes().RemoveMyNode());
    EXPECT_EQ(NullErrors(), 4u);
    EXPECT_EQ(Nodes().GetSize(), 0u);
}

TEST_F(PhysicalNodeArrayTest, AChangeInTheCallersSessionWaitsForItsCommit)
{
    unsigned int const own = AddOwn(L"before");
    {
        Comm::EditSession session(m_show.Database());
        ASSERT_TRUE(Nodes().UpdateMyNode(Edited(L"after"), session));
        EXPECT_EQ(Nodes().GetMyNode()->userName, qor::gstring(L"before"));
        ASSERT_TRUE(session.Commit(throw_off, Task::NullProgress));
    }
    EXPECT_EQ(Nodes().GetMyNode()->userName, qor::gstring(L"after"));
    {
        // Dropped without a commit, the removal never happens.
        Comm::EditSession session(m_show.Database());
        ASSERT_TRUE(Nodes().RemoveMyNode(session));
    }
    EXPECT_TRUE(Nodes().GetMyNode());
    Comm::EditSession session(m_show.Database());
    ASSERT_TRUE(Nodes().RemoveMyNode(session));
    ASSERT_TRUE(session.Commit(throw_off, Task::NullProgress));
    EXPECT_FALSE(Nodes().GetMyNode());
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
    EXPECT_FALSE(Nodes().UpdateMyNode(stale));
    EXPECT_EQ(Nodes().GetMyNode()->userName, qor::gstring(L"after"));

    ASSERT_TRUE(Nodes().RemoveMyNode());
    EXPECT_FALSE(Nodes().GetMyNode());
    EXPECT_EQ(Nodes().GetMyNodeId(), own);
    // Its record gone, a second removal fails.
    EXPECT_FALSE(Nodes().RemoveMyNode());
    EXPECT_EQ(NullErrors(), 0u);
}

} // namespace
