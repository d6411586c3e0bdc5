#pragma once

// Data trees: the columns of a table view over objects of a registered type.
// Each leaf is one field; fields are numbered from 0 in depth-first order.
// A node keeps the member's codes and, resolved from the registry when it is
// built or read, the member's offset, type and calculated-member functions,
// so that row access only adds offsets to object addresses.

#include "system/qorlib/ptr.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"
#include "system/xtti/row_plan.h"
#include "system/xtti/xtti.h"

#include <cstdint>
#include <memory>

class DataTree;

// The address of one member inside a registered type.
struct DataElement {
    static constexpr std::uint32_t no_index = 0xFFFFFFFF;

    std::uint32_t dataCode = 0;     // 0: the whole value rather than a member
    std::uint32_t index = no_index; // container element, or no_index

    static xtti::member_map const member_list;
};

using calculated_get_fn = void (*)(void const* object, DataTreeIterator&, RowBuffer&);
using calculated_set_fn = void (*)(void* object, DataTreeIterator&, RowBuffer const&);

// A DataElement with its resolution and an optional nested tree, which the
// node owns.
class DataTreeNode : public DataElement {
public:
    // Bits of `mode`.
    enum : unsigned {
        calculated = 1, // getter and setter apply; no type
        nested = 2,     // the subtree is walked after the node
        indexed = 4,    // `index` selects an element of the container at this level
    };

    DataTreeNode() = default;
    DataTreeNode(DataTreeNode const& other);
    DataTreeNode(DataTreeNode&& other) noexcept;
    DataTreeNode& operator=(DataTreeNode const& other);
    DataTreeNode& operator=(DataTreeNode&& other) noexcept;
    ~DataTreeNode();

    DataTreeNode& SetTypeOnly(unsigned typeCode, unsigned index);
    void AddIndex(unsigned index);
    void SetDescend(xtti::type_reg const& type, DataTree* subtree);
    void SetDescend(xtti::type_reg const& type, DataTree* subtree, unsigned index);
    // A plain member; the name is accepted and not kept.
    void SetField(unsigned dataCode, unsigned index, xtti::type_reg const& type, wchar_t const* name,
                  unsigned contextTypeCode, unsigned offset);
    // A calculated member; `type` is not used.
    void SetField(unsigned dataCode, unsigned index, xtti::type_reg const& type, unsigned contextTypeCode,
                  unsigned offset, calculated_get_fn getter, calculated_set_fn setter, DataTree* subtree);
    // Resolves the node as member `dataCode` of `context` (none: the data code
    // only). Throws xtti::unknown when the context has no such member.
    void Set(unsigned dataCode, xtti::type_reg const* context);
    void Set(unsigned dataCode, xtti::type_reg const* context, DataTree* subtree);
    void Set(unsigned dataCode, xtti::type_reg const* context, unsigned index);
    DataTree* AddContext(unsigned dataCode, unsigned contextTypeCode);
    DataTree* AddTree(DataTree* subtree);
    void CopyNoSubtree(DataTreeNode const& other);

    // Stored forms; also the registered save and load of the node type.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    xtti::type_reg const* type = nullptr; // of the value the node yields
    std::uint32_t contextTypeCode = 0;    // where dataCode is looked up; 0 none
    std::uint32_t offset = 0;             // of the member in a context object; never stored
    calculated_get_fn getter = nullptr;
    calculated_set_fn setter = nullptr; // null for read-only calculated members
    std::uint32_t mode = 0;             // calculated | nested | indexed
    DataTree* subtree = nullptr;

private:
    void DestroySubtree();
    // Takes the codes of a stored node, dropping what the node resolved before.
    void TakeStored(std::uint32_t stored_mode, std::uint32_t type_code, std::uint32_t context);
    // Resolves the codes just read; false after reporting a failure.
    bool Resolve(qor::istream& s);
    // False, after reporting it, when the stored type is registered and is
    // not the type of the member the node names (`whole`: the context itself).
    bool MatchesMember(qor::istream& s, xtti::type_reg const* whole);
    bool MatchesMember(qor::istream& s, xtti::type_reg const* member_type, unsigned member_code,
                       xtti::type_reg const* context);
};

// One step of a path written in code.
struct tree_path_el {
    std::uint16_t dataCode; // 0 ends the path
    std::uint16_t index;    // index plus one; 0: not indexed
};

inline constexpr unsigned tree_path_length = 5;

// A tree: its nodes, in order.
//
// Row access keeps, in the tree of each level it walks, a plan of that
// level for each type it is walked over, and makes it again once the tree
// has changed. Every function of the tree that can change it counts as a
// change, the vector's included (a non-const access counts, since the node
// it hands out may be written); a node written later through a reference
// taken before the last row access is seen after the tree's next change.
// Making a plan changes the tree's cache, so row access, like every other
// use of a tree, is made by one thread at a time.
class DataTree : public qor::vector<DataTreeNode> {
    using nodes = qor::vector<DataTreeNode>;

public:
    enum expand_aggregates {
        keep_aggregates = 0,
        expand_all = 1
    };

