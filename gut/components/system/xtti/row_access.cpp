#include "xtti/row_access.h"

#include "qorlib/exception.h"
#include "xtti/archive_log.h"

namespace xtti {

namespace {

// Set in a calculated field's cell when the member has no set function.
constexpr std::uint16_t read_only_flag = 0x10;

constexpr unsigned calculated_nested = DataTreeNode::calculated | DataTreeNode::nested;

variant& cell_of(RowBuffer const& row, DataTreeIterator const& it)
{
    // A row sized for another tree would be written past its end.
    if (it.fieldIndex >= row.size())
        throw qor::boundary(L"row buffer has fewer cells than the data tree has fields");
    return row.cells[it.fieldIndex];
}

void empty(variant& cell)
{
    cell._clean();
    cell.m_status = cell_status();
}

// Into an emptied cell: in place for small values, else a copy it owns.
void copy_into(variant& cell, type_reg const& type, void const* value)
{
    // A type registered without copy glue cannot be shown in a cell.
    if (variant::in_place(type) ? type.pcpyctor != nullptr : type.cpyctor != nullptr)
        cell._init(value, type);
}

// The iterator enters the pending subtree on its next step, unless the
// subtree lies deeper than its stacks reach (then it passes it over).
bool can_descend(DataTreeIterator const& it)
{
    return it.pending && it.depth() < DataTreeIterator::max_levels;
}

// Element `node.index` of the container that `object` (of `type`) is or
// inherits, seen as the node's context; null past the end or when `type` is
// no container.
char* element(void const* object, type_reg const* type, DataTreeNode const& node, void*& cursor,
              unsigned& cursor_index)
{
    if (!type || !is_container_function(type->get_void))
        return nullptr;
    void const* container = static_cast<char const*>(object) + type->container_offset;
    void* e = type->get_void(node.index, cursor, cursor_index, container, *type);
    if (!e)
        return nullptr;
    // A node made from a type alone has no context: the element is taken as it is.
    if (node.contextTypeCode != 0)
        e = up_cast(e, type->element_code, node.contextTypeCode, throw_on);
    return static_cast<char*>(e);
}

// Leaves the cells of a node that has no value (and of its subtree) empty.
void skip_empty(DataTreeIterator& it, RowBuffer& row)
{
    if (!it.pending) {
        empty(cell_of(row, it));
        return;
    }
    unsigned const first = it.fieldIndex;
    unsigned const n = it.SkipDescend();
    for (unsigned i = 0; i < n && first + i < row.size(); ++i)
        empty(row.cells[first + i]);
}

// Walks the level the iterator stands in (starting a fresh iterator first)
// over `object`: `visit(node, base)` for each node, `base` being the object
// or, for an indexed node, its element; `missing()` for an indexed node
// whose element does not exist. One cursor serves the whole level.
template <class Object, class Visit, class Missing>
void walk_level(Object* object, DataTreeIterator& it, type_reg const* type, Visit const& visit, Missing const& missing)
{
    void* cursor = nullptr;
    unsigned cursor_index = 0xFFFFFFFF;
    if (it.depth() == 0 && !it.next())
        return;
    for (; !it.levelEnd; it.next()) {
        DataTreeNode const& node = *it;
        Object* base = object;
        if (node.mode & DataTreeNode::indexed) {
            base = element(object, type, node, cursor, cursor_index);
            if (!base) {
                missing();
                continue;
            }
        }
        visit(node, base);
    }
}

void get_level(char const* object, DataTreeIterator& it, RowBuffer& row, type_reg const* type)
{
    walk_level(
        object, it, type,
        [&](DataTreeNode const& node, char const* base) {
            switch (node.mode & calculated_nested) {
            case 0: {
                variant& cell = cell_of(row, it);
                // A cell that holds the member's type already takes the value by
                // assignment, so that refreshing a row allocates nothing.
                if (node.type && cell.m_type == node.type && node.type->ass) {
                    cell.m_status = cell_status();
                    node.type->ass(cell.value(), base + node.offset, *node.type);
                } else {
                    empty(cell);
                    if (node.type)
                        copy_into(cell, *node.type, base + node.offset);
                }
                it.SkipDescend();
                break;
            }
            case DataTreeNode::calculated: {
                variant& cell = cell_of(row, it);
                empty(cell);
                if (node.getter)
                    node.getter(base + node.offset, it, row);
                if (!node.setter)
                    cell.m_status.flags |= read_only_flag;
                it.SkipDescend();
                break;
            }
            case DataTreeNode::nested:
                if (can_descend(it)) {
                    it.next();
                    get_level(base + node.offset, it, row, node.type);
                } else {
                    // No subtree (one field without a value), or one beyond the iterator's reach.
                    skip_empty(it, row);
                }
                break;
            default: // a calculated node with a subtree has no value of its own
                it.SkipDescend();
                break;
            }
        },
        [&] { skip_empty(it, row); });
}

void set_level(char* object, DataTreeIterator& it, RowBuffer const& row, type_reg const* type)
{
    walk_level(
        object, it, type,
        [&](DataTreeNode const& node, char* base) {
            switch (node.mode & calculated_nested) {
            case 0: {
                variant const& cell = cell_of(row, it);
                if (node.type && cell.m_type == node.type && !cell.empty() && node.type->ass) {
                    node.type->ass(base + node.offset, cell.value(), *node.type);
                } else if (node.type && !cell.empty()) {
                    XTTI_DEBUG("can't perform type conversion: a cell of type "
                               << cell.m_type->name << " for field " << node.dataCode << " of type "
                               << node.type->name);
                }
                it.SkipDescend();
                break;
            }
            case DataTreeNode::calculated:
                cell_of(row, it);
                if (node.setter)
                    node.setter(base + node.offset, it, row);
                it.SkipDescend();
                break;
            case DataTreeNode::nested:
                if (can_descend(it)) {
                    it.next();
                    set_level(base + node.offset, it, row, node.type);
                } else {
                    it.SkipDescend();
                }
                break;
            default:
                it.SkipDescend();
                break;
            }
        },
        [&] { it.SkipDescend(); });
}

} // namespace

void do_get_row(void const* object, DataTreeIterator& it, RowBuffer& row, type_reg const& type)
{
    get_level(static_cast<char const*>(object), it, row, &type);
}

void do_set_row(void* object, DataTreeIterator& it, RowBuffer const& row, type_reg const& type)
{
    set_level(static_cast<char*>(object), it, row, &type);
}

} // namespace xtti
