/*
 * Holds the plain value for one media-server model and narrows show names to single bytes, the
 * form in which the table's names are written and HasTypeName compares them.
 */
#include "gearbox/linking/composite_type.h"

#include <algorithm>

namespace GearBox {

CompositeType::Part::Part(unsigned int typeId, qor::cstring const& typeName, unsigned short manufacturerId,
                          unsigned short productId, unsigned char configId, unsigned char revisionId)
    : m_typeId(typeId), m_typeName(typeName), m_manufacturerId(manufacturerId), m_productId(productId),
      m_configId(configId), m_revisionId(revisionId)
{}

CompositeType::CompositeType(qor::cstring const& manufacturerName) : manufacturer(manufacturerName) {}

CompositeType::CompositeType(qor::cstring const& manufacturerName, std::vector<qor::cstring> const& names,
                             FixtureEntity::MediaServerProtocol protocolCode)
    : manufacturer(manufacturerName), protocol(protocolCode), valid(true), typeNames(names)
{}

void CompositeType::AddPart(Part const& part)
{
    m_parts.push_back(part);
}

qor::cstring NarrowTypeName(qor::gstring const& name)
{
    qor::cstring narrow;
    NarrowTypeName(name, narrow);
    return narrow;
}

void NarrowTypeName(qor::gstring const& name, qor::cstring& narrow)
{
    narrow.resize(name.size());
    // Different characters can end as the same byte: 0x141 and 0x41 both give 0x41, while 0xE9
    // keeps its value. The length is unchanged, one byte for each character.
    for (std::size_t i = 0; i < name.size(); ++i)
        narrow[i] = static_cast<char>(static_cast<std::uint32_t>(name[i]) & 0xFF);
}

bool CompositeType::HasTypeName(qor::cstring const& name) const
{
    // Looks through the names in turn; with nothing listed the answer is false.
    return std::find(typeNames.begin(), typeNames.end(), name) != typeNames.end();
}

} // namespace GearBox
