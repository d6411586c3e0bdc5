/*
 * Runs a real object store, reliable layer and set of record readers against a fake client and a
 * fake transport that share one hand-set clock. Local changes go in through Push or store.Delete
 * and come out as datagrams kept by the wire, which Records decodes again. Data from another node
 * goes in through Receive or ReceiveDeletion, straight to the record readers, and objects then
 * wait for DispatchObjects. To see something lapse, a test first advances the clock and then calls
 * Expire.
 */
#include "cloud/cloud_event.h"
#include "cloud/cloud_factory.h"
#include "cloud/cloud_partclient.h"
#include "cloud/cloud_records.h"
#include "cloud/cloud_reliable.h"
#include "cloud/cloud_store.h"
#include "cloud/protocol/cloud_packet.h"
#include "cloud/protocol/cloud_transport.h"

#include "system/net/udpstream.h"
#include "system/qorlib/stream.h"
#include "testsupport/system/ManualClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// The object store alone: no cloud, only a fake of what the store asks of
// it, and a reliable layer whose datagrams are kept.

namespace {

using Bytes = std::vector<std::uint8_t>;
using cloud::Event;
using cloud::Guid;
using cloud::HObject;
using cloud::ObjectStore;
using cloud::PartClient;
namespace packet = cloud::packet;

// Used for the constructor, the factory map given to store.Start and the records built in Receive;
// the three must agree for a received record to find its factory.
constexpr std::uint16_t DimmerType = 60130;

// The smallest object that can show a change: one value to carry over the wire, and hooks that
// only count, so a test can tell how often the store called each on a given instance.
class Dimmer : public cloud::Object {
public:
    Dimmer(cloud::Cloud* owner, unsigned int group) : cloud::Object(owner, group, DimmerType) {}
    Dimmer(Dimmer const&) = default;

    // Read and Write must stay mirror images. The single 32-bit level is also what Records reads
    // after an object's head and what Receive declares as length 4, so a new field here means
    // changing both.
    void Read(qor::istream& stream) override { stream >> level; }
    void Write(qor::ostream& stream) const override { stream << level; }
    void PostDispatch(cloud::HConstObject<cloud::Object> const&) override { ++dispatches; }
    void Unlink(cloud::HConstObject<cloud::Object> const&) override { ++unlinks; }
    void Expire(cloud::HObject<cloud::Object> const&) override { ++expires; }

    std::int32_t level = 0;
    int dispatches = 0;
    int unlinks = 0;
    int expires = 0;
};

// Lives at namespace scope because each fixture hands its address to store.Start; it outlasts all
// of them.
cloud::StdObjectFactory<Dimmer> dimmerFactory;

// Different values of last give different nodes, since it goes into both the device id and the
// guid itself. The tests use 1 for the store's own node and 2 for the remote one.
Gut::Guid Node(std::uint8_t last)
{
    Gut::DeviceId device;
    device[5] = last;
    return Gut::Guid(3, last, device);
}

// What the store asks of its cloud, recorded; the time is the wire's.
class FakeClient : public PartClient, public cloud::ReliableMulticast::Client {
public:
    // The time source is held by reference, so whatever owns it must outlive this client; in the
    // fixture that is the wire.
    FakeClient(Gut::Guid const& self, Os::MillisecondSource const& time) : m_self(self), m_time(time) {}

    struct Heard {
        int code;
        Guid id;
    };

    Os::TimeMs Now() const override { return m_time.Stamp(); }
    Gut::Guid const& Self() const override { return m_self; }
    cloud::Cloud* Owner() override { return nullptr; }
    void Wake() override { ++wakes; }
    bool IsSynchronized() const override { return synchronised; }
    bool IsReady() const override { return ready; }
    void EmitEvent(int code, unsigned int, std::shared_ptr<cloud::Object> const& object,
                   std::shared_ptr<cloud::Message> const&) override
    {
        // An event may come without an object; it is then recorded with a default Guid rather than
        // dropped, so the number of events stays right.
        events.push_back({code, object ? object->guid : Guid()});
    }
    // Nothing comes in through the reliable layer here.
    void HandlePacket(Gut::Guid const&, packet::Header const&, Net::Stream&) override {}
    bool Lost(Gut::Guid const&) override { return false; }

    int wakes = 0;
    // Both switches start on, so received objects are dispatched at once unless a test turns one
    // off.
    bool synchronised = true;
    bool ready = true;
    std::vector<Heard> events;

private:
    Gut::Guid m_self;
    Os::MillisecondSource const& m_time;
};

// Keeps every datagram; nothing else leaves.
class Wire : public cloud::Transport {
public:
    explicit Wire(Gut::Guid const& self) : m_self(self) {}

