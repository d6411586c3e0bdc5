/*
 * Describes which members of registered types are addressed, as a tree of nodes holding a data
 * code, an optional index and what the type registry says about them: a type and offset, or a
 * getter and setter. Trees are built by expanding a type's members (Add, AddFields), by naming
 * codes (AddLeaf, AddNest, AddPath) or by copying from an iterator. Each node owns its subtree.
 * Stored nodes carry codes but no offsets or functions, so loading passes through TakeStored and
 * Resolve before a subtree is read.
 */
#include "system/xtti/data_tree.h"

#include "system/qorlib/exception.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"
#include "system/xtti/containers.h"
#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/row_plan.h"

#include <memory>
#include <utility>

namespace {

constexpr xtti::type_code data_element_code = 88;
constexpr xtti::type_code node_vector_code = 1204;
constexpr xtti::type_code data_tree_code = 1205;

// An unregistered code gives null, which Set takes as a request to record the data code without
// lookup.
xtti::type_reg const* context_of(unsigned typeCode)
{
    return xtti::find_type(typeCode);
}

qor::text_base<wchar_t> format(wchar_t const* pattern)
{
    return qor::text_base<wchar_t>(pattern);
}

} // namespace

// AddPath copies from this node where an iterator level has no position.
DataTreeNode const _invalidNode;

// ---------------------------------------------------------------------------
// DataTreeNode

DataTreeNode::DataTreeNode(DataTreeNode const& other)
    : DataElement(other), type(other.type), contextTypeCode(other.contextTypeCode), offset(other.offset),
      getter(other.getter), setter(other.setter), mode(other.mode),
      subtree(other.subtree ? new DataTree(*other.subtree) : nullptr)
{}

DataTreeNode::DataTreeNode(DataTreeNode&& other) noexcept
    : DataElement(other), type(other.type), contextTypeCode(other.contextTypeCode), offset(other.offset),
      getter(other.getter), setter(other.setter), mode(other.mode), subtree(other.subtree)
{
    // Ownership goes with the pointer; otherwise both destructors would delete the same tree. The
    // emptied node keeps its other fields, the nested bit in mode included.
    other.subtree = nullptr;
}

DataTreeNode& DataTreeNode::operator=(DataTreeNode const& other)
{
    if (this != &other) {
        // Copying first leaves this node unchanged if an allocation throws, and lets `other` be a
        // node inside this node's own subtree, which the move then deletes.
        DataTreeNode copy(other);
        *this = std::move(copy);
    }
    return *this;
}

DataTreeNode& DataTreeNode::operator=(DataTreeNode&& other) noexcept
{
    if (this == &other)
        return *this;
    // Taken out first: `other` may lie inside the subtree that goes.
    DataTreeNode taken(std::move(other));
    CopyNoSubtree(taken);
    subtree = taken.subtree;
    taken.subtree = nullptr;
    return *this;
}

DataTreeNode::~DataTreeNode()
{
    DestroySubtree();
}

// The pointer is cleared before the delete, so the node never refers to a tree that is being
// destroyed. The mode is not touched; callers that go on using the node set it themselves.
void DataTreeNode::DestroySubtree()
{
    DataTree* old = subtree;
    subtree = nullptr;
    delete old;
}

// An unregistered code leaves the node without a type and does not throw. Mode is reset, so a
// subtree has to be attached afterwards, as AddType does through AddTree, which sets the nested
// bit again.
DataTreeNode& DataTreeNode::SetTypeOnly(unsigned typeCode, unsigned index_)
{
    mode = 0;
    type = xtti::find_type(typeCode);
    if (index_ != no_index) {
        index = index_;
        mode = indexed;
    }
    return *this;
}

void DataTreeNode::AddIndex(unsigned index_)
{
    index = index_;
    mode |= indexed;
}

