#pragma once

// moc cannot read the standard library's concepts, which the maps' ids
// reach; it needs no more of them than their names.
#ifndef Q_MOC_RUN
#include "system/comm/object/comm_object_map.h"
#endif
#include "system/comm/store/comm_datastore_in_memory.h"
#include "system/os/oslog.h"
#include "system/os/osrwlock.h"

namespace Os {
class HeldFile;
}

namespace Comm {

// One schema's whole array in one archive file beside the directory
// datastores, "<schema name>.z3" under the server's path: the archive
// header, then per object in ascending id its archive id, its sequence
// number and the type-coded object, ended by 0xFFFFFFFF. Every commit
// replaces the whole file, whole or not at all; every object stays loaded.
class DatastoreFile : public DatastoreInMemory {
    Q_OBJECT

public:
    static constexpr std::uint32_t EndMarker = 0xFFFFFFFF;

    DatastoreFile(SchemaRef const& schema, Database& server, IdMapper& idMapper);
    ~DatastoreFile() override;

    qor::gstring const& GetPath() const { return m_path; }
    unsigned int GetObjectCount() const override;
    // Writes the file again from the objects.
    Task::Progress::Result Rebuild(Task::Progress& progress) override;

    // Replaces the file with the objects given.
    bool WriteFile(ObjectMap const& objects);
    // Adds every object of the file; a record whose object cannot be loaded
    // is passed over. False when the file cannot be read to its end marker,
    // the objects before the fault kept.
    bool ReadFile(ObjectMap& objects);

protected:
    // A file that is missing holds nothing; on an active server it is
    // written empty, so that a file missing at a later open was removed,
    // which is reported. One that does not read whole is reported and kept
    // aside, and its objects that read are served.
    bool ReadStore(ObjectMap& objects) override;
    bool Persist() override;

private:
    enum class Read {
        Whole,
        Missing,
        // To the end marker, records passed over.
        PassedOver,
        // Not to the end marker: cut short, overwritten or of another form.
        Damaged,
        // Not opened, or an archive id without an object id.
        Failed
    };
    Read ReadRecords(ObjectMap& objects);
    // WriteFile under the file's lock; a large file it replaced goes to
    // `replaced`.
    bool ReplaceWhole(ObjectMap const& objects, Os::HeldFile& replaced);

    qor::gstring const m_path;
    Os::RwLock m_fileLock{10};
};

// "Comm.Datastore.File".
Os::Log::Context const& DatastoreFileLogContext();

} // namespace Comm
