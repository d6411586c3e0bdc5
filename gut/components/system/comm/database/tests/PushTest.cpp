// Saves pushed from the active server to its subscribed clients, on the
// process's LAN framework in a network namespace of the test's own: the
// server is a database of this process, the clients are nodes of the test
// that announce themselves from their own loopback addresses, commit and
// subscribe over TCP from there, and take the pushes on listeners of their own.

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_array_manager.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/database/comm_push_queues.h"
#include "system/comm/database/comm_state_manager.h"
#include "system/comm/database/comm_subscription.h"
#include "system/comm/database/comm_subscription_manager.h"
#include "system/comm/object/tests/CommTestObjects.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/thread_safety.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/HeapBytes.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RawTcpPeer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ResidentMemory.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/node/zubnet_node_attrs.h"
#include "zubnet/server/zubnet_message.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace commtest {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Comm::SchemaObjectMap;
using Ref = Comm::ObjectRef<Comm::Object>;
using testsupport::Concat;
using testsupport::RawTcpPeer;

constexpr std::uint16_t Port = 6670;
constexpr unsigned int PushCues = 17;
// Not cached on sync: pushed as ids.
constexpr unsigned int PushPages = 30;
// After the type and the sender: route to database 7, to the array manager, command 3.
Bytes const SaveRoute = {0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 10, 0, 3};
constexpr std::size_t PushHeader = 2 + 14 + 14;

// The name of the test's own threads, its peers' and its samplers', which a
// count of the server's threads leaves out.
constexpr char TestThreadName[] = "PushTestSide";

void NameTestThread()
{
    ::pthread_setname_np(::pthread_self(), TestThreadName);
}

Gut::Guid Node(std::uint8_t index)
{
    return Gut::Guid(3, index, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 1, index}));
}

Bytes Frame(Gut::Guid const& sender, Bytes const& rest)
{
    testsupport::ByteStream out;
    ZubNet::Message::operator<<(out, ZubNet::Message::Header(Comm::DatabaseManager::MessageType, sender));
    return Concat({out.Bytes(), rest});
}

Bytes Encoded(SchemaObjectMap const& map)
{
    testsupport::ByteStream out;
    out << map;
    return out.Bytes();
}

// The text of the server's resync for a client of Cues.
constexpr char ResyncText[] = "Array 17, Objects: 4294967294:(deleted)";

// The server's resync: small, with the reserved id that every client's
// check refuses.
bool IsResync(Bytes const& push)
{
    Bytes const reserved = {0xFF, 0xFF, 0xFF, 0xFE};
    return push.size() < PushHeader + 64 &&
           std::search(push.begin() + PushHeader, push.end(), reserved.begin(), reserved.end()) != push.end();
}

// A client node of the test: it announces itself from its address while it
// lives, sends requests on a connection of its own and takes the pushes on
// its listener, answering each with 0 unless it is held, in which case
// the answers wait until it is let go. A resync it refuses, as a client's
// check does.
class FakeClient {
public:
    // One that does not keep its pushes only counts them. A silent one
    // takes each push and never answers, on the thread that announces it:
    // however often the server connects again, the test's side holds no
    // more threads or memory for it.
    FakeClient(std::uint8_t index, Net::Address const& server, std::function<void()> onPush = {}, bool keep = true,
               bool silent = false)
        : m_guid(Node(index)), m_ip(0x7F000000u + index), m_listener(8, Net::Address(m_ip, 0)),
          m_peer(m_guid, m_ip, Port, m_listener.Address().GetHostPort()), m_onPush(std::move(onPush)), m_keep(keep),
          m_silent(silent)
    {
        EXPECT_TRUE(testsupport::MakeKnown(*ZubNet::Get(), m_peer));
        m_connection = m_peer.Connect(server);
        m_acceptor = std::thread([this] {
            NameTestThread();
            Accept();
        });
    }
    ~FakeClient()
    {
        Release();
        m_stop = true;
        m_acceptor.join();
        for (std::thread& reader : m_readers)
            reader.join();
    }

    Gut::Guid const& GetGuid() const { return m_guid; }

    // One request to database 7 and its answer, which a loaded machine may
    // give late: the bound is the tests' other waits'.
    Bytes Request(Bytes const& rest)
    {
        if (!RawTcpPeer::SendFrame(m_connection, Frame(m_guid, rest)))
            return {};
        return RawTcpPeer::ReadFrame(m_connection, 20000).value_or(Bytes{});
    }
    Bytes Subscribe(Comm::Subscription const& ids)
    {
        testsupport::ByteStream out;
        Comm::operator<<(out, ids);
        return Request(Concat({{0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 1, 0, 1}, out.Bytes()}));
    }
    Bytes Save(SchemaObjectMap const& map) { return Request(Concat({SaveRoute, Encoded(map)})); }
    // The arrays' objects, as a client fetches them when it starts.
    Bytes InitObjects(std::vector<std::uint32_t> const& arrays)
    {
        testsupport::ByteStream out;
        for (std::uint32_t array : arrays)
            out << array;
        out << static_cast<std::uint32_t>(0xFFFFFFFF);
        return Request(Concat({{0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 10, 0, 1}, out.Bytes()}));
    }

    // The pushes taken, their frames whole.
    std::vector<Bytes> Pushes() const
    {
        qor::checked_lock hold(m_lock);
        return m_pushes;
    }
    // The pushes taken, each as the text of its map.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (Bytes const& push : Pushes()) {
            testsupport::ByteStream in(Bytes(push.begin() + PushHeader, push.end()));
            SchemaObjectMap map;
            in >> map;
            texts.push_back(in.igood() && in.Rest().empty() ? MapText(map) : "malformed");
        }
        return texts;
    }
    std::size_t Answered() const { return m_answered.load(); }
    std::size_t Taken() const { return m_taken.load(); }

    void Hold()
    {
        qor::checked_lock hold(m_lock);
        m_held = true;
    }
    void Release()
    {
        {
            qor::checked_lock hold(m_lock);
            m_held = false;
        }
        m_wake.notify_all();
    }
    // Held, and reads nothing of its connections meanwhile; the ones made
    // from here on buffer little, so that a large push never goes out whole.
    void Deafen()
    {
        EXPECT_TRUE(m_listener.SetReceiveBufferCapacity(4096));
        qor::checked_lock hold(m_lock);
        m_held = true;
        m_deaf = true;
    }

