/*
 * Checks the granting, refusing and releasing of locks among several nodes in one process. A Ring
 * owns the LockNodes, and each node is at once the transport and the peer list of its own Locks. A
 * lock request goes from Locks to Request, through Carry into the other node's readers, and the
 * answer comes back before the call returns. The ring's map doubles as the record of who is alive,
 * so a node that was never added counts as gone.
 */
#include "cloud/cloud_locks.h"
#include "cloud/cloud_records.h"
#include "cloud/protocol/cloud_packet.h"

#include "testsupport/system/ManualClock.h"
#include "testsupport/system/MessageStream.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// The locks part alone: nodes whose requests go straight to the other
// node's record readers, on the caller's thread; no cloud and no object.

namespace {

using Bytes = std::vector<std::uint8_t>;
using cloud::Guid;
using cloud::Locks;
namespace packet = cloud::packet;

constexpr cloud::GroupId CloudLocksShow = 7;

Gut::Guid NodeGuid(std::uint8_t last)
{
    Gut::DeviceId device;
    device[5] = last;
    return Gut::Guid(3, last, device);
}

class Ring;

class LockNode : public cloud::Transport, public Locks::Peers {
public:
    LockNode(Ring& ring, Gut::Guid const& self) : m_ring(ring), m_self(self) {}

    Gut::Guid const& Self() const override { return m_self; }
    Os::MillisecondSource const& Time() const override { return m_time; }
    bool SendToGroup(std::span<std::uint8_t const>) override { return false; }
    bool Attach(std::uint16_t, Receiver&) override { return true; }
    bool SendTo(Gut::Guid const& node, ZubNet::TcpStream& message, bool, unsigned int) override;
    Reply Request(Gut::Guid const& node, ZubNet::TcpStream& message, unsigned int,
                  std::vector<std::uint8_t>& answer) override;
    bool IsNodeAlive(Gut::Guid const& node) const override;
    void Announce(unsigned int) override {}
    void Leave() override {}

    Locks::LockNodes GetLockNodes() const override;
    // A null reply skips the first test, so being in the ring is enough. An Unreachable reply
    // makes the node invalid even while the ring still holds it.
    bool IsNodeValid(Gut::Guid const& node, Transport::Reply const* reply) const override
    {
        return (!reply || *reply != Reply::Unreachable) && IsNodeAlive(node);
    }

    // Declared before the locks, which are started on these readers: members are destroyed in
    // reverse order, so the readers outlive the locks.
    cloud::RecordReaders readers;
    Locks locks;
    // When false, Carry drops whatever is sent to this node, yet IsNodeAlive still says true. That
    // gives a peer that is alive but silent.
    bool answers = true;

private:
    Ring& m_ring;
    Gut::Guid m_self;
    testsupport::ManualSource m_time{1000};
};

class Ring {
public:
    LockNode& Add(std::uint8_t last)
    {
        auto node = std::make_unique<LockNode>(*this, NodeGuid(last));
        LockNode& added = *node;
        // The node enters the map before its locks start, so it already finds itself alive and
        // listed among the lock nodes. The reference taken above stays good because the move hands
        // over the pointer and leaves the node where it is.
        m_nodes[added.Self()] = std::move(node);
        added.locks.Start(added, packet::BaseMessageType, added, added.readers);
        return added;
    }
    LockNode* Find(Gut::Guid const& guid) const
    {
        auto const found = m_nodes.find(guid);
        return found == m_nodes.end() ? nullptr : found->second.get();
    }
    Locks::LockNodes All() const
    {
        Locks::LockNodes nodes;
        for (auto const& [guid, node] : m_nodes)
            nodes.insert(guid);
        return nodes;
    }

    // A request as the peer's receiving thread hands it on; its answers.
    std::vector<Bytes> Carry(Gut::Guid const& from, Gut::Guid const& to, ZubNet::TcpStream& message)
    {
        LockNode* const peer = Find(to);
        if (!peer || !peer->answers)
            return {};
        Bytes framed(static_cast<std::size_t>(message.osize()));
        for (std::size_t i = 0; i < framed.size(); ++i)
            framed[i] = message.At(static_cast<unsigned int>(i));
        // Cuts off the 4 bytes of framing and the LAN header, so that the stream begins at the
        // packet header ReadHeader expects. The message must be at least that long, or the range
        // would start past its end.
        testsupport::MessageStream stream(Bytes(framed.begin() + 4 + packet::LanHeaderSize, framed.end()));
        packet::Header header;
        EXPECT_TRUE(packet::ReadHeader(stream, header));
        peer->readers.ProcessPacket(from, header, stream);
        // Counts the messages that reached a reader; those to an absent or silent node return
        // earlier and are not counted.
        ++carried;
        return stream.committed;
    }

