/*
 * Reads and changes kernel settings of an open socket, and asks for its addresses, pending error
 * and unread byte count. The public methods get the socket's Data through Require, which may yield
 * null, and work on the descriptor stored there. SetOption and GetOption carry the options that
 * are plain ints, while receive filters and multicast membership need structures of their own. A
 * failed system call has its errno recorded in Data and is logged, and the caller sees false,
 * zero, a default Address or InvalidSocket.
 */
#include "system/net/socket.h"

#include "system/net/posix/socketinternal.h"
#include "system/qorlib/text.h"

#include <cerrno>
#include <linux/filter.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace Net {

using namespace SocketDetail;

namespace {

// Flags arrive converted to 0 or 1, as the options served here take an int. A null d gives false,
// so callers can pass Require's result straight in.
bool SetOption(Socket::Data* d, Os::Log::Context const& context, int level, int option, int value, char const* failure)
{
    if (!d)
        return false;
    if (::setsockopt(d->m_descriptor.load(), level, option, &value, sizeof value) != 0) {
        // errno is saved before logging, because library calls made while logging may overwrite
        // it.
        d->Record(errno);
        NET_SOCKET_FAILURE(context, d, failure);
        return false;
    }
    return true;
}

// The option's value, or nothing when the read failed.
bool GetOption(Socket::Data* d, Os::Log::Context const& context, int level, int option, int& value, char const* failure)
{
    // Cleared ahead of the null check because callers pass an uninitialised int, and the capacity
    // and TTL getters return it without looking at the result. Both failing paths thus leave 0.
    value = 0;
    if (!d)
        return false;
    socklen_t length = sizeof value;
    if (::getsockopt(d->m_descriptor.load(), level, option, &value, &length) != 0) {
        d->Record(errno);
        NET_SOCKET_FAILURE(context, d, failure);
        value = 0;
        return false;
    }
    return true;
}

// Clamps instead of casting, so a huge size neither turns negative nor wraps to a small one:
// 4294967297 becomes 2147483647, where its low 32 bits alone would give 1.
int ToInt(std::size_t v)
{
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(v);
}

} // namespace

// Declares a function-local static named context, built on the first call and reused afterwards.
// The statements after the macro rely on that name.
#define NET_OPTION_CONTEXT(name) static Os::Log::Context context(name, SocketLogContext(), Os::Log::AllButDebug)

// Takes effect at bind, so it has to be set before the socket is bound.
bool Socket::SetAddressReuse(bool on)
{
    NET_OPTION_CONTEXT("SetAddressReuse");
    return SetOption(Require(context), context, SOL_SOCKET, SO_REUSEADDR, on, "Address reuse set failure");
}

// False means either that the option is off or that it could not be read. v is examined only after
// GetOption has succeeded, and the other flag getters work the same way.
bool Socket::IsAddressReuse()
{
    NET_OPTION_CONTEXT("IsAddressReuse");
    int v;
    return GetOption(Require(context), context, SOL_SOCKET, SO_REUSEADDR, v, "Address reuse retrieval failure") && v;
}

// Without this option the kernel refuses to send a datagram to a broadcast address.
bool Socket::SetBroadcast(bool on)
{
    NET_OPTION_CONTEXT("SetBroadcast");
    return SetOption(Require(context), context, SOL_SOCKET, SO_BROADCAST, on, "Broadcast set failure");
}

bool Socket::IsBroadcast()
{
    NET_OPTION_CONTEXT("IsBroadcast");
    int v;
    return GetOption(Require(context), context, SOL_SOCKET, SO_BROADCAST, v, "Broadcast retrieval failure") && v;
}

bool Socket::SetKeepalive(bool on)
{
    NET_OPTION_CONTEXT("SetKeepalive");
    return SetOption(Require(context), context, SOL_SOCKET, SO_KEEPALIVE, on, "Keepalive set failure");
}

bool Socket::IsKeepalive()
{
    NET_OPTION_CONTEXT("IsKeepalive");
    int v;
    return GetOption(Require(context), context, SOL_SOCKET, SO_KEEPALIVE, v, "Keepalive retrieval failure") && v;
}

// Linux caps the request at a system limit and then doubles it for its own bookkeeping, so the
// getter can report another number: 65536, if within the limit, reads back as 131072.
bool Socket::SetSendBufferCapacity(std::size_t bytes)
{
    NET_OPTION_CONTEXT("SetSendBufferCapacity");
    return SetOption(Require(context), context, SOL_SOCKET, SO_SNDBUF, ToInt(bytes),
                     "Send buffer capacity set failure");
}