private:
    void Accept()
    {
        auto announced = std::chrono::steady_clock::now();
        while (!m_stop) {
            // Announced on, so that the LAN never expires the node.
            if (std::chrono::steady_clock::now() - announced > std::chrono::milliseconds(200)) {
                m_peer.Announce();
                announced = std::chrono::steady_clock::now();
            }
            Net::Socket connection = m_listener.Accept(100);
            if (connection.IsValid() && m_silent)
                m_unanswered.push_back(std::move(connection));
            else if (connection.IsValid())
                m_readers.emplace_back([this, c = std::make_shared<Net::Socket>(std::move(connection))] {
                    NameTestThread();
                    Read(*c);
                });
            TakeUnanswered();
        }
    }
    // A silent client's pushes: each read as it comes and none answered;
    // the connections the server closed go.
    void TakeUnanswered()
    {
        std::erase_if(m_unanswered, [this](Net::Socket& connection) {
            if (!connection.Wait(Net::Socket::WaitForReceive, 0))
                return false;
            if (Closed(connection))
                return true;
            if (RawTcpPeer::ReadFrame(connection, 20000))
                m_taken.fetch_add(1);
            return false;
        });
    }
    void Read(Net::Socket& connection)
    {
        while (!m_stop) {
            {
                qor::checked_lock hold(m_lock);
                m_wake.wait(hold.native(), [this]() GUT_REQUIRES(m_lock) { return !m_deaf || !m_held; });
            }
            // Stop is looked at between pushes; a push that began comes whole
            // within the server's own bound, however large.
            if (!connection.Wait(Net::Socket::WaitForReceive, 100))
                continue;
            if (Closed(connection))
                return;
            std::optional<Bytes> push = RawTcpPeer::ReadFrame(connection, 20000);
            if (!push)
                continue;
            {
                qor::checked_lock hold(m_lock);
                if (m_keep)
                    m_pushes.push_back(*push);
            }
            m_taken.fetch_add(1);
            if (m_onPush)
                m_onPush();
            {
                qor::checked_lock hold(m_lock);
                m_wake.wait(hold.native(), [this]() GUT_REQUIRES(m_lock) { return !m_held; });
            }
            if (RawTcpPeer::SendFrame(connection, IsResync(*push) ? Bytes{0, 7} : Bytes{0, 0}))
                m_answered.fetch_add(1);
        }
    }
    static bool Closed(Net::Socket& connection)
    {
        std::uint8_t byte = 0;
        ssize_t const n = ::recv(connection.GetDescriptor(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    Gut::Guid const m_guid;
    Net::HostIp const m_ip;
    RawTcpPeer m_listener;
    testsupport::FakePeer m_peer;
    std::function<void()> m_onPush;
    bool const m_keep;
    bool const m_silent;
    Net::Socket m_connection;
    mutable qor::checked_mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Bytes> m_pushes GUT_GUARDED_BY(m_lock);
    std::atomic<std::size_t> m_answered{0};
    std::atomic<std::size_t> m_taken{0};
    bool m_held GUT_GUARDED_BY(m_lock) = false;
    bool m_deaf GUT_GUARDED_BY(m_lock) = false;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_readers;
    // A silent client's connections, which only its acceptor touches.
    std::vector<Net::Socket> m_unanswered;
};

// When the saver had each answer and the healthy client each push, taken
// from the clients' own threads.
class PushTimes {
public:
    void Answered()
    {
        qor::checked_lock hold(m_lock);
        m_answered.push_back(std::chrono::steady_clock::now());
    }
    void Arrived()
    {
        qor::checked_lock hold(m_lock);
        m_arrived.push_back(std::chrono::steady_clock::now());
    }
    void Clear()
    {
        qor::checked_lock hold(m_lock);
        m_answered.clear();
        m_arrived.clear();
    }
    std::size_t ArrivedCount() const
    {
        qor::checked_lock hold(m_lock);
        return m_arrived.size();
    }
    // Each push's delay after its commit's answer, in commit order.
    std::vector<double> Delays() const
    {
        qor::checked_lock hold(m_lock);
        std::vector<double> delays;
        for (std::size_t i = 0; i < std::min(m_answered.size(), m_arrived.size()); ++i)
            delays.push_back(
                std::max(0.0, std::chrono::duration<double, std::milli>(m_arrived[i] - m_answered[i]).count()));
        return delays;
    }

private:
    using Times = std::vector<std::chrono::steady_clock::time_point>;

    mutable qor::checked_mutex m_lock;
    Times m_answered GUT_GUARDED_BY(m_lock);
    Times m_arrived GUT_GUARDED_BY(m_lock);
};

// The active server: database 7 of this process, alone in its instance.
class PushTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        // A node index of its own: the LAN keeps no node of index 0.
        m_application.SetNodeIndex(1);
        ASSERT_TRUE(ZubNet::Get()->Initialize(Port));
        Comm::SchemaRef cues(new Comm::Schema(PushCues, L"Cues"));
        Comm::SchemaRef pages(new Comm::Schema(PushPages, L"Pages"));
        pages->SetCacheOnSync(false);
        m_server->RegisterSchema(cues);
        m_server->RegisterSchema(pages);
        m_server->stored[PushCues] = {{1, Ref(Stamped(1, 10, 1))}, {2, Ref(Stamped(2, 11, 1))}};
        m_server->stored[PushPages] = {{1, Ref(Stamped(5, 20, 1))}};
        ASSERT_TRUE(m_server->InitStateManager());
        ASSERT_TRUE(m_server->Initialize(Task::NullProgress));
        ASSERT_TRUE(m_server->IsActiveServer());
        m_address = testsupport::OwnTcpAddress(*ZubNet::Get());
    }
    void TearDown() override
    {
        m_clients.clear();
        Comm::DatabaseManager::Get()->Shutdown();
        ZubNet::Get()->Shutdown();
    }

    FakeClient& Client(std::uint8_t index, std::function<void()> onPush = {}, bool keep = true)
    {
        return *m_clients.emplace_back(std::make_unique<FakeClient>(index, m_address, std::move(onPush), keep));
    }
    // Joins every client's threads where it goes out of scope: made after the
    // locals that a client's push callback touches, it stops the callback
    // before they go.
    struct JoinedClients {
        std::vector<std::unique_ptr<FakeClient>>& clients;
        ~JoinedClients() { clients.clear(); }
    };
    JoinedClients JoinClientsAtScopeEnd() { return {m_clients}; }
    // Client 11 on Cues, which stamps each push it takes into `times`.
    FakeClient& TimedClient(PushTimes& times)
    {
        FakeClient& client = Client(
            11, [&times] { times.Arrived(); }, false);
        EXPECT_EQ(client.Subscribe({PushCues}), (Bytes{0, 0}));
        return client;
    }
    Comm::SubscriptionManager& Subscriptions() const { return m_server->GetArrayManager().GetSubscriptionManager(); }
    // Cues' object 1 at its next version, through an edit session on the server.
    void CommitHere(std::vector<unsigned int> const& arrays)
    {
        Comm::EditSession session(*m_server);
        for (unsigned int array : arrays) {
            Ref object = m_server->GetArray(array)->GetObject(1, throw_on);
            object.clone();
            ASSERT_TRUE(session.UpdateObject(array, 1, object, throw_on));
        }
        ASSERT_TRUE(session.Commit(throw_on, Task::NullProgress));
    }
    std::uint32_t Version(unsigned int array, Comm::ObjectId id) const
    {
        return static_cast<std::uint32_t>(m_server->GetArray(array)->GetObject(id, throw_on)->GetVersion());
    }

    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::TestApplication m_application{L"server"};
    qor::counted_ref<testsupport::MemoryDatabase> m_server{new testsupport::MemoryDatabase(7, true)};
    Net::Address m_address;
    std::vector<std::unique_ptr<FakeClient>> m_clients;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"PushTest"};
};

