#include "system/comm/database/comm_array_manager.h"

#include "system/comm/database/comm_database.h"
#include "system/comm/object/comm_log.h"
#include "system/qorlib/globals.h"
#include "task/progress/Progress.h"

#include <QString>

namespace Comm {

Os::Log::Context const& ArrayManagerLogContext()
{
    static Os::Log::Context const context("ArrayManager", CommLogContext(), Os::Log::AllButDebug);
    return context;
}

ArrayManager::ArrayManager(std::uint32_t id, Database& database)
    : Service(id, L"Database Array Manager", nullptr), m_database(database),
      m_router(new Router(RouterId, L"Array Router"))
{
    ArrayManagerLogContext();
    Trap(!RegisterService(m_router));
}

ArrayManager::~ArrayManager() = default;

bool ArrayManager::Initialize(Task::Progress& progress)
{
    for (SchemaRef const& schema : m_database.GetSchema())
        if (!CreateArray(schema, progress))
            return false;
    return InitializeServices(progress);
}

bool ArrayManager::Finalize(Task::Progress& progress)
{
    return FinalizeServices(progress);
}

bool ArrayManager::CreateArray(SchemaRef const& schema, Task::Progress& progress)
{
    QString const name = QString::fromStdWString(schema->GetName());
    progress.AddString(tr("Creating array %1").arg(name), Task::Progress::Information);
    QString failure;
    if (ServiceRef const existing = m_router->GetService(schema->GetId())) {
        failure = tr("An array %1 for schema ID %2 already exists")
                      .arg(QString::fromStdWString(existing->GetName()))
                      .arg(schema->GetId());
    } else if (ArrayRef const array{schema->CreateArray(m_database)}) {
        return m_router->RegisterService(ServiceRef(array.get()));
    } else {
        failure = tr("The array factory for schema %1 failed to create an array").arg(name);
    }
    progress.AddString(failure, Task::Progress::Error);
    OS_LOG(ArrayManagerLogContext(), Os::Log::Error, failure.toUtf8().constData());
    return false;
}

ArrayRef ArrayManager::GetArray(unsigned int id) const
{
    ServiceRef const service = m_router->GetService(id);
    return ArrayRef(dynamic_cast<Array*>(service.get()));
}

} // namespace Comm
