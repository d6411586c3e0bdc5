// The remote DMX state service on a real LAN framework in a network
// namespace of the test's own, with a show in memory naming the nodes: a
// get and a set between this node's requester and its own server, the
// visualiser standing in for a node the show cannot place, the bytes a
// requester sends and what it makes of cut, over-full and missing replies,
// and requests from another node that are cut, padded or of an unknown
// command, which get no reply.

#include "playback/playback/transport/pb_dmx_feedback.h"
#include "playback/playback/transport/pb_dmx_messages.h"

#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RawTcpPeer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using pb::Dmx::Universe;

constexpr std::uint16_t DmxPort = 6600;
constexpr std::uint16_t DmxPeerTcpPort = 6620;
// A loopback address, so the peer is a separate host to the framework while no real network is
// needed.
constexpr Net::HostIp DmxPeerIp = 0x7F000002;
constexpr unsigned int OwnNode = 5;  // runs here
constexpr unsigned int PeerNode = 6; // runs at the fake peer
// In the show, but its user number 8 matches no running node, so it has no guid to send to.
constexpr unsigned int UnplacedNode = 12;

Gut::Guid const DmxPeerGuid(19, 6, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 9, 9, 6}));

// A universe with unlike values in places apart: channel 0 has source 0 and slot 0 at 255, channel
// 2 has source 4 and slot 4 at 9. A shifted or swapped byte therefore shows when the serialised
// forms are compared.
Universe Sample()
{
    Universe universe;
    universe.m_active = 3;
    universe[0].m_source = 0;
    universe[0].SetSlot(0, 255);
    universe[2].m_source = 4;
    universe[2].SetSlot(4, 9);
    return universe;
}

// Universes are compared in their wire form. It takes 5,124 bytes, as the reply to a get below
// shows: 5,125 with its leading status byte.
Bytes UniverseBytes(Universe const& universe)
{
    testsupport::ByteStream out;
    out << universe;
    return out.Bytes();
}

// This node's output: universe 2 of node 5 alone; sets are taken and their
// senders kept.
class OwnOutput : public pb::Dmx::Feedback {
public:
    using Feedback::Feedback;
    // Has to come before this class's members go, since requests are answered on the receiving
    // thread through the overrides below, which use them.
    ~OwnOutput() override { Shutdown(); }

    bool GetLocalDmxState(std::uint32_t node, VirtualDevice::Index output, Universe& state) const override
    {
        // Any other node or output is refused with the universe untouched, which gives the tests
        // their "not available" case.
        if (node != OwnNode || output != 2)
            return false;
        state = Sample();
        return true;
    }
    bool SetLocalDmxState(std::uint32_t node, VirtualDevice::Index output, Universe const& state,
                          Gut::Guid const& sender) override
    {
        qor::checked_lock const lock(m_mutex);
        // Kept as bytes, which the tests compare with what was sent and the Python test reads back
        // into a universe.
        m_sets.push_back({node, output, UniverseBytes(state), sender});
        return true;
    }
    struct Set {
        std::uint32_t node;
        VirtualDevice::Index output;
        Bytes state;
        Gut::Guid sender;
    };
    // Hands out a copy taken under the lock, as the receiving thread may add a set while the test
    // looks at the earlier ones.
    std::vector<Set> Sets() const
    {
        qor::checked_lock const lock(m_mutex);
        return m_sets;
    }

private:
    mutable qor::checked_mutex m_mutex;
    std::vector<Set> m_sets GUT_GUARDED_BY(m_mutex);
};

// Makes the record of a running node. Class and user number are what a logical node is matched by,
// and the guid says where requests for it go. Callers pass the raw pointer straight to the show's
// Store.
Lumadex::PhysicalNode* Running(xtti::type_code nodeClass, unsigned int userNumber, Gut::Guid const& guid)
{
    auto* node = new Lumadex::PhysicalNode;
    node->constNodeData = Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(nodeClass), 0);
    node->nodeData.userNum = userNumber;
    node->guid = guid;
    return node;
}