std::size_t Socket::GetSendBufferCapacity()
{
    NET_OPTION_CONTEXT("GetSendBufferCapacity");
    int v;
    GetOption(Require(context), context, SOL_SOCKET, SO_SNDBUF, v, "Send buffer capacity retrieval failure");
    return static_cast<std::size_t>(v);
}

// For TCP this belongs before connect or listen, since the window scale is settled during the
// handshake.
bool Socket::SetReceiveBufferCapacity(std::size_t bytes)
{
    NET_OPTION_CONTEXT("SetReceiveBufferCapacity");
    return SetOption(Require(context), context, SOL_SOCKET, SO_RCVBUF, ToInt(bytes),
                     "Receive buffer capacity set failure");
}

std::size_t Socket::GetReceiveBufferCapacity()
{
    NET_OPTION_CONTEXT("GetReceiveBufferCapacity");
    int v;
    GetOption(Require(context), context, SOL_SOCKET, SO_RCVBUF, v, "Receive buffer capacity retrieval failure");
    return static_cast<std::size_t>(v);
}

// The kernel takes 0 to 255 here. An oversized ttl is clamped by ToInt and then refused, not
// wrapped into a valid small one.
bool Socket::SetMulticastTtl(std::size_t ttl)
{
    NET_OPTION_CONTEXT("SetMulticastTtl");
    return SetOption(Require(context), context, IPPROTO_IP, IP_MULTICAST_TTL, ToInt(ttl), "Multicast TTL set failure");
}

std::size_t Socket::GetMulticastTtl()
{
    NET_OPTION_CONTEXT("GetMulticastTtl");
    int v;
    GetOption(Require(context), context, IPPROTO_IP, IP_MULTICAST_TTL, v, "Multicast TTL retrieval failure");
    return static_cast<std::size_t>(v);
}

bool Socket::SetMulticastLoopback(bool on)
{
    NET_OPTION_CONTEXT("SetMulticastLoopback");
    return SetOption(Require(context), context, IPPROTO_IP, IP_MULTICAST_LOOP, on, "Multicast loopback set failure");
}

bool Socket::IsMulticastLoopback()
{
    NET_OPTION_CONTEXT("IsMulticastLoopback");
    int v;
    return GetOption(Require(context), context, IPPROTO_IP, IP_MULTICAST_LOOP, v,
                     "Multicast loopback retrieval failure") &&
           v;
}

// On Linux, off limits delivery to groups this socket joined itself; on also lets in groups joined
// by other sockets of the host.
bool Socket::SetMulticastAll(bool on)
{
    NET_OPTION_CONTEXT("SetMulticastAll");
    return SetOption(Require(context), context, IPPROTO_IP, IP_MULTICAST_ALL, on, "Multicast all set failure");
}

bool Socket::IsMulticastAll()
{
    NET_OPTION_CONTEXT("IsMulticastAll");
    int v;
    return GetOption(Require(context), context, IPPROTO_IP, IP_MULTICAST_ALL, v, "Multicast all retrieval failure") &&
           v;
}

// Replaces the socket's classic BPF filter, or removes it when instructions is 0, in which case
// program is not read.
bool Socket::SetReceiveFilter(sock_filter const* program, std::size_t instructions)
{
    NET_OPTION_CONTEXT("SetReceiveFilter");
    Data* const d = Require(context);
    if (!d)
        return false;
    // Must come before the narrowing to unsigned short below, where 65537 instructions would
    // become 1. No system call has failed here, so EINVAL is recorded by hand.
    if (instructions > BPF_MAXINSNS) {
        d->Record(EINVAL);
        NET_SOCKET_FAILURE(context, d, "Receive filter set failure");
        return false;
    }
    int const descriptor = d->m_descriptor.load();
    int result = 0;
    if (instructions == 0) {
        // Detaching needs no value, but the kernel still rejects an option length shorter than an
        // int.
        int const unused = 0;
        result = ::setsockopt(descriptor, SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof unused);
        // None attached is what was asked for.
        if (result != 0 && errno == ENOENT)
            result = 0;
    } else {
        // The const_cast only satisfies the field's type. The kernel copies the program while
        // attaching, so the caller's array need not outlive this call.
        sock_fprog const fprog{static_cast<unsigned short>(instructions), const_cast<sock_filter*>(program)};
        result = ::setsockopt(descriptor, SOL_SOCKET, SO_ATTACH_FILTER, &fprog, sizeof fprog);
    }
    if (result != 0) {
        d->Record(errno);
        NET_SOCKET_FAILURE(context, d, "Receive filter set failure");
        return false;
    }
    return true;
}

