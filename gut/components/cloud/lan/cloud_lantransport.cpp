/*
 * Carries a cloud's packets over the LAN framework: datagrams go to a multicast group, messages
 * and requests over TCP streams made for each call. Incoming messages pass from the framework's
 * server through Handler to the attached receiver. Attach must succeed before anything is
 * received, and Detach undoes it; sending does not depend on either. Packets in both directions
 * first call FollowSelf, which keeps the listener's filter on this node's current guid. The filter
 * state and the multicast stream each have their own lock, and the two are not held together here.
 */
#include "cloud/lan/cloud_lantransport.h"

#include "cloud/cloud.h"
#include "cloud/cloud_log.h"
#include "cloud/protocol/cloud_packet.h"

#include "system/os/oslock.h"
#include "zubclock/zubclock_clock.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"
#include "zubnet/udpstream/zubnet_udplistener.h"

#include <algorithm>

namespace cloud {

LanTransport::LanTransport(ZubNet::Framework& framework, unsigned int index, ZubClock::Clock const* clock)
    : m_framework(framework), m_index(index), m_clock(clock), m_handler(*this), m_stream(framework)
{}

LanTransport::~LanTransport()
{
    // The server is given a reference to m_handler, so the registration has to end before the
    // members are destroyed.
    Detach();
}

Gut::Guid const& LanTransport::Self() const
{
    return ZubNet::GetGuid();
}

Os::MillisecondSource const& LanTransport::Time() const
{
    return m_clock ? static_cast<Os::MillisecondSource const&>(*m_clock) : Os::WallClock();
}

Net::HostIp LanTransport::Group() const
{
    // The mask wraps the offset within 16 bits: index 0 gives base + 32, while index 65510 gives
    // 65542, which wraps to base + 6.
    return m_framework.GetMulticastBase() + ((m_index + 32) & 0xFFFF);
}

bool LanTransport::SendToGroup(std::span<std::uint8_t const> datagram)
{
    if (datagram.empty() || datagram.size() > packet::MaxUdpPayloadSize)
        return false;
    // Done before the send lock is taken, so that the filter lock is released again by then.
    FollowSelf();
    Os::Key hold(m_sendLock);
    m_stream.BeginMessage();
    m_stream.write(datagram.data(), static_cast<unsigned int>(datagram.size()));
    m_stream.EndMessage();
    m_stream.SetAddress(Net::Address(Group(), Net::HostPort(m_framework.GetPort())));
    return m_stream.Send();
}

bool LanTransport::Handler::HandleMessage(Net::Stream& stream, Gut::Guid const& sender)
{
    // Loaded once, so the test and the call use the same pointer even if Detach clears the field
    // in between.
    if (Receiver* const to = receiver.load()) {
        m_transport.FollowSelf();
        to->Receive(stream, sender);
    }
    return true;
}

void LanTransport::FollowSelf()
{
    Gut::Guid const& self = Self();
    Os::Key hold(m_filterLock);
    if (!m_filtering || self == m_ignored)
        return;
    ZubNet::UdpListener& listener = m_framework.GetUdpListener();
    // When the guid changes from A to B, B is ignored before A is heard again, and m_ignored then
    // remembers B for the next change or for Detach.
    listener.IgnoreMessages(m_messageType, self);
    listener.HearMessages(m_messageType, m_ignored);
    m_ignored = self;
}

bool LanTransport::Attach(std::uint16_t messageType, Receiver& receiver)
{
    // Attaching the same receiver for the same type again succeeds without registering twice; any
    // other pair is refused until Detach.
    if (Receiver* const attached = m_handler.receiver.load())
        return attached == &receiver && m_messageType == messageType;
    // Stored before registering, because a message handed over while the receiver is null is
    // dropped by the handler, which still returns true.
    m_handler.receiver.store(&receiver);
    if (!m_framework.GetServer().Register(messageType, m_handler)) {
        m_handler.receiver.store(nullptr);
        return false;
    }
    if (!m_framework.GetUdpListener().JoinGroup(Group())) {
        m_framework.GetServer().Unregister(messageType);
        m_handler.receiver.store(nullptr);
        return false;
    }
    // Set before m_filtering turns true under the lock: FollowSelf uses the type only once it has
    // seen that flag.
    m_messageType = messageType;
    // Its own copies, which the receiver passes over, no longer wake it.
    Os::Key hold(m_filterLock);
    m_ignored = Self();
    m_filtering = true;
    m_framework.GetUdpListener().IgnoreMessages(messageType, m_ignored);
    return true;
}

bool LanTransport::Attach(Cloud& cloud)
{
    return Attach(cloud.MessageType(), cloud.Packets());
}

void LanTransport::Detach()
{
    if (!m_handler.receiver.load())
        return;
    m_framework.GetServer().Unregister(m_messageType);
    m_framework.GetUdpListener().LeaveGroup(Group());
    {
        // The flag falls in the same hold that lifts the filter, so a concurrent FollowSelf cannot
        // ignore a guid again afterwards.
        Os::Key hold(m_filterLock);
        m_filtering = false;
        m_framework.GetUdpListener().HearMessages(m_messageType, m_ignored);
    }
    m_handler.receiver.store(nullptr);
}

} // namespace cloud

