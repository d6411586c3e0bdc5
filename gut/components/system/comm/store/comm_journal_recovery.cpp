/*
 * Brings the datastores up to date from the commit records a crash left in the pass journal.
 * Recover opens the journal, has damage copied aside, fetches record bodies kept in side files,
 * replays them all as one commit per datastore, keeps the ids and only then cuts the journal back
 * and removes the side files. On a server that is not the active one, MoveAside puts the records
 * out of the way instead of replaying them. The order matters: nothing is deleted until what
 * replaces it has been written, so a failed replay can be attempted again.
 */
#include "system/comm/store/comm_journal_recovery.h"

#include "system/comm/database/comm_database.h"
#include "system/comm/store/comm_commit_journal.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/comm/store/comm_id_mapper.h"
#include "system/comm/store/comm_object_file.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace Comm {

namespace {

qor::gstring WideName(std::string const& text)
{
    // QString::fromStdString reads the bytes as UTF-8, so the paths handed to this class have to
    // be UTF-8 too.
    return qor::gstring(QString::fromStdString(text).toStdWString().c_str());
}

QString Shown(qor::gstring const& text)
{
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.size()));
}

} // namespace

JournalRecovery::JournalRecovery(Database& server, std::string store, std::string journal, Datastores datastores)
    : m_server(server), m_store(std::move(store)), m_journal(std::move(journal)), m_datastores(std::move(datastores))
{}

bool JournalRecovery::Recover(PassJournal& journal, IdJournal& ids, Task::Progress& progress)
{
    std::vector<PassJournal::Record> records;
    std::vector<PassJournal::Damage> damage;
    if (StoreResult const opened = journal.Open(m_journal, records, &damage); !opened) {
        DatastoreManager::ReportFailure(
            progress, DatastoreManager::tr("The pass journal cannot be opened: %1").arg(opened.GetText()));
        return false;
    }
    // A failed copy ends the recovery here, because going on would reach the Clear below and
    // destroy the only trace of the unreadable records.
    if (!damage.empty() && !ReportJournalDamage(damage, records.size(), progress))
        return false;
    // A backup takes the active server's datastores, which rule; what it
    // acknowledged as the active server stays beside them for the operator.
    if (!records.empty() && !m_server.IsActiveServer())
        return MoveAside(journal, records, progress);
    std::vector<LostRecord> lost;
    // Done before the replay, which can decode only full bodies. A record whose side file is
    // missing or unreadable is taken out and reported, and those after it are still replayed.
    ResolveSideRecords(m_journal, records, &lost);
    for (LostRecord const& one : lost)
        ReportLostSide(one, progress);
    // Damage and nothing after it leaves no record: its copy is aside.
    if (!records.empty() && !Replay(records, progress))
        return false;
    // Replaying can give archive ids new object ids. Those pairs have to be in the id journal
    // before the pass journal is cut back, as a crash between the two steps would otherwise lose
    // them.
    if (!records.empty()) {
        if (StoreResult const kept = ids.Keep(); !kept) {
            DatastoreManager::ReportFailure(
                progress, DatastoreManager::tr("The id journal cannot be written: %1").arg(kept.GetText()));
            return false;
        }
    }
    // Asks the journal and not `records`: the list can be empty because every side file was lost,
    // while the journal still holds the records that named them.
    if (StoreResult const cleared = journal.IsEmpty() ? StoreResult::Ok() : journal.Clear(); !cleared) {
        DatastoreManager::ReportFailure(
            progress, DatastoreManager::tr("The pass journal cannot be cut back: %1").arg(cleared.GetText()));
        return false;
    }
    // Comes after the cut. The other way round, a crash in between would leave journal records
    // naming files that are gone, and they would be reported as lost.
    RemoveSideRecords();
    return true;
}

