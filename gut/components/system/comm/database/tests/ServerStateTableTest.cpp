#include "system/comm/database/comm_discovery_message.h"
#include "system/comm/database/comm_state_manager.h"

#include "task/progress/NullProgress.h"
#include "testsupport/comm/DiscoveryHub.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/HexBytes.h"
#include "testsupport/system/MessageStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Comm::Database;
using Comm::StateManager;
using Hub = testsupport::DiscoveryHub;
using Change = std::tuple<Gut::Guid, Gut::Guid, Gut::Guid, bool>;
namespace D = Comm::Discovery;

// One database on a node of the hub, with what it announced.
struct Member {
    Member(Hub& hub, Gut::NodeType type, std::uint32_t index, bool server)
        : node(hub.Add(type, index)), database(new testsupport::MemoryDatabase(7, server))
    {
        node.Attach(*database);
        QObject::connect(database.get(), &Database::serverChanged,
                         [this](Gut::Guid const& n, Gut::Guid const& from, Gut::Guid const& to, bool orderly) {
                             changes.emplace_back(n, from, to, orderly);
                         });
        QObject::connect(database.get(), &Database::instanceChanged,
                         [this](Gut::Guid const& n) { instances.push_back(n); });
    }
    Gut::Guid Guid() const { return node.Self(); }
    StateManager& State() const { return database->GetStateManager(); }

    Hub::Node& node;
    qor::counted_ref<testsupport::MemoryDatabase> database;
    std::vector<Change> changes;
    std::vector<Gut::Guid> instances;
};

class ServerStateTableTest : public ::testing::Test {
protected:
    std::size_t Count(std::string const& text) const
    {
        std::vector<std::string> const texts = m_log->Texts();
        return static_cast<std::size_t>(std::count_if(
            texts.begin(), texts.end(), [&](std::string const& t) { return t.find(text) != std::string::npos; }));
    }
    // A datagram from `from` straight into the member's database, as its
    // receive thread would hand it over.
    static void Inject(Member& to, Gut::Guid const& from, std::function<void(qor::ostream&)> const& write)
    {
        testsupport::ByteStream bytes;
        bytes << static_cast<std::uint16_t>(0) << std::uint32_t(0);
        write(bytes);
        testsupport::MessageStream stream(bytes.Bytes());
        to.database->HandleMessage(stream, from);
    }
    static void Advertise(Member& to, Gut::Guid const& from, std::uint32_t cluster, std::uint32_t instance = 5,
                          bool clients = true)
    {
        Inject(to, from, [&](qor::ostream& s) {
            D::WriteAdvertise(s, D::Advertise{clients, instance, cluster, L"Show"});
        });
    }
    static void Shutdown(Member& to, Gut::Guid const& from)
    {
        Inject(to, from, [](qor::ostream& s) { D::WriteCommand(s, D::ShutdownCommand); });
    }
    // Opens a server and lets it tell the group that it takes clients.
    static void OpenServer(Hub& hub, Member& server)
    {
        ASSERT_TRUE(server.database->Open(Task::NullProgress));
        server.State().EnableClientAdvertise();
        hub.Deliver();
    }
    // The same for a backup, whose subscriptions would sync from the active
    // server over TCP, which the hub does not carry: its state manager alone.
    static void OpenBackup(Hub& hub, Member& server)
    {
        ASSERT_TRUE(server.database->OpenState(Task::NullProgress));
        server.State().EnableClientAdvertise();
        hub.Deliver();
    }

    // The active server, its backup and a client of their instance.
    static void OpenInstance(Hub& hub, Member& active, Member& backup, Member& client)
    {
        OpenServer(hub, active);
        OpenBackup(hub, backup);
        ASSERT_TRUE(client.database->Open(Task::NullProgress));
    }

    // First, so that the databases go before their LAN.
    Hub m_hub;
    qor::counted_ref<Database> m_contexts{new testsupport::MemoryDatabase(0, false)};
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"ServerStateTableTest"};
    testsupport::ScopedLogMasks m_masks{{{"Comm", Os::Log::All},
                                         {"Comm.StateManager", Os::Log::All},
                                         {"Comm.StateManager.Advertise", Os::Log::All},
                                         {"Comm.StateManager.Discover", Os::Log::All},
                                         {"Comm.StateManager.ServerState", Os::Log::All},
                                         {"Comm.StateManager.Initialize", Os::Log::All}}};
};

