#include "system/comm/database/comm_database.h"

#include "system/os/oslock.h"
#include "task/progress/Progress.h"

#include <QString>

namespace Comm {

Database::Database(std::uint32_t localId, bool server) : Service(localId, nullptr), m_server(server) {}

bool Database::RegisterSchema(SchemaRef const& schema)
{
    Os::Key hold(m_lock);
    return m_schemas.AddSchema(schema);
}

bool Database::UnregisterSchema(unsigned int id)
{
    Os::Key hold(m_lock);
    return m_schemas.RemoveSchema(id);
}

SchemaManager::SchemaList Database::GetSchema() const
{
    Os::Key hold(m_lock);
    return m_schemas.GetSchema();
}

SchemaRef Database::GetSchema(unsigned int id) const
{
    Os::Key hold(m_lock);
    return m_schemas.GetSchema(id);
}

bool Database::Initialize(Task::Progress& progress)
{
    progress.AddString(tr("Initializing database %1").arg(QString::fromStdWString(GetName())),
                       Task::Progress::Information);
    return InitializeServices(progress);
}

bool Database::Finalize(Task::Progress& progress)
{
    progress.AddString(tr("Finalizing database %1").arg(QString::fromStdWString(GetName())),
                       Task::Progress::Information);
    return FinalizeServices(progress);
}

} // namespace Comm
