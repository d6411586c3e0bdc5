#pragma once

#include "gearbox/linking/composite_fixture.h"
#include "gearbox/linking/composite_type_table.h"

#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_types.h"
#include "system/qorlib/string.h"

#include <cstdint>

namespace GearBox {

// Finds the media servers patched in the current show's DMX map: in each
// universe, runs of show fixtures one after another whose types one row of
// the built-in table lists. A run is opened by the first row that lists
// its first fixture's type and goes on while that row lists the next
// fixture's; an entry of a type no row lists ends it; an entry whose
// fixture or type is gone is skipped, logged, and ends nothing. Nothing
// spans two universes. Keeps nothing from one search to the next.
class CompositeFixtureSelector {
public:
    CompositeFixtureSelector() = default;

    // In the universes that this DMX processor outputs.
    CompositeFixturePtrList FindByRx(Comm::ObjectId const& rxId) const;
    // In every universe of the map.
    CompositeFixturePtrList FindAll() const;

private:
    // What one search learnt of a type: whether the show has it, its name
    // narrowed, and the rows listing that name.
    struct SeenType {
        bool exists = false;
        CompositeFixture::Part::SharedName name;
        CompositeTypeTable::Rows rows;
    };

    CompositeFixturePtrList Find(bool all, Comm::ObjectId rxId) const;
    void Learn(SeenType& seen, Comm::ArrayRef const& types, std::uint32_t typeId) const;

    CompositeTypeTable m_compositeTypes;
};

} // namespace GearBox