// A client's view of the servers after each sequence of what it heard, on
// the table alone: the active server, the usable ones and the changes.
TEST_F(ServerStateTableTest, TheActiveServerIsTheLowestUsableCluster)
{
    Gut::Guid const a(2, 1, Gut::DeviceId());
    Gut::Guid const b(2, 2, Gut::DeviceId());
    enum Op {
        Adv,
        Down,
        Up,
        Shut
    };
    struct Step {
        Op op;
        Gut::Guid from;
        std::uint32_t cluster = 0;
        std::uint32_t instance = 5;
        bool clients = true;
    };
    struct Case {
        char const* name;
        std::vector<Step> steps;
        Gut::GuidList servers;
        std::vector<Change> changes;
        std::size_t instances = 0;
    };
    Gut::Guid const none;
    Gut::Guid const c(3, 9, Gut::DeviceId());
    Case const cases[] = {
        {"lowest cluster wins", {{Adv, a, 1}, {Adv, b, 0}}, {b, a}, {{c, none, a, true}, {c, none, b, true}}},
        {"another instance is not usable",
         {{Adv, a, 0}, {Adv, b, 1, 6}},
         {a},
         {{c, none, a, true}, {c, none, b, true}},
         1},
        {"a claimed cluster keeps its first claimant", {{Adv, a, 0}, {Adv, b, 0}}, {a}, {{c, none, a, true}}},
        {"an advertise of instance 0 is dropped", {{Adv, a, 0, 0}}, {}, {}},
        {"a client ignores servers that take no clients", {{Adv, a, 0, 5, false}}, {}, {}},
        {"a server that restarts under another cluster leaves no entry",
         {{Adv, a, 2}, {Adv, a, 5}},
         {a},
         {{c, none, a, true}, {c, none, a, true}}},
        {"an advertise of a server that is up changes nothing", {{Adv, a, 0}, {Adv, a, 0}}, {a}, {{c, none, a, true}}},
        {"a backup that goes is no change",
         {{Adv, a, 0}, {Adv, b, 1}, {Down, b}},
         {a},
         {{c, none, a, true}, {c, none, b, true}}},
        {"the active server lost passes the role on",
         {{Adv, a, 0}, {Adv, b, 1}, {Down, a}},
         {b},
         {{c, none, a, true}, {c, none, b, true}, {c, a, b, false}}},
        {"a returning server stays ineligible while another is active",
         {{Adv, a, 0}, {Adv, b, 1}, {Down, a}, {Up, a}, {Adv, a, 0}},
         {b},
         {{c, none, a, true}, {c, none, b, true}, {c, a, b, false}, {c, none, a, true}}},
        {"the only server left, up but ineligible, is made eligible again",
         {{Adv, a, 0}, {Adv, b, 1}, {Down, a}, {Up, a}, {Adv, a, 0}, {Shut, b}},
         {a},
         {{c, none, a, true}, {c, none, b, true}, {c, a, b, false}, {c, none, a, true}, {c, b, a, true}}},
        {"the last server shut down leaves none",
         {{Adv, a, 0}, {Shut, a}},
         {},
         {{c, none, a, true}, {c, a, none, true}}},
        {"a server lost with none behind it leaves none",
         {{Adv, a, 0}, {Down, a}},
         {},
         {{c, none, a, true}, {c, a, none, false}}},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        Hub hub;
        Member client(hub, 3, 9, false);
        Hub::Node& nodeA = hub.Add(2, 1);
        Hub::Node& nodeB = hub.Add(2, 2);
        client.node.Register(client.State(), StateManager::EventMask);
        for (Step const& step : k.steps) {
            Hub::Node& from = step.from == a ? nodeA : nodeB;
            switch (step.op) {
            case Adv:
                Advertise(client, step.from, step.cluster, step.instance, step.clients);
                break;
            case Down:
                hub.Down(from);
                break;
            case Up:
                hub.Up(from);
                break;
            case Shut:
                Shutdown(client, step.from);
                break;
            }
        }
        EXPECT_EQ(client.State().GetServerIds(), k.servers);
        EXPECT_EQ(client.State().GetServerId(), k.servers.empty() ? none : k.servers.front());
        EXPECT_EQ(client.changes, k.changes);
        EXPECT_EQ(client.instances.size(), k.instances);
    }
}

