// The service tree on a real LAN framework, in a network namespace of the
// test's own: requests from a fake peer's own address reach the tree through
// the database manager over TCP (and UDP) and are answered with the codes of
// the framing; transactions go to a fake peer that serves them by hand.

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_array_manager.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/comm/database/comm_state_manager.h"
#include "system/comm/database/comm_subscription_manager.h"
#include "system/comm/service/comm_service.h"

#include "system/comm/object/tests/CommTestObjects.h"
#include "system/net/stream.h"
#include "system/qorlib/thread_safety.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/CommandService.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RawTcpPeer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"
#include "testsupport/task/RecordingProgress.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Comm::Service;
using testsupport::Concat;

constexpr std::uint16_t Port = 6660;
constexpr Net::HostIp PeerIp = 0x7F000002;
constexpr Net::HostIp OtherIp = 0x7F000003;
Gut::Guid const PeerGuid(3, 7, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 7, 7, 7}));
// This guid is not made known to the framework, so it serves both as a sender that must be ignored
// and as a destination that no request can reach.
Gut::Guid const Stranger(3, 8, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 8, 8, 8}));
// The peer that transactions go to, with a TCP listener of its own.
Gut::Guid const Listener(3, 9, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 9, 9, 9}));

// A route word and a service id.
Bytes Route(std::uint8_t id)
{
    // Two zero bytes, then the id in four bytes, high byte first: Route(7) is 00 00 00 00 00 07.
    // Cutting it after one byte or after five gives two different errors in the cases below.
    return {0, 0, 0, 0, 0, id};
}

Bytes Command(std::uint8_t id)
{
    // The command id takes the same two bytes that are zero in a route word, so an id of 0 would
    // read as the start of another route.
    return {0, id};
}

// A request as a peer sends it: the object database's type and the sender first.
Bytes Request(Gut::Guid const& sender, Bytes const& rest)
{
    // The result carries no frame of its own, so the same bytes can go out through SendFrame on
    // TCP or as one datagram through SendTo.
    testsupport::ByteStream out;
    ZubNet::Message::operator<<(out, ZubNet::Message::Header(Comm::DatabaseManager::MessageType, sender));
    return Concat({out.Bytes(), rest});
}

// A database whose instance has the servers the test names.
class TestDatabase : public testsupport::MemoryDatabase {
public:
    explicit TestDatabase(std::uint32_t id) : MemoryDatabase(id, false) {}

    // The set starts empty, so a command kept for servers is refused to everyone until AddServer
    // names the sender. The query comes while the test's thread waits for the reply, hence the
    // lock.
    bool IsInstanceServer(Gut::Guid const& sender) const override
    {
        qor::checked_lock hold(m_lock);
        return m_servers.count(sender) > 0;
    }
    void AddServer(Gut::Guid const& server)
    {
        qor::checked_lock hold(m_lock);
        m_servers.insert(server);
    }

private:
    // Mutable, because the const query has to take the lock too.
    mutable qor::checked_mutex m_lock;
    std::set<Gut::Guid> m_servers GUT_GUARDED_BY(m_lock);
};

using Commands = testsupport::CommandService;

