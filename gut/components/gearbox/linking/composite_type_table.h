#pragma once

#include "gearbox/linking/composite_type.h"
#include "gearbox/linking/composite_type_factory.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace GearBox {

// A selector's own copy of the built-in table, rows in order, with every
// type name indexed: a lookup costs one hash of the name instead of a walk
// over 245 names, and answers, as the walk would, which row lists the name
// first and whether a given row lists it. Never changed after construction.
class CompositeTypeTable {
public:
    static constexpr std::size_t NoRow = CompositeTypeFactory::RowCount;

    // The rows that list one name: the first of them and all as bits.
    struct Rows {
        std::size_t first = NoRow;
        std::uint64_t all = 0;

        bool Has(std::size_t row) const { return row < NoRow && (all >> row & 1) != 0; }
    };

    CompositeTypeTable();

    std::vector<CompositeType> const& GetTypes() const { return m_types; }
    CompositeType const& At(std::size_t row) const { return m_types[row]; }
    // Byte for byte; no rows for a name no row lists.
    Rows Find(std::string_view name) const;

private:
    static_assert(CompositeTypeFactory::RowCount <= 64, "a row is a bit of Rows::all");

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };

    std::vector<CompositeType> m_types;
    std::unordered_map<std::string, Rows, NameHash, std::equal_to<>> m_byName;
};

} // namespace GearBox
