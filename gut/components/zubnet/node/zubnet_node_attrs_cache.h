#pragma once

#include "system/application/gutapplication.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslock.h"
#include "zubnet/node/zubnet_node_attrs.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"

#include <atomic>
#include <vector>

namespace ZubNet {

// This program's own guid; an invalid one without an application.
inline Gut::Guid ApplicationGuid()
{
    GutApplication* const application = GutApplication::Get();
    return application ? application->GetGuid() : Gut::Guid();
}

// The running nodes that a selector picks, kept current from the node
// events: the map holds exactly the selected nodes in run state Running,
// under their current guids, each with the latest record reported for it.
// `Selector::Select(attributes, self)` decides on the new record of each
// event; a node it rejects changes nothing. `Manager` is where the nodes
// are registered and listed (the LAN framework's attributes manager).
template <typename Selector, typename Manager = Node::AttributesManager>
class NodeAttributesCache : public Node::EventHandler {
public:
    using SelfGuid = Gut::Guid (*)();

    explicit NodeAttributesCache(SelfGuid self = &ApplicationGuid) : m_self(self) {}
    // Other threads may still tell it until it has left the manager.
    ~NodeAttributesCache() override { Unregister(); }

    // Hears every event of the manager's nodes, then fills the map at once.
    void Register(Manager& manager)
    {
        Unregister();
        m_manager.store(&manager);
        manager.Register(*this, 0xFFFFFFFFu);
        Refresh();
    }
    // Once it returns no event reaches the cache; the map stays.
    void Unregister()
    {
        if (Manager* const manager = m_manager.exchange(nullptr))
            manager->Unregister(*this);
    }

    // The map again from every known node of this software version; empty
    // while not registered.
    void Refresh()
    {
        Os::Key hold(m_lock);
        m_nodes.clear();
        if (Manager* const manager = m_manager.load())
            for (Node::Attributes const& attrs : manager->GetAttributesList(true))
                HandleEvent(0, attrs, attrs);
    }

    void HandleEvent(unsigned int events, Node::Attributes const& previous, Node::Attributes const& current) override
    {
        Gut::Guid const self = m_self.load()();
        if (!Selector::Select(current, self))
            return;
        Os::Key hold(m_lock);
        unsigned int operations = events | Node::NodeUp;
        if (current.m_runState != Gut::Running)
            operations |= Node::NodeDown;
        if (operations & Node::NodeDown)
            operations &= ~Node::NodeUp;
        if (operations & Node::NodeDown)
            m_nodes.erase(current.GetGuid());
        if (operations & Node::NodeUp)
            m_nodes[current.GetGuid()] = current;
        if (events & Node::GuidChanged) {
            if (current.GetGuid() == self) {
                Refresh();
            } else {
                m_nodes.erase(previous.GetGuid());
                // Re-keyed only while running: the map holds no other.
                if (current.m_runState == Gut::Running)
                    m_nodes[current.GetGuid()] = current;
            }
        }
    }

    // The smallest guid of the map; an invalid one when it is empty.
    Gut::Guid First() const
    {
        Os::Key hold(m_lock);
        return m_nodes.empty() ? Gut::Guid() : m_nodes.begin()->first;
    }
    // True when no selected node is known (the first guid is not valid) or
    // this node's guid is the smallest.
    bool IsFirst() const
    {
        Gut::Guid const first = First();
        return !first.IsValid() || first == m_self.load()();
    }
    GuidToAttrsMap Nodes() const
    {
        Os::Key hold(m_lock);
        return m_nodes;
    }

    // Where this node's guid comes from: the application's unless a test
    // gives its own.
    void SetSelf(SelfGuid self) { m_self.store(self); }
    Gut::Guid Self() const { return m_self.load()(); }

private:
    std::atomic<SelfGuid> m_self;
    std::atomic<Manager*> m_manager{nullptr};
    // Recursive: a refresh passes each node to HandleEvent under it. A leaf.
    mutable Os::CriticalSection m_lock;
    GuidToAttrsMap m_nodes GUT_GUARDED_BY(m_lock);
};

} // namespace ZubNet