// Each test gets a fresh framework, manager and database 7, with one known peer. Tests send raw
// frames to m_node and compare the raw reply, so they check the bytes on the wire and not just the
// objects behind them.
class ServiceLanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here returns from SetUp and keeps the test body from running, but gtest still
        // calls TearDown, which must cope with members that were not set up.
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        ASSERT_TRUE(m_lan.Initialize(Port));
        m_manager = new Comm::DatabaseManager(m_lan);
        // The service joins the database before the database joins the manager, so the path 7, 20
        // is complete by the time a request can be routed to it.
        ASSERT_TRUE(m_database->RegisterService(m_commands));
        ASSERT_TRUE(m_manager->RegisterDatabase(m_database));
        // Its socket belongs to the namespace it is made in.
        m_peer.emplace(PeerGuid, PeerIp, Port);
        // Without this the node would discard the peer's requests, as it does those of Stranger,
        // and each exchange below would end without a reply.
        ASSERT_TRUE(testsupport::MakeKnown(m_lan, *m_peer));
        m_node = testsupport::OwnTcpAddress(m_lan);
        // A port of 0 would mean there is no TCP listener to connect to, and every later Connect
        // would fail with a less telling message.
        ASSERT_NE(m_node.GetHostPort(), 0);
    }
    void TearDown() override
    {
        // Null when SetUp skipped or failed before making the manager. The manager stops first
        // because it was built on the framework that is shut down next.
        if (m_manager)
            m_manager->Shutdown();
        m_lan.Shutdown();
    }

    // Counts log entries that contain the text anywhere. An entry holding it twice still counts
    // once, and entries from before the last Clear of the recorder are gone.
    std::size_t Count(std::string const& text) const
    {
        std::vector<std::string> const texts = m_log->Texts();
        return static_cast<std::size_t>(std::count_if(
            texts.begin(), texts.end(), [&](std::string const& t) { return t.find(text) != std::string::npos; }));
    }

    // Declared first so that it is destroyed last, after the manager that was constructed with a
    // reference to it and the peer that was announced to it.
    ZubNet::Framework m_lan;
    qor::counted_ref<Comm::DatabaseManager> m_manager;
    // The id 7 is what Route(7) addresses; any other first route, such as Route(8), names an
    // unknown database.
    qor::counted_ref<TestDatabase> m_database{new TestDatabase(7)};
    Comm::ServiceRef m_commands{new Commands};
    std::optional<testsupport::FakePeer> m_peer;
    Net::Address m_node;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"ServiceLanTest"};
    // The services made their contexts above: Debug lines show where a request went.
    testsupport::ScopedLogMasks m_masks{{{"Comm", Os::Log::All}, {"Comm.Service", Os::Log::All}}};
};

// All cases share one connection on purpose: a malformed or refused request must leave it usable,
// and a reply too many or too few would shift the answers and fail the next case.
TEST_F(ServiceLanTest, EveryRequestIsAnsweredOnItsConnectionWithItsCode)
{
    struct Case {
        char const* name;
        Bytes rest; // after the sender
        Bytes reply;
    };
    // The first two reply bytes are the code, high byte first. Codes from 0xFFFA to 0xFFFD report
    // a request that could not be delivered: no such service or database, a cut service id, no
    // such command, or an end before a whole route word or command id. Small codes such as 3 and 7
    // concern a command that was found.
    Case const cases[] = {
        {"a command's answer", Concat({Route(7), Route(20), Command(5), {1, 2, 3}}), {0, 0, 1, 2, 3}},
        {"a command's own failure", Concat({Route(7), Route(20), Command(6)}), {0, 3}},
        {"an unknown command", Concat({Route(7), Route(20), Command(99)}), {0xFF, 0xFC}},
        {"the manager asked a command", Command(3), {0xFF, 0xFC}},
        {"an unknown service", Concat({Route(7), Route(21), Command(5)}), {0xFF, 0xFA}},
        {"an unknown database", Concat({Route(8), Command(5)}), {0xFF, 0xFA}},
        {"cut inside a service id", {0, 0, 0, 0, 0}, {0xFF, 0xFB}},
        {"cut inside a route word", Concat({Route(7), {0}}), {0xFF, 0xFD}},
        {"ending before the command id", Concat({Route(7), Route(20)}), {0xFF, 0xFD}},
        {"cut inside the command id", Concat({Route(7), Route(20), {0}}), {0xFF, 0xFD}},
        {"nothing after the sender", {}, {0xFF, 0xFD}},
        {"a command kept for servers", Concat({Route(7), Route(20), Command(8)}), {0, 7}},
    };
    Net::Socket connection = m_peer->Connect(m_node);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::RawTcpPeer::SendFrame(connection, Request(PeerGuid, c.rest)));
        EXPECT_EQ(testsupport::RawTcpPeer::ReadFrame(connection), c.reply);
    }
    // Command 8 has been sent once so far, so exactly one refusal may be in the log; the other
    // failing cases must not produce this text.
    EXPECT_EQ(Count("Refused command ID 8 for Commands service from " +
                    std::string(PeerGuid.GetTextName(true).c_str()) + ", which is not a server of this database"),
              1u);

    // Once the database counts the peer among its servers, the command answers it.
    m_database->AddServer(PeerGuid);
    ASSERT_TRUE(
        testsupport::RawTcpPeer::SendFrame(connection, Request(PeerGuid, Concat({Route(7), Route(20), Command(8)}))));
    // Code 0 with no payload. The same bytes got code 7 a moment ago, so the server set is looked
    // up per request and not remembered for the connection.
    EXPECT_EQ(testsupport::RawTcpPeer::ReadFrame(connection), (Bytes{0, 0}));
}

