// The node add manager's server side on a show in memory that is its own
// server, each request handed to it as the service tree does; and the
// request and reply as bytes.

#include "lightinglayer/lumadex/network/lumadex_node_add_manager.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lumadex::NodeAddRequest;
using Lumadex::PhysicalNode;
using Lumadex::PhysicalNodeArray;

Gut::Guid NodeAddManagerPeer(std::uint8_t index)
{
    return Gut::Guid(3, index, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 9, index}));
}

Comm::ObjectRef<PhysicalNode> NodeAddManagerNodeOf(Gut::Guid const& guid)
{
    Comm::ObjectRef<PhysicalNode> node(new PhysicalNode);
    node->guid = guid;
    node->nodeData.userNum = guid.GetNodeIndex();
    return node;
}

// The request after the command id: the node as an object reference.
Bytes NodeAddManagerRequestOf(Comm::ObjectRef<PhysicalNode> const& node)
{
    testsupport::ByteStream out;
    NodeAddRequest::WriteRequest(out, node);
    Bytes bytes = out.Bytes();
    bytes.erase(bytes.begin(), bytes.begin() + 2);
    return bytes;
}

// A reply's content without its frame length.
Bytes Content(testsupport::MessageStream const& stream)
{
    EXPECT_EQ(stream.committed.size(), 1u);
    if (stream.committed.empty())
        return {};
    return Bytes(stream.committed.front().begin() + 4, stream.committed.front().end());
}

TEST(NodeAddRequestTest, TheRequestIsTheCommandThenTheNodeAsAReference)
{
    Comm::ObjectRef<PhysicalNode> const node = NodeAddManagerNodeOf(NodeAddManagerPeer(5));
    node->SetSequence(0x01020304);
    testsupport::ByteStream out;
    NodeAddRequest::WriteRequest(out, node);
    Bytes const bytes = out.Bytes();
    ASSERT_GT(bytes.size(), 8u);
    // Command 1, the sequence number, then the object under its own type code.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 6), (Bytes{0, 1, 1, 2, 3, 4}));

    testsupport::ByteStream in(Bytes(bytes.begin() + 2, bytes.end()));
    Comm::ObjectRef<PhysicalNode> const read = NodeAddRequest::ReadNode(in);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->guid, NodeAddManagerPeer(5));
    EXPECT_EQ(read->GetSequence(), 0x01020304u);
}

