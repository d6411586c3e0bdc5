/*
 * Keeps the pairs of object id and archive id that a restart must not lose, in an append-only file
 * of its own. Read rebuilds the pairs in force into m_stored, TakePassRecords puts those found in
 * the pass journal into m_unkept, and Open or Rewrite readies the file for appends. From then on
 * NewPairs works out what a save adds against both maps, AddUnkept holds it as pending, and Keep
 * appends the pending pairs as one record and moves them into m_stored. Pending pairs leave
 * m_unkept only once written, or when Read, Close or a Rewrite drops them.
 */
#include "system/comm/store/comm_id_journal.h"

#include "system/comm/store/comm_datastore.h"
#include "system/comm/store/comm_id_mapper.h"
#include "system/comm/store/comm_object_file.h"

#include <QString>

#include <cerrno>
#include <utility>

namespace Comm {

namespace {

constexpr ObjectId mark_key = 0;

// The pair of a removed object: applied, it takes the object's pair out.
constexpr archive_id removed_pair = IdMapper::InvalidId;

// The archive id that `later` over `earlier` names for the object, or
// InvalidId for none or a removal.
archive_id Named(SchemaArchiveIdMap const& earlier, SchemaArchiveIdMap const& later, unsigned int schema,
                 ObjectId objectId)
{
    // The later map is asked first, and a removal found there ends the search: with 5:65536 in
    // `earlier` and 5:InvalidId in `later` the answer is InvalidId, not 65536.
    for (SchemaArchiveIdMap const* map : {&later, &earlier})
        if (auto const found = map->find(schema); found != map->end())
            if (auto const pair = found->second.find(objectId); pair != found->second.end())
                return pair->second;
    return IdMapper::InvalidId;
}

// Later pairs replace earlier ones, removals kept as such.
void AddPairs(SchemaArchiveIdMap& into, SchemaArchiveIdMap const& pairs)
{
    for (auto const& [schema, inner] : pairs)
        for (auto const& [objectId, archiveId] : inner)
            into[schema][objectId] = archiveId;
}

// The pairs in force after `pairs`: a removal takes the object's out.
void ApplyPairs(SchemaArchiveIdMap& into, SchemaArchiveIdMap const& pairs)
{
    for (auto const& [schema, inner] : pairs) {
        ArchiveIdMap& own = into[schema];
        for (auto const& [objectId, archiveId] : inner) {
            if (archiveId == removed_pair)
                own.erase(objectId);
            else
                own[objectId] = archiveId;
        }
        // A schema left without pairs must go, as NeedsRewrite compares whole maps and an empty
        // entry would count as a difference.
        if (own.empty())
            into.erase(schema);
    }
}

// Takes the journal's mark out of a record's pairs; `kept` tells the last one.
void TakeMark(SchemaArchiveIdMap& pairs, bool& kept)
{
    // A record without the mark leaves `kept` as it was, so the last mark read decides. The mark
    // has to be out before ApplyPairs runs, or it would be held as a schema with an object 0.
    auto const mark = pairs.find(IdJournal::MarkSchema);
    if (mark == pairs.end())
        return;
    if (auto const pair = mark->second.find(mark_key); pair != mark->second.end())
        kept = pair->second == 1;
    pairs.erase(mark);
}

} // namespace

StoreResult IdJournal::Read(std::string const& path, std::size_t& taken, std::size_t& records, bool& damaged)
{
    std::vector<PassJournal::Record> read;
    damaged = false;
    // A failed read returns here, before any member changes.
    if (StoreResult const result = PassJournal::Read(path, read, damaged); !result)
        return result;
    SchemaArchiveIdMap stored;
    bool marked = false;
    taken = 0;
    for (PassJournal::Record const& record : read) {
        CommitJournal::Changes none;
        CommitJournal::Versions versions;
        SchemaArchiveIdMap pairs;
        // The walk stops at the first record that does not decode or that carries object changes.
        // Later ones are not applied over the gap, and `taken` stays below `records`, which also
        // denies m_keepsRemovals below.
        if (!CommitJournal::Decode(record.body, m_server, none, versions, &pairs) || !none.empty())
            break;
        TakeMark(pairs, marked);
        ApplyPairs(stored, pairs);
        ++taken;
    }
    records = read.size();
    qor::checked_lock const hold(m_lock);
    m_path = path;
    m_stored = std::move(stored);
    m_records = records;
    m_damaged = damaged;
    // Records lost may have held removals.
    m_keepsRemovals = marked && !damaged && taken == records;
    m_unkept.clear();
    return StoreResult::Ok();
}

SchemaArchiveIdMap IdJournal::Stored() const
{
    qor::checked_lock const hold(m_lock);
    return m_stored;
}

bool IdJournal::KeepsRemovals() const
{
    qor::checked_lock const hold(m_lock);
    return m_keepsRemovals;
}

void IdJournal::TakePassRecords(std::vector<PassJournal::Record> const& records, SchemaArchiveIdMap& mapped)
{
    qor::checked_lock const hold(m_lock);
    for (PassJournal::Record const& record : records) {
        CommitJournal::Changes changes;
        CommitJournal::Versions versions;
        SchemaArchiveIdMap pairs;
        // One that does not decode fails the open when it is written again.
        if (!CommitJournal::Decode(record.body, m_server, changes, versions, &pairs))
            continue;
        // The pending pairs keep the removals, while `mapped` gets only real pairs. For a record
        // with 5:65536 and a later one with 5:InvalidId, m_unkept ends with 5:InvalidId and
        // `mapped` still holds 5:65536.
        AddPairs(m_unkept, pairs);
        for (auto& [schema, inner] : pairs)
            std::erase_if(inner, [](auto const& pair) { return pair.second == removed_pair; });
        AddPairs(mapped, pairs);
    }
}

StoreResult IdJournal::Open(std::string const& path)
{
    std::vector<PassJournal::Record> records;
    qor::checked_lock const hold(m_lock);
    // What this reads back is discarded: the pairs in force come from Read, which has to run
    // before.
    return m_file.Open(path, records);
}

// Pending pairs are dropped without being written, so a caller that needs them calls Keep first.
void IdJournal::Close()
{
    qor::checked_lock const hold(m_lock);
    m_file.Close();
    m_stored.clear();
    m_unkept.clear();
    m_records = 0;
    m_damaged = false;
    m_keepsRemovals = false;
}

bool IdJournal::NewPairs(Datastore const& datastore, ObjectMap const& objects, SchemaArchiveIdMap& ids,
                         CommitJournal::Changes::mapped_type* archived) const
{
    IdMapper const& mapper = datastore.GetIdMapper();
    qor::checked_lock const hold(m_lock);
    for (auto const& [objectId, ref] : objects) {
        archive_id const archiveId = datastore.ToArchiveId(objectId);
        // On false, `ids` and `archived` may already hold the objects before this one.
        if (archiveId == IdMapper::InvalidId)
            return false;
        // Done before the static test, so that `archived` also gets the objects that need no pair.
        if (archived)
            (*archived)[archiveId] = ref;
        if (mapper.IsStaticPair(archiveId, objectId))
            continue;
        // Pending pairs count as named, so a second save of the same object adds nothing while the
        // first pair still waits for its append.
        archive_id const named = Named(m_stored, m_unkept, mapper.GetId(), objectId);
        // An empty reference is a removal unless the object is merely not loaded. An object saved
        // again after its removal is named InvalidId here, so its pair is added anew.
        if (!ref && !ref.IsNotLoaded()) {
            if (named != removed_pair)
                ids[mapper.GetId()][objectId] = removed_pair;
        } else if (named != archiveId) {
            ids[mapper.GetId()][objectId] = archiveId;
        }
    }
    return true;
}

void IdJournal::AddUnkept(SchemaArchiveIdMap const& ids)
{
    qor::checked_lock const hold(m_lock);
    AddPairs(m_unkept, ids);
}

StoreResult IdJournal::Keep()
{
    qor::checked_lock const hold(m_lock);
    return KeepLocked();
}

StoreResult IdJournal::KeepLocked()
{
    // With nothing pending the answer is Ok even when the file is closed.
    if (m_unkept.empty())
        return StoreResult::Ok();
    if (!m_file.IsOpen())
        return StoreResult::IoError(EBADF, m_path);
    // A failed append returns with m_unkept intact, so the next call writes the same pairs again
    // along with newer ones.
    if (StoreResult const written = m_file.Append(CommitJournal::Encode(m_server, {}, {}, m_unkept)); !written)
        return written;
    SchemaArchiveIdMap pairs = std::move(m_unkept);
    // A moved-from map has no guaranteed content, so it is emptied explicitly.
    m_unkept.clear();
    TakeMark(pairs, m_keepsRemovals);
    ApplyPairs(m_stored, pairs);
    return StoreResult::Ok();
}

bool IdJournal::KeepReceived(Datastore const& datastore, ObjectMap const& objects, StoreResult& kept)
{
    SchemaArchiveIdMap ids;
    if (!NewPairs(datastore, objects, ids, nullptr))
        return false;
    // NewPairs takes and releases the lock itself, so it has to run before this hold.
    qor::checked_lock const hold(m_lock);
    // Pending until appended, as those of the active server's commits are:
    // an append that failed is tried again with the next update or copy.
    AddPairs(m_unkept, ids);
    // A copy removes what the active server no longer holds, unrecorded.
    if (m_keepsRemovals)
        m_unkept[MarkSchema][mark_key] = 0;
    kept = KeepLocked();
    return true;
}

bool IdJournal::NeedsRewrite(SchemaArchiveIdMap const& all, bool marked) const
{
    qor::checked_lock const hold(m_lock);
    // More than one record asks for a rewrite even when the pairs agree: a pair and its later
    // removal leave m_stored empty but two records in the file.
    return all != m_stored || m_records > 1 || !m_unkept.empty() || m_damaged || m_keepsRemovals != marked;
}

bool IdJournal::Rewrite(qor::gstring const& path, SchemaArchiveIdMap const& all, bool marked, StoreResult& opened)
{
    SchemaArchiveIdMap written = all;
    // The mark goes into the copy alone, since m_stored takes `all` below and never holds the
    // mark.
    if (marked)
        written[MarkSchema][mark_key] = 1;
    std::vector<unsigned char> const record = PassJournal::Frame(1, CommitJournal::Encode(m_server, {}, {}, written));
    qor::checked_lock const hold(m_lock);
    if (!ObjectFile::WriteBytes(path, record.data(), record.size()))
        return false;
    std::vector<PassJournal::Record> records;
    opened =
        m_file.Open(QString::fromWCharArray(path.c_str(), static_cast<qsizetype>(path.size())).toStdString(), records);
    // The file is in place, so the answer is still true. The pairs and flags held stay as they
    // were, and the caller has to look at `opened`.
    if (!opened)
        return true;
    m_stored = all;
    m_records = records.size();
    m_damaged = false;
    m_keepsRemovals = marked;
    // Pending pairs are dropped here, so `all` must already include them.
    m_unkept.clear();
    return true;
}

} // namespace Comm