namespace cloud {

bool LanTransport::SendTo(Gut::Guid const& node, ZubNet::TcpStream& message, bool waitReply, unsigned int timeoutMs)
{
    std::int32_t const size = message.osize();
    if (size <= 0)
        return false;
    ZubNet::TcpStream stream(m_framework);
    stream.SetTimeout(timeoutMs);
    CopyMessage(message, stream);
    if (!stream.Send(node))
        return false;
    if (!waitReply)
        return true;
    // Only the arrival of a reply counts; its content is discarded. Request is the variant that
    // hands it back.
    bool const replied = stream.Receive(0u);
    stream.iflush();
    return replied;
}

void LanTransport::CopyMessage(ZubNet::TcpStream& message, ZubNet::TcpStream& into) const
{
    std::int32_t const size = message.osize();
    into.oflush();
    std::uint8_t chunk[1024];
    // Copies by offset in pieces of at most 1024 bytes: a message of 2500 goes as 1024, 1024 and
    // 452.
    for (std::int32_t at = 0; at < size;) {
        unsigned int const n = static_cast<unsigned int>(std::min<std::int32_t>(sizeof chunk, size - at));
        message.opeek(static_cast<unsigned int>(at), chunk, n);
        into.write(chunk, n);
        at += static_cast<std::int32_t>(n);
    }
}

Transport::Reply LanTransport::Request(Gut::Guid const& node, ZubNet::TcpStream& message, unsigned int timeoutMs,
                                       std::vector<std::uint8_t>& answer)
{
    // Cleared first, so every result but Answered leaves it empty.
    answer.clear();
    if (message.osize() <= 0)
        return Reply::NotSent;
    ZubNet::TcpStream stream(m_framework);
    stream.SetTimeout(timeoutMs);
    CopyMessage(message, stream);
    bool const sent = stream.Send(node);
    bool const answered = sent && stream.Receive(0u);
    // Tested before `sent`, since a send that failed on an unreachable host would otherwise be
    // reported as NotSent.
    if (stream.GetSocket().GetErrorCode() == Net::Socket::HostUnreachable)
        return Reply::Unreachable;
    if (!sent)
        return Reply::NotSent;
    if (!answered)
        return Reply::NoAnswer;
    // A negative size would turn into a huge unsigned one, so it counts as 0; an empty answer is
    // still Answered.
    answer.resize(static_cast<std::size_t>(std::max<std::int32_t>(stream.isize(), 0)));
    if (!answer.empty())
        stream.read(answer.data(), static_cast<unsigned int>(answer.size()));
    return Reply::Answered;
}

bool LanTransport::IsNodeAlive(Gut::Guid const& node) const
{
    ZubNet::Node::Attributes const attrs = m_framework.GetAttributesManager().GetAttributes(node, true);
    return attrs.GetGuid().IsValid() && attrs.m_runState != Gut::Offline;
}

void LanTransport::Announce(unsigned int state)
{
    ZubNet::Node::AttributesManager& attributes = m_framework.GetAttributesManager();
    attributes.SetUserProperty(m_index, state);
    attributes.SyncAttributes(1000);
}

void LanTransport::Register(ZubNet::Node::EventHandler& handler, unsigned int mask)
{
    m_framework.GetAttributesManager().Register(handler, mask);
}

void LanTransport::Unregister(ZubNet::Node::EventHandler& handler)
{
    m_framework.GetAttributesManager().Unregister(handler);
}

std::vector<ZubNet::Node::Attributes> LanTransport::Announced(Gut::NodeType type) const
{
    return m_framework.GetAttributesManager().GetAttributesList(type, true);
}

std::unique_ptr<Net::Stream> LanTransport::Open(Gut::Guid const& node, unsigned int timeoutMs)
{
    // Only timeout and address are set here; the caller owns the stream and writes the request to
    // it.
    auto stream = std::make_unique<ZubNet::TcpStream>(m_framework);
    stream->SetTimeout(timeoutMs);
    stream->SetAddress(node);
    return stream;
}

} // namespace cloud
