/*
 * Carries a database's commits, first fetches and on-demand loads between this node's arrays and
 * those of its peers. On the active server a commit is validated, stored, merged and queued for
 * the subscribed clients; elsewhere it is sent to the active server, and a client merges it only
 * once that server has taken it. Fetches and loads are answered from the server's arrays, and a
 * fetch also subscribes its sender to later pushes. The arrays stay locked from validation to
 * merge, while signals and replies wait until the locks are released.
 */
#include "system/comm/database/comm_array_manager.h"

#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_subscription_manager.h"
#include "system/comm/object/comm_log.h"
#include "system/net/stream.h"
#include "system/os/oslock.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/memory_stream.h"
#include "task/progress/Progress.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include <QString>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace Comm {

Os::Log::Context const& ArrayManagerLogContext()
{
    static Os::Log::Context const context("ArrayManager", CommLogContext(), Os::Log::AllButDebug);
    return context;
}

ArrayManager::ArrayManager(std::uint32_t id, Database& database)
    : Service(id, L"Database Array Manager", nullptr), m_database(database),
      m_subManager(new SubscriptionManager(SubscriptionManager::ServiceId, database)),
      m_router(new Router(RouterId, L"Array Router")), m_initFunc(this, &ArrayManager::ProcessInitObjects),
      m_loadFunc(this, &ArrayManager::ProcessLoadObjects), m_saveFunc(this, &ArrayManager::ProcessSaveObjects),
      m_pushes([this](Gut::Guid const& client, Subscription& arrays) { return WriteResync(client, arrays); })
{
    ArrayManagerLogContext();
    Trap(!RegisterService(m_router));
    Trap(!RegisterService(m_subManager));
    Trap(!RegisterCommand(InitObjectsCommand, m_initFunc));
    Trap(!RegisterCommand(LoadObjectsCommand, m_loadFunc));
    Trap(!RegisterCommand(SaveObjectsCommand, m_saveFunc));
}

ArrayManager::~ArrayManager() = default;

bool ArrayManager::Initialize(Task::Progress& progress)
{
    for (SchemaRef const& schema : m_database.GetSchema()) {
        // A database opened again after a close finds its arrays kept: their
        // contents are fetched anew below.
        ArrayRef const kept = GetArray(schema->GetId());
        // Kept only when it was built from this very schema object. An array under the same id
        // with another schema falls through to CreateArray, which finds the id taken, so
        // initialization fails.
        if (kept && kept->GetSchema().get() == schema.get())
            continue;
        if (!CreateArray(schema, progress))
            return false;
    }
    return InitializeServices(progress);
}

bool ArrayManager::Finalize(Task::Progress& progress)
{
    // Stopped first: the queues call back into WriteResync, which reads the subscriptions and the
    // arrays, and those belong to the services finalized next.
    m_pushes.Stop();
    return FinalizeServices(progress);
}

bool ArrayManager::CreateArray(SchemaRef const& schema, Task::Progress& progress)
{
    QString const name = QString::fromStdWString(schema->GetName());
    progress.AddString(tr("Creating array %1").arg(name), Task::Progress::Information);
    QString failure;
    if (ServiceRef const existing = m_router->GetService(schema->GetId())) {
        failure = tr("An array %1 for schema ID %2 already exists")
                      .arg(QString::fromStdWString(existing->GetName()))
                      .arg(schema->GetId());
    } else if (ArrayRef const array{schema->CreateArray(m_database)}) {
        return m_router->RegisterService(ServiceRef(array.get()));
    } else {
        failure = tr("The array factory for schema %1 failed to create an array").arg(name);
    }
    progress.AddString(failure, Task::Progress::Error);
    OS_LOG(ArrayManagerLogContext(), Os::Log::Error, failure.toUtf8().constData());
    return false;
}

ArrayRef ArrayManager::GetArray(unsigned int id) const
{
    ServiceRef const service = m_router->GetService(id);
    // An unknown id and a service that is not an Array both give an empty reference, which callers
    // must check.
    return ArrayRef(dynamic_cast<Array*>(service.get()));
}