TEST_F(PushTest, ACommitReachesExactlyTheSubscribedClientsNeverTheSaver)
{
    FakeClient& both = Client(10);
    FakeClient& cues = Client(11);
    FakeClient& pages = Client(12);
    ASSERT_EQ(both.Subscribe({PushCues, PushPages}), (Bytes{0, 0}));
    ASSERT_EQ(cues.Subscribe({PushCues}), (Bytes{0, 0}));
    ASSERT_EQ(pages.Subscribe({PushPages}), (Bytes{0, 0}));
    // An array the server does not hold subscribes nothing.
    EXPECT_EQ(pages.Subscribe({PushCues, 99}), (Bytes{0, 2}));
    // Subscribed, but not on the LAN at this version: never pushed to.
    Subscriptions().AddSubscription(Node(13), {PushCues, PushPages});
    EXPECT_EQ(Subscriptions().GetSubscribers(), (Gut::GuidList{both.GetGuid(), cues.GetGuid(), pages.GetGuid()}));
    EXPECT_EQ(Subscriptions().GetSubscribers(PushCues), (Gut::GuidList{both.GetGuid(), cues.GetGuid()}));
    EXPECT_EQ(Subscriptions().GetSubscription(Node(13)), (Comm::Subscription{PushCues, PushPages}));

    // Each client's commit, then the server's own of both arrays; the pushes
    // of each client come in commit order.
    EXPECT_EQ(both.Save({{PushCues, {{1, Ref(Stamped(7, 10, 2))}}}}), (Bytes{0, 0}));
    EXPECT_EQ(pages.Save({{PushPages, {{1, Ref(Stamped(6, 20, 2))}, {2, Ref(Stamped(8, 21, 1))}}}}), (Bytes{0, 0}));
    EXPECT_EQ(cues.Save({{PushCues, {{2, Marker(true)}}}}), (Bytes{0, 0}));
    CommitHere({PushCues, PushPages});
    EXPECT_EQ(Version(PushCues, 1), 3u);

    std::vector<std::string> const wantBoth = {"Array 30, Objects: 1:(not loaded), 2:(not loaded)",
                                               "Array 17, Objects: 2:(deleted)",
                                               "Array 17, Objects: 1:10:3, Array 30, Objects: 1:(not loaded)"};
    std::vector<std::string> const wantCues = {"Array 17, Objects: 1:10:2", "Array 17, Objects: 1:10:3"};
    // The server's own commit comes last to everyone: once it is there, nothing else is on its way.
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return both.Pushes().size() >= 3 && cues.Pushes().size() >= 2 && pages.Pushes().size() >= 1; }, 10000));
    EXPECT_EQ(both.Texts(), wantBoth);
    EXPECT_EQ(cues.Texts(), wantCues);
    // Pages subscribes to Pages only: the Cues commits never reach it.
    EXPECT_EQ(pages.Texts(), (std::vector<std::string>{"Array 30, Objects: 1:(not loaded)"}));

    // A push is the server's request to the client's database 7: the
    // objects of an array cached on sync, the ids of one that is not.
    Bytes const first = cues.Pushes().front();
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 2), (Bytes{0x97, 0x01}));
    testsupport::ByteStream sender;
    sender << ZubNet::GetGuid();
    EXPECT_EQ(Bytes(first.begin() + 2, first.begin() + 16), sender.Bytes());
    EXPECT_EQ(Bytes(first.begin() + 16, first.begin() + PushHeader), SaveRoute);
    EXPECT_EQ(Bytes(first.begin() + PushHeader, first.end()), Encoded({{PushCues, {{1, Ref(Stamped(7, 10, 2))}}}}));
    Bytes const ids = both.Pushes().front();
    EXPECT_EQ(Bytes(ids.begin() + PushHeader, ids.end()),
              Concat({{0, 0, 0, 30, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1},
                      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}));
}

TEST_F(PushTest, ARefusedSaveIsAnsweredSevenAndPushedToNobody)
{
    FakeClient& saver = Client(10);
    FakeClient& other = Client(11);
    ASSERT_EQ(other.Subscribe({PushCues}), (Bytes{0, 0}));
    ASSERT_EQ(saver.Subscribe({PushCues}), (Bytes{0, 0}));
    // Cues 1 is at version 1: a change from version 2 is stale, and so the
    // whole change set, Pages too.
    EXPECT_EQ(saver.Save({{PushCues, {{1, Ref(Stamped(7, 10, 3))}}}, {PushPages, {{1, Ref(Stamped(6, 20, 2))}}}}),
              (Bytes{0, 7}));
    EXPECT_EQ(Version(PushCues, 1), 1u);
    EXPECT_EQ(Version(PushPages, 1), 1u);
    CommitHere({PushCues});
    ASSERT_TRUE(testsupport::Eventually([&] { return saver.Pushes().size() >= 1; }, 10000));
    EXPECT_TRUE(testsupport::Eventually([&] { return other.Pushes().size() >= 1; }, 10000));
    EXPECT_EQ(other.Texts(), (std::vector<std::string>{"Array 17, Objects: 1:10:2"}));
    EXPECT_EQ(saver.Texts(), (std::vector<std::string>{"Array 17, Objects: 1:10:2"}));
}

