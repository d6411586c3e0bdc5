#pragma once

// Depth-first walk of a data tree without allocation: the stacks of open
// levels are fixed arrays inside the iterator, so iterators are copied and
// kept on the stack freely. An iterator must not outlive its tree nor be used
// across a change of it.

#include "system/xtti/data_tree.h"

#include <cstdint>

class DataTreeIterator {
public:
    // Open levels, the root level included.
    static constexpr unsigned max_levels = 15;

    // Inline with reset(): a table starts one for every row it reads or writes.
    explicit DataTreeIterator(DataTree const& root) : m_root(&root) { reset(); }
    DataTreeIterator(DataTreeIterator const& other);
    DataTreeIterator& operator=(DataTreeIterator const& other);

    void reset()
    {
        m_positionTop = m_positions;
        m_treeTop = m_trees;
        pending = m_root;
        fieldIndex = 0;
        done = false;
        levelEnd = false;
    }
    // True while the iterator stands on a node or at the end of a nested
    // level; false once the whole tree is done.
    bool next();
    // To the next node without a subtree; false when the tree is done.
    bool next_field();
    // Leaves the pending subtree unwalked, keeping the field numbering; the
    // number of fields it held.
    unsigned SkipDescend();
    // To the end of the current level without entering subtrees; the result
    // of the last next().
    bool Ascend();

    // The current node; only while the iterator stands on one.
    DataTreeNode const& operator*() const { return *m_positionTop[-1]; }
    DataTreeNode const* operator->() const { return m_positionTop[-1]; }
    // Open levels; 0 before the first next().
    unsigned depth() const { return static_cast<unsigned>(m_positionTop - m_positions); }
    // The node the iterator stands on at an open level, or null at the level's end.
    DataTreeNode const* position(unsigned level) const;
    // The tree of an open level, or null.
    DataTree const* tree(unsigned level) const { return level < depth() ? m_trees[level] : nullptr; }
    DataTree const& root() const { return *m_root; }

private:
    // Row access replays a walk without stepping and sets the state that
    // calculated members see, and the end state, directly.
    friend class xtti::row_plan;

    DataTreeNode const** m_positionTop; // one past the top entry
    DataTree const** m_treeTop;

public:
    DataTree const* pending;  // the subtree the next step enters, if any
    std::uint32_t fieldIndex; // leaves already stepped past: the current field's cell
    bool done;
    bool levelEnd;

private:
    DataTree const* m_root;
    DataTreeNode const* m_positions[max_levels];
    DataTree const* m_trees[max_levels];
};
