/*
 * Brings a node's copy of the cloud up to date from another ready node, and answers the same
 * requests when they come from others. The Request functions pick a source through the membership.
 * The blocking form then opens a connection, sends one record flagged ReplyDirect and reads the
 * answer there, while the nonblocking form sends the record through a PacketBatch and returns. The
 * Process functions, registered by Start, write the answer on the connection for a ReplyDirect
 * request to sync objects, and otherwise queue the objects in the store and wake the client.
 * Received objects go through ProcessObjData and take effect at DispatchObjects, so each blocking
 * path has to end with a dispatch.
 */
#include "cloud/cloud_sync.h"

#include "cloud/cloud_log.h"
#include "cloud/cloud_membership.h"
#include "cloud/cloud_packetbatch.h"
#include "cloud/cloud_store.h"

#include "system/application/gutapplication.h"
#include "system/net/stream.h"
#include "system/os/oslock.h"
#include "system/qorlib/exception.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace cloud {

namespace {

// Shared by the full and the group synchronisation. It counts attempts over all sources together,
// not for each node.
constexpr unsigned int SyncAttempts = 5;
constexpr unsigned int SyncTimeoutMs = 5000;
constexpr unsigned int GroupSyncTimeoutMs = 1000;
// The stage a node whose first synchronisation failed starts again from.
constexpr unsigned int RestartStage = 40;

// The pointer is into a buffer of the calling thread and holds until that thread's next call,
// which overwrites it. One log statement can therefore name only one node this way.
char const* SourceName(Gut::Guid const& node)
{
    static thread_local std::string text;
    text = node.GetTextName(true).c_str();
    return text.c_str();
}

void WriteByte(Net::Stream& stream, std::uint8_t byte)
{
    stream.write(&byte, 1);
}

// The answer about one entry, written under the table lock: 0 for a deleted
// object, else 1 and what `live` writes; nothing when there is no entry.
void AnswerEntry(ObjectStore& store, Guid const& id, Net::Stream& stream,
                 std::function<void(cloud::Object&)> const& live)
{
    store.WithEntry(id, [&](cloud::Object& object) {
        bool const deleted = (object.flags & cloud::Object::Deleted) != 0;
        stream.oflush();
        stream.BeginMessage();
        WriteByte(stream, deleted ? 0 : 1);
        // `live` writes inside the message that the marker opened, so both arrive together.
        // RequestObject relies on that: it fetches once and reads marker and object from the same
        // message.
        if (!deleted)
            live(object);
        stream.EndMessage();
        stream.ocommit();
    });
}

} // namespace

// The handlers capture `this`, so this object has to outlive their use by `readers`.
void Synchronisation::Start(RecordReaders& readers)
{
    // Requests come by TCP, where the answers go back on the connection.
    auto const sync = [](RecordReaders::RecordHandler process) {
        return RecordReaders::RequestReader("Sync", SyncLogContext(), std::move(process));
    };
    readers.SetRecordHandler(packet::SyncGroup,
                             sync([this](Gut::Guid const&, packet::Header const& header, std::uint8_t,
                                         Net::Stream& stream) { ProcessSyncGroup(header, stream); }));
    readers.SetRecordHandler(packet::SyncGroupMetrics,
                             sync([this](Gut::Guid const& sender, packet::Header const& header, std::uint8_t,
                                         Net::Stream& stream) { ProcessSyncGroupMetrics(sender, header, stream); }));
    readers.SetRecordHandler(packet::SyncObj,
                             sync([this](Gut::Guid const& sender, packet::Header const& header, std::uint8_t,
                                         Net::Stream& stream) { ProcessSyncObj(sender, header, stream); }));
    readers.SetRecordHandler(packet::SyncObjMetrics,
                             sync([this](Gut::Guid const&, packet::Header const& header, std::uint8_t,
                                         Net::Stream& stream) { ProcessSyncObjMetrics(header, stream); }));
    readers.SetRecordHandler(packet::SyncAll,
                             sync([this](Gut::Guid const& sender, packet::Header const& header, std::uint8_t,
                                         Net::Stream& stream) { ProcessSyncAll(sender, header, stream); }));
}

