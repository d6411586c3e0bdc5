#include "testsupport/lan/driver/NodeCommands.h"

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_array_manager.h"
#include "system/comm/database/comm_client.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/database/comm_state_manager.h"
#include "system/comm/database/comm_subscription_manager.h"
#include "system/comm/object/comm_object.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/server/comm_server.h"
#include "system/comm/store/comm_datastore_file.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/comm/store/comm_datastore_null.h"
#include "system/comm/store/comm_id_mapper.h"
#include "system/qorlib/thread_safety.h"
#include "system/xtti/glue.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lan/CloudNodes.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/QtCore.h"

#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace NodeDriver {

// The stored type of the test arrays: a level, and a label of any length
// that gives a show its size or carries a push's time stamp.
struct Item : Comm::Object {
    static constexpr xtti::type_code Code = 60150;

    Item() = default;
    Item(std::int32_t l, qor::string<char> const& text) : level(l), label(text) {}
    xtti::type_code GetTypeCode_private() const override { return Code; }

    std::int32_t level = 0;
    qor::string<char> label;

    static xtti::member_map const member_list;
};

} // namespace NodeDriver

XTTI_DECLARE(NodeDriver::Item);

xtti::member_map const NodeDriver::Item::member_list =
    XTTI_MEMBERS(NodeDriver::Item, XTTI_MEMBER(level, 21, 1), XTTI_MEMBER(label, 30, 2),
                 XTTI_BASE(Comm::Object, 54, 3, L"Comm::Object"));
XTTI_CLASS(node_driver_item, NodeDriver::Item, NodeDriver::Item::Code, "NodeDriver::Item",
           NodeDriver::Item::member_list, lifecycle);

namespace NodeDriver {

namespace {

using Ref = Comm::ObjectRef<Comm::Object>;
using testsupport::MonotonicMicros;

// The prefix of a label that carries the monotonic time of its commit.
constexpr char StampPrefix[] = "stamp:";
// Stamps kept between two "dbdelays" commands; more are dropped.
constexpr std::size_t MaxStamps = 200000;

// The test arrays, one of each kind the store has.
struct ArrayKind {
    char const* name;
    unsigned int id;
    wchar_t const* schema;
    enum Store {
        Directory,
        File,
        Null
    } store;
    bool cached;
    // The master array whose id mapper a delegated array shares, else 0.
    unsigned int master;
};

constexpr ArrayKind Kinds[] = {
    {"cached", 1, L"Cached", ArrayKind::Directory, true, 0},
    {"uncached", 2, L"Uncached", ArrayKind::Directory, false, 0},
    {"file", 3, L"Filed", ArrayKind::File, true, 0},
    {"null", 4, L"Memory", ArrayKind::Null, true, 0},
    {"delegated", 5, L"Delegated", ArrayKind::Directory, true, 1},
};
constexpr unsigned int FirstDynamicId = 100;

// The arrays a seeded stream of commits edits: those kept on disk with
// their own ids.
constexpr unsigned int StreamArrays[] = {1, 2, 3};

ArrayKind const* FindKind(std::string const& name)
{
    for (ArrayKind const& kind : Kinds)
        if (name == kind.name || name == std::to_string(kind.id))
            return &kind;
    return nullptr;
}

class TestSchema : public Comm::Schema {
public:
    explicit TestSchema(ArrayKind const& kind) : Schema(kind.id, kind.schema), m_kind(kind)
    {
        SetCacheOnSync(kind.cached);
        if (kind.master)
            SetDelegatedIdMapper(kind.master);
        else
            SetSimpleIdMapper(FirstDynamicId);
    }

