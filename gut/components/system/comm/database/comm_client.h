#pragma once

#include "system/comm/database/comm_database.h"
#include "system/os/oslog.h"

#include <atomic>
#include <cstdint>

namespace Comm {

// The database of a node that is not the active server: it finds the server
// through its state manager, fills its arrays and loads missing objects
// from it, and fetches again the arrays whose cache fell out of step.
class Client : public Database {
    Q_OBJECT

public:
    // Local id 0 names a local database, which no client is: Comm::Exception.
    explicit Client(std::uint32_t localId);
    // Closes first.
    ~Client() override;

    bool IsOpen() const override { return m_open.load(); }
    // Registers with the process's database manager and brings the tree up;
    // a client that finds no server fails, closed, after its discovery.
    bool Open(Task::Progress& progress) override;
    // Brings the tree down and leaves the database manager.
    bool Close(Task::Progress& progress) override;
    bool InitObjects(SchemaObjectMap& objects, Task::Progress& progress) override;
    bool LoadObjects(SchemaObjectMap& objects) override;

public Q_SLOTS:
    // Each listed array that exists fetches its whole content again.
    void reinitArrays(Comm::ArrayIdList const& ids);

private:
    std::atomic<bool> m_open{false};
};

// "Comm.Database.Client".
Os::Log::Context const& ClientLogContext();

} // namespace Comm