    Gut::Guid const& Self() const override { return m_self; }
    Os::MillisecondSource const& Time() const override { return time; }
    bool SendToGroup(std::span<std::uint8_t const> datagram) override
    {
        // The span is only a view of the sender's buffer, so the bytes are copied to be decoded
        // later.
        datagrams.emplace_back(datagram.begin(), datagram.end());
        return true;
    }
    // The receiver is ignored and nothing is ever delivered to it, which is why incoming data has
    // to be fed to the record readers by hand.
    bool Attach(std::uint16_t, Receiver&) override { return true; }
    bool SendTo(Gut::Guid const&, ZubNet::TcpStream&, bool, unsigned int) override { return false; }
    Reply Request(Gut::Guid const&, ZubNet::TcpStream&, unsigned int, std::vector<std::uint8_t>&) override
    {
        return Reply::NotSent;
    }
    bool IsNodeAlive(Gut::Guid const&) const override { return true; }
    void Announce(unsigned int) override {}
    void Leave() override {}

    testsupport::ManualSource time;
    std::vector<Bytes> datagrams;

private:
    Gut::Guid m_self;
};

// One record of a sent datagram: an object's head and level, or a deletion.
struct Record {
    std::uint8_t code;
    Guid id;
    std::uint32_t group;
    std::uint32_t time;
    std::int32_t level;
};

// Decodes one datagram in the order it was laid out: the LAN header is skipped, the packet header
// is read, then records follow, each led by a control byte that tells its kind, until the stream
// is empty.
std::vector<Record> Records(Bytes const& datagram)
{
    Net::UdpStream in;
    in.write(datagram.data() + packet::LanHeaderSize,
             static_cast<unsigned int>(datagram.size() - packet::LanHeaderSize));
    packet::Header header;
    EXPECT_TRUE(packet::ReadHeader(in, header));
    std::vector<Record> records;
    while (in.isize() > 0) {
        std::uint8_t control = 0;
        in.read(&control, 1);
        if (control == packet::ObjData) {
            packet::ObjectHead head;
            EXPECT_TRUE(packet::Read(in, head));
            std::int32_t level = 0;
            in >> level;
            records.push_back({control, head.id, head.group, static_cast<std::uint32_t>(head.time), level});
        } else {
            // Anything that is not object data must be a deletion. It has no group or level, so
            // those stay 0 in the result.
            EXPECT_EQ(control, packet::DeleteObj);
            packet::DeleteRecord deletion;
            EXPECT_TRUE(packet::Read(in, deletion));
            records.push_back({control, deletion.id, 0, static_cast<std::uint32_t>(deletion.time), 0});
        }
        // A failed EXPECT does not leave the function, so without this check a broken record could
        // keep the loop running on a stream that no longer advances.
        if (!in.igood())
            break;
    }
    return records;
}

class ObjectStoreTest : public ::testing::Test {
protected:
    ObjectStoreTest() : wire(Node(1)), client(Node(1), wire.time)
    {
        // The base of the times expected in the tests: a first push is stamped 100000, and a
        // second change in the same millisecond 100001.
        wire.time.Set(100000);
        packets.Start(wire, packet::BaseMessageType, client, 0);
        // Start is also given the readers, and Receive relies on that: a record handed to them
        // ends up in this store.
        store.Start({{DimmerType, &dimmerFactory}}, 0, readers);
    }
    ~ObjectStoreTest() override
    {
        // The reliable layer is stopped before the store is emptied, and both happen while the
        // wire and client they refer to still exist.
        packets.Stop();
        store.Clear();
    }

    // Creates a new object on each call, so it always adds. To change an existing one, a test sets
    // its level and calls store.Push on the same instance.
    HObject<Dimmer> Push(unsigned int group, std::int32_t level, bool emitEvent = true)
    {
        auto* dimmer = new Dimmer(nullptr, cloud::NoGroup);
        // The object is built with no group and gets its real one from the store, so that it
        // refers to the store's own group record.
        dimmer->group = store.Group(group);
        dimmer->level = level;
        return HObject<Dimmer>(store.Push(dimmer, PartClient::NormalMode, emitEvent, false));
    }