// A change set the active server pushes is validated and merged before the
// answer, so that a refused one is never answered as saved.
TEST_F(ServiceLanTest, ASaveFromAPeerIsAnsweredAfterTheArraysTookItOrRefusedIt)
{
    using Ref = Comm::ObjectRef<Comm::Object>;
    Comm::StateManager::ServerState server;
    server.guid = PeerGuid;
    server.instanceId = 5;
    // The peer is recorded as a server before the state manager initializes, so the saves below
    // come under the guid of a server this database knows.
    m_database->GetStateManager().RecordServer(0, server);
    ASSERT_TRUE(m_database->GetStateManager().Initialize(Task::NullProgress));
    Comm::SchemaRef schema(new Comm::Schema(17, L"Cues"));
    m_database->RegisterSchema(schema);
    ASSERT_TRUE(m_database->GetArrayManager().CreateArray(schema, Task::NullProgress));
    Comm::ArrayRef const array = m_database->GetArray(17);
    // The array starts with object 1 at version 3, the base against which the saves are judged.
    array->MergeObjects({{1, Ref(commtest::Stamped(1, 10, 3))}});
    // The announcements come on the LAN's thread, after the answer.
    qor::checked_mutex lock;
    std::vector<std::string> announced;
    // Runs on the thread that emits the signal while the test's thread polls through heard, so
    // both go through the lock.
    auto const note = [&](std::string const& what) {
        qor::checked_lock hold(lock);
        announced.push_back(what);
    };
    // Returns a copy, so the comparisons run on a stable list without holding the lock.
    auto const heard = [&] {
        qor::checked_lock hold(lock);
        return announced;
    };
    Comm::ArrayManager& manager = m_database->GetArrayManager();
    // Connected without a context object, so Qt calls the lambda directly on the emitting thread
    // instead of queueing it to the test's thread, which runs no event loop here.
    QMetaObject::Connection const saved = QObject::connect(
        &manager, &Comm::ArrayManager::objectsSaved, [&](Comm::SchemaObjectMap const&, Gut::Guid const& saver) {
            note("saved by " + std::string(saver.GetTextName(true).c_str()));
        });
    QMetaObject::Connection const refused =
        QObject::connect(&manager, &Comm::ArrayManager::validationFailed,
                         [&](Comm::ArrayIdList const& ids) { note("refused " + std::to_string(ids.front())); });

    // Builds a change set for array 17 with object 1 at the given version. It is addressed to
    // service 10 of database 7, whose command 3 takes the map.
    auto const save = [](std::uint32_t version) {
        testsupport::ByteStream map;
        map << Comm::SchemaObjectMap{{17, {{1, Ref(commtest::Stamped(2, 10, version))}}}};
        return Concat({Route(7), Route(10), Command(3), map.Bytes()});
    };
    Bytes const good = save(4);
    std::string const peer = PeerGuid.GetTextName(true).c_str();
    struct Case {
        char const* name;
        Bytes rest;
        Bytes reply;
        std::uint32_t version; // of the array's object after
        std::vector<std::string> announced;
    };
    // The cases build on each other. Version 3 equals the one held and is refused; the cut map
    // changes nothing and announces nothing new; version 4 follows 3 and is merged. The announced
    // column is the whole list so far, so a late extra announcement from the second case would
    // show up in the third.
    Case const cases[] = {
        {"a stale version", save(3), {0, 7}, 3, {"refused 17"}},
        {"a map cut short", Bytes(good.begin(), good.end() - 4), {0, 6}, 3, {"refused 17"}},
        {"the next version", good, {0, 0}, 4, {"refused 17", "saved by " + peer}},
    };
    Net::Socket connection = m_peer->Connect(m_node);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::RawTcpPeer::SendFrame(connection, Request(PeerGuid, c.rest)));
        EXPECT_EQ(testsupport::RawTcpPeer::ReadFrame(connection), c.reply);
        // Read straight after the reply and without waiting, because the merge has to be finished
        // before the answer goes out. The announcements may come later, so the next check polls
        // for them.
        EXPECT_EQ(static_cast<std::uint32_t>(array->GetObject(1, throw_on)->GetVersion()), c.version);
        EXPECT_TRUE(testsupport::Eventually([&] { return heard().size() >= c.announced.size(); }, 5000));
        EXPECT_EQ(heard(), c.announced);
    }
    // The lambdas refer to locals of this test, while the array manager lives on in the fixture,
    // so the connections have to end before the function returns.
    QObject::disconnect(saved);
    QObject::disconnect(refused);
}

