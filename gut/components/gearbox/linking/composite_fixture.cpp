/*
 * Builds the parts of a patched media server and compares servers by type. The constructors that
 * take values end in the one that moves a shared name in, and a default part points at a shared
 * empty text, so GetTypeName can dereference unasked; a part that was moved from has lost its
 * name. Servers compare part by part in order, and channel, universe, fixture and user number play
 * no role.
 */
#include "gearbox/linking/composite_fixture.h"

namespace GearBox {

namespace {

CompositeFixture::Part::SharedName const& NoName()
{
    // Made on the first call and shared by default parts from then on, which spares each an
    // allocation.
    static CompositeFixture::Part::SharedName const none = std::make_shared<qor::cstring const>();
    return none;
}

} // namespace

CompositeFixture::Part::Part()
    : m_startChannel(0), m_footprint(0), m_typeId(0), m_typeName(NoName()), m_fixId(0),
      m_patchPointId(Lumadex::DmxPatchPointId(0)), m_universeId(0), m_rxId(0)
{}

// Allocates a text for this part alone, so parts built here never share a name pointer, even for
// equal names.
CompositeFixture::Part::Part(Lumadex::DmxChan startChannel, unsigned int footprint, Lumadex::TypeId typeId,
                             qor::cstring const& typeName, Lumadex::FixId fixId, Lumadex::UserNum const& userNumber,
                             Lumadex::DmxPatchPointId patchPointId, unsigned int universeId, unsigned int rxId)
    : Part(startChannel, footprint, typeId, std::make_shared<qor::cstring const>(typeName), fixId, userNumber,
           patchPointId, universeId, rxId)
{}

CompositeFixture::Part::Part(Lumadex::DmxChan startChannel, unsigned int footprint, Lumadex::TypeId typeId,
                             SharedName typeName, Lumadex::FixId fixId, Lumadex::UserNum const& userNumber,
                             Lumadex::DmxPatchPointId patchPointId, unsigned int universeId, unsigned int rxId)
    : m_startChannel(startChannel), m_footprint(footprint), m_typeId(typeId), m_typeName(std::move(typeName)),
      m_fixId(fixId), m_userNumber(userNumber), m_patchPointId(patchPointId), m_universeId(universeId), m_rxId(rxId)
{}

bool CompositeFixture::Part::DoTypesMatch(Part const& other) const
{
    // Equal pointers settle it without reading the text; two separate copies of one name still
    // match by content.
    return m_footprint == other.m_footprint && m_typeId == other.m_typeId &&
           (m_typeName == other.m_typeName || *m_typeName == *other.m_typeName);
}

void CompositeFixture::AddPart(Part const& part)
{
    m_parts.push_back(part);
}

bool CompositeFixture::DoTypesMatch(CompositeFixture const& other) const
{
    // Without the empty test the loop would run over nothing and call two empty servers a match.
    if (m_parts.empty() || m_parts.size() != other.m_parts.size())
        return false;
    for (std::size_t i = 0; i < m_parts.size(); ++i)
        if (!m_parts[i].DoTypesMatch(other.m_parts[i]))
            return false;
    return true;
}

bool CompositeFixture::operator==(CompositeFixture const& other) const
{
    // The loop indexes both lists by one position, so three parts against two must be turned away
    // first.
    if (m_parts.size() != other.m_parts.size())
        return false;
    for (std::size_t i = 0; i < m_parts.size(); ++i)
        if (!(m_parts[i] == other.m_parts[i]))
            return false;
    return true;
}

} // namespace GearBox