bool ArrayManager::SaveObjects(SchemaObjectMap map, Task::Progress& progress)
{
    if (map.empty())
        return true;
    // The change set is the commit's own: only objects still held elsewhere
    // (the arrays' caches) are cloned before their version moves on.
    map.Revise();
    Gut::Guid const self = m_database.GetOwnGuid();
    if (m_database.IsActiveServer()) {
        PushQueues::Ticket turn;
        StoreResult stored;
        if (!Save(map, self, &turn, stored)) {
            // A validation failure returns before `stored` is assigned and has been announced
            // through validationFailed; only a failure of the store has a text to show here.
            if (!stored) {
                progress.AddString(stored.GetText(), Task::Progress::Error);
                OS_LOG(ArrayManagerLogContext(), Os::Log::Error, stored.GetText().toUtf8().constData());
            }
            ReleaseObjectIds(map);
            return false;
        }
        Gut::GuidList absent;
        Gut::GuidList clients = m_subManager->GetSubscribers(absent);
        clients.remove(self);
        return SaveToClients(map, clients, absent, std::move(turn));
    }
    if (!SendSaveObjects(map, progress)) {
        ReleaseObjectIds(map);
        return false;
    }
    // The active server took it: this node's arrays follow, and let go of
    // what the server now keeps for them.
    if (!m_database.IsServer() && SaveToArrays(map, self))
        for (auto const& [id, objects] : map)
            if (ArrayRef const array = GetArray(id))
                array->Unload(objects);
    // True even if the local merge was refused, since the active server holds the commit by now;
    // Announce has then named the failed arrays in validationFailed. A server that is not the
    // active one merges nothing at this point.
    return true;
}

void ArrayManager::ReleaseObjectIds(SchemaObjectMap const& map) const
{
    for (auto const& [id, objects] : map)
        if (ArrayRef const array = GetArray(id))
            array->ReleaseObjectIds(objects);
}

bool ArrayManager::SendSaveObjects(SchemaObjectMap const& map, Task::Progress& progress)
{
    Os::Log::Context const& context = ArrayManagerLogContext();
    Gut::Guid const server = m_database.GetServerId();
    if (!server.IsValid()) {
        QString const text = tr("No server online");
        progress.AddString(text, Task::Progress::Error);
        OS_LOG(context, Os::Log::Error, text.toUtf8().constData());
        return false;
    }
    OS_LOG(context, Os::Log::Debug, "Saving objects to " << server.GetTextName(true).c_str() << ": " << map);
    ZubNet::TcpStream stream(*ZubNet::Get());
    Header(stream);
    stream << static_cast<unsigned short>(SaveObjectsCommand);
    stream << map;
    stream.EndMessage();
    // Any answer but Success, a refusal as much as a failed transaction, counts as not saved, and
    // SaveObjects then gives the new ids back.
    return Transact(server, stream, progress) == Success;
}

// Without a ticket ValidateAndMerge skips both the store and the push turn, which suits a commit
// that the active server has already taken.
bool ArrayManager::SaveToArrays(SchemaObjectMap const& map, Gut::Guid const& saver)
{
    StoreResult stored;
    return Save(map, saver, nullptr, stored);
}

bool ArrayManager::Save(SchemaObjectMap const& map, Gut::Guid const& saver, PushQueues::Ticket* turn,
                        StoreResult& stored)
{
    OS_LOG(ArrayManagerLogContext(), Os::Log::Debug, "Validating and saving objects to arrays: " << map);
    Arrays const arrays = ArraysOf(map);
    if (arrays.empty())
        return true;
    ArrayIdList failed;
    bool const saved = ValidateAndMerge(arrays, 0, map, failed, turn, stored);
    Announce(arrays, map, saver, failed, saved);
    return saved;
}

bool ArrayManager::SaveToClients(SchemaObjectMap const& map, Gut::GuidList const& clients, Gut::GuidList const& absent,
                                 PushQueues::Ticket turn)
{
    if (clients.empty() && absent.empty())
        return true;
    if (!clients.empty())
        OS_LOG(ArrayManagerLogContext(), Os::Log::Debug,
               "Saving objects to " << clients.GetTextNames(true).c_str() << ": " << map);
    // Clients that take the same arrays of the save take the same push: it is
    // written once for all of them.
    std::map<Subscription, PushQueues::Message> written;
    PushQueues::Pushes pushes;
    for (Gut::Guid const& client : clients) {
        Subscription arrays = m_subManager->GetSubscription(client);
        // What is left of the subscription is the key into `written`. With a save of arrays 3 and
        // 5, clients subscribed to {3, 5, 9} and {3, 5} both come to {3, 5} and share one message,
        // while one subscribed to {3} gets another.
        std::erase_if(arrays, [&map](unsigned int id) { return map.count(id) == 0; });
        if (arrays.empty())
            continue;
        PushQueues::Message& push = written[arrays];
        if (!push)
            push = WritePushMessage(map, arrays);
        pushes.emplace_back(client, push);
    }
    for (Gut::Guid const& client : absent) {
        Subscription const arrays = m_subManager->GetSubscription(client);
        if (std::any_of(arrays.begin(), arrays.end(), [&map](unsigned int id) { return map.count(id) != 0; }))
            pushes.emplace_back(client, nullptr);
    }
    m_pushes.Submit(std::move(turn), std::move(pushes));
    return true;
}

