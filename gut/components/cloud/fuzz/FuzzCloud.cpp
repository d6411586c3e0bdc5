/*
 * Sets up a cloud with known contents on an in-memory network that has one peer. Lan keeps what
 * the cloud sends and gives connections that read prepared answers, so no real network is
 * involved. Start is the full path: Initialize, a blocking sync, Go, then Fill, which needs an
 * initialised cloud.
 */
#include "cloud/fuzz/FuzzCloud.h"

#include "system/net/udpstream.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

namespace cloudfuzz {

namespace {

cloud::StdObjectFactory<Item> itemFactory;
cloud::StdMessageFactory<Cue> cueFactory;
cloud::StdMessageFactory<Fader> faderFactory;

// The 3 is also the first argument in Self and Peer.
constexpr Gut::NodeType NodeTypes[] = {3, Gut::Guid::InvalidNodeType};

} // namespace

// The length is one byte, so input can make the name grow to at most 255 characters.
void Item::Read(qor::istream& stream)
{
    std::uint8_t length = 0;
    stream >> value >> length;
    name.resize(length);
    if (length > 0)
        stream.read(name.data(), length);
}

void Item::Write(qor::ostream& stream) const
{
    // The narrowed length serves as both prefix and byte count, so Read always finds a consistent
    // record. A name of 300 characters is written as length 44 and its first 44 characters.
    auto const length = static_cast<std::uint8_t>(name.size());
    stream << value << length;
    stream.write(name.data(), length);
}

bool Item::HandleMessage(cloud::HMessage<cloud::Message> const&)
{
    ++messages;
    return true;
}

Gut::Guid const& Self()
{
    static Gut::Guid const self(3, 9, Gut::DeviceId());
    return self;
}

Gut::Guid const& Peer()
{
    static Gut::Guid const peer(3, 2, Gut::DeviceId());
    return peer;
}

cloud::Guid const& LiveId()
{
    static cloud::Guid const id(Gut::DeviceId(), 7);
    return id;
}

cloud::Guid const& DeletedId()
{
    static cloud::Guid const id(Gut::DeviceId(), 8);
    return id;
}

bool Lan::SendToGroup(std::span<std::uint8_t const> datagram)
{
    sent.emplace_back(datagram.begin(), datagram.end());
    return true;
}

bool Lan::SendTo(Gut::Guid const&, ZubNet::TcpStream& message, bool, unsigned int)
{
    tcp.push_back(Output(message));
    return true;
}

cloud::Transport::Reply Lan::Request(Gut::Guid const& node, ZubNet::TcpStream& message, unsigned int timeoutMs,
                                     std::vector<std::uint8_t>& answer)
{
    // The request also lands in `tcp`, and the answer is the same single byte for every request.
    SendTo(node, message, true, timeoutMs);
    answer = {1};
    return Reply::Answered;
}

namespace {

class Connection : public testsupport::MessageStream {
public:
    explicit Connection(Lan& lan) : MessageStream({}, lan.answers), m_lan(lan) {}
    bool Send() override
    {
        // The output is copied before the base class sends it.
        m_lan.requests.push_back(Output(*this));
        return MessageStream::Send();
    }

private:
    Lan& m_lan;
};

} // namespace

std::unique_ptr<Net::Stream> Lan::Open(Gut::Guid const& node, unsigned int)
{
    // A null stream is how the cloud sees a node it cannot reach.
    if (!peerReady || node != Peer())
        return nullptr;
    return std::make_unique<Connection>(*this);
}

std::vector<ZubNet::Node::Attributes> Lan::Announced(Gut::NodeType type) const
{
    if (!peerReady || type != Peer().GetNodeType())
        return {};
    ZubNet::Node::Attributes peer;
    peer.m_guid = Peer();
    peer.m_version = software_id();
    peer.m_runState = Gut::Running;
    peer.m_userProperties[0] = 2;
    return {peer};
}

void Initialize(cloud::Cloud& cloud, Lan& lan)
{
    cloud.Initialize(lan, 0, {{ItemType, &itemFactory}}, {{CueId, &cueFactory}, {FaderId, &faderFactory}},
                     cloud::Cloud::NoThreadStyle, NodeTypes);
}

void Fill(cloud::Cloud& cloud)
{
    Os::TimeMs const now = cloud.Now();
    for (auto const& [id, group] : {std::pair{LiveId(), 7u}, std::pair{DeletedId(), 8u}}) {
        Bytes const record = ObjectRecord(cloud, id, group, now, 1);
        // ProcessObjData expects the data after the record's first byte, so that byte is cut off,
        // as the sync readers do.
        testsupport::ByteStream in(Bytes(record.begin() + 1, record.end()));
        cloud.Store().ProcessObjData(Peer(), in, cloud::Object::Received);
    }
    // The records are only queued until this call, so the lookup of DeletedId() has to follow it.
    cloud.Store().DispatchObjects(true, -1);
    if (cloud::HObject<cloud::Object> deleted = cloud.Object(DeletedId()); deleted.IsValid())
        cloud.Delete(deleted.Get(), false, false);
    auto* own = new Item(&cloud, 7);
    own->name = "own";
    cloud.Push(own, cloud::Cloud::NormalMode, false, true);
    cloud.NetLocks().LockLocal(cloud::GroupId(8), Self());
}

void Start(cloud::Cloud& cloud, Lan& lan)
{
    Initialize(cloud, lan);
    // `lan.peerReady` and `lan.answers` should be set before Start, since this may already open a
    // connection.
    cloud.Sync(true);
    cloud.Go();
    Fill(cloud);
}

Bytes ObjectRecord(cloud::Cloud& cloud, cloud::Guid const& id, unsigned int group, Os::TimeMs time, std::int32_t value)
{
    Item item(&cloud, group);
    item.guid = id;
    item.time = time;
    item.value = value;
    item.name = "item";
    Net::UdpStream out;
    // The result includes the leading byte that Fill removes.
    cloud.Store().EmitObject(out, item, nullptr);
    return Output(out);
}

Bytes Output(Net::Stream const& stream)
{
    Bytes bytes(static_cast<std::size_t>(stream.osize()));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = stream.At(static_cast<unsigned int>(i));
    return bytes;
}

} // namespace cloudfuzz