TEST(NodeAddRequestTest, RepliesCarryTheReferenceOnlyWhenAdded)
{
    Comm::object_reference added;
    added.id = 0x11;
    added.sequence = 0x22334455;
    struct Case {
        NodeAddRequest::Result result;
        Bytes bytes;
    } const cases[] = {
        {NodeAddRequest::Added, {0, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {NodeAddRequest::InvalidNode, {0, 1}},
        {NodeAddRequest::GuidMismatch, {0, 2}},
        {NodeAddRequest::ServerFailed, {0, 3}},
    };
    for (Case const& c : cases) {
        testsupport::ByteStream out;
        NodeAddRequest::WriteReply(out, c.result, added);
        EXPECT_EQ(out.Bytes(), c.bytes) << c.result;
    }
    testsupport::ByteStream whole(Bytes{0, 0, 0, 7, 0, 0, 0, 9});
    Comm::object_reference read;
    ASSERT_TRUE(NodeAddRequest::ReadAdded(whole, read));
    EXPECT_EQ(read.id, 7u);
    EXPECT_EQ(read.sequence, 9u);
    testsupport::ByteStream shortReply(Bytes{0, 0, 0, 7, 0, 0});
    EXPECT_FALSE(NodeAddRequest::ReadAdded(shortReply, read));
    EXPECT_EQ(read.id, 7u);
}

TEST(NodeAddRequestTest, ARecordBeyondTheBoundsOrNoPhysicalNodeReadsAsNone)
{
    auto const longText = qor::gstring(NodeAddRequest::MaxTextLength + 1, L'x');
    struct Case {
        char const* name;
        std::function<void(PhysicalNode&)> change;
        bool valid;
    } const cases[] = {
        {"texts at their bound",
         [&](PhysicalNode& n) {
             n.userName = qor::gstring(NodeAddRequest::MaxTextLength, L'u');
             n.nodeData.notes1 = n.nodeData.notes2 = n.userName;
         },
         true},
        {"a long user name", [&](PhysicalNode& n) { n.userName = longText; }, false},
        {"long first notes", [&](PhysicalNode& n) { n.nodeData.notes1 = longText; }, false},
        {"long second notes", [&](PhysicalNode& n) { n.nodeData.notes2 = longText; }, false},
        {"devices at their bound", [](PhysicalNode& n) { n.deviceList.resize(NodeAddRequest::MaxDevices); }, true},
        {"too many devices", [](PhysicalNode& n) { n.deviceList.resize(NodeAddRequest::MaxDevices + 1); }, false},
    };
    for (Case const& c : cases) {
        Comm::ObjectRef<PhysicalNode> node = NodeAddManagerNodeOf(NodeAddManagerPeer(5));
        c.change(*node);
        testsupport::ByteStream in(NodeAddManagerRequestOf(node));
        EXPECT_EQ(static_cast<bool>(NodeAddRequest::ReadNode(in)), c.valid) << c.name;
    }
    // Another kind of object, a marker, nothing, a cut object.
    Bytes const whole = NodeAddManagerRequestOf(NodeAddManagerNodeOf(NodeAddManagerPeer(5)));
    testsupport::ByteStream other;
    Comm::operator<<(other, Comm::ObjectRef<Comm::Object>(new Lumadex::PersistentNodeData));
    for (Bytes const& bytes :
         {other.Bytes(), Bytes{0, 0, 0, 1}, Bytes{}, Bytes(whole.begin(), whole.begin() + whole.size() / 2)}) {
        testsupport::ByteStream in(bytes);
        EXPECT_FALSE(NodeAddRequest::ReadNode(in)) << bytes.size();
    }
}

class NodeAddManagerTest : public ::testing::Test {
protected:
    void SetUp() override { m_show.Open(); }

    PhysicalNodeArray& Nodes() const { return *PhysicalNodeArray::GetArray(); }
    // The request from the sender, processed; the reply's content.
    Bytes Process(Bytes const& request, Gut::Guid const& sender)
    {
        testsupport::MessageStream stream(request);
        EXPECT_TRUE(Nodes().GetAddManager().ProcessAddNode(stream, sender));
        return Content(stream);
    }
    // The ids of the sender's records.
    std::vector<unsigned int> RecordsOf(Gut::Guid const& guid) const
    {
        Comm::ObjectMap objects;
        Nodes().GetCache(objects);
        std::vector<unsigned int> ids;
        for (auto const& [id, object] : objects)
            if (auto const* node = dynamic_cast<PhysicalNode const*>(object.get()); node && node->guid == guid)
                ids.push_back(id);
        return ids;
    }
    std::size_t Lines(Os::Log::Severity severity, std::string const& text) const
    {
        return m_log->Count(severity, text);
    }

    testsupport::CurrentShow m_show{{}, {PhysicalNodeArray::GetSchema()}};
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"NodeAddManagerTest"};
};

TEST_F(NodeAddManagerTest, TheServiceSitsUnderTheArrayAsItsOnlyChild)
{
    Lumadex::NodeAddManager& manager = Nodes().GetAddManager();
    EXPECT_EQ(manager.GetId(), 0u);
    EXPECT_EQ(manager.GetName(), qor::gstring(L"Physical Node Add Manager"));
    EXPECT_EQ(manager.GetParent().get(), &Nodes());
    EXPECT_EQ(Nodes().GetService(0).get(), &manager);
}

TEST_F(NodeAddManagerTest, ASecondAddOfOneSenderLeavesOneRecordUnderANewId)
{
    Gut::Guid const sender = NodeAddManagerPeer(5);
    Bytes const first = Process(NodeAddManagerRequestOf(NodeAddManagerNodeOf(sender)), sender);
    ASSERT_EQ(first.size(), 10u);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 2), (Bytes{0, 0}));
    unsigned int const firstId = qor::get_be32(first, 2);
    EXPECT_EQ(RecordsOf(sender), std::vector<unsigned int>{firstId});
    // Another program's record stays.
    ASSERT_EQ(
        Process(NodeAddManagerRequestOf(NodeAddManagerNodeOf(NodeAddManagerPeer(6))), NodeAddManagerPeer(6)).size(),
        10u);

    Bytes const second = Process(NodeAddManagerRequestOf(NodeAddManagerNodeOf(sender)), sender);
    ASSERT_EQ(second.size(), 10u);
    unsigned int const secondId = qor::get_be32(second, 2);
    EXPECT_NE(secondId, firstId);
    EXPECT_EQ(RecordsOf(sender), std::vector<unsigned int>{secondId});
    EXPECT_EQ(RecordsOf(NodeAddManagerPeer(6)).size(), 1u);
    // The second word is that of the reference the database filled in.
    EXPECT_EQ(qor::get_be32(second, 6), Nodes().GetObject(secondId, throw_off)->GetSequence());
}