PushQueues::Message ArrayManager::WritePushMessage(SchemaObjectMap const& map, Subscription const& arrays) const
{
    qor::memory_buffer buffer;
    {
        qor::memory_stream stream(buffer);
        Header(stream);
        stream << static_cast<unsigned short>(SaveObjectsCommand);
        WritePush(stream, map, arrays);
    }
    // Takes over the buffer's array, so that it is freed on return, also when making the shared
    // copy throws.
    std::unique_ptr<unsigned char[]> const owned(buffer.m_data);
    return std::make_shared<std::vector<std::uint8_t> const>(buffer.m_data, buffer.m_data + buffer.m_size);
}

// The push queues' callback. The arrays written go back through `arrays`, and a client subscribed
// to nothing gets an empty message.
PushQueues::Message ArrayManager::WriteResync(Gut::Guid const& client, Subscription& arrays) const
{
    arrays = m_subManager->GetSubscription(client);
    if (arrays.empty())
        return {};
    // Every client refuses a reserved id, and fetches each array that holds one.
    SchemaObjectMap map;
    // A client subscribed to 3 and 7 is sent 0xFFFFFFFE as deleted under each of them. IsResync
    // matches exactly this shape, so the two must change together.
    for (unsigned int id : arrays)
        map[id][Array::EndId].SetDeleted();
    return WritePushMessage(map, arrays);
}

// ProcessSaveObjects reads this with the map's own stream operator, so the layout must stay the
// one that operator reads: each array id followed by its objects, then 0xFFFFFFFF.
void ArrayManager::WritePush(qor::ostream& stream, SchemaObjectMap const& map, Subscription const& arrays) const
{
    for (unsigned int id : arrays) {
        auto const part = map.find(id);
        if (part == map.end())
            continue;
        stream << id;
        ArrayRef const array = GetArray(id);
        if (!array || array->IsCacheOnSync()) {
            stream << part->second;
            continue;
        }
        // The clients load these objects when they need them.
        ObjectMap marked;
        // If object 12 was changed and 15 removed, the client is sent 12 as not loaded and 15 as
        // deleted. Without that distinction it would keep an id that no longer exists.
        for (auto const& [object, ref] : part->second) {
            ObjectRef<Object>& marker = marked[object];
            if (ref.IsDeleted())
                marker.SetDeleted();
            else
                marker.SetNotLoaded();
        }
        stream << marked;
    }
    stream << static_cast<std::uint32_t>(0xFFFFFFFF);
}

// The result keeps the map's ascending order of ids, on which the locking in ValidateAndMerge
// relies. An array not held here is dropped with a warning, and the rest of the change set goes
// on.
ArrayManager::Arrays ArrayManager::ArraysOf(SchemaObjectMap const& map) const
{
    Arrays arrays;
    for (auto const& [id, objects] : map) {
        if (ArrayRef array = GetArray(id))
            arrays.push_back(std::move(array));
        else
            OS_LOG(ArrayManagerLogContext(), Os::Log::Warning, "Array ID " << id << " does not exist");
    }
    return arrays;
}

// Each call locks one array and calls itself for the next, so the innermost works with every lock
// held, and returning releases them in reverse. For arrays 3 and 5 the first call locks 3, the
// second locks 5 and the third validates and merges. As saves lock in ascending id order, two that
// share arrays cannot each hold a lock the other waits for.
bool ArrayManager::ValidateAndMerge(Arrays const& arrays, std::size_t next, SchemaObjectMap const& map,
                                    ArrayIdList& failed, PushQueues::Ticket* turn, StoreResult& stored)
{
    if (next < arrays.size()) {
        Os::Key const hold(arrays[next]->GetLock());
        return ValidateAndMerge(arrays, next + 1, map, failed, turn, stored);
    }
    // Every array is checked before one is merged, so a change set is taken whole or not at all,
    // and `failed` names all the arrays that refused it, not just the first.
    for (ArrayRef const& array : arrays)
        if (!array->ValidateObjects(map.at(array->GetId())))
            failed.push_back(array->GetId());
    if (!failed.empty())
        return false;
    // Kept before anyone sees it: a commit the store cannot keep leaves no
    // trace in the arrays, on the subscribers or on the disk.
    if (turn) {
        // Only a save with a ticket is stored. The locks stay held meanwhile, so the arrays cannot
        // change between their validation and their merge.
        stored = m_database.PersistCommit(map);
        if (!stored)
            return false;
    }
    for (ArrayRef const& array : arrays)
        array->MergeObjects(map.at(array->GetId()));
    // Under the locks, so that the pushes of saves that share an array go
    // out in the order in which they were merged.
    if (turn)
        *turn = m_pushes.Reserve();
    return true;
}