// Leaves out one id for one client.
class HideFrom : public Comm::ObjectStreamFilter {
public:
    HideFrom(Gut::Guid const& client, Comm::ObjectId id) : m_client(client), m_id(id) {}
    // Edits the map in place. Other clients keep every object, and erasing an id that the map
    // lacks does nothing, so one filter can be registered for several arrays.
    void FilterObjects(Gut::Guid const& client, Comm::ObjectMap& objects) override
    {
        if (client == m_client)
            objects.erase(m_id);
    }

private:
    Gut::Guid m_client;
    Comm::ObjectId m_id;
};

TEST_F(ServiceLanTest, APeerInitializesWholeArraysAndIsSubscribedToThemOnlyWhenAllExist)
{
    using Ref = Comm::ObjectRef<Comm::Object>;
    Comm::SchemaRef cues(new Comm::Schema(17, L"Cues"));
    // The two schemas differ in this flag: array 17 answers with its objects, array 18 with ids
    // whose objects are marked as not loaded.
    cues->SetCacheOnSync(true);
    Comm::SchemaRef pages(new Comm::Schema(18, L"Pages"));
    pages->SetCacheOnSync(false);
    for (Comm::SchemaRef const& schema : {cues, pages}) {
        m_database->RegisterSchema(schema);
        ASSERT_TRUE(m_database->GetArrayManager().CreateArray(schema, Task::NullProgress));
    }
    Ref const one(commtest::Stamped(1, 10, 3));
    Ref const two(commtest::Stamped(2, 11, 1));
    m_database->GetArray(17)->MergeObjects({{1, one}, {2, two}});
    m_database->GetArray(18)->MergeObjects({{5, Ref(commtest::Stamped(5, 12, 1))}});
    Ref notLoaded;
    notLoaded.SetNotLoaded();

    // Each id takes four bytes, high byte first, and four 0xFF bytes end the list: arrays({17,
    // 40}) is 00 00 00 11, 00 00 00 28, FF FF FF FF. An empty list is the end mark alone.
    auto const arrays = [](std::vector<std::uint8_t> const& list) {
        Bytes bytes;
        for (std::uint8_t id : list)
            bytes.insert(bytes.end(), {0, 0, 0, id});
        bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, 0xFF});
        return bytes;
    };
    // The expected reply is code 0 followed by the map, written with the same stream operator the
    // objects use elsewhere, so the test does not spell out the object format.
    auto const answer = [](Comm::SchemaObjectMap const& map) {
        testsupport::ByteStream out;
        out << map;
        return Concat({{0, 0}, out.Bytes()});
    };
    HideFrom hide(PeerGuid, 1);
    ASSERT_TRUE(m_database->GetArrayManager().RegisterObjectStreamFilter(17, hide));
    ASSERT_TRUE(m_database->GetArrayManager().RegisterObjectStreamFilter(18, hide));
    struct Case {
        char const* name;
        Bytes rest;
        Bytes reply;
        Comm::Subscription subscribed;
    };
    // One missing array fails the whole request: 17 exists, 40 does not, and the peer is
    // subscribed to neither. In the last case the filter takes object 1 out of array 17 and leaves
    // 2. The successful request comes last, as an earlier subscription would spoil the empty ones
    // expected of the failures.
    Case const cases[] = {
        {"an array the server lacks", Concat({Route(7), Route(10), Command(1), arrays({17, 40})}), {0, 2}, {}},
        {"cut inside an id", Concat({Route(7), Route(10), Command(1), {0, 0, 0, 17, 0, 0}}), {0, 3}, {}},
        {"no array", Concat({Route(7), Route(10), Command(1), arrays({})}), answer({}), {}},
        // An array not cached on sync sends only its ids, past the filter.
        {"both arrays",
         Concat({Route(7), Route(10), Command(1), arrays({17, 18})}),
         answer({{17, {{2, two}}}, {18, {{5, notLoaded}}}}),
         {17, 18}},
    };
    Net::Socket connection = m_peer->Connect(m_node);
    Comm::SubscriptionManager& subscriptions = m_database->GetArrayManager().GetSubscriptionManager();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::RawTcpPeer::SendFrame(connection, Request(PeerGuid, c.rest)));
        EXPECT_EQ(testsupport::RawTcpPeer::ReadFrame(connection), c.reply);
        EXPECT_EQ(subscriptions.GetSubscription(PeerGuid), c.subscribed);
    }
    // The filter is a local of this test, so it is taken out before it goes; a true result also
    // shows that it was still registered.
    EXPECT_TRUE(m_database->GetArrayManager().UnregisterObjectStreamFilter(17));
    EXPECT_TRUE(m_database->GetArrayManager().UnregisterObjectStreamFilter(18));
}