// Takes ownership of the subtree. Passing the one the node already holds keeps it, since deleting
// it first would leave the node with a dead pointer. Earlier mode bits are replaced.
void DataTreeNode::SetDescend(xtti::type_reg const& type_, DataTree* subtree_)
{
    if (subtree != subtree_)
        DestroySubtree();
    type = &type_;
    subtree = subtree_;
    mode = nested;
}

void DataTreeNode::SetDescend(xtti::type_reg const& type_, DataTree* subtree_, unsigned index_)
{
    SetDescend(type_, subtree_);
    index = index_;
    mode = nested | indexed;
}

void DataTreeNode::SetField(unsigned dataCode_, unsigned index_, xtti::type_reg const& type_, wchar_t const*,
                            unsigned contextTypeCode_, unsigned offset_)
{
    dataCode = dataCode_;
    index = index_;
    type = &type_;
    contextTypeCode = contextTypeCode_;
    offset = offset_;
    mode = index_ != no_index ? unsigned(indexed) : 0u;
}

// A calculated field has functions in place of a typed spot in memory, so no type is recorded. The
// offset is that of the object the field belongs to, not of a stored value.
void DataTreeNode::SetField(unsigned dataCode_, unsigned index_, xtti::type_reg const&, unsigned contextTypeCode_,
                            unsigned offset_, calculated_get_fn getter_, calculated_set_fn setter_, DataTree* subtree_)
{
    dataCode = dataCode_;
    index = index_;
    contextTypeCode = contextTypeCode_;
    offset = offset_;
    getter = getter_;
    setter = setter_;
    if (subtree != subtree_)
        DestroySubtree();
    subtree = subtree_;
    mode = unsigned(calculated) | (subtree_ ? unsigned(nested) : 0u) | (index_ != no_index ? unsigned(indexed) : 0u);
}

void DataTreeNode::Set(unsigned dataCode_, xtti::type_reg const* context)
{
    // Cleared before the lookup, so that a throw leaves the new data code without a type or
    // functions belonging to the old one. Index and subtree stay as they were.
    mode = 0;
    type = nullptr;
    getter = nullptr;
    setter = nullptr;
    dataCode = dataCode_;
    if (!context)
        return;
    // A successful lookup yields either a plain member in m, which gives a type, or a calculated
    // one in c, which gives functions.
    xtti::member const* m = nullptr;
    xtti::calculated_member const* c = nullptr;
    xtti::type_reg const* owner = nullptr;
    unsigned found_offset = 0;
    if (!xtti::find_member(*context, dataCode_, m, c, owner, found_offset))
        throw xtti::unknown((format(L"data code %1 not found in type %2") % dataCode_ % context->name).c_str());
    offset = found_offset;
    contextTypeCode = context->code;
    if (m) {
        type = &xtti::TypeReg(m->type);
    } else {
        mode |= calculated;
        getter = c->get;
        setter = c->set;
    }
}

// Owns a new subtree from the start and frees it if the lookup throws. Passing the current subtree
// or null keeps the current one, and the node is marked nested in either case.
void DataTreeNode::Set(unsigned dataCode_, xtti::type_reg const* context, DataTree* subtree_)
{
    // Taken first, so that a failed lookup does not lose it.
    std::unique_ptr<DataTree> taken(subtree_ != subtree ? subtree_ : nullptr);
    Set(dataCode_, context);
    if (taken) {
        DestroySubtree();
        subtree = taken.release();
    }
    mode |= nested;
}

void DataTreeNode::Set(unsigned dataCode_, xtti::type_reg const* context, unsigned index_)
{
    Set(dataCode_, context);
    AddIndex(index_);
}

// Gives a node its data code and context while keeping its subtree. Set clears the mode before it
// looks the code up, so the nested bit has to be put back on both paths, the throwing one
// included. The returned tree still belongs to the node.
DataTree* DataTreeNode::AddContext(unsigned dataCode_, unsigned contextTypeCode_)
{
    DataTree* kept = subtree;
    subtree = nullptr;
    try {
        Set(dataCode_, context_of(contextTypeCode_));
    } catch (...) {
        subtree = kept;
        mode |= nested;
        throw;
    }
    subtree = kept;
    mode |= nested;
    return kept;
}