// A new object under an id that no walk reaches, or past the archive, is
// refused with the validation's answer, named with its sender, and neither
// stored nor pushed.
TEST_F(PushTest, ASaveUnderAReservedIdIsRefusedAndNamesItsSender)
{
    FakeClient& saver = Client(10);
    FakeClient& other = Client(11);
    ASSERT_EQ(other.Subscribe({PushCues}), (Bytes{0, 0}));
    std::string const refused = "Refused objects from " + std::string(saver.GetGuid().GetTextName(true).c_str()) +
                                ", which do not fit the arrays";
    // 0xFFFFFFFF cannot travel: it ends a map on the wire.
    for (Comm::ObjectId const id : {Comm::ObjectId(0xFFFFFFFE), Comm::ObjectId(Comm::Schema::DefaultArchiveSize)}) {
        SCOPED_TRACE(id);
        m_log->Clear();
        EXPECT_EQ(saver.Save({{PushCues, {{id, Ref(Stamped(7, 40, 1))}}}}), (Bytes{0, 7}));
        std::vector<std::string> const texts = m_log->Texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), refused), 1);
        std::set<unsigned int> ids;
        m_server->GetArray(PushCues)->GetObjectIds(ids);
        EXPECT_EQ(ids, (std::set<unsigned int>{1, 2}));
    }
    // The next save is the first the other client hears of.
    ASSERT_EQ(saver.Save({{PushCues, {{1, Ref(Stamped(7, 10, 2))}}}}), (Bytes{0, 0}));
    ASSERT_TRUE(testsupport::Eventually([&] { return other.Pushes().size() >= 1; }, 10000));
    EXPECT_EQ(other.Texts(), (std::vector<std::string>{"Array 17, Objects: 1:10:2"}));
}

// The saver is answered before the server announces the save or pushes it:
// a slot that waits for the saver's answer goes on, and the push comes after.
TEST_F(PushTest, TheSaverHasItsAnswerBeforeTheAnnouncementsAndThePushes)
{
    std::atomic<bool> answered{false};
    std::atomic<int> pushedAfterAnswer{-1};
    auto const joined = JoinClientsAtScopeEnd();
    FakeClient& saver = Client(10);
    FakeClient& other = Client(11, [&] { pushedAfterAnswer = answered.load() ? 1 : 0; });
    ASSERT_EQ(other.Subscribe({PushCues}), (Bytes{0, 0}));
    std::atomic<int> slotSawAnswer{-1};
    QMetaObject::Connection const saved = QObject::connect(
        &m_server->GetArrayManager(), &Comm::ArrayManager::objectsSaved, [&](SchemaObjectMap const&, Gut::Guid const&) {
            slotSawAnswer = testsupport::Eventually([&] { return answered.load(); }, 5000) ? 1 : 0;
        });
    EXPECT_EQ(saver.Save({{PushCues, {{1, Ref(Stamped(7, 10, 2))}}}}), (Bytes{0, 0}));
    answered = true;
    ASSERT_TRUE(testsupport::Eventually([&] { return other.Pushes().size() >= 1; }, 10000));
    QObject::disconnect(saved);
    EXPECT_EQ(slotSawAnswer.load(), 1);
    EXPECT_EQ(pushedAfterAnswer.load(), 1);
}

// A client that takes its push and does not answer holds up its own queue
// only: the others' pushes do not wait for it.
TEST_F(PushTest, AStoppedClientDelaysOnlyItsOwnPushes)
{
    constexpr std::size_t commits = 5;
    // Lowest in guid order, so that it would come first to every push.
    FakeClient& stopped = Client(10);
    std::atomic<std::size_t> stoppedHadWhenDone{commits + 1};
    FakeClient* stoppedPtr = &stopped;
    std::atomic<std::size_t> seen{0};
    auto const joined = JoinClientsAtScopeEnd();
    FakeClient& live = Client(11, [&] {
        if (seen.fetch_add(1) + 1 == commits)
            stoppedHadWhenDone = stoppedPtr->Pushes().size();
    });
    FakeClient& saver = Client(12);
    for (FakeClient* client : {&stopped, &live})
        ASSERT_EQ(client->Subscribe({PushCues}), (Bytes{0, 0}));
    stopped.Hold();
    for (std::uint32_t version = 2; version < 2 + commits; ++version)
        ASSERT_EQ(saver.Save({{PushCues, {{1, Ref(Stamped(int(version), 10, version))}}}}), (Bytes{0, 0}));

    ASSERT_TRUE(testsupport::Eventually([&] { return live.Pushes().size() >= commits; }, 20000));
    // The fake records a push before it sends its answer.
    EXPECT_TRUE(testsupport::Eventually([&] { return live.Answered() == commits; }, 10000)) << live.Answered();
    // Served one after another, the stopped client would have had every
    // push before the live one had its last.
    EXPECT_LT(stoppedHadWhenDone.load(), commits);
    EXPECT_EQ(stopped.Answered(), 0u);
    stopped.Release();
    ASSERT_TRUE(testsupport::Eventually([&] { return stopped.Pushes().size() >= commits; }, 20000));
    std::vector<std::string> want;
    for (std::uint32_t version = 2; version < 2 + commits; ++version)
        want.push_back("Array 17, Objects: 1:10:" + std::to_string(version));
    EXPECT_EQ(stopped.Texts(), want);
    EXPECT_EQ(live.Texts(), want);
}