TEST_F(ServiceLanTest, APeerLoadsTheObjectsItNamesThroughTheFilterOfTheirArray)
{
    using Ref = Comm::ObjectRef<Comm::Object>;
    Comm::SchemaRef schema(new Comm::Schema(17, L"Cues"));
    m_database->RegisterSchema(schema);
    ASSERT_TRUE(m_database->GetArrayManager().CreateArray(schema, Task::NullProgress));
    Ref const one(commtest::Stamped(1, 10, 3));
    Ref const two(commtest::Stamped(2, 11, 1));
    Ref three;
    three.SetNotLoaded();
    // 4 is known by id only, for the load that fails: an id the array does
    // not hold is not asked of the database.
    m_database->GetArray(17)->MergeObjects({{1, one}, {2, three}, {3, Ref(commtest::Stamped(3, 12, 1))}, {4, three}});
    // The array knows 2 by id only and the database holds its content, so a reply with the full
    // object 2 proves that it was loaded on demand.
    m_database->stored[17] = {{2, two}};

    // One array's part of the request: the array id, its object ids, then an end mark. ids(17, {1,
    // 2}) is 17, 1, 2 and FF FF FF FF, each in four bytes.
    auto const ids = [](std::uint8_t array, std::vector<std::uint8_t> const& list) {
        Bytes bytes = {0, 0, 0, array};
        for (std::uint8_t id : list)
            bytes.insert(bytes.end(), {0, 0, 0, id});
        bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, 0xFF});
        return bytes;
    };
    // A second end mark, where the next array id would stand, closes the list of arrays.
    Bytes const end = {0xFF, 0xFF, 0xFF, 0xFF};
    auto const answer = [](Comm::SchemaObjectMap const& map) {
        testsupport::ByteStream out;
        out << map;
        return Concat({{0, 0}, out.Bytes()});
    };
    Bytes const request = Concat({Route(7), Route(10), Command(2), ids(17, {1, 2}), ids(99, {7}), end});
    HideFrom hide(PeerGuid, 1);
    struct Case {
        char const* name;
        Bytes rest;
        Bytes reply;
        bool filtered = false;
        bool failing = false;
    };
    // An unknown array is no error, yet its ids must still be read up to their end mark to find
    // the next array. That is why a cut inside the list of array 99 gives code 4, just as one
    // inside array 17 does. Code 5 is kept for a load that fails.
    Case const cases[] = {
        // The unknown array's ids are passed over; 2 is loaded from the database.
        {"two ids", request, answer({{17, {{1, one}, {2, two}}}})},
        {"through the filter", request, answer({{17, {{2, two}}}}), true},
        {"no array at all", Concat({Route(7), Route(10), Command(2), ids(99, {1}), end}), answer({})},
        {"cut inside an id list", Concat({Route(7), Route(10), Command(2), {0, 0, 0, 17, 0, 0}}), {0, 4}},
        {"cut inside a skipped list", Concat({Route(7), Route(10), Command(2), {0, 0, 0, 99, 0, 0, 0, 1}}), {0, 4}},
        {"an object the database cannot give",
         Concat({Route(7), Route(10), Command(2), ids(17, {4}), end}),
         {0, 5},
         false,
         true},
    };
    Net::Socket connection = m_peer->Connect(m_node);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.filtered) {
            ASSERT_TRUE(m_database->GetArrayManager().RegisterObjectStreamFilter(17, hide));
        }
        // Set in every round, so a failing case cannot leave the database failing for the one
        // after it.
        m_database->failLoads = c.failing;
        ASSERT_TRUE(testsupport::RawTcpPeer::SendFrame(connection, Request(PeerGuid, c.rest)));
        EXPECT_EQ(testsupport::RawTcpPeer::ReadFrame(connection), c.reply);
        if (c.filtered) {
            EXPECT_TRUE(m_database->GetArrayManager().UnregisterObjectStreamFilter(17));
        }
    }
}

