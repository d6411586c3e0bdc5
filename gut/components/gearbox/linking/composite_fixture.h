#pragma once

#include "lightinglayer/lumadex/basics/lumadex_usernum.h"
#include "lightinglayer/lumadex/library/lumadex_dmx_driver.h"
#include "lightinglayer/lumadex/library/lumadex_dmx_map.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/string.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace GearBox {

// One media server as the show's DMX map patches it: a run of show
// fixtures of one composite type, one after another in one universe.
class CompositeFixture {
public:
    // One show fixture of the run, where the DMX map holds it.
    class Part {
    public:
        // A type's name, shared by the parts of its fixtures: a search makes
        // thousands of parts of a few types.
        using SharedName = std::shared_ptr<qor::cstring const>;

        // Every number 0, no name, the default user number.
        Part();
        Part(Lumadex::DmxChan startChannel, unsigned int footprint, Lumadex::TypeId typeId,
             qor::cstring const& typeName, Lumadex::FixId fixId, Lumadex::UserNum const& userNumber,
             Lumadex::DmxPatchPointId patchPointId, unsigned int universeId, unsigned int rxId);
        // The name never null.
        Part(Lumadex::DmxChan startChannel, unsigned int footprint, Lumadex::TypeId typeId, SharedName typeName,
             Lumadex::FixId fixId, Lumadex::UserNum const& userNumber, Lumadex::DmxPatchPointId patchPointId,
             unsigned int universeId, unsigned int rxId);

        Lumadex::DmxChan GetStartChannel() const { return m_startChannel; }
        unsigned int GetFootprint() const { return m_footprint; }
        Lumadex::TypeId GetTypeId() const { return m_typeId; }
        qor::cstring const& GetTypeName() const { return *m_typeName; }
        Lumadex::FixId GetFixId() const { return m_fixId; }
        Lumadex::UserNum GetUserNumber() const { return m_userNumber; }
        Lumadex::DmxPatchPointId GetDmxPatchPointId() const { return m_patchPointId; }
        unsigned int GetUniverseId() const { return m_universeId; }
        unsigned int GetRxId() const { return m_rxId; }

        // The same footprint, type id and type name: where and which
        // fixture are not compared.
        bool DoTypesMatch(Part const& other) const;
        // Both forms are the exported interface's. C++20 also tries each
        // reversed, so two non-const values compare through a const one.
        bool operator==(Part const& other) const { return DoTypesMatch(other); }
        bool operator==(Part const& other) { return DoTypesMatch(other); }

    private:
        Lumadex::DmxChan m_startChannel;
        std::uint32_t m_footprint;
        Lumadex::TypeId m_typeId;
        SharedName m_typeName;
        Lumadex::FixId m_fixId;
        Lumadex::UserNum m_userNumber;
        Lumadex::DmxPatchPointId m_patchPointId;
        std::uint32_t m_universeId;
        std::uint32_t m_rxId;
    };

    CompositeFixture() = default;
    // The parts of a run found whole, in order.
    explicit CompositeFixture(std::vector<Part> parts) : m_parts(std::move(parts)) {}

    std::vector<Part> const& GetParts() const { return m_parts; }
    void AddPart(Part const& part);

    // Part by part at the same positions; false for two empty ones.
    bool DoTypesMatch(CompositeFixture const& other) const;
    // Part by part at the same positions; true for two empty ones.
    bool operator==(CompositeFixture const& other) const;
    bool operator==(CompositeFixture const& other) { return std::as_const(*this) == other; }

private:
    std::vector<Part> m_parts;
};

using CompositeFixturePtr = std::shared_ptr<CompositeFixture>;
using CompositeFixturePtrList = std::vector<CompositeFixturePtr>;

} // namespace GearBox