TEST_F(ServerStateTableTest, TheActiveServerLostIsTheLastKnownAddressAndTheChangeIsAnnounced)
{
    Member client(m_hub, 3, 9, false);
    Hub::Node& a = m_hub.Add(2, 1);
    Hub::Node& b = m_hub.Add(2, 2);
    client.node.Register(client.State(), StateManager::EventMask);
    Advertise(client, a.Self(), 0);
    Advertise(client, b.Self(), 1);
    m_hub.ClearSent();
    m_hub.Down(b);
    EXPECT_EQ(client.State().GetLastKnownServerIp(), 0u);
    EXPECT_TRUE(m_hub.Sent().empty());
    m_hub.Down(a);
    EXPECT_EQ(client.State().GetLastKnownServerIp(), a.GetAddress().GetHostIp());
    std::vector<Hub::Datagram> const ids = m_hub.Sent(D::ServerIdCommand);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].to, client.node.Group());
    testsupport::ByteStream payload(ids[0].Payload());
    D::ServerId announced;
    ASSERT_TRUE(D::ReadServerId(payload, announced));
    EXPECT_EQ(announced, (D::ServerId{Gut::Guid(), false}));
    EXPECT_EQ(Count(a.Self().GetTextName(true).c_str() + std::string(" is down")), 1u);
    EXPECT_EQ(Count("Changing active server from " + std::string(a.Self().GetTextName(true).c_str())), 1u);
}

// Conflicts are announced like every other change: after the lock, so that a
// receiver on another thread may ask the table meanwhile.
TEST_F(ServerStateTableTest, AClaimedClusterIsAnnouncedAfterTheLockWhileNoServerIsActive)
{
    Member client(m_hub, 3, 9, false);
    Gut::Guid const a(2, 1, Gut::DeviceId());
    Gut::Guid const b(2, 2, Gut::DeviceId());
    Advertise(client, a, 0, 5);
    // Of another instance: recorded, but not usable.
    Advertise(client, a, 0, 6);
    ASSERT_FALSE(client.State().GetServerId().IsValid());
    // Asked from another thread while the change is told; joined after, so
    // that a lock still held fails the test instead of hanging it.
    std::thread asker;
    std::future_status answered = std::future_status::deferred;
    QObject::connect(client.database.get(), &Database::serverChanged, [&](auto const&, auto const&, auto const&, bool) {
        std::promise<void> done;
        std::future<void> answer = done.get_future();
        asker = std::thread([&client, done = std::move(done)]() mutable {
            client.State().GetServerId();
            done.set_value();
        });
        answered = answer.wait_for(std::chrono::seconds(5));
    });
    Advertise(client, b, 0, 5);
    asker.join();
    EXPECT_EQ(answered, std::future_status::ready);
    EXPECT_EQ(Count("Cluster ID 0 sent by " + std::string(b.GetTextName(true).c_str()) + " is already claimed by " +
                    a.GetTextName(true).c_str()),
              1u);
    ASSERT_FALSE(client.changes.empty());
    EXPECT_EQ(client.changes.back(), Change(client.Guid(), Gut::Guid(), b, false));
}

TEST_F(ServerStateTableTest, ANodesServerChangeIsToldFromItsSecondAnnouncement)
{
    Member client(m_hub, 3, 9, false);
    Gut::Guid const node(3, 4, Gut::DeviceId());
    Gut::Guid const x(2, 1, Gut::DeviceId());
    Gut::Guid const y(2, 2, Gut::DeviceId());
    auto announce = [&](Gut::Guid const& server, bool orderly) {
        Inject(client, node, [&](qor::ostream& s) { D::WriteServerId(s, D::ServerId{server, orderly}); });
    };
    announce(Gut::Guid(), true);
    announce(x, true);
    EXPECT_TRUE(client.changes.empty());
    EXPECT_EQ(client.State().GetServerId(node), x);
    announce(y, false);
    EXPECT_EQ(client.changes, std::vector<Change>{Change(node, x, y, false)});
    // This node answers from its table, not from what it announced.
    EXPECT_EQ(client.State().GetServerId(client.Guid()), Gut::Guid());
}

