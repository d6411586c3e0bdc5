/*
 * Pairs the object ids of one schema with archive ids, handing out a new id on the first request
 * for one it does not know. ToArchiveId and ToObjectId answer from the pairs held, then try the
 * equal static id, then take a free dynamic one; Map brings in pairs from outside. Record writes
 * each pair into four containers: two ordered maps that give the highest id and ordered walks, and
 * two indexes for single lookups. Methods that hold m_lock call others that take it again, so the
 * lock must stay recursive. Several archive ids may name one object, which itself points to the
 * last one recorded.
 */
#include "system/comm/store/comm_id_mapper.h"

#include "system/comm/object/comm_log.h"
#include "system/os/oslock.h"
#include "system/qorlib/text.h"

#include <algorithm>

namespace Comm {

namespace {

// Marks the end of an iteration over an array, so no object id.
constexpr ObjectId EndOfWalk = 0xFFFFFFFE;

} // namespace

Os::Log::Context const& IdMapperLogContext()
{
    // Built on the first call, so its parent context is ready whatever the order of static
    // initialization.
    static Os::Log::Context const context("IdMapper", CommLogContext(), Os::Log::AllButDebug);
    return context;
}

IdMapper::IdMapper(SchemaRef const& schema) : m_schema(schema)
{
    // Creates the log context together with the first mapper.
    IdMapperLogContext();
}

IdMapper::~IdMapper() = default;

unsigned int IdMapper::GetId() const
{
    return m_schema->GetId();
}

qor::string<wchar_t> IdMapper::GetName() const
{
    return m_schema->GetName();
}

archive_id IdMapper::ToArchiveId(ObjectId id)
{
    Os::Log::Context const& context = IdMapperLogContext();
    wchar_t const* const name = m_schema->GetName().c_str();
    Os::Key hold(m_lock);
    if (auto found = m_archiveIndex.find(id); found != m_archiveIndex.end()) {
        OS_LOG(context, Os::Log::Debug,
               "Returning archive ID " << found->second << " for object ID " << id << " for " << name << " ID mapper");
        return found->second;
    }
    if (id == InvalidId) {
        OS_LOG(context, Os::Log::Error,
               "Cannot map archive ID for invalid object ID " << id << " for " << name << " ID mapper");
        return InvalidId;
    }
    // The static part of the object id space keeps its equal archive id.
    if (id < m_schema->GetFirstDynamicId() && !m_objectIndex.contains(id)) {
        OS_LOG(context, Os::Log::Debug,
               "Mapping archive ID " << id << " for object ID " << id << " for " << name << " ID mapper");
        Record(id, id);
        return id;
    }
    // A static object id also comes here when another object holds its equal archive id: with
    // archive id 5 mapped to object 9, object 5 gets a dynamic one. The size counts archive ids,
    // including older ones that still name an object mapped again since.
    archive_id const next = m_objectIds.size() < m_schema->GetArchiveSize() ? NextArchiveId() : InvalidId;
    if (next == InvalidId) {
        OS_LOG(context, Os::Log::Error,
               "Archive is full, cannot map archive ID for object ID " << id << " for " << name << " ID mapper");
        return InvalidId;
    }
    OS_LOG(context, Os::Log::Debug,
           "Mapping archive ID " << next << " for object ID " << id << " for " << name << " ID mapper");
    Record(next, id);
    return next;
}

// Gives one above the highest archive id, so gaps below are not filled: with DynamicStartId and
// DynamicStartId + 2 in use the next is DynamicStartId + 3. Archive ids below DynamicStartId do
// not raise it. It takes no lock, so the caller must hold m_lock.
archive_id IdMapper::NextArchiveId() const
{
    if (m_objectIds.empty() || m_objectIds.rbegin()->first < DynamicStartId)
        return DynamicStartId;
    archive_id const highest = m_objectIds.rbegin()->first;
    // InvalidId itself is never handed out, so a highest id of InvalidId - 1 leaves none, even
    // when gaps remain.
    return highest >= InvalidId - 1 ? InvalidId : highest + 1;
}

// An unknown archive id gets an object id and is recorded, so asking changes the mapper;
// GetObjectId looks without doing so.
ObjectId IdMapper::ToObjectId(archive_id id)
{
    Os::Log::Context const& context = IdMapperLogContext();
    wchar_t const* const name = m_schema->GetName().c_str();
    Os::Key hold(m_lock);
    if (auto found = m_objectIndex.find(id); found != m_objectIndex.end()) {
        OS_LOG(context, Os::Log::Debug,
               "Returning object ID " << found->second << " for archive ID " << id << " for " << name << " ID mapper");
        return found->second;
    }
    if (id == InvalidId) {
        OS_LOG(context, Os::Log::Error,
               "Cannot map object ID for invalid archive ID " << id << " for " << name << " ID mapper");
        return InvalidId;
    }
    // An archive id below the first dynamic id was given by the static part
    // of ToArchiveId, which an array without an id mapper stores every
    // object under: the object comes back under its own id.
    if (IsStaticPair(id, id) && !m_archiveIndex.contains(id)) {
        OS_LOG(context, Os::Log::Debug,
               "Mapping object ID " << id << " for archive ID " << id << " for " << name << " ID mapper");
        Record(id, id);
        return id;
    }
    // Reached for a dynamic archive id, and for a static one whose equal object id already belongs
    // to another archive id.
    ObjectId const object = FindObjectId();
    // Nothing is recorded, and FindObjectId has already logged the error.
    if (object == InvalidId)
        return InvalidId;
    OS_LOG(context, Os::Log::Debug,
           "Mapping object ID " << object << " for archive ID " << id << " for " << name << " ID mapper");
    Record(id, object);
    return object;
}

ObjectId IdMapper::FindObjectId() const
{
    ObjectId const first = m_schema->GetFirstDynamicId();
    // The pool ends below the archive size and below the id that ends a walk over an array.
    std::uint32_t const size = std::min<std::uint32_t>(m_schema->GetArchiveSize(), EndOfWalk);
    Os::Key hold(m_lock);
    // No object id of the dynamic range is in use yet, so the pool starts at its first id.
    if ((m_archiveIds.empty() || m_archiveIds.rbegin()->first < first) && first < EndOfWalk)
        return first;
    // A first dynamic id at or above the archive size leaves no pool above it.
    if (first < size) {
        // The map cannot be empty here: `first` is below EndOfWalk, so the test above failed
        // because the highest id is at or above `first`. Going upwards puts off the reuse of freed
        // ids until the top is reached.
        ObjectId const highest = m_archiveIds.rbegin()->first;
        if (highest < size - 1)
            return highest + 1;
        // The top is reached: the first gap from the bottom of the pool.
        std::uint64_t next = first;
        // With first 100, size 104 and 100, 101 and 103 in use, the highest id is the top, so the
        // walk passes 100 and 101 and stops at 103 with next at 102, which is free. With 102 in
        // use too, next ends at 104 and the pool is exhausted.
        for (auto it = m_archiveIds.lower_bound(first); it != m_archiveIds.end() && it->first == next; ++it)
            ++next;
        if (next < size)
            return static_cast<ObjectId>(next);
    }
    OS_LOG(IdMapperLogContext(), Os::Log::Error,
           "Dynamic ID pool exhausted for " << m_schema->GetName().c_str() << " ID mapper");
    return InvalidId;
}

bool IdMapper::IsStaticPair(archive_id archiveId, ObjectId objectId) const
{
    // Equal ids alone are not enough, since a dynamic archive id may happen to match its object
    // id. The larger of the two limits counts, as static object ids may reach past DynamicStartId.
    // Only the schema is read, so no lock is needed.
    return archiveId == objectId && archiveId < std::max(DynamicStartId, m_schema->GetFirstDynamicId());
}

bool IdMapper::Map(archive_id archiveId, ObjectId objectId)
{
    Os::Log::Context const& context = IdMapperLogContext();
    wchar_t const* const name = m_schema->GetName().c_str();
    OS_LOG(context, Os::Log::Debug,
           "Mapping archive ID " << archiveId << " to object ID " << objectId << " for " << name << " ID mapper");
    Os::Key hold(m_lock);
    auto const found = m_objectIndex.find(archiveId);
    // An archive id never changes its object here, though repeating the same pair is fine. An
    // object may change its archive id: after 70000:5, the pair 70001:5 is accepted, object 5
    // points to 70001, and 70000 still names object 5.
    if (archiveId == InvalidId || objectId == InvalidId ||
        (found != m_objectIndex.end() && found->second != objectId)) {
        OS_LOG(context, Os::Log::Error,
               "Cannot create mapping between archive ID " << archiveId << " and object ID " << objectId << " for "
                                                           << name << " ID mapper");
        return false;
    }
    Record(archiveId, objectId);
    return true;
}

// Stops at the first pair refused, and the pairs before it stay mapped. Two objects with the same
// archive id make the second fail.
bool IdMapper::Map(ArchiveIdMap const& map)
{
    Os::Key hold(m_lock);
    for (auto const& [objectId, archiveId] : map)
        if (!Map(archiveId, objectId))
            return false;
    return true;
}

// Two archive ids with the same object both pass. They come in ascending order, so the object ends
// up pointing to the higher one.
bool IdMapper::Map(ObjectIdMap const& map)
{
    Os::Key hold(m_lock);
    for (auto const& [archiveId, objectId] : map)
        if (!Map(archiveId, objectId))
            return false;
    return true;
}

bool IdMapper::Replace(ArchiveIdMap const& map)
{
    Os::Key hold(m_lock);
    // Without this, Map would refuse an archive id that now belongs to another object. The lock
    // spans both steps, so no other thread sees the mapper empty in between; if Map fails, the old
    // pairs are gone all the same.
    Clear();
    return Map(map);
}

bool IdMapper::HasArchiveId(ObjectId id) const
{
    Os::Key hold(m_lock);
    return m_archiveIndex.contains(id);
}

ObjectId IdMapper::GetObjectId(archive_id id) const
{
    Os::Log::Context const& context = IdMapperLogContext();
    wchar_t const* const name = m_schema->GetName().c_str();
    Os::Key hold(m_lock);
    auto const found = m_objectIndex.find(id);
    if (found == m_objectIndex.end()) {
        OS_LOG(context, Os::Log::Debug, "No object ID mapped for archive ID " << id << " for " << name << " ID mapper");
        return InvalidId;
    }
    OS_LOG(context, Os::Log::Debug,
           "Returning object ID mapping for " << name << " ID mapper: " << id << ":" << found->second);
    return found->second;
}

// A miss is logged as an error here, unlike in GetObjectId. HasArchiveId answers the question
// without a log line.
archive_id IdMapper::GetArchiveId(ObjectId id) const
{
    Os::Log::Context const& context = IdMapperLogContext();
    wchar_t const* const name = m_schema->GetName().c_str();
    Os::Key hold(m_lock);
    auto const found = m_archiveIndex.find(id);
    if (found == m_archiveIndex.end()) {
        OS_LOG(context, Os::Log::Error, "No archive ID mapped for object ID " << id << " for " << name << " ID mapper");
        return InvalidId;
    }
    OS_LOG(context, Os::Log::Debug,
           "Returning archive ID mapping for " << name << " ID mapper: " << id << ":" << found->second);
    return found->second;
}

bool IdMapper::GetObjectIds(ObjectIdMap& map) const
{
    Os::Log::Context const& context = IdMapperLogContext();
    wchar_t const* const name = m_schema->GetName().c_str();
    Os::Key hold(m_lock);
    // The caller supplies the archive ids as keys and gets the values filled in. On false, the
    // entries before the unknown one are already filled.
    for (auto& [archiveId, objectId] : map) {
        auto const found = m_objectIndex.find(archiveId);
        if (found == m_objectIndex.end()) {
            OS_LOG(context, Os::Log::Debug,
                   "No object ID mapped for archive ID " << archiveId << " for " << name << " ID mapper");
            return false;
        }
        objectId = found->second;
    }
    OS_LOG(context, Os::Log::Debug, "Returning object ID mappings for " << name << " ID mapper: " << map);
    return true;
}

bool IdMapper::GetArchiveIds(ArchiveIdMap& map) const
{
    Os::Log::Context const& context = IdMapperLogContext();
    wchar_t const* const name = m_schema->GetName().c_str();
    Os::Key hold(m_lock);
    // As in GetObjectIds, a false answer leaves the map partly filled.
    for (auto& [objectId, archiveId] : map) {
        auto const found = m_archiveIndex.find(objectId);
        if (found == m_archiveIndex.end()) {
            OS_LOG(context, Os::Log::Debug,
                   "No archive ID mapped for object ID " << objectId << " for " << name << " ID mapper");
            return false;
        }
        archiveId = found->second;
    }
    OS_LOG(context, Os::Log::Debug, "Returning archive ID mappings for " << name << " ID mapper: " << map);
    return true;
}

// A copy made under the lock, so the caller can walk it without holding any. It can have more
// entries than GetArchiveIdMap, when older archive ids still name an object.
ObjectIdMap IdMapper::GetObjectIdMap() const
{
    Os::Key hold(m_lock);
    return m_objectIds;
}

ArchiveIdMap IdMapper::GetArchiveIdMap() const
{
    Os::Key hold(m_lock);
    return m_archiveIds;
}

void IdMapper::Clear()
{
    Os::Key hold(m_lock);
    m_archiveIds.clear();
    m_objectIds.clear();
    m_archiveIndex.clear();
    m_objectIndex.clear();
}

void IdMapper::ClearObjectId(ObjectId id)
{
    Os::Key hold(m_lock);
    auto const found = m_archiveIds.find(id);
    if (found == m_archiveIds.end())
        return;
    // An older archive id that still names the object keeps its entry, as
    // Map left it; only the object's own pair goes.
    if (auto back = m_objectIds.find(found->second); back != m_objectIds.end() && back->second == id) {
        // The index goes first, because back->first is read through the iterator that the next
        // erase invalidates; the same holds for `found` below. With 70000 and 70001 both naming
        // object 5, which points to 70001, clearing 5 removes 70001, and GetObjectId(70000) still
        // answers 5.
        m_objectIndex.erase(back->first);
        m_objectIds.erase(back);
    }
    m_archiveIndex.erase(found->first);
    m_archiveIds.erase(found);
}

void IdMapper::ClearArchiveId(archive_id id)
{
    Os::Key hold(m_lock);
    auto const found = m_objectIds.find(id);
    if (found == m_objectIds.end())
        return;
    // An older archive id goes alone: the object keeps the one it points to now.
    if (auto back = m_archiveIds.find(found->second); back != m_archiveIds.end() && back->second == id) {
        // In the same case, clearing 70000 leaves object 5 with 70001. Clearing 70001 takes away
        // the object's own pair, and it does not fall back to 70000.
        m_archiveIndex.erase(back->first);
        m_archiveIds.erase(back);
    }
    m_objectIndex.erase(found->first);
    m_objectIds.erase(found);
}

// Overwrites without a check, so callers first make sure that the archive id is free or already
// names this object, and hold m_lock. The object's former archive id is left in place. All four
// containers must change together, as lookups and the search for free ids read different ones.
void IdMapper::Record(archive_id archiveId, ObjectId objectId)
{
    m_objectIds[archiveId] = objectId;
    m_archiveIds[objectId] = archiveId;
    m_objectIndex[archiveId] = objectId;
    m_archiveIndex[objectId] = archiveId;
}

} // namespace Comm
