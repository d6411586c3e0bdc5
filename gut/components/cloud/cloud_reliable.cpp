/*
 * Makes multicast datagrams recoverable. SendReliable keeps a copy of the packet in m_out, from
 * which it is sent again when nobody acknowledges it or a receiver asks for it. Receive records
 * arriving datagrams in m_in, which drops duplicates, delays acknowledgements and notes packets
 * that were missed. The timed work waits in queues of times and ids, and AckAndNack, called again
 * after at most the pause in m_nextPassMs, carries out what is due. m_packetLock guards the client
 * and m_lock the tables and queues; where both are held, m_packetLock is taken first.
 */
#include "cloud/cloud_reliable.h"

#include "cloud/cloud_log.h"

#include "system/os/oslock.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/random.h"
#include "zubnet/framework/zubnet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace cloud {

namespace {

// a lies before b, across the wrap.
bool Before(Os::TimeMs a, Os::TimeMs b)
{
    return a < b;
}

Os::TimeMs Plus(Os::TimeMs time, std::uint32_t ms)
{
    return Os::TimeMs(ms + time);
}

// Shortens `pause` to reach the first pass after `at`: a record acts once its
// time lies before the pass's.
void Sooner(unsigned int& pause, Os::TimeMs now, Os::TimeMs at)
{
    // With now 1000 and at 1040 the wait is 41, the first millisecond that lies after at. A time
    // already reached gives 1 and not 0, so the thread still pauses between passes.
    std::uint32_t const wait = Before(now, at) ? static_cast<std::uint32_t>(at - now) + 1 : 1;
    if (wait < pause)
        pause = wait;
}

// The size classes of kept packets' blocks: one short message, a few, a
// whole datagram.
constexpr std::uint32_t SmallKept = 128;
constexpr std::uint32_t MediumKept = 512;

// Copies the bytes into a block of the smallest class that holds them: 128 bytes take a small
// block, 129 a medium one. The largest class holds Datagram::Capacity bytes, which is the most
// that may be passed. The caller owns the block and returns it with Unkeep.
std::uint8_t* Keep(std::span<std::uint8_t const> bytes)
{
    void* const block = bytes.size() <= SmallKept    ? qor::SizePool<SmallKept>().New()
                        : bytes.size() <= MediumKept ? qor::SizePool<MediumKept>().New()
                                                     : qor::SizePool<Datagram::Capacity>().New();
    // An empty span may have a null data pointer, which memcpy must not be given even for no
    // bytes.
    if (!bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    return static_cast<std::uint8_t*>(block);
}

// The size must be the one Keep was given, since it alone tells which pool the block came from.
void Unkeep(std::uint8_t* block, std::uint32_t size)
{
    if (!block)
        return;
    if (size <= SmallKept)
        qor::SizePool<SmallKept>().Delete(block);
    else if (size <= MediumKept)
        qor::SizePool<MediumKept>().Delete(block);
    else
        qor::SizePool<Datagram::Capacity>().Delete(block);
}

} // namespace

// Overwrites four bytes already in the stream, so the packet can be written first and get its time
// just before it leaves.
void ReliableMulticast::Timestamp(qor::ostream& stream, Os::TimeMs time, std::uint32_t position)
{
    std::uint8_t bytes[4];
    packet::StampTime(bytes, time);
    stream.replace(position, bytes, 4);
}

void ReliableMulticast::GenId(Guid& id, Gut::Guid const& node, unsigned int counter)
{
    // The counter fills the low 20 bits, the node type the next five and the node index the bits
    // from 25 up. Index 3, type 2 and counter 5 give 0x06200005. With the counter bits cleared,
    // the same id serves as the key of a sender's track.
    std::uint32_t const nodeBits = (node.GetNodeIndex() << 25) | ((node.GetNodeType() & 0x1F) << 20);
    id = Guid(node.GetDeviceId(), nodeBits | (counter & CounterMask));
}

ReliableMulticast::~ReliableMulticast()
{
    Stop();
}

void ReliableMulticast::Start(Transport& transport, std::uint16_t messageType, Client& client, std::int32_t seed)
{
    // Ends an earlier run first, with its client and its records. Stop takes m_packetLock itself,
    // so it has to come before the lock below.
    Stop();
    Os::WriteKey packets(m_packetLock);
    m_transport = &transport;
    m_messageType = messageType;
    // The counters are raised before use, so the first id of either kind carries seed + 1, cut to
    // the sequence bits.
    m_packetCounter.store(seed);
    m_untrackedCounter.store(seed);
    m_client = &client;
}

void ReliableMulticast::Stop()
{
    // Receive and the reports of lost senders hold this lock for reading while they call the
    // client. Once it is held for writing, no such call is running, and later ones find no client.
    // The transport stays set, so Self and Now go on using it.
    Os::WriteKey packets(m_packetLock);
    m_client = nullptr;
    ClearTables();
}

Gut::Guid const& ReliableMulticast::Self() const
{
    return m_transport ? m_transport->Self() : ZubNet::GetGuid();
}

Os::TimeMs ReliableMulticast::Now() const
{
    // Before the first Start there is no clock, and the time is 0.
    return m_transport ? m_transport->Time().Stamp() : Os::TimeMs(0);
}

Guid ReliableMulticast::NewPacketId(bool tracked)
{
    Guid id;
    // Acknowledgements and other untracked packets count on a counter of their own and carry
    // UntrackedIdBit. If they drew from the tracked one, each would look like a skipped packet to
    // a receiver that missed it, and be asked for though no copy is kept.
    if (tracked)
        GenId(id, Self(), static_cast<unsigned int>(m_packetCounter.fetch_add(1) + 1) & SequenceMask);
    else
        GenId(id, Self(),
              UntrackedIdBit | (static_cast<unsigned int>(m_untrackedCounter.fetch_add(1) + 1) & SequenceMask));
    return id;
}

void ReliableMulticast::Receive(Net::Stream& stream, Gut::Guid const& sender)
{
    Os::ReadKey packets(m_packetLock);
    if (!m_client)
        return;
    bool const own = sender == Self();
    packet::Header header;
    if (!packet::ReadHeader(stream, header))
        return;
    Os::TimeMs const now = Now();
    // A multicast can come back to the node that sent it; its own packets need neither a record
    // nor an answer.
    if (own)
        return;
    // Tested before Receipt, so that a stale packet leaves no record and does not move its
    // sender's track.
    if ((header.flags & packet::Timed) && packet::IsStale(header.time, now)) {
        OS_LOG(ZubCloudLogContext(), Os::Log::Debug,
               "Dropping stale packet from (" << sender.GetTextName(true).c_str() << ") id (" << header.id << ") now ("
                                              << now << ") packet time (" << header.time << ") diff ("
                                              << (now - header.time) << "ms)");
        return;
    }
    // Acknowledgements pass through here too, under their own ids, so a second copy of one is
    // dropped like that of any other datagram. A packet that came by connection gets no record.
    if ((header.flags & packet::Datagram) && !Receipt(sender, header, now))
        return;
    if (header.flags & (packet::Ack | packet::AckAck | packet::Nack)) {
        Guid concerned;
        concerned.load(stream);
        if (!stream.igood())
            return;
        // From here the header's id is that of the packet spoken of, while its time stays that of
        // the acknowledgement. The two handlers compare that time with the packet's own.
        header.id = concerned;
        if (header.flags & (packet::Ack | packet::AckAck))
            ProcessAck(header, stream);
        else
            ProcessNack(header);
    } else {
        m_client->HandlePacket(sender, header, stream);
    }
    // The processing thread takes up what came at once instead of at its
    // next round.
    m_client->Wake();
}

namespace {

template <class Table>
auto CopyOf(Table const& table, Guid const& id)
{
    auto const found = table.find(id);
    using Record = typename Table::mapped_type;
    // The result is a copy, so the caller can read it after m_lock is released and the record is
    // gone.
    return found == table.end() ? std::optional<Record>() : std::optional<Record>(found->second);
}

} // namespace

std::optional<ReliableMulticast::InAckPacket> ReliableMulticast::In(Guid const& id) const
{
    Os::Key hold(m_lock);
    return CopyOf(m_in, id);
}

std::optional<ReliableMulticast::OutAckPacket> ReliableMulticast::Out(Guid const& id) const
{
    Os::Key hold(m_lock);
    // The copy's bytes still point to the block that the table's record owns, which RemoveOut
    // gives back.
    return CopyOf(m_out, id);
}

ReliableMulticast::InAckPacket* ReliableMulticast::AckIn(Guid const& id, bool create)
{
    // The caller holds m_lock for as long as it uses the pointer, as a pass may remove the record
    // once the lock is free.
    auto const found = m_in.find(id);
    if (found != m_in.end())
        return &found->second;
    if (!create)
        return nullptr;
    InAckPacket& record = m_in.try_emplace(id).first->second;
    record.id = id;
    return &record;
}

ReliableMulticast::OutAckPacket* ReliableMulticast::AckOut(Guid const& id)
{
    auto const found = m_out.find(id);
    return found == m_out.end() ? nullptr : &found->second;
}

void ReliableMulticast::RemoveIn(InTable::iterator position)
{
    m_in.erase(position);
}

void ReliableMulticast::RemoveOut(OutTable::iterator position)
{
    // The record does not free its block itself, so whatever leaves m_out has to leave through
    // here.
    Unkeep(position->second.bytes, position->second.size);
    m_out.erase(position);
}

void ReliableMulticast::ClearTables()
{
    Os::Key hold(m_lock);
    // Emptied one by one, because a plain clear would lose the kept blocks.
    while (!m_out.empty())
        RemoveOut(m_out.begin());
    while (!m_in.empty())
        RemoveIn(m_in.begin());
    m_tracks.clear();
    m_outActions = DueQueue();
    m_outExpiries = DueQueue();
    m_inActions = DueQueue();
    m_inExpiries = DueQueue();
    m_waitingNacks.clear();
    m_nacksInInterval.clear();
    m_lostReported.clear();
    // Without a newest packet, the next one sent counts as the opening of a run.
    m_newestOut.SetInvalid();
    m_dueAcks.store(0);
}

void ReliableMulticast::SendReliable(Datagram& datagram, Guid const& id, std::uint32_t timePosition)
{
    Os::TimeMs const now = Now();
    // Stamped before the copy is made, so that the kept bytes carry the same time as record.sent.
    // The copy also frees the caller to reuse the datagram.
    Timestamp(datagram, now, timePosition);
    OutAckPacket record;
    record.bytes = Keep(datagram.Bytes());
    record.size = static_cast<std::uint32_t>(datagram.Bytes().size());
    record.id = id;
    record.timePosition = timePosition;
    record.first = now;
    record.sent = now;
    record.expiry = Plus(now, KeepMs);
    // Registered before it leaves, so that an acknowledgement racing back
    // finds the record.
    Os::Key hold(m_lock);
    // A receiver drops a sender's track after KeepMs without a packet, and then cannot see a gap
    // in front of the next id. The first packet after such a silence, less a margin, is therefore
    // marked, and PassOut announces it even when newer packets have followed.
    record.opensRun = !m_newestOut.IsValid() || !Before(now, Plus(m_newestOutTime, KeepMs - RunMarginMs));
    // Ids grow from one packet to the next, so a new record mostly goes
    // last without a search.
    OutTable::iterator position;
    if (m_out.empty() || m_out.rbegin()->first < id) {
        position = m_out.emplace_hint(m_out.end(), id, record);
    } else {
        // The 20-bit counter has come round within the record's life: the
        // older packet can no longer be asked for by its id.
        auto const found = m_out.find(id);
        if (found != m_out.end())
            RemoveOut(found);
        position = m_out.emplace(id, record).first;
    }
    m_newestOut = id;
    m_newestOutTime = now;
    List(position->second);
    if (m_transport)
        m_transport->SendToGroup(datagram.Bytes());
}

bool ReliableMulticast::SendUnreliable(Datagram& datagram, std::uint32_t timePosition)
{
    // No copy is kept, so the packet cannot be sent again, and a request for it finds nothing.
    Timestamp(datagram, Now(), timePosition);
    return m_transport && m_transport->SendToGroup(datagram.Bytes());
}

bool ReliableMulticast::Receipt(Gut::Guid const& sender, packet::Header const& header, Os::TimeMs now)
{
    Os::Key hold(m_lock);
    // The record may exist already without the packet having come: MarkMissing made it when an
    // acknowledgement or a later id showed the packet to be missing.
    InAckPacket* const record = AckIn(header.id, true);
    if (record->flags & InAckPacket::Received) {
        OS_LOG(ZubCloudLogContext(), Os::Log::Debug,
               "Dropping duplicate packet from (" << sender.GetTextName(true).c_str() << ") id (" << header.id
                                                  << ") now (" << now << ") packet time (" << header.time << ") diff ("
                                                  << (now - header.time) << "ms)");
        return false;
    }
    record->source = sender;
    // Done means that this node owes no acknowledgement. The record then stays just to recognise
    // duplicates.
    if (!(header.flags & packet::AckRequested))
        record->flags |= InAckPacket::Done;
    bool const recovered = (record->flags & InAckPacket::Missing) != 0;
    if (recovered) {
        // Known only from the break in the ids, nobody is known to have
        // acknowledged it: this node does.
        if ((record->flags & InAckPacket::Gap) && (header.flags & packet::AckRequested))
            record->flags &= ~InAckPacket::Done;
        record->flags &= ~(InAckPacket::Missing | InAckPacket::Gap);
        OS_LOG(ActivityLogContext(), Os::Log::Debug,
               "Received missed packet (got ack first) from (" << sender.GetTextName(true).c_str() << ") id ("
                                                               << header.id << ")");
        // Balances the IncAck of MarkMissing. If an acknowledgement is now owed, it is counted
        // afresh below.
        DecAck();
    }
    if (record->flags & InAckPacket::Done) {
        record->deadline = Plus(now, KeepMs);
    } else {
        record->nackCount = 0;
        // The random delay, from 0 to AckDelayMs - 1, spreads the receivers' answers. The first to
        // answer is heard by the others, whose ProcessAck then cancels their own, so one
        // acknowledgement can serve a whole group.
        record->deadline = Plus(Now(), static_cast<std::uint32_t>(qor::random() % AckDelayMs));
        IncAck();
    }
    record->flags |= InAckPacket::Received;
    record->packetTime = header.time;
    List(*record);
    TrackIds(sender, header.id, recovered, now);
    return true;
}

// Finds lost packets from breaks in a sender's ids. With 8 expected next and 11 arriving, 8, 9 and
// 10 are marked missing and 12 is expected. The caller holds m_lock, and the arrived packet has
// its own record already.
void ReliableMulticast::TrackIds(Gut::Guid const& sender, Guid const& id, bool recovered, Os::TimeMs now)
{
    if (id.Serial() & UntrackedIdBit)
        return;
    std::uint32_t const counter = id.Serial() & SequenceMask;
    std::uint32_t const nodeBits = id.Serial() & ~CounterMask;
    auto const [position, fresh] = m_tracks.try_emplace(Guid(id.Node(), nodeBits));
    IdTrack& track = position->second;
    track.seen = now;
    // The first id heard from a sender tells nothing of those before it. They are marked later, by
    // MarkMissingBeforeStart, if an acknowledgement shows that the run began earlier.
    if (fresh) {
        track.start = counter;
        track.next = (counter + 1) & SequenceMask;
        return;
    }
    // The masked difference counts forward across the wrap: with SequenceMask expected and 1
    // arriving it is 2, for the ids SequenceMask and 0. A result in the upper half of the range
    // means that the id lies behind.
    std::uint32_t const ahead = (counter - track.next) & SequenceMask;
    if (ahead <= SequenceMask / 2) {
        // Ids further back than a sender keeps cannot be had again.
        std::uint32_t const asked = std::min(ahead, MaxGapIds);
        for (std::uint32_t skipped = (counter - asked) & SequenceMask; skipped != counter;
             skipped = (skipped + 1) & SequenceMask) {
            Guid const missing(id.Node(), nodeBits | skipped);
            // Ids in the table arrived, or are asked for already.
            if (!AckIn(missing, false)) {
                OS_LOG(ActivityLogContext(), Os::Log::Debug,
                       "Packet id = (" << missing << ") skipped by (" << sender.GetTextName(true).c_str() << ")");
                MarkMissing(missing, sender, InAckPacket::Gap);
            }
        }
        track.next = (counter + 1) & SequenceMask;
        return;
    }
    // Behind what came already: a copy sent again or overtaken, unless it
    // lies further back than a sender keeps, when the ids are a new run's.
    std::uint32_t const behind = (track.next - counter) & SequenceMask;
    // A recovered packet was asked for by its old id, so being far behind does not make it the
    // start of a new run.
    if (!recovered && behind > MaxGapIds + 1) {
        track.start = counter;
        track.next = (counter + 1) & SequenceMask;
    }
}

void ReliableMulticast::ForgetIds(Gut::Guid const& node)
{
    Guid key;
    // Counter 0 gives the key under which TrackIds files the node. With the track gone, the node's
    // next id starts a new one, and no gap is seen between its old ids and its new.
    GenId(key, node, 0);
    Os::Key hold(m_lock);
    m_tracks.erase(key);
}

void ReliableMulticast::MarkMissingBeforeStart(Guid const& id, Gut::Guid const& sender)
{
    if (id.Serial() & UntrackedIdBit)
        return;
    std::uint32_t const counter = id.Serial() & SequenceMask;
    std::uint32_t const nodeBits = id.Serial() & ~CounterMask;
    auto const track = m_tracks.find(Guid(id.Node(), nodeBits));
    if (track == m_tracks.end())
        return;
    std::uint32_t const start = track->second.start;
    // With a track that started at 10 and an acknowledgement for 7, the distance is 3, and 8 and 9
    // are marked; the caller has marked 7 itself. A distance of 1 leaves nothing between. An id
    // after the start wraps to a large distance and is refused with those too far back.
    std::uint32_t const before = (start - counter) & SequenceMask;
    if (before < 2 || before > MaxGapIds)
        return;
    for (std::uint32_t skipped = (counter + 1) & SequenceMask; skipped != start;
         skipped = (skipped + 1) & SequenceMask) {
        Guid const missing(id.Node(), nodeBits | skipped);
        if (!AckIn(missing, false))
            MarkMissing(missing, sender, InAckPacket::Gap);
    }
}

void ReliableMulticast::MarkMissing(Guid const& id, Gut::Guid const& source, std::uint32_t flags)
{
    // The id must have no record yet, which the callers check first: an existing one would lose
    // its flags and be counted twice.
    InAckPacket* const missing = AckIn(id, true);
    missing->source = source;
    missing->packetTime = 0;
    missing->missedAt = Now();
    // The first request waits FirstNackMs, since a packet that was merely overtaken may still
    // arrive by itself.
    missing->deadline = Plus(missing->missedAt, FirstNackMs);
    // Done is set because nothing is owed for a packet that has not come. Receipt clears it when a
    // packet known just from a gap arrives and asks for an acknowledgement.
    missing->flags = InAckPacket::Done | InAckPacket::Missing | flags;
    missing->nackCount = 0;
    List(*missing);
    IncAck();
}

void ReliableMulticast::SendAckPacket(std::uint8_t flags, Guid const& id, Gut::Guid const& node)
{
    // Built in place: an acknowledgement is the header and one body.
    std::uint8_t bytes[packet::FixedPartSize + packet::AckBodySize];
    std::span<std::uint8_t, sizeof bytes> const all(bytes);
    // The id is untracked and AckRequested is not set, so an acknowledgement is neither
    // acknowledged nor asked for again.
    packet::EncodeStart(all.first<packet::FixedPartSize>(), m_messageType, Self(), NewPacketId(false),
                        flags | packet::Datagram);
    packet::Encode(all.subspan<packet::FixedPartSize>(), packet::AckBody{id, node});
    packet::StampTime(bytes + packet::LanHeaderSize, Now());
    if (m_transport)
        m_transport->SendToGroup(bytes);
}

void ReliableMulticast::SendAck(InAckPacket const& record)
{
    OS_LOG(ActivityLogContext(), Os::Log::Debug,
           "Acking packet id = (" << record.id << "), source = (" << record.source.GetTextName(true).c_str() << ")");
    SendAckPacket(packet::Ack, record.id, record.source);
}

void ReliableMulticast::SendNack(InAckPacket const& record)
{
    OS_LOG(ActivityLogContext(), Os::Log::Debug,
           "N-acking packet id = (" << record.id << "), source = (" << record.source.GetTextName(true).c_str() << ")");
    SendAckPacket(packet::Nack, record.id, record.source);
}

void ReliableMulticast::SendAckAck(Guid const& id)
{
    OS_LOG(ActivityLogContext(), Os::Log::Debug, "Acking ack packet id = (" << id << ")");
    // Names this node as the source, so that a receiver without the packet knows whose it is and
    // whom to report if it cannot be had.
    SendAckPacket(packet::AckAck, id, Self());
}

void ReliableMulticast::Resend(OutAckPacket& record, Os::TimeMs now)
{
    // The copy keeps its id and gets a new time. Receivers that have the packet drop it as a
    // duplicate, the others do not find it stale, and ProcessNack can tell requests made before
    // this copy from those made after.
    record.sent = now;
    if (record.timePosition + 4 <= record.size)
        packet::StampTime(record.bytes + record.timePosition, now);
    if (m_transport)
        m_transport->SendToGroup({record.bytes, record.size});
}

void ReliableMulticast::AckAndNack()
{
    std::vector<Gut::Guid> lost;
    Os::TimeMs const now = Now();
    {
        // m_lock is released before the client hears of lost senders. Taking m_packetLock while
        // still holding it would reverse the order of Receive and Stop, and the threads could
        // block each other.
        Os::Key hold(m_lock);
        Pass(lost, now);
    }
    if (lost.empty())
        return;
    Os::ReadKey packets(m_packetLock);
    for (Gut::Guid const& source : lost)
        if (m_client && m_client->Lost(source)) {
            // Noted just when the client returns true; otherwise the next packet given up from
            // this sender reports it again.
            Os::Key hold(m_lock);
            m_lostReported[source] = now;
        }
}

void ReliableMulticast::GiveUp(InTable::iterator position, std::vector<Gut::Guid>& lost, Os::TimeMs now)
{
    InAckPacket const& record = position->second;
    OS_LOG(ActivityLogContext(), Os::Log::Warning,
           "Giving up missed packet id = (" << record.id << ") from (" << record.source.GetTextName(true).c_str()
                                            << ") after " << record.nackCount << " N-acks");
    // A sender is reported once per KeepMs and once per pass, however many of its packets are
    // given up.
    auto const reported = m_lostReported.find(record.source);
    bool const recent = reported != m_lostReported.end() && !Before(Plus(reported->second, KeepMs), now);
    if (!recent && std::find(lost.begin(), lost.end(), record.source) == lost.end())
        lost.push_back(record.source);
    // Balances the IncAck of MarkMissing. The record is removed last, since the reference above
    // ends with it.
    DecAck();
    RemoveIn(position);
}

namespace {

// Lists a record's next time in a queue, unless it is listed no later there.
template <class Queue>
void ListAt(Queue& queue, Guid const& id, std::optional<Os::TimeMs> at, Os::TimeMs& listed, bool& isListed)
{
    // A time moved later keeps its earlier entry. When that comes up, the pass finds the record
    // not yet due and lists it again.
    if (!at || (isListed && !Before(*at, listed)))
        return;
    // When the time moves earlier, the old entry stays in the queue as well. TakeDue tells it by
    // its time, which no longer matches the listing.
    queue.push({*at, id});
    listed = *at;
    isListed = true;
}

} // namespace

void ReliableMulticast::List(OutAckPacket& record)
{
    // An unacknowledged packet waits for its next resend. An acknowledged one waits for an
    // announcement if it is the newest or opens a run. Any other has no action and waits for its
    // expiry alone.
    std::optional<Os::TimeMs> action;
    if (!record.acknowledged && record.resends < MaxResends)
        action = Plus(record.sent, ResendIntervalMs(record.resends));
    else if (record.acknowledged && (record.id == m_newestOut || record.opensRun) && record.announced < MaxResends)
        action = Plus(record.first, AnnounceAtMs(record.announced));
    ListAt(m_outActions, record.id, action, record.listing.action, record.listing.actionListed);
    ListAt(m_outExpiries, record.id, record.expiry, record.listing.expiry, record.listing.expiryListed);
}

void ReliableMulticast::List(InAckPacket& record)
{
    // Acknowledged or asked-for records only wait to drop their duplicates.
    bool const acts = !(record.flags & InAckPacket::Done) || (record.flags & InAckPacket::Missing);
    if (acts)
        ListAt(m_inActions, record.id, record.deadline, record.listing.action, record.listing.actionListed);
    else
        ListAt(m_inExpiries, record.id, record.deadline, record.listing.expiry, record.listing.expiryListed);
}

template <class Table>
void ReliableMulticast::TakeDue(DueQueue& queue, bool atTime, bool action, Table& table, Os::TimeMs now)
{
    while (!queue.empty()) {
        Due const& top = queue.top();
        // An entry for 500 is taken at 500 with atTime, and from 501 without. This has to agree
        // with the tests in PassOut and PassIn, or a record would be taken up before it can act
        // and be listed again for nothing.
        if (atTime ? Before(now, top.at) : !Before(top.at, now))
            return;
        auto const found = table.find(top.id);
        if (found != table.end()) {
            Listing& listing = found->second.listing;
            bool& listed = action ? listing.actionListed : listing.expiryListed;
            // Entries that a later listing replaced, or whose record is gone, are dropped here
            // without a pass.
            if (listed && (action ? listing.action : listing.expiry) == top.at) {
                // With its entry gone, the record has to be listable again; PassOut and PassIn do
                // that with List.
                listed = false;
                m_dueIds.push_back(top.id);
            }
        }
        queue.pop();
    }
}

void ReliableMulticast::Pass(std::vector<Gut::Guid>& lost, Os::TimeMs now)
{
    // The longest pause, which the records' next actions shorten. Expiries do not, so an expired
    // record may stay until the next pass.
    unsigned int pause = PassPauseMs;
    if (static_cast<std::uint32_t>(now - m_nackIntervalStart) >= NackIntervalMs) {
        m_nackIntervalStart = now;
        m_nacksInInterval.clear();
    }
    // The due records go in table order, as a scan of the tables took them:
    // the nacks of an interval go to each sender's oldest missing packets.
    m_dueIds.clear();
    TakeDue(m_outActions, true, true, m_out, now);
    TakeDue(m_outExpiries, false, false, m_out, now);
    std::sort(m_dueIds.begin(), m_dueIds.end());
    m_dueIds.erase(std::unique(m_dueIds.begin(), m_dueIds.end()), m_dueIds.end());
    for (Guid const& id : m_dueIds)
        if (auto const position = m_out.find(id); position != m_out.end())
            PassOut(position, now, pause);
    for (auto position = m_tracks.begin(); position != m_tracks.end();) {
        // A sender silent for KeepMs loses its track, and its next id starts a new one.
        if (Before(Plus(position->second.seen, KeepMs), now))
            position = m_tracks.erase(position);
        else
            ++position;
    }
    std::erase_if(m_lostReported, [&](auto const& entry) { return Before(Plus(entry.second, KeepMs), now); });
    m_dueIds.clear();
    // These records left their queue in an earlier pass and were not listed again, so nothing else
    // would bring them back.
    m_dueIds.insert(m_dueIds.end(), m_waitingNacks.begin(), m_waitingNacks.end());
    m_waitingNacks.clear();
    TakeDue(m_inActions, false, true, m_in, now);
    TakeDue(m_inExpiries, false, false, m_in, now);
    std::sort(m_dueIds.begin(), m_dueIds.end());
    // A record may have come from both queues, or from the waiting ones too, and must be passed
    // once.
    m_dueIds.erase(std::unique(m_dueIds.begin(), m_dueIds.end()), m_dueIds.end());
    for (Guid const& id : m_dueIds)
        if (auto const position = m_in.find(id); position != m_in.end())
            PassIn(position, lost, now, pause);
    // The records not due wait no longer than their next actions.
    if (!m_outActions.empty())
        Sooner(pause, now, m_outActions.top().at);
    if (!m_inActions.empty())
        Sooner(pause, now, m_inActions.top().at);
    m_nextPassMs.store(pause);
}

void ReliableMulticast::PassOut(OutTable::iterator position, Os::TimeMs now, unsigned int& pause)
{
    OutAckPacket& record = position->second;
    if (Before(record.expiry, now)) {
        OS_LOG(ActivityLogContext(), Os::Log::Debug,
               "Expiring out packet id = " << record.id << " after " << (now - record.sent) << "ms");
        RemoveOut(position);
        return;
    }
    // Nobody has acknowledged it: the first copy may have been lost at
    // this node's own link, or there is no other receiver to ask for it.
    if (!record.acknowledged && record.resends < MaxResends &&
        !Before(now, Plus(record.sent, ResendIntervalMs(record.resends)))) {
        // Counted before the next interval is worked out, so the wait that follows is the one for
        // the new count.
        ++record.resends;
        Resend(record, now);
    }
    if (!record.acknowledged && record.resends < MaxResends)
        Sooner(pause, now, Plus(record.sent, ResendIntervalMs(record.resends)));
    // A lost packet is noticed from the next id, which the newest packet does not have yet. The
    // announcement names its id, so a receiver without it marks it missing and asks for it.
    if (record.acknowledged && (record.id == m_newestOut || record.opensRun) && record.announced < MaxResends) {
        Os::TimeMs const due = Plus(record.first, AnnounceAtMs(record.announced));
        if (!Before(now, due)) {
            ++record.announced;
            SendAckAck(record.id);
        }
        // The times count from the first sending. After a late pass the next one may have gone by
        // already, and Sooner then brings the following pass after 1 ms.
        if (record.announced < MaxResends)
            Sooner(pause, now, Plus(record.first, AnnounceAtMs(record.announced)));
    }
    List(record);
}

void ReliableMulticast::PassIn(InTable::iterator position, std::vector<Gut::Guid>& lost, Os::TimeMs now,
                               unsigned int& pause)
{
    // A due record is in one of three states: it owes an acknowledgement, it misses its packet, or
    // it has just outlived its use against duplicates and is removed.
    InAckPacket& record = position->second;
    // The deadline was moved later after the record was listed, for instance by another node's
    // acknowledgement.
    if (!Before(record.deadline, now)) {
        if (!(record.flags & InAckPacket::Done) || (record.flags & InAckPacket::Missing))
            Sooner(pause, now, record.deadline);
        List(record);
        return;
    }
    if (!(record.flags & InAckPacket::Done)) {
        SendAck(record);
        record.flags |= InAckPacket::Done;
        // Once acknowledged, the record stays for KeepMs, so that copies sent again are dropped.
        record.deadline = Plus(Now(), KeepMs);
        DecAck();
    } else if (record.flags & InAckPacket::Missing) {
        bool const gap = (record.flags & InAckPacket::Gap) != 0;
        // A packet another node has acknowledged is asked for MaxNacks times. One known from a gap
        // may be kept by nobody and is asked for ever more rarely, so a count would drag on; it
        // gets the time that MaxNacks plain intervals take.
        bool const asking =
            gap ? !Before(Plus(record.missedAt, MaxNacks * NackIntervalMs), now) : record.nackCount < MaxNacks;
        if (!asking) {
            GiveUp(position, lost, now);
            return;
        }
        // The sender's share of this interval is spent: it waits, due
        // still, for the next interval.
        if (!TakeNack(record.id)) {
            Sooner(pause, now, Plus(m_nackIntervalStart, NackIntervalMs));
            // Neither counted as a request nor listed in a queue: the next Pass takes it from
            // here.
            m_waitingNacks.push_back(record.id);
            return;
        }
        ++record.nackCount;
        SendNack(record);
        std::uint32_t delay = NackIntervalMs;
        // From the request numbered GapNacks on, the wait doubles: two intervals, then four, up to
        // 64, but no longer than MaxResendIntervalMs.
        if (gap && record.nackCount >= GapNacks)
            delay = std::min(NackIntervalMs << std::min(record.nackCount - GapNacks + 1, 6), MaxResendIntervalMs);
        record.deadline = Plus(Now(), delay);
    } else {
        RemoveIn(position);
        return;
    }
    if (!(record.flags & InAckPacket::Done) || (record.flags & InAckPacket::Missing))
        Sooner(pause, now, record.deadline);
    List(record);
}

bool ReliableMulticast::TakeNack(Guid const& id)
{
    // The id without its counter stands for the sender, so the limit covers its missing packets
    // together.
    Guid const sender(id.Node(), id.Serial() & ~CounterMask);
    auto found = std::find_if(m_nacksInInterval.begin(), m_nacksInInterval.end(),
                              [&](auto const& entry) { return entry.first == sender; });
    if (found == m_nacksInInterval.end()) {
        m_nacksInInterval.emplace_back(sender, 0);
        found = m_nacksInInterval.end() - 1;
    }
    if (found->second >= NacksPerInterval)
        return false;
    ++found->second;
    return true;
}

void ReliableMulticast::ProcessAck(packet::Header const& header, Net::Stream& stream)
{
    Gut::Guid source;
    stream >> source;
    if (!stream.igood())
        return;
    // An acknowledgement of an acknowledgement names its own sender, not the
    // packet's: a packet whose id this node made is never one it missed.
    bool const fromSelf = source == Self() || IsOwnId(header.id);
    Os::Key hold(m_lock);
    if (OutAckPacket* const out = AckOut(header.id)) {
        // Any acknowledgement shows that the packet reached the cloud.
        out->acknowledged = true;
        // An acknowledgement stamped no later than the last sending answers an earlier copy. It
        // still stops the resends, but does not extend the record's life.
        if (Before(out->sent, header.time)) {
            OS_LOG(ActivityLogContext(), Os::Log::Debug, "Received ack for packet id (" << header.id << ")");
            out->expiry = Plus(Now(), KeepMs);
        } else {
            OS_LOG(ActivityLogContext(), Os::Log::Debug, "Received stale ack for packet id (" << header.id << ")");
        }
        // Acknowledged, it may be due for its announcement sooner than for a resend.
        List(*out);
        return;
    }
    if (fromSelf) {
        OS_LOG(ActivityLogContext(), Os::Log::Debug,
               "Received ack for self originated packet after data was expired! packet id = (" << header.id << ")");
        return;
    }
    if (InAckPacket* const in = AckIn(header.id, false)) {
        // Someone has the packet, so its sender keeps it: ask as long as for
        // any packet another node acknowledged.
        in->flags &= ~InAckPacket::Gap;
        if (Before(in->packetTime, header.time)) {
            OS_LOG(ActivityLogContext(), Os::Log::Debug, "Received ack for packet id = (" << header.id << ")");
            // Another receiver was quicker, and its acknowledgement serves for this node too. The
            // count drops as if this node had sent its own, and the record stays on against
            // duplicates.
            if (!(in->flags & InAckPacket::Done)) {
                in->flags |= InAckPacket::Done;
                DecAck();
                in->deadline = Plus(Now(), KeepMs);
                List(*in);
            }
        }
        return;
    }
    // Another node has the packet, so it exists and is marked without Gap. Those between it and
    // the start of the track are known just from the break, and get the flag.
    MarkMissing(header.id, source, 0);
    MarkMissingBeforeStart(header.id, source);
    OS_LOG(ActivityLogContext(), Os::Log::Debug, "Received ack for MISSING packet id = (" << header.id << ")");
}

void ReliableMulticast::ProcessNack(packet::Header const& header)
{
    Os::Key hold(m_lock);
    if (OutAckPacket* const out = AckOut(header.id)) {
        // One resend answers the requests made before it. With the packet sent at 5000 and
        // requests stamped 5400 and 5410, the first is answered at 5420; the second then lies
        // before the last sending and is dropped.
        if (!Before(header.time, out->sent)) {
            OS_LOG(ActivityLogContext(), Os::Log::Debug,
                   "Received N-ack for packet (src) id (" << header.id << "), resending...");
            Os::TimeMs const now = Now();
            out->expiry = Plus(now, KeepMs);
            Resend(*out, now);
            List(*out);
        } else {
            OS_LOG(ActivityLogContext(), Os::Log::Debug, "Dropping stale N-ack for packet id (" << header.id << ")");
        }
        return;
    }
    if (InAckPacket* const in = AckIn(header.id, false)) {
        OS_LOG(ActivityLogContext(), Os::Log::Debug, "Received N-ack for packet (dst) id (" << header.id << ")");
        // Another node asks for a packet this one has. The copy sent in answer will come here too,
        // so the record is kept for a further KeepMs to drop it, and an acknowledgement still owed
        // is withdrawn.
        if (!(in->flags & InAckPacket::Missing) && Before(in->packetTime, header.time)) {
            if (!(in->flags & InAckPacket::Done)) {
                in->flags |= InAckPacket::Done;
                DecAck();
            }
            in->deadline = Plus(Now(), KeepMs);
            List(*in);
        }
    }
}

bool ReliableMulticast::IsOwnId(Guid const& id) const
{
    Gut::Guid const& self = Self();
    Guid own;
    GenId(own, self, 0);
    // The shift drops the counter and its untracked bit, so ids of both kinds match on device,
    // node index and node type.
    return id.Node() == own.Node() && (id.Serial() >> 20) == (own.Serial() >> 20);
}

void ReliableMulticast::IncAck()
{
    // Counts the records that owe an acknowledgement or miss their packet. Each is uncounted once:
    // when the acknowledgement goes out or is made needless, when the packet comes, or when it is
    // given up. The wake lets the thread shorten a pause chosen before this record existed.
    m_dueAcks.fetch_add(1);
    if (m_client)
        m_client->Wake();
}

void ReliableMulticast::DecAck()
{
    m_dueAcks.fetch_sub(1);
}

} // namespace cloud