// A node not heard from is asked, at its address only when it has one.
TEST_F(ServerStateTableTest, ANodeWithoutAnAddressIsNotAskedForItsServer)
{
    Member client(m_hub, 3, 9, false);
    Hub::Node& known = m_hub.Add(3, 4);
    Gut::Guid const stranger(3, 5, Gut::DeviceId());
    EXPECT_FALSE(client.State().GetServerId(known.Self()).IsValid());
    EXPECT_FALSE(client.State().GetServerId(stranger).IsValid());
    std::vector<Hub::Datagram> const asked = m_hub.Sent(D::ReqServerIdCommand);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].to, known.GetAddress());
    EXPECT_EQ(Count("No valid UDP address for " + std::string(stranger.GetTextName(true).c_str())), 1u);
}

// Discovery at start-up: five Discovers to the group 100 ms apart on the
// LAN's clock; a client that heard of no server fails after them.
TEST_F(ServerStateTableTest, AClientWithoutAServerFailsAfterItsDiscoveryRounds)
{
    Member client(m_hub, 3, 9, false);
    Os::ClockMs const start = m_hub.clock.Monotonic().Now();
    EXPECT_FALSE(client.database->Open(Task::NullProgress));
    EXPECT_EQ(m_hub.clock.Monotonic().Now() - start, 500u);
    std::vector<Hub::Datagram> const sent = m_hub.Sent();
    ASSERT_EQ(sent.size(), 5u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].Command(), D::DiscoverCommand);
        EXPECT_EQ(sent[i].to, client.node.Group());
        EXPECT_EQ(sent[i].at - start, 100 * i);
    }
    // The state manager's route below database 7, then the command.
    EXPECT_EQ(sent[0].bytes, testsupport::HexBytes("00 00 00 00 00 07 00 00 00 00 00 00 00 01"));
    EXPECT_FALSE(client.State().IsInitialized());
    EXPECT_FALSE(client.node.IsHandlerRegistered());
    EXPECT_EQ(Count("No server discovered"), 1u);
}

// A server alone starts an instance stamped with the clock, never 0.
TEST_F(ServerStateTableTest, AServerAloneStartsAnInstanceThatIsNeverZero)
{
    Member server(m_hub, 2, 1, true);
    m_hub.clock.AdvanceToStamp(0xFFFFFFFFu - 499);
    ASSERT_TRUE(server.State().Initialize(Task::NullProgress));
    EXPECT_EQ(server.State().GetInstanceId(), 1u);
    EXPECT_EQ(server.State().GetClusterId(), 0u);
    EXPECT_EQ(server.State().GetServerId(), server.Guid());
    std::vector<Hub::Datagram> const sent = m_hub.Sent();
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[5].Command(), D::ServerIdCommand);
    testsupport::ByteStream payload(sent[5].Payload());
    D::ServerId announced;
    ASSERT_TRUE(D::ReadServerId(payload, announced));
    EXPECT_EQ(announced, (D::ServerId{server.Guid(), true}));
    EXPECT_EQ(sent[6].Command(), D::ReqServerIdCommand);
    m_hub.ClearSent();
    // A database that is not open yet takes no clients: it advertises nothing.
    Member client(m_hub, 3, 9, false);
    EXPECT_FALSE(client.database->Open(Task::NullProgress));
    EXPECT_EQ(Count("Discover request ignored, Database not opened yet"), 5u);
}

// Two nodes on the hub: the client finds the open server, adopts its
// instance and name, and announces it.
TEST_F(ServerStateTableTest, AClientFindsTheOpenServer)
{
    Member server(m_hub, 2, 1, true);
    server.database->SetName(L"Show");
    OpenServer(m_hub, server);
    Member client(m_hub, 3, 9, false);
    ASSERT_TRUE(client.database->Open(Task::NullProgress));
    EXPECT_EQ(client.State().GetServerId(), server.Guid());
    EXPECT_EQ(client.State().GetInstanceId(), server.State().GetInstanceId());
    EXPECT_EQ(client.database->GetName(), std::wstring(L"Show"));
    EXPECT_EQ(client.changes, std::vector<Change>{Change(client.Guid(), Gut::Guid(), server.Guid(), true)});
    // The server heard which server the client uses.
    m_hub.Deliver();
    EXPECT_EQ(server.State().GetServerId(client.Guid()), server.Guid());
}