// The record under the id replaced by a changed copy, committed at once.
template <class Record, class Change>
bool Update(Comm::ArrayRef const& array, unsigned int id, Change const& change)
{
    Comm::ObjectRef<Record> const stored(array->GetObject(id, throw_on).get());
    Comm::ObjectRef<Record> changed(new Record(*stored));
    changed->SetSequence(stored->GetSequence());
    changed->SetVersion(stored->GetVersion());
    change(*changed);
    return array->UpdateObject(id, Comm::ObjectRef<Comm::Object>(changed.get()), throw_on);
}

// Runs each test with the process's real framework as this node and a fake peer already made known
// to it. The steps of SetUp depend on each other: the namespace comes before any socket, the
// framework before the peer is introduced to it, and the own TCP address, which the peers connect
// to, comes last. Each test opens the show itself, because the tests differ in the visualiser they
// want.
class DmxFeedbackLanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Entered before the framework opens its sockets, so that they belong to the namespace.
        // Where none can be had the test is skipped, not failed, and its body does not run.
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        m_app.SetNodeIndex(1);
        ASSERT_TRUE(ZubNet::Get()->Initialize(DmxPort));
        m_peer.emplace(DmxPeerGuid, DmxPeerIp, DmxPort, DmxPeerTcpPort);
        ASSERT_TRUE(testsupport::MakeKnown(*ZubNet::Get(), *m_peer));
        m_ownTcp = testsupport::OwnTcpAddress(*ZubNet::Get());
        ASSERT_TRUE(m_ownTcp.IsValid());
    }
    // googletest calls this after a skipped or failed SetUp too, so Shutdown can meet a framework
    // that was never initialised.
    void TearDown() override { ZubNet::Get()->Shutdown(); }

    // The show: node 5 runs here, node 6 at the peer, node 12 nowhere; the
    // visualiser of user number 1 at `visualizer` when that is valid.
    void OpenShow(Gut::Guid const& visualizer)
    {
        // Logical nodes find their running node by class and user number. Node 5 has number 3,
        // like the running box with this node's guid; node 6 has number 4, like the one at the
        // peer; no running box has number 8.
        m_show.Store(29, OwnNode, new Lumadex::OutputBox5200(3));
        m_show.Store(29, PeerNode, new Lumadex::OutputBox5200(4));
        m_show.Store(29, UnplacedNode, new Lumadex::OutputBox5200(8));
        m_show.Store(30, 1, Running(Lumadex::OutputBox5200::TypeCode, 3, ZubNet::GetGuid()));
        m_show.Store(30, 2, Running(Lumadex::OutputBox5200::TypeCode, 4, DmxPeerGuid));
        // With an invalid guid no visualiser is stored, and a node that cannot be placed has
        // nothing to fall back on.
        if (visualizer.IsValid())
            m_show.Store(30, 3, Running(Lumadex::VisualizerNode::TypeCode, 1, visualizer));
        m_show.Open();
    }

    std::string PeerName() const { return DmxPeerGuid.GetTextName(true).c_str(); }
    std::string OwnName() const { return ZubNet::GetGuid().GetTextName(true).c_str(); }

    // A request from the peer to this node's server; the reply's frame, or
    // nothing within the time.
    std::optional<Bytes> PeerRequest(Bytes const& body, unsigned int ms = 500)
    {
        // The reply is read from the connection that carried the request. Silence for the whole
        // time gives no value, which is how the tests see that a request was dropped.
        Net::Socket connection = m_peer->SendMessage(m_ownTcp, pb::Dmx::MessageType, body);
        return testsupport::RawTcpPeer::ReadFrame(connection, ms);
    }

    // Of a valid guid, which the node announces; the show takes it.
    testsupport::TestApplication m_app{L"dmx", 0, nullptr, OB};
    // Declared after m_app because members are built in that order and the show takes the guid
    // that m_app brings.
    testsupport::CurrentShow m_show{{},
                                    {Lumadex::LogicalNodeArray::GetSchema(), Lumadex::PhysicalNodeArray::GetSchema()}};
    testsupport::ScopedNoFloodControl m_noFlood;
    // Optional, so that the peer is created in SetUp, inside the namespace, and not together with
    // the fixture.
    std::optional<testsupport::FakePeer> m_peer;
    Net::Address m_ownTcp;
};

