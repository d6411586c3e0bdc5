/*
 * Registers Ten with ten plain members and one calculated field, whose getter and setter exchange
 * the value through the row cell at the iterator's field index.
 */
#include "system/xtti/bench/TenFields.h"

#include "system/xtti/builtin.h"
#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/row_buffer.h"

namespace {

// `a` doubled, as a table column computed from a member.
void DoubledGet(void const* object, DataTreeIterator& it, RowBuffer& row)
{
    row.cells[it.fieldIndex] = static_cast<Ten const*>(object)->a * 2;
}

void DoubledSet(void* object, DataTreeIterator& it, RowBuffer const& row)
{
    // When the cell gives no int the object keeps its value. Division truncates toward zero: a 7
    // written here stores 3, which DoubledGet then shows as 6.
    if (int const* v = row.cells[it.fieldIndex].get<int>())
        static_cast<Ten*>(object)->a = *v / 2;
}

xtti::calculated_member const calculated[] = {{99, &DoubledGet, &DoubledSet}, {0, nullptr, nullptr}};

} // namespace

xtti::member_map const Ten::member_list =
    XTTI_MEMBERS_EX(Ten, calculated, nullptr, XTTI_MEMBER(a, 21, 1), XTTI_MEMBER(b, 22, 2), XTTI_MEMBER(c, 19, 3),
                    XTTI_MEMBER(d, 20, 4), XTTI_MEMBER(e, 18, 5), XTTI_MEMBER(f, 1650, 6), XTTI_MEMBER(g, 25, 7),
                    XTTI_MEMBER(h, 21, 8), XTTI_MEMBER(i, 22, 9), XTTI_MEMBER(j, 21, 10));
XTTI_CLASS(Ten, Ten, TenCode, "Ten", Ten::member_list, lifecycle);
