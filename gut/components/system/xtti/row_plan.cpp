#include "system/xtti/row_plan.h"

#include "system/qorlib/exception.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive_log.h"
#include "system/xtti/data_tree.h"
#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/row_buffer.h"
#include "system/xtti/variant.h"

#include <cstring>
#include <type_traits>

namespace xtti {

namespace {

// Set in a calculated field's cell when the member has no set function.
constexpr std::uint16_t read_only_flag = 0x10;

constexpr unsigned calculated_nested = DataTreeNode::calculated | DataTreeNode::nested;

// The cast of an element to the node's context is refused; up_cast says why.
constexpr std::uint32_t cast_refused = 0xFFFFFFFF;

qor::text_base<wchar_t> format(wchar_t const* pattern)
{
    return qor::text_base<wchar_t>(pattern);
}

// An object of `outer` holds a value of `inner` `at` bytes in: it is one, or
// a member or base sub-object on the way is.
bool holds(type_reg const* outer, std::int64_t at, type_reg const* inner)
{
    if (!outer || at < 0)
        return false;
    if (at == 0 && outer == inner)
        return true;
    if (!outer->members || at >= outer->size)
        return false;
    for (member const& entry : *outer->members) {
        type_reg const* type = find_type(entry.type);
        if (type && at >= entry.offset && at < std::int64_t(entry.offset) + type->size &&
            holds(type, at - entry.offset, inner))
            return true;
    }
    return false;
}

// A calculated member with these functions belongs to `outer` or to a
// sub-object `at` bytes in.
bool holds_calculated(type_reg const* outer, std::int64_t at, calculated_get_fn get, calculated_set_fn set)
{
    if (!outer || at < 0 || !outer->members)
        return false;
    if (at == 0) {
        for (calculated_member const* c = outer->members->calculated; c && c->data; ++c) {
            if (c->get == get && c->set == set)
                return true;
        }
    }
    for (member const& entry : *outer->members) {
        type_reg const* type = find_type(entry.type);
        if (type && at >= entry.offset && at < std::int64_t(entry.offset) + type->size &&
            holds_calculated(type, at - entry.offset, get, set))
            return true;
    }
    return false;
}

[[noreturn]] void refuse(qor::text_base<wchar_t> const& text)
{
    throw cant_convert(text.c_str());
}

// Row access copies a node's value as the node's type and hands calculated
// members their own objects: a tree that names anything else for the type
// it is walked over (a stored one that was crafted, or one made for another
// type) is refused before a cell or a member is touched.
void check_value(DataTreeNode const& node, type_reg const* object, std::int64_t at, type_reg const& type)
{
    if (!object)
        refuse(format(L"data tree field %1 lies in an object of no registered type") % node.dataCode);
    if (!holds(object, at, &type))
        refuse(format(L"%1 has no %2 at offset %3 for data tree field %4") % object->name % type.name %
               static_cast<long>(at) % node.dataCode);
}

void check_calculated(DataTreeNode const& node, type_reg const* object, std::int64_t at)
{
    if (!node.getter && !node.setter)
        return;
    if (!object)
        refuse(format(L"data tree field %1 lies in an object of no registered type") % node.dataCode);
    if (!holds_calculated(object, at, node.getter, node.setter))
        refuse(format(L"%1 has no calculated member %2 at offset %3") % object->name % node.dataCode %
               static_cast<long>(at));
}

// Inline: a calculated field's cell is emptied before its get function on every row.
[[gnu::always_inline]] inline void empty(variant& cell)
{
    if (cell.PlainOrEmpty()) {
        cell.m_type = nullptr;
        cell.m_value.pointer = nullptr;
    } else {
        cell._clean();
    }
    cell.m_status = cell_status();
}

} // namespace

struct row_plan::step {
    enum kind_t : std::uint8_t {
        value, // a plain member, copied into its cell or back by its glue
        // The same for a type of plain bytes (POD glue), copied directly:
        // held in the cell itself, of one, two or four bytes,
        pod1,
        pod2,
        pod4,
        pod8,       // or held by pointer, of eight bytes
        pods,       // plain values of the level's object, grouped by those kinds
        compiled,   // the same, first tried by the class's compiled copy
        no_value,   // a plain member of no type: its cell is emptied
        skip_one,   // no value and no subtree walked: the cell is emptied on reading
        skip_range, // a subtree left unwalked: its cells are emptied on reading
        calculated,
        element, // the node's steps that follow apply to an element of the level's container
        enter,   // the node's subtree, walked over the member
        leave,
        // The last fast step of a flat plan: the level's end, its node the
        // one past the level's last, its cell the field after the level's.
        finish,
    };