// Takes ownership and returns the same pointer, so that a caller such as AddPath can go on filling
// the tree. Type, index and the other mode bits stay.
DataTree* DataTreeNode::AddTree(DataTree* subtree_)
{
    if (subtree != subtree_)
        DestroySubtree();
    subtree = subtree_;
    mode |= nested;
    return subtree_;
}

// The mode is copied as it stands, so the nested bit may be set although the subtree ends up null.
// A caller that wants a branch attaches it afterwards, as the move assignment and AddPath do.
void DataTreeNode::CopyNoSubtree(DataTreeNode const& other)
{
    if (this == &other)
        return;
    // Released after the copy: `other` may lie inside it.
    std::unique_ptr<DataTree> old(subtree);
    subtree = nullptr;
    dataCode = other.dataCode;
    index = other.index;
    type = other.type;
    contextTypeCode = other.contextTypeCode;
    offset = other.offset;
    getter = other.getter;
    setter = other.setter;
    mode = other.mode;
}

// ---------------------------------------------------------------------------
// Stored forms of a node

namespace {

xtti::type_reg const& data_element_type()
{
    return xtti::TypeReg(data_element_code);
}

void fail(qor::istream& s, qor::text_base<wchar_t> const& text)
{
    s.setifail(text.c_str());
}

} // namespace

void DataTreeNode::save(qor::ostream& s) const
{
    // load reads in exactly this order. Offset, getter and setter hold only for the running
    // program, so they are not written, and Resolve finds them again from the data code and
    // context.
    xtti::save_class(s, static_cast<DataElement const*>(this), data_element_type());
    s << static_cast<unsigned short>(mode & 0xFFFF);
    s << static_cast<unsigned int>(type ? type->code : 0);
    s << static_cast<unsigned int>(contextTypeCode);
    if (mode & nested)
        xtti::save_object(s, subtree, data_tree_code, data_tree_code);
}

// Resets what a stored node does not carry, so that loading over a used node keeps no function,
// offset or subtree from before.
void DataTreeNode::TakeStored(std::uint32_t stored_mode, std::uint32_t type_code, std::uint32_t context)
{
    mode = stored_mode;
    // A type no longer registered leaves the node without one; no failure.
    type = type_code ? xtti::find_type(type_code) : nullptr;
    contextTypeCode = context;
    getter = nullptr;
    setter = nullptr;
    DestroySubtree();
    offset = 0;
}

// Looks the stored codes up in the types registered now and fills in the offset and functions.
// Failures are set on the stream rather than thrown, and false tells the caller to stop before the
// subtree.
bool DataTreeNode::Resolve(qor::istream& s)
{
    if (mode & calculated) {
        xtti::type_reg const* context = context_of(contextTypeCode);
        if (!context) {
            fail(s, format(L"can't resolve calculated field %1 since context %2 isn't registered") % dataCode %
                        contextTypeCode);
            return false;
        }
        xtti::member const* m = nullptr;
        xtti::calculated_member const* c = nullptr;
        xtti::type_reg const* owner = nullptr;
        unsigned found_offset = 0;
        // The code must still name a calculated member. One that now names a plain member fails
        // too, just as the plain case below refuses a calculated one.
        if (!xtti::find_member(*context, dataCode, m, c, owner, found_offset) || !c) {
            fail(s, format(L"calculated field code %1 not found in type %2") % dataCode % context->name);
            return false;
        }
        getter = c->get;
        setter = c->set;
        offset = found_offset;
        return true;
    }
    // Without a context there is nothing to look up, and the offset stays at the 0 that TakeStored
    // gave it.
    if (contextTypeCode == 0)
        return true;
    xtti::type_reg const* context = context_of(contextTypeCode);
    if (!context) {
        fail(s, format(L"can't resolve field %1 since context %2 isn't registered") % dataCode % contextTypeCode);
        return false;
    }
    // Data code 0 names the whole value (a type shown as one field), which
    // any registered context has, whether or not it has members.
    if (dataCode == 0)
        return MatchesMember(s, context);
    xtti::member const* m = nullptr;
    xtti::calculated_member const* c = nullptr;
    xtti::type_reg const* owner = nullptr;
    unsigned found_offset = 0;
    if (!xtti::find_member(*context, dataCode, m, c, owner, found_offset) || !m) {
        fail(s, format(L"data code %1 not found in type %2") % dataCode % context->name);
        return false;
    }
    offset = found_offset;
    return MatchesMember(s, xtti::find_type(m->type), m->type, context);
}

