#pragma once

#include "cloud/cloud_datagram.h"
#include "cloud/cloud_guid.h"
#include "cloud/protocol/cloud_packet.h"
#include "cloud/protocol/cloud_transport.h"
#include "system/qorlib/pool_allocator.h"

#include "system/ids/gutdeviceid.h"
#include "system/os/oscriticalsection.h"
#include "system/os/osrwlock.h"
#include "system/os/ostime.h"
#include "system/qorlib/thread_safety.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <queue>
#include <span>
#include <utility>
#include <vector>

namespace Net {
class Stream;
}

namespace cloud {

// The reliable multicast under a cloud: packet ids, the receipt of packets
// (stale, duplicate and own ones dropped), acknowledgements, negative ones
// and acknowledgements of acknowledgements, resends and the tracking of each
// sender's ids. It knows records only as bytes after a packet header, so
// that it runs, and is tested, without any object.
class ReliableMulticast : public Transport::Receiver {
public:
    // Where the packets that carry records go, and who runs the periodic
    // step.
    class Client {
    public:
        virtual ~Client() = default;
        // One packet that is neither stale, a duplicate, this node's own nor
        // an acknowledgement; the stream stands after its header.
        virtual void HandlePacket(Gut::Guid const& sender, packet::Header const& header, Net::Stream& stream) = 0;
        // Work came in: an acknowledgement is due, or a packet was handed up.
        virtual void Wake() = 0;
        // A packet of `source`'s was given up: asked for as long as its
        // sender keeps it, it can no longer be had, so what it carried must
        // come from `source` some other way. True when `source` was asked;
        // then no other report of it follows within KeepMs.
        virtual bool Lost(Gut::Guid const& source) = 0;
    };

    // Where a record stands in the pass's queues: at most one entry of each
    // queue is the record's own, the one at the time kept here.
    struct Listing {
        Os::TimeMs action;
        Os::TimeMs expiry;
        bool actionListed = false;
        bool expiryListed = false;
    };

    // A multicast packet this node received, or learnt of from another
    // node's acknowledgement.
    struct InAckPacket {
        // Gap: missing, known only from a break in the sender's packet ids, so
        // possibly never a ReliableUDP packet; its nacks are fewer until some
        // node's acknowledgement shows the packet was kept.
        enum Flags : std::uint32_t {
            Done = 0x00001,
            Missing = 0x10000,
            Received = 0x20000,
            Gap = 0x40000
        };

        Guid id;
        Gut::Guid source;
        Os::TimeMs packetTime;
        Os::TimeMs deadline;
        // When it was first missed.
        Os::TimeMs missedAt = 0;
        std::uint32_t flags = 0;
        std::int32_t nackCount = 0;
        // The times the record is listed at in the pass's queues.
        Listing listing;
    };

    // A ReliableUDP packet this node sent and keeps for retransmission.
    struct OutAckPacket {
        // The packet's bytes, in a pooled block of the smallest size that
        // holds them: a packet is kept for KeepMs, and most carry one short
        // message.
        std::uint8_t* bytes = nullptr;
        std::uint32_t size = 0;
        Guid id;
        std::uint32_t timePosition = 0;
        Os::TimeMs first;
        Os::TimeMs sent;
        Os::TimeMs expiry;
        // Set by the first acknowledgement from any node: the packet reached
        // the cloud, and only negative acknowledgements send it again.
        bool acknowledged = false;
        // Transmissions without any acknowledgement, after the first.
        std::uint32_t resends = 0;
        // Acknowledgements of its own acknowledged packet this node sent while
        // it was the newest it kept, or because it opened a run.
        std::uint32_t announced = 0;
        // The first after a silence in which the receivers forgot this
        // node's ids: one that misses it has no break to go by, so it is
        // announced as the newest packet is.
        bool opensRun = false;
        Listing listing;
    };

