#include "system/net/icmp.h"

#include "system/net/icmppacket.h"
#include "system/net/netlog.h"
#include "system/net/socket.h"
#include "system/os/oscriticalsection.h"
#include "system/os/osdeadline.h"
#include "system/os/osthread.h"

#include <set>

namespace Net {

namespace {

constexpr std::size_t max_datagram = 72;
// Datagrams read in one call at most, so that a flood cannot hold the caller.
constexpr unsigned max_reads = 1024;
constexpr unsigned poll_interval = 250;

Os::Log::Context const& IcmpLogContext()
{
    static Os::Log::Context context("Icmp", NetLogContext(), Os::Log::AllButDebug);
    return context;
}

struct EchoState {
    Os::CriticalSection lock;
    Socket socket;
    // Hosts with a request outstanding, and those of them whose reply arrived
    // while another host was awaited.
    std::set<HostIp> pending;
    std::set<HostIp> answered;

    Socket& Open()
    {
        if (!socket.IsValid())
            socket.Open(Socket::Icmp);
        return socket;
    }

    // The sender of the next echo reply waiting on the socket: 1 one came, 0
    // nothing waits, -1 the receive failed.
    int Next(HostIp& sender)
    {
        std::uint8_t datagram[max_datagram];
        for (;;) {
            Address from;
            int n = Open().ReceiveFrom(datagram, sizeof datagram, from, 0);
            if (n <= 0)
                return n < 0 ? -1 : 0;
            if (!IcmpPacket::IsEchoReply(datagram, static_cast<std::size_t>(n)))
                continue;
            OS_LOG(IcmpLogContext(), Os::Log::Debug, "ICMP echo reply from " << from);
            sender = from.GetHostIp();
            return 1;
        }
    }

    // Files a reply for another host; a reply without a request is dropped.
    void File(HostIp sender)
    {
        if (pending.erase(sender))
            answered.insert(sender);
    }
};

EchoState& State()
{
    static EchoState state;
    return state;
}

} // namespace

void Icmp::SendEcho(HostIp host)
{
    EchoState& state = State();
    Os::Key key(state.lock);
    // Whatever is waiting came before this request and cannot answer it.
    HostIp sender;
    for (unsigned i = 0; i < max_reads && state.Next(sender) > 0; ++i)
        state.File(sender);
    state.answered.erase(host);
    state.pending.insert(host);

    std::uint8_t packet[IcmpPacket::RequestSize];
    IcmpPacket::BuildEchoRequest(packet);
    Address to(host);
    OS_LOG(IcmpLogContext(), Os::Log::Debug, "Sending ICMP echo to " << to);
    state.Open().SendTo(packet, sizeof packet, to, 0);
}

bool Icmp::GetEchoReply(HostIp host)
{
    EchoState& state = State();
    Os::Key key(state.lock);
    if (state.answered.erase(host))
        return true;
    HostIp sender;
    for (unsigned i = 0; i < max_reads && state.Next(sender) > 0; ++i) {
        if (sender == host && state.pending.erase(host))
            return true;
        state.File(sender);
    }
    return false;
}

bool Icmp::Ping(HostIp host, unsigned int timeout)
{
    SendEcho(host);
    Os::Deadline const deadline(timeout);
    for (;;) {
        if (GetEchoReply(host))
            return true;
        Os::Thread::Sleep(poll_interval);
        if (deadline.Remaining() == 0)
            break;
    }
    // A reply that comes later answers nothing.
    EchoState& state = State();
    Os::Key key(state.lock);
    state.pending.erase(host);
    state.answered.erase(host);
    return false;
}

} // namespace Net