// Must be called without the arrays' locks, because slots may go back into the database. Arrays
// that refused give validationFailed, a failed store gives no signal, and a merged save gives each
// array's txObjectChange, then one objectsSaved for the whole.
void ArrayManager::Announce(Arrays const& arrays, SchemaObjectMap const& map, Gut::Guid const& saver,
                            ArrayIdList const& failed, bool saved)
{
    if (!failed.empty()) {
        validationFailed(failed);
        return;
    }
    if (!saved)
        return;
    for (ArrayRef const& array : arrays)
        array->txObjectChange(map.at(array->GetId()));
    objectsSaved(map, saver);
}

bool ArrayManager::IsResync(SchemaObjectMap const& map)
{
    // The test for an empty map is needed because all_of holds for one with no parts. No
    // acceptable commit is mistaken for this shape, since Array::ValidateObjects refuses the end
    // id.
    return !map.empty() && std::all_of(map.begin(), map.end(), [](auto const& part) {
        ObjectMap const& objects = part.second;
        return objects.size() == 1 && objects.begin()->first == Array::EndId && objects.begin()->second.IsDeleted();
    });
}

bool ArrayManager::TakeResync(Net::Stream& stream, SchemaObjectMap const& map, Gut::Guid const& sender)
{
    ArrayIdList arrays;
    for (auto const& [id, objects] : map)
        if (GetArray(id))
            arrays.push_back(id);
    OS_LOG(ArrayManagerLogContext(), Os::Log::Information,
           "Pushes from " << sender.GetTextName(true).c_str() << " were missed here: fetching its arrays again");
    // Answered as the refusal the server waits for; the fetches follow it.
    bool const replied = Reply(stream, RefusedSave);
    if (!arrays.empty())
        validationFailed(arrays);
    return replied;
}

bool ArrayManager::ProcessSaveObjects(Net::Stream& stream, Gut::Guid const& sender)
{
    // Anyone saves at the active server; anywhere else a save is the active
    // server's push, and from any other node it would put this cache out of
    // step with the server's.
    bool const active = m_database.IsActiveServerHere();
    // One reading of `active` decides who may save, whether a resync is looked for, and whether
    // the commit is stored and pushed on, so the request is treated one way throughout.
    if (!active && !IsActiveServer(sender)) {
        OS_LOG(ArrayManagerLogContext(), Os::Log::Warning,
               "Refused objects from " << sender.GetTextName(true).c_str()
                                       << ", which is not the active server of this database");
        return Reply(stream, Refused);
    }
    SchemaObjectMap map;
    stream >> map;
    if (!stream.igood())
        return Reply(stream, UnreadableSave);
    if (!active && IsResync(map))
        return TakeResync(stream, map, sender);
    // Validated and merged before the answer, so that a refused save is
    // never taken for a saved one; the announcements and the pushes follow
    // the answer.
    Arrays const arrays = ArraysOf(map);
    ArrayIdList failed;
    PushQueues::Ticket turn;
    StoreResult stored;
    // With no array held here the request succeeds and does nothing else. Only the active server
    // passes a ticket, so any other node merges a push without storing it or pushing it on.
    bool const saved = arrays.empty() || ValidateAndMerge(arrays, 0, map, failed, active ? &turn : nullptr, stored);
    if (!failed.empty())
        OS_LOG(ArrayManagerLogContext(), Os::Log::Warning,
               "Refused objects from " << sender.GetTextName(true).c_str() << ", which do not fit the arrays");
    if (!stored)
        OS_LOG(ArrayManagerLogContext(), Os::Log::Error,
               "Refused objects from " << sender.GetTextName(true).c_str() << ": "
                                       << stored.GetText().toUtf8().constData());
    // Every way the store fails is a refusal to the peer, which keeps nothing of it.
    bool const replied = Reply(stream, saved ? std::uint16_t{Success} : std::uint16_t{RefusedSave});
    if (arrays.empty())
        return replied;
    // Done even when the reply could not be sent: a saved commit is merged by now, and the
    // listeners here and the other clients have to learn of it.
    Announce(arrays, map, sender, failed, saved);
    if (active && saved) {
        Gut::GuidList absent;
        Gut::GuidList clients = m_subManager->GetSubscribers(absent);
        // A client that saves merges its own commit in SaveObjects once it reads Success, so a
        // push would bring it the same versions twice.
        clients.remove(sender);
        SaveToClients(map, clients, absent, std::move(turn));
    }
    return replied;
}

