#pragma once

#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/comm/service/comm_service.h"
#include "system/os/oslog.h"

#include <cstdint>

namespace Comm {

class Database;

// A service that only routes: its children are reached through it.
class Router : public Service {
    Q_OBJECT

public:
    Router(std::uint32_t id, qor::gstring const& name) : Service(id, name, nullptr) {}

    bool Initialize(Task::Progress& progress) override { return InitializeServices(progress); }
    bool Finalize(Task::Progress& progress) override { return FinalizeServices(progress); }
};

// The service through which a database makes its arrays, one per schema,
// and reaches them: they hang below its router (service 0) under their
// schema ids.
class ArrayManager : public Service {
    Q_OBJECT

public:
    static constexpr std::uint32_t ServiceId = 10;
    static constexpr std::uint32_t RouterId = 0;

    ArrayManager(std::uint32_t id, Database& database);
    ~ArrayManager() override;

    // An array for every schema of the database, in the schemas' order,
    // then the arrays brought up in ascending id; the first array that
    // cannot be made ends it.
    bool Initialize(Task::Progress& progress) override;
    bool Finalize(Task::Progress& progress) override;

    // False, told to the progress, when the schema's id has an array
    // already or its factory makes none.
    bool CreateArray(SchemaRef const& schema, Task::Progress& progress);
    // Null when no array has the id.
    ArrayRef GetArray(unsigned int id) const;

private:
    Database& m_database;
    ServiceRef m_router;
};

// "Comm.ArrayManager".
Os::Log::Context const& ArrayManagerLogContext();

} // namespace Comm
