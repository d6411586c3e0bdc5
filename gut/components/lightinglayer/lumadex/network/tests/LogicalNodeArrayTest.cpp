// The logical-node array of a served show: the lookup by class and net
// number, and the show server's own node, made or pointed at the show each
// time the server opens it.

#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/os/osfilesystem.h"
#include "system/os/ospath.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lumadex::LogicalNode;
using Lumadex::LogicalNodeArray;
using Lumadex::LogicalNodeClassId;
using Lumadex::ShowIdentifier;
using Lumadex::UserIdentifier;

// Copies each wide character into one char, so it suits plain ASCII text such as the names used
// here.
std::string Narrow(qor::gstring const& text)
{
    return std::string(text.begin(), text.end());
}

Lumadex::Server* ServerNode(unsigned int netNumber, qor::gstring const& path)
{
    auto* node = new Lumadex::Server(netNumber);
    node->showDescription = L"Earlier";
    node->showPath = path;
    return node;
}

// Runs the array under a real show server. What the server does with its own node depends on
// Node's static data, so a test sets persistentData, or leaves it unset, before it opens the show.
class LogicalNodeArrayTest : public ::testing::Test {
protected:
    LogicalNodeArrayTest()
    {
        Node::constantData.reset(new Lumadex::ConstantNodeData(LogicalNodeClassId(Lumadex::Server::TypeCode), 0));
    }
    ~LogicalNodeArrayTest() override
    {
        // The second server is closed while the static data is still there. Both statics are
        // cleared afterwards, as they would otherwise carry over into the next test.
        if (m_again)
            m_again->Close(Task::NullProgress);
        Node::constantData.reset();
        Node::persistentData = nullptr;
    }

    // The show served again: by a server of its own on the same directory,
    // as a host that starts again does.
    bool Reopen()
    {
        // The earlier server is closed before another one opens the same directory. The schema has
        // to be registered before Open, whose result is passed on so that a test can expect a
        // refusal.
        m_show.Server().Close(Task::NullProgress);
        if (m_again)
            m_again->Close(Task::NullProgress);
        m_again = new Comm::Server(0);
        m_again->SetName(L"show");
        std::string const& directory = m_show.Dir().Path();
        m_again->SetPath(std::wstring(directory.begin(), directory.end()).c_str());
        m_again->RegisterSchema(LogicalNodeArray::GetSchema());
        return m_again->Open(Task::NullProgress);
    }
    // After a Reopen the second server holds the live arrays, so the helpers that read nodes go
    // through here.
    Comm::Server& Current() const { return m_again ? *m_again : m_show.Server(); }
    // Array 29 holds the logical nodes; the cast to a reference throws if the array is of another
    // type.
    LogicalNodeArray& Nodes() const { return dynamic_cast<LogicalNodeArray&>(*Current().GetArray(29)); }
    qor::gstring Path() const { return m_show.Server().GetPath(); }
    // Adds a node under a chosen id. A failed assertion leaves this helper but not the test that
    // called it.
    void Add(unsigned int id, LogicalNode* node) const
    {
        Comm::object_reference ref;
        ref.id = id;
        ASSERT_TRUE(Nodes().AddObject(ref, Comm::ObjectRef<Comm::Object>(node), throw_on));
    }
    // Every node of the array as "<id>:<class>:<net number>:<path>".
    std::vector<std::string> Contents() const
    {
        std::vector<std::string> contents;
        Comm::ConstIterator<LogicalNode> node(Current().GetArray(29));
        while (node.next(Comm::ObjectIsType<LogicalNode>(), throw_off)) {
            // A node that is no server has neither path nor description and ends in a dash.
            auto const* server = dynamic_cast<Lumadex::Server const*>(node.get());
            contents.push_back(std::to_string(node.GetId()) + ":" + std::to_string(node->GetTypeCode_private()) + ":" +
                               std::to_string(node->userId.userNum) + ":" +
                               (server ? Narrow(server->showPath) + ":" + Narrow(server->showDescription) : "-"));
        }
        return contents;
    }
    // Keeps the lines of one severity logged under the array's own context, so messages from other
    // parts of the server do not upset a test.
    std::vector<std::string> Lines(Os::Log::Severity severity) const
    {
        std::vector<std::string> lines;
        for (testsupport::LogRecord const& record : m_log->Records())
            if (record.severity == severity && record.context == "Lumadex.LogicalNode.Array")
                lines.push_back(record.text);
        return lines;
    }

    testsupport::ShowServer m_show{{LogicalNodeArray::GetSchema()}};
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"LogicalNodeArrayTest"};
    // Declared last and so released first, before m_show, whose directory it serves.
    qor::counted_ref<Comm::Server> m_again;
};