// A client that takes its pushes and never answers keeps its subscription
// once its queue passes the bound, and the others go on; its queue holds
// nothing more, and once it goes on it is sent a resync, again until it
// fetches the arrays, which then hold every commit, and the pushes after
// its fetch come as before.
TEST_F(PushTest, AClientPastItsQueuesBoundIsSentToFetchItsArraysAgainUntilItDoes)
{
    constexpr std::uint32_t commits = 16;
    m_server->GetArrayManager().SetPushBound({6, 1024 * 1024});
    FakeClient& stalled = Client(10);
    FakeClient& live = Client(11);
    FakeClient& saver = Client(12);
    for (FakeClient* client : {&stalled, &live})
        ASSERT_EQ(client->Subscribe({PushCues}), (Bytes{0, 0}));
    stalled.Hold();
    // Faster than the stalled client's one push a second (its answer's
    // time-out), slow enough for the live one to answer each before the next.
    for (std::uint32_t version = 2; version < 2 + commits; ++version) {
        ASSERT_EQ(saver.Save({{PushCues, {{1, Ref(Stamped(int(version), 10, version))}}}}), (Bytes{0, 0}));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    ASSERT_TRUE(testsupport::Eventually([&] { return live.Pushes().size() >= commits; }, 20000));
    std::vector<std::string> want;
    for (std::uint32_t version = 2; version < 2 + commits; ++version)
        want.push_back("Array 17, Objects: 1:10:" + std::to_string(version));
    EXPECT_EQ(live.Texts(), want);
    EXPECT_EQ(Subscriptions().GetSubscription(stalled.GetGuid()), (Comm::Subscription{PushCues}));
    EXPECT_EQ(Subscriptions().GetSubscribers(PushCues), (Gut::GuidList{stalled.GetGuid(), live.GetGuid()}));
    std::string const emptied = "Emptied the push queue of " +
                                std::string(stalled.GetGuid().GetTextName(true).c_str()) +
                                ": its pushes passed the bound; it is sent to fetch its arrays again";
    std::vector<std::string> const texts = m_log->Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), emptied), 1);

    stalled.Release();
    auto const resyncs = [&] {
        std::vector<std::string> const seen = stalled.Texts();
        return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), ResyncText));
    };
    ASSERT_TRUE(testsupport::Eventually([&] { return resyncs() >= 1 && stalled.Answered() > 0; }, 20000));
    // Refused, but not followed by its fetches: sent again.
    std::size_t const refused = resyncs();
    ASSERT_TRUE(testsupport::Eventually([&] { return resyncs() > refused; }, 20000));
    // What its queue held when it passed the bound never went out.
    std::vector<std::string> const taken = stalled.Texts();
    auto const versions = std::count_if(taken.begin(), taken.end(), [](std::string const& text) {
        return text.rfind("Array 17, Objects: 1:10:", 0) == 0;
    });
    EXPECT_LT(static_cast<std::uint32_t>(versions), commits);

    Bytes const init = stalled.InitObjects({PushCues});
    testsupport::ByteStream in(init);
    std::uint16_t code = 0xFFFF;
    in >> code;
    SchemaObjectMap map;
    in >> map;
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(MapText(map), "Array 17, Objects: 1:10:" + std::to_string(1 + commits) + ", 2:11:1");
    // Once it fetched, no resync follows: one on its way may still come.
    std::size_t const fetched = resyncs();
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * Comm::PushQueues::RetryMs));
    EXPECT_LE(resyncs(), fetched + 1);
    std::size_t const before = stalled.Pushes().size();
    ASSERT_EQ(saver.Save({{PushCues, {{1, Ref(Stamped(1, 10, 2 + commits))}}}}), (Bytes{0, 0}));
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            std::vector<std::string> const seen = stalled.Texts();
            return seen.size() > before && seen.back() == "Array 17, Objects: 1:10:" + std::to_string(2 + commits);
        },
        20000));
    EXPECT_EQ(stalled.Texts().size(), before + 1);
}

namespace {

// The process's threads alive now whose name passes `counted`.
template <typename Counted>
std::size_t ThreadsNamed(Counted const& counted)
{
    std::size_t n = 0;
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        n += counted(name);
    }
    return n;
}

// The server's push workers, by the name their threads carry.
std::size_t PushThreads()
{
    return ThreadsNamed([](std::string const& name) { return name == "CommPush"; });
}

// Every thread of the process but the test's own.
std::size_t ServerThreads()
{
    return ThreadsNamed([](std::string const& name) { return name != TestThreadName; });
}

// What the server holds: its threads, the process's resident memory and
// its heap.
struct Footprint {
    std::size_t threads = 0;
    long long residentKiB = 0;
    std::size_t heapBytes = 0;

    static Footprint Now() { return {ServerThreads(), testsupport::ResidentKiB(), testsupport::HeldHeapBytes()}; }
    // Each within a tenth above `other`'s; resident memory only where no
    // sanitizer's quarantine keeps freed blocks resident.
    bool WithinATenthOf(Footprint const& other) const
    {
        return threads <= other.threads + other.threads / 10 && heapBytes <= other.heapBytes + other.heapBytes / 10 &&
               (testsupport::HeapUnderSanitizer() || residentKiB <= other.residentKiB + other.residentKiB / 10);
    }
    std::string Text() const
    {
        return std::to_string(threads) + " threads, " + std::to_string(residentKiB / 1024) + " MiB resident, " +
               std::to_string(heapBytes / 1024) + " KiB of heap";
    }
};