TEST_F(NodeAddManagerTest, RefusalsAnswerTheirCodeAloneChangeNothingAndLogAWarning)
{
    Gut::Guid const sender = NodeAddManagerPeer(5);
    Comm::ObjectRef<PhysicalNode> oversized = NodeAddManagerNodeOf(sender);
    oversized->userName = qor::gstring(NodeAddRequest::MaxTextLength + 1, L'x');
    struct Case {
        char const* name;
        Bytes request;
        Bytes reply;
        char const* warning;
    } const cases[] = {
        {"another program's record",
         NodeAddManagerRequestOf(NodeAddManagerNodeOf(NodeAddManagerPeer(6))),
         {0, 2},
         "Node guid mismatch"},
        {"no record", Bytes{0, 0, 0, 1}, {0, 1}, "Invalid node"},
        {"a cut record", Bytes{0, 0, 0, 9, 1}, {0, 1}, "Invalid node"},
        {"a record beyond the bounds", NodeAddManagerRequestOf(oversized), {0, 1}, "Invalid node"},
    };
    for (Case const& c : cases) {
        m_log->Clear();
        EXPECT_EQ(Process(c.request, sender), c.reply) << c.name;
        EXPECT_EQ(Lines(Os::Log::Warning, c.warning), 1u) << c.name;
        EXPECT_EQ(Nodes().GetSize(), 0u) << c.name;
    }
}

TEST_F(NodeAddManagerTest, WithoutTheArrayTheServerFails)
{
    // A database of no arrays.
    qor::counted_ref<testsupport::MemoryDatabase> const bare(new testsupport::MemoryDatabase(1, false));
    Lumadex::NodeAddManager manager(*bare);
    testsupport::MessageStream stream(NodeAddManagerRequestOf(NodeAddManagerNodeOf(NodeAddManagerPeer(5))));
    ASSERT_TRUE(manager.ProcessAddNode(stream, NodeAddManagerPeer(5)));
    EXPECT_EQ(Content(stream), (Bytes{0, 3}));
    EXPECT_EQ(Lines(Os::Log::Error, "Physical node array not found"), 1u);
}

// A request may hold any stored object; a directory reads only beside a show
// database, which this server lacks: the sender hears the failure, nothing
// is thrown and the Error names the sender.
TEST(NodeAddManagerWithoutShowTest, ARequestHoldingADirectoryIsAnsweredAsAFailure)
{
    ASSERT_FALSE(Lumadex::Database::IsSet());
    testsupport::ScopedNoFloodControl noFlood;
    testsupport::ScopedLogRecorder log{"NodeAddManagerWithoutShowTest"};
    Gut::Guid const sender = NodeAddManagerPeer(7);
    Bytes request = NodeAddManagerRequestOf(NodeAddManagerNodeOf(sender));
    // The node's object tag restated as a palette directory's.
    Bytes const node{0xD7, 0x31, 0x01, 0x29};
    auto const at = std::search(request.begin(), request.end(), node.begin(), node.end());
    ASSERT_NE(at, request.end());
    at[2] = 0x01;
    at[3] = 0xDA;

    testsupport::ByteStream in(request);
    std::wstring failure;
    EXPECT_FALSE(NodeAddRequest::ReadNode(in, &failure));
    EXPECT_NE(failure.find(L"show database not set"), std::wstring::npos);

    qor::counted_ref<testsupport::MemoryDatabase> const bare(new testsupport::MemoryDatabase(1, false));
    Lumadex::NodeAddManager manager(*bare);
    testsupport::MessageStream stream(request);
    ASSERT_TRUE(manager.ProcessAddNode(stream, sender));
    EXPECT_EQ(Content(stream), (Bytes{0, 3}));
    std::string const name = sender.GetTextName(true).c_str();
    EXPECT_EQ(log->Count(Os::Log::Error, "Add-node request from " + name + " could not be read: show database not set"),
              1u)
        << name;
}

TEST_F(NodeAddManagerTest, ANullNodeIsNeverSent)
{
    Comm::object_reference added;
    EXPECT_FALSE(Nodes().GetAddManager().AddNode(added, {}));
    EXPECT_EQ(Lines(Os::Log::Error, "Cannot add null physical node"), 1u);
    EXPECT_EQ(added.id, Comm::invalid_object_id);
}

} // namespace
