// An object-database request from a peer: a byte that names its sender (a
// client node, the active server of the backup's instance, a backup of it,
// or this node) and the tree it reaches, then the request after its type and
// sender: the route words and service ids down the tree, the command id and
// its arguments. Through the database manager the request reaches a client
// database (7) or a backup server (8) whose arrays take the active server's
// saves; otherwise it goes straight to the tree of a server database of this
// node, the active one, with its store and black box on a directory of its
// own. Every request is answered once, with a code of the framing or of the
// command it reached, but the state manager's discovery commands, datagrams
// that answer nothing; no array ever holds a reserved id, and no client
// subscribes to an array that does not exist.

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_array_manager.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/comm/database/comm_state_manager.h"
#include "system/comm/database/comm_subscription_manager.h"
#include "system/comm/server/comm_server.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/xtti/glue.h"

#include "task/progress/NullProgress.h"
#include "testsupport/comm/CommandService.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <algorithm>
#include <set>

using testsupport::fuzz::Check;

namespace requestfuzz {

// A stored object with a member of its own.
struct Cue : Comm::Object {
    xtti::type_code GetTypeCode_private() const override { return 60452; }
    int level = 0;
    static xtti::member_map const member_list;
};

} // namespace requestfuzz

XTTI_DECLARE(requestfuzz::Cue);

xtti::member_map const requestfuzz::Cue::member_list =
    XTTI_MEMBERS(requestfuzz::Cue, XTTI_MEMBER(level, 21, 1), XTTI_BASE(Comm::Object, 54, 2, L"Comm::Object"));
XTTI_CLASS(requestfuzz_Cue, requestfuzz::Cue, 60452, "requestfuzz::Cue", requestfuzz::Cue::member_list, lifecycle);

namespace {

using Bytes = std::vector<std::uint8_t>;
using Ref = Comm::ObjectRef<Comm::Object>;

constexpr std::uint32_t ClientDatabase = 7;
constexpr std::uint32_t BackupDatabase = 8;
constexpr unsigned int Cues = 17;
// Not cached on sync: its objects travel as ids.
constexpr unsigned int Pages = 30;
constexpr unsigned int ArchiveSize = 64;

Gut::Guid Node(std::uint32_t type, std::uint8_t index)
{
    return Gut::Guid(type, index, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 2, index}));
}

// The senders the first byte names; the last is this node, filled in once the tree stands.
Gut::Guid Senders[] = {Node(3, 10), Node(2, 1), Node(2, 2), Gut::Guid()};

Ref Stamped(int level, Comm::sequence_num sequence, std::uint32_t version)
{
    auto* cue = new requestfuzz::Cue;
    cue->level = level;
    cue->SetSequence(sequence);
    cue->SetVersion(version);
    return Ref(cue);
}

Comm::StateManager::ServerState Server(Gut::Guid const& guid)
{
    Comm::StateManager::ServerState state;
    state.guid = guid;
    state.instanceId = 9;
    return state;
}

Comm::SchemaRef MakeSchema(unsigned int id)
{
    Comm::SchemaRef schema(new Comm::Schema(id, id == Cues ? L"Cues" : L"Pages"));
    schema->SetCacheOnSync(id == Cues);
    schema->SetSimpleIdMapper(8);
    schema->SetArchiveSize(ArchiveSize);
    return schema;
}

struct Tree {
    Tree()
    {
        testsupport::EnsureQtCore();
        Comm::DatabaseRef client(new testsupport::MemoryDatabase(ClientDatabase, false));
        client->RegisterService(Comm::ServiceRef(new testsupport::CommandService));
        manager->RegisterDatabase(client);

        // A backup of the instance whose active server is the second sender.
        backup->RegisterService(Comm::ServiceRef(new testsupport::CommandService));
        Comm::StateManager& state = backup->GetStateManager();
        state.RecordServer(0, Server(Senders[1]));
        state.RecordServer(1, Server(Senders[2]));
        state.Initialize(Task::NullProgress);
        backup->stored[Cues] = {{1, Stamped(1, 10, 1)}, {2, Stamped(2, 11, 3)}};
        backup->stored[Pages] = {{1, Stamped(5, 20, 1)}};
        for (unsigned int id : {Cues, Pages}) {
            Comm::SchemaRef const schema = MakeSchema(id);
            backup->RegisterSchema(schema);
            backup->GetArrayManager().CreateArray(schema, Task::NullProgress);
            backup->GetArray(id)->Initialize(Task::NullProgress);
        }
        manager->RegisterDatabase(Comm::DatabaseRef(backup.get()));

        server->SetName(L"show");
        server->SetPath(qor::gstring(std::wstring(directory.Path().begin(), directory.Path().end()).c_str()));
        for (unsigned int id : {Cues, Pages})
            server->RegisterSchema(MakeSchema(id));
        server->Open(Task::NullProgress);
        Senders[3] = server->GetOwnGuid();
    }
    ~Tree()
    {
        server->Close(Task::NullProgress);
        manager->Shutdown();
    }

