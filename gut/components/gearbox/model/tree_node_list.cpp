/*
 * Walks either a node's children or a set of object handles through one iterator type, with the
 * list's mode choosing which underlying iterator is used; FixtureList does the same for handles
 * alone. Iterators point into their list, so it must outlive them and stay where it is.
 */
#include "gearbox/model/tree_node_list.h"

#include "gearbox/model/fixture.h"
#include "gearbox/model/gearbox_log.h"

namespace GearBox {

TreeNodeList::~TreeNodeList()
{
    m_children.clear();
    for (cloud::HObject<cloud::Object>& object : m_objects)
        object.Reset();
}

TreeNodeList::iterator::iterator(TreeNodeList* list, bool end) : m_list(list)
{
    if (!list)
        return;
    // Just the iterator of the current mode is set, so every later step has to choose by mode as
    // well.
    switch (list->m_mode) {
    case ObjectsMode:
        m_object = end ? list->m_objects.end() : list->m_objects.begin();
        break;
    case ChildrenMode:
        m_child = end ? list->m_children.end() : list->m_children.begin();
        break;
    default:
        OS_LOG(TreeNodeListLogContext(), Os::Log::Debug, "Undefined mode, end " << (end ? "true" : "false"));
        break;
    }
}

TreeNode::Ptr TreeNodeList::iterator::operator*() const
{
    if (!m_list)
        return nullptr;
    switch (m_list->m_mode) {
    case ObjectsMode:
        // A handle that holds no Fixture gives an empty pointer, which does not mean the walk is
        // over.
        if (auto* const fixture = dynamic_cast<Fixture*>(m_object->Get()))
            return fixture->GetRootNode();
        return nullptr;
    case ChildrenMode:
        return m_child->second;
    default:
        return nullptr;
    }
}

TreeNodeList::iterator TreeNodeList::iterator::operator++()
{
    if (!m_list || (m_list->m_mode != ObjectsMode && m_list->m_mode != ChildrenMode))
        return iterator();
    // At the first child, *++it still yields that child, while it itself has moved to the second.
    iterator const before = *this;
    if (m_list->m_mode == ObjectsMode)
        ++m_object;
    else
        ++m_child;
    return before;
}

bool TreeNodeList::iterator::operator==(iterator const& other) const
{
    if (!m_list || !other.m_list)
        return !m_list && !other.m_list;
    // Checked before the positions, because iterators of different containers must not be
    // compared.
    if (m_list != other.m_list)
        return false;
    switch (m_list->m_mode) {
    case ObjectsMode:
        return m_object == other.m_object;
    case ChildrenMode:
        return m_child == other.m_child;
    default:
        // Begin and end are equal here, so a loop over an undefined list ends at once.
        return true;
    }
}

FixtureList::~FixtureList() = default;

FixtureList::iterator::iterator(FixtureList* list, bool end) : m_list(list)
{
    if (list)
        m_position = end ? list->m_objects.end() : list->m_objects.begin();
}

Fixture FixtureList::iterator::operator*() const
{
    // The static_cast checks nothing at run time and relies on the constructor's rule about the
    // handles.
    return Fixture(*static_cast<Fixture const*>(m_position->Get()));
}

FixtureList::iterator FixtureList::iterator::operator++()
{
    if (!m_list)
        return iterator();
    iterator const before = *this;
    ++m_position;
    return before;
}

bool FixtureList::iterator::operator==(iterator const& other) const
{
    if (!m_list || !other.m_list)
        return !m_list && !other.m_list;
    return m_list == other.m_list && m_position == other.m_position;
}

} // namespace GearBox