// The header carries ReplyDirect, which makes the other node answer on this connection instead of
// queueing its objects. The message is left open: the caller has to call EndMessage and then
// ocommit.
void Synchronisation::WriteRequest(Net::Stream& stream, std::span<std::uint8_t const> record)
{
    stream.oflush();
    stream.BeginMessage();
    // Taken before WriteStart, since that call moves osize() on. If BeginMessage left 4 bytes in
    // the stream, the time goes to offset 4 + LanHeaderSize, inside the header that WriteStart is
    // about to write.
    unsigned int const timePosition = static_cast<unsigned int>(stream.osize()) + packet::LanHeaderSize;
    packet::WriteStart(stream, m_packets.MessageType(), m_client.Self(), Guid::Invalid, packet::ReplyDirect);
    ReliableMulticast::Timestamp(stream, m_client.Now(), timePosition);
    stream.write(record.data(), static_cast<unsigned int>(record.size()));
}

// Runs in lockstep with the other node's ProcessSyncAll: one object, one ack, the next object,
// until a nonzero marker ends it. For two objects the stream brings 0 and a record, 0 and a
// record, then 1, and `count` ends at 2. Objects taken before a failure are not withdrawn here;
// the next attempt starts again from the first object.
bool Synchronisation::SyncAllFrom(Gut::Guid& source, unsigned int attempt, bool& more)
{
    OS_LOG(SyncLogContext(), Os::Log::Debug,
           "Requesting blocking sync of cloud state from node " << SourceName(source) << ", attempt " << attempt);
    // `source` is also the position to go on from, so it is replaced only once a next node is
    // known. When there is none it keeps its value and `more` ends the loop in RequestAll.
    auto nextSource = [&] {
        Gut::Guid next;
        if (m_membership.NextRRNode(next, &source))
            source = next;
        else
            more = false;
    };
    std::unique_ptr<Net::Stream> stream = m_packets.GetTransport()->Open(source, SyncTimeoutMs);
    if (!stream) {
        nextSource();
        return false;
    }
    std::uint8_t const record[] = {packet::SyncAll};
    WriteRequest(*stream, record);
    stream->EndMessage();
    if (!stream->ogood())
        OS_LOG(SyncLogContext(), Os::Log::Error, "Bad sync output stream");
    if (!stream->ocommit()) {
        nextSource();
        return false;
    }
    stream->oflush();
    unsigned int count = 0;
    for (;;) {
        if (!stream->ifetch(0)) {
            OS_LOG(SyncLogContext(), Os::Log::Error,
                   "Timed out waiting for sync reply from node " << SourceName(source));
            nextSource();
            return false;
        }
        std::uint8_t marker = 0;
        stream->read(&marker, 1);
        if (stream->igood() && marker != 0) {
            // The connection is closed before the dispatch, which needs nothing more from it.
            stream.reset();
            OS_LOG(SyncLogContext(), Os::Log::Debug,
                   "Sync with node " << SourceName(source) << " successful, " << count << " objects synced");
            m_store.DispatchObjects(true, -1);
            // Set after the dispatch has returned, so whoever sees IsSynchronized() true does not
            // run ahead of it.
            m_synchronised.store(true);
            return true;
        }
        // A record follows the marker 0; a stream that failed on the marker
        // fails here too.
        std::uint8_t control = 0;
        // EmitObject puts this byte before the object, and ProcessObjData expects the data after
        // it. It has to be read off here, though its value is not used.
        stream->read(&control, 1);
        if (!stream->igood()) {
            OS_LOG(SyncLogContext(), Os::Log::Error, "Malformed sync reply from node " << SourceName(source));
            nextSource();
            return false;
        }
        m_store.ProcessObjData(source, *stream, cloud::Object::ReceivedDirect | cloud::Object::Posted);
        // Unreadable data: the same node is asked again.
        if (!stream->igood())
            return false;
        // Drops whatever the record left unread, so that the next fetch starts at a message of its
        // own.
        stream->iflush();
        stream->oflush();
        stream->BeginMessage();
        // The other node sends no further object before this byte arrives. Without it, its ifetch
        // would time out and it would give up with no end marker.
        WriteByte(*stream, 1);
        stream->EndMessage();
        if (!stream->ocommit()) {
            OS_LOG(SyncLogContext(), Os::Log::Error, "Sync reply ack send failure to node " << SourceName(source));
            nextSource();
            return false;
        }
        stream->oflush();
        ++count;
    }
}