    static constexpr std::uint32_t AckDelayMs = 10;
    static constexpr std::uint32_t FirstNackMs = 10;
    static constexpr std::uint32_t NackIntervalMs = 20;
    static constexpr std::int32_t MaxNacks = 250;
    static constexpr std::uint32_t KeepMs = 5000;
    // An unacknowledged ReliableUDP packet goes again after 250 ms, then 500
    // ms, then every second: the last copy leaves 3,750 ms after the first,
    // while every receiver still holds the packet's record and drops it as a
    // duplicate.
    static constexpr std::uint32_t FirstResendMs = 250;
    static constexpr std::uint32_t MaxResendIntervalMs = 1000;
    static constexpr std::uint32_t MaxResends = 5;
    // A receiver that misses packets and every acknowledgement of them (a
    // burst its full receive buffer dropped) learns of them from the
    // sender's next datagram, whose id lies beyond the one it expected, and
    // asks for every id of the break up to the most a sender keeps: its
    // packets for KeepMs, at the busiest pushes a thousand a second. A
    // packet further behind the ids heard than that is no copy of a kept
    // one. A sender that starts its ids anew says so by its announcements.
    static constexpr std::uint32_t MaxGapIds = 8192;
    // Negative acknowledgements a node sends one sender in one
    // NackIntervalMs at most, the oldest missing packets first: a long break
    // is asked for, and sent again, at a pace that the receiver that just
    // fell behind can take, and asks of one sender delay none of the others.
    static constexpr std::uint32_t NacksPerInterval = 64;
    // A receiver forgets a sender's ids KeepMs after its last packet; a
    // packet sent this much sooner than that already counts as opening a
    // run, for the delays on the way and between the receiver's passes.
    static constexpr std::uint32_t RunMarginMs = 1000;
    // A packet known only from a break is asked for GapNacks times
    // NackIntervalMs apart, then ever less often, at most MaxResendIntervalMs
    // apart, until MaxNacks intervals after it was missed, when its sender
    // keeps it no more: a sender that lags answers the quick ones with one
    // resend and drops the rest as stale, and that resend may be lost too.
    static constexpr std::int32_t GapNacks = 16;
    // The counter bits of a packet or object id.
    static constexpr std::uint32_t CounterMask = 0xFFFFF;
    // Acknowledgements of every kind and TCP packets count on their own, in
    // the ids with this counter bit set, so that only the multicast packets
    // that carry records leave a break when lost: a TCP packet to another
    // node would show as one, and a lost nack asked for would make more
    // nacks without end.
    static constexpr std::uint32_t UntrackedIdBit = 0x80000;
    static constexpr std::uint32_t SequenceMask = 0x7FFFF;
    // The longest pause of a processing thread between passes.
    static constexpr unsigned int PassPauseMs = 40;

    // The pause after a packet's resends-th transmission without an
    // acknowledgement before it goes again.
    static constexpr std::uint32_t ResendIntervalMs(std::uint32_t resends)
    {
        return resends >= 2 ? MaxResendIntervalMs : FirstResendMs << resends;
    }
    // When a sender falls silent there is no next datagram: while its newest
    // kept packet is acknowledged and nothing follows it, the sender names it
    // in an acknowledgement of its own (an ack-ack), which makes a receiver
    // that missed it ask for it. So is the packet that opens a run, which a
    // receiver that missed it cannot tell from the first it hears. These go
    // at the resends' times counted from the first transmission, 250 ms to
    // 3,750 ms, while every receiver still holds the packet's record and so
    // cannot take a copy for a new packet.
    static constexpr std::uint32_t AnnounceAtMs(std::uint32_t count)
    {
        return count == 0 ? ResendIntervalMs(0) : AnnounceAtMs(count - 1) + ResendIntervalMs(count);
    }

    // An id of `node`: its device id, and the serial's node bits (index and
    // type) above the counter.
    static void GenId(Guid& id, Gut::Guid const& node, unsigned int counter);

    ReliableMulticast() = default;
    ~ReliableMulticast() override;
    ReliableMulticast(ReliableMulticast const&) = delete;
    ReliableMulticast& operator=(ReliableMulticast const&) = delete;

    // Sends and receives on the transport in the LAN message type, handing
    // packets to the client; the id counters start at `seed`.
    void Start(Transport& transport, std::uint16_t messageType, Client& client, std::int32_t seed);
    // Waits for a packet in hand, then hands none up again and drops every
    // record. Nothing when not started.
    void Stop();

    std::uint16_t MessageType() const { return m_messageType; }
    Transport* GetTransport() const { return m_transport; }
    Gut::Guid const& Self() const;
    Os::TimeMs Now() const;

    // One packet from the transport; the stream stands after the sender's
    // guid.
    void Receive(Net::Stream& stream, Gut::Guid const& sender) override;

    // From the multicast record packets' sequence, or the other one.
    Guid NewPacketId(bool tracked);
    // Registers a ReliableUDP packet, its bytes whole but for the send time
    // at `timePosition`, and sends it; the record keeps a copy of the bytes.
    void SendReliable(Datagram& datagram, Guid const& id, std::uint32_t timePosition);
    // Overwrites the send time at `position` of the stream's output.
    static void Timestamp(qor::ostream& stream, Os::TimeMs time, std::uint32_t position);
    // Stamps the send time into the datagram and sends it once.
    bool SendUnreliable(Datagram& datagram, std::uint32_t timePosition);