// Serves data code 0, where the value is the context type itself. DataTree::Add writes such a node
// for a type it does not expand.
bool DataTreeNode::MatchesMember(qor::istream& s, xtti::type_reg const* whole)
{
    return MatchesMember(s, whole, whole->code, whole);
}

bool DataTreeNode::MatchesMember(qor::istream& s, xtti::type_reg const* member_type, unsigned member_code,
                                 xtti::type_reg const* context)
{
    // Row access copies the member as the node's type: a stored node that
    // names another type would have the member read as something it is not.
    if (!type || type == member_type)
        return true;
    // The member's own type may not be registered; the message then names its code instead.
    qor::text_base<wchar_t> member_name =
        member_type ? qor::text_base<wchar_t>(member_type->name) : (format(L"unregistered type %1") % member_code);
    fail(s, format(L"field %1 is stored as %2, but type %3 has it as %4") % dataCode % type->name % context->name %
                member_name);
    return false;
}

namespace {

// Takes a subtree read by load_object; anything but a DataTree is dropped.
DataTree* take_subtree(void* object, xtti::type_reg const* stored)
{
    if (!object)
        return nullptr;
    if (stored && stored->code == data_tree_code)
        return static_cast<DataTree*>(object);
    // Destroyed as the type it was stored as, since treating another object as a DataTree would
    // run the wrong destructor.
    xtti::destroy_object(object, data_tree_code, *stored);
    return nullptr;
}

} // namespace

void DataTreeNode::load(qor::istream& s)
{
    xtti::load_class(s, static_cast<DataElement*>(this), data_element_type());
    unsigned short stored_mode = 0;
    unsigned int type_code = 0;
    unsigned int context = 0;
    s >> stored_mode >> type_code >> context;
    TakeStored(stored_mode, type_code, context);
    // Codes from a failed read must not be resolved, and an unresolved node must not go on to its
    // subtree.
    if (!s.igood() || !Resolve(s))
        return;
    if (mode & nested) {
        xtti::type_reg const* stored = nullptr;
        // Children that are nested themselves come back here by way of DataTree_load, which limits
        // the depth.
        void* object = xtti::load_object(s, data_tree_code, &stored);
        subtree = take_subtree(object, stored);
    }
}

void DataTreeNode::save_text(qor::file_ostream& s) const
{
    s.save_element_start("DataTreeNode", 1203);
    s.save_attribute(L"mode", static_cast<unsigned>(mode & 0xFFFF));
    s.save_attribute(L"type_code", static_cast<unsigned>(type ? type->code : 0));
    s.save_attribute(L"contextTypeCode", static_cast<unsigned>(contextTypeCode));
    s.save_attribute_end();
    xtti::save_class_text(s, static_cast<DataElement const*>(this), data_element_type());
    if (mode & nested)
        xtti::save_object_text(s, subtree, data_tree_code, data_tree_code);
    s.save_element_end("DataTreeNode");
}