// Only the blocking form changes the synchronised state or reports failure, which it does by
// throwing. The nonblocking form returns once the request is handed over, and the objects come
// later by the normal path.
void Synchronisation::RequestAll(bool blocking)
{
    Gut::Guid source;
    if (!m_membership.NextRRNode(source, nullptr)) {
        // With no ready node to ask there is nothing to fetch, so this node counts as synchronised
        // with what it has. Otherwise the first node of a cloud could never get past this step.
        if (blocking)
            m_synchronised.store(true);
        return;
    }
    if (!blocking) {
        OS_LOG(SyncLogContext(), Os::Log::Debug,
               "Requesting nonblocking sync of cloud state from node " << SourceName(source));
        SendSyncAll(source);
        return;
    }
    bool more = true;
    // Ends at the first success, after SyncAttempts failures, or as soon as no other node is left.
    // If the first source cannot be opened and there is no next one, that is a single attempt.
    for (unsigned int attempt = 1; attempt <= SyncAttempts && more; ++attempt)
        if (SyncAllFrom(source, attempt, more))
            return;
    OS_LOG(SyncLogContext(), Os::Log::Error, "Sync failed");
    // The state change needs an application object, but the exception is thrown with or without
    // one. A failed blocking call therefore never returns normally, and m_synchronised keeps its
    // earlier value.
    if (GutApplication::Get())
        Os::ChangeState(RestartStage);
    throw qor::reinit_now(L"runtime exception");
}

bool Synchronisation::RequestLost(Gut::Guid const& source)
{
    // Only a ready member answers; one that is not has sent its objects to
    // nobody yet, or its own go when it leaves.
    Membership::NodeTable const nodes = m_membership.Nodes();
    // `nodes` is a local table, so the iterator stays valid even if the membership changes
    // meanwhile.
    auto const member = nodes.find(source);
    if (member == nodes.end() || m_membership.NodeState(member->second) != 2)
        return false;
    OS_LOG(SyncLogContext(), Os::Log::Information,
           "Requesting the objects of node " << SourceName(source) << " again after a packet of it was lost");
    SendSyncAll(source);
    return true;
}

// Sends the bare record type. The receiver handles it in the branch of ProcessSyncAll without
// ReplyDirect, which queues all its objects and writes no answer to this node.
void Synchronisation::SendSyncAll(Gut::Guid const& source)
{
    PacketBatch builder(m_packets, &m_membership);
    WriteByte(static_cast<Net::Stream&>(builder.Pkt(ReliableTCP, 0, &source, nullptr, -1)), packet::SyncAll);
}

// Unlike RequestAll, a failure is only logged: nothing is thrown and the caller gets no result.
// Each failed attempt, whatever its cause, moves on to another node.
void Synchronisation::RequestGroup(GroupId group, bool blocking)
{
    Gut::Guid source;
    if (!m_membership.NextRRNode(source, nullptr) || !source.IsValid())
        return;
    if (!blocking) {
        OS_LOG(GroupLogContext(), Os::Log::Debug,
               "Group (" << group << ") sending SyncGroup request to (" << SourceName(source) << ")");
        PacketBatch builder(m_packets, &m_membership);
        std::uint8_t record[packet::GroupRecordSize];
        packet::Encode(record, packet::GroupRecord{packet::SyncGroup, group});
        builder.Pkt(ReliableTCP, 0, &source, nullptr, -1).write(record, sizeof record);
        return;
    }
    bool done = false;
    for (unsigned int attempt = 1; attempt <= SyncAttempts && !done; ++attempt) {
        OS_LOG(ActivityLogContext(), Os::Log::Debug,
               "Syncing group (" << group << ") from " << SourceName(source) << " attempt (" << attempt << ")");
        std::unique_ptr<Net::Stream> stream = m_packets.GetTransport()->Open(source, GroupSyncTimeoutMs);
        if (stream) {
            std::uint8_t record[packet::GroupRecordSize];
            packet::Encode(record, packet::GroupRecord{packet::SyncGroup, group});
            WriteRequest(*stream, record);
            stream->EndMessage();
            OS_LOG(ActivityLogContext(), Os::Log::Debug,
                   "Sending SyncGroup+ReplyDirect request to (" << SourceName(source) << ") attempt (" << attempt
                                                                << ")");
        }
        // A connection that did not open and a request that did not go out both skip the reading
        // and reach the change of node below with `done` still false.
        if (stream && stream->ocommit()) {
            unsigned int count = 0;
            // No acks here: ProcessSyncGroup sends its messages one after another, and this loop
            // only reads. Leaving it by a failed fetch or an unreadable marker keeps `done` false,
            // so an answer without its end marker counts as a failure.
            while (stream->ifetch(0)) {
                std::uint8_t marker = 0;
                stream->read(&marker, 1);
                if (!stream->igood())
                    break;
                if (marker != 0) {
                    OS_LOG(ActivityLogContext(), Os::Log::Debug,
                           "Group (" << group << ") sync'd " << count << " objects from (" << SourceName(source)
                                     << ")");
                    done = true;
                    break;
                }
                std::uint8_t control = 0;
                stream->read(&control, 1);
                m_store.ProcessObjData(source, *stream, cloud::Object::ReceivedDirect | cloud::Object::Posted);
                stream->iflush();
                ++count;
            }
        }
        if (done)
            break;
        OS_LOG(ActivityLogContext(), Os::Log::Warning,
               "Node failure detected (" << SourceName(source) << ") , trying another node.");
        Gut::Guid next;
        bool const another = m_membership.NextRRNode(next, &source);
        // The fifth failure ends the loop even if another node is ready, and a missing next node
        // ends it earlier. On attempt 2 with another node ready, `source` becomes that node and
        // attempt 3 asks it.
        if (attempt == SyncAttempts || !another) {
            OS_LOG(ActivityLogContext(), Os::Log::Warning, "Group (" << group << ") sync failed!");
            break;
        }
        source = next;
    }
    // Runs after a failure too, so objects that came in before an answer broke off are still
    // dispatched.
    m_store.DispatchObjects(true, -1);
}

