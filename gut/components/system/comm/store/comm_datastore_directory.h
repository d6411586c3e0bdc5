#pragma once

// moc cannot read the standard library's concepts, which the maps' ids
// reach; it needs no more of them than their names.
#ifndef Q_MOC_RUN
#include "system/comm/object/comm_object_map.h"
#endif
#include "system/comm/store/comm_datastore.h"
#include "system/comm/store/comm_object_file.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"
#include "system/os/osrwlock.h"
#include "system/qorlib/thread_safety.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace Net {
class Stream;
}

namespace Os {
class HeldFile;
}

namespace Comm {

// One schema's array on the server's disk: a directory named after the
// schema under the server's path, holding one object file per stored object,
// named after its archive id, and the version file, the count of commits as
// 4 bytes big-endian. Objects of a schema that does not cache on sync are
// read only when asked for, and held in memory only until written.
//
// A commit is all or nothing across a crash: before it writes an object
// file it puts its changes and the version it makes in the hidden journal,
// which goes, synced, once the version file is written. A journal found at
// the start is written out again and sets the version it names, which the
// commit counted already.
//
// A backup whose version differs from the active server's copies every
// object (Sync) and then removes what the active server no longer has; each
// commit on the active server reaches the backups as an Update.
class DatastoreDirectory : public Datastore {
    Q_OBJECT

public:
    static constexpr unsigned short SyncCommand = 1;
    static constexpr unsigned short UpdateCommand = 2;
    static wchar_t const* const VersionFileName;
    // Hidden: listings of the directory pass over dot-names.
    static wchar_t const* const JournalFileName;

    DatastoreDirectory(SchemaRef const& schema, Database& server, IdMapper& idMapper);
    ~DatastoreDirectory() override;

    // Makes the directory, finishes a commit that a crash cut short, reads
    // the version, copies the active server's objects on a backup whose
    // version differs, and fills the objects from the directory otherwise.
    bool Initialize(Task::Progress& progress) override;
    bool Finalize(Task::Progress& progress) override;
    std::uint32_t GetVersion() const override;
    void CheckVersion(std::uint32_t least) override;
    qor::gstring const& GetPath() const { return m_path; }

    // Entries loaded or not.
    unsigned int GetObjectCount() const override;
    bool InitObjects(ObjectMap& objects) override;
    // An object read here stays loaded when the schema caches on sync;
    // otherwise the array that asked is the one to keep it.
    bool LoadObjects(ObjectMap& objects) override;
    void SaveObjects(ObjectMap const& objects) override;
    // The version moves by one, once the commit is on disk.
    bool Commit() override;
    void Rollback() override;
    // Rewrites every object file in the current file version.
    Task::Progress::Result Rebuild(Task::Progress& progress) override;
    // Reads every object file once.
    Task::Progress::Result Validate(Task::Progress& progress) override;

    // The object file of an archive id; empty for InvalidId.
    qor::gstring GetFilePath(archive_id id) const;
    qor::gstring ObjectFilePath(archive_id id) const override { return GetFilePath(id); }
    // The archive id that a directory entry names: decimal digits only, up
    // to 0xFFFFFFFE, then a "." and any extension; InvalidId otherwise.
    static archive_id ParseArchiveId(qor::gstring const& name);
    // The object id of that archive id, or InvalidId.
    ObjectId GetObjectId(qor::gstring const& name);

    bool ProcessSync(Net::Stream& stream, Gut::Guid const& sender);
    bool ProcessUpdate(Net::Stream& stream, Gut::Guid const& sender);

protected:
    using Receiver = std::function<unsigned short()>;

    ObjectRef<Object> HeldObject(ObjectId id) override;

