#include "playback/ferrel/playmessage_pipe.h"

#include "system/os/oslog.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_log.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"
#include "zubnet/udpstream/zubnet_udpstream.h"

#include <exception>

namespace {

constexpr std::uint32_t FaderMove = 14;

// The LAN header of this node and the message under its own code.
void WritePlayMessage(qor::ostream& stream, PlayMessage const& message)
{
    stream << ZubNet::Message::Header(PlayMessage::MessageType);
    xtti::save_object(stream, &message, message.GetTypeCode_private(), PlayMessage::TypeCode);
}

// One node's send: a failure, thrown or told, is logged and the next node
// is served.
bool CommitTo(ZubNet::TcpStream& stream, ZubNet::Node::Attributes const& node)
{
    try {
        stream.clearobad();
        stream.SetAddress(node.GetTcpAddress());
        if (stream.ocommit())
            return true;
        OS_LOG(PlayMessageLogContext(), Os::Log::Warning,
               "Play message not sent to " << node.GetGuid().GetTextName(true).c_str());
    } catch (...) {
        qor::text_base<char> text(Os::Log::TextCapacity, 0);
        text << "Play message to " << node.GetGuid().GetTextName(true).c_str() << " failed: ";
        xtti::append_exception(text, std::current_exception());
        OS_LOG_TEXT(PlayMessageLogContext(), Os::Log::Warning, text);
    }
    return false;
}

} // namespace

bool PlayMessage::Tx(bool toSelf) const
{
    if (toSelf && ProtocolType() == 1)
        return TxUnreliableMulticast();
    return TxReliable(toSelf);
}

bool PlayMessage::TxUnreliableMulticast() const
{
    ZubNet::UdpStream stream;
    stream.SetAddress(PlayPipe::GetMulticastGroup());
    stream.BeginMessage();
    WritePlayMessage(stream, *this);
    stream.EndMessage();
    return stream.ocommit();
}

bool PlayMessage::TxReliable(bool toSelf) const
{
    ZubNet::Framework& lan = *ZubNet::Get();
    // Written once; each node's commit sends the same bytes.
    ZubNet::TcpStream stream(lan);
    stream.BeginMessage();
    WritePlayMessage(stream, *this);
    stream.EndMessage();
    if (!stream.ogood()) {
        OS_LOG(PlayMessageLogContext(), Os::Log::Warning,
               "Play message of type " << GetTypeCode_private() << " could not be written");
        return false;
    }
    Net::HostIp const ownIp = toSelf ? 0 : lan.GetAdapter().GetCurrentAdapter().GetAddress();
    bool all = true;
    for (SystemObjectID const* type = ReliableTxNodeTypes(); *type != Invalid; ++type)
        for (ZubNet::Node::Attributes const& node : lan.GetAttributesManager().GetAttributesList(*type, true)) {
            if (!toSelf && node.m_ip == ownIp)
                continue;
            all = CommitTo(stream, node) && all;
        }
    return all;
}

PlayPipe::PlayPipe() : QueuePipe(PlayMessage::MessageType) {}

PlayPipe::~PlayPipe()
{
    Unregister();
}

Net::Address PlayPipe::GetMulticastGroup()
{
    ZubNet::Framework const& lan = *ZubNet::Get();
    return Net::Address(lan.GetMulticastBase() + PlayMessage::GroupOffset, lan.GetPort());
}

bool PlayPipe::IsNewer(std::uint32_t fresh, std::uint32_t queued)
{
    constexpr std::uint32_t High = 0xFFFF0000;
    constexpr std::uint32_t Low = 0xFFFF;
    if ((fresh >= High && queued <= Low) || (queued >= High && fresh <= Low))
        return fresh < queued;
    return fresh > queued;
}

namespace {

// A fader move's key: its playback's serial beside a flag; every other
// message the pipe queued has a key of its own. Equal keys are a fader move
// of the same serial, so that the walk reads a queued message only when its
// key matches, or when it has none (0: queued by another hand).
constexpr std::uint64_t FaderMoveKey = std::uint64_t(1) << 32;
constexpr std::uint64_t OtherKey = std::uint64_t(1) << 33;

} // namespace

bool PlayPipe::Filter(Element& element)
{
    PlayMessage const& fresh = *element.message;
    if (fresh.command != FaderMove) {
        element.key = OtherKey;
        return true;
    }
    element.key = FaderMoveKey | fresh.playsetId.Serial();
    Queue& queue = GetQueue();
    std::size_t const count = queue.size();
    std::uint64_t const key = element.key;
    auto const mayMatch = [key](Element const& queued) { return queued.key == key || queued.key == 0; };
    for (std::size_t next = 0;;) {
        // The keys alone, so that a walk reads no message it cannot merge with.
        next = queue.find_from(next, mayMatch);
        if (next == count)
            break;
        PlayMessage& queued = *queue.at(next++).message;
        if (queued.command != FaderMove || !IsSamePlayback(queued.playsetId, fresh.playsetId))
            continue;
        if (!IsNewer(fresh.sequence_number, queued.sequence_number))
            return false;
        if (queued.GetTypeCode_private() == Fader_PlayMessage::TypeCode &&
            fresh.GetTypeCode_private() == Fader_PlayMessage::TypeCode) {
            auto& target = static_cast<Fader_PlayMessage&>(queued);
            target.value = static_cast<Fader_PlayMessage const&>(fresh).value;
            target.sequence_number = fresh.sequence_number;
            return false;
        }
    }
    return true;
}
