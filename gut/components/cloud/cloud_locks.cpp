/*
 * Takes and releases locks across the cloud by asking one node after another, and serves the same
 * requests from other nodes out of this node's table. Group and object calls wrap their id in a
 * LockKey and share the methods ending in Any, so both kinds follow one path. LockAny uses
 * LockLocalAny for this node and SendLockAny for the others; at the receiving node a Process
 * method and AnswerLock end in LockLocalAny again. Start must run before a lock is taken, because
 * it sets the peers and the transport. m_lock covers just the two tables and is not held while
 * sending, sleeping or logging.
 */
#include "cloud/cloud_locks.h"

#include "cloud/cloud.h"
#include "cloud/cloud_lock.h"
#include "cloud/cloud_log.h"

#include "system/os/oslock.h"
#include "system/os/osthread.h"
#include "system/qorlib/stream.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include <cstdlib>

namespace cloud {

namespace {

// An unbounded lock that keeps being refused says so this often, so that a
// node waiting on a lock nobody frees shows in the log.
constexpr std::uint32_t StillWaitingMs = 5000;
// A release that could not be sent is tried this often in all while its
// node is alive: a lost release leaves the lock held there until this node
// leaves the cloud.
constexpr unsigned int UnlockAttempts = 4;

unsigned int RetryDelayMs()
{
    // Gives 10 to 24 ms: a random value of 44 gives 44 % 15 + 10 = 24. The spread keeps nodes that
    // compete for one lock from retrying in step.
    return static_cast<unsigned int>(::random() % 15 + 10);
}

} // namespace

// One lock of either kind: the key, its record codes and its text.
struct Locks::LockKey {
    // isGroup tells which of group and object is in use; the other keeps its default value and
    // must not be read as a key.
    explicit LockKey(GroupId id) : group(id), isGroup(true) {}
    explicit LockKey(Guid const& id) : object(id) {}

    GroupId group = NoGroup;
    Guid object;
    bool isGroup = false;

