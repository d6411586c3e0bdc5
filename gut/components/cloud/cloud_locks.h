#pragma once

#include "cloud/cloud_guid.h"
#include "cloud/cloud_object.h"
#include "cloud/cloud_records.h"
#include "cloud/protocol/cloud_transport.h"

#include "system/ids/gutdeviceid.h"
#include "system/os/oscriticalsection.h"
#include "system/qorlib/thread_safety.h"

#include <cstdint>
#include <map>
#include <set>

namespace Net {
class Stream;
}

namespace qor {
class istream;
}

namespace ZubNet {
class TcpStream;
}

namespace cloud {

// Cloud-wide locks of a group or an object: granted by every lock node (the
// members and this node) one after the other in guid order, and released in
// the reverse order. Each node keeps who holds each lock at it, and answers
// the requests of the others from that table.
class Locks {
public:
    using LockNodes = std::set<Gut::Guid>;
    // What the locks need of the cloud's membership.
    class Peers {
    public:
        virtual ~Peers() = default;
        // The members and this node.
        virtual LockNodes GetLockNodes() const = 0;
        // Announced, of this version and not offline; with a request's
        // outcome, not when that found the node's host unreachable.
        virtual bool IsNodeValid(Gut::Guid const& node, Transport::Reply const* reply) const = 0;
    };

    // A time-out of NoLockTimeout waits for as long as it takes; any other
    // is tested after each refusal.
    static constexpr unsigned int NoLockTimeout = 0xFFFFFFFF;
    // A group or object lock's key, its record codes and its log text.
    struct LockKey;

    // Requests go on the transport in the LAN message type; the readers of
    // the lock records go into `readers`.
    void Start(Transport& transport, std::uint16_t messageType, Peers const& peers, RecordReaders& readers);
    // Forgets every lock held here.
    void Clear();

    bool Lock(GroupId group, unsigned int timeoutMs);
    bool Lock(Guid const& id, unsigned int timeoutMs);
    void Unlock(GroupId group, LockNodes const& nodes);
    void Unlock(Guid const& id, LockNodes const& nodes);
    // This node's own table: granted unless another node holds the lock here.
    bool LockLocal(GroupId group, Gut::Guid const& node);
    bool LockLocal(Guid const& id, Gut::Guid const& node);
    // False, with the entry left, when another node holds the lock here.
    bool UnlockLocal(GroupId group, Gut::Guid const& node);
    bool UnlockLocal(Guid const& id, Gut::Guid const& node);
    // Granted, or the node is gone and counts as having granted.
    bool SendLockGroup(GroupId group, Gut::Guid const& node);
    bool SendLockObject(Guid const& id, Gut::Guid const& node);
    // Whether the request left.
    bool SendUnlockGroup(GroupId group, Gut::Guid const& node);
    bool SendUnlockObject(Guid const& id, Gut::Guid const& node);
    void ProcessLockGroup(Gut::Guid const& sender, Net::Stream& stream);
    void ProcessUnlockGroup(Gut::Guid const& sender, qor::istream& stream);
    void ProcessLockGroupRefresh(Gut::Guid const& sender, qor::istream& stream);
    void ProcessLockObject(Gut::Guid const& sender, Net::Stream& stream);
    void ProcessUnlockObject(Gut::Guid const& sender, qor::istream& stream);
    void ProcessLockObjectRefresh(Gut::Guid const& sender, qor::istream& stream);
    // A node left the cloud: the locks it held here go.
    void ReleaseLocks(Gut::Guid const& node);
    // A node's guid changed: the locks it held here stay with it.
    void ChangeLocks(Gut::Guid const& from, Gut::Guid const& to);
    // Who holds the lock here; invalid when nobody does.
    Gut::Guid LockHolder(GroupId group) const;
    Gut::Guid LockHolder(Guid const& id) const;

private:
    bool LockAny(LockKey const& key, unsigned int timeoutMs);
    void UnlockAny(LockKey const& key, LockNodes const& nodes);
    bool LockLocalAny(LockKey const& key, Gut::Guid const& node);
    bool UnlockLocalAny(LockKey const& key, Gut::Guid const& node);
    bool SendLockAny(LockKey const& key, Gut::Guid const& node);
    bool SendUnlockAny(LockKey const& key, Gut::Guid const& node);
    // The request packet of one lock record, stamped now.
    void WriteLockRequest(ZubNet::TcpStream& stream, LockKey const& key, bool lock) const;
    void AnswerLock(LockKey const& key, Gut::Guid const& sender, Net::Stream& stream);
    Gut::Guid const& Self() const;
    Os::TimeMs Now() const;

    Transport* m_transport = nullptr;
    Peers const* m_peers = nullptr;
    std::uint16_t m_messageType = packet::BaseMessageType;
    // Who holds each lock at this node. A leaf of the cloud's lock order (7,
    // at cloud.h).
    mutable Os::CriticalSection m_lock;
    std::map<GroupId, Gut::Guid> m_groupLocks GUT_GUARDED_BY(m_lock);
    std::map<Guid, Gut::Guid> m_objectLocks GUT_GUARDED_BY(m_lock);
};

} // namespace cloud