    // An object record from another node, as its packet hands it to the
    // record readers.
    void Receive(Guid const& id, unsigned int group, std::uint32_t time, std::int32_t level)
    {
        Net::UdpStream in;
        // The time is the remote node's stamp and is independent of the local clock: the tests
        // send 5000 while the clock stands at 100000.
        packet::Write(
            in,
            packet::ObjectHead{
                .type = DimmerType, .id = id, .group = group, .time = time, .length = 4, .owned = false, .owner = {}});
        in << level;
        readers.ProcessPacket(Node(2), packet::Header{}, in);
    }
    void ReceiveDeletion(Guid const& id, std::uint32_t time)
    {
        std::uint8_t record[packet::DeleteRecordSize];
        packet::Encode(record, packet::DeleteRecord{id, time});
        Net::UdpStream in;
        in.write(record, sizeof record);
        readers.ProcessPacket(Node(2), packet::Header{}, in);
    }
    // The records sent since the datagram `from`.
    std::vector<Record> SentSince(std::size_t from) const
    {
        std::vector<Record> records;
        // Counts in datagrams, not records: one datagram may carry several records, and all of
        // them are returned in sending order.
        for (std::size_t i = from; i < wire.datagrams.size(); ++i)
            for (Record const& record : Records(wire.datagrams[i]))
                records.push_back(record);
        return records;
    }
    std::vector<int> Codes() const
    {
        std::vector<int> codes;
        for (FakeClient::Heard const& heard : client.events)
            codes.push_back(heard.code);
        return codes;
    }
    // Moves the clock and nothing else; a test calls store.Expire itself to let the store act on
    // the new time.
    void Advance(std::uint32_t ms) { wire.time.Advance(ms); }

    // Members are built in this order and destroyed in reverse. The client refers to the wire's
    // clock and the store to the client and packets, so each must stay below what it uses.
    Wire wire;
    FakeClient client;
    cloud::ReliableMulticast packets;
    cloud::RecordReaders readers;
    ObjectStore store{client, packets, nullptr};
};

TEST_F(ObjectStoreTest, APushTakesAnIdOfThisNodeAndTheClientsTimeAndSendsTheObject)
{
    HObject<Dimmer> dimmer = Push(7, 0x5A17C0DE);
    ASSERT_TRUE(dimmer.IsValid());
    EXPECT_TRUE(packets.IsOwnId(dimmer->guid)) << "the client's node names the id";
    EXPECT_EQ(static_cast<std::uint32_t>(dimmer->time), 100000u);
    EXPECT_EQ(store.StoredObjects(), 1u);
    EXPECT_EQ(store.Object(dimmer->guid).Get(), dimmer.Get());
    EXPECT_EQ(store.ObjectsInGroup(store.Group(7).Record(), nullptr, 0).size(), 1u);
    ASSERT_EQ(client.events.size(), 1u);
    EXPECT_EQ(client.events[0].code, Event::ObjectAdded);
    EXPECT_EQ(client.events[0].id, dimmer->guid);
    std::vector<Record> sent = SentSince(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, packet::ObjData);
    EXPECT_EQ(sent[0].id, dimmer->guid);
    EXPECT_EQ(sent[0].group, 7u);
    EXPECT_EQ(sent[0].time, 100000u);
    EXPECT_EQ(sent[0].level, 0x5A17C0DE);

    // A change within the same millisecond still goes out later than the
    // first; one after the clock moved takes its time.
    dimmer->level = 2;
    store.Push(dimmer.Get(), PartClient::DefaultMode, true, false);
    EXPECT_EQ(static_cast<std::uint32_t>(dimmer->time), 100001u);
    Advance(50);
    dimmer->level = 3;
    store.Push(dimmer.Get(), PartClient::NormalMode, false, false);
    EXPECT_EQ(static_cast<std::uint32_t>(dimmer->time), 100050u);
    // Two codes for three pushes: the last was made with emitEvent false, which silences the event
    // but not the datagram checked next.
    EXPECT_EQ(Codes(), (std::vector<int>{Event::ObjectAdded, Event::ObjectChanged}));
    sent = SentSince(1);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].time, 100001u);
    EXPECT_EQ(sent[0].level, 2);
    EXPECT_EQ(sent[1].time, 100050u);
    EXPECT_EQ(sent[1].level, 3);
    EXPECT_EQ(store.StoredObjects(), 1u);

    HObject<Dimmer> other = Push(7, 4);
    EXPECT_NE(other->guid, dimmer->guid);
    EXPECT_EQ(store.StoredObjects(), 2u);
}

