#pragma once

// One row of a table view: a cell per field of a data tree, addressed by the
// iterator's fieldIndex. Row access and calculated members fill and read the
// cells; the row owns them.

#include "system/xtti/variant.h"

#include <memory>

class DataTree;

class RowBuffer {
public:
    explicit RowBuffer(unsigned nCells);
    // As many cells as the tree has fields.
    explicit RowBuffer(DataTree const& tree);
    RowBuffer(RowBuffer const&) = delete;
    RowBuffer& operator=(RowBuffer const&) = delete;

    unsigned size() const { return m_size; }

    variant* cells;

private:
    std::unique_ptr<variant[]> m_cells;
    unsigned m_size;
};