    kind_t kind = skip_one;
    bool on_element = false;        // at the element, not at the level's object
    kind_t missing = skip_one;      // element: what a missing element leaves
    std::uint32_t cell = 0;         // counted from the plan's first field
    std::uint32_t offset = 0;       // of the value in the object or element
    std::uint32_t count = 0;        // skip_range and a missing element's range: cells
    std::uint32_t index = 0;        // element: which one
    std::uint32_t next = 0;         // element: the step after the node
    std::uint32_t cast = 0;         // element: subtracted from its address, or cast_refused
    type_reg const* type = nullptr; // value kinds: the member's type; element: the container's
    DataTreeNode const* node = nullptr;
    calculated_get_fn getter = nullptr;
    calculated_set_fn setter = nullptr;
    DataTree const* subtree = nullptr; // calculated: the node's, which the iterator shows pending
    // pods: from the plan's pod fields, the first and how many of each of
    // the kinds pod1 to pod8, which follow one another there.
    std::uint32_t first = 0;
    std::uint32_t counts[4] = {};
    // Plain kinds: the class whose member the value is. compiled: the
    // class's compiled copies, the run being its every member in map order,
    // one cell after another from `cell`, with their registrations from the
    // plan's codec types on from `codec_types`.
    type_reg const* object = nullptr;
    bool (*get_row)(void const* object, void* cells, type_reg const* const* types) = nullptr;
    bool (*set_row)(void* object, void const* cells, type_reg const* const* types) = nullptr;
    std::uint32_t codec_types = 0;
    type_reg const* const* codec_list = nullptr; // the plan's codec types from codec_types
    // pods and compiled: the plan's pod fields and their nodes from `first`.
    pod_field const* pod_list = nullptr;
    DataTreeNode const* const* pod_nodes = nullptr;