// Makes a single attempt with one node and no retry. On any failure it returns silently and
// dispatches nothing.
void Synchronisation::RequestObject(Guid const& id, bool blocking)
{
    Gut::Guid source;
    if (!m_membership.NextRRNode(source, nullptr) || !source.IsValid())
        return;
    if (!blocking) {
        PacketBatch builder(m_packets, &m_membership);
        std::uint8_t record[packet::ObjectRecordSize];
        packet::Encode(record, packet::ObjectRecord{packet::SyncObj, id});
        builder.Pkt(ReliableTCP, 0, &source, nullptr, -1).write(record, sizeof record);
        return;
    }
    std::unique_ptr<Net::Stream> stream = m_packets.GetTransport()->Open(source, GroupSyncTimeoutMs);
    if (!stream)
        return;
    std::uint8_t record[packet::ObjectRecordSize];
    packet::Encode(record, packet::ObjectRecord{packet::SyncObj, id});
    WriteRequest(*stream, record);
    stream->EndMessage();
    // A node without an entry for `id` writes no answer at all, so in that case the call returns
    // when ifetch gives up.
    if (!stream->ocommit() || !stream->ifetch(0))
        return;
    std::uint8_t live = 0;
    stream->read(&live, 1);
    // The marker has the opposite sense here: 0 stands for a deleted object and nothing follows
    // it, while in the answers for all objects or a group 0 announces a record. A deletion learned
    // this way changes nothing in the local store.
    if (!stream->igood() || live == 0)
        return;
    std::uint8_t control = 0;
    stream->read(&control, 1);
    m_store.ProcessObjData(source, *stream, cloud::Object::ReceivedDirect | cloud::Object::Posted);
    m_store.DispatchObjects(false, -1);
    OS_LOG(ObjectLogContext(), Os::Log::Debug, "Object ID " << id << " synced from " << SourceName(source));
}

