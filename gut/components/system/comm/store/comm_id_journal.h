#pragma once

#include "system/comm/database/comm_store_result.h"
#include "system/comm/object/comm_object_map.h"
#include "system/comm/store/comm_commit_journal.h"
#include "system/comm/store/comm_id_map.h"
#include "system/comm/store/comm_pass_journal.h"
#include "system/qorlib/string.h"
#include "system/qorlib/thread_safety.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Comm {

class Database;
class Datastore;

// The hidden id journal of a server's store: the object ids that no
// datastore gives back by itself (those of a simple mapper's dynamic archive
// ids) kept over a restart, beside the pass journal. Each record, in the pass
// journal's framing, is a map of pairs: those that records of the pass
// journal carried, appended before the pass journal is cut back (on a backup,
// those of an update of the active server before its datastore writes it,
// and those of a copy of a whole array before the copy counts). A pair to
// InvalidId is a removal's, which takes the object's pair out.
//
// A record with a pair under MarkSchema marks the journal: object 0 to 1 from
// an active server's rewrite on, the journal holds every removal; to 0, no
// longer (a backup's copies remove files unrecorded). Code that knows no mark
// takes it for a schema without a mapper, logs that once and writes the
// journal again without it.
//
// Every operation holds the journal's own lock, which comes after the pass
// journal's and after a datastore's.
class IdJournal {
public:
    static constexpr unsigned int MarkSchema = 0xFFFFFFFE;

    explicit IdJournal(Database const& server) : m_server(server) {}
    IdJournal(IdJournal const&) = delete;
    IdJournal& operator=(IdJournal const&) = delete;

    // Reads the file, missing or not, without a change to it: the pairs in
    // force after the records that decode, `taken` of `records` whole ones;
    // `damaged` tells of bytes that do not read, other than an append that a
    // kill stopped. Pairs waiting to be kept are dropped.
    [[nodiscard]] StoreResult Read(std::string const& path, std::size_t& taken, std::size_t& records, bool& damaged);
    // The pairs in force.
    SchemaArchiveIdMap Stored() const;
    // Whether it holds every removal since the active server's last open.
    bool KeepsRemovals() const;
    // The records that a crash left in the pass journal: their pairs wait to
    // be kept, and `mapped` takes every pair they give, those that a later
    // record removes too, for the mappers that write them again.
    void TakePassRecords(std::vector<PassJournal::Record> const& records, SchemaArchiveIdMap& mapped);
    // Opens the file for appends after its whole records; a damaged rest is
    // cut off.
    [[nodiscard]] StoreResult Open(std::string const& path);
    // Closes the file and forgets every pair.
    void Close();

    // Adds to `ids` the pairs of the objects that no fresh mapper gives back
    // and the journal does not name yet, and for each removal of an object
    // that it names its pair to InvalidId; puts each object under its archive
    // id into `archived` when given; false when an object has none.
    bool NewPairs(Datastore const& datastore, ObjectMap const& objects, SchemaArchiveIdMap& ids,
                  CommitJournal::Changes::mapped_type* archived) const;
    // Pairs that a record of the pass journal now holds, to keep.
    void AddUnkept(SchemaArchiveIdMap const& ids);
    // Appends the pairs waiting to be kept, and syncs them.
    [[nodiscard]] StoreResult Keep();
    // On a backup, before its datastore counts objects of the active server:
    // the pairs of those that the journal lacks, appended with the mark taken
    // back. False when an object has no archive id; the append's result in
    // `kept`.
    bool KeepReceived(Datastore const& datastore, ObjectMap const& objects, StoreResult& kept);

    // Whether an open must write it again as one record of `all`, marked or not.
    bool NeedsRewrite(SchemaArchiveIdMap const& all, bool marked) const;
    // Puts the file in place as that one record, and opens it for appends.
    // False when it cannot be written; the open's result in `opened`.
    bool Rewrite(qor::gstring const& path, SchemaArchiveIdMap const& all, bool marked, StoreResult& opened);

private:
    StoreResult KeepLocked() GUT_REQUIRES(m_lock);

    Database const& m_server;
    mutable qor::checked_mutex m_lock;
    std::string m_path GUT_GUARDED_BY(m_lock);
    PassJournal m_file GUT_GUARDED_BY(m_lock);
    // The pairs in force and the file's records at the open, and the pairs
    // that only records of the pass journal hold.
    SchemaArchiveIdMap m_stored GUT_GUARDED_BY(m_lock);
    std::size_t m_records GUT_GUARDED_BY(m_lock) = 0;
    // Damage stays in the file until it is written again whole.
    bool m_damaged GUT_GUARDED_BY(m_lock) = false;
    bool m_keepsRemovals GUT_GUARDED_BY(m_lock) = false;
    SchemaArchiveIdMap m_unkept GUT_GUARDED_BY(m_lock);
};

} // namespace Comm
