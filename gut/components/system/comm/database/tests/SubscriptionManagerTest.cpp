// The subscription table through its commands, in memory: the forms of an id
// set, the rules by which Subscribe, Unsubscribe, Update and Sync change and
// read the table of a backup server, who may send them, and the table
// following a node's new guid.

#include "system/comm/database/comm_subscription_manager.h"

#include "system/comm/database/comm_array_manager.h"
#include "system/comm/database/comm_state_manager.h"
#include "system/comm/database/comm_subscription.h"
#include "system/qorlib/text.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/node/zubnet_node_attrs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Comm::Subscription;
using testsupport::Concat;

Gut::Guid Node(std::uint8_t index)
{
    return Gut::Guid(3, index, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 0, index}));
}

Gut::Guid const Active = Node(1);
Gut::Guid const OtherBackup = Node(2);
Gut::Guid const ClientA = Node(10);
Gut::Guid const ClientB = Node(11);
Gut::Guid const ClientC = Node(12);
Gut::Guid const Stranger = Node(20);

Bytes End()
{
    return {0xFF, 0xFF, 0xFF, 0xFF};
}

Bytes Word(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

Bytes Ids(std::vector<std::uint32_t> const& ids, bool closed = true)
{
    Bytes bytes;
    for (std::uint32_t id : ids)
        bytes = Concat({bytes, Word(id)});
    return closed ? Concat({bytes, End()}) : bytes;
}

Bytes GuidBytes(Gut::Guid const& guid)
{
    testsupport::ByteStream out;
    out << guid;
    return out.Bytes();
}

TEST(SubscriptionFormTest, AnIdSetIsItsWordsAscendingThenTheEndWord)
{
    struct Case {
        char const* name;
        Subscription ids;
        Bytes bytes;
        std::string text;
    };
    Case const cases[] = {
        {"empty", {}, End(), ""},
        {"one", {17}, Ids({17}), "17"},
        {"ascending whatever the order given", {300, 2, 17}, Ids({2, 17, 300}), "2 17 300"},
        {"the largest id below the end word", {0xFFFFFFFE}, Ids({0xFFFFFFFE}), "4294967294"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ByteStream out;
        Comm::operator<<(out, c.ids);
        EXPECT_EQ(out.Bytes(), c.bytes);
        testsupport::ByteStream in(c.bytes);
        Subscription back;
        Comm::operator>>(in, back);
        EXPECT_TRUE(in.igood());
        EXPECT_EQ(back, c.ids);
        qor::text_base<char> narrow;
        Comm::operator<<(narrow, c.ids);
        EXPECT_EQ(std::string(narrow.c_str()), c.text);
        qor::text_base<wchar_t> wide;
        Comm::operator<<(wide, c.ids);
        EXPECT_EQ(std::wstring(wide.c_str()), std::wstring(c.text.begin(), c.text.end()));
    }
}

TEST(SubscriptionFormTest, ReadingAddsToTheSetAndStopsAtTheEndWordOrTheStreamsEnd)
{
    struct Case {
        char const* name;
        Bytes bytes;
        Subscription after;
        bool good;
        Bytes rest;
    };
    Case const cases[] = {
        {"adds to what is there", Ids({1, 5}), {1, 5, 9}, true, {}},
        {"stops at the end word", Concat({Ids({4}), Word(7)}), {4, 9}, true, Word(7)},
        {"an id twice once", Ids({9, 9}), {9}, true, {}},
        {"no end word: the ids read stay", Ids({2, 3}, false), {2, 3, 9}, false, {}},
        {"cut inside a word", {0, 0, 0, 2, 0, 0}, {2, 9}, false, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ByteStream in(c.bytes);
        Subscription ids{9};
        Comm::operator>>(in, ids);
        EXPECT_EQ(ids, c.after);
        EXPECT_EQ(in.igood(), c.good);
        if (c.good) {
            EXPECT_EQ(in.Rest(), c.rest);
        }
    }
}

// A request as it reaches the database: the route to the subscription
// manager (the array manager's service 1), the command id and the body.
Bytes Request(std::uint8_t command, Bytes const& body = {})
{
    return Concat({{0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 1, 0, command}, body});
}

// The committed replies without their length.
Bytes Reply(testsupport::MessageStream const& stream)
{
    if (stream.committed.size() != 1)
        return {0xEE};
    Bytes const& framed = stream.committed.front();
    return Bytes(framed.begin() + 4, framed.end());
}

// A backup server of Active's instance beside OtherBackup, with its
// table and the two role answers its commands rely on.
class SubscriptionTableTest : public ::testing::Test {
protected:
    SubscriptionTableTest()
    {
        Comm::StateManager& state = m_database->GetStateManager();
        state.RecordServer(0, Server(Active));
        state.RecordServer(1, Server(OtherBackup));
        EXPECT_TRUE(state.Initialize(Task::NullProgress));
        // A client subscribes only to arrays the database holds.
        for (unsigned int id : {1, 2, 3, 4, 5, 7, 8, 17, 30, 40})
            EXPECT_TRUE(m_database->GetArrayManager().CreateArray(
                Comm::SchemaRef(new Comm::Schema(id, L"Array " + std::to_wstring(id))), Task::NullProgress));
    }

    static Comm::StateManager::ServerState Server(Gut::Guid const& guid)
    {
        Comm::StateManager::ServerState state;
        state.guid = guid;
        state.instanceId = 9;
        return state;
    }

    Bytes Send(Gut::Guid const& sender, Bytes const& request)
    {
        testsupport::MessageStream stream(request);
        m_database->HandleMessage(stream, sender);
        return Reply(stream);
    }

    // The whole table as the active server's Sync sees it: "guid index: ids" per entry.
    std::string Table()
    {
        Bytes const reply = Send(Active, Request(Comm::SubscriptionManager::SyncCommand));
        testsupport::ByteStream in(reply);
        std::uint16_t code = 0xFFFF;
        in >> code;
        if (code != 0)
            return "code " + std::to_string(code);
        std::string text;
        for (;;) {
            Gut::Guid client;
            in >> client;
            if (!in.igood() || !client.IsValid())
                break;
            Subscription ids;
            Comm::operator>>(in, ids);
            qor::text_base<char> line;
            Comm::operator<<(line, ids);
            text += (text.empty() ? "" : "; ") + std::to_string(client.GetNodeIndex()) + ":" + line.c_str();
        }
        return in.igood() && in.Rest().empty() ? text : "malformed";
    }

    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::TestApplication m_application{L"backup"};
    qor::counted_ref<testsupport::MemoryDatabase> m_database{new testsupport::MemoryDatabase(7, true)};
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"SubscriptionTableTest"};
};

TEST_F(SubscriptionTableTest, EachCommandChangesTheTableByItsRules)
{
    using M = Comm::SubscriptionManager;
    struct Step {
        char const* name;
        Gut::Guid sender;
        Bytes request;
        Bytes reply;
        std::string table;
    };
    Step const steps[] = {
        {"a first subscription", ClientA, Request(M::SubscribeCommand, Ids({17, 2})), {0, 0}, "10:2 17"},
        {"subscribe adds", ClientA, Request(M::SubscribeCommand, Ids({17, 30})), {0, 0}, "10:2 17 30"},
        {"the same ids again", ClientA, Request(M::SubscribeCommand, Ids({17, 30})), {0, 0}, "10:2 17 30"},
        {"a subscription cut short keeps its ids",
         ClientA,
         Request(M::SubscribeCommand, {0, 0, 0, 40, 0, 0}),
         {0, 4},
         "10:2 17 30 40"},
        {"an array that does not exist subscribes nothing",
         ClientA,
         Request(M::SubscribeCommand, Ids({1, 99})),
         {0, 2},
         "10:2 17 30 40"},
        {"an id sent ten thousand times is held once",
         ClientA,
         Request(M::SubscribeCommand, Ids(std::vector<std::uint32_t>(10000, 17))),
         {0, 0},
         "10:2 17 30 40"},
        {"unsubscribe ignores ids not held",
         ClientA,
         Request(M::UnsubscribeCommand, Ids({2, 99})),
         {0, 0},
         "10:17 30 40"},
        {"unsubscribe without an entry leaves none",
         ClientB,
         Request(M::UnsubscribeCommand, Ids({5})),
         {0, 0},
         "10:17 30 40"},
        {"an unsubscription cut short keeps its removals",
         ClientA,
         Request(M::UnsubscribeCommand, Ids({17}, false)),
         {0, 5},
         "10:30 40"},
        {"the last id takes the entry", ClientA, Request(M::UnsubscribeCommand, Ids({30, 40})), {0, 0}, ""},
        {"an update makes an entry",
         Active,
         Request(M::UpdateCommand, Concat({GuidBytes(ClientC), Ids({3, 4})})),
         {0, 0},
         "12:3 4"},
        {"an update replaces the set",
         Active,
         Request(M::UpdateCommand, Concat({GuidBytes(ClientC), Ids({5})})),
         {0, 0},
         "12:5"},
        {"an update passes over arrays not held here",
         Active,
         Request(M::UpdateCommand, Concat({GuidBytes(ClientC), Ids({5, 99, 0x1E0000})})),
         {0, 0},
         "12:5"},
        {"an empty update takes the entry",
         Active,
         Request(M::UpdateCommand, Concat({GuidBytes(ClientC), End()})),
         {0, 0},
         ""},
        {"an update cut inside its guid changes nothing",
         Active,
         Request(M::UpdateCommand, {0, 0, 0, 3, 0}),
         {0, 6},
         ""},
        {"an update cut inside its ids keeps what came",
         Active,
         Request(M::UpdateCommand, Concat({GuidBytes(ClientB), Ids({7}, false)})),
         {0, 6},
         "11:7"},
        {"an update from a backup is refused",
         OtherBackup,
         Request(M::UpdateCommand, Concat({GuidBytes(ClientB), End()})),
         {0, 7},
         "11:7"},
        {"an update from a client is refused",
         ClientA,
         Request(M::UpdateCommand, Concat({GuidBytes(ClientB), End()})),
         {0, 7},
         "11:7"},
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(Send(step.sender, step.request), step.reply);
        EXPECT_EQ(Table(), step.table);
    }
    EXPECT_EQ(m_database->GetArrayManager().GetSubscriptionManager().GetSubscription(ClientB), (Subscription{7}));
    EXPECT_TRUE(m_database->GetArrayManager().GetSubscriptionManager().GetSubscription(ClientA).empty());
}

TEST_F(SubscriptionTableTest, OnlyTheServersOfTheInstanceCopyTheTable)
{
    using M = Comm::SubscriptionManager;
    // An empty table is the code and the end guid alone.
    Bytes const empty = Concat({{0, 0}, GuidBytes(Gut::Guid())});
    EXPECT_EQ(Send(OtherBackup, Request(M::SyncCommand)), empty);
    ASSERT_EQ(Send(ClientB, Request(M::SubscribeCommand, Ids({8}))), (Bytes{0, 0}));
    ASSERT_EQ(Send(ClientA, Request(M::SubscribeCommand, Ids({1, 2}))), (Bytes{0, 0}));
    // In guid order.
    Bytes const full =
        Concat({{0, 0}, GuidBytes(ClientA), Ids({1, 2}), GuidBytes(ClientB), Ids({8}), GuidBytes(Gut::Guid())});
    EXPECT_EQ(Send(OtherBackup, Request(M::SyncCommand)), full);
    EXPECT_EQ(Send(Active, Request(M::SyncCommand)), full);
    m_log->Clear();
    EXPECT_EQ(Send(ClientA, Request(M::SyncCommand)), (Bytes{0, 7}));
    EXPECT_EQ(Send(Stranger, Request(M::SyncCommand)), (Bytes{0, 7}));
    std::vector<std::string> const texts = m_log->Texts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](std::string const& t) {
                                return t.find("Refused command ID 3 for Array Subscription Manager service") == 0 &&
                                       t.find("which is not a server of this database") != std::string::npos;
                            }),
              2);
}