void DataTreeNode::load_text(qor::file_istream& s)
{
    s.load_element_start("DataTreeNode", 1203);
    unsigned stored_mode = 0;
    unsigned type_code = 0;
    unsigned context = 0;
    s.load_attribute(L"mode", stored_mode);
    s.load_attribute(L"type_code", type_code);
    s.load_attribute(L"contextTypeCode", context);
    s.load_attribute_end();
    xtti::load_class_text(s, static_cast<DataElement*>(this), data_element_type());
    // The attribute is read at full width, so it is cut to the 16 bits that save_text writes and
    // the binary form can hold.
    TakeStored(stored_mode & 0xFFFF, type_code, context);
    if (!s.igood() || !Resolve(s))
        return;
    if (mode & nested) {
        xtti::type_reg const* stored = nullptr;
        void* object = xtti::load_object_text(s, data_tree_code, &stored);
        subtree = take_subtree(object, stored);
        if (!s.igood())
            return;
    }
    s.load_element_end("DataTreeNode");
}

// ---------------------------------------------------------------------------
// Text dump

void dump_element(qor::text_base<wchar_t>& text, DataElement const& element)
{
    text.check_newline();
    text << element.dataCode << L" ";
    if (element.index == DataElement::no_index)
        text << L" -  ";
    else
        text << element.index << L" ";
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, DataTreeNode const& node)
{
    dump_element(text, node);
    text << (node.type ? node.type->name : "no type");
    text << L"; " << node.contextTypeCode << L" " << node.offset << L"; " << node.mode;
    if (!node.subtree)
        return text;
    text.check_newline();
    text << L"  ";
    text.check_newline();
    // Indents are relative: this step and the -4 after the loop have to pair up, so that deeper
    // subtrees move further in and the text after them returns to its former column.
    text.set_indent(4);
    xtti::type_reg const* vector_type = xtti::find_type(node_vector_code);
    text << L"<" << (vector_type ? vector_type->name : "") << L"> size " << node.subtree->size() << L": ";
    text.newline();
    for (DataTreeNode const& child : std::as_const(*node.subtree)) {
        text << child;
        text.check_whitespace();
    }
    text.set_indent(-4);
    text.check_newline();
    return text;
}

// ---------------------------------------------------------------------------
// DataTree

DataTree::DataTree() = default;

// A copy is a new tree: it has made no plans yet.
DataTree::DataTree(DataTree const& other) : nodes(other) {}

DataTree::DataTree(DataTree&& other) noexcept : nodes(std::move(other))
{
    // The nodes have left `other`, so plans made from it no longer fit.
    other.Changed();
}

DataTree& DataTree::operator=(DataTree const& other)
{
    nodes::operator=(other);
    // Assigning through the vector base counts no change by itself, and plans made from the old
    // nodes would still seem current.
    Changed();
    return *this;
}

DataTree& DataTree::operator=(DataTree&& other) noexcept
{
    nodes::operator=(std::move(other));
    Changed();
    other.Changed();
    return *this;
}

DataTree::~DataTree() = default;

// A type with members is expanded into fields, unless it is marked as a single field and
// aggregates are kept. Otherwise one node with data code 0 stands for the whole value, with the
// type as its own context so that Resolve can check it after loading. An unregistered type throws
// before anything is added.
void DataTree::Add(unsigned typeCode, unsigned index, bool expandAggregates)
{
    xtti::type_reg const* type = xtti::find_type(typeCode);
    if (!type)
        throw xtti::unknown(typeCode);
    if (type->members && (expandAggregates || !(type->flags & xtti::type_single_field))) {
        AddFields(*type, index, expandAggregates, typeCode, 0);
        return;
    }
    push_back(DataTreeNode());
    back().SetField(0, index, *type, nullptr, typeCode, 0);
}

void DataTree::AddAvailableFields(unsigned typeCode, unsigned index, expand_aggregates expand)
{
    Add(typeCode, index, expand != keep_aggregates);
}

void DataTree::AddAvailableFields(unsigned typeCode, expand_aggregates expand)
{
    Add(typeCode, DataElement::no_index, expand != keep_aggregates);
}