bool JournalRecovery::MoveAside(PassJournal& journal, std::vector<PassJournal::Record>& records,
                                Task::Progress& progress) const
{
    // A reference holds only a number, and PathOf builds the file's path from the journal's own.
    // The side files therefore have to be renamed along with the journal for the set moved aside
    // to stay readable.
    std::string const aside = m_journal + ".unapplied";
    journal.Close();
    bool moved = ::rename(m_journal.c_str(), aside.c_str()) == 0;
    for (PassJournal::Record const& record : records) {
        SideRecords::Reference reference;
        // A side file that does not exist is no failure: rename sets ENOENT and the loop goes on.
        // After any other error `moved` stays false and the remaining files are left where they
        // are.
        if (moved && SideRecords::DecodeReference(record.body, reference))
            moved = ::rename(SideRecords::PathOf(m_journal, reference.number).c_str(),
                             SideRecords::PathOf(aside, reference.number).c_str()) == 0 ||
                    errno == ENOENT;
    }
    // The renames are flushed to disk before anything is deleted or a new journal is started under
    // the old name.
    if (!moved || !ObjectFile::FlushFileSystem(WideName(m_store))) {
        DatastoreManager::ReportFailure(
            progress,
            DatastoreManager::tr("The pass journal %1 cannot be moved aside").arg(QString::fromStdString(m_journal)));
        return false;
    }
    // The files named by the records have moved by now, so this removes just those left under the
    // journal's own path.
    RemoveSideRecords();
    OS_LOG(DatastoreManagerLogContext(), Os::Log::Error,
           "The pass journal of " << records.size() << " commit records is not replayed on a backup: moved to "
                                  << aside.c_str());
    // The old file now has another name, so this starts afresh at the usual path and leaves the
    // caller with an open journal.
    if (StoreResult const opened = journal.Open(m_journal, records); !opened) {
        DatastoreManager::ReportFailure(
            progress, DatastoreManager::tr("The pass journal cannot be opened: %1").arg(opened.GetText()));
        return false;
    }
    return true;
}

bool JournalRecovery::Replay(std::vector<PassJournal::Record> const& records, Task::Progress& progress) const
{
    OS_LOG(DatastoreManagerLogContext(), Os::Log::Warning,
           "Writing " << records.size() << " commit records of the pass journal that a crash left");
    // One commit of each datastore for all of them: what the datastores
    // hold already is written again to the same state.
    CommitJournal::Changes changes;
    // The counts the datastores had reached, at least, when the records were
    // written; older records hold none.
    CommitJournal::Versions least;
    // Every record is decoded before the first datastore is written, so one that does not read
    // stops the replay with the stores unchanged. Later records win: if two of them hold archive
    // id 100 of the same array, only the second one's object is saved. Versions take the maximum
    // instead, so 12 followed by 9 gives 12.
    for (PassJournal::Record const& record : records) {
        CommitJournal::Changes one;
        CommitJournal::Versions versions;
        if (!CommitJournal::Decode(record.body, m_server, one, versions)) {
            DatastoreManager::ReportFailure(progress,
                                            DatastoreManager::tr("Record %1 of the pass journal %2 does not read")
                                                .arg(record.sequence)
                                                .arg(QString::fromStdString(m_journal)));
            return false;
        }
        for (auto const& [array, objects] : one)
            for (auto const& [archiveId, ref] : objects)
                changes[array][archiveId] = ref;
        for (auto const& [array, version] : versions)
            least[array] = std::max(least[array], version);
    }
    // Runs ahead of the saves, so that each datastore is checked as the crash left it and not
    // after the replay's own commits.
    for (auto const& [array, version] : least)
        if (auto const datastore = m_datastores.find(array); datastore != m_datastores.end())
            datastore->second->CheckVersion(version);
    for (auto const& [array, objects] : changes) {
        auto const found = m_datastores.find(array);
        if (found == m_datastores.end()) {
            OS_LOG(DatastoreManagerLogContext(), Os::Log::Error,
                   "No datastore found for ID " << array << " of the pass journal " << m_journal.c_str());
            continue;
        }
        Datastore& datastore = *found->second;
        ObjectMap map;
        // Records are keyed by archive id because object ids do not outlast a restart. ToObjectId
        // finds the object id of this run, or makes one when the archive id has none yet.
        for (auto const& [archiveId, ref] : objects)
            if (ObjectId const id = datastore.ToObjectId(archiveId); id != IdMapper::InvalidId)
                map[id] = ref;
        datastore.SaveObjects(map);
        // Datastores before this one have already been committed when it fails. That does no harm
        // to another attempt, since the journal is still uncut and writing the same objects again
        // gives the same state.
        if (!datastore.Commit()) {
            DatastoreManager::ReportFailure(
                progress, DatastoreManager::tr("The %1 datastore cannot write the records of the pass journal %2")
                              .arg(Shown(datastore.GetName()), QString::fromStdString(m_journal)));
            return false;
        }
    }
    return true;
}