TEST_F(SubscriptionTableTest, ANewGuidOfASubscribedNodeTakesItsSet)
{
    using M = Comm::SubscriptionManager;
    ASSERT_EQ(Send(ClientA, Request(M::SubscribeCommand, Ids({1}))), (Bytes{0, 0}));
    ASSERT_EQ(Send(ClientB, Request(M::SubscribeCommand, Ids({2}))), (Bytes{0, 0}));
    auto const change = [this](Gut::Guid const& from, Gut::Guid const& to) {
        ZubNet::Node::Attributes before;
        ZubNet::Node::Attributes after;
        before.m_guid = from;
        after.m_guid = to;
        m_database->GetArrayManager().GetSubscriptionManager().HandleEvent(ZubNet::Node::GuidChanged, before, after);
    };
    change(ClientA, ClientB);
    EXPECT_EQ(Table(), "11:1");
    change(Stranger, ClientC);
    EXPECT_EQ(Table(), "11:1");
    change(ClientB, ClientC);
    EXPECT_EQ(Table(), "12:1");
}

// A client keeps no table: a sender that passes the role check hears 1.
TEST(SubscriptionClientTest, AClientAnswersEveryCommandWithItsCode)
{
    using M = Comm::SubscriptionManager;
    testsupport::ScopedNoFloodControl noFlood;
    testsupport::ScopedLogRecorder log{"SubscriptionClientTest"};
    qor::counted_ref<testsupport::MemoryDatabase> client(new testsupport::MemoryDatabase(7, false));
    Comm::StateManager::ServerState server;
    server.guid = Active;
    server.instanceId = 9;
    client->GetStateManager().RecordServer(0, server);
    ASSERT_TRUE(client->GetStateManager().Initialize(Task::NullProgress));
    struct Case {
        char const* name;
        Gut::Guid sender;
        Bytes request;
        Bytes reply;
    };
    Case const cases[] = {
        {"subscribe", ClientA, Request(M::SubscribeCommand, Ids({1})), {0, 1}},
        {"unsubscribe", ClientA, Request(M::UnsubscribeCommand, Ids({1})), {0, 1}},
        {"sync from the server", Active, Request(M::SyncCommand), {0, 1}},
        {"update from the server", Active, Request(M::UpdateCommand, Concat({GuidBytes(ClientA), Ids({1})})), {0, 1}},
        {"update from another node",
         ClientA,
         Request(M::UpdateCommand, Concat({GuidBytes(ClientA), Ids({1})})),
         {0, 7}},
        {"sync from another node", ClientA, Request(M::SyncCommand), {0, 7}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::MessageStream stream(c.request);
        client->HandleMessage(stream, c.sender);
        EXPECT_EQ(Reply(stream), c.reply);
    }
    EXPECT_TRUE(client->GetArrayManager().GetSubscriptionManager().GetSubscription(ClientA).empty());
}

TEST(SubscriptionLifeTest, OnlyAServerHearsOfNodesAndALocalDatabaseNeverSyncs)
{
    testsupport::ScopedSharedMemoryPrefix const prefix;
    testsupport::TestApplication application{L"alone"};
    struct Case {
        char const* name;
        std::uint32_t id;
        bool server;
        bool registered;
    };
    Case const cases[] = {
        {"local", 0, false, false},
        {"local server", 0, true, false},
        // Alone it is the active server: it syncs from nobody.
        {"server", 7, true, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        qor::counted_ref<testsupport::MemoryDatabase> database(new testsupport::MemoryDatabase(c.id, c.server));
        Comm::SubscriptionManager& subscriptions = database->GetArrayManager().GetSubscriptionManager();
        EXPECT_EQ(subscriptions.GetId(), 1u);
        EXPECT_EQ(subscriptions.GetName(), std::wstring(L"Array Subscription Manager"));
        EXPECT_TRUE(subscriptions.Finalize(Task::NullProgress));
        ASSERT_TRUE(database->GetStateManager().Initialize(Task::NullProgress));
        EXPECT_TRUE(subscriptions.Initialize(Task::NullProgress));
        EXPECT_TRUE(subscriptions.Initialize(Task::NullProgress));
        EXPECT_EQ(subscriptions.IsRegistered(), c.registered);
        EXPECT_TRUE(subscriptions.AddSubscription(ClientA, {4}));
        EXPECT_EQ(subscriptions.GetSubscription(ClientA), (Subscription{4}));
        EXPECT_TRUE(subscriptions.Finalize(Task::NullProgress));
        EXPECT_FALSE(subscriptions.IsRegistered());
        // A server on the LAN forgets its table.
        EXPECT_EQ(subscriptions.GetSubscription(ClientA).empty(), c.registered);
    }
}

} // namespace
