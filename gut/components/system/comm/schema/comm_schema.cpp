/*
 * Each setter writes the mapper type, the first dynamic id and the master id together, so
 * switching from one kind of mapper to another leaves no value of the earlier kind behind.
 */
#include "system/comm/schema/comm_schema.h"

namespace Comm {

void Schema::SetNoIdMapper()
{
    m_idMapperType = NoIdMapper;
    m_archiveSize = DefaultArchiveSize;
    // Not below the archive size: nothing is ever allocated.
    m_firstDynamicId = DefaultArchiveSize;
    m_masterId = NoId;
}

void Schema::SetSimpleIdMapper(unsigned int firstDynamicId)
{
    m_idMapperType = SimpleIdMapper;
    m_firstDynamicId = firstDynamicId;
    m_masterId = NoId;
}

void Schema::SetDelegatedIdMapper(unsigned int masterId)
{
    m_idMapperType = DelegatedIdMapper;
    m_firstDynamicId = NoId;
    m_masterId = masterId;
}

} // namespace Comm
