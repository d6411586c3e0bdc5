/*
 * Keeps a media server's tree in step between nodes. Local changes run through SetAndSend, which
 * alters the tree and then sends the value at once or leaves it for CommitNodes; changes from
 * other nodes come in through HandleMessage and end in ApplyValue or a removal. Two kinds of lock
 * are used: the one an object shares with its copies covers tree, name and pending values, and a
 * class-wide one covers the group handles and the monitor. Initialize has to run before
 * enumeration finds anything, and PostLink gives the nodes their owner's id.
 */
#include "gearbox/model/fixture.h"

#include "gearbox/model/fixture_publisher.h"
#include "gearbox/model/gearbox.h"
#include "gearbox/model/gearbox_log.h"
#include "gearbox/model/schema.h"
#include "gearbox/model/tree_node_publisher.h"

#include "cloud/cloud.h"

#include "system/os/oslock.h"
#include "system/qorlib/stream.h"

#include <algorithm>

namespace GearBox {

namespace {

// Guards the class-wide group handles and the monitor, which start-up
// changes while the processing thread handles messages.
Os::CriticalSection& ClassMembersLock()
{
    // Constructed at the first call, so it is ready however early in start-up a caller comes.
    static Os::CriticalSection lock;
    return lock;
}

qor::cstring NarrowedText(qor::gstring const& text)
{
    qor::cstring narrow(text.size(), '\0');
    // Keeps the low eight bits of each character: 0x00E9 becomes the byte 0xE9, and 0x20AC becomes
    // 0xAC. The result has as many bytes as the text has characters.
    for (std::size_t i = 0; i < text.size(); ++i)
        narrow[i] = static_cast<char>(static_cast<std::uint32_t>(text[i]) & 0xFF);
    return narrow;
}

cloud::StdObjectFactory<Fixture> fixtureFactory;
cloud::StdMessageFactory<SetNameMsg> setNameFactory;
cloud::StdMessageFactory<SetNodeValueMsg> setNodeValueFactory;
cloud::StdMessageFactory<SetNodeValueListMsg> setNodeValueListFactory;
cloud::StdMessageFactory<RemoveNodeMsg> removeNodeFactory;
cloud::StdMessageFactory<RefreshNodeMsg> refreshNodeFactory;

// Registration passes on the factories' addresses, so they have static storage and are declared
// above this line: objects in one source file are initialised in the order they are declared.
[[maybe_unused]] bool const fixtureFactoriesRegistered = [] {
    __CLOUD_RegisterObjFactory_gearbox(Fixture::TypeId, &fixtureFactory);
    __CLOUD_RegisterMsgFactory_gearbox(SetNameMsg::Id, &setNameFactory);
    __CLOUD_RegisterMsgFactory_gearbox(SetNodeValueMsg::Id, &setNodeValueFactory);
    __CLOUD_RegisterMsgFactory_gearbox(SetNodeValueListMsg::Id, &setNodeValueListFactory);
    __CLOUD_RegisterMsgFactory_gearbox(RemoveNodeMsg::Id, &removeNodeFactory);
    __CLOUD_RegisterMsgFactory_gearbox(RefreshNodeMsg::Id, &refreshNodeFactory);
    return true;
}();

} // namespace

Fixture::Fixture(cloud::Cloud* cloud, unsigned int groupId) : Fixture(cloud, groupId, TypeId) {}

// The root starts without an owner's id. StampRoot, PostLink and GetRootNode fill it in later,
// once the object's own id can be relied on.
Fixture::Fixture(cloud::Cloud* cloud, unsigned int groupId, unsigned short typeId)
    : cloud::Object(cloud, groupId, typeId), m_lock(std::make_shared<Os::CriticalSection>()),
      m_root(std::make_shared<TreeNode>())
{}

Fixture::Fixture(qor::gstring const& name) : Fixture(GearBox::Cloud(), CloudGroupId)
{
    m_name = name;
}

// Lock and root are shared with the source, while name and pending list are copied and separate
// from then on. Values added through one copy are therefore sent by that copy's CommitNodes. The
// body does the copying because the lock must be held while the source's members are read.
Fixture::Fixture(Fixture const& other) : cloud::Object(other), m_lock(other.m_lock), m_root(other.m_root)
{
    Os::Key hold(*m_lock);
    m_name = other.m_name;
    m_pending = other.m_pending;
}

Fixture::~Fixture() = default;

// Changes the name without a message, unlike SetName.
void Fixture::AssignName(qor::gstring const& name)
{
    Os::Key hold(*m_lock);
    m_name = name;
}

qor::cstring Fixture::IdText() const
{
    qor::cstring text;
    text << guid;
    return text;
}

// Fills in a missing id but leaves a valid one alone, whereas GetRootNode also replaces one that
// differs. The caller holds the tree's lock.
void Fixture::StampRoot()
{
    if (!m_root->GetFixtureGuid().IsValid())
        m_root->SetFixtureGuid(guid);
}

void Fixture::Write(qor::ostream& stream) const
{
    // Held over both parts, so that name and tree in the stream belong to the same moment.
    Os::Key hold(*m_lock);
    stream << m_name;
    OS_LOG(FixtureLogContext(), Os::Log::Debug, "Fixture::Write m_name " << m_name.c_str());
    const_cast<Fixture*>(this)->StampRoot();
    m_root->Write(stream, 0, 0);
}

void Fixture::Read(qor::istream& stream)
{
    qor::gstring name;
    stream >> name;
    if (!stream.igood()) {
        OS_LOG(FixtureLogContext(), Os::Log::Error, "Fixture::Read failed at the name");
        stream.setifail(nullptr);
        return;
    }
    OS_LOG(FixtureLogContext(), Os::Log::Debug, "Fixture::Read m_name " << name.c_str());
    Os::Key hold(*m_lock);
    StampRoot();
    // The tree reads into a node of its own first: a stream that fails
    // half way leaves the object as it was.
    TreeNode::Ptr const read = m_root->Create(qor::cstring());
    if (!read->Read(stream))
        return;
    m_name = name;
    // The parsed tree is carried over into the existing root, not put in its place. Copies of this
    // object point to that root, and assigning m_root would leave them with the old tree.
    m_root->SetValue(read->GetValueAsCString(), read->GetValueType());
    for (auto const& [key, child] : TreeNode::Children(read->GetChildren()))
        m_root->AddChild(child);
}

void Fixture::PostPush(cloud::HConstObject<cloud::Object> const&)
{
    OS_LOG(FixtureLogContext(), Os::Log::Debug, "Fixture::PostPush");
    Os::Key hold(*m_lock);
    StampRoot();
    m_root->SetValue(Schema::Schema::Status(), Schema::Schema::Constructing(), true);
}

void Fixture::PostLink(cloud::HConstObject<cloud::Object> const&)
{
    OS_LOG(FixtureLogContext(), Os::Log::Debug, "Fixture::PostLink");
    {
        Os::Key hold(*m_lock);
        if (guid.IsValid())
            m_root->SetFixtureGuid(guid);
        // Nodes that are already in the tree get the id here. Those that a message sets later get
        // it in ApplyValue.
        std::vector<TreeNode::Ptr> inner;
        GetChildren(m_root, inner);
        for (TreeNode::Ptr const& node : inner)
            node->SetFixtureGuid(guid);
    }
    FixturePublisher::GetInstance()->EmitFixtureCreated(IdText());
    if (std::shared_ptr<FixtureMonitor> const monitor = Monitor())
        monitor->AddFixture(guid);
}

qor::gstring Fixture::GetName() const
{
    Os::Key hold(*m_lock);
    return m_name;
}

// Leaves m_name alone: GetName gives the old name until HandleMessage has applied the message on
// this node.
void Fixture::SetName(qor::gstring const& name)
{
    Send(new SetNameMsg(cloud, name), cloud::Cloud::NormalMode, false);
}

TreeNode::Ptr Fixture::GetRootNode()
{
    // Taken again by callers that already hold TreeLock(), which works because the lock is
    // recursive.
    Os::Key hold(*m_lock);
    // Written only when it differs: a stamped root is read without the lock
    // by those who look its owner up.
    if (!(m_root->GetFixtureGuid() == guid))
        m_root->SetFixtureGuid(guid);
    return m_root;
}

TreeNode::Ptr Fixture::GetRootNode() const
{
    return const_cast<Fixture*>(this)->GetRootNode();
}

void Fixture::Send(cloud::Message* message, int mode, bool remoteOnly) const
{
    // Owns the message from the first line, so it is freed even when there is no cloud to send it
    // through. In that case a change stays on this node.
    std::shared_ptr<cloud::Message> const held(message);
    if (cloud)
        cloud->SendMsg(held, &guid, cloud::NoGroup, mode, remoteOnly);
}

void Fixture::SetAndSend(TreeNodeValueContainer value, bool pending)
{
    {
        Os::Key hold(*m_lock);
        if (TreeNode::Ptr const node = m_root->ResolvePath(value.m_keyPath, true))
            node->SetValue(value.m_value, value.m_valueType);
        // Queued under the same hold of the lock that changed the tree, so pending entries keep
        // the order in which they were applied. The value is moved from only after the tree has
        // used it.
        if (pending) {
            m_pending.push_back(std::move(value));
            return;
        }
    }
    // Remote only, since the tree on this node has the value already.
    Send(new SetNodeValueMsg(cloud, std::move(value)), cloud::Cloud::NormalMode, true);
}

void Fixture::SetNodeValue(qor::cstring const& path, qor::cstring const& value)
{
    SetAndSend({path, CString, value}, false);
}

void Fixture::SetNodeValue(qor::cstring const& path, qor::gstring const& value)
{
    SetAndSend({path, WString, NarrowedText(value)}, false);
}

void Fixture::SetNodeValue(qor::cstring const& path, unsigned int value)
{
    // Numbers go into the tree and over the wire as text with the type beside it: 42 is sent as
    // "42" with UnsignedInt.
    SetAndSend({path, UnsignedInt, number_to_string(value)}, false);
}

void Fixture::SetNodeValue(qor::cstring const& path, unsigned long long value)
{
    SetAndSend({path, UnsignedInt64, number_to_string(value)}, false);
}

void Fixture::AddNode(qor::cstring const& path, qor::cstring const& value)
{
    SetAndSend({path, CString, value}, true);
}

void Fixture::AddNode(qor::cstring const& path, qor::gstring const& value)
{
    SetAndSend({path, WString, NarrowedText(value)}, true);
}

void Fixture::AddNode(qor::cstring const& path, unsigned int value)
{
    SetAndSend({path, UnsignedInt, number_to_string(value)}, true);
}

void Fixture::CommitNodes()
{
    std::vector<TreeNodeValueContainer> values;
    {
        Os::Key hold(*m_lock);
        // Takes the batch and leaves an empty list in one step, so a value added during the send
        // waits for the next commit. After a batch of 20 the new list has room for 20, after one
        // of 10,000 for 64.
        values.swap(m_pending);
        // The next batch is likely as long: one allocation, not one a
        // doubling; a large catalogue's length is not kept.
        m_pending.reserve(std::min<std::size_t>(values.size(), 64));
    }
    if (!values.empty())
        Send(new SetNodeValueListMsg(cloud, std::move(values)), cloud::Cloud::NormalMode, true);
}

void Fixture::RemoveNode(qor::cstring const& path)
{
    {
        Os::Key hold(*m_lock);
        TreeNode::Ptr const node = m_root->Find(path);
        // Taking the root apart would empty the tree on every node.
        if (node == m_root) {
            OS_LOG(FixtureLogContext(), Os::Log::Warning, "Refused to remove the root at path " << path.c_str());
            return;
        }
        if (node)
            node->RemoveFromParent(true);
    }
    // Sent even when the path was not found here, because another node may still hold it.
    Send(new RemoveNodeMsg(cloud, path), cloud::Cloud::DirectMode, true);
}

void Fixture::RefreshNode(qor::cstring const& path)
{
    // Changes nothing on this node. The receiving object passes the request to its node publisher.
    Send(new RefreshNodeMsg(cloud, path), cloud::Cloud::DirectMode, true);
}

void Fixture::RefreshNode(std::list<qor::cstring> const&) {}

bool Fixture::ApplyValue(TreeNodeValueContainer const& value, bool& existed)
{
    // Missing nodes on the path are created, and existed tells the caller which of the two
    // happened, so that the monitor can be given the right event.
    TreeNode::Ptr const node = m_root->ResolvePath(value.m_keyPath, true, existed);
    if (!node) {
        OS_LOG(RecieveLogContext(), Os::Log::Warning, "Unable to find node to set value");
        return false;
    }
    node->SetValue(value.m_value, value.m_valueType);
    node->SetFixtureGuid(guid);
    return true;
}

void Fixture::HandleValues(std::vector<TreeNodeValueContainer> const& values, bool single)
{
    // The paths are collected only for a monitor to hear of them.
    std::shared_ptr<FixtureMonitor> const monitor = Monitor();
    std::list<qor::cstring> created;
    std::list<qor::cstring> updated;
    {
        Os::Key hold(*m_lock);
        for (TreeNodeValueContainer const& value : values) {
            bool existed = false;
            // A value that could not be applied is reported to nobody. A new path that comes twice
            // in one list is created by its first entry and updated by its second, so it lands in
            // both lists.
            if (ApplyValue(value, existed) && monitor)
                (existed ? updated : created).push_back(value.m_keyPath);
        }
    }
    if (!monitor)
        return;
    // A single message uses the monitor's one-path calls and has at most one path to report. The
    // list form below makes both calls, created first, and either list may be empty.
    if (single) {
        if (!created.empty())
            monitor->NodeCreated(guid, created.front());
        else if (!updated.empty())
            monitor->NodeUpdated(guid, updated.front());
        return;
    }
    monitor->NodeCreated(guid, created);
    monitor->NodeUpdated(guid, updated);
}

// False means only that the message was invalid. Unknown, refused and dropped messages all return
// true.
bool Fixture::HandleMessage(cloud::HMessage<cloud::Message> const& message)
{
    if (!message.IsValid())
        return false;
    if (message->id == cloud::CreatedMsg::Id) {
        OS_LOG(RecieveLogContext(), Os::Log::Debug, "Handle CreatedMsg");
        // Announced as the creation of the root node, so those who listen for nodes hear of the
        // new tree too.
        TreeNodePublisher::GetInstance()->EmitNodeCreated(TreeNode::RootNodePath(), IdText());
        return true;
    }
    auto const* const received = dynamic_cast<ObjectMessage const*>(message.Get());
    if (!received)
        return true;
    // A body cut short or a path too long never reaches the tree.
    if (!received->IsWhole()) {
        OS_LOG(RecieveLogContext(), Os::Log::Warning, "Dropped message id " << message->id << " that was not whole");
        return true;
    }
    if (auto const* value = dynamic_cast<SetNodeValueMsg const*>(received)) {
        OS_LOG(RecieveLogContext(), Os::Log::Debug,
               "Handle SetNodeValue path " << value->m_value.m_keyPath.c_str() << ", type "
                                           << static_cast<int>(value->m_value.m_valueType) << ", value "
                                           << value->m_value.m_value.c_str());
        // Wrapped as a list of one, so that single values and lists are applied by the same code.
        HandleValues({value->m_value}, true);
    } else if (auto const* list = dynamic_cast<SetNodeValueListMsg const*>(received)) {
        HandleValues(list->m_values, false);
    } else if (auto const* removal = dynamic_cast<RemoveNodeMsg const*>(received)) {
        {
            Os::Key hold(*m_lock);
            TreeNode::Ptr const node = m_root->Find(removal->m_name);
            // The same refusal as in RemoveNode, needed again because the path comes from another
            // node. The monitor is not told.
            if (node == m_root) {
                OS_LOG(RecieveLogContext(), Os::Log::Warning,
                       "Refused RemoveNodeMsg of the root at path " << removal->m_name.c_str());
                return true;
            }
            if (node)
                node->RemoveFromParent(true);
        }
        if (std::shared_ptr<FixtureMonitor> const monitor = Monitor())
            monitor->NodeRemoved(guid, removal->m_name);
        OS_LOG(RecieveLogContext(), Os::Log::Debug, "Handle RemoveNodeMsg path " << removal->m_name.c_str());
    } else if (auto const* name = dynamic_cast<SetNameMsg const*>(received)) {
        {
            Os::Key hold(*m_lock);
            m_name = name->m_name;
            m_root->SetFixtureGuid(guid);
        }
        OS_LOG(RecieveLogContext(), Os::Log::Debug, "Handle SetNameMsg name " << name->m_name.c_str());
    } else if (auto const* refresh = dynamic_cast<RefreshNodeMsg const*>(received)) {
        qor::cstring const id = IdText();
        OS_LOG(RecieveLogContext(), Os::Log::Debug,
               "Handle RefreshNodeMsg path " << refresh->m_value.c_str() << ", Guid " << id.c_str());
        TreeNodePublisher::GetInstance()->EmitNodeRefresh(refresh->m_value, id);
    }
    return true;
}

void Fixture::JoinGroup(cloud::HGroup& handle, unsigned int groupId)
{
    Os::Key hold(ClassMembersLock());
    // The caller passes its own class's handle, so Fixture and CitpFixture each keep a group while
    // sharing this lock. A handle that is already set is left as it is.
    if (!handle)
        handle = GearBox::Cloud()->Group(groupId);
}

void Fixture::LeaveGroup(cloud::HGroup& handle)
{
    Os::Key hold(ClassMembersLock());
    handle = cloud::HGroup();
}

ObjectHandles Fixture::GroupObjects(cloud::HGroup const& handle)
{
    cloud::HGroup group;
    {
        Os::Key hold(ClassMembersLock());
        // Copied under the lock and used outside it, so listing a large group does not hold up
        // other users of the class members, and LeaveGroup may clear the original meanwhile.
        group = handle;
    }
    if (!group || !group.GetCloud())
        return {};
    return group.GetCloud()->ObjectsInGroup(group.Record(), nullptr, 0);
}

void Fixture::Initialize(bool monitor)
{
    JoinGroup(parray, CloudGroupId);
    if (!monitor)
        return;
    // Taken only after JoinGroup has let go of it. A later call without a monitor does not take
    // away one that exists.
    Os::Key hold(ClassMembersLock());
    if (!m_monitor)
        m_monitor = FixtureMonitor::Create();
}

void Fixture::Uninitialize()
{
    LeaveGroup(parray);
    // Declared outside the block so that the monitor, if this was its last owner, is destroyed
    // after the lock is released. A thread that got it from Monitor() keeps it alive until it is
    // done.
    std::shared_ptr<FixtureMonitor> released;
    {
        Os::Key hold(ClassMembersLock());
        released.swap(m_monitor);
    }
}

std::shared_ptr<FixtureMonitor> Fixture::Monitor()
{
    Os::Key hold(ClassMembersLock());
    return m_monitor;
}

FixtureList Fixture::EnumerateFixtures()
{
    return FixtureList(GroupObjects(parray));
}

TreeNodeList Fixture::Enumerate()
{
    return TreeNodeList(GroupObjects(parray));
}

} // namespace GearBox
