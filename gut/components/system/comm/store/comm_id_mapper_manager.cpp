/*
 * Keeps one id mapper per schema and brings those of a backup into line with the active server's
 * over the network. Initialize builds the mappers, pulls the active server's pairs and applies the
 * updates that arrived meanwhile before it raises m_initialized. For a commit, Map assigns the
 * archive ids, Publish sends them out and Unmap takes the newly made ones back. On the receiving
 * side ProcessUpdate answers first and then applies, and a conflict leads from Apply through
 * Resynchronize and Pull to Refill. Where both are needed, m_applyLock is taken before m_lock;
 * m_keptLock is not held while pairs are applied.
 */
#include "system/comm/store/comm_id_mapper_manager.h"

#include "system/comm/database/comm_database.h"
#include "system/comm/object/comm_log.h"
#include "system/net/stream.h"
#include "system/os/oslock.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"
#include "task/progress/NullProgress.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include <utility>
#include <vector>

namespace Comm {

Os::Log::Context const& IdMapperManagerLogContext()
{
    // Built on the first call, which C++ makes thread-safe for a function-local static; the parent
    // context is obtained first, so it exists before this one.
    static Os::Log::Context const context("IdMapperManager", CommLogContext(), Os::Log::AllButDebug);
    return context;
}

IdMapperManager::IdMapperManager(std::uint32_t id, Database& server)
    : IdMapperSource(id, L"ID Mapper Manager", nullptr), m_server(server),
      m_syncFunc(this, &IdMapperManager::ProcessSync), m_updateFunc(this, &IdMapperManager::ProcessUpdate)
{
    IdMapperManagerLogContext();
    IdMapperLogContext();
    // Only the instance's servers pull or push mappings: another sender could
    // rewrite which archive id an object is stored under.
    Trap(!RegisterCommand(SyncCommand, m_syncFunc, Access::InstanceServer));
    Trap(!RegisterCommand(UpdateCommand, m_updateFunc, Access::InstanceServer));
}

IdMapperManager::~IdMapperManager()
{
    // A virtual call in a destructor stays in this class, so an override further down would not
    // run here.
    Finalize(Task::NullProgress);
}

bool IdMapperManager::Initialize(Task::Progress&)
{
    if (m_initialized.load())
        return true;
    // The schema list keeps every master before the schemas delegating to it.
    for (SchemaRef const& schema : m_server.GetSchema()) {
        // The mappers made so far are dropped on failure: a second attempt would otherwise find
        // them in the table and fail as a duplicate.
        if (!CreateIdMapper(schema)) {
            Finalize(Task::NullProgress);
            return false;
        }
    }
    {
        // Raised before the request goes out. Any later and an update arriving during the pull
        // would be ignored instead of kept.
        Os::Key const hold(m_keptLock);
        m_pulling = true;
        m_kept.clear();
    }
    // A failed pull leaves no mappers behind that a second attempt would
    // take for another server's.
    if (!SendSync()) {
        {
            // What was kept is thrown away with the mappers it was meant for; the next attempt
            // pulls whole maps again.
            Os::Key const hold(m_keptLock);
            m_pulling = false;
            m_kept.clear();
        }
        Finalize(Task::NullProgress);
        return false;
    }
    EndPull();
    return true;
}

// Works in rounds, applying without m_keptLock so that receive threads can go on adding. Say two
// updates were kept: round one applies both, a third that came meanwhile is applied in round two,
// and round three finds the list empty and raises m_initialized. The empty check and the flag
// share one hold of the lock, so ProcessUpdate either adds to a list that is still to be read or
// sees the flag and applies the update itself.
void IdMapperManager::EndPull()
{
    for (;;) {
        std::vector<SchemaArchiveIdMap> kept;
        {
            Os::Key const hold(m_keptLock);
            if (m_kept.empty()) {
                m_pulling = false;
                m_initialized.store(true);
                return;
            }
            kept.swap(m_kept);
        }
        for (SchemaArchiveIdMap const& update : kept)
            Apply(update);
    }
}

bool IdMapperManager::Finalize(Task::Progress&)
{
    // Released after the lock: the last reference of a mapper may go here.
    std::map<unsigned int, IdMapperRef> dropped;
    {
        Os::Key hold(m_lock);
        dropped.swap(m_mappers);
        // With the flag down, a later Initialize runs in full instead of returning at once.
        m_initialized.store(false);
    }
    return true;
}

bool IdMapperManager::CreateIdMapper(SchemaRef const& schema)
{
    Os::Log::Context const& context = IdMapperManagerLogContext();
    // An entry that holds no mapper also looks empty here, so it does not count as a duplicate and
    // is overwritten below.
    if (GetIdMapper(schema->GetId())) {
        OS_LOG(context, Os::Log::Error,
               "A datastore for the " << schema->GetName().c_str() << " schema already exists");
        return false;
    }
    IdMapperRef mapper;
    switch (schema->GetIdMapperType()) {
    case Schema::NoIdMapper:
    case Schema::SimpleIdMapper:
        mapper = IdMapperRef(new IdMapper(schema));
        break;
    case Schema::DelegatedIdMapper:
        // Both table entries then hold the same object, so a pair recorded through either schema
        // is seen through the other. The master has to be in the table by now.
        mapper = GetIdMapper(schema->GetMasterId());
        if (!mapper)
            OS_LOG(context, Os::Log::Error, "Unknown master datastore for schema ID " << schema->GetMasterId());
        break;
    default:
        OS_LOG(context, Os::Log::Error, "Invalid ID mapper type " << static_cast<int>(schema->GetIdMapperType()));
        break;
    }
    Os::Key hold(m_lock);
    m_mappers[schema->GetId()] = std::move(mapper);
    return true;
}

IdMapperRef IdMapperManager::GetIdMapper(unsigned int schemaId) const
{
    Os::Key hold(m_lock);
    auto const found = m_mappers.find(schemaId);
    return found == m_mappers.end() ? IdMapperRef() : found->second;
}

bool IdMapperManager::Map(SchemaObjectMap const& commit, Mapping& mapping)
{
    for (auto const& [schemaId, objects] : commit) {
        IdMapperRef const mapper = GetIdMapper(schemaId);
        if (!mapper)
            continue;
        // Every object of the commit, new or known, changed or deleted.
        ArchiveIdMap& ids = mapping.pairs[schemaId];
        for (auto const& [objectId, ref] : objects) {
            // Has to be asked before ToArchiveId, which records a pair for an unknown id and would
            // make every object look known.
            bool const known = mapper->HasArchiveId(objectId);
            archive_id const archiveId = mapper->ToArchiveId(objectId);
            if (archiveId == IdMapper::InvalidId) {
                // Only the pairs in `added` go. If object 10 was known, 11 was new and 12 finds
                // the archive full, 11 loses its id and 10 keeps the one it is stored under.
                Unmap(mapping);
                mapping = Mapping();
                return false;
            }
            ids.emplace_hint(ids.end(), objectId, archiveId);
            if (!known)
                mapping.added[schemaId].emplace(objectId, archiveId);
        }
    }
    return true;
}

void IdMapperManager::Unmap(Mapping const& mapping)
{
    // May run twice for one mapping, as clearing an id without a pair does nothing. Schemas whose
    // mapper is gone are passed over.
    for (auto const& [schemaId, pairs] : mapping.added)
        if (IdMapperRef const mapper = GetIdMapper(schemaId))
            for (auto const& [objectId, archiveId] : pairs)
                mapper->ClearObjectId(objectId);
}

void IdMapperManager::Publish(Mapping const& mapping)
{
    // Sends the known pairs as well as the new ones, so a backup that lacks or contradicts an
    // older pair meets it again when that object is next committed.
    SendUpdate(mapping.pairs);
}

bool IdMapperManager::SendUpdate(SchemaArchiveIdMap const& update)
{
    Os::Log::Context const& context = IdMapperManagerLogContext();
    Gut::GuidList const backups = m_server.GetUpdateTargets(context);
    if (backups.empty())
        return true;
    OS_LOG(context, Os::Log::Debug, "Sending ID mapper update to " << backups.GetTextNames(true).c_str());
    UpdateTo(backups, update);
    return true;
}

void IdMapperManager::UpdateTo(Gut::GuidList const& servers, SchemaArchiveIdMap const& update) const
{
    // A backup that misses an update finds out at its next conflict, and
    // pulls every mapping again then.
    for (Gut::Guid const& server : servers) {
        // Each server gets a stream of its own, since the transaction uses it for both request and
        // reply. The result is dropped so that one unreachable backup does not keep the rest from
        // their update.
        ZubNet::TcpStream stream(*ZubNet::Get());
        Header(stream);
        IdMapperMessage::WriteUpdateRequest(stream, update);
        stream.EndMessage();
        Transact(server, stream, Task::NullProgress);
    }
}

bool IdMapperManager::SendSync()
{
    Os::Log::Context const& context = IdMapperManagerLogContext();
    if (m_server.IsActiveServer()) {
        OS_LOG(context, Os::Log::Debug, "Database is active server");
        return true;
    }
    Gut::Guid const server = m_server.GetServerId();
    OS_LOG(context, Os::Log::Debug, "Syncing ID mappers from " << server.GetTextName(true).c_str());
    return SyncFrom(server);
}

bool IdMapperManager::SyncFrom(Gut::Guid const& server)
{
    std::optional<SchemaArchiveIdMap> const mappings = Pull(server);
    if (!mappings)
        return false;
    // Adds to the mappers instead of replacing their contents, which suits the fresh ones
    // Initialize has just made. A shared mapper receives the same map once per schema; the repeat
    // passes because each archive id already belongs to that same object id. A conflict leaves the
    // earlier pairs recorded.
    for (auto const& [schemaId, ids] : *mappings) {
        IdMapperRef const mapper = GetIdMapper(schemaId);
        if (mapper && !mapper->Map(ids))
            return false;
    }
    return true;
}

std::optional<SchemaArchiveIdMap> IdMapperManager::Pull(Gut::Guid const& server) const
{
    Os::Log::Context const& context = IdMapperManagerLogContext();
    qor::string<char> const name = server.GetTextName(true);
    if (!server.IsValid()) {
        OS_LOG(context, Os::Log::Error, "No active server to sync ID mappers from");
        return std::nullopt;
    }
    ZubNet::TcpStream stream(*ZubNet::Get());
    Header(stream);
    IdMapperMessage::WriteSyncRequest(stream);
    stream.EndMessage();
    // The reply is read from the stream that carried the request, so nothing may be read from it
    // unless the transaction succeeded.
    if (Transact(server, stream, Task::NullProgress) != Success)
        return std::nullopt;
    SchemaArchiveIdMap mappings;
    if (!IdMapperMessage::ReadMap(stream, mappings)) {
        OS_LOG(context, Os::Log::Error, "Malformed mapper sync from " << name.c_str());
        return std::nullopt;
    }
    return mappings;
}

bool IdMapperManager::ProcessSync(Net::Stream& stream, Gut::Guid const&)
{
    SchemaArchiveIdMap mappings;
    {
        // Copies the maps under the lock and writes them after releasing it, so a slow receiver
        // does not hold up look-ups. Each mapper's own lock is taken inside m_lock; code holding a
        // mapper's lock must therefore not call into the manager.
        Os::Key hold(m_lock);
        // A delegated schema answers under its own id with the shared whole map.
        for (auto const& [schemaId, mapper] : m_mappers)
            if (mapper)
                mappings.emplace_hint(mappings.end(), schemaId, mapper->GetArchiveIdMap());
    }
    stream.BeginMessage();
    IdMapperMessage::WriteSyncReply(stream, mappings);
    stream.EndMessage();
    return stream.ocommit();
}

bool IdMapperManager::ProcessUpdate(Net::Stream& stream, Gut::Guid const&)
{
    if (m_server.IsClient())
        return Reply(stream, IdMapperMessage::UpdateToClient);
    SchemaArchiveIdMap update;
    if (!IdMapperMessage::ReadMap(stream, update))
        return Reply(stream, IdMapperMessage::UpdateUnreadable);
    bool started = true;
    {
        // Testing the flag and keeping the update under one lock pairs with EndPull. `update` may
        // be moved from in here, which is why `started` decides whether it is used afterwards.
        Os::Key const hold(m_keptLock);
        if (!m_initialized.load()) {
            started = false;
            // Before a pull, the pull to come takes these pairs.
            if (m_pulling)
                m_kept.push_back(std::move(update));
            else
                OS_LOG(IdMapperManagerLogContext(), Os::Log::Debug, "ID mapper manager is not initialized");
        }
    }
    // The active server goes on to its next backup at once.
    bool const sent = Reply(stream, IdMapperMessage::UpdateAccepted);
    if (started)
        Apply(update);
    return sent;
}

void IdMapperManager::Apply(SchemaArchiveIdMap const& update)
{
    // Resynchronize and Refill take this lock again on the same thread, so it must stay recursive.
    Os::Key hold(m_applyLock);
    for (auto const& [schemaId, ids] : update) {
        IdMapperRef const mapper = GetIdMapper(schemaId);
        if (mapper && !mapper->Map(ids)) {
            // A refill covers every schema, so the rest of this older update is not applied on top
            // of it.
            Resynchronize();
            break;
        }
    }
}

bool IdMapperManager::Resynchronize()
{
    Os::Log::Context const& context = IdMapperManagerLogContext();
    Os::Key hold(m_applyLock);
    // The active server's mappings are the ones the others follow: it has
    // nobody to take them from, and keeps its own.
    if (m_server.IsActiveServer()) {
        OS_LOG(context, Os::Log::Error, "Active server keeps its ID mappers after a conflicting update");
        return false;
    }
    Gut::Guid const server = m_server.GetServerId();
    OS_LOG(context, Os::Log::Information, "Resynchronizing ID mappers from " << server.GetTextName(true).c_str());
    // Pulled before any mapper is touched, so a failed transaction leaves the current pairs whole.
    // Other updates wait on m_applyLock for the length of the network call.
    std::optional<SchemaArchiveIdMap> const mappings = Pull(server);
    if (!mappings) {
        OS_LOG(context, Os::Log::Error, "ID mappers kept as they are: no mappings from the active server");
        return false;
    }
    return Refill(*mappings);
}

bool IdMapperManager::Refill(SchemaArchiveIdMap const& mappings)
{
    Os::Key hold(m_applyLock);
    // Each mapper once, with the first of its schemas' maps that the active
    // server sent: a delegated schema shares its master's mapper, and is
    // answered with the same whole map. A mapper the answer does not name
    // is emptied.
    std::vector<std::pair<IdMapperRef, ArchiveIdMap const*>> refills;
    {
        // Maps a mapper to its index in `refills`. If schemas 1 and 2 share a mapper and only 2
        // was sent, schema 1 adds index 0 with no source, and schema 2 finds index 0 and fills its
        // source in.
        std::map<IdMapper const*, std::size_t> places;
        Os::Key tableHold(m_lock);
        for (auto const& [schemaId, mapper] : m_mappers) {
            if (!mapper)
                continue;
            auto const sent = mappings.find(schemaId);
            ArchiveIdMap const* source = sent == mappings.end() ? nullptr : &sent->second;
            auto const [place, added] = places.try_emplace(mapper.get(), refills.size());
            if (added)
                refills.emplace_back(mapper, source);
            else if (!refills[place->second].second)
                refills[place->second].second = source;
        }
    }
    ArchiveIdMap const none;
    bool all = true;
    // Runs without m_lock; the references in `refills` keep the mappers alive should Finalize drop
    // the table. Replace stands left of && so that it still runs for the remaining mappers after
    // one has failed.
    for (auto const& [mapper, source] : refills)
        all = mapper->Replace(source ? *source : none) && all;
    return all;
}

} // namespace Comm