    // On a backup: the active server's version and, when it differs, its
    // objects, read from the replies that follow a Sync request; `receive`
    // brings the next one and answers its code. The store's id journal keeps
    // the copy's pairs before the version counts it. Under the lock, which
    // Initialize already holds.
    bool ReadSync(Net::Stream& stream, Receiver const& receive);
    // Archive ids of the directory's object files in ascending order, each
    // with its names, the canonical one first.
    std::map<archive_id, std::vector<qor::gstring>> ListDirectory(bool& listed) const;
    bool ReadDirectory(ObjectMap& objects);
    bool WriteVersion(std::uint32_t version);
    // The stored version; one that is missing beside object files, not
    // four bytes, or 0 beside an active server's object files, is reported
    // and not trusted: a backup takes 0, which has it copy the active
    // server's objects again, an active server a FreshVersion.
    std::uint32_t ReadVersion();
    // The version file's count: 0, or errno's value when it cannot be read,
    // -1 when it is not four bytes long.
    int ReadVersionFile(std::uint32_t& version) const;
    // A count that no backup holds.
    static std::uint32_t FreshVersion();
    bool HoldsObjectFiles() const;

private:
    bool SendSync() GUT_REQUIRES(m_lock);
    // The work of one commit that has taken its changes; the large files it
    // replaced go to `replaced`, to be released past its locks.
    bool WriteChanges(ObjectMap const& changes, std::uint32_t version, std::vector<Os::HeldFile>& replaced);
    // For a schema that does not cache on sync, once the files hold the
    // objects: they are let go of here and in the array, wherever the
    // entries still hold these very objects, and read again when asked for.
    void LetGo(ObjectMap const& written);
    // Under the file lock; given `replaced`, a large file the write replaced
    // is handed there, to be freed once that lock is dropped.
    bool WriteFile(ObjectId id, ObjectRef<Object> const& object, ObjectFile::Flush flush = ObjectFile::Flush::EachWrite,
                   Os::HeldFile* replaced = nullptr);
    // False after a file that is missing or does not read was reported,
    // the latter moved aside. A damaged block passed over is reported too,
    // with the object kept and a copy of the file beside it.
    bool ReadFile(ObjectId id, ObjectRef<Object>& object);
    // Drops the entry of an object not loaded whose file did not read.
    void Forget(ObjectId id);
    // Under the file lock; a large file it removed is handed to `removed`,
    // to be freed once the removal is durable and that lock is dropped.
    bool DeleteFile(ObjectId id, Os::HeldFile& removed);
    bool WriteDirectory(ObjectMap const& objects, std::vector<Os::HeldFile>& replaced);
    // Removes every object file whose archive id is not kept.
    bool DeleteOthers(std::map<archive_id, bool> const& kept);
    bool WriteJournal(ObjectMap const& changes, std::uint32_t version);
    // True when there was none or it was written out and removed.
    bool RecoverJournal();
    bool ReadJournal(ObjectMap& changes, std::uint32_t& version);
    // Synced: a journal that came back would be written out over newer files.
    bool RemoveJournal();
    void Pause() const;

    qor::gstring const m_path;
    mutable Os::CriticalSection m_lock;
    Os::RwLock m_fileLock{10};
    ObjectMap m_objects GUT_GUARDED_BY(m_lock);
    // Set under the lock; read without it by the saves, which must not wait
    // for a load's file reads.
    std::atomic<std::uint32_t> m_version{0};
    // One commit at a time writes the journal, the files and the version.
    qor::checked_mutex m_commitLock;
    // Held by a commit from its changes' merge until the version counts
    // them, and across a copy sent to a backup: the copy is then the very
    // state its version counts, and the update of each later commit, sent
    // after the copy, holds what the copy lacks. Not held while a commit's
    // update goes out, as a backup that copies again before it answers
    // asks for a copy meanwhile.
    Os::CriticalSection m_writeLock;
    CommandFunctor<DatastoreDirectory> m_syncFunc;
    CommandFunctor<DatastoreDirectory> m_updateFunc;
};

// "Comm.Datastore.Directory".
Os::Log::Context const& DatastoreDirectoryLogContext();

} // namespace Comm
