#pragma once

#include "system/comm/object/comm_object_map.h"
#include "system/comm/schema/comm_schema.h"
#include "system/comm/service/comm_service.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/comm/store/comm_id_mapper.h"
#include "system/comm/store/comm_id_mapper_message.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace Comm {

class Database;

// The id mappers of a server, one per schema (a delegated schema shares its
// master's), and the commands that keep a backup server's mappers equal to
// the active server's, so that its datastores store each object under the
// same archive id: a backup pulls every mapping when it initialises (Sync),
// and the active server pushes the archive ids of every commit's objects
// before its datastores write them (Update).
//
// Only Finalize lets go of the mappers: the datastores hold the ones they
// were built with, so a backup that falls out of step empties and refills
// its mappers in place rather than making new ones.
class IdMapperManager : public IdMapperSource {
public:
    static constexpr unsigned short SyncCommand = IdMapperMessage::SyncCommand;
    static constexpr unsigned short UpdateCommand = IdMapperMessage::UpdateCommand;

    // The server's roles, server list and schemas are its database's.
    IdMapperManager(std::uint32_t id, Database& server);
    ~IdMapperManager() override;

    // Creates every schema's mapper and, on a backup server, pulls the
    // active server's mappings; true at once when initialised already.
    bool Initialize(Task::Progress& progress) override;
    // Lets go of every mapper; those the datastores hold live on with them.
    bool Finalize(Task::Progress& progress) override;
    bool IsInitialized() const { return m_initialized.load(); }

    // False when the schema has a mapper already. A delegated schema whose
    // master has none, or an unknown kind, gets an entry without a mapper
    // and true: its datastore cannot be made.
    bool CreateIdMapper(SchemaRef const& schema);
    // Empty when the schema has no entry or its entry holds no mapper.
    IdMapperRef GetIdMapper(unsigned int schemaId) const;
    IdMapper* SchemaMapper(unsigned int schemaId) const override { return GetIdMapper(schemaId).get(); }

    // Gives every object of the commit its archive id; false, with what it
    // recorded taken back, when an archive is full.
    bool Map(SchemaObjectMap const& commit, Mapping& mapping) override;
    void Unmap(Mapping const& mapping) override;
    // The commit's pairs sent to the backup servers.
    void Publish(Mapping const& mapping) override;
    // On a backup server: the active server's mappings, applied here.
    bool SendSync();
    // On the active server: the update to every other server, whose answers
    // are not waited on for anything; true.
    bool SendUpdate(SchemaArchiveIdMap const& update);

    bool ProcessSync(Net::Stream& stream, Gut::Guid const& sender);
    bool ProcessUpdate(Net::Stream& stream, Gut::Guid const& sender);

protected:
    // The transactions with the servers chosen by the role checks above.
    bool SyncFrom(Gut::Guid const& server);
    void UpdateTo(Gut::GuidList const& servers, SchemaArchiveIdMap const& update) const;
    // Each mapper emptied and refilled in place with the mappings of one of
    // its schemas, or left empty when `mappings` names none of them.
    bool Refill(SchemaArchiveIdMap const& mappings);

private:
    // Every mapping of the server, or nothing when the transaction failed or
    // its reply did not read whole.
    std::optional<SchemaArchiveIdMap> Pull(Gut::Guid const& server) const;
    // Refill with the active server's mappings, after an update that did
    // not fit; the mappers stay the same objects.
    bool Resynchronize();
    // Maps an update's pairs, or resynchronises when they do not fit.
    void Apply(SchemaArchiveIdMap const& update);
    // Ends a pull: applies the updates kept meanwhile, in the order they
    // came, then counts the manager as initialised.
    void EndPull();

    Database& m_server;
    mutable Os::CriticalSection m_lock;
    std::map<unsigned int, IdMapperRef> m_mappers GUT_GUARDED_BY(m_lock);
    // Taken while an update is applied or the mappers are refilled, so that
    // no update is applied between a resynchronisation's pull and refill.
    Os::CriticalSection m_applyLock;
    CommandFunctor<IdMapperManager> m_syncFunc;
    CommandFunctor<IdMapperManager> m_updateFunc;
    // Read by the LAN's receive threads without the lock; set under
    // m_keptLock.
    std::atomic<bool> m_initialized{false};
    // The updates that come while a backup pulls the active server's
    // mappings, applied once the pull is done: the pull may have been
    // answered before their pairs were made. A backup that missed a pair
    // would give the object an archive id of its own, which the active
    // server gives another object.
    Os::CriticalSection m_keptLock;
    bool m_pulling GUT_GUARDED_BY(m_keptLock) = false;
    std::vector<SchemaArchiveIdMap> m_kept GUT_GUARDED_BY(m_keptLock);
};

// "Comm.IdMapperManager".
Os::Log::Context const& IdMapperManagerLogContext();

} // namespace Comm
