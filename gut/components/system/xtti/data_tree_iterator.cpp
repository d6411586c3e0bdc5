#include "system/xtti/data_tree_iterator.h"

DataTreeIterator::DataTreeIterator(DataTreeIterator const& other) : m_root(other.m_root)
{
    *this = other;
}

DataTreeIterator& DataTreeIterator::operator=(DataTreeIterator const& other)
{
    if (this == &other)
        return *this;
    unsigned const n = other.depth();
    for (unsigned i = 0; i < n; ++i) {
        m_positions[i] = other.m_positions[i];
        m_trees[i] = other.m_trees[i];
    }
    m_positionTop = m_positions + n;
    m_treeTop = m_trees + n;
    pending = other.pending;
    fieldIndex = other.fieldIndex;
    done = other.done;
    levelEnd = other.levelEnd;
    m_root = other.m_root;
    return *this;
}

bool DataTreeIterator::next()
{
    if (done)
        return false;
    if (levelEnd) {
        // Only nested levels end without `done`, so an enclosing level exists.
        --m_positionTop;
        --m_treeTop;
        levelEnd = false;
        ++m_positionTop[-1];
    } else if (pending && depth() < max_levels) {
        *m_treeTop++ = pending;
        *m_positionTop++ = pending->begin();
    } else if (depth() == 0) {
        // The root itself was skipped: there is nothing to walk.
        pending = nullptr;
        levelEnd = true;
        done = true;
        return false;
    } else {
        // A subtree that would open a level beyond the stacks (only a tree
        // built in code gets there: loading refuses deeper ones) is passed
        // over like SkipDescend(): its fields keep their numbers but are
        // never visited, and nothing is written outside the stacks.
        if (pending)
            SkipDescend();
        ++fieldIndex;
        ++m_positionTop[-1];
    }

    DataTreeNode const* position = m_positionTop[-1];
    if (position != m_treeTop[-1]->end()) {
        pending = position->subtree;
        return true;
    }
    pending = nullptr;
    levelEnd = true;
    if (depth() == 1) {
        done = true;
        return false;
    }
    return true;
}

bool DataTreeIterator::next_field()
{
    while (next()) {
        if (!levelEnd && !m_positionTop[-1]->subtree)
            return true;
    }
    return false;
}

unsigned DataTreeIterator::SkipDescend()
{
    if (!pending)
        return 0;
    unsigned const n = pending->GetNFields();
    pending = nullptr;
    fieldIndex += n - 1; // wraps for an empty subtree: the next step's 1 brings it back
    return n;
}

bool DataTreeIterator::Ascend()
{
    bool result;
    do {
        SkipDescend();
        result = next();
    } while (!levelEnd);
    return result;
}

DataTreeNode const* DataTreeIterator::position(unsigned level) const
{
    if (level >= depth())
        return nullptr;
    DataTreeNode const* p = m_positions[level];
    return p != m_trees[level]->end() ? p : nullptr;
}