    bool groups() const { return !on_element && kind >= pod1 && kind <= pod8; }
    // Steps that read or write their own cell, and so check it lies in the row.
    bool has_cell() const
    {
        return kind != skip_range && kind != enter && kind != leave && (kind != element || missing == skip_one);
    }
};

// Sixteen bytes, so that a run of plain values reads one line per four;
// the node, wanted only when a cell of another type is logged, lies apart.
struct row_plan::pod_field {
    std::uint32_t cell; // in bytes from the plan's first cell, which saves a multiply per value
    std::uint32_t offset;
    type_reg const* type;
};

namespace {

row_plan::step::kind_t value_kind(type_reg const& type)
{
    using step = row_plan::step;
    if (type.ass != &POD_ass)
        return step::value;
    switch (type.size) {
    case 1:
        return step::pod1;
    case 2:
        return step::pod2;
    case 4:
        return step::pod4;
    case 8:
        return step::pod8;
    default:
        return step::value;
    }
}

// The cells a node without a value leaves empty: its own, or its pending
// subtree's (which the walk then passes over).
row_plan::step skipped(DataTreeIterator const& it)
{
    row_plan::step s;
    s.node = &*it;
    s.cell = it.fieldIndex;
    if (it.pending) {
        s.kind = row_plan::step::skip_range;
        s.count = it.pending->GetNFields();
    }
    return s;
}

} // namespace

row_plan::row_plan(DataTreeIterator const& it, type_reg const& type) : m_type(&type)
{
    // Walked from the level's first node, so that a walk may start anywhere in it.
    DataTreeIterator walk(it);
    DataTree const& tree = *walk.m_treeTop[-1];
    walk.m_positionTop[-1] = tree.begin();
    walk.pending = tree.begin()->subtree;
    walk.fieldIndex = 0;
    Build(walk, &type);
    m_fields = walk.fieldIndex;
    for (step const& s : m_steps) {
        if (s.has_cell() && s.cell >= m_cells)
            m_cells = s.cell + 1;
    }
    Group();
}

// The fast form of the steps: each run of plain values of a level's object
// becomes one step that copies them kind by kind, without a dispatch per
// value. Their order cannot be seen, the cells and members being distinct
// (values that overlap in the object start a new run, and so does anything
// else, a calculated member seeing the row and the object as far as the
// walk has come). It is taken only when every cell lies in the row, since
// a row too short must fail at the first cell beyond it with the cells
// before it filled.
void row_plan::Group()
{
    std::vector<std::uint32_t> moved(m_steps.size() + 1);
    std::size_t i = 0;
    while (i < m_steps.size()) {
        moved[i] = static_cast<std::uint32_t>(m_fast.size());
        if (!m_steps[i].groups()) {
            m_fast.push_back(m_steps[i++]);
            continue;
        }
        std::size_t end = i;
        while (end < m_steps.size() && m_steps[end].groups()) {
            step const& s = m_steps[end];
            bool overlaps = false;
            for (std::size_t k = i; k < end; ++k) {
                step const& before = m_steps[k];
                overlaps = overlaps ||
                           (s.offset < before.offset + before.type->size && before.offset < s.offset + s.type->size);
            }
            if (overlaps)
                break;
            moved[end++] = static_cast<std::uint32_t>(m_fast.size());
        }
        step group;
        group.kind = step::pods;
        group.first = static_cast<std::uint32_t>(m_pods.size());
        for (unsigned kind = step::pod1; kind <= step::pod8; ++kind) {
            for (std::size_t k = i; k < end; ++k) {
                step const& s = m_steps[k];
                if (s.kind == kind) {
                    m_pods.push_back(pod_field{s.cell * std::uint32_t(sizeof(variant)), s.offset, s.type});
                    m_podNodes.push_back(s.node);
                }
            }
            group.counts[kind - step::pod1] = static_cast<std::uint32_t>(m_pods.size()) - group.first;
            for (unsigned before = step::pod1; before < kind; ++before)
                group.counts[kind - step::pod1] -= group.counts[before - step::pod1];
        }
        Compiled(group, i, end);
        m_fast.push_back(group);
        i = end;
    }
    moved[m_steps.size()] = static_cast<std::uint32_t>(m_fast.size());
    m_flat = true;
    for (step& s : m_fast) {
        if (s.kind == step::compiled)
            s.codec_list = m_codecTypes.data() + s.codec_types;
        if (s.kind == step::pods || s.kind == step::compiled) {
            s.pod_list = m_pods.data() + s.first;
            s.pod_nodes = m_podNodes.data() + s.first;
        }
        if (s.kind == step::element)
            s.next = moved[s.next];
        m_flat = m_flat && !s.on_element && s.kind != step::element && s.kind != step::enter;
    }
    if (m_flat) {
        step end;
        end.kind = step::finish;
        end.cell = m_fields;
        end.node = m_own.end;
        m_fast.push_back(end);
        m_compiledHead =
            m_fast[0].kind == step::compiled && (m_fast[1].kind == step::calculated || m_fast[1].kind == step::finish);
    }
}

// The compiled copy of the class of a run's values (steps first to end, in
// walk order) takes the run where it does exactly what the copies one by one
// do: the run holds every entry of the map, in order, each at its own
// offset with the registration and size the copy was compiled for, in cells
// one after another. A class with a base has no compiled copy.
void row_plan::Compiled(step& group, std::size_t first, std::size_t end)
{
    type_reg const* const object = m_steps[first].object;
    if (!object || !object->members || !object->members->codec)
        return;
    member_map const& map = *object->members;
    plain_codec const& codec = *map.codec;
    if (!codec.get_row || codec.count != end - first || codec.count != map.num_entries())
        return;
    for (std::size_t k = 0; k < codec.count; ++k) {
        step const& s = m_steps[first + k];
        member const& entry = map.entries[k];
        if (s.object != object || s.offset != entry.offset || s.cell != m_steps[first].cell + k ||
            codec.forms[k] == value_form::other || codec.sizes[k] != s.type->size || s.type != find_type(entry.type))
            return;
    }
    group.kind = step::compiled;
    group.get_row = codec.get_row;
    group.set_row = codec.set_row;
    group.cell = m_steps[first].cell;
    group.codec_types = static_cast<std::uint32_t>(m_codecTypes.size());
    for (std::size_t k = first; k < end; ++k)
        m_codecTypes.push_back(m_steps[k].type);
}

row_plan::~row_plan() = default;

inline bool row_plan::level::Current(DataTree const* now) const
{
    return now == tree && Unchanged(*now);
}

inline bool row_plan::level::Unchanged(DataTree const& now) const
{
    return now.begin() == begin && now.end() == end && now.m_changes == changes;
}

inline bool row_plan::Current(DataTree const& tree) const
{
    if (!m_own.Current(&tree))
        return false;
    for (level const& l : m_levels) {
        if (!l.Current(l.parent->subtree))
            return false;
    }
    return true;
}

// The walk that row access did node by node, recorded: the iterator steps
// as it did, so that the cells, the subtrees passed over and the end state
// come out the same.
void row_plan::Build(DataTreeIterator& it, type_reg const* type)
{
    DataTree const& tree = *it.m_treeTop[-1];
    bool const own = !m_own.tree;
    level const walked{&tree, own ? nullptr : it.m_positionTop[-2], tree.begin(), tree.end(), tree.m_changes};
    if (own)
        m_own = walked;
    else
        m_levels.push_back(walked);
    bool const container = type && is_container_function(type->get_void);

    for (; !it.levelEnd; it.next()) {
        DataTreeNode const& node = *it;
        if (own)
            m_starts.push_back(node_start{static_cast<std::uint32_t>(m_steps.size()), it.fieldIndex});

        bool const indexed = node.mode & DataTreeNode::indexed;
        type_reg const* object = type;
        std::int64_t shift = 0;
        std::size_t element = 0;
        if (indexed) {
            if (!container) {
                // Nothing that is no container has elements.
                m_steps.push_back(skipped(it));
                it.SkipDescend();
                continue;
            }
            step s = skipped(it);
            s.missing = s.kind;
            s.kind = step::element;
            s.type = type;
            s.index = node.index;
            object = find_type(type->element_code);
            if (node.contextTypeCode != 0) {
                // Elements are seen as the node's context, as up_cast moves
                // them; a context it cannot reach fails on the first element.
                bool const known = find_type(node.contextTypeCode) != nullptr;
                s.cast = known ? get_thunk(node.contextTypeCode, type->element_code, throw_off) : cast_refused;
                shift = s.cast;
            }
            element = m_steps.size();
            m_steps.push_back(s);
        }
        // An element that cannot be cast is never read: the first one throws.
        bool const checked = !indexed || m_steps[element].cast != cast_refused;
        std::int64_t const at = std::int64_t(node.offset) - shift;

        step s;
        s.on_element = indexed;
        s.object = object;
        s.node = &node;
        s.offset = node.offset;
        s.cell = it.fieldIndex;
        switch (node.mode & calculated_nested) {
        case 0:
            if (node.type) {
                if (checked)
                    check_value(node, object, at, *node.type);
                s.type = node.type;
                s.kind = value_kind(*node.type);
            } else {
                s.kind = step::no_value;
            }
            m_steps.push_back(s);
            it.SkipDescend();
            break;
        case DataTreeNode::calculated:
            if (checked)
                check_calculated(node, object, at);
            s.kind = step::calculated;
            s.getter = node.getter;
            s.setter = node.setter;
            s.subtree = node.subtree;
            m_steps.push_back(s);
            it.SkipDescend();
            break;
        case DataTreeNode::nested:
            if (it.pending && it.depth() < DataTreeIterator::max_levels) {
                if (checked && node.type)
                    check_value(node, object, at, *node.type);
                s.kind = step::enter;
                m_steps.push_back(s);
                it.next();
                Build(it, node.type);
                step out;
                out.kind = step::leave;
                m_steps.push_back(out);
            } else {
                // No subtree (one field without a value), or one beyond the iterator's reach.
                m_steps.push_back(skipped(it));
                it.SkipDescend();
            }
            break;
        default: // a calculated node with a subtree has no value of its own
            it.SkipDescend();
            break;
        }
        if (indexed)
            m_steps[element].next = static_cast<std::uint32_t>(m_steps.size());
    }
}

namespace {

struct frame {
    char* object;
    // One cursor pair serves the walk of a level.
    void* cursor;
    unsigned cursor_index;
};

template <class Row>
constexpr bool reading = !std::is_const_v<Row>;

template <bool Checked>
variant& cell_at(RowBuffer const& row, std::uint32_t index)
{
    // A row sized for another tree would be written past its end.
    if (Checked && index >= row.size())
        throw qor::boundary(L"row buffer has fewer cells than the data tree has fields");
    return row.cells[index];
}

void empty_cells(RowBuffer& row, std::uint32_t first, std::uint32_t count)
{
    for (std::uint32_t k = 0; k < count && first + k < row.size(); ++k)
        empty(row.cells[first + k]);
}

// A plain member through its type's glue.
void get_value(variant& cell, type_reg const& type, char const* at)
{
    // A cell that holds the member's type already takes the value by
    // assignment, so that refreshing a row allocates nothing.
    if (cell.m_type == &type && type.ass && !cell.empty()) {
        cell.m_status = cell_status();
        type.ass(cell.value(), at, type);
        return;
    }
    empty(cell);
    // A type registered without copy glue cannot be shown in a cell.
    if (variant::in_place(type) ? type.pcpyctor != nullptr : type.cpyctor != nullptr)
        cell._init(at, type);
}

// Only a cell of exactly the member's type is written back.
void set_value(variant const& cell, type_reg const& type, char* at, DataTreeNode const& node)
{
    if (cell.m_type == &type && !cell.empty() && type.ass) {
        type.ass(at, cell.value(), type);
    } else if (!cell.empty()) {
        XTTI_DEBUG("can't perform type conversion: a cell of type " << cell.m_type->name << " for field "
                                                                    << node.dataCode << " of type " << type.name);
    }
}

template <class Row>
void access_value(variant& cell, type_reg const& type, char* at, DataTreeNode const& node)
{
    if constexpr (reading<Row>)
        get_value(cell, type, at);
    else
        set_value(cell, type, at, node);
}

// A cell of another type than its plain member's, or an empty one, goes
// through the glue; kept out of line so that the copies stay a short loop.
template <class Row>
[[gnu::noinline]] void access_other(variant& cell, type_reg const& type, char* at, DataTreeNode const& node)
{
    access_value<Row>(cell, type, at, node);
}

// A plain value of N bytes held in the cell, copied when the cell holds the
// member's type; false, with nothing done, for any other cell.
template <unsigned N, class Row>
bool copy_in_place(variant& cell, type_reg const& type, char* at)
{
    if (cell.m_type != &type)
        return false;
    if constexpr (reading<Row>) {
        cell.m_status = cell_status();
        std::memcpy(cell.m_value.bytes, at, N);
    } else {
        std::memcpy(at, cell.m_value.bytes, N);
    }
    return true;
}

// The same for one held by pointer.
template <unsigned N, class Row>
bool copy_boxed(variant& cell, type_reg const& type, char* at)
{
    if (cell.m_type != &type || !cell.m_value.pointer)
        return false;
    if constexpr (reading<Row>) {
        cell.m_status = cell_status();
        std::memcpy(cell.m_value.pointer, at, N);
    } else {
        std::memcpy(at, cell.m_value.pointer, N);
    }
    return true;
}

template <unsigned N, class Row>
void access_in_place(variant& cell, type_reg const& type, char* at, DataTreeNode const& node)
{
    if (!copy_in_place<N, Row>(cell, type, at))
        access_other<Row>(cell, type, at, node);
}

template <unsigned N, class Row>
void access_boxed(variant& cell, type_reg const& type, char* at, DataTreeNode const& node)
{
    if (!copy_boxed<N, Row>(cell, type, at))
        access_other<Row>(cell, type, at, node);
}

} // namespace

template <bool Checked, class Row>
void row_plan::Run(std::vector<step> const& list, std::size_t first, std::uint32_t base, char* object,
                   DataTreeIterator& it, Row& row) const
{
    frame frames[DataTreeIterator::max_levels];
    frame* top = frames;
    *top = frame{object, nullptr, 0xFFFFFFFF};
    char* element = nullptr;
    auto at = [&](step const& s) { return (s.on_element ? element : top->object) + s.offset; };

    step const* const steps = list.data();
    std::size_t const n = list.size();
    for (std::size_t i = first; i < n; ++i) {
        step const& s = steps[i];
        switch (s.kind) {
        case step::pod1:
            access_in_place<1, Row>(cell_at<Checked>(row, base + s.cell), *s.type, at(s), *s.node);
            break;
        case step::pod2:
            access_in_place<2, Row>(cell_at<Checked>(row, base + s.cell), *s.type, at(s), *s.node);
            break;
        case step::pod4:
            access_in_place<4, Row>(cell_at<Checked>(row, base + s.cell), *s.type, at(s), *s.node);
            break;
        case step::pod8:
            access_boxed<8, Row>(cell_at<Checked>(row, base + s.cell), *s.type, at(s), *s.node);
            break;
        case step::pods:
            Pods<Row>(s, row.cells + base, top->object);
            break;
        case step::compiled:
            CopyCompiled<Row>(s, row, base, top->object);
            break;
        case step::value:
            access_value<Row>(cell_at<Checked>(row, base + s.cell), *s.type, at(s), *s.node);
            break;
        case step::no_value: {
            // Writing back, a member of no type has its cell checked and nothing more.
            variant& cell = cell_at<Checked>(row, base + s.cell);
            if constexpr (reading<Row>)
                empty(cell);
            break;
        }
        case step::skip_one:
            if constexpr (reading<Row>)
                empty(cell_at<Checked>(row, base + s.cell));
            break;
        case step::skip_range:
            if constexpr (reading<Row>)
                empty_cells(row, base + s.cell, s.count);
            break;
        case step::calculated:
            Calculated(s, cell_at<Checked>(row, base + s.cell), base, at(s), it, row);
            break;
        case step::element: {
            type_reg const& container = *s.type;
            void* const e = container.get_void(s.index, top->cursor, top->cursor_index,
                                               top->object + container.container_offset, container);
            if (e) {
                if (s.cast == cast_refused)
                    up_cast(e, container.element_code, s.node->contextTypeCode, throw_on);
                element = static_cast<char*>(e) - s.cast;
                break;
            }
            if constexpr (reading<Row>) {
                if (s.missing == step::skip_one)
                    empty(cell_at<Checked>(row, base + s.cell));
                else
                    empty_cells(row, base + s.cell, s.count);
            }
            i = s.next - 1;
            break;
        }
        case step::enter: {
            DataTree const* const subtree = s.node->subtree;
            it.m_positionTop[-1] = s.node;
            *it.m_treeTop++ = subtree;
            *it.m_positionTop++ = subtree->begin();
            top[1] = frame{at(s), nullptr, 0xFFFFFFFF};
            ++top;
            break;
        }
        case step::leave:
            --it.m_treeTop;
            --it.m_positionTop;
            --top;
            break;
        case step::finish: // only in flat plans, which RunFlat walks
            break;
        }
    }

    End(it, it.m_treeTop[-1]->end(), base + m_fields, it.depth() == 1);
}

namespace {

// The `count` fields of one kind of a run from `f`: true when every one
// went, else false with `f` on the first that did not.
template <unsigned N, bool Boxed, class Row, class Field>
[[gnu::always_inline]] inline bool copy_kind(Field const*& f, std::uint32_t count, char* const cells,
                                             char* const object)
{
    for (Field const* const end = f + count; f != end; ++f) {
        variant& cell = *reinterpret_cast<variant*>(cells + f->cell);
        char* const at = object + f->offset;
        if (!(Boxed ? copy_boxed<N, Row>(cell, *f->type, at) : copy_in_place<N, Row>(cell, *f->type, at)))
            return false;
    }
    return true;
}

} // namespace

// A run of plain values of the level's object, kind by kind: held apart
// from memory that the copies may write. The loops make no call, so that
// they keep everything in registers: the first cell of another type hands
// the rest of the run to PodsFrom.
template <class Row>
[[gnu::always_inline]] inline void row_plan::Pods(step const& s, variant* const cells, char* const object)
{
    char* const first = reinterpret_cast<char*>(cells);
    pod_field const* f = s.pod_list;
    if (!copy_kind<1, false, Row>(f, s.counts[0], first, object) ||
        !copy_kind<2, false, Row>(f, s.counts[1], first, object) ||
        !copy_kind<4, false, Row>(f, s.counts[2], first, object) ||
        !copy_kind<8, true, Row>(f, s.counts[3], first, object))
        PodsFrom<Row>(s, f, cells, object);
}

// The class's compiled copy of a run, where its cells allow: false, with
// nothing done, where they do not.
template <class Row>
[[gnu::always_inline]] inline bool row_plan::TryCompiled(step const& s, Row& row, std::uint32_t base,
                                                         char* const object)
{
    if constexpr (reading<Row>)
        return s.get_row(object, row.cells + base + s.cell, s.codec_list);
    else
        return s.set_row(object, row.cells + base + s.cell, s.codec_list);
}

// A run the class's compiled copy takes whole where its cells allow, else
// the run one by one; the row's cells from `base` on, read again after the
// copy, so that nothing of the row stays live across it.
template <class Row>
[[gnu::always_inline]] inline void row_plan::CopyCompiled(step const& s, Row& row, std::uint32_t base,
                                                          char* const object)
{
    if (!TryCompiled(s, row, base, object)) [[unlikely]]
        PodsFrom<Row>(s, s.pod_list, row.cells + base, object);
}

// The run's fields from `from` on, in the same order, those in cells of
// another type through the glue.
template <class Row>
[[gnu::noinline]] void row_plan::PodsFrom(step const& s, pod_field const* from, variant* const cells,
                                          char* const object)
{
    pod_field const* const pods = s.pod_list;
    char* const first = reinterpret_cast<char*>(cells);
    pod_field const* end = pods;
    for (unsigned kind = 0; kind < 4; ++kind) {
        end += s.counts[kind];
        for (; from < end; ++from) {
            variant& cell = *reinterpret_cast<variant*>(first + from->cell);
            char* const at = object + from->offset;
            bool copied = false;
            switch (kind) {
            case 0:
                copied = copy_in_place<1, Row>(cell, *from->type, at);
                break;
            case 1:
                copied = copy_in_place<2, Row>(cell, *from->type, at);
                break;
            case 2:
                copied = copy_in_place<4, Row>(cell, *from->type, at);
                break;
            default:
                copied = copy_boxed<8, Row>(cell, *from->type, at);
                break;
            }
            if (!copied)
                access_value<Row>(cell, *from->type, at, *s.pod_nodes[from - pods]);
        }
    }
}

template <class Row>
[[gnu::always_inline]] inline void row_plan::Calculated(step const& s, variant& cell, std::uint32_t base, char* at,
                                                        DataTreeIterator& it, Row& row)
{
    // Calculated members see the iterator on their node, as a step-by-step walk leaves it.
    it.m_positionTop[-1] = s.node;
    it.pending = s.subtree;
    it.fieldIndex = base + s.cell;
    if constexpr (reading<Row>) {
        empty(cell);
        if (s.getter)
            s.getter(at, it, row);
        if (!s.setter)
            cell.m_status.flags |= read_only_flag;
    } else if (s.setter) {
        s.setter(at, it, row);
    }
}

// The end of the level whose last node is before `end` and whose fields end
// before `field`, as the last step of a walk reports it; `root`: the root's
// level, where the walk is done.
[[gnu::always_inline]] inline void row_plan::End(DataTreeIterator& it, DataTreeNode const* end, std::uint32_t field,
                                                 bool root)
{
    it.m_positionTop[-1] = end;
    it.pending = nullptr;
    it.fieldIndex = field;
    it.levelEnd = true;
    it.done = root;
}

// The fast steps of a level with neither nested levels nor elements, from
// its first node to its end, in a row that holds them all; `root`: the
// root's level. Only the step in hand and the caller's arguments stay live
// across the calls the steps make (the row's cells are read again after
// each), so that the walk saves few registers.
template <class Row>
[[gnu::always_inline]] inline void row_plan::RunFlat(step const* s, std::uint32_t base, char* object,
                                                     DataTreeIterator& it, Row& row, bool root)
{
    // A class's every plain member and then its calculated ones, as a table
    // of the class shows them, in straight line: one branch taken per step.
    if (s->kind == step::compiled) [[likely]] {
        CopyCompiled<Row>(*s, row, base, object);
        ++s;
    }
    RunFlatFrom(s, base, object, it, row, root);
}

// The same from a step after the first.
template <class Row>
[[gnu::always_inline]] inline void row_plan::RunFlatFrom(step const* s, std::uint32_t base, char* object,
                                                         DataTreeIterator& it, Row& row, bool root)
{
    while (s->kind == step::calculated) {
        Calculated(*s, row.cells[base + s->cell], base, object + s->offset, it, row);
        ++s;
    }
    if (s->kind == step::finish) [[likely]] {
        End(it, s->node, base + s->cell, root);
        return;
    }
    // Any other order, step by step.
    for (;; ++s) {
        switch (s->kind) {
        case step::compiled:
            CopyCompiled<Row>(*s, row, base, object);
            break;
        case step::calculated:
            Calculated(*s, row.cells[base + s->cell], base, object + s->offset, it, row);
            break;
        case step::finish:
            End(it, s->node, base + s->cell, root);
            return;
        case step::pods:
            Pods<Row>(*s, row.cells + base, object);
            break;
        case step::value:
            access_value<Row>(row.cells[base + s->cell], *s->type, object + s->offset, *s->node);
            break;
        case step::no_value:
        case step::skip_one:
            if constexpr (reading<Row>)
                empty(row.cells[base + s->cell]);
            break;
        case step::skip_range:
            if constexpr (reading<Row>)
                empty_cells(row, base + s->cell, s->count);
            break;
        default: // not in a flat plan
            break;
        }
    }
}

inline void row_plan::Remember(DataTree const& tree, row_plan const* plan)
{
    tree.m_freshPlan = plan;
    tree.m_freshSteps = plan ? plan->m_fast.data() : nullptr;
}

// The walk of the level `tree`, open at `depth`, from the node the iterator
// stands on.
template <class Row>
[[gnu::always_inline]] inline void row_plan::Level(char* object, DataTreeIterator& it, Row& row, type_reg const& type,
                                                   DataTree const& tree, DataTreeNode const* position, unsigned depth)
{
    if (!tree.m_rowPlans)
        tree.m_rowPlans = std::make_unique<row_plans>();
    row_plan const& plan = tree.m_rowPlans->Find(it, type, tree, depth);
    if (position == tree.begin()) {
        // A whole level: the plan's field numbers are the caller's.
        std::uint32_t const base = it.fieldIndex;
        if (std::uint64_t(base) + plan.m_cells <= row.size()) {
            if (plan.m_flat) {
                if (depth == 1)
                    Remember(tree, &plan);
                RunFlat(plan.m_fast.data(), base, object, it, row, depth == 1);
            } else {
                plan.Run<false>(plan.m_fast, 0, base, object, it, row);
            }
            return;
        }
    }
    std::size_t const node = static_cast<std::size_t>(position - tree.begin());
    // The caller's field numbers: the plan counts from the level's first field.
    std::uint32_t const base = it.fieldIndex - plan.m_starts[node].field;
    bool const fits = std::uint64_t(base) + plan.m_cells <= row.size();
    if (fits)
        plan.Run<false>(plan.m_steps, plan.m_starts[node].step, base, object, it, row);
    else
        plan.Run<true>(plan.m_steps, plan.m_starts[node].step, base, object, it, row);
}

// A fresh iterator over `root` is walked by this flat plan of its whole
// level when the plan is for `type`, current, and its cells lie in the row.
template <class Row>
[[gnu::always_inline]] inline bool row_plan::Fresh(DataTreeIterator const& it, Row& row, type_reg const& type,
                                                   DataTree const& root) const
{
    // Started as constructed, from the first cell: the plan's cell numbers are
    // the row's. The plans a tree keeps were all made over it.
    return it.fieldIndex == 0 && m_type == &type && m_own.Unchanged(root) && m_cells <= row.size();
}

// The walk of this flat, current plan of the whole root level from its first
// node, in a row that holds its cells, the iterator opened on the root as a
// fresh one's first step opens it; its field index is 0 and its end flags
// are clear. `steps`: the plan's fast steps, as the tree keeps them.
template <class Row>
[[gnu::noinline]] void row_plan::Whole(char* object, DataTreeIterator& it, Row& row, row_plan const& plan,
                                       step const* steps)
{
    // The plan's level has nodes: it was walked over them and is unchanged.
    DataTreeNode const* const first = plan.m_own.begin;
    it.m_trees[0] = plan.m_own.tree;
    it.m_treeTop = it.m_trees + 1;
    it.m_positionTop = it.m_positions + 1;
    step const* s = steps;
    if (plan.m_compiledHead) {
        // The first node's state, which nothing sees during the copy, is left
        // to the step after it to set, unless the copy goes on one by one
        // (which may throw).
        if (!TryCompiled(*s, row, 0, object)) [[unlikely]] {
            it.m_positions[0] = it.m_trees[0]->begin();
            it.pending = it.m_positions[0]->subtree;
            PodsFrom<Row>(*s, s->pod_list, row.cells, object);
        }
        RunFlatFrom(s + 1, 0, object, it, row, true);
    } else {
        it.m_positions[0] = first;
        it.pending = first->subtree;
        RunFlat(s, 0, object, it, row, true);
    }
}

// Checked, and the walk made, apart from the rest, so that a row the tree's
// last flat plan takes costs no more than that plan.
template <class Row>
[[gnu::always_inline]] inline void row_plan::Walk(char* object, DataTreeIterator& it, Row& row, type_reg const& type)
{
    // Laid out for the fresh iterator a table starts for each row.
    if (it.m_positionTop == it.m_positions) [[likely]] {
        DataTree const* const root = it.pending;
        if (root) [[likely]] {
            row_plan const* const fresh = root->m_freshPlan;
            if (fresh && fresh->Fresh(it, row, type, *root)) [[likely]]
                return Whole(object, it, row, *fresh, root->m_freshSteps);
        }
    }
    Stepped(object, it, row, type);
}

template <class Row>
[[gnu::noinline]] void row_plan::Stepped(char* object, DataTreeIterator& it, Row& row, type_reg const& type)
{
    if (it.m_positionTop == it.m_positions) {
        // A fresh iterator starts on the root's first node: the step that
        // opens a root with nodes is taken here, any other first step by
        // next(). Both stacks are empty.
        DataTree const* const root = it.pending;
        if (root && !root->empty()) {
            DataTreeNode const* const first = root->begin();
            it.m_trees[0] = root;
            it.m_treeTop = it.m_trees + 1;
            it.m_positions[0] = first;
            it.m_positionTop = it.m_positions + 1;
            it.pending = first->subtree;
            Level(object, it, row, type, *root, first, 1);
            return;
        }
        if (!it.next())
            return;
    }
    if (it.levelEnd)
        return;
    // A walk resumes where stepping left it: the node's subtree still pending.
    Verify(it.pending == it->subtree);
    Level(object, it, row, type, *it.m_treeTop[-1], it.m_positionTop[-1], it.depth());
}

void row_plan::Get(void const* object, DataTreeIterator& it, RowBuffer& row, type_reg const& type)
{
    Walk(const_cast<char*>(static_cast<char const*>(object)), it, row, type);
}

void row_plan::Set(void* object, DataTreeIterator& it, RowBuffer const& row, type_reg const& type)
{
    Walk(static_cast<char*>(object), it, row, type);
}

// ---------------------------------------------------------------------------

row_plans::row_plans() = default;
row_plans::~row_plans() = default;

inline row_plan const& row_plans::Find(DataTreeIterator const& it, type_reg const& type, DataTree const& tree,
                                       unsigned depth)
{
    for (entry& e : m_entries) {
        if (e.type == &type && e.depth == depth && e.plan->Current(tree))
            return *e.plan;
    }
    return Make(it, type, tree, depth);
}

row_plan const& row_plans::Make(DataTreeIterator const& it, type_reg const& type, DataTree const& tree, unsigned depth)
{
    // Made before a slot is given up: a refused tree leaves no plan.
    std::unique_ptr<row_plan> plan = std::make_unique<row_plan>(it, type);
    entry* slot = nullptr;
    for (entry& e : m_entries) {
        if (e.type == &type && e.depth == depth)
            slot = &e;
    }
    if (!slot) {
        slot = &m_entries[m_next];
        m_next = (m_next + 1) % size;
    }
    if (tree.m_freshPlan == slot->plan.get())
        row_plan::Remember(tree, nullptr);
    slot->type = &type;
    slot->depth = depth;
    slot->plan = std::move(plan);
    return *slot->plan;
}

} // namespace xtti