void DataTree::NestAvailableFields(unsigned typeCode, unsigned index, expand_aggregates expand)
{
    xtti::type_reg const& type = xtti::TypeReg(typeCode);
    // Filled before this tree grows, so that an unregistered member type throws with this tree
    // unchanged and the partial one freed.
    std::unique_ptr<DataTree> fields(new DataTree);
    fields->Add(typeCode, DataElement::no_index, expand != keep_aggregates);
    push_back(DataTreeNode());
    back().SetDescend(type, fields.release(), index);
}

void DataTree::NestAvailableFields(unsigned typeCode, expand_aggregates expand)
{
    xtti::type_reg const& type = xtti::TypeReg(typeCode);
    std::unique_ptr<DataTree> fields(new DataTree);
    fields->Add(typeCode, DataElement::no_index, expand != keep_aggregates);
    push_back(DataTreeNode());
    back().SetDescend(type, fields.release());
}

// Flattens nested types into one list, depth first. The context stays the outermost type at every
// depth, and offsets add up: a member at 4 inside a member at 16 is recorded at 20. An
// unregistered member type throws part way, with the earlier nodes already added.
void DataTree::AddFields(xtti::type_reg const& type, unsigned index, bool expandAggregates, unsigned contextTypeCode,
                         unsigned offset)
{
    for (xtti::member const& entry : *type.members) {
        if (entry.flags & xtti::member_no_field)
            continue;
        xtti::type_reg const* member_type = xtti::find_type(entry.type);
        if (!member_type)
            throw xtti::unknown(entry.type);
        if (!member_type->members || ((member_type->flags & xtti::type_single_field) && !expandAggregates)) {
            push_back(DataTreeNode());
            back().SetField(entry.data, index, *member_type, entry.name, contextTypeCode, offset + entry.offset);
        } else {
            AddFields(*member_type, index, expandAggregates, contextTypeCode, offset + entry.offset);
        }
    }
    // The list of calculated members ends at a data code of 0. They follow the plain members of
    // their type and carry that type's offset.
    for (xtti::calculated_member const* c = type.members->calculated; c && c->data; ++c) {
        push_back(DataTreeNode());
        back().SetField(c->data, index, type, contextTypeCode, offset, c->get, c->set, nullptr);
    }
}

DataTreeNode& DataTree::AddType(unsigned typeCode, unsigned index)
{
    push_back(DataTreeNode());
    return back().SetTypeOnly(typeCode, index);
}

DataTreeNode& DataTree::AddType(unsigned typeCode, unsigned index, qor::ptr<DataTree> subtree)
{
    DataTreeNode& node = AddType(typeCode, index);
    // A null subtree leaves a plain type node without the nested bit.
    if (subtree)
        node.AddTree(subtree.release());
    return node;
}

void DataTree::AddLeaf(unsigned dataCode, unsigned contextTypeCode)
{
    push_back(DataTreeNode());
    back().Set(dataCode, context_of(contextTypeCode));
}

void DataTree::AddLeaf(unsigned dataCode, unsigned index, unsigned contextTypeCode)
{
    push_back(DataTreeNode());
    back().Set(dataCode, context_of(contextTypeCode), index);
}

void DataTree::AddNest(unsigned dataCode, unsigned contextTypeCode, qor::ptr<DataTree> subtree)
{
    push_back(DataTreeNode());
    // Set owns the subtree from here on, also if the lookup throws. Unlike in AddType, a null
    // subtree still gives a nested node.
    back().Set(dataCode, context_of(contextTypeCode), subtree.release());
}

