#pragma once

#include "gearbox/entity/fixture_entity.h"

#include "system/qorlib/string.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace GearBox {

// One media-server model and version as the show patches it: the fixture
// types of which one server is made, by name, and once resolved against a
// show the show's own types (the parts) with their fixture-library ids.
// A plain value; the selectors read and write the four public fields.
class CompositeType {
public:
    // One show fixture type that belongs to a composite.
    class Part {
    public:
        Part(unsigned int typeId, qor::cstring const& typeName, unsigned short manufacturerId, unsigned short productId,
             unsigned char configId, unsigned char revisionId);

        unsigned int GetTypeId() const { return m_typeId; }
        qor::cstring const& GetTypeName() const { return m_typeName; }
        unsigned short GetManufacturerId() const { return m_manufacturerId; }
        unsigned short GetProductId() const { return m_productId; }
        unsigned char GetConfigId() const { return m_configId; }
        unsigned char GetRevisionId() const { return m_revisionId; }

    private:
        std::uint32_t m_typeId;
        qor::cstring m_typeName;
        std::uint16_t m_manufacturerId;
        std::uint16_t m_productId;
        std::uint8_t m_configId;
        std::uint8_t m_revisionId;
    };

    // Not valid, protocol 0, nothing listed.
    CompositeType() = default;
    // What a selector fills: not valid, protocol 0, nothing listed.
    explicit CompositeType(qor::cstring const& manufacturerName);
    // A model of the built-in table: valid, no parts.
    CompositeType(qor::cstring const& manufacturerName, std::vector<qor::cstring> const& names,
                  FixtureEntity::MediaServerProtocol protocolCode);

    std::vector<Part> const& GetParts() const { return m_parts; }
    void AddPart(Part const& part);
    // Byte for byte: no case folding, no trimming.
    bool HasTypeName(qor::cstring const& name) const;

    qor::cstring manufacturer;
    FixtureEntity::MediaServerProtocol protocol = FixtureEntity::None;
    bool valid = false;
    std::vector<qor::cstring> typeNames;

private:
    std::vector<Part> m_parts;
};

// A show name as the table and the media-server trees hold it: the low byte
// of each character.
qor::cstring NarrowTypeName(qor::gstring const& name);
// The same into a text kept by the caller, which then allocates only when
// the name outgrows it.
void NarrowTypeName(qor::gstring const& name, qor::cstring& narrow);

using CompositeTypePtr = std::shared_ptr<CompositeType>;
using CompositeTypePtrList = std::vector<CompositeTypePtr>;

} // namespace GearBox
