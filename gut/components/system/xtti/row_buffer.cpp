#include "system/xtti/row_buffer.h"

#include "system/xtti/data_tree.h"

RowBuffer::RowBuffer(unsigned nCells) : cells(nullptr), m_cells(new variant[nCells]), m_size(nCells)
{
    cells = m_cells.get();
}

RowBuffer::RowBuffer(DataTree const& tree) : RowBuffer(tree.GetNFields()) {}
