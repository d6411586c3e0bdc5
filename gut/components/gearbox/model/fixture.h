#pragma once

#include "gearbox/model/fixture_messages.h"
#include "gearbox/model/fixture_monitor.h"
#include "gearbox/model/tree_node.h"
#include "gearbox/model/tree_node_list.h"

#include "cloud/cloud_handles.h"
#include "cloud/cloud_object.h"

#include "system/os/oscriticalsection.h"
#include "system/qorlib/string.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace GearBox {

// One media server as a replicated object: its display name and the tree
// of everything known about it. A change is applied here at once and sent
// to the same object on the other nodes, which apply it in HandleMessage.
//
// Every copy of an object (the factory's clone, a list's) shares its tree
// and the tree's recursive lock, which each operation here takes; a caller
// that walks the tree itself holds TreeLock() meanwhile. Messages go out
// and the publishers and the monitor hear of a change after the lock is
// released.
class Fixture : public cloud::Object {
public:
    static constexpr std::uint32_t CloudGroupId = 257;
    static constexpr std::uint16_t TypeId = 257;

    // Joins the group unless it is cloud::NoGroup.
    Fixture(cloud::Cloud* cloud, unsigned int groupId);
    Fixture(cloud::Cloud* cloud, unsigned int groupId, unsigned short typeId);
    // In the model's store, group 257.
    explicit Fixture(qor::gstring const& name);
    Fixture(Fixture const& other);
    ~Fixture() override;

    // The name, then the whole tree.
    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;
    bool HandleMessage(cloud::HMessage<cloud::Message> const& message) override;
    void PostLink(cloud::HConstObject<cloud::Object> const& object) override;
    // Marks the tree "Constructing" here only.
    void PostPush(cloud::HConstObject<cloud::Object> const& object) override;

    virtual qor::gstring GetName() const;
    // Through the name message, which reaches this node too.
    virtual void SetName(qor::gstring const& name);
    virtual TreeNode::Ptr GetRootNode();
    virtual TreeNode::Ptr GetRootNode() const;
    virtual void SetNodeValue(qor::cstring const& path, qor::cstring const& value);
    virtual void SetNodeValue(qor::cstring const& path, qor::gstring const& value);
    virtual void SetNodeValue(qor::cstring const& path, unsigned int value);
    virtual void SetNodeValue(qor::cstring const& path, unsigned long long value);
    // Applied here and kept for CommitNodes, which sends them as one list.
    virtual void AddNode(qor::cstring const& path, qor::cstring const& value);
    virtual void AddNode(qor::cstring const& path, qor::gstring const& value);
    virtual void AddNode(qor::cstring const& path, unsigned int value);
    virtual void CommitNodes();
    // The root itself is never removed.
    virtual void RemoveNode(qor::cstring const& path);
    virtual void RefreshNode(qor::cstring const& path);
    virtual void RefreshNode(std::list<qor::cstring> const& paths);

    Os::CriticalSection& TreeLock() const { return *m_lock; }
    // "001b210a3c4d:7": the node bytes in hex, ":", the counter.
    qor::cstring IdText() const;

    // The class-wide group handle and, when asked, a metadata monitor; a
    // second call keeps what the first made.
    static void Initialize(bool monitor);
    static void Uninitialize();
    static FixtureList EnumerateFixtures();
    static TreeNodeList Enumerate();
    static std::shared_ptr<FixtureMonitor> Monitor();

protected:
    void AssignName(qor::gstring const& name);
    static void JoinGroup(cloud::HGroup& handle, unsigned int groupId);
    static void LeaveGroup(cloud::HGroup& handle);
    static ObjectHandles GroupObjects(cloud::HGroup const& handle);

private:
    void StampRoot();
    void Send(cloud::Message* message, int mode, bool remoteOnly) const;
    void SetAndSend(TreeNodeValueContainer value, bool pending);
    // Under the lock: false, with the Warning, when the path led nowhere.
    bool ApplyValue(TreeNodeValueContainer const& value, bool& existed);
    void HandleValues(std::vector<TreeNodeValueContainer> const& values, bool single);

    std::shared_ptr<Os::CriticalSection> m_lock;
    TreeNode::Ptr m_root;
    qor::gstring m_name;
    std::vector<TreeNodeValueContainer> m_pending;

    static inline cloud::HGroup parray;
    static inline std::shared_ptr<FixtureMonitor> m_monitor;
};

// The id of a media-server object, and a counted handle to one (empty for
// an object that is gone or of another class).
using Guid = cloud::Guid;
using HFixture = cloud::HObject<Fixture>;

} // namespace GearBox
