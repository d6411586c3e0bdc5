#pragma once

#include "system/comm/schema/comm_schema_manager.h"
#include "system/comm/service/comm_service.h"
#include "system/os/oscriticalsection.h"

#include <cstdint>

namespace Comm {

// The root of one object database: the top service of its tree, under the
// database manager with its local id as service id, and the owner of its
// schemas. Local id 0 is a database of this process alone, which takes no
// part in LAN traffic. The client and the server databases derive from it.
class Database : public Service {
    Q_OBJECT

public:
    Database(std::uint32_t localId, bool server);
    ~Database() override = default;

    bool IsServer() const { return m_server; }
    bool IsClient() const { return !m_server; }
    bool IsLocal() const { return GetId() == 0; }

    bool RegisterSchema(SchemaRef const& schema);
    // False when no schema has the id.
    bool UnregisterSchema(unsigned int id);
    SchemaManager::SchemaList GetSchema() const;
    // Null when no schema has the id.
    SchemaRef GetSchema(unsigned int id) const;

    // Reports "Initializing database %1" (or "Finalizing") to the progress,
    // then brings the tree below up (or down).
    bool Initialize(Task::Progress& progress) override;
    bool Finalize(Task::Progress& progress) override;

private:
    mutable Os::CriticalSection m_lock;
    bool const m_server;
    SchemaManager m_schemas;
};

using DatabaseRef = qor::counted_ref<Database>;

} // namespace Comm