void JournalRecovery::ResolveSideRecords(std::string const& journal, std::vector<PassJournal::Record>& records,
                                         std::vector<LostRecord>* lost)
{
    // erase_if keeps the remaining records in order, which Replay depends on for later records to
    // win. Records that carry their body themselves are not references and stay as they are; for
    // the others the file's content takes the reference's place.
    std::erase_if(records, [&](PassJournal::Record& record) {
        SideRecords::Reference reference;
        if (!SideRecords::DecodeReference(record.body, reference))
            return false;
        std::vector<unsigned char> body;
        SideRecords::Found const found = SideRecords::Read(journal, reference, body);
        if (found == SideRecords::Found::Whole) {
            record.body = std::move(body);
            return false;
        }
        // A caller that passes null has the unreadable records dropped without being told of them.
        if (lost)
            lost->push_back({record.sequence, reference.number, found});
        return true;
    });
}

void JournalRecovery::RemoveSideRecords() const
{
    // Goes by the files found beside the journal and not by its records, so files that no record
    // names are cleared as well.
    for (std::uint32_t const number : SideRecords::Numbers(m_journal))
        SideRecords::Remove(m_journal, number);
}

void JournalRecovery::ReportLostSide(LostRecord const& lost, Task::Progress& progress) const
{
    QString const shown = QString::fromStdString(SideRecords::PathOf(m_journal, lost.number));
    QString const store = QString::fromStdString(m_store);
    QString text;
    qor::gstring aside;
    qor::gstring const wide(shown.toStdWString().c_str());
    // A missing file leaves nothing to copy. An unreadable one is copied first, because Recover
    // removes all side files at its end; if the copy fails, the text just leaves it out. In each
    // text the number goes in first and the paths together in one arg call, so that a percent sign
    // in a path is not taken for a place marker.
    if (lost.found == SideRecords::Found::Missing)
        text = DatastoreManager::tr(
                   "The commit record %1 of the pass journal of the store %2 names the file %3, which is missing")
                   .arg(lost.sequence)
                   .arg(store, shown);
    else if (ObjectFile::MoveAside(wide, aside, true))
        text = DatastoreManager::tr("The commit record %1 of the pass journal of the store %2 names the file %3, "
                                    "which does not read; copied to %4")
                   .arg(lost.sequence)
                   .arg(store, shown, Shown(aside));
    else
        text = DatastoreManager::tr(
                   "The commit record %1 of the pass journal of the store %2 names the file %3, which does not read")
                   .arg(lost.sequence)
                   .arg(store, shown);
    progress.AddString(text, Task::Progress::Error);
    DatastoreManager::ReportDamage(m_server, DatastoreManagerLogContext(), wide, text, Os::Log::Critical);
}

bool JournalRecovery::ReportJournalDamage(std::vector<PassJournal::Damage> const& damage, std::size_t kept,
                                          Task::Progress& progress) const
{
    qor::gstring const wide = WideName(m_journal);
    QString const path = QString::fromStdString(m_journal);
    QString const store = QString::fromStdString(m_store);
    QString const lost = QString::fromStdString(PassJournal::LostText(damage));
    qor::gstring aside;
    // A copy is taken and the journal stays in place, since its readable records are still to be
    // replayed or moved aside.
    if (!ObjectFile::MoveAside(wide, aside, true)) {
        DatastoreManager::ReportFailure(
            progress, DatastoreManager::tr("The damaged pass journal %1 of the store %2 cannot be copied aside; the "
                                           "commit records %3 do not read")
                          .arg(path, store, lost));
        return false;
    }
    // %n is filled from `kept`, the number of records that did read, and also picks the plural
    // form; the unreadable ones are named by `lost`.
    QString const text = DatastoreManager::tr("Damaged pass journal %1 of the store %2: the commit records %3 do not "
                                              "read; copied to %4, %n whole record(s) read",
                                              nullptr, static_cast<int>(kept))
                             .arg(path, store, lost, Shown(aside));
    progress.AddString(text, Task::Progress::Error);
    DatastoreManager::ReportDamage(m_server, DatastoreManagerLogContext(), wide, text, Os::Log::Critical);
    return true;
}

} // namespace Comm
