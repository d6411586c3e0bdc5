#pragma once

#include "gearbox/linking/composite_type.h"
#include "gearbox/linking/composite_type_table.h"

#include "system/qorlib/string.h"

namespace GearBox {

// Resolves the current show's fixture types of one manufacturer into the
// media-server models of the built-in table. One per process, made on
// first use from any thread; it keeps nothing from one query to the next.
class CompositeTypeSelector {
public:
    static CompositeTypeSelector const& Get();

    CompositeTypeSelector() = default;

    // One composite per run of the manufacturer's show types, in ascending
    // type id, whose names a row of that very manufacturer name lists: a
    // type of the manufacturer that no row lists ends a run, types of other
    // manufacturers (and of this one under another manufacturer's row)
    // neither join nor end one, and a run is not split between two rows.
    // Throws the show database's error when no show is set.
    CompositeTypePtrList FindByManufacturer(qor::cstring const& manufacturer) const;

private:
    CompositeTypeTable m_compositeTypes;
};

} // namespace GearBox