TEST_F(DmxFeedbackLanTest, GetAndSetBetweenTwoServicesOfThisNode)
{
    OpenShow({});
    OwnOutput server(*ZubNet::Get());
    ASSERT_TRUE(server.Initialize());
    EXPECT_TRUE(server.Initialize()) << "once";
    // Never initialised: a service needs that to answer requests, not to make them.
    pb::Dmx::Feedback const requester(*ZubNet::Get());
    testsupport::ScopedLogRecorder log;

    Universe got;
    ASSERT_TRUE(requester.GetDmxState(OwnNode, 2, got));
    EXPECT_EQ(UniverseBytes(got), UniverseBytes(Sample()));

    // Not there: false, and the caller's universe as it was.
    Universe kept;
    // A value that the server's sample does not have, so a refused get that wrote to the caller's
    // universe would be noticed.
    kept.m_active = 77;
    EXPECT_FALSE(requester.GetDmxState(OwnNode, 3, kept));
    EXPECT_EQ(kept.m_active, 77u);
    // The error names the node that was asked, which is this one.
    EXPECT_EQ(log->Count(Os::Log::Error, "DMX state not available from " + OwnName()), 1u);

    EXPECT_TRUE(requester.SetDmxState(OwnNode, 1, Sample()));
    std::vector<OwnOutput::Set> const sets = server.Sets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].node, OwnNode);
    EXPECT_EQ(sets[0].output, 1);
    EXPECT_EQ(sets[0].state, UniverseBytes(Sample()));
    EXPECT_EQ(sets[0].sender, ZubNet::GetGuid()) << "the override is told who sent it";
}

// A host that leaves its mark on the universe it fills and links a channel
// to an engine byte, whether it answers or refuses: each next answer still
// starts from a fresh universe, over the same kept connection and so on the
// same receiving thread.
TEST_F(DmxFeedbackLanTest, EveryAnswerStartsFromAFreshUniverse)
{
    // Notes whether the universe it is given is fresh, then marks it. If the server used one
    // universe for several answers without clearing it, the marks of one request would be found by
    // the next.
    class MarkingOutput : public pb::Dmx::Feedback {
    public:
        using Feedback::Feedback;
        ~MarkingOutput() override { Shutdown(); }
        bool GetLocalDmxState(std::uint32_t, VirtualDevice::Index output, Universe& state) const override
        {
            // The bytes alone would miss a leftover engine link: the answers below equal, byte for
            // byte, a universe that has none. So the link of each channel is checked as well.
            bool fresh = UniverseBytes(state) == UniverseBytes(Universe());
            for (std::uint32_t i = 0; i < Universe::ChannelCount; ++i)
                fresh = fresh && state[i].EngineValue() == nullptr;
            m_fresh.push_back(fresh);
            state.m_active = 9;
            state[8].m_source = 3;
            state[8].SetSlot(3, 99);
            state[4].SetEngineValue(&m_engine);
            state[4].SetSlot(0, 7);
            // The marks are set before this decision, so a refused request leaves them behind just
            // as an answered one does.
            return output == 2;
        }
        mutable std::vector<bool> m_fresh;
        mutable std::uint8_t m_engine = 0;
    };
    OpenShow({});
    MarkingOutput server(*ZubNet::Get());
    ASSERT_TRUE(server.Initialize());
    pb::Dmx::Feedback const requester(*ZubNet::Get());

    Universe marked;
    marked.m_active = 9;
    marked[8].m_source = 3;
    marked[8].SetSlot(3, 99);
    marked[4].SetSlot(0, 7);
    Universe got;
    // Refusals stand between the answers: the second 2 follows the refused 3 and the last 2 the
    // refused 1, so marks left by either kind of request would be caught.
    for (VirtualDevice::Index const output : {2, 3, 2, 1, 2}) {
        SCOPED_TRACE(output);
        bool const answered = requester.GetDmxState(OwnNode, output, got);
        EXPECT_EQ(answered, output == 2);
        if (answered) {
            EXPECT_EQ(UniverseBytes(got), UniverseBytes(marked));
        }
    }
    // Five entries for five requests also shows that each request reached the override exactly
    // once.
    EXPECT_EQ(server.m_fresh, std::vector<bool>(5, true));
}

