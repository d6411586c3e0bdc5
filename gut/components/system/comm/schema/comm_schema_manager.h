#pragma once

#include "system/comm/schema/comm_schema.h"

#include <list>

namespace Comm {

// The schemas of one database, at most one per id, in registration order
// except that a schema comes before every schema registered earlier that
// delegates its id mapper to it: mappers are made in this order, and a
// master's must exist before those that share it.
class SchemaManager {
public:
    using SchemaList = std::list<SchemaRef>;

    virtual ~SchemaManager() = default;

    // A schema of an id already held replaces that entry in its place; the
    // same schema again changes nothing. Always true.
    bool AddSchema(SchemaRef const& schema);
    // False when no schema has the id.
    bool RemoveSchema(unsigned int id);
    // Null when no schema has the id.
    SchemaRef GetSchema(unsigned int id) const;
    SchemaList GetSchema() const { return m_schemas; }

private:
    SchemaList m_schemas;
};

} // namespace Comm