namespace {

// Ends each list of object ids and the list of arrays itself, so neither an array nor an object
// can be asked for under this id.
constexpr std::uint32_t EndOfList = 0xFFFFFFFF;

// Passes over one id list of an array this database does not hold.
bool SkipIdList(Net::Stream& stream)
{
    // The ids have to be read to get past them. If the request goes on with 1, 2, end, 9, this
    // takes the first three and the caller reads 9 as the next array.
    for (;;) {
        std::uint32_t id = 0;
        stream >> id;
        if (!stream.igood())
            return false;
        if (id == EndOfList)
            return true;
    }
}

} // namespace

bool ArrayManager::InitObjects(SchemaObjectMap& map, Task::Progress& progress)
{
    if (m_database.IsServer()) {
        QString const text = tr("Service is attempting to initialize object state with the database server");
        progress.AddString(text, Task::Progress::Error);
        OS_LOG(ArrayManagerLogContext(), Os::Log::Error, text.toUtf8().constData());
        return false;
    }
    return SendInitObjects(map, progress);
}

bool ArrayManager::SendInitObjects(SchemaObjectMap& map, Task::Progress& progress)
{
    Os::Log::Context const& context = ArrayManagerLogContext();
    Gut::Guid const server = m_database.GetServerId();
    if (!server.IsValid()) {
        progress.AddString(tr("No server online"), Task::Progress::Error);
        OS_LOG(context, Os::Log::Warning, "No server online");
        return false;
    }
    progress.AddString(tr("Initializing objects"), Task::Progress::Information);
    std::string const name = server.GetTextName(true).c_str();
    OS_LOG(context, Os::Log::Debug, "Initializing objects from " << name.c_str() << ": " << map);
    ZubNet::TcpStream stream(*ZubNet::Get());
    Header(stream);
    stream << static_cast<unsigned short>(InitObjectsCommand);
    // The map's keys come in ascending order.
    for (auto const& [array, objects] : map)
        stream << array;
    stream << EndOfList;
    stream.EndMessage();
    if (Transact(server, stream, progress) != Success)
        return false;
    // The map that named the arrays wanted now takes the reply. A failed read may leave it partly
    // filled, so callers must go by the result.
    stream >> map;
    if (!stream.igood()) {
        OS_LOG(context, Os::Log::Error, "Malformed object initialization from " << name.c_str());
        return false;
    }
    Q_EMIT objectsInitialized(map);
    return true;
}

bool ArrayManager::LoadObjects(SchemaObjectMap& map)
{
    if (m_database.IsServer()) {
        OS_LOG(ArrayManagerLogContext(), Os::Log::Warning, "Server array manager cannot load objects");
        return false;
    }
    return SendLoadObjects(map);
}

bool ArrayManager::SendLoadObjects(SchemaObjectMap& map)
{
    Os::Log::Context const& context = ArrayManagerLogContext();
    Gut::Guid const server = m_database.GetServerId();
    if (!server.IsValid()) {
        OS_LOG(context, Os::Log::Warning, "No server online");
        return false;
    }
    std::string const name = server.GetTextName(true).c_str();
    OS_LOG(context, Os::Log::Debug, "Loading objects from " << name.c_str() << ": " << map);
    ZubNet::TcpStream stream(*ZubNet::Get());
    Header(stream);
    stream << static_cast<unsigned short>(LoadObjectsCommand);
    // Only the entries that hold no object are asked for; every array names itself.
    for (auto const& [array, objects] : map) {
        // For array 3 with object 10 held and 11 and 12 empty this sends 3, 11, 12, end; after the
        // last array one more end closes the request.
        stream << array;
        for (auto const& [id, ref] : objects)
            if (!ref.bool_isvalid())
                stream << id;
        stream << EndOfList;
    }
    stream << EndOfList;
    stream.EndMessage();
    if (Transact(server, stream, Task::NullProgress) != Success)
        return false;
    stream >> map;
    if (!stream.igood()) {
        OS_LOG(context, Os::Log::Warning, "Malformed object load from " << name.c_str());
        return false;
    }
    // Announcing is left to Array::LoadObjects, which also settles what changed while the request
    // was under way.
    return true;
}

