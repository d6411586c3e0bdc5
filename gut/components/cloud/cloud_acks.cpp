/*
 * Makes up for lost packets by acknowledging what arrives, asking for what is missing and sending
 * kept packets again. Receipt, ProcessAck and ProcessNack only update records and their deadlines,
 * apart from the resend a negative acknowledgement triggers; AckAndNack, the periodic pass, acts
 * on the records that have fallen due and works out when the next pass is needed. The tables of
 * incoming and outgoing records are shared under m_ackLock, which the helpers without a lock of
 * their own expect to be held. m_dueAcks counts the incoming records that still owe an
 * acknowledgement or are still missing, so each change of those flags goes with IncAck or DecAck.
 */
#include "cloud/cloud.h"

#include "cloud/cloud_log.h"

#include "system/os/oslock.h"
#include "system/qorlib/random.h"

#include <algorithm>
#include <cstdlib>

namespace cloud {

namespace {

// a lies before b, across the wrap.
bool Before(Os::TimeMs a, Os::TimeMs b)
{
    // Strict: a record due exactly now is not yet past and waits for a later pass.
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
    // The extra millisecond gets past the strict comparison: at now 1000 and a deadline of 1030
    // the wait is 31, so the pass runs at 1031. A time already reached gives 1, never 0.
    std::uint32_t const wait = Before(now, at) ? static_cast<std::uint32_t>(at - now) + 1 : 1;
    if (wait < pause)
        pause = wait;
}

} // namespace

void* Cloud::InAckPacket::operator new(std::size_t size)
{
    // The pool hands out blocks of exactly this type's size, which a larger derived record would
    // overrun.
    Trap( size != sizeof(InAckPacket) );
    return details::Pool<sizeof(InAckPacket)>().New();
}

void Cloud::InAckPacket::operator delete(void* p)
{
    details::Pool<sizeof(InAckPacket)>().Delete(p);
}

void* Cloud::OutAckPacket::operator new(std::size_t size)
{
    Trap( size != sizeof(OutAckPacket) );
    return details::Pool<sizeof(OutAckPacket)>().New();
}

void Cloud::OutAckPacket::operator delete(void* p)
{
    details::Pool<sizeof(OutAckPacket)>().Delete(p);
}

// The table owns the record it returns, which lives until RemoveIn. Without create, an unknown id
// gives null.
Cloud::InAckPacket* Cloud::AckIn(Guid const& id, bool create)
{
    auto const found = m_in.find(id);
    if (found != m_in.end())
        return found->second;
    if (!create)
        return nullptr;
    InAckPacket* const record = new InAckPacket();
    record->id = id;
    m_in.emplace(id, record);
    return record;
}

Cloud::OutAckPacket* Cloud::AckOut(Guid const& id)
{
    auto const found = m_out.find(id);
    return found == m_out.end() ? nullptr : found->second;
}

// Invalidates the position, so loops step on with position++ in the call itself.
void Cloud::RemoveIn(InTable::iterator position)
{
    delete position->second;
    m_in.erase(position);
}

void Cloud::RemoveOut(OutTable::iterator position)
{
    // The record owns its stream from RegisterOut on.
    delete position->second->stream;
    delete position->second;
    m_out.erase(position);
}

void Cloud::ClearTables()
{
    Os::Key hold(m_ackLock);
    while (!m_out.empty())
        RemoveOut(m_out.begin());
    while (!m_in.empty())
        RemoveIn(m_in.begin());
    m_tracks.clear();
    m_nacksInInterval.clear();
    m_newestOut.SetInvalid();
    // RemoveIn leaves the count alone, so it is reset here together with the table.
    m_dueAcks.store(0);
}

void Cloud::RegisterOut(PooledStream* stream, Guid const& id, std::uint32_t timePosition, Os::TimeMs now)
{
    OutAckPacket* const record = new OutAckPacket();
    record->stream = stream;
    record->id = id;
    record->timePosition = timePosition;
    record->first = now;
    record->sent = now;
    record->expiry = Plus(now, KeepMs);
    Os::Key hold(m_ackLock);
    // Decided before m_newestOut is overwritten below. After a silence of nearly KeepMs the
    // receivers may have dropped their track of this node's ids, so a loss of this packet would
    // show no gap; AckAndNack therefore announces it even once newer packets have followed.
    record->opensRun = !m_newestOut.IsValid() || !Before(now, Plus(m_newestOutTime, KeepMs - RunMarginMs));
    // The 20-bit counter has come round within the record's life: the older
    // packet can no longer be asked for by its id.
    auto const found = m_out.find(id);
    if (found != m_out.end())
        RemoveOut(found);
    // emplace keeps an existing entry, so without the removal above the new record would never
    // enter the table and would leak.
    m_out.emplace(id, record);
    m_newestOut = id;
    m_newestOutTime = now;
}

// Returns true for the first copy of a packet and false for a repeated one, which its caller is to
// drop. A packet that wants an acknowledgement gets a short deadline, any other is kept just to
// recognise copies.
bool Cloud::Receipt(Gut::Guid const& sender, PacketHeader const& header, Os::TimeMs now)
{
    Os::Key hold(m_ackLock);
    InAckPacket* const record = AckIn(header.id, true);
    if (record->flags & InAckPacket::Received) {
        OS_LOG(ZubCloudLogContext(), Os::Log::Debug,
               "Dropping duplicate packet from (" << sender.GetTextName(true).c_str() << ") id (" << header.id
                                                  << ") now (" << now << ") packet time (" << header.time
                                                  << ") diff (" << (now - header.time) << "ms)");
        return false;
    }
    record->source = sender;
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
        DecAck();
    }
    if (record->flags & InAckPacket::Done) {
        // Until the record expires further copies are known as duplicates; after that the same id
        // would count as new.
        record->deadline = Plus(now, KeepMs);
    } else {
        record->nackCount = 0;
        // The random delay spreads the nodes' answers. When another node's acknowledgement is
        // heard first, ProcessAck cancels this one, so a packet need not be acknowledged by
        // everybody.
        record->deadline = Plus(Now(), static_cast<std::uint32_t>(qor::random() % AckDelayMs));
        IncAck();
    }
    record->flags |= InAckPacket::Received;
    record->packetTime = header.time;
    TrackIds(sender, header.id, recovered, now);
    return true;
}

