#pragma once

// Copying the fields of a registered object into a row of cells and back,
// along a data tree that lists the members, calculated members and container
// elements of the row.

#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/row_buffer.h"
#include "system/xtti/xtti.h"

namespace xtti {

// Both start with the iterator on the first node of the level that describes
// `type` (a fresh iterator is started) and return at that level's end.
// Throws cant_convert, before any cell or member is touched, when a node
// does not name a value of its type (or a calculated member) where the
// layout of `type` has one; cant_convert too when a container element is not
// of a node's context, and qor::boundary when a field's cell lies beyond the
// row.
void do_get_row(void const* object, DataTreeIterator& it, RowBuffer& row, type_reg const& type);
void do_set_row(void* object, DataTreeIterator& it, RowBuffer const& row, type_reg const& type);

} // namespace xtti