// Three nodes: the backup joins after the first, the active server leaves
// the LAN, comes back, is probed and found ineligible, and takes over again
// when the backup shuts down.
TEST_F(ServerStateTableTest, TheServersOfAnInstanceFailOverAndBack)
{
    Member first(m_hub, 2, 1, true);
    OpenServer(m_hub, first);
    Member second(m_hub, 2, 2, true);
    OpenBackup(m_hub, second);
    EXPECT_EQ(second.State().GetClusterId(), 1u);
    EXPECT_EQ(second.State().GetInstanceId(), first.State().GetInstanceId());
    Member client(m_hub, 3, 9, false);
    ASSERT_TRUE(client.database->Open(Task::NullProgress));
    EXPECT_EQ(client.State().GetServerIds(), (Gut::GuidList{first.Guid(), second.Guid()}));

    m_hub.Down(first.node);
    EXPECT_EQ(client.State().GetServerId(), second.Guid());
    EXPECT_EQ(client.database->GetLastKnownServerIp(), first.node.GetAddress().GetHostIp());
    m_hub.Deliver();
    // The backup announced the server it uses now.
    EXPECT_EQ(client.database->GetServerId(second.Guid()), second.Guid());
    EXPECT_EQ(second.State().GetServerId(), second.Guid());

    m_hub.ClearSent();
    m_hub.Up(first.node);
    // Probed once a second until it answers.
    m_hub.clock.Advance(StateManager::ProbePeriod);
    ASSERT_TRUE(testsupport::Eventually([&] { return m_hub.Sent(D::DiscoverCommand).size() >= 2; }, 5000, 5));
    for (Hub::Datagram const& probe : m_hub.Sent(D::DiscoverCommand))
        EXPECT_EQ(probe.to, first.node.GetAddress());
    m_hub.Deliver();
    EXPECT_EQ(client.State().GetServerId(), second.Guid());
    EXPECT_EQ(client.State().GetServerTable().at(0).eligible, false);
    EXPECT_TRUE(client.State().GetServerTable().at(0).up);

    // The old server, which never heard the backup go, gave the role up
    // when the backup answered its claim.
    EXPECT_EQ(first.State().GetServerId(), second.Guid());

    second.database->Close(Task::NullProgress);
    m_hub.Deliver();
    EXPECT_EQ(client.State().GetServerId(), first.Guid());
    // The client's own change, then the old server's announcement that it uses itself again.
    ASSERT_GE(client.changes.size(), 2u);
    EXPECT_EQ(client.changes[client.changes.size() - 2], Change(client.Guid(), second.Guid(), first.Guid(), true));
    EXPECT_EQ(client.changes.back(), Change(first.Guid(), second.Guid(), first.Guid(), true));
}

// The active server is cut off from the LAN while it keeps running: the
// others move to the backup, and it counts itself active alone. When the
// cut heals, each side probes the other and asks the server it returned to;
// the old server hears that the backup is active and becomes a backup
// itself, while its own claim changes nothing on the others.
TEST_F(ServerStateTableTest, AServerBackFromAPartitionYieldsToTheBackupThatTookOver)
{
    Member first(m_hub, 2, 1, true);
    Member second(m_hub, 2, 2, true);
    Member client(m_hub, 3, 9, false);
    OpenInstance(m_hub, first, second, client);

    m_hub.Partition(first.node);
    m_hub.Deliver();
    EXPECT_EQ(client.State().GetServerId(), second.Guid());
    EXPECT_EQ(second.State().GetServerId(), second.Guid());
    EXPECT_EQ(first.State().GetServerId(), first.Guid());

    m_hub.ClearSent();
    first.changes.clear();
    m_hub.Rejoin(first.node);
    m_hub.clock.Advance(StateManager::ProbePeriod);
    auto const probed = [&](Member const& by) {
        std::vector<Hub::Datagram> const probes = m_hub.Sent(D::DiscoverCommand);
        return std::any_of(probes.begin(), probes.end(), [&](Hub::Datagram const& d) { return d.from == by.Guid(); });
    };
    ASSERT_TRUE(testsupport::Eventually([&] { return probed(first) && probed(second) && probed(client); }, 5000, 5));
    m_hub.Deliver();

    for (Member const* member : {&first, &second, &client}) {
        SCOPED_TRACE(member->Guid().GetTextName(true).c_str());
        EXPECT_EQ(member->State().GetServerId(), second.Guid());
        EXPECT_EQ(member->State().GetServerIds(), Gut::GuidList{second.Guid()});
        EXPECT_FALSE(member->State().GetServerTable().at(0).eligible);
    }
    // The backup came up again, then took the role.
    EXPECT_EQ(first.changes, (std::vector<Change>{Change(first.Guid(), Gut::Guid(), second.Guid(), true),
                                                  Change(first.Guid(), first.Guid(), second.Guid(), true)}));
    EXPECT_EQ(Count(second.Guid().GetTextName(true).c_str() + std::string(" is active in place of ") +
                    first.Guid().GetTextName(true).c_str()),
              1u);
    EXPECT_EQ(Count(" is active in place of "), 1u);
    // It told the group which server it uses now.
    EXPECT_EQ(client.State().GetServerId(first.Guid()), second.Guid());

    // With the backup gone, every node makes the old server active again alike.
    second.database->Close(Task::NullProgress);
    m_hub.Deliver();
    EXPECT_EQ(first.State().GetServerId(), first.Guid());
    EXPECT_EQ(client.State().GetServerId(), first.Guid());
}