// Finds lost packets from breaks in a sender's counters. With next at 10, the arrival of 13 marks
// 10, 11 and 12 missing (if MaxGapIds allows three) and moves next to 14; the arrival of 10 marks
// nothing.
void Cloud::TrackIds(Gut::Guid const& sender, Guid const& id, bool recovered, Os::TimeMs now)
{
    if (id.Serial() & UntrackedIdBit)
        return;
    std::uint32_t const counter = id.Serial() & SequenceMask;
    std::uint32_t const nodeBits = id.Serial() & ~CounterMask;
    auto const [position, fresh] = m_tracks.try_emplace(Guid(id.Node(), nodeBits));
    IdTrack& track = position->second;
    track.seen = now;
    // The first packet heard from a node sets the start; earlier ids are left to
    // MarkMissingBeforeStart.
    if (fresh) {
        track.start = counter;
        track.next = (counter + 1) & SequenceMask;
        return;
    }
    std::uint32_t const ahead = (counter - track.next) & SequenceMask;
    // The difference is taken modulo the counter's range, so its lower half means ahead and its
    // upper half behind, also across the wrap.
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
    // next lies one past the newest id, hence the + 1. A recovered packet was asked for in the
    // current run, so it never starts a new one.
    if (!recovered && behind > MaxGapIds + 1) {
        track.start = counter;
        track.next = (counter + 1) & SequenceMask;
    }
}

void Cloud::ForgetIds(Gut::Guid const& node)
{
    Guid key;
    // Counter 0 gives the key TrackIds files the node under, its id without the counter bits.
    GenId(key, node, 0);
    Os::Key hold(m_ackLock);
    m_tracks.erase(key);
}

