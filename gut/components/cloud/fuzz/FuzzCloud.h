#pragma once

// What the cloud's fuzz targets share: object and message types of their
// own, a LAN in memory, and a cloud that is ready and holds objects, as a
// node's is once it has joined, so that what comes in reaches dispatch and
// the answers to synchronisation requests.

#include "cloud/cloud.h"
#include "cloud/protocol/cloud_transport.h"

#include "system/net/stream.h"
#include "system/qorlib/stream.h"
#include "zubnet/node/zubnet_node_attrs.h"

#include "testsupport/system/ManualClock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cloudfuzz {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t ItemType = 60150;
inline constexpr std::int32_t CueId = 60151;
// Latest-only.
inline constexpr std::int32_t FaderId = 60152;

// A value and a name of up to 255 bytes.
class Item : public cloud::Object {
public:
    Item(cloud::Cloud* owner, unsigned int group) : cloud::Object(owner, group, ItemType) {}
    Item(Item const&) = default;

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;
    bool HandleMessage(cloud::HMessage<cloud::Message> const& message) override;

    std::int32_t value = 0;
    std::string name;
    std::uint32_t messages = 0;
};

class Cue : public cloud::Message {
public:
    explicit Cue(cloud::Cloud* owner, std::int32_t id = CueId) : cloud::Message(id, owner) {}
    void Read(qor::istream& stream) override { stream >> value; }
    void Write(qor::ostream& stream) const override { stream << value; }
    std::int32_t value = 0;
};

class Fader : public Cue {
public:
    explicit Fader(cloud::Cloud* owner) : Cue(owner, FaderId) {}
    int Style() const override { return LatestOnly; }
};

// This node, and the one it hears from.
Gut::Guid const& Self();
Gut::Guid const& Peer();
// The ids of the objects Fill gives the cloud from the peer: live in group
// 7, and deleted in group 8.
cloud::Guid const& LiveId();
cloud::Guid const& DeletedId();

// What the cloud sends is kept; time stands still until the target moves it.
class Lan : public cloud::Transport {
public:
    Gut::Guid const& Self() const override { return cloudfuzz::Self(); }
    Os::MillisecondSource const& Time() const override { return time; }
    bool SendToGroup(std::span<std::uint8_t const> datagram) override;
    // Packets come from the target itself, through the cloud.
    bool Attach(std::uint16_t, Receiver&) override { return true; }
    bool SendTo(Gut::Guid const&, ZubNet::TcpStream& message, bool, unsigned int) override;
    // Kept with the TCP messages, and granted.
    Reply Request(Gut::Guid const& node, ZubNet::TcpStream& message, unsigned int timeoutMs,
                  std::vector<std::uint8_t>& answer) override;
    bool IsNodeAlive(Gut::Guid const& node) const override { return node == Peer(); }
    std::vector<ZubNet::Node::Attributes> Announced(Gut::NodeType type) const override;
    void Wait(unsigned int) override {}
    // A connection to the ready peer: what the cloud commits on it goes to
    // `requests`, and each wait for the next message takes the peer's next
    // answer from `answers`, timing out once that has none.
    std::unique_ptr<Net::Stream> Open(Gut::Guid const& node, unsigned int) override;
    void Announce(unsigned int) override {}
    void Leave() override {}

    testsupport::ManualSource time{100000};
    // Datagrams, TCP messages as framed, and what went on connections.
    std::vector<Bytes> sent;
    std::vector<Bytes> tcp;
    std::vector<Bytes> requests;
    // Whether the peer is announced as a ready member.
    bool peerReady = false;
    std::function<bool(Bytes&)> answers;
};

// Starts the cloud on the LAN with the types above; with the peer ready,
// it is a member.
void Initialize(cloud::Cloud& cloud, Lan& lan);
// The objects LiveId and DeletedId as the peer sent them, one of the
// cloud's own in group 7, and group 8 locked by the cloud.
void Fill(cloud::Cloud& cloud);
// Initialize, the first synchronisation and Go, then Fill: the cloud of a
// node that joined.
void Start(cloud::Cloud& cloud, Lan& lan);
// An item's record as the peer writes it.
Bytes ObjectRecord(cloud::Cloud& cloud, cloud::Guid const& id, unsigned int group, Os::TimeMs time, std::int32_t value);
// The bytes a stream's output holds.
Bytes Output(Net::Stream const& stream);

} // namespace cloudfuzz
