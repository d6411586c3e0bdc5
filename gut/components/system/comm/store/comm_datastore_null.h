#pragma once

#include "system/comm/store/comm_datastore_in_memory.h"
#include "system/os/oslog.h"

namespace Comm {

// An array whose objects are kept in the servers' memory only: the active
// server holds what was committed, and its backups copy it at their start
// and follow its commits. It counts no objects for validation and has
// nothing to rebuild.
class DatastoreNull : public DatastoreInMemory {
    Q_OBJECT

public:
    DatastoreNull(SchemaRef const& schema, Database& server, IdMapper& idMapper);
    ~DatastoreNull() override;

    unsigned int GetObjectCount() const override { return 0; }
    bool KeepsObjects() const override { return false; }
    Task::Progress::Result Rebuild(Task::Progress&) override { return Task::Progress::Success; }

protected:
    bool ReadStore(ObjectMap&) override { return true; }
    bool Persist() override { return true; }
};

// "Comm.Datastore.Null".
Os::Log::Context const& DatastoreNullLogContext();

} // namespace Comm