// An acknowledgement can name a packet from before the first one heard here. With start at 20 and
// an acknowledgement of 17, ids 18 and 19 were missed too and are marked; the caller marks 17
// itself.
void Cloud::MarkMissingBeforeStart(Guid const& id, Gut::Guid const& sender)
{
    if (id.Serial() & UntrackedIdBit)
        return;
    std::uint32_t const counter = id.Serial() & SequenceMask;
    std::uint32_t const nodeBits = id.Serial() & ~CounterMask;
    auto const track = m_tracks.find(Guid(id.Node(), nodeBits));
    if (track == m_tracks.end())
        return;
    std::uint32_t const start = track->second.start;
    std::uint32_t const before = (start - counter) & SequenceMask;
    // Below 2 nothing lies between the two ids. An id after the start wraps to a huge distance and
    // is turned away by the upper bound.
    if (before < 2 || before > MaxGapIds)
        return;
    for (std::uint32_t skipped = (counter + 1) & SequenceMask; skipped != start;
         skipped = (skipped + 1) & SequenceMask) {
        Guid const missing(id.Node(), nodeBits | skipped);
        if (!AckIn(missing, false))
            MarkMissing(missing, sender, InAckPacket::Gap);
    }
}

// For ids without a record only, as the callers check first; an existing one would be counted
// twice. Done is set because nothing has arrived that could be acknowledged, and FirstNackMs gives
// a merely late packet time to come.
void Cloud::MarkMissing(Guid const& id, Gut::Guid const& source, std::uint32_t flags)
{
    InAckPacket* const missing = AckIn(id, true);
    missing->source = source;
    missing->packetTime = 0;
    missing->deadline = Plus(Now(), FirstNackMs);
    missing->flags = InAckPacket::Done | InAckPacket::Missing | flags;
    missing->nackCount = 0;
    IncAck();
}

void Cloud::SendAckPacket(std::uint8_t flags, Guid const& id, Gut::Guid const& node)
{
    PacketBuilder builder(*this);
    packet::Write(builder.Pkt(Unreliable, flags, nullptr, nullptr, -1), packet::AckBody{id, node});
}

void Cloud::SendAck(InAckPacket const& record)
{
    OS_LOG(ActivityLogContext(), Os::Log::Debug,
           "Acking packet id = (" << record.id << "), source = (" << record.source.GetTextName(true).c_str() << ")");
    SendAckPacket(packet::Ack, record.id, record.source);
}

void Cloud::SendNack(InAckPacket const& record)
{
    OS_LOG(ActivityLogContext(), Os::Log::Debug,
           "N-acking packet id = (" << record.id << "), source = (" << record.source.GetTextName(true).c_str()
                                    << ")");
    SendAckPacket(packet::Nack, record.id, record.source);
}

void Cloud::SendAckAck(Guid const& id)
{
    OS_LOG(ActivityLogContext(), Os::Log::Debug, "Acking ack packet id = (" << id << ")");
    // Names this node as the source. A receiver that lacks the packet treats this as news of a
    // missing one and starts asking for it.
    SendAckPacket(packet::AckAck, id, Self());
}

void Cloud::Resend(OutAckPacket& record, Os::TimeMs now)
{
    // The record and the stream carry the same new time, so that answers to an earlier copy can be
    // told from answers to this one.
    record.sent = now;
    PacketBuilder::Timestamp(*record.stream, now, static_cast<int>(record.timePosition));
    if (m_transport)
        m_transport->SendToGroup(*record.stream);
}