TEST_F(LogicalNodeArrayTest, TheLookupTakesTheLowestIdOfTheClassOrOneDerivedFromIt)
{
    // With no persistent data set, opening makes no node, and the array holds just what is added
    // below.
    ASSERT_TRUE(m_show.Open());
    Add(2, new LogicalNode(UserIdentifier(3)));
    Add(5, ServerNode(3, L"/a"));
    Add(7, ServerNode(3, L"/b"));
    Add(9, ServerNode(4, L"/c"));
    struct Case {
        unsigned int nodeClass;
        unsigned int netNumber;
        unsigned int id;
    };
    // A server with number 3 is found at 5: node 2 is a plain one, and 5 comes before 7. A logical
    // node with number 4 is found at 9, since a server is a logical node too. Without a match the
    // id is 0xFFFFFFFF.
    Case const cases[] = {
        {Lumadex::Server::TypeCode, 3, 5}, {Lumadex::Server::TypeCode, 4, 9},          {LogicalNode::TypeCode, 3, 2},
        {LogicalNode::TypeCode, 4, 9},     {Lumadex::Server::TypeCode, 1, 0xFFFFFFFF},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.nodeClass) + " " + std::to_string(c.netNumber));
        EXPECT_EQ(Nodes().GetNodeId(LogicalNodeClassId(c.nodeClass), c.netNumber).id, c.id);
    }
}

TEST_F(LogicalNodeArrayTest, AServerMakesItsOwnNodeForTheShowItServesOnce)
{
    Node::persistentData = new Lumadex::PersistentNodeData;
    Node::persistentData->userNum = 3;
    // The identifier is written before the show opens, because the new node takes its description,
    // Opera, from it.
    ASSERT_TRUE(ShowIdentifier::Set(Path().c_str(), ShowIdentifier(Lumadex::ShowType_SHOW, L"Opera", {})));
    ASSERT_TRUE(m_show.Open());
    std::string const path = Narrow(Path());
    // Id 0, class 284 for a server, net number 3 from the persistent data, then path and
    // description.
    EXPECT_EQ(Contents(), (std::vector<std::string>{"0:284:3:" + path + ":Opera"}));
    EXPECT_EQ(Lines(Os::Log::Error), std::vector<std::string>());

    // Opened again, it finds its node and leaves it as it is; a plain node
    // of the same net number is no server's.
    Add(1, new LogicalNode(UserIdentifier(3)));
    // An equal version shows that the node was not written again, which equal contents alone could
    // not prove.
    std::uint32_t const version = Nodes().GetObject(0, throw_on)->GetVersion();
    ASSERT_TRUE(Reopen());
    EXPECT_EQ(Contents(), (std::vector<std::string>{"0:284:3:" + path + ":Opera", "1:6:3:-"}));
    EXPECT_EQ(Nodes().GetObject(0, throw_on)->GetVersion(), version);
}

TEST_F(LogicalNodeArrayTest, AServerNodeOfAnotherShowIsPointedAtThisOne)
{
    Node::persistentData = new Lumadex::PersistentNodeData;
    Node::persistentData->userNum = 3;
    ASSERT_TRUE(ShowIdentifier::Set(Path().c_str(), ShowIdentifier(Lumadex::ShowType_SHOW, L"Opera", {})));
    ASSERT_TRUE(m_show.Open());
    Comm::ObjectRef<Lumadex::Server> node(Nodes().GetObject(0, throw_on).get());
    // The clone keeps the edit away from the stored object, so the new path arrives through
    // UpdateObject.
    node.clone();
    node->showPath = L"/elsewhere";
    ASSERT_TRUE(Nodes().UpdateObject(0, Comm::ObjectRef<Comm::Object>(node.get()), throw_on));
    // Reopening corrects the path in place: the node keeps id 0 and no second one appears beside
    // it.
    ASSERT_TRUE(Reopen());
    // The description stays the node's own.
    EXPECT_EQ(Contents(), (std::vector<std::string>{"0:284:3:" + Narrow(Path()) + ":Opera"}));
}

TEST_F(LogicalNodeArrayTest, WithoutSettingsNothingIsMadeAndWithoutAnIdentFileTheShowDoesNotOpen)
{
    ASSERT_TRUE(ShowIdentifier::Set(Path().c_str(), ShowIdentifier(Lumadex::ShowType_SHOW, L"Opera", {})));
    ASSERT_TRUE(m_show.Open());
    // Missing settings are no failure: the show opens, the array stays empty and an informational
    // line gives the reason.
    EXPECT_EQ(Contents(), std::vector<std::string>());
    EXPECT_EQ(Lines(Os::Log::Information), (std::vector<std::string>{"Node persistent data not found, skipping"}));

    // Settings are present from here on, so it is the missing identifier file that stops the open,
    // and that is logged as an error.
    Node::persistentData = new Lumadex::PersistentNodeData;
    ASSERT_TRUE(Os::file_delete(Os::make_path(Path().c_str(), ShowIdentifier::FileName.c_str()).c_str()));
    EXPECT_FALSE(Reopen());
    EXPECT_EQ(Lines(Os::Log::Error),
              (std::vector<std::string>{"Ident file for show " + Narrow(Path()) + " not found"}));
}

} // namespace