    int carried = 0;

private:
    std::map<Gut::Guid, std::unique_ptr<LockNode>> m_nodes;
};

bool LockNode::SendTo(Gut::Guid const& node, ZubNet::TcpStream& message, bool, unsigned int)
{
    m_ring.Carry(m_self, node, message);
    // True for a silent node too, since the result tells whether the node exists and not whether
    // it took the message.
    return m_ring.Find(node) != nullptr;
}

cloud::Transport::Reply LockNode::Request(Gut::Guid const& node, ZubNet::TcpStream& message, unsigned int,
                                          std::vector<std::uint8_t>& answer)
{
    if (!m_ring.Find(node))
        return Reply::NotSent;
    // Runs the peer's readers inside this call. A silent peer gives an empty list and so NoAnswer,
    // while an absent one was already reported as NotSent above.
    std::vector<Bytes> const answers = m_ring.Carry(m_self, node, message);
    if (answers.empty() || answers[0].size() < 4)
        return Reply::NoAnswer;
    // Drops the 4 bytes in front of the answer: {0, 0, 0, 1, 0} becomes the single byte 0.
    answer.assign(answers[0].begin() + 4, answers[0].end());
    return Reply::Answered;
}

bool LockNode::IsNodeAlive(Gut::Guid const& node) const
{
    return m_ring.Find(node) != nullptr;
}

Locks::LockNodes LockNode::GetLockNodes() const
{
    return m_ring.All();
}

TEST(CloudLocksTest, ALockIsGrantedAtEveryNodeAndReleasedAtEveryNode)
{
    Ring ring;
    LockNode& a = ring.Add(1);
    LockNode& b = ring.Add(2);
    LockNode& c = ring.Add(3);
    Guid const item(Gut::DeviceId(), 5);
    ASSERT_TRUE(a.locks.Lock(CloudLocksShow, Locks::NoLockTimeout));
    ASSERT_TRUE(a.locks.Lock(item, Locks::NoLockTimeout));
    for (LockNode* node : {&a, &b, &c}) {
        EXPECT_EQ(node->locks.LockHolder(CloudLocksShow), a.Self());
        EXPECT_EQ(node->locks.LockHolder(item), a.Self());
    }
    EXPECT_FALSE(b.locks.Lock(CloudLocksShow, 0)) << "held by another node";
    // The failed attempt by b must leave no trace: c still names a as the holder.
    EXPECT_EQ(c.locks.LockHolder(CloudLocksShow), a.Self());
    a.locks.Unlock(CloudLocksShow, ring.All());
    a.locks.Unlock(item, ring.All());
    for (LockNode* node : {&a, &b, &c}) {
        EXPECT_FALSE(node->locks.LockHolder(CloudLocksShow).IsValid());
        EXPECT_FALSE(node->locks.LockHolder(item).IsValid());
    }
    EXPECT_TRUE(b.locks.Lock(CloudLocksShow, 0));
}

TEST(CloudLocksTest, ANodeThatIsGoneCountsAsHavingGrantedAndItsLocksGoWithIt)
{
    Ring ring;
    LockNode& a = ring.Add(1);
    LockNode& b = ring.Add(2);
    b.answers = false;
    EXPECT_FALSE(a.locks.SendLockGroup(CloudLocksShow, b.Self())) << "alive but silent: refused";
    // Node 9 was never added, so Request returns NotSent and IsNodeAlive is false. A node that
    // cannot hold the lock must not block the others.
    EXPECT_TRUE(a.locks.SendLockGroup(CloudLocksShow, NodeGuid(9))) << "gone: granted";

    // LockLocal is called on b itself and does not pass through the ring, so b's silence has no
    // effect from here on.
    ASSERT_TRUE(b.locks.LockLocal(CloudLocksShow, a.Self()));
    EXPECT_FALSE(b.locks.LockLocal(CloudLocksShow, NodeGuid(4)));
    EXPECT_FALSE(b.locks.UnlockLocal(CloudLocksShow, NodeGuid(4))) << "held by another";
    // Hands what a holds at b over to node 5, as when a node changes its guid. The lock is never
    // free in between.
    b.locks.ChangeLocks(a.Self(), NodeGuid(5));
    EXPECT_EQ(b.locks.LockHolder(CloudLocksShow), NodeGuid(5));
    b.locks.ReleaseLocks(NodeGuid(5));
    EXPECT_FALSE(b.locks.LockHolder(CloudLocksShow).IsValid());
}

TEST(CloudLocksTest, ARequestIsTheHeaderAndOneRecordAndCutShortIsRefused)
{
    Ring ring;
    LockNode& a = ring.Add(1);
    LockNode& b = ring.Add(2);
    ASSERT_TRUE(a.locks.SendLockGroup(CloudLocksShow, b.Self()));
    EXPECT_EQ(ring.carried, 1);
    EXPECT_EQ(b.locks.LockHolder(CloudLocksShow), a.Self());

    // A lock record whose group is cut short.
    Bytes records = {packet::LockGroup, 0x00, 0x00};
    Bytes bytes(packet::HeaderSize, 0);
    for (unsigned int i = 10; i < 14; ++i)
        bytes[i] = 0xFF;
    bytes.insert(bytes.end(), records.begin(), records.end());
    testsupport::MessageStream stream(bytes);
    packet::Header header;
    ASSERT_TRUE(packet::ReadHeader(stream, header));
    // Given straight to b's readers, so neither Carry nor its count takes part. The sender, node
    // 4, is not in the ring.
    b.readers.ProcessPacket(NodeGuid(4), header, stream);
    ASSERT_EQ(stream.committed.size(), 1u);
    // Even a record that cannot be read must get an answer, or the asking node would be left
    // waiting: four bytes of framing, then one byte, 0 for a refusal.
    EXPECT_EQ(stream.committed[0], (Bytes{0, 0, 0, 1, 0})) << "refused";
}

} // namespace
