#pragma once

// The walk of one data-tree level over objects of one registered type,
// resolved once: every node is checked against the type's layout and
// becomes a step that only adds offsets and copies, so that reading or
// writing a row neither steps the iterator nor looks anything up. The tree
// of the level keeps its plans and row access makes a plan again once a
// tree it was made from has changed.

#include "system/xtti/xtti.h"

#include <cstdint>
#include <memory>
#include <vector>

class DataTree;
class DataTreeIterator;
class DataTreeNode;
class RowBuffer;
class variant;

namespace xtti {

class row_plan {
public:
    // Row access (do_get_row, do_set_row) through the plan of the level the
    // iterator stands in, taken from the level's tree or made now. Internal
    // to the library, so that row access calls them without indirection.
    [[gnu::visibility("hidden")]] static void Get(void const* object, DataTreeIterator& it, RowBuffer& row,
                                                  type_reg const& type);
    [[gnu::visibility("hidden")]] static void Set(void* object, DataTreeIterator& it, RowBuffer const& row,
                                                  type_reg const& type);

    // The plan of the level whose node the iterator stands on, walked from
    // that level's first node. Throws cant_convert when a node of the level
    // or below does not name a value of its type, or a calculated member,
    // where the object's layout has one.
    row_plan(DataTreeIterator const& it, type_reg const& type);
    ~row_plan();
    row_plan(row_plan const&) = delete;
    row_plan& operator=(row_plan const&) = delete;

    // True while no tree the plan walks has changed since it was made.
    bool Current(DataTree const& level) const;
    // `plan` becomes the flat plan a fresh iterator over `tree` tries first;
    // none when null.
    static void Remember(DataTree const& tree, row_plan const* plan);

    struct step;

private:
    struct level {
        DataTree const* tree = nullptr;
        DataTreeNode const* parent = nullptr; // whose subtree it is; null for the plan's own level
        DataTreeNode const* begin = nullptr;
        DataTreeNode const* end = nullptr;
        std::uint32_t changes = 0;

        // The tree the parent holds now is the one walked, unchanged.
        bool Current(DataTree const* now) const;
        // `now`, the tree walked, has not changed since.
        bool Unchanged(DataTree const& now) const;
    };
    struct node_start {
        std::uint32_t step;  // the node's first step
        std::uint32_t field; // its field, counted from the level's first
    };

    struct pod_field;

    template <class Row>
    static void Pods(step const& s, variant* cells, char* object);
    template <class Row>
    static bool TryCompiled(step const& s, Row& row, std::uint32_t base, char* object);
    template <class Row>
    static void CopyCompiled(step const& s, Row& row, std::uint32_t base, char* object);
    template <class Row>
    static void PodsFrom(step const& s, pod_field const* from, variant* cells, char* object);
    template <class Row>
    static void Calculated(step const& s, variant& cell, std::uint32_t base, char* at, DataTreeIterator& it, Row& row);
    static void End(DataTreeIterator& it, DataTreeNode const* end, std::uint32_t field, bool root);
    template <class Row>
    static void RunFlat(step const* first, std::uint32_t base, char* object, DataTreeIterator& it, Row& row, bool root);
    template <class Row>
    static void RunFlatFrom(step const* s, std::uint32_t base, char* object, DataTreeIterator& it, Row& row, bool root);

    void Build(DataTreeIterator& it, type_reg const* type);
    void Group();
    void Compiled(step& group, std::size_t first, std::size_t end);
    template <bool Checked, class Row>
    void Run(std::vector<step> const& list, std::size_t first, std::uint32_t base, char* object, DataTreeIterator& it,
             Row& row) const;
    template <class Row>
    static void Level(char* object, DataTreeIterator& it, Row& row, type_reg const& type, DataTree const& tree,
                      DataTreeNode const* position, unsigned depth);
    // Out of line within the library (hidden: called without indirection).
    template <class Row>
    [[gnu::visibility("hidden")]] static void Whole(char* object, DataTreeIterator& it, Row& row, row_plan const& plan,
                                                    step const* steps);
    template <class Row>
    bool Fresh(DataTreeIterator const& it, Row& row, type_reg const& type, DataTree const& root) const;
    template <class Row>
    static void Walk(char* object, DataTreeIterator& it, Row& row, type_reg const& type);
    template <class Row>
    [[gnu::visibility("hidden")]] static void Stepped(char* object, DataTreeIterator& it, Row& row,
                                                      type_reg const& type);

    std::vector<step> m_steps; // one or a few per node, in the walk's order
    std::vector<step> m_fast;  // the same with plain values grouped
    std::vector<pod_field> m_pods;
    std::vector<DataTreeNode const*> m_podNodes; // the node of each pod field
    std::vector<type_reg const*> m_codecTypes;   // the registrations compiled copies check, run by run
    type_reg const* m_type;                      // of the objects walked
    level m_own;                                 // the plan's own level
    std::vector<level> m_levels;                 // the trees walked below it, each after its parent
    std::vector<node_start> m_starts;            // one per node of the plan's own level
    std::uint32_t m_fields = 0;                  // the level end's field, counted as in node_start
    std::uint32_t m_cells = 0;                   // the cells the steps reach, counted the same way
    bool m_flat = false;                         // the fast steps hold no nested level and no element
    // Flat, and its first fast step a compiled copy that a calculated
    // member or the level's end follows, either of which sets the state of
    // the node the iterator stands on.
    bool m_compiledHead = false;
};

// The plans a tree has made for its level, by type and by the depth at
// which the level was walked (which decides what lies beyond the iterator's
// reach).
class row_plans {
public:
    row_plans();
    ~row_plans();

    // `tree` is the iterator's own level, open at `depth`.
    row_plan const& Find(DataTreeIterator const& it, type_reg const& type, DataTree const& tree, unsigned depth);

private:
    row_plan const& Make(DataTreeIterator const& it, type_reg const& type, DataTree const& tree, unsigned depth);

    struct entry {
        type_reg const* type = nullptr;
        unsigned depth = 0;
        std::unique_ptr<row_plan> plan;
    };
    static constexpr unsigned size = 4;

    entry m_entries[size];
    unsigned m_next = 0; // the entry a new type or depth replaces
};

} // namespace xtti
