#pragma once

#include "system/comm/store/comm_datastore.h"
#include "system/comm/store/comm_id_journal.h"
#include "system/comm/store/comm_pass_journal.h"
#include "system/comm/store/comm_side_records.h"
#include "task/progress/Progress.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Comm {

class Database;

// What a crash left in the pass journal, at the open of the store: damage
// is copied aside and reported, and the records that read (their files of
// their own read too) are made again by the active server, all of them in
// one commit of each datastore, before the journal is cut back; a backup
// moves them aside instead, for the operator. Files of their own that no
// record names are removed.
class JournalRecovery {
public:
    using Datastores = std::map<std::uint32_t, DatastoreRef>;
    // A record lost with its file of its own.
    struct LostRecord {
        std::uint32_t sequence = 0;
        std::uint32_t number = 0;
        SideRecords::Found found = SideRecords::Found::Missing;
    };

    // The store's directory and its journal's path, narrow, and the
    // datastores that the records go to.
    JournalRecovery(Database& server, std::string store, std::string journal, Datastores datastores);

    // Opens the journal and makes its records again; false after the
    // failure's report. The caller holds the journal's lock.
    bool Recover(PassJournal& journal, IdJournal& ids, Task::Progress& progress);

    // Each record that names a file of its own takes that file's body; one
    // whose file is missing or does not read is left out, its sequence
    // number and what was found in `lost`.
    static void ResolveSideRecords(std::string const& journal, std::vector<PassJournal::Record>& records,
                                   std::vector<LostRecord>* lost);

private:
    // A damaged pass journal copied aside and reported; false when no copy
    // could be made, which leaves it as it is.
    bool ReportJournalDamage(std::vector<PassJournal::Damage> const& damage, std::size_t kept,
                             Task::Progress& progress) const;
    // A record lost with its file, reported as damage, the file copied aside.
    void ReportLostSide(LostRecord const& lost, Task::Progress& progress) const;
    // Every file of a record of its own beside the journal removed.
    void RemoveSideRecords() const;
    // The records moved aside on a backup.
    bool MoveAside(PassJournal& journal, std::vector<PassJournal::Record>& records, Task::Progress& progress) const;
    // The records' changes written by the datastores, later over earlier.
    bool Replay(std::vector<PassJournal::Record> const& records, Task::Progress& progress) const;

    Database& m_server;
    std::string const m_store;
    std::string const m_journal;
    Datastores const m_datastores;
};

} // namespace Comm