    DataTree();
    DataTree(DataTree const& other);
    DataTree(DataTree&& other) noexcept;
    DataTree& operator=(DataTree const& other);
    DataTree& operator=(DataTree&& other) noexcept;
    ~DataTree();

    // The vector's functions that hand out or change nodes, each counted as a change.
    using nodes::begin;
    using nodes::data;
    using nodes::end;
    using nodes::operator[];
    using nodes::back;
    using nodes::front;
    DataTreeNode* begin() { return Changed(nodes::begin()); }
    DataTreeNode* end() { return Changed(nodes::end()); }
    DataTreeNode* data() { return Changed(nodes::data()); }
    DataTreeNode& operator[](unsigned i) { return *Changed(&nodes::operator[](i)); }
    DataTreeNode& front() { return *Changed(&nodes::front()); }
    DataTreeNode& back() { return *Changed(&nodes::back()); }
    void resize_capacity(unsigned ns, DataTreeNode const& fill, unsigned newCapacity, bool force)
    {
        Changed();
        nodes::resize_capacity(ns, fill, newCapacity, force);
    }
    void push_back(DataTreeNode const& node)
    {
        Changed();
        nodes::push_back(node);
    }
    void clear()
    {
        Changed();
        nodes::clear();
    }
    void _dtor() { clear(); }
    void _init(DataTree const& other)
    {
        Changed();
        nodes::_init(other);
    }

    // Appends the available fields of a registered type; throws xtti::unknown
    // for an unregistered code there or in a member map (fields appended
    // before the failing entry stay).
    void Add(unsigned typeCode, unsigned index, bool expandAggregates);
    void AddAvailableFields(unsigned typeCode, unsigned index, expand_aggregates expand);
    void AddAvailableFields(unsigned typeCode, expand_aggregates expand);
    void NestAvailableFields(unsigned typeCode, unsigned index, expand_aggregates expand);
    void NestAvailableFields(unsigned typeCode, expand_aggregates expand);
    void AddFields(xtti::type_reg const& type, unsigned index, bool expandAggregates, unsigned contextTypeCode,
                   unsigned offset);
    DataTreeNode& AddType(unsigned typeCode, unsigned index);
    DataTreeNode& AddType(unsigned typeCode, unsigned index, qor::ptr<DataTree> subtree);
    void AddLeaf(unsigned dataCode, unsigned contextTypeCode);
    void AddLeaf(unsigned dataCode, unsigned index, unsigned contextTypeCode);
    void AddNest(unsigned dataCode, unsigned contextTypeCode, qor::ptr<DataTree> subtree);
    // A single-branch path of up to four steps and its terminator.
    void AddPath(tree_path_el const* path, unsigned contextTypeCode);
    // The iterator's branch from the root to its current node.
    void AddPath(DataTreeIterator const& it);
    // Copies of the iterator's current node and the nodes after it in its level.
    void CopyBranch(DataTreeIterator const& it);

    unsigned GetNFields() const;
    DataTreeNode const* GetField(unsigned n) const;
    void Clean();
    // Top-level nodes agree in data code and index; nothing else is compared.
    bool operator==(DataTree const& other) const;

    static xtti::member_map const member_list;

    // Counts a change: the row plans made before it are made again.
    void Changed() { ++m_changes; }

private:
    friend class xtti::row_plan;
    friend class xtti::row_plans;

    template <class T>
    T* Changed(T* p)
    {
        Changed();
        return p;
    }

    std::uint32_t m_changes = 0;
    mutable std::unique_ptr<xtti::row_plans> m_rowPlans;
    // The flat plan of those last used for the whole tree as the root, which
    // a fresh iterator tries first; null when there is none. Its steps too,
    // so that a row, whose cost is the chain of loads it waits for, reaches
    // them in one load fewer.
    mutable xtti::row_plan const* m_freshPlan = nullptr;
    mutable xtti::row_plan::step const* m_freshSteps = nullptr;
};

unsigned tree_path_size(tree_path_el const (&path)[tree_path_length]);
// The values before the terminating 0.
unsigned GetListSize(unsigned const* list);

// A default node; AddPath copies it for a level where the iterator stands on no node.
extern DataTreeNode const _invalidNode;

// Text dump of a node and its subtree.
// The data code and index on a new line: how every stored node's dump begins.
void dump_element(qor::text_base<wchar_t>& text, DataElement const& element);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, DataTreeNode const& node);

XTTI_DECLARE(DataElement);
XTTI_DECLARE(DataTreeNode);
XTTI_DECLARE(qor::vector<DataTreeNode>);
XTTI_DECLARE(DataTree);