// With ReplyDirect the connection carries the whole exchange that SyncAllFrom reads. Without it
// the objects are only queued, and the client's next pass has to send them.
void Synchronisation::ProcessSyncAll(Gut::Guid const& sender, packet::Header const& header, Net::Stream& stream)
{
    // A node that is not ready stays silent rather than sending an end marker, which the requester
    // would take for a complete, empty cloud. The requester's fetch fails and it turns to another
    // node.
    if (!m_client.IsReady())
        return;
    stream.SetTimeout(SyncTimeoutMs);
    if (!(header.flags & packet::ReplyDirect)) {
        m_store.QueueAll();
        m_client.Wake();
        return;
    }
    // The shared pointers keep the objects alive during the slow exchange. Objects that join the
    // store after this call are not part of the answer.
    std::vector<std::shared_ptr<cloud::Object>> const objects = m_store.LiveObjects();
    OS_LOG(SyncLogContext(), Os::Log::Debug, "Syncing " << objects.size() << " objects with " << SourceName(sender));
    for (std::shared_ptr<cloud::Object> const& object : objects) {
        // Clears both directions, so neither the previous object nor its ack is left when the next
        // message begins.
        stream.ioflush();
        stream.BeginMessage();
        WriteByte(stream, 0);
        m_store.EmitObject(stream, *object, nullptr);
        stream.EndMessage();
        if (!stream.ocommit()) {
            OS_LOG(SyncLogContext(), Os::Log::Error, "Sync send failure to " << SourceName(sender));
            // Returning without the end marker is what tells the requester that the answer is
            // incomplete.
            return;
        }
        if (!stream.ifetch(0)) {
            OS_LOG(SyncLogContext(), Os::Log::Error, "Sync ack response timed out from " << SourceName(sender));
            return;
        }
        if (stream.isize() != 1)
            OS_LOG(SyncLogContext(), Os::Log::Error, "Sync ack size mismatch from " << SourceName(sender));
        // The arrival of the ack is what lets the loop go on. Its value is not examined, and a
        // size other than 1 is only logged.
        std::uint8_t ack = 0;
        stream.read(&ack, 1);
    }
    stream.oflush();
    stream.BeginMessage();
    // The end marker. With no live objects it is the whole answer, and the requester finishes
    // successfully with a count of 0.
    WriteByte(stream, 1);
    stream.EndMessage();
    stream.ocommit();
}

void Synchronisation::ProcessSyncGroup(packet::Header const& header, Net::Stream& stream)
{
    packet::GroupRecord record;
    if (!packet::Read(stream, packet::SyncGroup, record))
        return;
    GroupId const id = record.group;
    if (!(header.flags & packet::ReplyDirect)) {
        m_store.QueueGroup(id);
        m_client.Wake();
        return;
    }
    // The same marker scheme as in ProcessSyncAll but without acks, so the answer must not wait
    // for the requester between objects. An empty group is answered by the end marker alone.
    std::vector<std::shared_ptr<cloud::Object>> const objects = m_store.LiveMembers(id);
    for (std::shared_ptr<cloud::Object> const& object : objects) {
        stream.oflush();
        stream.BeginMessage();
        WriteByte(stream, 0);
        m_store.EmitObject(stream, *object, nullptr);
        stream.EndMessage();
        stream.ocommit();
    }
    stream.oflush();
    stream.BeginMessage();
    WriteByte(stream, 1);
    stream.EndMessage();
    stream.ocommit();
}

// Answers on the connection whatever the header's flags say, with the group's time and no marker
// before it.
void Synchronisation::ProcessSyncGroupMetrics(Gut::Guid const& sender, packet::Header const&, Net::Stream& stream)
{
    packet::GroupRecord record;
    if (!packet::Read(stream, packet::SyncGroupMetrics, record)) {
        OS_LOG(GroupLogContext(), Os::Log::Error, "Malformed SyncGroupMetrics from " << SourceName(sender));
        return;
    }
    GroupId const id = record.group;
    OS_LOG(GroupLogContext(), Os::Log::Debug,
           "Processing group metrics for group ID " << id << " from " << SourceName(sender));
    stream.oflush();
    stream.BeginMessage();
    stream << m_store.GroupTime(id);
    stream.EndMessage();
    stream.ocommit();
}

void Synchronisation::ProcessSyncObj(Gut::Guid const& sender, packet::Header const& header, Net::Stream& stream)
{
    packet::ObjectRecord record;
    if (!packet::Read(stream, packet::SyncObj, record))
        return;
    Guid const& id = record.id;
    OS_LOG(ObjectLogContext(), Os::Log::Debug, "Processing sync of object ID " << id << " from " << SourceName(sender));
    if (!(header.flags & packet::ReplyDirect)) {
        // A wake is needed only when QueueObject reports that it queued something.
        if (m_store.QueueObject(id))
            m_client.Wake();
        return;
    }
    // The object is written while the table lock is held, where the group and full answers work
    // from a list taken beforehand.
    AnswerEntry(m_store, id, stream, [&](cloud::Object& object) { m_store.EmitObject(stream, object, nullptr); });
}

void Synchronisation::ProcessSyncObjMetrics(packet::Header const&, Net::Stream& stream)
{
    packet::ObjectRecord record;
    if (!packet::Read(stream, packet::SyncObjMetrics, record))
        return;
    Guid const& id = record.id;
    // A live entry is answered by 1 and its time, a deleted one by 0 alone.
    AnswerEntry(m_store, id, stream, [&](cloud::Object& object) { stream << object.time; });
}

} // namespace cloud