    testsupport::ScopedSharedMemoryPrefix const prefix;
    testsupport::TestApplication application{L"server"};
    testsupport::TempDir directory;
    ZubNet::Framework lan;
    qor::counted_ref<Comm::DatabaseManager> manager{new Comm::DatabaseManager(lan)};
    qor::counted_ref<testsupport::MemoryDatabase> backup{new testsupport::MemoryDatabase(BackupDatabase, true)};
    // Its own node's: a local database, so the active server, outside the manager.
    qor::counted_ref<Comm::Server> server{new Comm::Server(0)};
};

// The route down a database's services to a command.
Bytes Below(std::initializer_list<std::uint32_t> services, std::uint16_t command)
{
    testsupport::ByteStream out;
    for (std::uint32_t service : services)
        out << std::uint16_t(0) << service;
    out << command;
    return out.Bytes();
}

// The same from the database manager, through the database's id.
Bytes Route(std::uint32_t database, std::initializer_list<std::uint32_t> services, std::uint16_t command)
{
    testsupport::ByteStream out;
    out << std::uint16_t(0) << database;
    return testsupport::Concat({out.Bytes(), Below(services, command)});
}

// The state manager (service 0 of a database) takes datagrams: whatever it
// reaches of them answers nothing on the request's stream. `below` is where
// the route to a database's services starts.
bool ReachesStateManager(Bytes const& request, std::size_t below)
{
    static Bytes const stateManager = {0, 0, 0, 0, 0, 0};
    bool const routed = below == 0 || (request.size() >= 2 && request[0] == 0 && request[1] == 0);
    return routed && request.size() >= below + stateManager.size() &&
           std::equal(stateManager.begin(), stateManager.end(), request.begin() + below);
}

// Arrays never hold an id at or past their archive.
void CheckIds(Comm::Database const& database)
{
    for (unsigned int id : {Cues, Pages}) {
        std::set<unsigned int> ids;
        if (Comm::ArrayRef const array = database.GetArray(id))
            array->GetObjectIds(ids);
        Check(ids.empty() || *ids.rbegin() < ArchiveSize, "an array holds an id past its archive");
    }
}

