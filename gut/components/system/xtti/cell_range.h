#pragma once

// Rectangles of cells that address parts of a data set, and the lists in
// which changes are reported.

#include <cstdint>
#include <list>

// Inclusive bounds; 0xFFFFFFFF is unbounded (all rows, or all fields).
struct CellRange {
    static constexpr std::uint32_t unbounded = 0xFFFFFFFF;

    std::uint32_t firstRow = unbounded;
    std::uint32_t firstField = unbounded;
    std::uint32_t lastRow = unbounded;
    std::uint32_t lastField = unbounded;

    constexpr CellRange() = default;
    constexpr CellRange(std::uint32_t first_row, std::uint32_t first_field, std::uint32_t last_row,
                        std::uint32_t last_field)
        : firstRow(first_row), firstField(first_field), lastRow(last_row), lastField(last_field)
    {}
    // The one cell at row, field.
    static constexpr CellRange cell(std::uint32_t row, std::uint32_t field) { return {row, field, row, field}; }

    // Grows this range to cover `other` too when both span the same rows (or
    // the same fields) and touch or overlap; false and unchanged otherwise,
    // always false when either range has an unbounded bound.
    bool merge(CellRange const& other);

    constexpr bool operator==(CellRange const&) const = default;
};

// In the order the ranges were merged in.
class CellRanges : public std::list<CellRange> {
public:
    using std::list<CellRange>::list;

    // Adds a range, coalescing it with the end of the list only: cells merged
    // in row-major order end as one range per rectangle.
    void merge(CellRange const& range);
    void merge(CellRanges const& ranges);
    // The bounding rectangle; all bounds unbounded for an empty list.
    CellRange extent() const;
};
