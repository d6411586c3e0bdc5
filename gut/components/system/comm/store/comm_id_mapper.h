#pragma once

#include "system/comm/schema/comm_schema.h"
#include "system/comm/store/comm_id_map.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/string.h"

#include <cstdint>
#include <unordered_map>

namespace Comm {

// The two id spaces of one schema's objects: the object ids the database
// knows them by in memory and the archive ids a datastore stores them
// under, which are the stable ones. New objects get archive ids when they
// are first stored, stored objects get object ids when they are first
// loaded; ids below the schema's first dynamic id (object ids), and archive
// ids below it or up to 65535, keep their equal id where it is free, so
// that an object stored under its own id comes back under it.
//
// Shared by the id mapper manager and the datastores, which call it from
// the commit thread and the LAN's receive threads: every operation holds
// the mapper's own recursive lock. A conversion of an id already mapped is
// one hash look-up: every stored id of a show passes through one.
class IdMapper : public qor::counter {
public:
    // The first dynamic archive id; those below it are static.
    static constexpr archive_id DynamicStartId = 65536;
    // No id of either kind, and the answer of a conversion that cannot give one.
    static constexpr std::uint32_t InvalidId = 0xFFFFFFFF;

    explicit IdMapper(SchemaRef const& schema);
    ~IdMapper() override;

    unsigned int GetId() const;
    qor::string<wchar_t> GetName() const;

    // The id mapped to the given one, or a new one recorded both ways:
    // InvalidId when the archive is full or the dynamic pool exhausted.
    archive_id ToArchiveId(ObjectId id);
    ObjectId ToObjectId(archive_id id);
    // The next free object id of the dynamic pool, from the first dynamic id
    // up to below the archive size, or InvalidId; records nothing. With no
    // object id at or above the first dynamic id in use, the first dynamic
    // id, whatever the archive size.
    ObjectId FindObjectId() const;
    // Whether a fresh mapper gives the pair back by itself, an archive id
    // that loads as the equal object id; any other pair is kept over a
    // restart only by the store's id journal.
    bool IsStaticPair(archive_id archiveId, ObjectId objectId) const;

    // Records the pair, unless the archive id belongs to another object id
    // (or either is InvalidId). An object id that had another archive id
    // points to the new one; the older archive id still names it.
    bool Map(archive_id archiveId, ObjectId objectId);
    // Map for every pair in key order under one hold of the lock, stopping
    // at the first failure; the pairs before it stay recorded.
    bool Map(ArchiveIdMap const& map);
    bool Map(ObjectIdMap const& map);
    // Empties the mapper and maps every pair of `map` under one hold of the
    // lock, so that no conversion meanwhile sees it half filled: how a
    // backup takes the active server's mappings again while its datastore
    // holds the mapper.
    bool Replace(ArchiveIdMap const& map);

    // Whether the object id has an archive id, without a log line.
    bool HasArchiveId(ObjectId id) const;
    // Look-ups only: InvalidId when the id is not mapped.
    ObjectId GetObjectId(archive_id id) const;
    archive_id GetArchiveId(ObjectId id) const;
    // The caller fills the keys, these the values, in key order; false at
    // the first key without one, leaving it and those after it as they were.
    bool GetObjectIds(ObjectIdMap& map) const;
    bool GetArchiveIds(ArchiveIdMap& map) const;
    ObjectIdMap GetObjectIdMap() const;
    ArchiveIdMap GetArchiveIdMap() const;

    void Clear();
    // Removes the id's mapping from both maps; nothing when it has none.
    void ClearObjectId(ObjectId id);
    void ClearArchiveId(archive_id id);

private:
    void Record(archive_id archiveId, ObjectId objectId) GUT_REQUIRES(m_lock);
    // The next dynamic archive id, or InvalidId once none is left above the
    // highest in use: gaps are never reused.
    archive_id NextArchiveId() const GUT_REQUIRES(m_lock);

    SchemaRef const m_schema;
    mutable Os::CriticalSection m_lock;
    // In key order, for the next free ids and the maps handed out.
    ArchiveIdMap m_archiveIds GUT_GUARDED_BY(m_lock);
    ObjectIdMap m_objectIds GUT_GUARDED_BY(m_lock);
    // The same pairs by hash, for the look-ups.
    std::unordered_map<ObjectId, archive_id> m_archiveIndex GUT_GUARDED_BY(m_lock);
    std::unordered_map<archive_id, ObjectId> m_objectIndex GUT_GUARDED_BY(m_lock);
};

using IdMapperRef = qor::counted_ref<IdMapper>;

// "Comm.IdMapper".
Os::Log::Context const& IdMapperLogContext();

} // namespace Comm
