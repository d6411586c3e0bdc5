/*
 * Sends LAN messages as single datagrams through a socket that is opened lazily. A stream settles
 * its destination, checks the buffered message, and on its first send takes a socket handle from
 * the manager, which it keeps for later sends. When a shared handle fails, the stream reports it
 * to the manager and forgets its own, so its next send fetches another. The manager's lock covers
 * the cached socket, while a stream's own state has no lock.
 */
#include "zubnet/udpstream/zubnet_udpstream.h"

#include "zubnet/framework/zubnet.h"

namespace ZubNet {

namespace {
constexpr millisecs DefaultTimeout = 1000;
} // namespace

Os::Log::Context const& UdpStreamLogContext()
{
    static Os::Log::Context const context("UdpStream", ZubNetLogContext(), Os::Log::AllButDebug);
    return context;
}

// ---------------------------------------------------------------- Manager

UdpStream::Manager::Manager(Framework& framework) : m_framework(framework)
{
    // Made first, the log context outlasts a manager that shuts down at exit.
    UdpStreamLogContext();
}

UdpStream::Manager::~Manager()
{
    Shutdown();
}

bool UdpStream::Manager::Initialize()
{
    OS_LOG(UdpStreamLogContext(), Os::Log::Debug, "Initializing ZubNet UDP stream manager");
    Os::Key hold(m_lock);
    m_socket = Net::Socket();
    return true;
}

void UdpStream::Manager::Shutdown()
{
    OS_LOG(UdpStreamLogContext(), Os::Log::Debug, "Finalizing ZubNet UDP stream manager");
    Os::Key hold(m_lock);
    m_socket = Net::Socket();
}

Net::Socket UdpStream::Manager::GetSocket(Net::Address const&) const
{
    // Held through opening and binding, so that two streams sending for the first time together
    // end up with one socket.
    Os::Key hold(m_lock);
    if (m_socket.IsValid())
        return m_socket;
    Net::Socket socket(Net::Socket::Udp);
    socket.SetMulticastTtl(MulticastTtl);
    // Bound to the adapter's address, a multicast send leaves by that adapter.
    if (!socket.Bind(Net::Address(m_framework.GetAdapter().GetCurrentAdapter().GetAddress(), Net::HostPort(0))))
        socket.Close();
    // A socket that failed to bind is stored as well, but the validity test above rejects it on
    // the next call.
    m_socket = socket;
    return m_socket;
}

void UdpStream::Manager::Replace(Net::Socket const& broken) const
{
    Os::Key hold(m_lock);
    // Two streams may fail on the same socket. The first report empties the cache, and the second
    // must not discard the replacement opened in between, hence the comparison.
    if (m_socket == broken)
        m_socket = Net::Socket();
}

// ---------------------------------------------------------------- UdpStream

UdpStream::UdpStream() : UdpStream(*Get()) {}

UdpStream::UdpStream(Framework const& framework) : m_framework(framework)
{
    SetTimeout(DefaultTimeout);
    m_address = Net::Address(framework.GetMulticastBase(), framework.GetPort());
}

void UdpStream::SetSocket(Net::Socket const& socket)
{
    Net::UdpStream::SetSocket(socket);
    // Without this, a failed send would drop the caller's socket and go on with the manager's.
    m_shared = false;
}

void UdpStream::BeginMessage()
{
    oflush();
}

void UdpStream::SetAddress(Gut::Guid const& guid)
{
    Node::Attributes const attrs = m_framework.GetAttributesManager().GetAttributes(guid, true);
    Net::Address const address = attrs.GetUdpAddress();
    if (attrs.GetGuid().IsValid() && address.IsValid()) {
        SetAddress(address);
        return;
    }
    OS_LOG(UdpStreamLogContext(), Os::Log::Information, "No valid address for " << guid.GetTextName(true).c_str());
}

bool UdpStream::Send(Gut::Guid const& guid)
{
    SetAddress(guid);
    return Send();
}

bool UdpStream::Send()
{
    Os::Log::Context const& context = UdpStreamLogContext();
    if (!ogood()) {
        OS_LOG(context, Os::Log::Information, "Message longer than " << Capacity << " bytes not sent");
        return false;
    }
    if (osize() == 0 || !m_address.IsValid()) {
        OS_LOG(context, Os::Log::Information, (osize() == 0 ? "Empty message not sent" : "Invalid address"));
        return false;
    }
    if (!m_socket.IsValid()) {
        m_socket = m_framework.GetUdpStreamManager().GetSocket(m_address);
        m_shared = true;
    }
    // The size test above guarantees that there is a first byte to point at.
    int const sent = m_socket.SendTo(&At(0), static_cast<std::size_t>(osize()), m_address, m_timeout);
    // A count of zero or a short one also makes the send fail, but only a negative one costs the
    // shared socket.
    if (sent == osize())
        return true;
    // A socket that failed (not one whose buffer stayed full) is replaced;
    // a receiver's own socket stays with the receiver.
    if (sent < 0 && m_shared) {
        m_framework.GetUdpStreamManager().Replace(m_socket);
        m_socket = Net::Socket();
    }
    return false;
}

} // namespace ZubNet