TEST_F(DmxFeedbackLanTest, TheBaseServiceRefusesEverySet)
{
    OpenShow({});
    // The plain service is both ends here: it sends to its own node and its default overrides
    // refuse.
    pb::Dmx::Feedback server(*ZubNet::Get());
    ASSERT_TRUE(server.Initialize());
    testsupport::ScopedLogRecorder log;
    EXPECT_FALSE(server.SetDmxState(OwnNode, 1, Sample()));
    EXPECT_TRUE(log->Records().empty()) << "a refused set is not logged";
    Universe got;
    EXPECT_FALSE(server.GetDmxState(OwnNode, 1, got));
    // This text means that a refusal arrived. Had no reply come, the log would say "Receive
    // failure from" instead.
    EXPECT_EQ(log->Count(Os::Log::Error, "DMX state not available from " + OwnName()), 1u) << "the get's alone";
}

TEST_F(DmxFeedbackLanTest, TheVisualiserStandsInForANodeTheShowCannotPlace)
{
    // This node takes the visualiser's place, so a request for node 12 comes back to the server
    // below.
    OpenShow(ZubNet::GetGuid());
    OwnOutput server(*ZubNet::Get());
    ASSERT_TRUE(server.Initialize());
    pb::Dmx::Feedback const requester(*ZubNet::Get());
    EXPECT_TRUE(requester.SetDmxState(UnplacedNode, 7, Sample()));
    ASSERT_EQ(server.Sets().size(), 1u);
    // The request still carries the number that was asked for, so the visualiser can tell which
    // node it stands in for.
    EXPECT_EQ(server.Sets()[0].node, UnplacedNode);
    // Index 0 finds the visualiser stored with user number 1.
    EXPECT_EQ(requester.GetVisualizer(0), ZubNet::GetGuid());
}

TEST_F(DmxFeedbackLanTest, WithoutAVisualiserNothingIsSent)
{
    OpenShow({});
    // Listens where the peer would be, so that a request sent there by mistake shows up as a
    // connection in the last check.
    testsupport::RawTcpPeer listening(8, Net::Address(DmxPeerIp, Net::HostPort(DmxPeerTcpPort)));
    pb::Dmx::Feedback const requester(*ZubNet::Get());
    testsupport::ScopedLogRecorder log;
    Universe got;
    EXPECT_FALSE(requester.GetDmxState(UnplacedNode, 0, got));
    EXPECT_FALSE(requester.SetDmxState(UnplacedNode, 0, Sample()));
    // Once for the get and once for the set: a set that cannot be addressed is logged, unlike one
    // that is refused.
    EXPECT_EQ(log->Count(Os::Log::Error, "Guid not found for logical node ID 12\n"), 2u);
    EXPECT_FALSE(requester.GetVisualizer(0).IsValid());
    EXPECT_FALSE(listening.Accept(100).IsValid());
}

