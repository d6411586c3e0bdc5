#pragma once

// moc cannot read the standard library's concepts, which the maps' ids
// reach; it needs no more of them than their names.
#ifndef Q_MOC_RUN
#include "system/comm/object/comm_object_map.h"
#endif
#include "system/comm/blackbox/comm_black_box.h"
#include "system/comm/database/comm_array_manager.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/oslog.h"
#include "task/progress/Progress.h"

#include <atomic>
#include <cstdint>

namespace Comm {

// The database of a node that can serve the show: its arrays are kept on
// disk by the datastore manager (service 5), which also mirrors them to the
// backup servers, and every commit is logged in the black box (service 1).
// Only the active server initialises and finalises the schemas; a backup
// takes its id mappings from the active server when it opens.
class Server : public Database {
    Q_OBJECT

public:
    static constexpr std::uint32_t BlackBoxId = 1;

    explicit Server(std::uint32_t localId);
    // Closes first.
    ~Server() override;

    bool IsOpen() const override { return m_open.load(); }
    // Registers with the process's database manager, brings the tree up and
    // the schemas after it; on failure it is closed and unregistered again.
    // Commits stay off while it opens, and come on at the end when
    // persisting on commit is set.
    bool Open(Task::Progress& progress) override;
    // True once everything was brought down and the store wrote every commit.
    bool Close(Task::Progress& progress) override;

    // Refused with an Error while open; throws Comm::Exception for a path
    // that is no directory.
    void SetPath(qor::gstring const& path);
    // The root directory joined with the server's name.
    qor::gstring GetPath() const;

    // Passed on to the datastore manager at once, open or not.
    void SetPersistOnCommit(bool persist);
    bool IsPersistOnCommit() const { return m_persistOnCommit.load(); }
    // Read at the next Open or Close.
    void SetInitializeSchema(bool initialize) { m_initializeSchema.store(initialize); }
    bool IsInitializeSchema() const { return m_initializeSchema.load(); }

    // Every schema's Initialize in the schemas' order, stopping at the first
    // failure, then every postInit; true at once where this node is not the
    // active server or initialising the schemas is off.
    bool InitializeSchema(Task::Progress& progress);
    // Every schema's Finalize in reverse order, going on after a failure.
    bool FinalizeSchema(Task::Progress& progress);

    bool InitObjects(SchemaObjectMap& objects, Task::Progress& progress) override;
    bool LoadObjects(SchemaObjectMap& objects) override;
    // Through the datastore manager: durable in its pass journal, or failed.
    StoreResult PersistCommit(SchemaObjectMap const& changes) override;
    bool AwaitWritten(unsigned int ms) override;
    Task::Progress::Result Validate(Task::Progress& progress);
    Task::Progress::Result Rebuild(Task::Progress& progress);

    // Through the schema's datastore; 0xFFFFFFFF where the schema has none.
    ObjectId ToObjectId(unsigned int schemaId, archive_id id);
    archive_id ToArchiveId(unsigned int schemaId, ObjectId id);

    bool RegisterObjectStreamFilter(unsigned int arrayId, ObjectStreamFilter& filter);
    bool UnregisterObjectStreamFilter(unsigned int arrayId);

    BlackBox& GetBlackBox() { return *m_pBlackBox; }
    BlackBox const& GetBlackBox() const { return *m_pBlackBox; }
    DatastoreManager& GetDatastoreManager() const { return *m_pDatastoreManager; }

Q_SIGNALS:
    // The datastore manager's, on its commit thread.
    void objectsPersisted();

private Q_SLOTS:
    // On the thread that saved the commit into the arrays, once the store
    // kept it: logs it in the black box.
    void saveObjects(Comm::SchemaObjectMap const& objects, Gut::Guid const& sender);

private:
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_persistOnCommit{true};
    std::atomic<bool> m_initializeSchema{true};
    qor::counted_ref<DatastoreManager> m_pDatastoreManager;
    qor::counted_ref<BlackBox> m_pBlackBox;
};

// "Comm.Database.Server".
Os::Log::Context const& ServerLogContext();

} // namespace Comm