bool ArrayManager::ProcessInitObjects(Net::Stream& stream, Gut::Guid const& sender)
{
    SchemaObjectMap reply;
    Subscription arrays;
    for (;;) {
        std::uint32_t arrayId = 0;
        stream >> arrayId;
        if (!stream.igood())
            return Reply(stream, UnreadableInit);
        if (arrayId == EndOfList)
            break;
        ObjectMap& objects = reply[arrayId];
        ArrayRef const array = GetArray(arrayId);
        // Subscribed to nothing, not even the arrays read before.
        if (!array)
            return Reply(stream, UnknownInitArray);
        // Before the copy, so that every commit its push queue left out is in it.
        m_pushes.Fetched(sender, {arrayId});
        array->GetCache(objects);
        if (array->IsCacheOnSync()) {
            FilterObjectMap(sender, arrayId, objects);
        } else {
            for (auto& entry : objects)
                entry.second.SetNotLoaded();
        }
        arrays.insert(arrayId);
    }
    // Done before the reply is sent, so that the client is among the subscribers by the time it
    // has its objects.
    m_subManager->AddSubscription(sender, arrays);
    stream.BeginMessage();
    stream << static_cast<unsigned short>(Success);
    stream << reply;
    stream.EndMessage();
    return stream.ocommit();
}

bool ArrayManager::ProcessLoadObjects(Net::Stream& stream, Gut::Guid const& sender)
{
    SchemaObjectMap reply;
    for (;;) {
        std::uint32_t arrayId = 0;
        stream >> arrayId;
        if (!stream.igood())
            return Reply(stream, UnreadableLoad);
        if (arrayId == EndOfList)
            break;
        ArrayRef const array = GetArray(arrayId);
        if (!array) {
            // Unlike an initialization, a load goes on past an unknown array, which is then
            // missing from the reply.
            if (!SkipIdList(stream))
                return Reply(stream, UnreadableLoad);
            continue;
        }
        ObjectMap& objects = reply[arrayId];
        for (;;) {
            std::uint32_t id = 0;
            stream >> id;
            if (!stream.igood())
                return Reply(stream, UnreadableLoad);
            if (id == EndOfList)
                break;
            objects.try_emplace(id);
        }
        // An id the array does not hold stays empty and is sent so, which makes the client's
        // Array::LoadObjects drop it from its cache.
        if (!array->GetObjects(objects, throw_off))
            return Reply(stream, FailedLoad);
        FilterObjectMap(sender, arrayId, objects);
    }
    stream.BeginMessage();
    stream << static_cast<unsigned short>(Success);
    stream << reply;
    stream.EndMessage();
    return stream.ocommit();
}

// The map keeps the filter's address and does not own it, so the filter has to live until it is
// unregistered. One array takes one filter: a second registration fails and the first stays in
// force.
bool ArrayManager::RegisterObjectStreamFilter(unsigned int arrayId, ObjectStreamFilter& filter)
{
    Os::WriteKey hold(m_filterLock);
    if (!m_filters.emplace(arrayId, &filter).second) {
        OS_LOG(ArrayManagerLogContext(), Os::Log::Warning, "Array ID " << arrayId << " already registered ");
        return false;
    }
    return true;
}

bool ArrayManager::UnregisterObjectStreamFilter(unsigned int arrayId)
{
    // Waits for FilterObjectMap to let go of its read lock, so once this returns the filter is no
    // longer running and can be destroyed.
    Os::WriteKey hold(m_filterLock);
    return m_filters.erase(arrayId) > 0;
}

void ArrayManager::FilterObjectMap(Gut::Guid const& client, unsigned int arrayId, ObjectMap& objects) const
{
    // Held while the filter runs, so FilterObjects must not register or unregister a filter
    // itself: the write lock would wait for this very thread.
    Os::ReadKey hold(m_filterLock);
    if (auto const found = m_filters.find(arrayId); found != m_filters.end())
        found->second->FilterObjects(client, objects);
}

} // namespace Comm