// A node's target is looked up again after every change of either node
// array: a node moved to another node, moved back, or removed.
TEST_F(DmxFeedbackLanTest, AMovedOrRemovedNodeIsNeverAnsweredByItsLastTarget)
{
    OpenShow({});
    OwnOutput server(*ZubNet::Get());
    ASSERT_TRUE(server.Initialize());
    testsupport::RawTcpPeer listening(8, Net::Address(DmxPeerIp, Net::HostPort(DmxPeerTcpPort)));
    pb::Dmx::Feedback const requester(*ZubNet::Get());
    testsupport::ScopedLogRecorder log;
    Universe got;
    ASSERT_TRUE(requester.GetDmxState(OwnNode, 2, got));
    // Asked again before the show changes, so that a target remembered from the first request
    // would already be in use.
    ASSERT_TRUE(requester.GetDmxState(OwnNode, 2, got)) << "the same target again";

    // The logical node now runs at the peer, which refuses.
    ASSERT_TRUE(Update<Lumadex::OutputBox5200>(m_show.Array(Lumadex::LogicalNodeArray::ArrayId), OwnNode,
                                               [](Lumadex::OutputBox5200& node) { node.userId.userNum = 4; }));
    // Asked on a second thread because the call blocks until the reply, which this thread sends in
    // the peer's role.
    std::future<bool> asked = std::async(std::launch::async, [&] {
        Universe peers;
        return requester.GetDmxState(OwnNode, 2, peers);
    });
    Net::Socket connection = listening.Accept();
    ASSERT_TRUE(connection.IsValid()) << "the request went to the node's new place";
    ASSERT_TRUE(testsupport::RawTcpPeer::ReadFrame(connection).has_value());
    // A single zero byte is a refusal, so the requester reports the peer as the node without the
    // state.
    EXPECT_TRUE(testsupport::RawTcpPeer::SendFrame(connection, Bytes{0}));
    EXPECT_FALSE(asked.get());
    EXPECT_EQ(log->Count(Os::Log::Error, "DMX state not available from " + PeerName()), 1u);

    // The running node of that user number moves here.
    ASSERT_TRUE(Update<Lumadex::PhysicalNode>(m_show.Array(Lumadex::PhysicalNodeArray::ArrayId), 2,
                                              [](Lumadex::PhysicalNode& node) { node.guid = ZubNet::GetGuid(); }));
    // Node 5 now has user number 4, and the running record of that number carries this node's
    // guid, so the local server answers again.
    EXPECT_TRUE(requester.GetDmxState(OwnNode, 2, got));
    EXPECT_EQ(UniverseBytes(got), UniverseBytes(Sample()));

    ASSERT_TRUE(m_show.Array(Lumadex::LogicalNodeArray::ArrayId)->RemoveObject(OwnNode, throw_on));
    // Without its logical record the node cannot be placed, and this show has no visualiser, so
    // the request ends before anything is sent.
    EXPECT_FALSE(requester.GetDmxState(OwnNode, 2, got));
    EXPECT_EQ(log->Count(Os::Log::Error, "Guid not found for logical node ID 5\n"), 1u);
    // The connection of the one request meant for the peer was accepted above; no other may have
    // followed it.
    EXPECT_FALSE(listening.Accept(100).IsValid());
}

