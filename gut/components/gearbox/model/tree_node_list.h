#pragma once

#include "gearbox/model/tree_node.h"

#include "cloud/cloud_handles.h"

#include <cstdint>
#include <vector>

namespace GearBox {

class Fixture;

using ObjectHandles = std::vector<cloud::HObject<cloud::Object>>;

// The children of one node (a copy of its map, which keeps them alive and
// as they were) or the media-server objects of one kind, walked as tree
// nodes. A list of neither yields nothing.
class TreeNodeList {
public:
    enum Mode : std::int32_t {
        UndefinedMode = 0,
        ObjectsMode = 1,
        ChildrenMode = 2,
    };

    class iterator {
    public:
        iterator(TreeNodeList* list, bool end);
        // The object's root, or the child; empty in the undefined mode.
        TreeNode::Ptr operator*() const;
        // The iterator as it was before the move.
        iterator operator++();
        bool operator==(iterator const& other) const;

    private:
        iterator() = default;

        TreeNodeList* m_list = nullptr;
        ObjectHandles::iterator m_object;
        TreeNode::Children::iterator m_child;
    };

    TreeNodeList() = default;
    explicit TreeNodeList(TreeNode::Children children) : m_mode(ChildrenMode), m_children(std::move(children)) {}
    // Handles of media-server objects only.
    explicit TreeNodeList(ObjectHandles objects) : m_mode(ObjectsMode), m_objects(std::move(objects)) {}
    virtual ~TreeNodeList();

    Mode GetMode() const { return m_mode; }

private:
    Mode m_mode = UndefinedMode;
    ObjectHandles m_objects;
    TreeNode::Children m_children;
};

// The media-server objects of one kind, walked as copies that share each
// object's tree.
class FixtureList {
public:
    class iterator {
    public:
        iterator(FixtureList* list, bool end);
        Fixture operator*() const;
        // The iterator as it was before the move.
        iterator operator++();
        bool operator==(iterator const& other) const;

    private:
        iterator() = default;

        FixtureList* m_list = nullptr;
        ObjectHandles::iterator m_position;
    };

    FixtureList() = default;
    // Handles of GearBox::Fixture objects or of classes derived from it.
    explicit FixtureList(ObjectHandles objects) : m_objects(std::move(objects)) {}
    virtual ~FixtureList();

    std::size_t size() const { return m_objects.size(); }

private:
    ObjectHandles m_objects;
};

} // namespace GearBox