// Adds one chain of nodes, each step the sole child of the one before and looked up in that step's
// type. An empty path adds nothing.
void DataTree::AddPath(tree_path_el const* path, unsigned contextTypeCode)
{
    if (!path || path[0].dataCode == 0)
        return;
    DataTree* tree = this;
    unsigned context = contextTypeCode;
    // A path array has room for four steps and the terminator; never read past it.
    for (unsigned step = 0; step < tree_path_length && path[step].dataCode; ++step) {
        tree->push_back(DataTreeNode());
        DataTreeNode& node = tree->back();
        node.Set(path[step].dataCode, context_of(context));
        // Path steps hold the index plus one, so that 0 can mean none: a 3 here becomes index 2.
        if (path[step].index)
            node.AddIndex(path[step].index - 1u);
        // A subtree is made only when another step follows, which leaves the last node a leaf.
        if (step + 1 < tree_path_length && path[step + 1].dataCode) {
            tree = node.AddTree(new DataTree);
            // After a calculated or unresolved step there is no type: the
            // rest of the path records its data codes without lookup.
            context = node.type ? node.type->code : 0;
        }
    }
}

// Appends the nodes from the top level down to the iterator's position, one for each level and
// without their siblings. A depth of 3 gives a chain of three nodes.
void DataTree::AddPath(DataTreeIterator const& it)
{
    unsigned const levels = it.depth();
    if (levels == 0)
        return;
    auto at = [&it](unsigned level) -> DataTreeNode const& {
        DataTreeNode const* p = it.position(level);
        return p ? *p : _invalidNode;
    };
    // Built apart and appended whole, so that the iterator may walk this very tree.
    DataTreeNode top;
    top.CopyNoSubtree(at(0));
    DataTreeNode* node = &top;
    for (unsigned level = 1; level < levels; ++level) {
        // The ancestor keeps its own mode, nested bit included.
        node->subtree = new DataTree;
        node->subtree->push_back(DataTreeNode());
        node = &node->subtree->back();
        node->CopyNoSubtree(at(level));
    }
    push_back(DataTreeNode());
    back() = std::move(top);
}

// Appends the iterator's current node and the siblings after it, each with its own copy of its
// subtree. On the third of five nodes, that is 5 - 2 = 3 nodes. A finished iterator adds nothing.
void DataTree::CopyBranch(DataTreeIterator const& it)
{
    if (it.done || it.depth() == 0)
        return;
    DataTreeNode const* first = it.position(it.depth() - 1);
    if (!first)
        return;
    DataTree const* level = it.tree(it.depth() - 1);
    unsigned const n = static_cast<unsigned>(level->end() - first);
    if (n == 0)
        return;
    // Copied before this tree grows: the branch may lie in it.
    qor::vector<DataTreeNode> copies;
    copies.resize_capacity(n, DataTreeNode(), n, true);
    for (unsigned i = 0; i < n; ++i)
        copies[i] = first[i];
    // After the resize, `first` and `level` may point into storage that was replaced, so only the
    // copies and this old size are used from here on.
    unsigned const old = size();
    resize_capacity(old + n, DataTreeNode(), old + n, false);
    for (unsigned i = 0; i < n; ++i)
        (*this)[old + i] = std::move(copies[i]);
}

// Counts the leaves: two plain nodes and one with a subtree of three give 5. An empty subtree adds
// 0.
unsigned DataTree::GetNFields() const
{
    unsigned n = 0;
    for (DataTreeNode const& node : *this)
        n += node.subtree ? node.subtree->GetNFields() : 1;
    return n;
}

// Walks from the start on each call, so the cost grows with n. The result points into the tree and
// holds only until the nodes change; it is null when n is past the last field.
DataTreeNode const* DataTree::GetField(unsigned n) const
{
    DataTreeIterator it(*this);
    while (it.next_field()) {
        if (it.fieldIndex == n)
            return &*it;
    }
    return nullptr;
}

void DataTree::Clean()
{
    clear();
}

// Compares the data codes and indexes of this level in order. Types, contexts, modes and subtrees
// take no part.
bool DataTree::operator==(DataTree const& other) const
{
    if (size() != other.size())
        return false;
    for (unsigned i = 0; i < size(); ++i) {
        if ((*this)[i].dataCode != other[i].dataCode || (*this)[i].index != other[i].index)
            return false;
    }
    return true;
}