TEST_F(ServiceLanTest, OnlyValidatedSendersFromTheirOwnAddressAreHeard)
{
    // The known peer would get an answer to this request, so silence below is due to the sender
    // and not to the path or the command.
    Bytes const echo = Concat({Route(7), Route(20), Command(5)});
    testsupport::FakePeer impostor(PeerGuid, OtherIp, Port);
    struct Case {
        char const* name;
        Net::Socket connection;
        Gut::Guid sender;
    };
    Case cases[] = {
        {"a guid never announced", m_peer->Connect(m_node), Stranger},
        {"the peer's guid from another host", impostor.Connect(m_node), PeerGuid},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::RawTcpPeer::SendFrame(c.connection, Request(c.sender, echo)));
        // No frame within 300 ms counts as not heard; there is no error code to look for, since
        // such a sender gets no reply at all.
        EXPECT_FALSE(testsupport::RawTcpPeer::ReadFrame(c.connection, 300));
    }
    EXPECT_EQ(Count(std::string(Stranger.GetTextName(true).c_str()) +
                    " has not validated its software version, Discarding message type 9701"),
              1u);
}

TEST_F(ServiceLanTest, ARequestByUdpIsAnsweredByUdp)
{
    // Database 9 does not exist, so the expected reply is just the two bytes of the code 0xFFFA.
    m_peer->SendTo(Request(PeerGuid, Concat({Route(9), Command(1)})), m_manager->GetMulticastGroup());
    // The node's announcements reach the peer too.
    std::optional<Bytes> reply;
    // Skips up to 20 datagrams that start with 0x95. The size check comes before the first byte is
    // read and lets a two-byte reply end the loop; so does an empty receive, which then fails the
    // comparison.
    for (int i = 0; i < 20 && (reply = m_peer->Receive()) && reply->size() > 2 && (*reply)[0] == 0x95; ++i) {
    }
    EXPECT_EQ(reply, (Bytes{0xFF, 0xFA}));
}

// ---------------------------------------------------------------- transactions

// A peer that serves what the node sends it by hand: it takes one
// connection, reads one request and answers as told.
class HandPeer {
public:
    // Frame sends the given bytes, Reset breaks the connection after the request was read, and
    // Silence keeps it open without a word.
    enum class Answer {
        Frame,
        Reset,
        Silence
    };

    explicit HandPeer(ZubNet::Framework& lan) : m_listening(8, Net::Address(PeerIp, 0))
    {
        // Port 0 lets the system pick a free port, so the listener must exist before its real port
        // can be announced. The member order below guarantees that.
        m_announced.emplace(Listener, PeerIp, Port, m_listening.Address().GetHostPort());
        EXPECT_TRUE(testsupport::MakeKnown(lan, *m_announced));
    }

    // Serves one request on another thread; the request's bytes come back.
    std::future<std::optional<Bytes>> Serve(Answer answer, Bytes frame = {}, unsigned int silenceMs = 0)
    {
        // The frame is captured by value because the caller's argument may be gone before the
        // thread uses it, but the peer itself is captured by pointer and must outlive the future.
        // A future from std::async waits for its thread when destroyed, so a caller has to keep it
        // while the transaction runs.
        return std::async(std::launch::async, [this, answer, frame, silenceMs]() -> std::optional<Bytes> {
            Net::Socket connection = m_listening.Accept();
            if (!connection.IsValid())
                return std::nullopt;
            std::optional<Bytes> request = testsupport::RawTcpPeer::ReadFrame(connection);
            switch (answer) {
            case Answer::Frame:
                testsupport::RawTcpPeer::SendFrame(connection, frame);
                // The connection closes when this function returns; the pause gives the node time
                // to read the frame first.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                break;
            case Answer::Reset:
                testsupport::RawTcpPeer::Reset(connection);
                break;
            case Answer::Silence:
                std::this_thread::sleep_for(std::chrono::milliseconds(silenceMs));
                break;
            }
            return request;
        });
    }

private:
    testsupport::RawTcpPeer m_listening;
    std::optional<testsupport::FakePeer> m_announced;
};