    Comm::Datastore* CreateDatastore(Comm::Database& server, Comm::IdMapper& idMapper) const override
    {
        Comm::SchemaRef const self(const_cast<TestSchema*>(this));
        switch (m_kind.store) {
        case ArrayKind::File:
            return new Comm::DatastoreFile(self, server, idMapper);
        case ArrayKind::Null:
            return new Comm::DatastoreNull(self, server, idMapper);
        case ArrayKind::Directory:
            break;
        }
        return Schema::CreateDatastore(server, idMapper);
    }

private:
    ArrayKind const& m_kind;
};

// When stamped objects reached this node: each stamp with its delay.
struct StampsHeard {
    qor::checked_mutex lock;
    std::vector<std::pair<std::int64_t, std::int64_t>> delays GUT_GUARDED_BY(lock);
};

// This node's database and what its journal needs to know of it.
struct DatabaseNode {
    qor::counted_ref<Comm::Database> database;
    Comm::Server* server = nullptr;
    // The arrays whose changes are journalled, held so that none is
    // connected twice.
    std::vector<Comm::ArrayRef> watched;
    // Commits made here that returned.
    std::atomic<std::uint64_t> returned{0};
    std::atomic<std::uint64_t> notices{0};
    std::atomic<std::uint64_t> persistedUpTo{0};
    StampsHeard stamps;
};

std::unique_ptr<DatabaseNode>& TheDatabase()
{
    static std::unique_ptr<DatabaseNode> instance;
    return instance;
}

std::string Stamp()
{
    return " us=" + std::to_string(MonotonicMicros());
}

// The journal of the database: server and instance changes, persisted notices.
void Watch(Node& node, DatabaseNode& held)
{
    Comm::Database* const database = held.database.get();
    QObject::connect(
        database, &Comm::Database::serverChanged, database,
        [&node](Gut::Guid const& who, Gut::Guid const& oldServer, Gut::Guid const& newServer, bool orderly) {
            node.Say("event dbserver node=" + Name(who) + " old=" + Name(oldServer) + " new=" + Name(newServer) +
                     " orderly=" + std::to_string(orderly ? 1 : 0) + Stamp());
        },
        Qt::DirectConnection);
    QObject::connect(
        database, &Comm::Database::instanceChanged, database,
        [&node](Gut::Guid const& who) { node.Say("event dbinstance node=" + Name(who) + Stamp()); },
        Qt::DirectConnection);
    if (!held.server)
        return;
    QObject::connect(
        held.server, &Comm::Server::objectsPersisted, held.server,
        [&node, &held] {
            // A commit is durable once it returns: every one that returned is
            // on disk, in the datastores' files or in the pass journal.
            std::uint64_t const upTo = held.returned.load();
            held.persistedUpTo.store(upTo);
            std::uint64_t const count = ++held.notices;
            node.Say("event dbpersisted count=" + std::to_string(count) + " upto=" + std::to_string(upTo) + Stamp());
        },
        Qt::DirectConnection);
}

// Each array's merged changes (pushes on a client, commits on the
// server) and whole fetches, and the delay of every stamped object.
void WatchArrays(Node& node, DatabaseNode& held)
{
    for (ArrayKind const& kind : Kinds) {
        Comm::ArrayRef const array = held.database->GetArray(kind.id);
        if (!array || std::any_of(held.watched.begin(), held.watched.end(),
                                  [&array](Comm::ArrayRef const& watched) { return watched.get() == array.get(); }))
            continue;
        held.watched.push_back(array);
        unsigned int const id = kind.id;
        QObject::connect(
            array.get(), &Comm::Array::txObjectChange, array.get(),
            [&node, &held, id](Comm::ObjectMap const& objects) {
                std::int64_t const now = MonotonicMicros();
                std::size_t stamped = 0;
                for (auto const& [objectId, ref] : objects) {
                    auto const* item = dynamic_cast<Item const*>(ref.GetObject());
                    std::string const label = item ? item->label.c_str() : "";
                    if (label.rfind(StampPrefix, 0) != 0)
                        continue;
                    std::int64_t const sent = std::stoll(label.substr(sizeof StampPrefix - 1));
                    qor::checked_lock hold(held.stamps.lock);
                    if (held.stamps.delays.size() < MaxStamps)
                        held.stamps.delays.emplace_back(sent, now - sent);
                    ++stamped;
                }
                // Stamped pushes come by the thousand: their delays are asked for.
                if (stamped == 0)
                    node.Say("event dbchange array=" + std::to_string(id) +
                             " objects=" + std::to_string(objects.size()) +
                             " first=" + std::to_string(objects.empty() ? 0 : objects.begin()->first) + Stamp());
            },
            Qt::DirectConnection);
        QObject::connect(
            array.get(), &Comm::Array::txInitializeSignal, array.get(),
            [&node, id](Comm::ObjectMap const& objects) {
                node.Say("event dbinit array=" + std::to_string(id) + " objects=" + std::to_string(objects.size()) +
                         Stamp());
            },
            Qt::DirectConnection);
    }
}

DatabaseNode* Held()
{
    return TheDatabase().get();
}

Answer NoDatabase()
{
    return Answer::Error("no database");
}

// The array a command names, or null.
ArrayKind const* KindArgument(Arguments const& arguments, std::size_t at)
{
    return arguments.size() > at ? FindKind(arguments[at]) : nullptr;
}

Answer MakeDatabase(Node& node, std::unique_ptr<DatabaseNode> held)
{
    for (ArrayKind const& kind : Kinds)
        if (!held->database->RegisterSchema(Comm::SchemaRef(new TestSchema(kind))))
            return Answer::Error("the schemas could not be registered");
    Watch(node, *held);
    TheDatabase() = std::move(held);
    // Closed before the framework goes, while the LAN still carries its shutdown.
    node.AtShutdown([] {
        if (DatabaseNode* const held = Held())
            held->database->Close(Task::NullProgress);
        Comm::DatabaseManager::Get()->Shutdown();
        TheDatabase().reset();
    });
    return Answer::Ok();
}

// Every object of the array in id order, objects known only by id loaded.
Comm::ObjectMap Contents(Comm::Array& array)
{
    Comm::ObjectMap objects;
    Comm::ObjectId cursor = Comm::invalid_object_id;
    for (std::size_t step = 0; step <= array.GetSize(); ++step) {
        Ref const ref = array.get_next(cursor, throw_off);
        if (cursor == Comm::Array::EndId)
            break;
        objects[cursor] = ref;
    }
    return objects;
}

std::string ItemText(Ref const& ref)
{
    auto const* item = dynamic_cast<Item const*>(ref.GetObject());
    if (!item)
        return ref.IsNotLoaded() ? "notloaded" : "none";
    return std::to_string(ref->GetVersion()) + ":" + std::to_string(item->level);
}

// The edits of one commit in the journal's form, "<array>:<op>:<id>:<level>".
struct Edit {
    unsigned int array;
    char const* op;
    Comm::ObjectId id;
    std::int32_t level;
};

std::string EditsText(std::vector<Edit> const& edits)
{
    std::string text;
    for (Edit const& edit : edits) {
        if (!text.empty())
            text += ',';
        text += std::to_string(edit.array) + ":" + edit.op + ":" + std::to_string(edit.id) + ":" +
                std::to_string(edit.level);
    }
    return text;
}

// Runs one session's edits as one commit, new and updated objects taking the
// label given; `committing` runs once every edit is made and the new objects
// have their ids. The reason it failed, or empty.
std::string CommitEdits(DatabaseNode& held, std::vector<Edit>& edits, std::string const& label = {},
                        std::function<void()> const& committing = {})
{
    Comm::Database& database = *held.database;
    Comm::EditControl session(database);
    for (Edit& edit : edits) {
        std::string const op = edit.op;
        if (op == "add") {
            Comm::object_reference ref;
            ref.id = edit.id;
            if (!session.AddObject(edit.array, ref, Ref(new Item(edit.level, label.c_str())), throw_off))
                return "the object could not be added";
            edit.id = ref.id;
        } else if (op == "update") {
            Comm::ObjectRef<Item> changed(session.GetObject(edit.array, edit.id, throw_off).GetObject());
            if (!changed)
                return "no object " + std::to_string(edit.id);
            changed->level = edit.level;
            if (!label.empty())
                changed->label = label.c_str();
            if (!session.UpdateObject(edit.array, edit.id, Ref(changed.GetObject()), throw_off))
                return "the object could not be updated";
        } else if (op == "touch") {
            if (!session.TouchObject(edit.array, edit.id, throw_off))
                return "the object could not be touched";
        } else if (!session.RemoveObject(edit.array, edit.id, throw_off)) {
            return "the object could not be removed";
        }
    }
    if (committing)
        committing();
    bool const committed = session.Commit(throw_off, Task::NullProgress);
    held.returned.fetch_add(1);
    return committed ? std::string() : "the commit failed";
}

// One edit command: "<array> <id>" and what else it takes.
Answer EditOne(Arguments const& arguments, char const* op, bool withLevel, char const* usage)
{
    DatabaseNode* const held = Held();
    ArrayKind const* const kind = KindArgument(arguments, 0);
    unsigned long id = 0;
    unsigned long level = 0;
    if (!kind || arguments.size() != (withLevel ? 3u : 2u) || !Number(arguments, 1, id) ||
        (withLevel && !Number(arguments, 2, level)))
        return Answer::Error(usage);
    if (!held)
        return NoDatabase();
    std::vector<Edit> edits{{kind->id, op, static_cast<Comm::ObjectId>(id), static_cast<std::int32_t>(level)}};
    if (std::string const error = CommitEdits(*held, edits); !error.empty())
        return Answer::Error(error);
    return Answer::Ok();
}

// A 64-bit generator of the seeded streams (splitmix64): the same seed gives
// the same choices on every run.
class Seeded {
public:
    explicit Seeded(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    unsigned int Below(unsigned int n) { return static_cast<unsigned int>(Next() % n); }

private:
    std::uint64_t m_state;
};

// The next commit of a seeded stream, on the array contents it sees:
// mostly one edit, else two to four in one array, else one in each of
// two or three arrays. Commit n's edit i sets level 16 n + i, so each
// stored state names the edit that made it.
std::vector<Edit> NextCommit(Seeded& random, std::uint64_t n, std::map<unsigned int, std::vector<Comm::ObjectId>>& ids)
{
    unsigned int const shape = random.Below(10);
    std::vector<unsigned int> arrays;
    if (shape < 6) {
        arrays.push_back(StreamArrays[random.Below(std::size(StreamArrays))]);
    } else if (shape < 8) {
        arrays.assign(2 + random.Below(3), StreamArrays[random.Below(std::size(StreamArrays))]);
    } else {
        arrays.assign(std::begin(StreamArrays), std::end(StreamArrays));
        if (random.Below(2) == 0)
            arrays.erase(arrays.begin() + random.Below(static_cast<unsigned int>(arrays.size())));
    }
    std::vector<Edit> edits;
    std::set<std::pair<unsigned int, Comm::ObjectId>> edited;
    for (unsigned int array : arrays) {
        std::vector<Comm::ObjectId>& held = ids[array];
        auto const level = static_cast<std::int32_t>(n * 16 + edits.size());
        unsigned int const choice = random.Below(20);
        // An object edited once in the commit is not edited again.
        Comm::ObjectId const pick = held.empty() ? Comm::invalid_object_id : held[random.Below(held.size())];
        if (held.size() < 3 || choice < 8 || edited.count({array, pick})) {
            edits.push_back({array, "add", Comm::invalid_object_id, level});
            continue;
        }
        edited.insert({array, pick});
        if (choice < 17) {
            edits.push_back({array, "update", pick, level});
        } else {
            edits.push_back({array, "remove", pick, level});
            held.erase(std::find(held.begin(), held.end(), pick));
        }
    }
    return edits;
}

std::uint64_t Fnv(std::uint64_t hash, std::string const& text)
{
    return NodeDriver::Fnv(hash, text.data(), text.size());
}

} // namespace

// "dbserver <local id> <directory> [<name>]": a server database of the test
// arrays whose datastores lie in <directory>/<name> ("show" unless told),
// not opened yet.
Answer MakeServer(Node& node, Arguments const& arguments)
{
    unsigned long id = 0;
    if (arguments.size() < 2 || arguments.size() > 3 || !Number(arguments, 0, id))
        return Answer::Error("usage: dbserver <local id> <directory> [<name>]");
    if (Held())
        return Answer::Error("the database exists already");
    std::error_code error;
    std::filesystem::create_directories(arguments[1], error);
    if (error)
        return Answer::Error("cannot make " + arguments[1] + ": " + error.message());
    // The black box runs on a Qt thread.
    testsupport::EnsureQtCore();
    auto held = std::make_unique<DatabaseNode>();
    auto* server = new Comm::Server(static_cast<std::uint32_t>(id));
    held->database = qor::counted_ref<Comm::Database>(server);
    held->server = server;
    std::string const name = arguments.size() == 3 ? arguments[2] : "show";
    server->SetName(qor::gstring(std::wstring(name.begin(), name.end()).c_str()));
    try {
        server->SetPath(qor::gstring(std::wstring(arguments[1].begin(), arguments[1].end()).c_str()));
    } catch (qor::exception const&) {
        return Answer::Error("the path was refused");
    }
    return MakeDatabase(node, std::move(held));
}

// "dbclient <local id>": a client database of the test arrays, not opened yet.
Answer MakeClient(Node& node, Arguments const& arguments)
{
    unsigned long id = 0;
    if (arguments.size() != 1 || !Number(arguments, 0, id) || id == 0)
        return Answer::Error("usage: dbclient <local id 1 or more>");
    if (Held())
        return Answer::Error("the database exists already");
    auto held = std::make_unique<DatabaseNode>();
    held->database = qor::counted_ref<Comm::Database>(new Comm::Client(static_cast<std::uint32_t>(id)));
    return MakeDatabase(node, std::move(held));
}

// "dbopen": opens the database; ms= it took, active= whether this node is
// the active server, server= the one it uses.
Answer OpenDatabase(Node& node, Arguments const&)
{
    DatabaseNode* const held = Held();
    if (!held)
        return NoDatabase();
    auto const start = std::chrono::steady_clock::now();
    if (!held->database->Open(Task::NullProgress))
        return Answer::Error("the database did not open");
    auto const took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    WatchArrays(node, *held);
    return Answer::Ok("ms=" + std::to_string(took) + " active=" + std::to_string(held->database->IsActiveServer()) +
                      " server=" + Name(held->database->GetServerId()));
}

// "dbclose": an error when the close failed (a commit the datastores did
// not write, a service that did not stop).
Answer CloseDatabase(Node&, Arguments const&)
{
    DatabaseNode* const held = Held();
    if (!held)
        return NoDatabase();
    if (!held->database->Close(Task::NullProgress))
        return Answer::Error("the database did not close cleanly");
    return Answer::Ok();
}

// "dbadd <array> <level> [<id>]": one new object in a commit of its own,
// under the id given (which a delegated array needs) or one the array
// allocates; answers its id=.
Answer AddItem(Node&, Arguments const& arguments)
{
    DatabaseNode* const held = Held();
    ArrayKind const* const kind = KindArgument(arguments, 0);
    unsigned long level = 0;
    unsigned long id = Comm::invalid_object_id;
    if (!kind || arguments.size() < 2 || arguments.size() > 3 || !Number(arguments, 1, level) ||
        (arguments.size() == 3 && !Number(arguments, 2, id)))
        return Answer::Error("usage: dbadd <array> <level> [<id>]");
    if (!held)
        return NoDatabase();
    std::vector<Edit> edits{{kind->id, "add", static_cast<Comm::ObjectId>(id), static_cast<std::int32_t>(level)}};
    if (std::string const error = CommitEdits(*held, edits); !error.empty())
        return Answer::Error(error);
    return Answer::Ok("id=" + std::to_string(edits.front().id));
}

// "dbupdate <array> <id> <level>".
Answer UpdateItem(Node&, Arguments const& arguments)
{
    return EditOne(arguments, "update", true, "usage: dbupdate <array> <id> <level>");
}

// "dbtouch <array> <id>".
Answer TouchItem(Node&, Arguments const& arguments)
{
    return EditOne(arguments, "touch", false, "usage: dbtouch <array> <id>");
}

// "dbremove <array> <id>".
Answer RemoveItem(Node&, Arguments const& arguments)
{
    return EditOne(arguments, "remove", false, "usage: dbremove <array> <id>");
}

// "dbedits <edit>...": the edits, each "<array>:<op>:<id>:<level>" as the
// journal of a stream writes them, in one commit; an add under the id
// "new" takes one the array allocates. Answers ids= of the edits in order.
Answer CommitMany(Node&, Arguments const& arguments)
{
    char const* const usage = "usage: dbedits <array>:<add|update|touch|remove>:<id or new>:<level>...";
    DatabaseNode* const held = Held();
    std::vector<Edit> edits;
    for (std::string const& word : arguments) {
        Arguments parts;
        for (std::size_t start = 0;;) {
            std::size_t const end = word.find(':', start);
            parts.push_back(word.substr(start, end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        ArrayKind const* const kind = KindArgument(parts, 0);
        char const* op = nullptr;
        for (char const* known : {"add", "update", "touch", "remove"})
            if (parts.size() > 1 && parts[1] == known)
                op = known;
        unsigned long id = Comm::invalid_object_id;
        unsigned long level = 0;
        bool const allocated = parts.size() > 2 && parts[2] == "new" && op && std::string(op) == "add";
        if (!kind || !op || parts.size() != 4 || (!allocated && !Number(parts, 2, id)) || !Number(parts, 3, level))
            return Answer::Error(usage);
        edits.push_back({kind->id, op, static_cast<Comm::ObjectId>(id), static_cast<std::int32_t>(level)});
    }
    if (edits.empty())
        return Answer::Error(usage);
    if (!held)
        return NoDatabase();
    if (std::string const error = CommitEdits(*held, edits); !error.empty())
        return Answer::Error(error);
    std::string ids;
    for (Edit const& edit : edits)
        ids += (ids.empty() ? "" : ",") + std::to_string(edit.id);
    return Answer::Ok("ids=" + ids);
}

// "dbfill <array> <count> <label bytes> [<per commit>]": that many new
// objects with labels of that size, in commits of 100 unless told; count=
// added, ms= it took.
Answer FillItems(Node&, Arguments const& arguments)
{
    DatabaseNode* const held = Held();
    ArrayKind const* const kind = KindArgument(arguments, 0);
    unsigned long count = 0;
    unsigned long bytes = 0;
    unsigned long batch = 100;
    if (!kind || arguments.size() < 3 || arguments.size() > 4 || !Number(arguments, 1, count) ||
        !Number(arguments, 2, bytes) || bytes > 65536 || (arguments.size() == 4 && !Number(arguments, 3, batch)) ||
        batch == 0)
        return Answer::Error("usage: dbfill <array> <count> <label bytes up to 65536> [<per commit>]");
    if (!held)
        return NoDatabase();
    auto const start = std::chrono::steady_clock::now();
    std::string const label(bytes, 'x');
    for (unsigned long done = 0; done < count;) {
        std::vector<Edit> edits;
        for (; edits.size() < batch && done < count; ++done)
            edits.push_back({kind->id, "add", Comm::invalid_object_id, static_cast<std::int32_t>(done)});
        if (std::string const error = CommitEdits(*held, edits, label); !error.empty())
            return Answer::Error(error + " after " + std::to_string(done - edits.size()));
    }
    auto const took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return Answer::Ok("count=" + std::to_string(count) + " ms=" + std::to_string(took));
}

// The item that the arguments "<array> <id>" name, loaded when it is known
// only by id; without one, the answer that says why.
struct NamedItem {
    Comm::ArrayRef array;
    Comm::ObjectId id = 0;
    Ref ref;
    Item const* item = nullptr;
    Answer failure;
};

NamedItem FindItem(Arguments const& arguments, char const* usage)
{
    NamedItem named;
    DatabaseNode* const held = Held();
    ArrayKind const* const kind = KindArgument(arguments, 0);
    unsigned long id = 0;
    if (!kind || arguments.size() != 2 || !Number(arguments, 1, id)) {
        named.failure = Answer::Error(usage);
        return named;
    }
    if (!held) {
        named.failure = NoDatabase();
        return named;
    }
    named.id = static_cast<Comm::ObjectId>(id);
    named.array = held->database->GetArray(kind->id);
    named.ref = named.array ? named.array->GetObject(named.id, throw_off) : Ref();
    named.item = dynamic_cast<Item const*>(named.ref.GetObject());
    if (!named.item)
        named.failure = Answer::Error("no object " + std::to_string(id));
    return named;
}

// "dbget <array> <id>": version=, sequence=, level= and bytes= of the
// label, the object loaded when it is known only by id.
Answer GetItem(Node&, Arguments const& arguments)
{
    NamedItem const named = FindItem(arguments, "usage: dbget <array> <id>");
    Item const* const item = named.item;
    if (!item)
        return named.failure;
    return Answer::Ok("version=" + std::to_string(item->GetVersion()) +
                      " sequence=" + std::to_string(item->GetSequence()) + " level=" + std::to_string(item->level) +
                      " bytes=" + std::to_string(item->label.size()));
}

// "dbskew <array> <id>": this node's array holds its object again one
// version on, as a commit would leave it, with nothing committed or
// stored: on a backup, the active server's next update of the object then
// does not fit. Answers version= of the object the array now holds.
Answer SkewItem(Node&, Arguments const& arguments)
{
    NamedItem const named = FindItem(arguments, "usage: dbskew <array> <id>");
    if (!named.item)
        return named.failure;
    Ref const skewed(named.item->Clone());
    skewed->IncVersion();
    named.array->MergeObjects({{named.id, skewed}});
    return Answer::Ok("version=" + std::to_string(skewed->GetVersion()));
}

// "dbdigest <array> [list]": objects= and digest= of the array's cache, the
// objects known only by id loaded first, equal on two nodes exactly when
// they hold the same objects at the same versions; bytes= of their binary
// form; list= each object's "<id>:<version>:<level>".
Answer DigestArray(Node&, Arguments const& arguments)
{
    DatabaseNode* const held = Held();
    ArrayKind const* const kind = KindArgument(arguments, 0);
    bool const list = arguments.size() == 2 && arguments[1] == "list";
    if (!kind || arguments.size() != (list ? 2u : 1u))
        return Answer::Error("usage: dbdigest <array> [list]");
    if (!held)
        return NoDatabase();
    Comm::ArrayRef const array = held->database->GetArray(kind->id);
    if (!array)
        return Answer::Error("no array");
    std::uint64_t hash = FnvBasis;
    std::string items;
    Comm::ObjectMap const objects = Contents(*array);
    for (auto const& [id, ref] : objects) {
        auto const* item = dynamic_cast<Item const*>(ref.GetObject());
        std::string const entry = std::to_string(id) + ":" + ItemText(ref);
        hash = Fnv(hash, entry + ":" + std::to_string(ref ? ref->GetSequence() : 0) + ":" +
                             (item ? item->label.c_str() : "") + ";");
        if (list)
            items += (items.empty() ? "" : ",") + entry;
    }
    // What the array's objects take in their binary form, as InitObjects
    // carries them.
    testsupport::ByteStream form;
    form << objects;
    std::string fields = "objects=" + std::to_string(objects.size()) + " bytes=" + std::to_string(form.Bytes().size()) +
                         " digest=" + Hex(hash);
    if (list)
        fields += " list=" + items;
    return Answer::Ok(fields);
}

// "dbdisk": files=, bytes= and digest= of the datastores' files (names and
// contents) under the server's path, the black box and hidden files left
// out; hidden= counts the hidden ones that hold something (journals,
// unfinished writes): the pass journal stays, empty, between commits, and
// the id journal, which keeps ids rather than writes to make, is left out.
// "dbdisk list" adds list=, each file's "<name>:<bytes>:<digest>", which
// tells the files that differ.
Answer DigestDisk(Node&, Arguments const& arguments)
{
    DatabaseNode* const held = Held();
    bool const list = arguments.size() == 1 && arguments[0] == "list";
    if (!list && !arguments.empty())
        return Answer::Error("usage: dbdisk [list]");
    if (!held || !held->server)
        return Answer::Error("no server");
    std::wstring const wide = held->server->GetPath().c_str();
    std::filesystem::path const root(std::string(wide.begin(), wide.end()));
    std::map<std::string, std::filesystem::path> files;
    std::size_t hidden = 0;
    std::string const ids = std::filesystem::path(Comm::DatastoreManager::IdJournalFileName).string();
    std::error_code error;
    // The server writes while it is listed: a name may be gone by the time
    // it is looked at, so nothing here may throw for it (the caller asks
    // again until the digests agree).
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        std::string const name = it->path().filename().string();
        std::string const relative = it->path().lexically_relative(root).string();
        std::error_code gone;
        if (it->is_directory(gone) && relative == "blackbox") {
            it.disable_recursion_pending();
            continue;
        }
        if (relative == ids) {
            continue;
        } else if (name.front() == '.') {
            if (!it->is_regular_file(gone) || it->file_size(gone) != 0)
                ++hidden;
        } else if (it->is_regular_file(gone))
            files[relative] = it->path();
    }
    if (error)
        return Answer::Error("cannot list " + root.string() + ": " + error.message());
    std::uint64_t hash = FnvBasis;
    std::size_t bytes = 0;
    std::string each;
    for (auto const& [relative, path] : files) {
        std::ifstream in(path, std::ios::binary);
        std::string const content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        hash = Fnv(hash, relative + "\n" + content + "\n");
        bytes += content.size();
        if (list)
            each += (each.empty() ? "" : ",") + relative + ":" + std::to_string(content.size()) + ":" +
                    Hex(Fnv(FnvBasis, content));
    }
    std::string fields = "files=" + std::to_string(files.size()) + " bytes=" + std::to_string(bytes) +
                         " hidden=" + std::to_string(hidden) + " digest=" + Hex(hash);
    if (list)
        fields += " list=" + each;
    return Answer::Ok(fields);
}

// "dbidmaps": digest= of every id mapper's pairs (a delegated array shares
// its master's), equal on two servers exactly when their maps are.
Answer DigestIdMaps(Node&, Arguments const&)
{
    DatabaseNode* const held = Held();
    if (!held || !held->server)
        return Answer::Error("no server");
    auto const* mappers = dynamic_cast<Comm::IdMapperSource const*>(
        held->server->GetDatastoreManager().GetService(Comm::DatastoreManager::IdMapperManagerId).get());
    if (!mappers)
        return Answer::Error("no id mapper manager");
    std::uint64_t hash = FnvBasis;
    std::size_t pairs = 0;
    for (ArrayKind const& kind : Kinds) {
        Comm::IdMapper const* const mapper = kind.master ? nullptr : mappers->SchemaMapper(kind.id);
        if (!mapper)
            continue;
        for (auto const& [object, archive] : mapper->GetArchiveIdMap()) {
            hash =
                Fnv(hash, std::to_string(kind.id) + ":" + std::to_string(object) + ":" + std::to_string(archive) + ";");
            ++pairs;
        }
    }
    return Answer::Ok("pairs=" + std::to_string(pairs) + " digest=" + Hex(hash));
}

// "dbwritten <ms>": waits, up to the time given, until the server's
// datastores hold every commit it took, and with them its backups: the
// commit thread writes and mirrors a commit some time after its answer.
Answer AwaitWritten(Node&, Arguments const& arguments)
{
    DatabaseNode* const held = Held();
    unsigned long ms = 0;
    if (arguments.size() != 1 || !Number(arguments, 0, ms) || ms > 600000)
        return Answer::Error("usage: dbwritten <ms, at most 600000>");
    if (!held || !held->server)
        return Answer::Error("no server");
    if (!held->server->AwaitWritten(static_cast<unsigned int>(ms)))
        return Answer::Error("commits wait for the datastores after " + std::to_string(ms) + " ms");
    return Answer::Ok();
}

// "dbservers": server= the active server, servers= every usable one,
// instance= and cluster= of this node, active= whether it is the active
// server, open= whether the database is open.
Answer Servers(Node&, Arguments const&)
{
    DatabaseNode* const held = Held();
    if (!held)
        return NoDatabase();
    Comm::StateManager const& state = held->database->GetStateManager();
    std::string list;
    for (Gut::Guid const& server : state.GetServerIds()) {
        if (!list.empty())
            list += ',';
        list += Name(server);
    }
    return Answer::Ok("server=" + Name(state.GetServerId()) + " servers=" + list + " instance=" +
                      std::to_string(state.GetInstanceId()) + " cluster=" + std::to_string(state.GetClusterId()) +
                      " active=" + std::to_string(held->database->IsActiveServer()) +
                      " open=" + std::to_string(held->database->IsOpen()));
}

// "dbsubs": the subscription table as this node holds it, of the clients on
// the LAN: clients= and table= "<guid>:<id>+<id>..." joined by ",".
Answer Subscriptions(Node&, Arguments const&)
{
    DatabaseNode* const held = Held();
    if (!held)
        return NoDatabase();
    Comm::SubscriptionManager const& subscriptions = held->database->GetArrayManager().GetSubscriptionManager();
    Gut::GuidList const clients = subscriptions.GetSubscribers();
    std::string table;
    for (Gut::Guid const& client : clients) {
        std::string ids;
        for (unsigned int id : subscriptions.GetSubscription(client)) {
            if (!ids.empty())
                ids += '+';
            ids += std::to_string(id);
        }
        if (!table.empty())
            table += ',';
        table += Name(client) + ":" + ids;
    }
    return Answer::Ok("clients=" + std::to_string(clients.size()) + " table=" + table);
}

// "dbpersisted": count= of the persisted notices and upto=, the number of
// this node's commits that are all on disk by the last one.
Answer Persisted(Node&, Arguments const&)
{
    DatabaseNode* const held = Held();
    if (!held)
        return NoDatabase();
    return Answer::Ok("count=" + std::to_string(held->notices.load()) +
                      " upto=" + std::to_string(held->persistedUpTo.load()) +
                      " returned=" + std::to_string(held->returned.load()));
}

// "dbcommits <seed> <count> [<per second>]": a seeded stream of commits on
// the cached, uncached and file arrays, as fast as they go unless paced.
// Before each commit the journal has "event dbcommitting n=<n>
// edits=<array>:<op>:<id>:<level>,..." and after it "event dbcommitted n=<n>
// ok=<0 or 1>"; n counts every commit this node made. Answers committed=,
// failed= and ms=.
Answer CommitStream(Node& node, Arguments const& arguments)
{
    DatabaseNode* const held = Held();
    unsigned long seed = 0;
    unsigned long count = 0;
    unsigned long rate = 0;
    if (arguments.size() < 2 || arguments.size() > 3 || !Number(arguments, 0, seed) || !Number(arguments, 1, count) ||
        (arguments.size() == 3 && !Number(arguments, 2, rate)))
        return Answer::Error("usage: dbcommits <seed> <count> [<per second>]");
    if (!held)
        return NoDatabase();
    std::map<unsigned int, std::vector<Comm::ObjectId>> ids;
    for (unsigned int array : StreamArrays)
        if (Comm::ArrayRef const cache = held->database->GetArray(array)) {
            std::set<unsigned int> known;
            cache->GetObjectIds(known);
            ids[array].assign(known.begin(), known.end());
        }
    Seeded random(seed);
    auto const start = std::chrono::steady_clock::now();
    unsigned long failed = 0;
    for (unsigned long i = 0; i < count; ++i) {
        std::uint64_t const n = held->returned.load() + 1;
        std::vector<Edit> edits = NextCommit(random, n, ids);
        bool const ok = CommitEdits(*held, edits, {}, [&] {
                            node.Say("event dbcommitting n=" + std::to_string(n) + " edits=" + EditsText(edits));
                        }).empty();
        failed += ok ? 0 : 1;
        node.Say("event dbcommitted n=" + std::to_string(n) + " ok=" + std::to_string(ok ? 1 : 0));
        if (ok)
            for (Edit const& edit : edits)
                if (std::string(edit.op) == "add")
                    ids[edit.array].push_back(edit.id);
        if (rate)
            std::this_thread::sleep_until(start + std::chrono::microseconds((i + 1) * 1000000 / rate));
    }
    auto const took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return Answer::Ok("committed=" + std::to_string(count - failed) + " failed=" + std::to_string(failed) +
                      " ms=" + std::to_string(took));
}

// "dbstamp <array> <id> <count> <interval ms>": updates the object again
// and again, an interval apart, its label carrying the monotonic time of
// the commit's start; sent= how many commits succeeded and us= the time from
// each one's start to its answer, in microseconds, joined by ",".
Answer StampItem(Node&, Arguments const& arguments)
{
    DatabaseNode* const held = Held();
    ArrayKind const* const kind = KindArgument(arguments, 0);
    unsigned long id = 0;
    unsigned long count = 0;
    unsigned long interval = 0;
    if (!kind || arguments.size() != 4 || !Number(arguments, 1, id) || !Number(arguments, 2, count) ||
        !Number(arguments, 3, interval) || count * interval > 600000)
        return Answer::Error("usage: dbstamp <array> <id> <count> <interval ms>, in at most 600000 ms");
    if (!held)
        return NoDatabase();
    auto const start = std::chrono::steady_clock::now();
    unsigned long sent = 0;
    std::string answered;
    for (unsigned long i = 0; i < count; ++i) {
        std::vector<Edit> edits{{kind->id, "update", static_cast<Comm::ObjectId>(id), static_cast<std::int32_t>(i)}};
        std::int64_t const stamp = MonotonicMicros();
        if (CommitEdits(*held, edits, StampPrefix + std::to_string(stamp)).empty()) {
            ++sent;
            answered += (answered.empty() ? "" : ",") + std::to_string(MonotonicMicros() - stamp);
        }
        std::this_thread::sleep_until(start + std::chrono::milliseconds((i + 1) * interval));
    }
    return Answer::Ok("sent=" + std::to_string(sent) + " us=" + answered);
}

// "dbdelays": the stamped objects that reached this node's arrays since the
// last time: count= and us= "<stamp>:<delay>" joined by ",", in microseconds.
Answer StampedDelays(Node&, Arguments const&)
{
    DatabaseNode* const held = Held();
    if (!held)
        return NoDatabase();
    std::vector<std::pair<std::int64_t, std::int64_t>> delays;
    {
        qor::checked_lock hold(held->stamps.lock);
        delays.swap(held->stamps.delays);
    }
    std::string list;
    for (auto const& [stamp, delay] : delays) {
        if (!list.empty())
            list += ',';
        list += std::to_string(stamp) + ":" + std::to_string(delay);
    }
    return Answer::Ok("count=" + std::to_string(delays.size()) + " us=" + list);
}

} // namespace NodeDriver