TEST_F(ObjectStoreTest, TheSharedMemberListIsHandedOutAgainUntilItsGroupChanges)
{
    cloud::details::Group* const group = store.Group(7).Record();
    // The shared list always holds what ObjectsInGroup copies out.
    auto const matches = [&](std::vector<std::shared_ptr<cloud::Object>> const& shared) {
        std::vector<cloud::Object*> copied;
        for (HObject<cloud::Object> const& object : store.ObjectsInGroup(group, nullptr, 0))
            copied.push_back(object.Get());
        std::vector<cloud::Object*> held;
        for (std::shared_ptr<cloud::Object> const& object : shared)
            held.push_back(object.get());
        // Compares addresses in order, so the same instances must stand in the same places; equal
        // contents would not be enough.
        return held == copied;
    };
    HObject<Dimmer> first = Push(7, 1);
    HObject<Dimmer> second = Push(7, 2);
    Push(8, 3);
    auto const both = store.SharedObjectsInGroup(group);
    ASSERT_EQ(both->size(), 2u);
    EXPECT_TRUE(matches(*both));
    // Compares the pointers, so a rebuilt list with the same members would fail.
    EXPECT_EQ(store.SharedObjectsInGroup(group), both) << "the same list while nothing changed";
    first->level = 4;
    store.Push(first.Get(), PartClient::NormalMode, false, false);
    Push(8, 5);
    EXPECT_EQ(store.SharedObjectsInGroup(group), both) << "a change of a member or of another group keeps it";

    store.Delete(second.Get(), true, true);
    auto const deleted = store.SharedObjectsInGroup(group);
    EXPECT_TRUE(matches(*deleted));
    EXPECT_EQ(deleted->size(), 1u);
    EXPECT_EQ(both->size(), 2u) << "a holder's list stays as it was handed out";
    store.Push(second.Get(), PartClient::NormalMode, false, false);
    EXPECT_EQ(store.SharedObjectsInGroup(group)->size(), 2u) << "pushed again, it is live again";
    EXPECT_TRUE(matches(*store.SharedObjectsInGroup(group)));

    // Replaced by another node's newer instance, then expired.
    Guid const id(Node(2).GetDeviceId(), 0x00300001);
    Receive(id, 7, 5000, 6);
    store.DispatchObjects(false, -1);
    auto const received = store.SharedObjectsInGroup(group);
    EXPECT_EQ(received->size(), 3u);
    Receive(id, 7, 6000, 7);
    store.DispatchObjects(false, -1);
    auto const replaced = store.SharedObjectsInGroup(group);
    EXPECT_TRUE(matches(*replaced));
    // The replacement is a new instance, so the list has to be rebuilt although the id and the
    // member count are unchanged.
    EXPECT_EQ(replaced->back().get(), store.Object(id).Get());
    EXPECT_NE(replaced->back(), received->back());
    store.Delete(first.Get(), true, true);
    // Past the deletion's stamp, which may run ahead of the clock.
    Advance(ObjectStore::DeletedKeepMs + 50);
    store.Expire();
    EXPECT_EQ(store.DeletedObjects(), 0u);
    auto const expired = store.SharedObjectsInGroup(group);
    EXPECT_TRUE(matches(*expired));
    EXPECT_EQ(expired->size(), 2u);
}

TEST_F(ObjectStoreTest, DataFromAnotherNodeWakesTheClientAndWaitsUntilItIsSynchronisedAndReady)
{
    Guid const id(Node(2).GetDeviceId(), 0x00300001);
    client.synchronised = false;
    Receive(id, 9, 5000, 1);
    EXPECT_EQ(client.wakes, 1);
    EXPECT_EQ(store.IncomingObjects(), 1u);

    // Tried once with each condition missing, first synchronised and then ready, so neither alone
    // can let the object through.
    store.DispatchObjects(false, -1);
    client.synchronised = true;
    client.ready = false;
    store.DispatchObjects(false, -1);
    EXPECT_EQ(store.IncomingObjects(), 1u) << "kept while the client is not both";
    EXPECT_EQ(store.StoredObjects(), 0u);
    EXPECT_TRUE(client.events.empty());

    client.ready = true;
    store.DispatchObjects(false, -1);
    EXPECT_EQ(store.IncomingObjects(), 0u);
    HObject<Dimmer> const first = store.Object(id);
    ASSERT_TRUE(first.IsValid());
    EXPECT_EQ(first->level, 1);
    EXPECT_EQ(first->group.Id(), 9u);
    EXPECT_EQ(first->dispatches, 1);
    EXPECT_EQ(Codes(), (std::vector<int>{Event::ObjectAdded}));

    // Older data is dropped as it comes; newer replaces the stored instance.
    Receive(id, 9, 4000, 2);
    EXPECT_EQ(store.IncomingObjects(), 0u);
    Receive(id, 9, 6000, 3);
    store.DispatchObjects(false, -1);
    HObject<Dimmer> const second = store.Object(id);
    ASSERT_TRUE(second.IsValid());
    EXPECT_EQ(second->level, 3);
    // A replaced instance is unlinked and expired during the dispatch itself, without a call to
    // store.Expire; a deleted one is expired only later. The handle keeps the old instance
    // readable for these checks.
    EXPECT_EQ(first->unlinks, 1);
    EXPECT_EQ(first->expires, 1);
    EXPECT_EQ(Codes(), (std::vector<int>{Event::ObjectAdded, Event::ObjectChanged}));
    // Matches the three records received, at 5000, 4000 and 6000, although the one at 4000 was
    // dropped.
    EXPECT_EQ(client.wakes, 3);
}