// The peer plays the server: the request's exact frame, then a reply of
// its choosing.
TEST_F(DmxFeedbackLanTest, WhatTheRequesterSendsAndMakesOfReplies)
{
    OpenShow({});
    testsupport::RawTcpPeer listening(8, Net::Address(DmxPeerIp, Net::HostPort(DmxPeerTcpPort)));
    pb::Dmx::Feedback const requester(*ZubNet::Get());
    testsupport::ScopedLogRecorder log;
    testsupport::ByteStream ownGuid;
    ownGuid << ZubNet::GetGuid();

    // An answer is a status byte of 1 followed by the universe.
    Bytes full = {1};
    Bytes const sample = UniverseBytes(Sample());
    full.insert(full.end(), sample.begin(), sample.end());
    Bytes overfull = full;
    // Behind the status byte the first four bytes are the active count, high byte first. Setting
    // its low half to 0x0201 makes it 513, one more than the 512 channels of a DMX universe, while
    // the length stays right.
    overfull[3] = 0x02;
    overfull[4] = 0x01;
    struct Case {
        char const* name;
        std::optional<Bytes> reply; // nothing: no answer
        bool result;
        char const* error;
    };
    // A refusal, an unreadable universe and a failed receive each have their own error. A reply
    // cut by one byte is malformed, while an empty one counts as a failed receive, like no reply
    // at all.
    Case const cases[] = {
        {"a universe", full, true, nullptr},
        {"refused", Bytes{0}, false, "DMX state not available from "},
        {"cut", Bytes(full.begin(), full.end() - 1), false, "Malformed DMX state from "},
        {"over-full", overfull, false, "Malformed DMX state from "},
        {"empty", Bytes{}, false, "Receive failure from "},
        {"none", std::nullopt, false, "Receive failure from "},
    };
    for (Case const& c : cases) {
        // Each case counts its errors from zero, as three texts occur in more than one case or
        // could linger from the last.
        log->Clear();
        std::future<bool> asked = std::async(std::launch::async, [&] {
            Universe got;
            // Output 513 is 0x0201, whose two bytes differ, so the comparison below also fixes
            // their order.
            return requester.GetDmxState(PeerNode, 513, got);
        });
        Net::Socket connection = listening.Accept();
        ASSERT_TRUE(connection.IsValid()) << c.name;
        std::optional<Bytes> const request = testsupport::RawTcpPeer::ReadFrame(connection);
        ASSERT_TRUE(request.has_value()) << c.name;
        Bytes expected = {0xA0, 0x04};
        expected.insert(expected.end(), ownGuid.Bytes().begin(), ownGuid.Bytes().end());
        // Command 0 for a get, node 6 in four bytes and output 513 in two, high bytes first.
        expected.insert(expected.end(), {0, 0, 0, 0, 6, 0x02, 0x01});
        EXPECT_EQ(*request, expected) << c.name;
        if (c.reply) {
            EXPECT_TRUE(testsupport::RawTcpPeer::SendFrame(connection, *c.reply));
        }
        // Without a reply this waits until the requester gives up; the connection stays open
        // meanwhile, as it lives to the end of the loop body.
        EXPECT_EQ(asked.get(), c.result) << c.name;
        if (c.error) {
            EXPECT_EQ(log->Count(Os::Log::Error, c.error + PeerName()), 1u) << c.name;
        }
    }

    // A set's request: 5,147 bytes behind its length, answered by one byte.
    std::future<bool> set =
        std::async(std::launch::async, [&] { return requester.SetDmxState(PeerNode, 1, Sample()); });
    Net::Socket connection = listening.Accept();
    ASSERT_TRUE(connection.IsValid());
    std::optional<Bytes> const request = testsupport::RawTcpPeer::ReadFrame(connection);
    ASSERT_TRUE(request.has_value());
    // Two bytes of message type, 14 of guid, one of command, four of node and two of output make
    // 23; the universe adds 5,124.
    ASSERT_EQ(request->size(), 5147u);
    // Type and guid fill bytes 0 to 15, so the command is byte 16: 1 for a set.
    EXPECT_EQ((*request)[16], 1);
    EXPECT_EQ(Bytes(request->begin() + 23, request->end()), sample);
    EXPECT_TRUE(testsupport::RawTcpPeer::SendFrame(connection, Bytes{1}));
    EXPECT_TRUE(set.get());
}

// Requests of another node to this node's server, and what comes back.
TEST_F(DmxFeedbackLanTest, RequestsFromAnotherNode)
{
    OpenShow({});
    OwnOutput server(*ZubNet::Get());
    ASSERT_TRUE(server.Initialize());
    testsupport::ScopedLogRecorder log;
    // A request's body without the header, which the peer's SendMessage is given as a type: the
    // command, the node in four bytes and the output in two.
    Bytes const get = {0, 0, 0, 0, OwnNode, 0, 2};
    Bytes set = {1, 0, 0, 0, OwnNode, 0, 2};
    Bytes const sample = UniverseBytes(Sample());
    set.insert(set.end(), sample.begin(), sample.end());

    std::optional<Bytes> const answered = PeerRequest(get);
    ASSERT_TRUE(answered.has_value());
    // The status byte and the 5,124 bytes of the universe.
    ASSERT_EQ(answered->size(), 5125u);
    EXPECT_EQ((*answered)[0], 1);
    EXPECT_EQ(Bytes(answered->begin() + 1, answered->end()), sample);
    // Node 9 is not served here, yet the request is well formed, so it gets a refusal and not
    // silence.
    EXPECT_EQ(PeerRequest(Bytes{0, 0, 0, 0, 9, 0, 2}), Bytes{0});
    EXPECT_EQ(PeerRequest(set), Bytes{1});
    ASSERT_EQ(server.Sets().size(), 1u);
    EXPECT_EQ(server.Sets()[0].sender, DmxPeerGuid);

    struct Case {
        char const* name;
        Bytes body;
        char const* error;
    };
    Bytes paddedGet = get;
    // An eighth byte behind a complete get: a request has to end where its fields do.
    paddedGet.push_back(0);
    Bytes overfullSet = set;
    // The set's universe starts at byte 7, so bytes 9 and 10 are the low half of its active count,
    // which becomes 513.
    overfullSet[9] = 0x02;
    overfullSet[10] = 0x01;
    // The last case is one byte long and still reported as an invalid command, not as malformed:
    // the command is judged before the rest is read. An unprintable command appears in the log as
    // an escape.
    Case const cases[] = {
        {"get cut after the node", Bytes(get.begin(), get.begin() + 5), "Malformed DMX state request received from "},
        {"get padded", paddedGet, "Malformed DMX state request received from "},
        {"set cut", Bytes(set.begin(), set.end() - 1), "Malformed DMX state configuration received from "},
        {"set over-full", overfullSet, "Malformed DMX state configuration received from "},
        {"command 2", Bytes{2, 0, 0, 0, OwnNode, 0, 2}, "Invalid command \\x02"},
        {"command A", Bytes{'A'}, "Invalid command A"},
    };
    for (Case const& c : cases) {
        log->Clear();
        EXPECT_FALSE(PeerRequest(c.body, 300).has_value()) << c.name << ": no reply";
        // The errors starting with "Invalid" are given whole in the table; the others end in the
        // peer's name, known only at run time.
        std::string const expected = c.error[0] == 'I' ? c.error : c.error + PeerName();
        EXPECT_EQ(log->Count(Os::Log::Error, expected), 1u) << c.name;
    }
    // Still the valid set from above: neither the cut set nor the over-full one reached the
    // override.
    EXPECT_EQ(server.Sets().size(), 1u);
}