void Cloud::AckAndNack()
{
    Os::Key hold(m_ackLock);
    Os::TimeMs const now = Now();
    unsigned int pause = PassPauseMs;
    if (static_cast<std::uint32_t>(now - m_nackIntervalStart) >= NackIntervalMs) {
        m_nackIntervalStart = now;
        m_nacksInInterval.clear();
    }
    for (auto position = m_out.begin(); position != m_out.end();) {
        OutAckPacket& record = *position->second;
        if (Before(record.expiry, now)) {
            OS_LOG(ActivityLogContext(), Os::Log::Debug,
                   "Expiring out packet id = " << record.id << " after " << (now - record.sent) << "ms");
            RemoveOut(position++);
            continue;
        }
        // Nobody has acknowledged it: the first copy may have been lost at
        // this node's own link, or there is no other receiver to ask for it.
        if (!record.acknowledged && record.resends < MaxResends &&
            !Before(now, Plus(record.sent, ResendIntervalMs(record.resends)))) {
            // Counted before sending, so the check below uses the next, not the present, interval,
            // measured from this copy.
            ++record.resends;
            Resend(record, now);
        }
        if (!record.acknowledged && record.resends < MaxResends)
            Sooner(pause, now, Plus(record.sent, ResendIntervalMs(record.resends)));
        // A lost packet usually shows when the next id arrives, but the newest has no successor
        // yet and a run's first may meet no track. These are announced instead, at times counted
        // from the first sending. Unacknowledged packets are resent above.
        if (record.acknowledged && (record.id == m_newestOut || record.opensRun) && record.announced < MaxResends) {
            Os::TimeMs const due = Plus(record.first, AnnounceAtMs(record.announced));
            if (!Before(now, due)) {
                ++record.announced;
                SendAckAck(record.id);
            }
            if (record.announced < MaxResends)
                Sooner(pause, now, Plus(record.first, AnnounceAtMs(record.announced)));
        }
        ++position;
    }
    for (auto position = m_tracks.begin(); position != m_tracks.end();) {
        if (Before(Plus(position->second.seen, KeepMs), now))
            position = m_tracks.erase(position);
        else
            ++position;
    }
    for (auto position = m_in.begin(); position != m_in.end();) {
        InAckPacket& record = *position->second;
        // Settled records only wait for removal, so they do not shorten the pause.
        if (!Before(record.deadline, now)) {
            if (!(record.flags & InAckPacket::Done) || (record.flags & InAckPacket::Missing))
                Sooner(pause, now, record.deadline);
            ++position;
            continue;
        }
        if (!(record.flags & InAckPacket::Done)) {
            SendAck(record);
            record.flags |= InAckPacket::Done;
            record.deadline = Plus(Now(), KeepMs);
            DecAck();
        } else if (record.flags & InAckPacket::Missing) {
            // An id known just from a gap gets its own limit, GapNacks; once ProcessAck hears that
            // somebody has the packet, MaxNacks applies and the count goes on.
            if (record.nackCount < ((record.flags & InAckPacket::Gap) ? GapNacks : MaxNacks)) {
                // The sender's share of this interval is spent: it waits,
                // due still, for the next interval.
                if (!TakeNack(record.id)) {
                    Sooner(pause, now, Plus(m_nackIntervalStart, NackIntervalMs));
                    ++position;
                    continue;
                }
                ++record.nackCount;
                SendNack(record);
                record.deadline = Plus(Now(), NackIntervalMs);
            } else {
                // Given up. A later acknowledgement of the id would start the search afresh.
                DecAck();
                RemoveIn(position++);
                continue;
            }
        } else {
            RemoveIn(position++);
            continue;
        }
        if (!(record.flags & InAckPacket::Done) || (record.flags & InAckPacket::Missing))
            Sooner(pause, now, record.deadline);
        ++position;
    }
    m_nextPassMs.store(pause);
}

// Limits the requests to one sender per interval, so a long gap does not flood it. AckAndNack
// empties the counts when a new interval begins.
bool Cloud::TakeNack(Guid const& id)
{
    Guid const sender(id.Node(), id.Serial() & ~CounterMask);
    auto found = std::find_if(m_nacksInInterval.begin(), m_nacksInInterval.end(),
                              [&](auto const& entry) { return entry.first == sender; });
    if (found == m_nacksInInterval.end()) {
        m_nacksInInterval.emplace_back(sender, 0);
        // Looked up again because emplace_back may have moved the entries.
        found = m_nacksInInterval.end() - 1;
    }
    if (found->second >= NacksPerInterval)
        return false;
    ++found->second;
    return true;
}