TEST_F(ObjectStoreTest, ADeletionIsStampedAndSentThenRefusesOlderDataUntilItsMemoryEnds)
{
    HObject<Dimmer> dimmer = Push(7, 1);
    Guid const id = dimmer->guid;
    // Taken before the deletion, so that SentSince leaves out the datagram of the push.
    std::size_t const at = wire.datagrams.size();
    store.Delete(dimmer.Get(), true, true);
    EXPECT_EQ(static_cast<std::uint32_t>(dimmer->time), 100001u) << "later than the object's last change";
    std::vector<Record> const sent = SentSince(at);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, packet::DeleteObj);
    EXPECT_EQ(sent[0].id, id);
    EXPECT_EQ(sent[0].time, 100001u);
    EXPECT_EQ(Codes(), (std::vector<int>{Event::ObjectAdded, Event::ObjectDeleted}));
    EXPECT_FALSE(store.Object(id).IsValid());
    EXPECT_EQ(dimmer->unlinks, 1);
    EXPECT_EQ(store.DeletedObjects(), 1u);

    // Kept while the object's last data may still be on its way.
    Advance(ObjectStore::DeletedKeepMs + 1);
    store.Expire();
    EXPECT_EQ(store.DeletedObjects(), 1u);
    Advance(1);
    store.Expire();
    EXPECT_EQ(store.DeletedObjects(), 0u);
    EXPECT_EQ(dimmer->expires, 1);
    EXPECT_EQ(store.RememberedDeletions(), 1u);

    // The same time as the deletion, the edge case: on a tie the deletion wins.
    Receive(id, 7, 100001, 9);
    EXPECT_EQ(store.IncomingObjects(), 0u) << "no later than the deletion";

    // Once its memory is over, this node's id is handed out again.
    Advance(ObjectStore::DeletionMemoryMs + 1);
    store.Expire();
    EXPECT_EQ(store.RememberedDeletions(), 0u);
    EXPECT_EQ(Push(7, 2)->guid, id);
}

TEST_F(ObjectStoreTest, ADeletionBeforeItsObjectWaitsForItUntilPendingMsRunOut)
{
    Guid const id(Node(2).GetDeviceId(), 0x00300001);
    // No object ever arrives for this id, so its deletion can only run out.
    Guid const never(Node(2).GetDeviceId(), 0x00300002);
    ReceiveDeletion(id, 7000);
    ReceiveDeletion(never, 7000);
    EXPECT_EQ(store.PendingDeletes(), 2u);

    Receive(id, 9, 6000, 1);
    store.DispatchObjects(false, -1);
    store.Expire();
    EXPECT_FALSE(store.Object(id).IsValid()) << "the deletion is the later";
    // The late object is still announced before it is removed, so a listener sees a matched pair
    // of events.
    EXPECT_EQ(Codes(), (std::vector<int>{Event::ObjectAdded, Event::ObjectDeleted}));
    EXPECT_EQ(store.PendingDeletes(), 1u);

    // The wait is counted from the arrival at 100000, not from the record's 7000, or it would be
    // over already. Exactly PendingMs is still inside it, and the next millisecond ends it.
    Advance(PartClient::PendingMs);
    store.Expire();
    EXPECT_EQ(store.PendingDeletes(), 1u);
    Advance(1);
    store.Expire();
    EXPECT_EQ(store.PendingDeletes(), 0u);
}

} // namespace