// Cut off only until the others counted it gone, the active server never
// heard them go: back, it still counts itself active, and nothing it hears
// of the others says otherwise, until the server that took its place
// answers its claim.
TEST_F(ServerStateTableTest, AServerThatMissedItsOwnLossYieldsWhenTheNewActiveServerAnswersItsClaim)
{
    Member first(m_hub, 2, 1, true);
    Member second(m_hub, 2, 2, true);
    Member client(m_hub, 3, 9, false);
    OpenInstance(m_hub, first, second, client);

    m_hub.Down(first.node);
    m_hub.Deliver();
    EXPECT_EQ(client.State().GetServerId(), second.Guid());
    EXPECT_EQ(first.State().GetServerId(), first.Guid());

    m_hub.ClearSent();
    m_hub.Up(first.node);
    m_hub.clock.Advance(StateManager::ProbePeriod);
    ASSERT_TRUE(testsupport::Eventually([&] { return !m_hub.Sent(D::DiscoverCommand).empty(); }, 5000, 5));
    m_hub.Deliver();
    for (Member const* member : {&first, &second, &client}) {
        SCOPED_TRACE(member->Guid().GetTextName(true).c_str());
        EXPECT_EQ(member->State().GetServerId(), second.Guid());
    }
    EXPECT_FALSE(first.State().GetServerTable().at(0).eligible);
    EXPECT_EQ(Count(second.Guid().GetTextName(true).c_str() + std::string(" is active in place of ") +
                    first.Guid().GetTextName(true).c_str()),
              1u);
}

// A probed node without an address is passed over; the others are probed.
TEST_F(ServerStateTableTest, AProbeOfANodeWithoutAnAddressDoesNotStopTheOthers)
{
    Member client(m_hub, 3, 9, false);
    client.node.Register(client.State(), StateManager::EventMask);
    Hub::Node& a = m_hub.Add(2, 1);
    Hub::Node& b = m_hub.Add(2, 2);
    // Both come up while no server is active: potential servers, probed.
    m_hub.Up(a);
    m_hub.Up(b);
    a.online = false;
    m_hub.clock.Advance(StateManager::ProbePeriod);
    ASSERT_TRUE(testsupport::Eventually([&] { return !m_hub.Sent(D::DiscoverCommand).empty(); }, 5000, 5));
    EXPECT_EQ(m_hub.Sent(D::DiscoverCommand)[0].to, b.GetAddress());
    EXPECT_GE(Count("No valid UDP address for " + std::string(a.Self().GetTextName(true).c_str())), 1u);
    for (Hub::Datagram const& sent : m_hub.Sent())
        EXPECT_TRUE(sent.to.IsValid());
    EXPECT_EQ(Count("Found a potential server, sending discover"), 2u);
}