void Cloud::ProcessAck(PacketHeader const& header, Net::Stream& stream)
{
    Gut::Guid source;
    stream >> source;
    if (!stream.igood())
        return;
    // An acknowledgement of an acknowledgement names its own sender, not the
    // packet's: a packet whose id this node made is never one it missed.
    bool const fromSelf = source == Self() || IsOwnId(header.id);
    Os::Key hold(m_ackLock);
    if (OutAckPacket* const out = AckOut(header.id)) {
        // Any acknowledgement shows that the packet reached the cloud.
        out->acknowledged = true;
        // An answer to an earlier copy still proves arrival but does not prolong the packet's
        // life.
        if (Before(out->sent, header.time)) {
            OS_LOG(ActivityLogContext(), Os::Log::Debug, "Received ack for packet id (" << header.id << ")");
            out->expiry = Plus(Now(), KeepMs);
        } else {
            OS_LOG(ActivityLogContext(), Os::Log::Debug, "Received stale ack for packet id (" << header.id << ")");
        }
        return;
    }
    // Without this the node would go on to ask the others for a packet of its own.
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
            if (!(in->flags & InAckPacket::Done)) {
                in->flags |= InAckPacket::Done;
                DecAck();
                in->deadline = Plus(Now(), KeepMs);
            }
        }
        return;
    }
    MarkMissing(header.id, source, 0);
    MarkMissingBeforeStart(header.id, source);
    OS_LOG(ActivityLogContext(), Os::Log::Debug, "Received ack for MISSING packet id = (" << header.id << ")");
}

// Answers with the kept packet if this node sent it. With the last copy sent at 500, a request
// stamped 480 crossed that copy and is dropped, while one stamped 500 or later brings a resend.
void Cloud::ProcessNack(PacketHeader const& header)
{
    Os::Key hold(m_ackLock);
    if (OutAckPacket* const out = AckOut(header.id)) {
        if (!Before(header.time, out->sent)) {
            OS_LOG(ActivityLogContext(), Os::Log::Debug,
                   "Received N-ack for packet (src) id (" << header.id << "), resending...");
            Os::TimeMs const now = Now();
            out->expiry = Plus(now, KeepMs);
            Resend(*out, now);
        } else {
            OS_LOG(ActivityLogContext(), Os::Log::Debug, "Dropping stale N-ack for packet id (" << header.id << ")");
        }
        return;
    }
    if (InAckPacket* const in = AckIn(header.id, false)) {
        OS_LOG(ActivityLogContext(), Os::Log::Debug, "Received N-ack for packet (dst) id (" << header.id << ")");
        // Another node lacks a packet that arrived here. This node's own pending acknowledgement
        // is dropped, and the record is kept longer so that the resent copy is recognised as a
        // duplicate.
        if (!(in->flags & InAckPacket::Missing) && Before(in->packetTime, header.time)) {
            if (!(in->flags & InAckPacket::Done)) {
                in->flags |= InAckPacket::Done;
                DecAck();
            }
            in->deadline = Plus(Now(), KeepMs);
        }
    }
}

// Compares device and node bits only; the low 20 bits, the counter, are shifted out.
bool Cloud::IsOwnId(Guid const& id) const
{
    Gut::Guid const& self = Self();
    Guid own;
    GenId(own, self, 0);
    return id.Node() == own.Node() && (id.Serial() >> 20) == (own.Serial() >> 20);
}

void Cloud::IncAck()
{
    m_dueAcks.fetch_add(1);
    // The new deadline may fall before the end of the current pause, which was worked out without
    // it.
    WakeThread();
}

void Cloud::DecAck()
{
    m_dueAcks.fetch_sub(1);
}

} // namespace cloud
