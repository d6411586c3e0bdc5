/*
 * Holds the schemas in a list whose order serves the making of id mappers, and finds them by a
 * linear search on the id.
 */
#include "system/comm/schema/comm_schema_manager.h"

#include "system/qorlib/globals.h"

namespace Comm {

bool SchemaManager::AddSchema(SchemaRef const& schema)
{
    Verify(schema);
    for (auto entry = m_schemas.begin(); entry != m_schemas.end(); ++entry) {
        if ((*entry)->GetId() == schema->GetId()) {
            *entry = schema;
            return true;
        }
        // Inserting before the first delegating entry also puts the master ahead of later ones:
        // adding 2 to 17 and 18, both delegating to 2, gives 2, 17, 18.
        if ((*entry)->GetMasterId() == schema->GetId()) {
            m_schemas.insert(entry, schema);
            return true;
        }
    }
    m_schemas.push_back(schema);
    return true;
}

bool SchemaManager::RemoveSchema(unsigned int id)
{
    for (auto entry = m_schemas.begin(); entry != m_schemas.end(); ++entry) {
        if ((*entry)->GetId() == id) {
            m_schemas.erase(entry);
            return true;
        }
    }
    return false;
}

SchemaRef SchemaManager::GetSchema(unsigned int id) const
{
    for (SchemaRef const& schema : m_schemas)
        if (schema->GetId() == id)
            return schema;
    return {};
}

} // namespace Comm