namespace {

// Joining and leaving differ only in the option and the log text. Both addresses go through ToNet
// because ip_mreq holds them in network byte order.
bool Membership(Socket::Data* d, Os::Log::Context const& context, bool join, HostIp group, HostIp interface)
{
    if (!d)
        return false;
    ip_mreq request{};
    request.imr_multiaddr.s_addr = ToNet(group);
    request.imr_interface.s_addr = ToNet(interface);
    if (::setsockopt(d->m_descriptor.load(), IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &request,
                     sizeof request) != 0) {
        d->Record(errno);
        OS_LOG(context, Os::Log::Information,
               (join ? "Join failure for group " : "Leave failure for group ")
                   << Address(group) << " on interface " << Address(interface) << Suffix(d));
        return false;
    }
    OS_LOG(context, Os::Log::Debug,
           (join ? "Joined group " : "Left group ") << Address(group) << " on interface " << Address(interface));
    return true;
}

} // namespace

bool Socket::JoinMulticastGroup(HostIp group, HostIp interface)
{
    static Os::Log::Context context("Join", SocketLogContext(), Os::Log::AllButDebug);
    return Membership(Require(context), context, true, group, interface);
}

bool Socket::LeaveMulticastGroup(HostIp group, HostIp interface)
{
    static Os::Log::Context context("Leave", SocketLogContext(), Os::Log::AllButDebug);
    return Membership(Require(context), context, false, group, interface);
}

// Uses the socket's own bound address as the interface. For a socket bound to no particular
// address that is zero, and the kernel then chooses the interface.
bool Socket::JoinMulticastGroup(HostIp group)
{
    return JoinMulticastGroup(group, GetAddress().GetHostIp());
}

// The address is looked up afresh, so a bind made between joining and leaving changes the
// interface named in the request.
bool Socket::LeaveMulticastGroup(HostIp group)
{
    return LeaveMulticastGroup(group, GetAddress().GetHostIp());
}

Address Socket::GetAddress() const
{
    static Os::Log::Context context("GetAddress", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return Address();
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (::getsockname(d->m_descriptor.load(), reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
        d->Record(errno);
        NET_SOCKET_FAILURE(context, d, "Name retrieval failure");
        return Address();
    }
    // Address and port are passed on exactly as the kernel delivered them, in network byte order.
    return Address(static_cast<int>(sa.sin_addr.s_addr), static_cast<short>(sa.sin_port));
}

Address Socket::GetPeerAddress() const
{
    static Os::Log::Context context("GetPeerAddress", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    // A socket that is not TCP gets a default Address with no error recorded; an unconnected TCP
    // socket goes on to fail in getpeername, which is recorded and logged.
    if (!d || d->m_protocol != Tcp)
        return Address();
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (::getpeername(d->m_descriptor.load(), reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
        d->Record(errno);
        NET_SOCKET_FAILURE(context, d, "Name retrieval failure");
        return Address();
    }
    return Address(static_cast<int>(sa.sin_addr.s_addr), static_cast<short>(sa.sin_port));
}

// Reading SO_ERROR also clears it, so a second call no longer sees the same error. The pending
// errno is returned through CodeOf and not recorded in Data; only a failure of the query itself
// is.
int Socket::GetPendingErrorCode() const
{
    static Os::Log::Context context("GetPendingErrorCode", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return InvalidSocket;
    int pending = 0;
    socklen_t length = sizeof pending;
    if (::getsockopt(d->m_descriptor.load(), SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
        d->Record(errno);
        NET_SOCKET_FAILURE(context, d, "Pending error retrieval failure");
        return InvalidSocket;
    }
    return Data::CodeOf(pending);
}

// For TCP this counts the unread bytes, for UDP on Linux the size of the next datagram. 0 may also
// mean a failed query, so it does not prove that the socket is idle.
std::size_t Socket::GetPendingReadLength() const
{
    static Os::Log::Context context("GetPendingReadLength", SocketLogContext(), Os::Log::AllButDebug);
    Data* d = Require(context);
    if (!d)
        return 0;
    int pending = 0;
    if (::ioctl(d->m_descriptor.load(), FIONREAD, &pending) != 0) {
        d->Record(errno);
        NET_SOCKET_FAILURE(context, d, "Socket read length retrieval failure");
        return 0;
    }
    return pending > 0 ? static_cast<std::size_t>(pending) : 0;
}

} // namespace Net