Bytes const End = {0xFF, 0xFF, 0xFF, 0xFF};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static Tree tree;
    // The fake's record of the loads it was asked for, which no check here
    // reads, would grow with every run.
    tree.backup->loads.clear();
    if (size == 0)
        return 0;
    Gut::Guid const& sender = Senders[data[0] % std::size(Senders)];
    bool const direct = (data[0] / std::size(Senders)) % 2 != 0;
    Bytes const request(data + 1, data + size);
    testsupport::MessageStream stream(request);
    if (direct)
        tree.server->HandleMessage(stream, sender);
    else
        tree.manager->HandleMessage(stream, sender);
    Check(stream.committed.size() <= 1, "a request was answered twice");
    if (stream.committed.empty()) {
        Check(ReachesStateManager(request, direct ? 0 : 6), "a request was not answered");
    } else {
        Bytes const& reply = stream.committed[0];
        Check(reply.size() >= 6, "a reply without its length and code");
        std::uint32_t const length = (std::uint32_t(reply[0]) << 24) | (std::uint32_t(reply[1]) << 16) |
                                     (std::uint32_t(reply[2]) << 8) | reply[3];
        Check(length == reply.size() - 4, "a reply's length is not its size");
    }
    CheckIds(*tree.backup);
    CheckIds(*tree.server);
    for (Comm::Database const* database :
         {static_cast<Comm::Database const*>(tree.backup.get()), static_cast<Comm::Database const*>(tree.server.get())})
        for (Gut::Guid const& client : Senders)
            for (unsigned int id : database->GetArrayManager().GetSubscriptionManager().GetSubscription(client))
                Check(id == Cues || id == Pages, "a subscription to an array that does not exist");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    using testsupport::Concat;
    constexpr std::uint32_t Commands = testsupport::CommandService::Id;
    constexpr std::uint32_t Arrays = Comm::ArrayManager::ServiceId;
    constexpr std::uint32_t Subscriptions = Comm::SubscriptionManager::ServiceId;
    using A = Comm::ArrayManager;
    using S = Comm::SubscriptionManager;
    auto const from = [](std::uint8_t sender, Bytes const& request) { return Concat({{sender}, request}); };
    auto const map = [](Comm::SchemaObjectMap const& objects) {
        testsupport::ByteStream out;
        out << objects;
        return out.Bytes();
    };
    auto const ids = [](Comm::Subscription const& set) {
        testsupport::ByteStream out;
        Comm::operator<<(out, set);
        return out.Bytes();
    };
    seeds.Add("echo", from(0, Concat({Route(ClientDatabase, {Commands}, 5), {1, 2, 3}})));
    seeds.Add("kept", from(2, Route(BackupDatabase, {Commands}, 8)));
    seeds.Add("fail", from(0, Route(ClientDatabase, {Commands}, 6)));
    seeds.Add("unknown-service", from(0, Route(ClientDatabase, {21}, 5)));
    seeds.Add("cut-route", from(0, {0, 0, 0, 0, 0, 7, 0, 0, 0}));
    seeds.Add("manager-command", from(0, {0, 3}));
    seeds.Add("discover", from(0, Route(BackupDatabase, {Comm::StateManager::ServiceId}, 1)));
    seeds.Add(
        "init-objects",
        from(0,
             Concat({Route(BackupDatabase, {Arrays}, A::InitObjectsCommand), {0, 0, 0, Cues, 0, 0, 0, Pages}, End})));
    seeds.Add(
        "load-objects",
        from(0,
             Concat({Route(BackupDatabase, {Arrays}, A::LoadObjectsCommand), {0, 0, 0, Pages, 0, 0, 0, 1}, End, End})));
    seeds.Add("save-objects", from(1, Concat({Route(BackupDatabase, {Arrays}, A::SaveObjectsCommand),
                                              map({{Cues, {{1, Stamped(4, 10, 2)}, {3, Stamped(5, 12, 1)}}},
                                                   {Pages, {{1, Stamped(6, 20, 2)}}}})})));
    seeds.Add("save-from-a-client", from(0, Concat({Route(BackupDatabase, {Arrays}, A::SaveObjectsCommand),
                                                    map({{Cues, {{4, Stamped(4, 13, 1)}}}})})));
    seeds.Add("save-a-reserved-id", from(1, Concat({Route(BackupDatabase, {Arrays}, A::SaveObjectsCommand),
                                                    map({{Cues, {{0xFFFFFFFE, Stamped(4, 14, 1)}}}})})));
    seeds.Add("subscribe", from(0, Concat({Route(BackupDatabase, {Arrays, Subscriptions}, S::SubscribeCommand),
                                           ids({Cues, Pages})})));
    seeds.Add("subscribe-unknown",
              from(0, Concat({Route(BackupDatabase, {Arrays, Subscriptions}, S::SubscribeCommand), ids({Cues, 99})})));
    seeds.Add("unsubscribe",
              from(0, Concat({Route(BackupDatabase, {Arrays, Subscriptions}, S::UnsubscribeCommand), ids({Pages})})));
    seeds.Add("subscription-sync", from(2, Route(BackupDatabase, {Arrays, Subscriptions}, S::SyncCommand)));
    // Straight to this node's server database: the client's byte, and this node's, with the tree's bit.
    constexpr std::uint8_t Direct = std::size(Senders);
    seeds.Add("server-init-objects",
              from(Direct, Concat({Below({Arrays}, A::InitObjectsCommand), {0, 0, 0, Cues, 0, 0, 0, Pages}, End})));
    seeds.Add("server-save",
              from(Direct, Concat({Below({Arrays}, A::SaveObjectsCommand),
                                   map({{Cues, {{9, Stamped(4, 30, 1)}}}, {Pages, {{9, Stamped(5, 31, 1)}}}})})));
    seeds.Add("server-save-past-the-archive",
              from(Direct, Concat({Below({Arrays}, A::SaveObjectsCommand),
                                   map({{Cues, {{ArchiveSize, Stamped(4, 32, 1)}}}})})));
    seeds.Add("server-subscribe",
              from(Direct, Concat({Below({Arrays, Subscriptions}, S::SubscribeCommand), ids({Cues})})));
    seeds.Add("server-discover", from(Direct, Below({Comm::StateManager::ServiceId}, 1)));
    seeds.Add(
        "server-id-mapper-sync",
        from(2 * Direct - 1, Below({Comm::DatastoreManager::ServiceId, Comm::DatastoreManager::IdMapperManagerId}, 1)));
    seeds.Add("subscription-update", from(1, Concat({Route(BackupDatabase, {Arrays, Subscriptions}, S::UpdateCommand),
                                                     {0, 0, 0, 3, 0, 0, 0, 10, 0x00, 0x1b, 0x21, 0, 2, 10},
                                                     ids({Cues})})));
}
