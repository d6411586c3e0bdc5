/*
 * Coalesces rectangles of cells as they are reported. A range grows along one axis at a time, and
 * a list tries only its last range, then folds the grown range into those before it, so the order
 * of merging decides how many ranges remain.
 */
#include "system/xtti/cell_range.h"

#include <algorithm>
#include <iterator>

bool CellRange::merge(CellRange const& other)
{
    for (std::uint32_t bound :
         {firstRow, firstField, lastRow, lastField, other.firstRow, other.firstField, other.lastRow, other.lastField})
        if (bound == unbounded)
            return false;
    // No bound is 0xFFFFFFFF here, so "+ 1" cannot wrap.
    if (firstRow == other.firstRow && lastRow == other.lastRow) {
        // Fields 0-2 and 3-5 touch, as 3 is not above 2 + 1, and become 0-5; 0-2 and 4-5 leave a
        // gap and stay apart.
        if (other.firstField > lastField + 1 || firstField > other.lastField + 1)
            return false;
        firstField = std::min(firstField, other.firstField);
        lastField = std::max(lastField, other.lastField);
        return true;
    }
    if (firstField == other.firstField && lastField == other.lastField) {
        if (other.firstRow > lastRow + 1 || firstRow > other.lastRow + 1)
            return false;
        firstRow = std::min(firstRow, other.firstRow);
        lastRow = std::max(lastRow, other.lastRow);
        return true;
    }
    return false;
}

void CellRanges::merge(CellRange const& range)
{
    // Cells (0,0), (0,1), (1,0), (1,1) in turn: the second widens row 0, the third is appended,
    // and the fourth widens row 1, which the loop then joins to row 0.
    if (!empty() && back().merge(range)) {
        // The grown last range may now complete the one before it.
        while (size() >= 2 && std::prev(end(), 2)->merge(back()))
            pop_back();
        return;
    }
    push_back(range);
}

void CellRanges::merge(CellRanges const& ranges)
{
    if (&ranges == this) {
        // Walking the list while it grows would never end.
        CellRanges const copy(ranges);
        merge(copy);
        return;
    }
    for (CellRange const& range : ranges)
        merge(range);
}

CellRange CellRanges::extent() const
{
    if (empty())
        return CellRange();
    // Starts from a real range, as a default one's 0xFFFFFFFF would win every max.
    CellRange result = front();
    for (CellRange const& r : *this) {
        result.firstRow = std::min(result.firstRow, r.firstRow);
        result.firstField = std::min(result.firstField, r.firstField);
        result.lastRow = std::max(result.lastRow, r.lastRow);
        result.lastField = std::max(result.lastField, r.lastField);
    }
    return result;
}
