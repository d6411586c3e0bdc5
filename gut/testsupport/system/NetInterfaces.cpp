/*
 * Sets up and changes network interfaces, routes and traffic control by asking the kernel
 * directly, through ioctls on an IPv4 socket or through rtnetlink requests. The ioctl functions
 * fill an ifreq or rtentry; the netlink ones assemble a Message, often begun by LinkMessage, and
 * pass it to Transact, which sends it and turns the acknowledgement into an error text. Sockets
 * are opened anew for each call, so they belong to the namespace the thread is in at that moment.
 * An interface has to exist before it is addressed, routed or filtered, and a bridge before it
 * gets ports.
 */
#include "testsupport/system/NetInterfaces.h"

#include <net/if.h>
#include <net/route.h>

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/pkt_cls.h>
#include <linux/pkt_sched.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace testsupport {

namespace {

// The default argument is evaluated at the call, so errno must still be that of the failed step;
// Transact passes the kernel's error number instead.
std::string Failure(std::string const& what, int error = errno)
{
    return what + ": " + std::strerror(error);
}

// An IPv4 datagram socket of the calling thread's namespace.
class Socket {
public:
    // A failed open is not reported here: the descriptor stays -1, and the caller's first ioctl
    // then fails with EBADF and is reported there.
    Socket() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice.
    Socket(Socket const&) = delete;
    Socket& operator=(Socket const&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

ifreq Request(std::string const& name)
{
    ifreq request{};
    // Copies at most 15 characters into the zeroed field, so the name stays terminated; a longer
    // one is cut and would name another interface or none.
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    return request;
}

// Fills a generic sockaddr with an IPv4 address, as ifreq and rtentry hold it. A text that is no
// address leaves the output as it was.
bool Ipv4(std::string const& text, sockaddr& out)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (::inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1)
        return false;
    std::memcpy(&out, &address, sizeof address);
    return true;
}

// A netlink message built attribute by attribute; nested attributes are
// closed in the reverse order they were opened.
class Message {
public:
    explicit Message(std::uint16_t type, std::uint16_t flags)
    {
        // Room for any request made here: one allocation, and gcc 12's -O3
        // no longer reads the first growth of the empty vector as an overflow.
        m_bytes.reserve(512);
        nlmsghdr header{};
        header.nlmsg_type = type;
        header.nlmsg_flags = flags;
        // A constant is enough, as Transact opens a socket for one request and reads one answer
        // from it.
        header.nlmsg_seq = 1;
        Append(&header, sizeof header);
    }
    void Append(void const* data, std::size_t size)
    {
        auto const* bytes = static_cast<std::uint8_t const*>(data);
        m_bytes.insert(m_bytes.end(), bytes, bytes + size);
        // Netlink expects what follows to start on a 4-byte boundary, so the tail is padded with
        // zeros. Attribute relies on this when it takes the current size as its start.
        m_bytes.resize(NLMSG_ALIGN(m_bytes.size()), 0);
    }
    void Attribute(std::uint16_t type, void const* data, std::size_t size)
    {
        rtattr attribute{};
        attribute.rta_type = type;
        // The recorded length covers the header and the data but not the padding. The text "veth"
        // has 5 bytes with its terminator: the length is 4 + 5 = 9, while 12 bytes are taken up in
        // the buffer.
        attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
        std::size_t const start = m_bytes.size();
        m_bytes.resize(start + RTA_SPACE(size), 0);
        std::memcpy(m_bytes.data() + start, &attribute, sizeof attribute);
        if (size != 0)
            std::memcpy(m_bytes.data() + start + RTA_LENGTH(0), data, size);
    }
    void Text(std::uint16_t type, std::string const& text) { Attribute(type, text.c_str(), text.size() + 1); }
    // Starts a nested attribute as a bare header and returns its offset for Close. An offset stays
    // valid when the vector moves its storage, which a pointer would not.
    std::size_t Open(std::uint16_t type)
    {
        std::size_t const start = m_bytes.size();
        Attribute(type, nullptr, 0);
        return start;
    }
    void Close(std::size_t start)
    {
        rtattr attribute;
        std::memcpy(&attribute, m_bytes.data() + start, sizeof attribute);
        // Everything appended since Open becomes the content. In AddBridge the data block holds
        // its 4-byte header and two attributes of 8 bytes each with padding, so its length becomes
        // 20. An outer block closed before an inner one would miss what is still added.
        attribute.rta_len = static_cast<unsigned short>(m_bytes.size() - start);
        std::memcpy(m_bytes.data() + start, &attribute, sizeof attribute);
    }
    // Writes the total length, known only once the last attribute is in. The result refers to the
    // message's own buffer, so the message must outlive its use.
    std::vector<std::uint8_t>& Finish()
    {
        nlmsghdr header;
        std::memcpy(&header, m_bytes.data(), sizeof header);
        header.nlmsg_len = static_cast<std::uint32_t>(m_bytes.size());
        std::memcpy(m_bytes.data(), &header, sizeof header);
        return m_bytes;
    }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Sends one request and reads its acknowledgement, waiting at most 5 s.
std::string Transact(Message& message)
{
    int const fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return Failure("netlink socket");
    std::string error;
    std::vector<std::uint8_t>& bytes = message.Finish();
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        // The text is made before the socket is closed, since close may change errno.
        error = Failure("netlink send");
    } else {
        pollfd wait{fd, POLLIN, 0};
        std::uint8_t answer[4096];
        // Stays -1 when the poll times out or fails, which the length check below reports as a
        // missing acknowledgement.
        ssize_t length = -1;
        if (::poll(&wait, 1, 5000) == 1)
            length = ::recv(fd, answer, sizeof answer, 0);
        // An acknowledgement is a 16-byte header followed by a 20-byte nlmsgerr; anything under 36
        // bytes cannot be read as one.
        if (length < static_cast<ssize_t>(sizeof(nlmsghdr) + sizeof(nlmsgerr))) {
            error = "netlink: no acknowledgement";
        } else {
            nlmsghdr header;
            nlmsgerr result;
            std::memcpy(&header, answer, sizeof header);
            std::memcpy(&result, answer + NLMSG_HDRLEN, sizeof result);
            // The kernel acknowledges with the error type too: a zero code means success, a
            // refusal carries the negative errno value. Requests therefore need NLM_F_ACK, or a
            // success would bring no answer and end in the timeout.
            if (header.nlmsg_type != NLMSG_ERROR)
                error = "netlink: unexpected answer";
            else if (result.error != 0)
                error = Failure("netlink", -result.error);
        }
    }
    ::close(fd);
    return error;
}

// A link request naming the interface, as every change of a link begins.
Message LinkMessage(std::string const& name, std::uint16_t flags)
{
    Message message(RTM_NEWLINK, flags);
    // The interface index stays 0, so the kernel goes by the name attribute: the link to change,
    // or the name of the one to create.
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    message.Append(&info, sizeof info);
    message.Text(IFLA_IFNAME, name);
    return message;
}

} // namespace

std::string AddVethPair(std::string const& name, std::string const& peer)
{
    // With the exclusive flag a name already in use is an error, not a change to the existing
    // interface.
    Message message = LinkMessage(name, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL);
    std::size_t const linkInfo = message.Open(IFLA_LINKINFO);
    message.Text(IFLA_INFO_KIND, "veth");
    std::size_t const data = message.Open(IFLA_INFO_DATA);
    std::size_t const peerInfo = message.Open(VETH_INFO_PEER);
    // The peer block is laid out like a link request of its own: first an ifinfomsg, then
    // attributes. Without that header the kernel would take the peer's name for part of it.
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    message.Append(&info, sizeof info);
    message.Text(IFLA_IFNAME, peer);
    message.Close(peerInfo);
    message.Close(data);
    message.Close(linkInfo);
    std::string const error = Transact(message);
    return error.empty() ? error : "veth pair " + name + "/" + peer + ": " + error;
}

std::string SetInterfaceUp(std::string const& name, bool up)
{
    Socket socket;
    ifreq request = Request(name);
    // The current flags are read first because the set call replaces the whole word; writing
    // IFF_UP alone would ask for the others to be cleared.
    if (::ioctl(socket.Fd(), SIOCGIFFLAGS, &request) != 0)
        return Failure("SIOCGIFFLAGS " + name);
    if (up)
        request.ifr_flags |= IFF_UP;
    else
        request.ifr_flags &= ~IFF_UP;
    if (::ioctl(socket.Fd(), SIOCSIFFLAGS, &request) != 0)
        return Failure("SIOCSIFFLAGS " + name);
    return {};
}

std::string AwaitRunning(std::string const& name)
{
    Socket socket;
    for (int attempt = 0; attempt < 300; ++attempt) {
        // The ioctl writes its answer over the request's union, so each of the 300 tries, 10 ms
        // apart, begins with a new one. An interface that does not exist ends the wait at once.
        ifreq request = Request(name);
        if (::ioctl(socket.Fd(), SIOCGIFFLAGS, &request) != 0)
            return Failure("SIOCGIFFLAGS " + name);
        if ((request.ifr_flags & IFF_RUNNING) != 0)
            return {};
        ::usleep(10000);
    }
    return name + " is not running after 3 s";
}

std::string SetInterfaceAddress(std::string const& name, std::string const& address, std::string const& netmask)
{
    Socket socket;
    ifreq request = Request(name);
    if (!Ipv4(address, request.ifr_addr))
        return "bad address " + address;
    // The address goes first: setting it makes the kernel choose a netmask from the address class,
    // which the second call then replaces.
    if (::ioctl(socket.Fd(), SIOCSIFADDR, &request) != 0)
        return Failure("SIOCSIFADDR " + name);
    // Address and netmask share a union in ifreq, so the request is built anew.
    request = Request(name);
    if (!Ipv4(netmask, request.ifr_netmask))
        return "bad netmask " + netmask;
    if (::ioctl(socket.Fd(), SIOCSIFNETMASK, &request) != 0)
        return Failure("SIOCSIFNETMASK " + name);
    return {};
}

std::string SetHardwareAddress(std::string const& name, std::array<std::uint8_t, 6> const& address)
{
    Socket socket;
    ifreq request = Request(name);
    // The family has to match the device's hardware type, here Ethernet, or the kernel refuses the
    // address.
    request.ifr_hwaddr.sa_family = ARPHRD_ETHER;
    std::memcpy(request.ifr_hwaddr.sa_data, address.data(), address.size());
    if (::ioctl(socket.Fd(), SIOCSIFHWADDR, &request) != 0)
        return Failure("SIOCSIFHWADDR " + name);
    return {};
}

std::string AddDefaultRoute(std::string const& name, std::string const& gateway, unsigned int metric)
{
    Socket socket;
    rtentry route{};
    sockaddr any{};
    if (!Ipv4("0.0.0.0", any) || !Ipv4(gateway, route.rt_gateway))
        return "bad gateway " + gateway;
    route.rt_dst = any;
    // A zero destination with a zero mask matches any address, which makes this the default route.
    route.rt_genmask = any;
    route.rt_flags = RTF_UP | RTF_GATEWAY;
    // The old route interface counts metrics from 1; the table shows one less.
    route.rt_metric = static_cast<short>(metric + 1);
    // The route entry takes a pointer to writable characters, so the name is copied; the copy has
    // to live until the ioctl has returned.
    std::vector<char> device(name.begin(), name.end());
    device.push_back('\0');
    route.rt_dev = device.data();
    if (::ioctl(socket.Fd(), SIOCADDRT, &route) != 0)
        return Failure("SIOCADDRT via " + gateway);
    return {};
}

std::string AddInterfaceRoute(std::string const& name, std::string const& network, unsigned int bits)
{
    Socket socket;
    rtentry route{};
    sockaddr_in destination{};
    if (!Ipv4(network, route.rt_dst) || bits > 32)
        return "bad route " + network;
    std::memcpy(&destination, &route.rt_dst, sizeof destination);
    sockaddr_in mask{};
    mask.sin_family = AF_INET;
    // Shifting a 32-bit value by 32 is undefined, so a prefix of 0 is handled apart. For 24 bits
    // the shift is by 8 and gives 0xFFFFFF00, or 255.255.255.0.
    mask.sin_addr.s_addr = bits == 0 ? 0 : htonl(0xFFFFFFFFu << (32 - bits));
    destination.sin_addr.s_addr &= mask.sin_addr.s_addr;
    std::memcpy(&route.rt_dst, &destination, sizeof destination);
    std::memcpy(&route.rt_genmask, &mask, sizeof mask);
    // Without the gateway flag the destinations count as directly reachable on the interface.
    route.rt_flags = RTF_UP;
    std::vector<char> device(name.begin(), name.end());
    device.push_back('\0');
    route.rt_dev = device.data();
    if (::ioctl(socket.Fd(), SIOCADDRT, &route) != 0)
        return Failure("SIOCADDRT " + network + " dev " + name);
    return {};
}

std::string MoveToNamespace(std::string const& name, int pid)
{
    // Without the create flag an unknown name is an error and no new link is made.
    Message message = LinkMessage(name, NLM_F_REQUEST | NLM_F_ACK);
    std::uint32_t const target = static_cast<std::uint32_t>(pid);
    message.Attribute(IFLA_NET_NS_PID, &target, sizeof target);
    std::string const error = Transact(message);
    return error.empty() ? error : "move " + name + ": " + error;
}

std::string ThrottleInterface(std::string const& name, std::uint32_t bytesPerSecond, std::uint32_t queueBytes)
{
    unsigned int const index = ::if_nametoindex(name.c_str());
    if (index == 0)
        return Failure("interface " + name);
    // Create and replace together let a second call change the rate of an interface that is
    // already throttled.
    Message message(RTM_NEWQDISC, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_REPLACE);
    tcmsg tc{};
    tc.tcm_family = AF_UNSPEC;
    tc.tcm_ifindex = static_cast<int>(index);
    tc.tcm_parent = TC_H_ROOT;
    message.Append(&tc, sizeof tc);
    message.Text(TCA_KIND, "tbf");
    // Tokens for two seconds, so that one datagram of up to the MTU fits the
    // bucket; the kernel counts the bucket's time in 64 ns ticks.
    tc_tbf_qopt options{};
    // The bucket's size follows from rate and time: 2 s are 31,250,000 ticks, and at 1000 bytes
    // per second they hold 2000 bytes, enough for a 1500-byte packet. At a much lower rate a
    // full-size packet would no longer fit.
    options.rate.rate = bytesPerSecond;
    options.rate.linklayer = TC_LINKLAYER_ETHERNET;
    options.limit = queueBytes;
    options.buffer = static_cast<std::uint32_t>(2'000'000'000ull / 64);
    std::size_t const nested = message.Open(TCA_OPTIONS);
    message.Attribute(TCA_TBF_PARMS, &options, sizeof options);
    message.Close(nested);
    std::string const error = Transact(message);
    return error.empty() ? error : "throttle " + name + ": " + error;
}

std::string RemoveThrottle(std::string const& name)
{
    unsigned int const index = ::if_nametoindex(name.c_str());
    if (index == 0)
        return Failure("interface " + name);
    // Names the root queue by its place alone. The loss filter's hook is attached elsewhere, so it
    // stays when the throttle goes.
    Message message(RTM_DELQDISC, NLM_F_REQUEST | NLM_F_ACK);
    tcmsg tc{};
    tc.tcm_family = AF_UNSPEC;
    tc.tcm_ifindex = static_cast<int>(index);
    tc.tcm_parent = TC_H_ROOT;
    message.Append(&tc, sizeof tc);
    std::string const error = Transact(message);
    return error.empty() ? error : "remove throttle " + name + ": " + error;
}

std::string AddBridge(std::string const& name)
{
    Message message = LinkMessage(name, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL);
    std::size_t const linkInfo = message.Open(IFLA_LINKINFO);
    message.Text(IFLA_INFO_KIND, "bridge");
    std::size_t const data = message.Open(IFLA_INFO_DATA);
    // The two settings differ in width, 32 bits here and 8 bits for snooping, as the kernel reads
    // each attribute in its own size.
    std::uint32_t const stp = 0;
    message.Attribute(IFLA_BR_STP_STATE, &stp, sizeof stp);
    std::uint8_t const snooping = 0;
    message.Attribute(IFLA_BR_MCAST_SNOOPING, &snooping, sizeof snooping);
    message.Close(data);
    message.Close(linkInfo);
    std::string const error = Transact(message);
    return error.empty() ? error : "bridge " + name + ": " + error;
}

namespace {

// The clsact hook of an interface, where filters sit without a queue.
tcmsg ClsactMessage(unsigned int index)
{
    tcmsg tc{};
    tc.tcm_family = AF_UNSPEC;
    tc.tcm_ifindex = static_cast<int>(index);
    tc.tcm_parent = TC_H_CLSACT;
    // The hook has a fixed handle, so adding and removing it can use the same message body.
    tc.tcm_handle = TC_H_MAKE(TC_H_CLSACT, 0);
    return tc;
}

} // namespace

std::string SetBridgePort(std::string const& name, std::string const& bridge)
{
    unsigned int const master = ::if_nametoindex(bridge.c_str());
    if (master == 0)
        return Failure("bridge " + bridge);
    Message message = LinkMessage(name, NLM_F_REQUEST | NLM_F_ACK);
    // The kernel knows a port's master by index, so the bridge has to be in the same namespace as
    // the port.
    std::uint32_t const index = master;
    message.Attribute(IFLA_MASTER, &index, sizeof index);
    std::string const error = Transact(message);
    return error.empty() ? error : "port " + name + " of " + bridge + ": " + error;
}

std::string RenameInterface(std::string const& name, std::string const& newName)
{
    unsigned int const index = ::if_nametoindex(name.c_str());
    if (index == 0)
        return Failure("interface " + name);
    Message message(RTM_NEWLINK, NLM_F_REQUEST | NLM_F_ACK);
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    // The link is found by index here, not through LinkMessage, because the name attribute carries
    // the new name.
    info.ifi_index = static_cast<int>(index);
    message.Append(&info, sizeof info);
    message.Text(IFLA_IFNAME, newName);
    std::string const error = Transact(message);
    return error.empty() ? error : "rename " + name + " to " + newName + ": " + error;
}

std::string AddLossFilter(std::string const& name, double share)
{
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(share >= 0.0 && share <= 1.0))
        return "loss share out of 0 to 1";
    unsigned int const index = ::if_nametoindex(name.c_str());
    if (index == 0)
        return Failure("interface " + name);
    // The result is ignored, as there is usually no earlier hook to remove. One left in place
    // would make the exclusive create below fail.
    RemoveLossFilter(name);
    Message qdisc(RTM_NEWQDISC, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL);
    tcmsg const hook = ClsactMessage(index);
    qdisc.Append(&hook, sizeof hook);
    qdisc.Text(TCA_KIND, "clsact");
    if (std::string const error = Transact(qdisc); !error.empty())
        return "clsact on " + name + ": " + error;

    // A frame is dropped when its random draw lies below the share of 2^32.
    double const scaled = share * 4294967296.0;
    // A share of 0.25 gives 1073741824, a quarter of the range. A share of 1 gives 2^32, which
    // does not fit in 32 bits, so it is capped at the largest value.
    std::uint32_t const threshold = scaled >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(scaled);
    // Jump offsets count from the following instruction. A protocol other than IPv4 skips two and
    // lands on the accepting return. For IPv4 a draw at or above the threshold goes on to that
    // same return, and a lower one skips it to reach the drop. Adding or moving an instruction
    // means recounting the offsets.
    sock_filter const program[] = {
        {BPF_LD | BPF_H | BPF_ABS, 0, 0, static_cast<std::uint32_t>(SKF_AD_OFF + SKF_AD_PROTOCOL)},
        {BPF_JMP | BPF_JEQ | BPF_K, 0, 2, ETH_P_IP},
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, static_cast<std::uint32_t>(SKF_AD_OFF + SKF_AD_RANDOM)},
        {BPF_JMP | BPF_JGE | BPF_K, 0, 1, threshold},
        {BPF_RET | BPF_K, 0, 0, static_cast<std::uint32_t>(TC_ACT_OK)},
        {BPF_RET | BPF_K, 0, 0, static_cast<std::uint32_t>(TC_ACT_SHOT)},
    };
    Message filter(RTM_NEWTFILTER, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL);
    tcmsg tc{};
    tc.tcm_family = AF_UNSPEC;
    tc.tcm_ifindex = static_cast<int>(index);
    // Egress is one of the hook's two sides; the filter sees frames on their way out, before they
    // reach the interface's root queue.
    tc.tcm_parent = TC_H_MAKE(TC_H_CLSACT, TC_H_MIN_EGRESS);
    tc.tcm_handle = 1;
    // The upper half holds the priority, 1, and the lower half the protocol in network order. The
    // filter is offered each protocol, and the program itself picks out IPv4.
    tc.tcm_info = TC_H_MAKE(1u << 16, htons(ETH_P_ALL));
    filter.Append(&tc, sizeof tc);
    filter.Text(TCA_KIND, "bpf");
    std::size_t const options = filter.Open(TCA_OPTIONS);
    // Counts instructions, 6 here, not bytes; the kernel checks it against the size of the program
    // attribute.
    std::uint16_t const length = sizeof program / sizeof program[0];
    filter.Attribute(TCA_BPF_OPS_LEN, &length, sizeof length);
    filter.Attribute(TCA_BPF_OPS, program, sizeof program);
    // The program's result is the verdict: there is no drop action to attach.
    std::uint32_t const flags = TCA_BPF_FLAG_ACT_DIRECT;
    filter.Attribute(TCA_BPF_FLAGS, &flags, sizeof flags);
    filter.Close(options);
    if (std::string const error = Transact(filter); !error.empty()) {
        // Takes the new hook away again, so that a failed call leaves no empty one behind.
        RemoveLossFilter(name);
        return "loss filter on " + name + ": " + error;
    }
    return {};
}

std::string RemoveLossFilter(std::string const& name)
{
    unsigned int const index = ::if_nametoindex(name.c_str());
    if (index == 0)
        return Failure("interface " + name);
    // Filters belong to their hook, so deleting it needs no separate request for the filter.
    Message message(RTM_DELQDISC, NLM_F_REQUEST | NLM_F_ACK);
    tcmsg const hook = ClsactMessage(index);
    message.Append(&hook, sizeof hook);
    std::string const error = Transact(message);
    return error.empty() ? error : "remove loss filter on " + name + ": " + error;
}

bool HasJoinedGroup(std::string const& interface, std::uint32_t group)
{
    // Read through the thread's own entry, as a test thread may be in another network namespace
    // than the main thread.
    std::ifstream igmp("/proc/thread-self/net/igmp");
    char hex[16];
    // The table prints the group's network-order word as a number of this machine.
    std::snprintf(hex, sizeof hex, "%08X", __builtin_bswap32(group));
    std::string line;
    bool inside = false;
    while (std::getline(igmp, line)) {
        if (!line.empty() && line[0] != '\t' && line[0] != ' ')
            inside = line.find(interface) != std::string::npos;
        else if (inside && line.find(hex) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace testsupport