// A request from the node's service 10 of database 7 with its command and arguments.
void Build(Service const& service, ZubNet::TcpStream& stream, std::uint16_t command, Bytes const& arguments)
{
    // Header writes the message type, this node's guid and the route to the service, so it has to
    // come before the command. EndMessage comes last, once all arguments are in.
    service.Header(stream);
    stream << command;
    if (!arguments.empty())
        stream.write(arguments.data(), static_cast<unsigned int>(arguments.size()));
    stream.EndMessage();
}

TEST_F(ServiceLanTest, ATransactionReturnsThePeersCodeAndRestoresTheTimeout)
{
    HandPeer peer(m_lan);
    std::string const name = Listener.GetTextName(true).c_str();
    struct Case {
        char const* name;
        HandPeer::Answer answer;
        Bytes frame;
        unsigned short code;
        std::vector<std::string> progress;
        std::size_t errors;
    };
    // In the first case code 0 is taken off and 09 08 stays in the stream for the caller. A reply
    // of one byte cannot hold the two-byte code and so counts as a receive failure, 0xFFFE, like
    // an empty one. A code the peer chose itself is shown to the user but not logged as a receive
    // failure.
    Case const cases[] = {
        {"success", HandPeer::Answer::Frame, {0, 0, 9, 8}, 0, {}, 0},
        {"the peer's own code",
         HandPeer::Answer::Frame,
         {0, 3},
         3,
         {"text 2 Transaction with " + name + " failed with return code 3 for service Commands"},
         0},
        {"an empty reply",
         HandPeer::Answer::Frame,
         {},
         0xFFFE,
         {"text 2 Receive failure from " + name + " for service Commands: Unknown error"},
         1},
        {"a reply too short for its code",
         HandPeer::Answer::Frame,
         {0},
         0xFFFE,
         {"text 2 Receive failure from " + name + " for service Commands: Reply without a return code"},
         1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        // Started before the transaction, which blocks this thread until the peer has answered.
        auto served = peer.Serve(c.answer, c.frame);
        ZubNet::TcpStream stream(m_lan);
        // An odd value, so that the check after the call can tell a restored time-out from any
        // default.
        stream.SetTimeout(1234);
        Build(*m_commands, stream, 5, {0xAB, 0xCD});
        testsupport::RecordingProgress progress;
        EXPECT_EQ(m_commands->Transact(Listener, stream, progress), c.code);
        EXPECT_EQ(stream.GetTimeout(), 1234u);
        EXPECT_EQ(progress.Calls(), c.progress);
        EXPECT_EQ(Count("Receive failure"), c.errors);
        // The payload can be read only after success; the failures leave no bytes to take out.
        if (c.code == 0) {
            std::uint16_t payload = 0;
            stream >> payload;
            EXPECT_EQ(payload, 0x0908);
        }
        std::optional<Bytes> const request = served.get();
        // The exact request: type, this node's guid, the path, the command, the arguments.
        testsupport::ByteStream header;
        ZubNet::Message::operator<<(header, ZubNet::Message::Header(0x9701, ZubNet::GetGuid()));
        EXPECT_EQ(request, Concat({header.Bytes(), Route(7), Route(20), Command(5), {0xAB, 0xCD}}));
    }
}

TEST_F(ServiceLanTest, AReplyThatNeverComesFailsAfterTheTimeout)
{
    HandPeer peer(m_lan);
    std::string const name = Listener.GetTextName(true).c_str();
    // Least time-out 0: the stream's own, 200 ms, applies.
    Comm::ServiceRef quick(new Commands(0));
    // A second database 7 gives the quick service a route for its header. It is not registered
    // with the manager, since this test only sends.
    qor::counted_ref<TestDatabase> database(new TestDatabase(7));
    ASSERT_TRUE(database->RegisterService(quick));
    struct Case {
        char const* name;
        HandPeer::Answer answer;
        std::string reason;
    };
    // The wording for a reset is left open, so an empty reason means that only the start of the
    // message is compared.
    Case const cases[] = {
        {"silence", HandPeer::Answer::Silence, "Connection timed out"},
        {"a reset", HandPeer::Answer::Reset, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        // The peer stays silent for 600 ms, well beyond the stream's 200 ms, so the time-out
        // strikes while the connection is still open and not because it was closed.
        auto served = peer.Serve(c.answer, {}, 600);
        ZubNet::TcpStream stream(m_lan);
        stream.SetTimeout(200);
        Build(*quick, stream, 5, {});
        testsupport::RecordingProgress progress;
        EXPECT_EQ(quick->Transact(Listener, stream, progress), 0xFFFE);
        EXPECT_EQ(stream.GetTimeout(), 200u);
        ASSERT_EQ(progress.Calls().size(), 1u);
        std::string const prefix = "text 2 Receive failure from " + name + " for service Commands: ";
        EXPECT_EQ(progress.Calls()[0].rfind(prefix, 0), 0u) << progress.Calls()[0];
        if (!c.reason.empty()) {
            EXPECT_EQ(progress.Calls()[0], prefix + c.reason);
        }
        EXPECT_EQ(Count("Receive failure from"), 1u);
        served.get();
    }
    database->UnregisterServices();
}

// The stream's time-out while the request goes out, as the progress sees it
// when the send fails, and the time-out after.
class TimeoutProgress : public testsupport::RecordingProgress {
public:
    explicit TimeoutProgress(Net::Stream& stream, bool throws = false) : m_stream(stream), m_throws(throws) {}
    using RecordingProgress::AddString;
    // Samples the time-out before recording the text, then throws if told to, so the exception
    // passes through the transaction at the point where it reports its failure.
    void AddString(std::wstring const& text, Severity severity) override
    {
        seen.push_back(m_stream.GetTimeout());
        RecordingProgress::AddString(text, severity);
        if (m_throws)
            throw std::runtime_error("progress gone");
    }
    std::vector<millisecs> seen;

private:
    Net::Stream& m_stream;
    bool m_throws;
};

TEST_F(ServiceLanTest, ARequestThatCannotBeSentIsNotFollowedByAReceive)
{
    struct Case {
        char const* name;
        std::size_t bytes;
        millisecs own;
        millisecs during;
    };
    // The time-out during the send is at least 10000 ms here, a longer one set on the stream is
    // kept, and a request of 20000000 bytes raises it to 20000 ms. The checks below allow 20 ms
    // more, so the first case accepts 10000 to 10020.
    Case const cases[] = {
        {"a small request", 5000, 1000, 10000},
        {"a small request on a slow stream", 5000, 15000, 15000},
        {"a very large request", 20000000, 1000, 20000},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        ZubNet::TcpStream stream(m_lan);
        stream.SetTimeout(c.own);
        Build(*m_commands, stream, 5, Bytes(c.bytes, 0x55));
        TimeoutProgress progress(stream);
        // A failed send returns 0xFFFF, apart from the 0xFFFE of a failed receive, so a caller can
        // tell whether the request went out.
        EXPECT_EQ(m_commands->Transact(Stranger, stream, progress), 0xFFFF);
        ASSERT_EQ(progress.seen.size(), 1u);
        EXPECT_GE(progress.seen[0], c.during);
        EXPECT_LE(progress.seen[0], c.during + 20);
        EXPECT_EQ(stream.GetTimeout(), c.own);
        ASSERT_EQ(progress.Calls().size(), 1u);
        EXPECT_EQ(progress.Calls()[0].rfind("text 2 Send failure to " +
                                                std::string(Stranger.GetTextName(true).c_str()) +
                                                " for service Commands: ",
                                            0),
                  0u)
            << progress.Calls()[0];
        EXPECT_EQ(Count("Send failure to"), 1u);
        // Waiting for a reply to a request that was not sent would only add a second error and a
        // long delay, so no receive may be logged.
        EXPECT_EQ(Count("receiving TCP stream"), 0u);
    }

    // An exception on the way out puts the time-out back as well.
    ZubNet::TcpStream stream(m_lan);
    stream.SetTimeout(321);
    Build(*m_commands, stream, 5, {});
    TimeoutProgress throwing(stream, true);
    // The exception must reach the caller unchanged, with the time-out put back during unwinding:
    // 321 before the call and 321 after it.
    EXPECT_THROW(m_commands->Transact(Stranger, stream, throwing), std::runtime_error);
    EXPECT_EQ(stream.GetTimeout(), 321u);
}

} // namespace