// A full array needs no terminator; the result is then tree_path_length.
unsigned tree_path_size(tree_path_el const (&path)[tree_path_length])
{
    unsigned n = 0;
    while (n < tree_path_length && path[n].dataCode)
        ++n;
    return n;
}

// The list must not be null and must end in 0, as nothing else stops the count: {4, 7, 0} gives 2.
unsigned GetListSize(unsigned const* list)
{
    unsigned n = 0;
    while (list[n])
        ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Registrations

xtti::member_map const DataElement::member_list =
    XTTI_MEMBERS(DataElement, XTTI_MEMBER(dataCode, 87, 35), XTTI_MEMBER(index, 22, 36));

xtti::member_map const DataTree::member_list =
    XTTI_MEMBERS(DataTree, XTTI_BASE(qor::vector<DataTreeNode>, node_vector_code, 2568, L"qor::vector<DataTreeNode>"));

namespace {

// Trees read from archives are walked by iterators that hold 15 open levels;
// a deeper stored tree is refused while it is read (which also bounds the
// reader's recursion), never handed out.
thread_local unsigned t_open_tree_loads = 0;

// Counts the tree loads open at once on this thread, so trees read one after another at the same
// level do not add up. The sixteenth open one fails the stream. m_admitted records whether this
// object raised the counter, so that a refused level does not lower it on leaving.
class tree_load_level {
public:
    explicit tree_load_level(qor::istream& s) : m_admitted(t_open_tree_loads < DataTreeIterator::max_levels)
    {
        if (m_admitted)
            ++t_open_tree_loads;
        else
            s.setifail(L"data tree nested deeper than 15 levels");
    }
    ~tree_load_level()
    {
        if (m_admitted)
            --t_open_tree_loads;
    }
    tree_load_level(tree_load_level const&) = delete;
    tree_load_level& operator=(tree_load_level const&) = delete;

    bool admitted() const { return m_admitted; }

private:
    bool m_admitted;
};

} // namespace

// Nodes have no defined order and no parsed form.
std::int32_t DataTreeNode_compare(void const*, void const*, xtti::type_reg const&)
{
    throw qor::invalid(L"DataTreeNode values have no order");
}

void DataTreeNode_from_text(qor::text_base<wchar_t>&, void*, xtti::type_reg const&)
{
    throw qor::invalid(L"DataTreeNode cannot be parsed from text");
}

void DataTree_load(qor::istream& s, void* p, xtti::type_reg const& r)
{
    // Has to live until load_class returns, because the subtrees read in there come back to this
    // function and must find this level counted.
    tree_load_level level(s);
    // The nodes are read through the vector base, which counts no change.
    static_cast<DataTree*>(p)->Changed();
    if (level.admitted())
        xtti::load_class(s, p, r);
}

void DataTree_load_text(qor::file_istream& s, void* p, xtti::type_reg const& r)
{
    tree_load_level level(s);
    // Marked even when the level is refused, so plans are dropped whatever the load leaves in the
    // tree.
    static_cast<DataTree*>(p)->Changed();
    if (level.admitted())
        xtti::load_class_text(s, p, r);
}

XTTI_CLASS(DataElement, DataElement, data_element_code, "DataElement", DataElement::member_list);
XTTI_VALUE(DataTreeNode, DataTreeNode, 1203, "DataTreeNode", lifecycle, stream, text_stream, to_text, user_compare,
           user_from_text);
XTTI_VECTOR(qor_vectorTDataTreeNodeT, qor::vector<DataTreeNode>, node_vector_code, "qor::vector<DataTreeNode>", 1203)
XTTI_CLASS(DataTree, DataTree, data_tree_code, "DataTree", DataTree::member_list, lifecycle, container_api, user_load,
           user_load_text);