// The most of each that the server held while it lived.
class FootprintPeak {
public:
    FootprintPeak()
    {
        m_sampler = std::thread([this] {
            NameTestThread();
            for (int round = 0; round < 100000 && !m_stop; ++round) {
                Footprint const now = Footprint::Now();
                {
                    std::lock_guard<std::mutex> const hold(m_lock);
                    m_peak = {std::max(m_peak.threads, now.threads), std::max(m_peak.residentKiB, now.residentKiB),
                              std::max(m_peak.heapBytes, now.heapBytes)};
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~FootprintPeak() { Stop(); }
    Footprint Stop()
    {
        m_stop = true;
        if (m_sampler.joinable())
            m_sampler.join();
        std::lock_guard<std::mutex> const hold(m_lock);
        return m_peak;
    }

private:
    std::mutex m_lock;
    Footprint m_peak;
    std::atomic<bool> m_stop{false};
    std::thread m_sampler;
};

constexpr std::uint8_t FirstHostile = 100;
constexpr std::uint8_t Hostiles = 150;

} // namespace

// A client that refuses its resync and never fetches is sent it again after
// a wait that doubles each time, and no thread of the pool waits with it;
// once it takes a push, the resync it owes goes at once.
TEST_F(PushTest, AResyncRefusedAgainAndAgainWaitsLongerEachTimeWithNoThreadAndGoesOnceAPushIsTaken)
{
    using Clock = std::chrono::steady_clock;
    m_server->GetArrayManager().SetPushBound({2, 1024 * 1024});
    std::mutex lock;
    std::vector<Clock::time_point> arrivals;
    FakeClient& saver = Client(12);
    FakeClient& client = Client(10, [&] {
        std::lock_guard<std::mutex> const hold(lock);
        arrivals.push_back(Clock::now());
    });
    auto const _ = JoinClientsAtScopeEnd();
    ASSERT_EQ(client.Subscribe({PushCues}), (Bytes{0, 0}));
    // Past its bound while its first push waits for its answer.
    client.Hold();
    for (std::uint32_t version = 2; version < 7; ++version)
        ASSERT_EQ(saver.Save({{PushCues, {{1, Ref(Stamped(int(version), 10, version))}}}}), (Bytes{0, 0}));
    client.Release();
    // The arrival of each resync since the last push of a commit it took.
    auto const resyncs = [&] {
        std::vector<Bytes> const pushes = client.Pushes();
        std::lock_guard<std::mutex> const hold(lock);
        std::vector<Clock::time_point> times;
        for (std::size_t i = 0; i < std::min(pushes.size(), arrivals.size()); ++i) {
            if (!IsResync(pushes[i]))
                times.clear();
            else
                times.push_back(arrivals[i]);
        }
        return times;
    };
    bool idle = false;
    auto const end = Clock::now() + std::chrono::seconds(40);
    while (resyncs().size() < 4 && Clock::now() < end) {
        idle = idle || (resyncs().size() == 3 && PushThreads() == 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<Clock::time_point> const times = resyncs();
    ASSERT_GE(times.size(), 4u);
    // Each wait is at least its back-off, however loaded the machine.
    auto const ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    std::vector<long> const gaps = {long(ms(times[1] - times[0])), long(ms(times[2] - times[1])),
                                    long(ms(times[3] - times[2]))};
    EXPECT_GE(gaps[0], long{Comm::PushQueues::RetryMs});
    EXPECT_GE(gaps[1], long{2 * Comm::PushQueues::RetryMs});
    EXPECT_GE(gaps[2], long{4 * Comm::PushQueues::RetryMs});
    EXPECT_TRUE(idle) << "a thread of the pool waited with the retry";
    EXPECT_EQ(Subscriptions().GetSubscription(client.GetGuid()), (Comm::Subscription{PushCues}));

    // Its next retry is 8 s away: a push it takes sends the resync now.
    std::size_t const before = client.Pushes().size();
    ASSERT_EQ(saver.Save({{PushCues, {{1, Ref(Stamped(7, 10, 7))}}}}), (Bytes{0, 0}));
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            std::vector<Bytes> const pushes = client.Pushes();
            return pushes.size() >= before + 2 && !IsResync(pushes[before]) && IsResync(pushes[before + 1]);
        },
        20000, 10));
    {
        std::lock_guard<std::mutex> const hold(lock);
        EXPECT_LT(ms(arrivals[before + 1] - arrivals[before]), long{4 * Comm::PushQueues::RetryMs});
    }
    std::cout << "[ figures  ] resync waits " << gaps[0] << ", " << gaps[1] << ", " << gaps[2] << " ms" << std::endl;
}

// 150 peers that take a push, never answer and subscribe again and again:
// the pool's threads serve them all, each keeps its subscription and is
// sent its resyncs, and the healthy client's pushes go on. The server's
// threads, resident memory and heap stay within a tenth of what the same
// commits cost it while the peers were on the LAN and did nothing, and
// within 10 s of their leaving they are back where they were before either
// run. The process holds the LAN framework's and the fake peers' state
// beside the queues; the peers' own threads are not counted.
TEST_F(PushTest, PeersThatNeverAnswerAndSubscribeAgainAndAgainCostNoMoreThanARunWithoutThemAndLeaveNothingBehind)
{
    constexpr std::uint32_t commits = 40;
    m_server->GetArrayManager().SetPushBound({6, 1024 * 1024});
    FakeClient& saver = Client(12);
    FakeClient& healthy = Client(11, {}, false);
    ASSERT_EQ(healthy.Subscribe({PushCues}), (Bytes{0, 0}));
    std::vector<std::unique_ptr<FakeClient>> hostiles;
    for (std::uint8_t i = 0; i < Hostiles; ++i) {
        hostiles.push_back(
            std::make_unique<FakeClient>(FirstHostile + i, m_address, std::function<void()>(), false, true));
        ASSERT_EQ(hostiles.back()->Subscribe({}), (Bytes{0, 0}));
    }
    // The peers are on the LAN for the measure of the start and both runs,
    // as the framework keeps a receiver for each: what differs is what they do.
    ASSERT_EQ(saver.Save({{PushCues, {{1, Ref(Stamped(1, 10, 2))}}}}), (Bytes{0, 0}));
    ASSERT_TRUE(testsupport::Eventually([&] { return healthy.Taken() >= 1 && PushThreads() == 0; }, 20000));
    Footprint const start = Footprint::Now();

    // Far slower than a stalled peer's one push a second (its answer's
    // time-out), so that the healthy client stays inside the bound however
    // loaded the machine.
    std::uint32_t version = 3;
    auto const run = [&] {
        FootprintPeak peak;
        std::size_t const before = healthy.Taken();
        for (std::uint32_t commit = 0; commit < commits; ++commit, ++version) {
            EXPECT_EQ(saver.Save({{PushCues, {{1, Ref(Stamped(1, 10, version))}}}}), (Bytes{0, 0}));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(testsupport::Eventually([&] { return healthy.Taken() >= before + commits; }, 30000));
        return peak.Stop();
    };
    Footprint const quiet = run();

    for (auto& hostile : hostiles)
        ASSERT_EQ(hostile->Subscribe({PushCues}), (Bytes{0, 0}));
    std::atomic<bool> done{false};
    std::atomic<std::size_t> resubscribed{0};
    std::atomic<std::size_t> mostThreads{0};
    std::thread again([&] {
        NameTestThread();
        for (int round = 0; round < 10000 && !done.load(); ++round) {
            for (auto& hostile : hostiles)
                if (hostile->Subscribe({PushCues}) == Bytes{0, 0})
                    resubscribed.fetch_add(1);
            mostThreads = std::max(mostThreads.load(), PushThreads());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    Footprint const attacked = run();
    EXPECT_EQ(Subscriptions().GetSubscription(healthy.GetGuid()), (Comm::Subscription{PushCues}));
    done = true;
    again.join();
    EXPECT_GT(resubscribed.load(), 0u);
    // However often each came back, the pool serves them all.
    EXPECT_LE(mostThreads.load(), std::size_t{Comm::PushQueues::PoolThreads});
    EXPECT_TRUE(attacked.WithinATenthOf(quiet))
        << attacked.Text() << " at most beside them, " << quiet.Text() << " without them";
    // Each took its first push and then a resync at least.
    for (auto& hostile : hostiles) {
        EXPECT_EQ(Subscriptions().GetSubscription(hostile->GetGuid()), (Comm::Subscription{PushCues}));
        EXPECT_GE(hostile->Taken(), 2u);
    }

    // They leave without a word; their workers end after their last push,
    // and what the workers' stream buffers took goes back as they end.
    hostiles.clear();
    auto const left = std::chrono::steady_clock::now();
    bool const back = testsupport::Eventually([&] { return Footprint::Now().WithinATenthOf(start); }, 10000);
    Footprint const end = Footprint::Now();
    EXPECT_TRUE(back) << end.Text() << " 10 s after they left, " << start.Text() << " at the start";
    std::cout << "[ figures  ] push workers at most " << mostThreads.load() << " for " << int{Hostiles}
              << " peers resubscribed " << resubscribed.load() << " times; at most " << quiet.Text()
              << " without them, " << attacked.Text() << " beside them; " << start.Text() << " at the start, "
              << end.Text() << " "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - left).count()
              << " ms after they left" << std::endl;
}

// 64 subscribers that stall, half taking their pushes and never answering
// and half reading nothing, beside a healthy one: the pool's threads stay at
// its size all along, and the healthy client's pushes come far sooner after
// the saver's answers than a stalled one's time-out, though each stalled
// client has a push on its way the whole time.
TEST_F(PushTest, SixtyFourStalledSubscribersHoldNoThreadAndDelayNoHealthyPush)
{
    constexpr std::uint32_t commits = 40;
    constexpr std::uint8_t stalledCount = 64;
    // None is dropped: each stays stalled to the end.
    m_server->GetArrayManager().SetPushBound({commits + 1, std::size_t{1} << 30});
    FakeClient& saver = Client(12);
    PushTimes times;
    auto const joined = JoinClientsAtScopeEnd();
    FakeClient& healthy = TimedClient(times);
    std::vector<FakeClient*> stalled;
    for (std::uint8_t i = 0; i < stalledCount; ++i) {
        FakeClient& client = Client(FirstHostile + i, {}, false);
        ASSERT_EQ(client.Subscribe({PushCues}), (Bytes{0, 0}));
        if (i % 2)
            client.Deafen();
        else
            client.Hold();
        stalled.push_back(&client);
    }
    std::atomic<bool> done{false};
    std::atomic<std::size_t> mostThreads{0};
    std::thread sampler([&] {
        for (int round = 0; round < 20000 && !done.load(); ++round) {
            mostThreads = std::max(mostThreads.load(), PushThreads());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Also where an assertion ends the test early.
    struct Joined {
        std::atomic<bool>& done;
        std::thread& sampler;
        ~Joined()
        {
            done = true;
            sampler.join();
        }
    } const joinedSampler{done, sampler};
    // Pushes of about 100 KB, and a first one of 8 MB: more than the system
    // takes in for a connection that is never read.
    QString const text(5000, QChar(u'n'));
    QString const large(400000, QChar(u'n'));
    for (std::uint32_t commit = 0; commit < commits; ++commit) {
        Comm::ObjectMap notes;
        for (std::uint32_t n = 0; n < 10; ++n) {
            Comm::ObjectId const id = 1000 + commit * 10 + n;
            auto* note = new Note;
            note->text = commit ? text : large;
            note->SetSequence(id);
            note->SetVersion(1);
            notes.emplace(id, Ref(note));
        }
        ASSERT_EQ(saver.Save({{PushCues, notes}}), (Bytes{0, 0}));
        times.Answered();
        // The small pushes are timed from behind the large one, which the
        // healthy client answers before it takes the next.
        if (commit == 0) {
            ASSERT_TRUE(testsupport::Eventually([&] { return healthy.Taken() >= 1; }, 30000));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(testsupport::Eventually([&] { return healthy.Taken() >= commits; }, 30000));
    // The large push, which every subscriber takes at once, is timed apart.
    ASSERT_EQ(times.ArrivedCount(), commits);
    std::vector<double> delays = times.Delays();
    double const largeDelay = delays.front();
    delays.erase(delays.begin());
    std::sort(delays.begin(), delays.end());
    double const p99 = delays[delays.size() * 99 / 100];
    std::vector<std::string> const texts = m_log->Texts();
    auto const failures = [&](char const* what, std::size_t from) {
        std::size_t n = 0;
        for (std::size_t i = from; i < stalled.size(); i += 2)
            n += std::count(texts.begin(), texts.end(),
                            what + std::string(stalled[i]->GetGuid().GetTextName(true).c_str()));
        return n;
    };
    std::size_t const unanswered = failures("Receive failure from ", 0);
    std::size_t const unsent = failures("Send failure to ", 1);
    std::cout << "[ figures  ] push threads at most " << mostThreads.load() << " beside " << int{stalledCount}
              << " stalled subscribers; healthy push p99 " << p99 << " ms, its 8 MB push " << largeDelay << " ms; "
              << unanswered << " pushes unanswered, " << unsent << " never sent whole" << std::endl;
    EXPECT_LE(mostThreads.load(), std::size_t{Comm::PushQueues::PoolThreads});
    // A push that waited for a stalled client would wait out its time-out (1 s).
    EXPECT_LT(p99, 250.0);
    // Both kinds of stall held their pushes to their time-outs.
    EXPECT_GE(unanswered, stalled.size() / 2);
    EXPECT_GE(unsent, stalled.size() / 2);
    for (FakeClient* client : stalled)
        client->Release();
}

namespace {

// The most the server's process held and the healthy client's push delays
// while a saver made its commits.
struct LoadFigures {
    std::size_t peakBytes = 0;
    double p99Ms = 0;
    std::size_t commits = 0;
};

// Samples the heap until it goes.
class HeapPeak {
public:
    HeapPeak() : m_peak(testsupport::HeldHeapBytes())
    {
        m_sampler = std::thread([this] {
            while (!m_stop) {
                std::size_t const now = testsupport::HeldHeapBytes();
                std::size_t seen = m_peak.load();
                while (now > seen && !m_peak.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~HeapPeak()
    {
        m_stop = true;
        m_sampler.join();
    }
    std::size_t Peak() const { return m_peak.load(); }

private:
    std::atomic<std::size_t> m_peak;
    std::atomic<bool> m_stop{false};
    std::thread m_sampler;
};

constexpr std::uint32_t LoadCommits = 300;
constexpr std::uint32_t NotesPerCommit = 20;

} // namespace

// Ten subscribers that take a push and never answer, and twenty peers that
// flood the server with Subscribe frames, beside a healthy client: the
// server holds less than twice what the same commits cost it without them,
// and the healthy client's pushes do not wait for the stalled ones.
TEST_F(PushTest, StalledSubscribersAndASubscribeFloodCostTheServerBoundedMemory)
{
    FakeClient& saver = Client(12);
    PushTimes times;
    auto const joined = JoinClientsAtScopeEnd();
    FakeClient& healthy = TimedClient(times);
    QString const text(2000, QChar(u'n'));

    // The commits of new notes from `first` on, then their removal.
    auto const load = [&](Comm::ObjectId first) {
        times.Clear();
        std::size_t const before = healthy.Taken();
        LoadFigures figures;
        {
            HeapPeak const peak;
            for (std::uint32_t commit = 0; commit < LoadCommits; ++commit) {
                Comm::ObjectMap notes;
                for (std::uint32_t n = 0; n < NotesPerCommit; ++n) {
                    auto* note = new Note;
                    note->text = text;
                    note->SetSequence(first + commit * NotesPerCommit + n);
                    note->SetVersion(1);
                    notes.emplace(first + commit * NotesPerCommit + n, Ref(note));
                }
                if (saver.Save({{PushCues, notes}}) != Bytes{0, 0})
                    break;
                times.Answered();
                ++figures.commits;
            }
            EXPECT_TRUE(testsupport::Eventually([&] { return healthy.Taken() >= before + figures.commits; }, 30000));
            figures.peakBytes = peak.Peak();
        }
        std::vector<double> delays = times.Delays();
        std::sort(delays.begin(), delays.end());
        if (!delays.empty())
            figures.p99Ms = delays[std::min(delays.size() - 1, delays.size() * 99 / 100)];
        Comm::ObjectMap removed;
        for (std::uint32_t id = first; id < first + figures.commits * NotesPerCommit; ++id)
            removed[id].SetDeleted();
        EXPECT_EQ(saver.Save({{PushCues, removed}}), (Bytes{0, 0}));
        EXPECT_TRUE(testsupport::Eventually([&] { return healthy.Taken() >= before + figures.commits + 1; }, 30000));
        return figures;
    };

    // The thirty peers are on the LAN and connected for both runs, as the
    // framework keeps a receiver for each: what differs is what they do.
    std::vector<FakeClient*> stalled;
    for (std::uint8_t index = 20; index < 30; ++index)
        stalled.push_back(&Client(index, {}, false));
    std::vector<FakeClient*> flooders;
    for (std::uint8_t index = 40; index < 60; ++index)
        flooders.push_back(&Client(index, {}, false));
    for (std::vector<FakeClient*> const* peers : {&stalled, &flooders})
        for (FakeClient* peer : *peers)
            ASSERT_EQ(peer->Subscribe({}), (Bytes{0, 0}));

    LoadFigures const alone = load(100000);
    ASSERT_EQ(alone.commits, LoadCommits);

    for (FakeClient* client : stalled) {
        ASSERT_EQ(client->Subscribe({PushCues}), (Bytes{0, 0}));
        client->Hold();
    }
    // 20 peers, 19.2 MB: a known array over and over, and arrays that do not exist.
    std::atomic<int> floodAnswers{0};
    std::vector<std::thread> floods;
    for (FakeClient* flooder : flooders)
        floods.emplace_back([flooder, &floodAnswers] {
            for (std::uint32_t frame = 0; frame < 8; ++frame) {
                testsupport::ByteStream ids;
                for (std::uint32_t i = 0; i < 30000; ++i)
                    ids << (frame % 2 ? PushPages : 1000 + i);
                ids << static_cast<std::uint32_t>(0xFFFFFFFF);
                Bytes const answer = flooder->Request(
                    Concat({{0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 1, 0, 1}, ids.Bytes()}));
                if (answer == (frame % 2 ? Bytes{0, 0} : Bytes{0, 2}))
                    floodAnswers.fetch_add(1);
            }
        });
    LoadFigures const burdened = load(200000);
    for (std::thread& flood : floods)
        flood.join();
    for (FakeClient* client : stalled)
        client->Release();

    std::cout << "[ figures  ] heap at most " << alone.peakBytes / 1024 << " KiB alone, " << burdened.peakBytes / 1024
              << " KiB with 10 stalled subscribers and 20 flooding peers; healthy push p99 " << alone.p99Ms
              << " ms alone, " << burdened.p99Ms << " ms beside them" << std::endl;
    ASSERT_EQ(burdened.commits, LoadCommits);
    EXPECT_EQ(floodAnswers.load(), 20 * 8);
    EXPECT_LT(burdened.peakBytes, 2 * alone.peakBytes);
    // A push that waited behind a stalled client would wait out its answer's
    // time-out (1 s); the figures above give the delay itself, which a loaded
    // machine's scheduling sets beside the flood.
    EXPECT_LT(burdened.p99Ms, 250.0);
    // The stalled clients keep theirs; each flooder holds the one array it named that exists.
    for (FakeClient* client : stalled)
        EXPECT_EQ(Subscriptions().GetSubscription(client->GetGuid()), (Comm::Subscription{PushCues}));
    for (FakeClient* client : flooders)
        EXPECT_EQ(Subscriptions().GetSubscription(client->GetGuid()), (Comm::Subscription{PushPages}));
}

} // namespace
} // namespace commtest