    std::uint8_t LockCode() const { return isGroup ? packet::LockGroup : packet::LockObject; }
    std::uint8_t UnlockCode() const { return isGroup ? packet::UnlockGroup : packet::UnlockObject; }
};

namespace {

// "Group ID 7" or "Object ID 001a2b3c4d01:17".
qor::text_base<char>& operator<<(qor::text_base<char>& text, Locks::LockKey const& key)
{
    if (key.isGroup)
        return text << "Group ID " << key.group;
    return text << "Object ID " << key.object;
}

auto LockerName(Gut::Guid const& node)
{
    return node.GetTextName(true);
}

} // namespace

bool Locks::Lock(GroupId group, unsigned int timeoutMs)
{
    return LockAny(LockKey(group), timeoutMs);
}

bool Locks::Lock(Guid const& id, unsigned int timeoutMs)
{
    return LockAny(LockKey(id), timeoutMs);
}

void Locks::Unlock(GroupId group, LockNodes const& nodes)
{
    UnlockAny(LockKey(group), nodes);
}

void Locks::Unlock(Guid const& id, LockNodes const& nodes)
{
    UnlockAny(LockKey(id), nodes);
}

bool Locks::LockLocal(GroupId group, Gut::Guid const& node)
{
    return LockLocalAny(LockKey(group), node);
}

bool Locks::LockLocal(Guid const& id, Gut::Guid const& node)
{
    return LockLocalAny(LockKey(id), node);
}

bool Locks::UnlockLocal(GroupId group, Gut::Guid const& node)
{
    return UnlockLocalAny(LockKey(group), node);
}

bool Locks::UnlockLocal(Guid const& id, Gut::Guid const& node)
{
    return UnlockLocalAny(LockKey(id), node);
}

// Makes one request to one node and does not retry; waiting and retrying belong to LockAny.
bool Locks::SendLockGroup(GroupId group, Gut::Guid const& node)
{
    return SendLockAny(LockKey(group), node);
}

bool Locks::SendLockObject(Guid const& id, Gut::Guid const& node)
{
    return SendLockAny(LockKey(id), node);
}

bool Locks::SendUnlockGroup(GroupId group, Gut::Guid const& node)
{
    return SendUnlockAny(LockKey(group), node);
}

bool Locks::SendUnlockObject(Guid const& id, Gut::Guid const& node)
{
    return SendUnlockAny(LockKey(id), node);
}

// Collects grants node by node and returns true once the last one has granted. Nodes that walk the
// same set in the same order meet at its first node: the one granted there goes on, while the
// other waits without holding an entry further along.
bool Locks::LockAny(LockKey const& key, unsigned int timeoutMs)
{
    Os::TimeMs const start = Now();
    // The set is fixed here for the whole attempt; a node that joins during the loop is not asked.
    LockNodes const nodes = m_peers->GetLockNodes();
    Gut::Guid const self = Self();
    for (auto node = nodes.begin(); node != nodes.end(); ++node) {
        std::uint32_t nextWarning = StillWaitingMs;
        for (;;) {
            bool const granted = *node == self ? LockLocalAny(key, self) : SendLockAny(key, *node);
            if (granted)
                break;
            // Both stamps are cut to 32 bits, so the unsigned difference stays right across a
            // wrap: from 0xFFFFFF00 to 0x00000100 gives 512 ms. The time runs from the start of
            // the whole attempt, not from this node's first refusal.
            std::uint32_t const elapsed = static_cast<std::uint32_t>(Now()) - static_cast<std::uint32_t>(start);
            // Tested after a refusal, so a time-out of 0 still tries each node once and gives up
            // at the first refusal. A request under way is not cut short by it.
            if (timeoutMs != NoLockTimeout && elapsed >= timeoutMs) {
                OS_LOG(LockLogContext(), Os::Log::Information,
                       key << " lock timeout of " << timeoutMs << "ms exceeded");
                // The range ends before the node that refused, so just the earlier grants are
                // given back. With nodes A, B and C and a refusal at C, B is released and then A.
                UnlockAny(key, LockNodes(nodes.begin(), node));
                return false;
            }
            if (timeoutMs == NoLockTimeout && elapsed >= nextWarning) {
                OS_LOG(LockLogContext(), Os::Log::Warning,
                       key << " still refused by " << LockerName(*node).c_str() << " after " << elapsed << "ms");
                // Counted from the current elapsed time, so a long request that passes several
                // intervals leads to one warning and not to a burst.
                nextWarning = elapsed + StillWaitingMs;
            }
            unsigned int const delay = RetryDelayMs();
            OS_LOG(LockLogContext(), Os::Log::Debug,
                   key << " retrying lock on " << LockerName(*node).c_str() << " in " << delay << "ms");
            // m_lock is free during the sleep, so this node can still answer others and take in
            // the release it may be waiting for.
            Os::Thread::Sleep(delay);
        }
    }
    if (key.isGroup)
        OS_LOG(LockLogContext(), Os::Log::Debug, key << " locked");
    else
        OS_LOG(LockLogContext(), Os::Log::Debug, key << " lock acquired");
    return true;
}

// Goes on to the remaining nodes even when one release is given up, and reports failures just in
// the log, since it returns nothing.
void Locks::UnlockAny(LockKey const& key, LockNodes const& nodes)
{
    Gut::Guid const self = Self();
    for (auto node = nodes.rbegin(); node != nodes.rend(); ++node) {
        if (*node == self) {
            UnlockLocalAny(key, self);
            continue;
        }
        // SendUnlockAny runs in the loop condition, so the body is entered after a failed send.
        // With four attempts there are at most three sleeps, after the first, second and third
        // failure.
        for (unsigned int attempt = 1; !SendUnlockAny(key, *node); ++attempt) {
            // A node that is gone holds no table to release.
            if (attempt == UnlockAttempts || !m_peers->IsNodeValid(*node, nullptr)) {
                OS_LOG(UnlockLogContext(), Os::Log::Error,
                       key << " unlock given up on " << LockerName(*node).c_str() << " after " << attempt
                           << " attempts");
                break;
            }
            unsigned int const delay = RetryDelayMs();
            OS_LOG(UnlockLogContext(), Os::Log::Warning,
                   key << " retrying unlock on " << LockerName(*node).c_str() << " in " << delay << "ms");
            Os::Thread::Sleep(delay);
        }
    }
    OS_LOG(UnlockLogContext(), Os::Log::Debug, key << " unlocked");
}

// A lock that the same node already holds is granted again. Repeats are not counted, so one
// release frees the entry however often it was locked.
bool Locks::LockLocalAny(LockKey const& key, Gut::Guid const& node)
{
    Gut::Guid owner;
    {
        Os::Key hold(m_lock);
        // try_emplace leaves an existing entry alone and returns it, so one table access both
        // takes a free lock and finds the holder of a taken one. If A holds group 7 and B asks,
        // the entry stays A, and the comparison with B below refuses.
        auto const inserted = key.isGroup ? m_groupLocks.try_emplace(key.group, node).first->second
                                          : m_objectLocks.try_emplace(key.object, node).first->second;
        // Copied out under m_lock, because the entry may be erased or changed by another thread
        // once the lock is let go.
        owner = inserted;
    }
    if (owner != node) {
        OS_LOG(LockLogContext(), Os::Log::Error,
               key << " lock failure, locked by " << LockerName(owner).c_str() << ", attempt made by "
                   << LockerName(node).c_str());
        return false;
    }
    OS_LOG(LockLogContext(), Os::Log::Debug, key << " successfully locked by " << LockerName(node).c_str());
    return true;
}

// Releasing a lock that nobody holds counts as success, so a repeated release does no harm.
bool Locks::UnlockLocalAny(LockKey const& key, Gut::Guid const& node)
{
    enum {
        NotHeld,
        Released,
        HeldByOther
    } outcome = NotHeld;
    Gut::Guid owner;
    {
        Os::Key hold(m_lock);
        // The tables have different key types, so a generic lambda gives both the same steps. It
        // leaves outcome at NotHeld when the key is not found.
        auto release = [&](auto& table, auto const& id) {
            auto const found = table.find(id);
            if (found == table.end())
                return;
            owner = found->second;
            if (owner == node) {
                table.erase(found);
                outcome = Released;
            } else {
                outcome = HeldByOther;
            }
        };
        if (key.isGroup)
            release(m_groupLocks, key.group);
        else
            release(m_objectLocks, key.object);
    }
    switch (outcome) {
    case NotHeld:
        OS_LOG(UnlockLogContext(), Os::Log::Debug, key << " already unlocked");
        return true;
    case Released:
        OS_LOG(UnlockLogContext(), Os::Log::Debug, key << " successfully unlocked by " << LockerName(node).c_str());
        return true;
    case HeldByOther:
        break;
    }
    OS_LOG(UnlockLogContext(), Os::Log::Error,
           key << " unlock failure, locked by " << LockerName(owner).c_str() << ", attempt made by "
               << LockerName(node).c_str());
    return false;
}

void Locks::WriteLockRequest(ZubNet::TcpStream& stream, LockKey const& key, bool lock) const
{
    stream.BeginMessage();
    // Noted before WriteStart adds to the stream, since osize grows with each write. The time
    // stamp is put at this offset once the message is complete.
    int const timePosition = stream.osize() + static_cast<int>(packet::LanHeaderSize);
    packet::WriteStart(stream, m_messageType, Self(), Guid::Invalid, 0);
    std::uint8_t const code = lock ? key.LockCode() : key.UnlockCode();
    if (key.isGroup) {
        // The record is encoded into a buffer of its exact wire size, and that size is also the
        // number of bytes written.
        std::uint8_t record[packet::GroupRecordSize];
        packet::Encode(record, packet::GroupRecord{code, static_cast<std::uint32_t>(key.group)});
        stream.write(record, sizeof record);
    } else {
        std::uint8_t record[packet::ObjectRecordSize];
        packet::Encode(record, packet::ObjectRecord{code, key.object});
        stream.write(record, sizeof record);
    }
    stream.EndMessage();
    ReliableMulticast::Timestamp(stream, Now(), static_cast<std::uint32_t>(timePosition));
}

// Asks one node and waits for its answer. When the exchange fails, the result depends on whether
// the node still counts as valid: a node that is gone must not block the lock for the rest, while
// a live one that stayed silent counts as a refusal, which LockAny retries.
bool Locks::SendLockAny(LockKey const& key, Gut::Guid const& node)
{
    ZubNet::TcpStream stream;
    WriteLockRequest(stream, key, true);
    std::vector<std::uint8_t> answer;
    // Without a transport the reply is NotSent, which takes the same path as a failed send.
    Transport::Reply const reply =
        m_transport ? m_transport->Request(node, stream, static_cast<unsigned int>(stream.GetTimeout()), answer)
                    : Transport::Reply::NotSent;
    // Passes the reply along, so Unreachable alone marks the node as gone, while after NotSent or
    // NoAnswer the transport's own view of the node decides.
    auto const gone = [&] { return !m_peers->IsNodeValid(node, &reply); };
    switch (reply) {
    case Transport::Reply::NotSent:
        OS_LOG(LockLogContext(), Os::Log::Error, key << " lock send failure to " << LockerName(node).c_str());
        return gone();
    case Transport::Reply::NoAnswer:
    case Transport::Reply::Unreachable:
        OS_LOG(LockLogContext(), Os::Log::Error, key << " lock receive failure from " << LockerName(node).c_str());
        return gone();
    case Transport::Reply::Answered:
        break;
    }
    if (answer.empty()) {
        OS_LOG(LockLogContext(), Os::Log::Error, key << " lock malformed reply from " << LockerName(node).c_str());
        return false;
    }
    // The first byte is the verdict: 0 refuses and another value grants. AnswerLock writes 1 or 0.
    if (answer[0] == 0) {
        OS_LOG(LockLogContext(), Os::Log::Debug, key << " lock attempt refused from " << LockerName(node).c_str());
        return false;
    }
    return true;
}

// True means the request was sent, not that the other node released the lock, because no answer is
// awaited.
bool Locks::SendUnlockAny(LockKey const& key, Gut::Guid const& node)
{
    ZubNet::TcpStream stream;
    WriteLockRequest(stream, key, false);
    bool const sent =
        m_transport && m_transport->SendTo(node, stream, false, static_cast<unsigned int>(stream.GetTimeout()));
    if (!sent)
        OS_LOG(UnlockLogContext(), Os::Log::Error, key << " unlock send failure to " << LockerName(node).c_str());
    return sent;
}

namespace {

// Leaves group as it was when the record cannot be read.
bool ReadGroup(qor::istream& stream, GroupId& group)
{
    packet::GroupRecord record;
    if (!packet::Read(stream, 0, record))
        return false;
    group = static_cast<GroupId>(record.group);
    return true;
}

bool ReadObject(qor::istream& stream, Guid& id)
{
    packet::ObjectRecord record;
    if (!packet::Read(stream, 0, record))
        return false;
    id = record.id;
    return true;
}

} // namespace

// The stream state is tested first, so after a failed read LockLocalAny is not called and no entry
// is made under a default key. The requester gets a byte either way and need not wait for its
// time-out.
void Locks::AnswerLock(LockKey const& key, Gut::Guid const& sender, Net::Stream& stream)
{
    // A request that could not be read is refused.
    std::uint8_t const granted = stream.igood() && LockLocalAny(key, sender) ? 1 : 0;
    stream.BeginMessage();
    stream.write(&granted, 1);
    stream.EndMessage();
    stream.ocommit();
}

void Locks::ProcessLockGroup(Gut::Guid const& sender, Net::Stream& stream)
{
    GroupId group = NoGroup;
    // The result is not used here, because AnswerLock checks the stream and has to send a refusal
    // in any case.
    ReadGroup(stream, group);
    AnswerLock(LockKey(group), sender, stream);
}

void Locks::ProcessLockObject(Gut::Guid const& sender, Net::Stream& stream)
{
    Guid id;
    ReadObject(stream, id);
    AnswerLock(LockKey(id), sender, stream);
}

// Sends no answer. An unreadable record is dropped, and passing the sender on means a node can
// release just the entries held in its own name.
void Locks::ProcessUnlockGroup(Gut::Guid const& sender, qor::istream& stream)
{
    GroupId group = NoGroup;
    if (ReadGroup(stream, group))
        UnlockLocalAny(LockKey(group), sender);
}

void Locks::ProcessUnlockObject(Gut::Guid const& sender, qor::istream& stream)
{
    Guid id;
    if (ReadObject(stream, id))
        UnlockLocalAny(LockKey(id), sender);
}

// Refresh records are accepted and change nothing, as entries in the tables have no expiry.
void Locks::ProcessLockGroupRefresh(Gut::Guid const&, qor::istream&) {}

void Locks::ProcessLockObjectRefresh(Gut::Guid const&, qor::istream&) {}

// Empties the tables before setting the new transport and peers, which are kept as pointers and so
// must outlive their use here.
void Locks::Start(Transport& transport, std::uint16_t messageType, Peers const& peers, RecordReaders& readers)
{
    Clear();
    m_transport = &transport;
    m_messageType = messageType;
    m_peers = &peers;
    // Requests come by TCP, where the answer goes back on the connection.
    auto const reader = [this](auto process) {
        // The handler keeps this, so the Locks object must live as long as the readers can call
        // it. Lock handlers take the stream as Net::Stream to write an answer, unlock and refresh
        // handlers as qor::istream to read from it; one lambda serves both.
        return RecordReaders::RequestReader("Lock", LockLogContext(),
                                            [this, process](Gut::Guid const& sender, packet::Header const&,
                                                            std::uint8_t,
                                                            Net::Stream& stream) { (this->*process)(sender, stream); });
    };
    readers.SetRecordHandler(packet::LockGroup, reader(&Locks::ProcessLockGroup));
    readers.SetRecordHandler(packet::UnlockGroup, reader(&Locks::ProcessUnlockGroup));
    readers.SetRecordHandler(packet::LockGroupRefresh, reader(&Locks::ProcessLockGroupRefresh));
    readers.SetRecordHandler(packet::LockObject, reader(&Locks::ProcessLockObject));
    readers.SetRecordHandler(packet::UnlockObject, reader(&Locks::ProcessUnlockObject));
    readers.SetRecordHandler(packet::LockObjectRefresh, reader(&Locks::ProcessLockObjectRefresh));
}

void Locks::ReleaseLocks(Gut::Guid const& node)
{
    Os::Key hold(m_lock);
    std::erase_if(m_groupLocks, [&](auto const& entry) { return entry.second == node; });
    std::erase_if(m_objectLocks, [&](auto const& entry) { return entry.second == node; });
}

// Rewrites the holder and not the key, so the maps keep their order. Without it the renamed node
// would be refused its own locks, since UnlockLocalAny compares guids.
void Locks::ChangeLocks(Gut::Guid const& from, Gut::Guid const& to)
{
    Os::Key hold(m_lock);
    for (auto& entry : m_groupLocks)
        if (entry.second == from)
            entry.second = to;
    for (auto& entry : m_objectLocks)
        if (entry.second == from)
            entry.second = to;
}

Gut::Guid const& Locks::Self() const
{
    return m_transport ? m_transport->Self() : ZubNet::GetGuid();
}

// Reads 0 as long as no transport is set.
Os::TimeMs Locks::Now() const
{
    return m_transport ? m_transport->Time().Stamp() : Os::TimeMs(0);
}

// Looks at this node's table alone and returns a copy, which may be out of date as soon as m_lock
// is free.
Gut::Guid Locks::LockHolder(GroupId group) const
{
    Os::Key hold(m_lock);
    auto const found = m_groupLocks.find(group);
    return found == m_groupLocks.end() ? Gut::Guid() : found->second;
}

Gut::Guid Locks::LockHolder(Guid const& id) const
{
    Os::Key hold(m_lock);
    auto const found = m_objectLocks.find(id);
    return found == m_objectLocks.end() ? Gut::Guid() : found->second;
}

void Locks::Clear()
{
    Os::Key hold(m_lock);
    m_groupLocks.clear();
    m_objectLocks.clear();
}

bool Cloud::Lock(GroupId group, unsigned int timeoutMs)
{
    return m_locks.Lock(group, timeoutMs);
}

bool Cloud::Lock(Guid const& id, unsigned int timeoutMs)
{
    return m_locks.Lock(id, timeoutMs);
}

// Uses the lock nodes of this moment, not those of the time of locking. A node that joined since
// finds no entry and takes the request as already unlocked.
bool Cloud::Unlock(GroupId group)
{
    m_locks.Unlock(group, GetLockNodes());
    return true;
}

bool Cloud::Unlock(Guid const& id)
{
    m_locks.Unlock(id, GetLockNodes());
    return true;
}

// For a caller that kept the node set it locked with.
bool Cloud::Unlock(GroupId group, LockNodes const& nodes)
{
    m_locks.Unlock(group, nodes);
    return true;
}

bool Cloud::Unlock(Guid const& id, LockNodes const& nodes)
{
    m_locks.Unlock(id, nodes);
    return true;
}

Gut::Guid Cloud::LockHolder(GroupId group) const
{
    return m_locks.LockHolder(group);
}

Gut::Guid Cloud::LockHolder(Guid const& id) const
{
    return m_locks.LockHolder(id);
}

// Releases the group's critical section that its locker took in another call.
GUT_NO_THREAD_SAFETY_ANALYSIS bool HGroup::NetUnlock() const
{
    if (!m_group || !m_cloud)
        return false;
    // The cloud lock goes first, while the group's critical section is still held, so no other
    // thread here gets into the section before the release has gone out.
    bool const released = m_cloud->Unlock(m_group->id);
    // Written before the section is unlocked, so the next thread to enter it sees the new value.
    m_group->netLocked = !released;
    if (released)
        m_group->lock.Unlock();
    return released;
}

ScopedNetLock::~ScopedNetLock()
{
    if (m_object.IsValid()) {
        // A valid object without a cloud releases nothing; it does not fall back to the group.
        if (Cloud* const owner = m_object->cloud)
            owner->Unlock(m_object->guid);
    } else {
        m_group.NetUnlock();
    }
}

} // namespace cloud