    void SendAck(InAckPacket const& record);
    void SendNack(InAckPacket const& record);
    void SendAckAck(Guid const& id);
    // The periodic step: expires out records, sends again what nobody
    // acknowledged, names the newest acknowledged packet while nothing
    // follows it, sends the due acknowledgements and negative ones, gives
    // up missed packets asked for long enough, telling the client of their
    // sources, and forgets the ids of senders silent for 5,000 ms.
    void AckAndNack();
    // The node's cloud started anew, or left: the ids it sends next follow
    // none that came before.
    void ForgetIds(Gut::Guid const& node);
    // Made by this node: its device id and the serial's node bits.
    bool IsOwnId(Guid const& id) const;

    // A copy of the record of the packet, when there is one.
    std::optional<InAckPacket> In(Guid const& id) const;
    std::optional<OutAckPacket> Out(Guid const& id) const;
    // Acknowledgements and negative acknowledgements due; the processing
    // thread runs AckAndNack while any are.
    long DueAcks() const { return m_dueAcks.load(); }
    // The pause the records allow before the next pass.
    unsigned int NextPassMs() const { return m_nextPassMs.load(); }

private:
    // Map nodes come from pools, so that the tables reach the heap only when
    // a pool grows; each record lives in its node.
    using InTable =
        std::map<Guid, InAckPacket, std::less<Guid>, qor::PoolAllocator<std::pair<Guid const, InAckPacket>>>;
    using OutTable =
        std::map<Guid, OutAckPacket, std::less<Guid>, qor::PoolAllocator<std::pair<Guid const, OutAckPacket>>>;
    // Per sending node, named by the id bits above the counter: the counter
    // value its next multicast record packet should carry, and when it last
    // sent one.
    struct IdTrack {
        std::uint32_t next = 0;
        // The first this node heard of the run.
        std::uint32_t start = 0;
        Os::TimeMs seen;
    };
    using TrackTable = std::map<Guid, IdTrack, std::less<Guid>, qor::PoolAllocator<std::pair<Guid const, IdTrack>>>;
    // The records by the time they next need a pass, so that a pass touches
    // only what is due. An entry whose record's listing holds another time
    // is stale and dropped when it comes up; a record whose time moved later
    // keeps its entry, comes up early and is listed again at its time.
    struct Due {
        Os::TimeMs at;
        Guid id;
    };
    struct LaterFirst {
        bool operator()(Due const& a, Due const& b) const { return b.at < a.at; }
    };
    using DueQueue = std::priority_queue<Due, std::vector<Due>, LaterFirst>;

    // AckAndNack's work on the tables, under the lock; the sources of the
    // packets given up go into `lost`.
    void Pass(std::vector<Gut::Guid>& lost, Os::TimeMs now) GUT_REQUIRES(m_lock);
    // One due record's part of the pass.
    void PassOut(OutTable::iterator position, Os::TimeMs now, unsigned int& pause) GUT_REQUIRES(m_lock);
    void PassIn(InTable::iterator position, std::vector<Gut::Guid>& lost, Os::TimeMs now, unsigned int& pause)
        GUT_REQUIRES(m_lock);
    // Lists the record at its next times, each unless it is listed no later
    // already. Caller holds the lock.
    void List(OutAckPacket& record) GUT_REQUIRES(m_lock);
    void List(InAckPacket& record) GUT_REQUIRES(m_lock);
    // Takes the ids of the queue's records due at `now` into m_dueIds,
    // dropping stale entries.
    template <class Table>
    void TakeDue(DueQueue& queue, bool atTime, bool action, Table& table, Os::TimeMs now) GUT_REQUIRES(m_lock);
    // The receipt step of a multicast packet; false for a duplicate.
    bool Receipt(Gut::Guid const& sender, packet::Header const& header, Os::TimeMs now)
        GUT_REQUIRES_SHARED(m_packetLock);
    // Follows the sender's packet ids and marks the ids it skipped missing;
    // `recovered`: the packet was itself marked missing. Caller holds the
    // lock.
    void TrackIds(Gut::Guid const& sender, Guid const& id, bool recovered, Os::TimeMs now) GUT_REQUIRES(m_lock)
        GUT_REQUIRES_SHARED(m_packetLock);
    // Counts a negative acknowledgement for the packet against its sender's
    // share of the interval; false when that is spent. Caller holds the
    // lock.
    bool TakeNack(Guid const& id) GUT_REQUIRES(m_lock);
    // Drops a missing record whose asking is over; its source goes into
    // `lost` unless it is there or was reported within KeepMs. Caller holds
    // the lock.
    void GiveUp(InTable::iterator position, std::vector<Gut::Guid>& lost, Os::TimeMs now) GUT_REQUIRES(m_lock);
    // A missing record of a packet from `source`, nacked from 10 ms on.
    void MarkMissing(Guid const& id, Gut::Guid const& source, std::uint32_t flags) GUT_REQUIRES(m_lock)
        GUT_REQUIRES_SHARED(m_packetLock);
    // A packet missed before the first this node heard of its sender's run
    // leaves no break: the ids between the two are missing too.
    void MarkMissingBeforeStart(Guid const& id, Gut::Guid const& sender) GUT_REQUIRES(m_lock)
        GUT_REQUIRES_SHARED(m_packetLock);
    // Stamps the send time and sends the kept bytes again.
    void Resend(OutAckPacket& record, Os::TimeMs now) GUT_REQUIRES(m_lock);
    void SendAckPacket(std::uint8_t flags, Guid const& id, Gut::Guid const& node);
    void ProcessAck(packet::Header const& header, Net::Stream& stream) GUT_REQUIRES_SHARED(m_packetLock);
    void ProcessNack(packet::Header const& header);
    InAckPacket* AckIn(Guid const& id, bool create) GUT_REQUIRES(m_lock);
    OutAckPacket* AckOut(Guid const& id) GUT_REQUIRES(m_lock);
    void RemoveIn(InTable::iterator position) GUT_REQUIRES(m_lock);
    void RemoveOut(OutTable::iterator position) GUT_REQUIRES(m_lock);
    void ClearTables();
    // Wakes the client: a packet in hand holds the client there.
    void IncAck() GUT_REQUIRES_SHARED(m_packetLock);
    void DecAck();

