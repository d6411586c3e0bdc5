#include "system/xtti/row_access.h"

#include "system/xtti/row_plan.h"

namespace xtti {

void do_get_row(void const* object, DataTreeIterator& it, RowBuffer& row, type_reg const& type)
{
    row_plan::Get(object, it, row, type);
}

void do_set_row(void* object, DataTreeIterator& it, RowBuffer const& row, type_reg const& type)
{
    row_plan::Set(object, it, row, type);
}

} // namespace xtti
