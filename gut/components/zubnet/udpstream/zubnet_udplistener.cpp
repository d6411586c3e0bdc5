#include "zubnet/udpstream/zubnet_udplistener.h"

#include "zubnet/framework/zubnet.h"
#include "zubnet/udpstream/zubnet_sourcefilter.h"

namespace ZubNet {

namespace {
// The clouds' pushes reach a receiver at up to two thousand datagrams a
// second (a thousand records and their acknowledgements), which outrun 64 KiB
// whenever its receiver thread is held up for a few tens of milliseconds;
// each datagram a full buffer drops has to be asked for again. With the
// kernel's doubling for its bookkeeping this holds about a second of that
// traffic (as far as net.core.rmem_max allows).
constexpr std::size_t ReceiveBufferCapacity = 1 << 20;

// A UDP socket bound to the address, or an unopened one when that failed.
Net::Socket OpenBound(Net::Address const& address, bool joinedGroupsOnly)
{
    Net::Socket socket(Net::Socket::Udp);
    socket.SetAddressReuse(true);
    socket.SetReceiveBufferCapacity(ReceiveBufferCapacity);
    // Linux otherwise hands a socket bound to the session port the datagrams
    // of every group any socket of the host joined on that port.
    if (joinedGroupsOnly)
        socket.SetMulticastAll(false);
    if (!socket.Bind(address))
        return Net::Socket();
    return socket;
}
} // namespace

Os::Log::Context const& UdpListenerLogContext()
{
    static Os::Log::Context const context("UdpListener", ZubNetLogContext(), Os::Log::AllButDebug);
    return context;
}

UdpListener::UdpListener(Adapter& adapter, Server& server) : m_adapter(adapter), m_server(server)
{
    // Made first, the log context outlasts a listener that shuts down at exit.
    UdpListenerLogContext();
}

UdpListener::~UdpListener()
{
    Shutdown();
}

bool UdpListener::Initialize(Framework const& framework)
{
    OS_LOG(UdpListenerLogContext(), Os::Log::Debug, "Initializing ZubNet UDP listener");
    Os::Key hold(m_lock);
    if (m_initialized)
        return true;
    Net::HostIp const interface = m_adapter.GetCurrentAdapter().GetAddress();

    m_unicast = OpenBound(Net::Address(interface, Net::HostPort(0)), false);
    if (!m_unicast.IsValid())
        return false;
    m_multicast = OpenBound(Net::Address(Net::HostIp(0), framework.GetPort()), true);
    if (!m_multicast.IsValid()) {
        // Never handed to a receiver: it closes here.
        m_unicast = Net::Socket();
        return false;
    }
    m_unicastAddress = m_unicast.GetAddress();
    m_multicastAddress = m_multicast.GetAddress();

    m_groups.try_emplace(framework.GetMulticastBase(), 1u);
    for (auto const& [group, count] : m_groups)
        m_multicast.JoinMulticastGroup(group, interface);
    if (!m_ignored.empty())
        ApplyFilter();

    m_server.CreateReceiver(m_unicast);
    m_server.CreateReceiver(m_multicast);
    m_initialized = true;
    return true;
}

void UdpListener::Shutdown()
{
    OS_LOG(UdpListenerLogContext(), Os::Log::Debug, "Finalizing ZubNet UDP listener");
    Os::Key hold(m_lock);
    if (!m_initialized)
        return;
    m_unicastAddress.SetInvalid();
    m_multicastAddress.SetInvalid();
    // The receivers hold the sockets until the server stops them.
    m_unicast = Net::Socket();
    m_multicast = Net::Socket();
    m_initialized = false;
}

bool UdpListener::JoinGroup(Net::HostIp group)
{
    Os::Key hold(m_lock);
    auto const found = m_groups.find(group);
    if (found != m_groups.end()) {
        ++found->second;
        return true;
    }
    if (m_initialized && !m_multicast.JoinMulticastGroup(group, m_adapter.GetCurrentAdapter().GetAddress())) {
        OS_LOG(UdpListenerLogContext(), Os::Log::Error, "Join failure");
        return false;
    }
    m_groups.emplace(group, 1u);
    return true;
}

bool UdpListener::LeaveGroup(Net::HostIp group)
{
    Os::Key hold(m_lock);
    auto const found = m_groups.find(group);
    if (found == m_groups.end())
        return true;
    if (--found->second > 0)
        return true;
    m_groups.erase(found);
    if (m_initialized && !m_multicast.LeaveMulticastGroup(group, m_adapter.GetCurrentAdapter().GetAddress())) {
        OS_LOG(UdpListenerLogContext(), Os::Log::Error, "Leave failure");
        return false;
    }
    return true;
}

bool UdpListener::IgnoreMessages(std::uint16_t type, Gut::Guid const& sender)
{
    Os::Key hold(m_lock);
    if (++m_ignored[{type, sender}] > 1)
        return true;
    return !m_initialized || ApplyFilter();
}

bool UdpListener::HearMessages(std::uint16_t type, Gut::Guid const& sender)
{
    Os::Key hold(m_lock);
    auto const found = m_ignored.find({type, sender});
    if (found == m_ignored.end())
        return true;
    if (--found->second > 0)
        return true;
    m_ignored.erase(found);
    return !m_initialized || ApplyFilter();
}

bool UdpListener::ApplyFilter()
{
    std::vector<MessageSource> sources;
    for (auto const& [source, count] : m_ignored)
        sources.push_back(MessageSource{source.first, source.second});
    std::vector<sock_filter> const program = SourceFilter(sources);
    // Past what one filter holds, none: the handlers drop what it would.
    if (program.empty() && !sources.empty())
        OS_LOG(UdpListenerLogContext(), Os::Log::Information, "Too many ignored senders to filter");
    if (m_multicast.SetReceiveFilter(program.data(), program.size()))
        return true;
    OS_LOG(UdpListenerLogContext(), Os::Log::Information, "Receive filter failure");
    return false;
}

bool UdpListener::IsInitialized() const
{
    Os::Key hold(m_lock);
    return m_initialized;
}

Net::Address UdpListener::GetUnicastAddress() const
{
    Os::Key hold(m_lock);
    return m_unicastAddress;
}

Net::Address UdpListener::GetMulticastAddress() const
{
    Os::Key hold(m_lock);
    return m_multicastAddress;
}

UdpListener::Groups UdpListener::GetGroups() const
{
    Os::Key hold(m_lock);
    return m_groups;
}

} // namespace ZubNet
