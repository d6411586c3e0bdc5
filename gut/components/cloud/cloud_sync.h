#pragma once

#include "cloud/cloud_guid.h"
#include "cloud/cloud_object.h"
#include "cloud/cloud_partclient.h"
#include "cloud/cloud_records.h"

#include "system/ids/gutdeviceid.h"

#include <atomic>
#include <cstdint>
#include <span>

namespace Net {
class Stream;
}

namespace cloud {

class Membership;
class ObjectStore;
class ReliableMulticast;

// The synchronisation of one cloud: the requests that take every object, a
// group's or one object from a ready member, and the answers to those of
// the other nodes, from the store's tables and into its incoming queue.
// Requests that wait for their answer go on a connection of their own. The
// clock, the node, the wake-ups and the state are its client's.
class Synchronisation {
public:
    Synchronisation(PartClient& client, ObjectStore& store, Membership& membership, ReliableMulticast& packets)
        : m_client(client), m_store(store), m_membership(membership), m_packets(packets)
    {}
    Synchronisation(Synchronisation const&) = delete;
    Synchronisation& operator=(Synchronisation const&) = delete;

    // The readers of the five request records into `readers`.
    void Start(RecordReaders& readers);
    bool IsSynchronized() const { return m_synchronised.load(); }
    // Until the next first synchronisation.
    void Reset() { m_synchronised.store(false); }

    // See Cloud::Sync.
    void RequestAll(bool blocking);
    void RequestGroup(GroupId group, bool blocking);
    void RequestObject(Guid const& id, bool blocking);
    // A packet of `source`'s was lost for good here: asks it, when it is a
    // ready member, to push all its objects to the cloud again, as a
    // nonblocking sync does, so that what the packet carried comes back.
    // False when nothing was asked.
    bool RequestLost(Gut::Guid const& source);

    void ProcessSyncAll(Gut::Guid const& sender, packet::Header const& header, Net::Stream& stream);
    void ProcessSyncGroup(packet::Header const& header, Net::Stream& stream);
    void ProcessSyncGroupMetrics(Gut::Guid const& sender, packet::Header const& header, Net::Stream& stream);
    void ProcessSyncObj(Gut::Guid const& sender, packet::Header const& header, Net::Stream& stream);
    void ProcessSyncObjMetrics(packet::Header const& header, Net::Stream& stream);

private:
    // One attempt of the first synchronisation; false when it failed. A
    // failure of the node moves `source` on to the next ready one, or
    // clears `more` when there is none.
    bool SyncAllFrom(Gut::Guid& source, unsigned int attempt, bool& more);
    // The nonblocking request for all of the source's objects.
    void SendSyncAll(Gut::Guid const& source);
    // A blocking request: the packet header and one record, ready to send.
    void WriteRequest(Net::Stream& stream, std::span<std::uint8_t const> record);

    PartClient& m_client;
    ObjectStore& m_store;
    Membership& m_membership;
    ReliableMulticast& m_packets;
    std::atomic<bool> m_synchronised{false};
};

} // namespace cloud