// A peer written in Python from the message's description, speaking as the
// validated fake node from its address: a get answered with the universe, a
// set applied, and cut, padded, over-full and unknown requests unanswered.
TEST_F(DmxFeedbackLanTest, APeerInPython)
{
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "python3 is not installed";
    OpenShow({});
    OwnOutput server(*ZubNet::Get());
    ASSERT_TRUE(server.Initialize());
    testsupport::ByteStream guid;
    guid << DmxPeerGuid;
    std::string hex;
    for (std::uint8_t byte : guid.Bytes()) {
        // Two hex digits and the terminator. The 14 bytes of the guid become 28 digits, which the
        // script gets as one argument.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    // Room for the longest dotted form, four numbers of three digits with three dots, and the
    // terminator.
    char address[16];
    Net::HostIp const ip = m_ownTcp.GetHostIp();
    // The address is an integer in host order, so its top byte is the first number.
    std::snprintf(address, sizeof address, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    testsupport::ChildProgram::Options options;
    options.arguments = {GUT_DMX_STATE_PEER, address, std::to_string(m_ownTcp.GetHostPort()),
                         "127.0.0.2",        hex,     std::to_string(OwnNode)};
    testsupport::ChildProgram peer("/usr/bin/python3", options);
    ASSERT_TRUE(peer.StartError().empty()) << peer.StartError();
    // Its output and the sets are looked at only after it has ended; the limit keeps a hanging
    // script from blocking the run.
    ASSERT_EQ(peer.AwaitExit(std::chrono::seconds(20)), 0);
    std::vector<std::string> said;
    for (testsupport::ChildProgram::Line const& line : peer.Lines())
        said.push_back(line.text);
    // The first reply starts with its length in four bytes, 0x1405 or 5,125, then status 1 and the
    // first byte of the universe; with the length it is 5,129 bytes. The set's reply is length 1
    // and status 1, five bytes in all.
    EXPECT_EQ(said, (std::vector<std::string>{
                        "get reply 000014050100 5129",
                        "truncated none",
                        "oversized none",
                        "command2 none",
                        "set reply 0000000101 5",
                        "overfull none",
                    }));
    std::vector<OwnOutput::Set> const sets = server.Sets();
    // One set alone, since the over-full one that the script sends as well must not be applied.
    ASSERT_EQ(sets.size(), 1u);
    // The bytes the override kept are read back into a universe, so the check covers what the
    // script meant and not just what it sent.
    Universe applied;
    testsupport::ByteStream in(sets[0].state);
    in >> applied;
    qor::text_base<char> text(64, 0);
    text << applied[1];
    EXPECT_STREQ(text.c_str(), "?1/2/3/4/5") << "source byte 5";
    EXPECT_EQ(applied.m_active, 2u);
}

} // namespace
