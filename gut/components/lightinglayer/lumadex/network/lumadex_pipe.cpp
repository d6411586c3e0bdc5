/*
 * Ties a message handler to one message type on the ZubNet server and, where its address is
 * multicast, to a group on the UDP listener. Two flags carry the state: m_registered for the
 * binding, m_joined for the group held in m_address. Register(address) settles the group first,
 * then goes on to Register(); Unregister undoes both.
 */
#include "lightinglayer/lumadex/network/lumadex_pipe.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "zubnet/framework/zubnet.h"

namespace Lumadex {

namespace {

Os::Log::Context const& PipeLogContext()
{
    static Os::Log::Context const context("Pipe", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace

Pipe::Pipe(unsigned short type) : m_type(type) {}

Pipe::~Pipe()
{
    // Either flag alone counts: a pipe whose binding was refused after the join still holds its
    // group.
    if (!m_registered && !m_joined)
        return;
    OS_LOG(PipeLogContext(), Os::Log::Error, "Pipe of message type " << m_type << " destroyed while registered");
    // The server's Unregister waits for the calls in flight.
    Pipe::Unregister();
}

bool Pipe::Register()
{
    if (m_registered)
        return true;
    m_registered = ZubNet::Get()->GetServer().Register(m_type, *this);
    return m_registered;
}

bool Pipe::Register(Net::Address const& address)
{
    ZubNet::UdpListener& listener = ZubNet::Get()->GetUdpListener();
    bool const sameGroup = m_joined && address.IsMulticast() && address.GetHostIp() == m_address.GetHostIp();
    if (!sameGroup) {
        // Joining ahead of leaving means a failed join costs nothing: the old group and address
        // stay.
        if (address.IsMulticast() && !listener.JoinGroup(address.GetHostIp())) {
            OS_LOG(PipeLogContext(), Os::Log::Error,
                   "Pipe of message type " << m_type << " cannot join its multicast group");
            return false;
        }
        if (m_joined)
            listener.LeaveGroup(m_address.GetHostIp());
        m_joined = address.IsMulticast();
    }
    m_address = address;
    return Register();
}

void Pipe::Unregister()
{
    ZubNet::Framework* const framework = ZubNet::Get();
    if (m_registered)
        framework->GetServer().Unregister(m_type);
    m_registered = false;
    // m_address still names the group here, so it is cleared last.
    if (m_joined)
        framework->GetUdpListener().LeaveGroup(m_address.GetHostIp());
    m_joined = false;
    m_address = Net::Address();
}

} // namespace Lumadex