// What a database does with datagrams it cannot use: a cut Advertise is
// reported and changes nothing; a server takes an Advertise that a client
// ignores; a request from this node itself is not answered.
TEST_F(ServerStateTableTest, UnusableDatagramsChangeNothing)
{
    Member client(m_hub, 3, 9, false);
    Member server(m_hub, 2, 1, true);
    Gut::Guid const other(2, 2, Gut::DeviceId());
    Inject(client, other, [](qor::ostream& s) {
        D::WriteCommand(s, D::AdvertiseCommand);
        s << std::uint8_t(1) << std::uint32_t(5) << std::uint16_t(0);
    });
    EXPECT_EQ(Count("Malformed advertise from " + std::string(other.GetTextName(true).c_str())), 1u);
    Inject(client, other, [](qor::ostream& s) {
        D::WriteCommand(s, D::ServerIdCommand);
        s << std::uint32_t(2);
    });
    EXPECT_EQ(Count("Malformed server ID from " + std::string(other.GetTextName(true).c_str())), 1u);
    Advertise(client, other, 3, 5, false);
    EXPECT_TRUE(client.State().GetServerTable().empty());
    EXPECT_EQ(client.State().GetInstanceId(), 0u);
    EXPECT_TRUE(client.changes.empty());

    Advertise(server, other, 3, 5, false);
    EXPECT_EQ(server.State().GetServerIds(), Gut::GuidList{other});

    m_hub.ClearSent();
    Inject(client, client.Guid(), [](qor::ostream& s) { D::WriteCommand(s, D::ReqServerIdCommand); });
    EXPECT_TRUE(m_hub.Sent().empty());
}

// A server that finalizes tells the group once; a local database sends
// nothing and hears no node events.
TEST_F(ServerStateTableTest, OnlyAServerSaysItShutsDown)
{
    Member server(m_hub, 2, 1, true);
    Member local(m_hub, 3, 9, false);
    local.database = new testsupport::MemoryDatabase(0, false);
    local.node.Attach(*local.database);
    ASSERT_TRUE(local.State().Initialize(Task::NullProgress));
    EXPECT_EQ(local.State().GetServerId(), local.Guid());
    EXPECT_FALSE(local.node.IsHandlerRegistered());
    EXPECT_TRUE(local.State().Finalize(Task::NullProgress));
    EXPECT_TRUE(m_hub.Sent().empty());

    ASSERT_TRUE(server.State().Initialize(Task::NullProgress));
    m_hub.ClearSent();
    EXPECT_TRUE(server.State().Finalize(Task::NullProgress));
    std::vector<Hub::Datagram> const sent = m_hub.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Command(), D::ShutdownCommand);
    EXPECT_EQ(sent[0].to, server.node.Group());
    EXPECT_FALSE(server.node.IsHandlerRegistered());
}

// Split brain, as it behaves: two servers that start within one discovery
// window each start an instance of their own under cluster 0, and each
// refuses the other's claim; a client follows the one it heard first.
TEST_F(ServerStateTableTest, TwoServersStartedTogetherBothBecomeActive)
{
    Member first(m_hub, 2, 1, true);
    Member second(m_hub, 2, 2, true);
    // The second discovers while the first is not open yet.
    ASSERT_TRUE(first.State().Initialize(Task::NullProgress));
    m_hub.clock.Advance(7);
    ASSERT_TRUE(second.State().Initialize(Task::NullProgress));
    EXPECT_EQ(Count("Discover request ignored, Database not opened yet"), 5u);
    ASSERT_TRUE(first.database->Open(Task::NullProgress));
    ASSERT_TRUE(second.database->Open(Task::NullProgress));
    EXPECT_EQ(first.State().GetClusterId(), 0u);
    EXPECT_EQ(second.State().GetClusterId(), 0u);
    EXPECT_NE(first.State().GetInstanceId(), second.State().GetInstanceId());
    first.State().EnableClientAdvertise();
    second.State().EnableClientAdvertise();
    m_hub.Deliver();
    EXPECT_EQ(first.State().GetServerId(), first.Guid());
    EXPECT_EQ(second.State().GetServerId(), second.Guid());
    EXPECT_EQ(Count("is already claimed by"), 2u);
    Member client(m_hub, 3, 9, false);
    ASSERT_TRUE(client.database->Open(Task::NullProgress));
    EXPECT_EQ(client.State().GetServerId(), first.Guid());
    EXPECT_EQ(client.State().GetInstanceId(), first.State().GetInstanceId());
}

} // namespace