    Transport* m_transport = nullptr;
    // Null while stopped: nothing is handed up.
    Client* m_client GUT_GUARDED_BY(m_packetLock) = nullptr;
    std::uint16_t m_messageType = packet::BaseMessageType;
    // Read for each packet received, written by Stop: a packet in hand ends
    // before the records go. Third in the cloud's lock order (cloud.h).
    Os::RwLock m_packetLock;
    // The out and in tables, the senders' id tracks, the newest packet sent
    // and the nacks of the interval. Sends of kept packets happen under it,
    // since a negative acknowledgement racing back restamps their stream.
    // A leaf of the cloud's lock order (7, at cloud.h): only the
    // transport's send lock is taken under it.
    mutable Os::CriticalSection m_lock;
    OutTable m_out GUT_GUARDED_BY(m_lock);
    InTable m_in GUT_GUARDED_BY(m_lock);
    DueQueue m_outActions GUT_GUARDED_BY(m_lock);
    DueQueue m_outExpiries GUT_GUARDED_BY(m_lock);
    DueQueue m_inActions GUT_GUARDED_BY(m_lock);
    DueQueue m_inExpiries GUT_GUARDED_BY(m_lock);
    // Missing records due whose sender's nacks of the interval were spent:
    // they wait for the next pass unlisted.
    std::vector<Guid> m_waitingNacks GUT_GUARDED_BY(m_lock);
    // The pass's scratch: the ids due, put in table order.
    std::vector<Guid> m_dueIds GUT_GUARDED_BY(m_lock);
    TrackTable m_tracks GUT_GUARDED_BY(m_lock);
    // The id of the ReliableUDP packet this node registered last, and when.
    Guid m_newestOut GUT_GUARDED_BY(m_lock);
    Os::TimeMs m_newestOutTime GUT_GUARDED_BY(m_lock);
    // The negative acknowledgements sent to each sender (named by the id
    // bits above the counter) since the start of the current NackIntervalMs.
    Os::TimeMs m_nackIntervalStart GUT_GUARDED_BY(m_lock);
    std::vector<std::pair<Guid, std::uint32_t>> m_nacksInInterval GUT_GUARDED_BY(m_lock);
    // When each source was last reported lost: a report within KeepMs after
    // another adds nothing, since the packets given up now were sent before
    // that report (KeepMs before their give-up at least), so what the first
    // report brings back covers them.
    std::map<Gut::Guid, Os::TimeMs> m_lostReported GUT_GUARDED_BY(m_lock);
    std::atomic<std::int32_t> m_packetCounter{0};
    std::atomic<std::int32_t> m_untrackedCounter{0};
    std::atomic<long> m_dueAcks{0};
    std::atomic<unsigned int> m_nextPassMs{PassPauseMs};
};

} // namespace cloud
