#include "system/os/osnetworkadapter.h"

#include "system/os/osaddresstext.h"
#include "system/os/osnetworkfiles.h"
#include "system/os/osplatform.h"
#include "system/os/osprocesstable.h"
#include "system/os/osprogramrunner.h"
#include "system/os/osrootprefix.h"
#include "system/os/ostextfile.h"
#include "system/os/osthread.h"

// <net/if.h> before the kernel headers, whose copies of its types then stand back.
#include <net/if.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <linux/wireless.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Os {

Log::Context const& NetworkAdapterLogContext()
{
    static Log::Context context("NetworkAdapter", OsLogContext(), Log::AllButDebug);
    return context;
}

namespace {

// The kernel's tables as the calling thread sees them: "/proc/net" shows the
// namespace of the process's first thread, not necessarily the caller's.
constexpr char const* route_table = "/proc/thread-self/net/route";
constexpr char const* device_table = "/proc/thread-self/net/dev";
constexpr char const* resolver_file = "/etc/resolv.conf";
constexpr char const* interfaces_file = "/etc/network/interfaces";
constexpr char const* hosts_file = "/etc/hosts";

// The stack argument of the restart threads.
constexpr unsigned int restart_stack = 2048;

constexpr std::size_t line_size = 1024;
constexpr std::size_t device_line_size = 4096;

// The hardware types of the kernel's link layers that the adapter kinds stand for.
constexpr int hardware_ether = 1;
constexpr int hardware_loopback = 772;
constexpr int hardware_ieee80211 = 801;

// Wireless drivers report this access point while not associated with any.
constexpr std::uint8_t unassociated_mark = 0x44;

std::string ErrorText(int error)
{
    char buffer[128];
    return strerror_r(error, buffer, sizeof buffer);
}

std::string AdapterName(qor::string<wchar_t> const& name)
{
    std::string narrow;
    narrow.reserve(name.size());
    for (wchar_t c : name)
        narrow.push_back(static_cast<char>(static_cast<unsigned char>(c)));
    return narrow;
}

// Words separated by blanks, tabs and line ends.
std::vector<std::string_view> Words(char const* line)
{
    std::vector<std::string_view> words;
    std::string_view rest(line);
    while (!rest.empty()) {
        std::size_t const start = rest.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        std::size_t const end = rest.find_first_of(" \t\r\n");
        words.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    return words;
}

// A system file opened for reading under the root prefix, closed on scope exit.
class SystemFile {
public:
    explicit SystemFile(char const* path) : m_file(std::fopen(SystemPath(path).c_str(), "re")), m_error(errno) {}
    ~SystemFile()
    {
        if (m_file)
            std::fclose(m_file);
    }
    SystemFile(SystemFile const&) = delete;
    SystemFile& operator=(SystemFile const&) = delete;

    explicit operator bool() const { return m_file != nullptr; }
    int Error() const { return m_error; }
    // The next line, or the next piece of a line longer than the buffer.
    bool Next(char* buffer, std::size_t size) { return std::fgets(buffer, static_cast<int>(size), m_file) != nullptr; }

private:
    std::FILE* m_file;
    int m_error;
};

// One IPv4 datagram socket for the requests of one operation, opened in the
// calling thread's network namespace.
class QuerySocket {
public:
    explicit QuerySocket(std::string const& name) : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        if (m_fd < 0)
            OS_LOG(NetworkAdapterLogContext(), Log::Error,
                   "Adapter " << name.c_str() << " socket error: " << ErrorText(errno).c_str());
    }
    ~QuerySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    QuerySocket(QuerySocket const&) = delete;
    QuerySocket& operator=(QuerySocket const&) = delete;

    explicit operator bool() const { return m_fd >= 0; }

    // An interface request; the name is known to fit.
    bool Request(unsigned long request, std::string const& name, ifreq& r) const
    {
        std::memset(&r, 0, sizeof r);
        std::memcpy(r.ifr_name, name.data(), name.size());
        return ::ioctl(m_fd, request, &r) == 0;
    }
    bool Request(unsigned long request, std::string const& name, iwreq& r) const
    {
        std::memset(&r, 0, sizeof r);
        std::memcpy(r.ifr_name, name.data(), name.size());
        return ::ioctl(m_fd, request, &r) == 0;
    }
    // An Ethernet tool request with its own record.
    bool Tool(std::string const& name, void* data) const
    {
        ifreq r;
        std::memset(&r, 0, sizeof r);
        std::memcpy(r.ifr_name, name.data(), name.size());
        r.ifr_data = static_cast<char*>(data);
        return ::ioctl(m_fd, SIOCETHTOOL, &r) == 0;
    }

private:
    int m_fd;
};

void LogRequestError(std::string const& name)
{
    OS_LOG(NetworkAdapterLogContext(), Log::Error,
           "Adapter " << name.c_str() << " ioctl error: " << ErrorText(errno).c_str());
}

void LogOpenError(std::string const& name, char const* path, int error)
{
    OS_LOG(NetworkAdapterLogContext(), Log::Error,
           "Adapter " << name.c_str() << " " << path << " open error: " << ErrorText(error).c_str());
}

NetworkAdapter::Type TypeOf(int hardware)
{
    switch (hardware) {
    case hardware_loopback:
        return NetworkAdapter::Type::Loopback;
    case hardware_ether:
        return NetworkAdapter::Type::Ethernet;
    case hardware_ieee80211:
        return NetworkAdapter::Type::Wireless;
    default:
        return hardware >= 256 ? NetworkAdapter::Type::Virtual : NetworkAdapter::Type::Unknown;
    }
}

// Type and hardware address come with one request.
bool GetHardware(QuerySocket const& socket, std::string const& name, NetworkAdapter::Config& config)
{
    ifreq r;
    if (!socket.Request(SIOCGIFHWADDR, name, r)) {
        LogRequestError(name);
        return false;
    }
    config.type = TypeOf(r.ifr_hwaddr.sa_family);
    std::memcpy(config.hardwareAddress.data(), r.ifr_hwaddr.sa_data, config.hardwareAddress.size());
    return true;
}

// An interface without an IPv4 address answers 0.
bool GetIpv4(QuerySocket const& socket, unsigned long request, std::string const& name, std::uint32_t& value)
{
    ifreq r;
    if (!socket.Request(request, name, r)) {
        if (errno == EADDRNOTAVAIL) {
            value = 0;
            return true;
        }
        LogRequestError(name);
        return false;
    }
    sockaddr_in address;
    std::memcpy(&address, &r.ifr_addr, sizeof address);
    value = ntohl(address.sin_addr.s_addr);
    return true;
}

// The default route of the interface with the lowest metric, the first of equal ones.
bool ReadGateway(std::string const& name, std::uint32_t& gateway)
{
    SystemFile file(route_table);
    if (!file) {
        LogOpenError(name, "/proc/net/route", file.Error());
        return false;
    }
    char line[line_size];
    bool found = false;
    unsigned int best = 0;
    gateway = 0;
    file.Next(line, sizeof line); // the header
    while (file.Next(line, sizeof line)) {
        char device[17];
        unsigned int destination = 0;
        unsigned int via = 0;
        unsigned int metric = 0;
        unsigned int mask = 0;
        if (std::sscanf(line, "%16s %x %x %*s %*s %*s %u %x", device, &destination, &via, &metric, &mask) != 5)
            continue;
        if (name != device || destination != 0 || mask != 0)
            continue;
        if (!found || metric < best) {
            found = true;
            best = metric;
            // The table prints the network-order word as a number of this machine.
            gateway = ntohl(via);
        }
    }
    return true;
}

// The first name server of the resolver serves every adapter; a missing file
// or one without an IPv4 name server gives 0. Other entries (IPv6 servers) are
// passed over rather than taken for an address.
void ReadDns(std::uint32_t& dns)
{
    dns = 0;
    SystemFile file(resolver_file);
    if (!file)
        return;
    char line[line_size];
    while (file.Next(line, sizeof line)) {
        std::vector<std::string_view> const words = Words(line);
        if (words.size() < 2 || words[0] != "nameserver")
            continue;
        if (ParseDottedAddress(std::string(words[1]).c_str(), dns))
            return;
    }
}

// The origin from the interface's "iface" stanza and the multicast route from
// its "up route add" line, in one read of the interfaces file. Words are
// compared whole: "eth0" never matches "eth0.5".
bool GetInterfaceSettings(std::string const& name, NetworkAdapter::Config& config)
{
    SystemFile file(interfaces_file);
    if (!file) {
        LogOpenError(name, interfaces_file, file.Error());
        return false;
    }
    static constexpr std::string_view route_words[] = {"up",        "route",   "add",       "-net",
                                                       "224.0.0.0", "netmask", "240.0.0.0", "dev"};
    NetworkAdapter::Origin origin = NetworkAdapter::Origin::Unknown;
    bool originFound = false;
    bool route = false;
    char line[line_size];
    while (file.Next(line, sizeof line)) {
        std::vector<std::string_view> const words = Words(line);
        if (!originFound && words.size() >= 4 && words[1] == name) {
            if (words[3] == "static" || words[3] == "loopback") {
                origin = NetworkAdapter::Origin::Static;
                originFound = true;
            } else if (words[3] == "dhcp") {
                origin = NetworkAdapter::Origin::Dhcp;
                originFound = true;
            }
        }
        if (!route && words.size() >= 9 && words[8] == name) {
            bool match = true;
            for (std::size_t i = 0; i < std::size(route_words); ++i)
                match = match && words[i] == route_words[i];
            route = match;
        }
    }
    if (!originFound)
        origin = config.address == 0 ? NetworkAdapter::Origin::Unconfigured : NetworkAdapter::Origin::Unknown;
    config.origin = origin;
    config.multicastRoute = route;
    return true;
}

qor::string<wchar_t> DescriptionOf(NetworkAdapter const& adapter)
{
    if (adapter.GetName() == L"lo")
        return L"Loopback Adapter";
    std::vector<Platform::Protocol> const protocols = Platform().GetProtocolList(adapter);
    if (protocols.size() == 1) {
        if (protocols.front() == Platform::ZubNetProtocol)
            return L"ZubNet Adapter";
        if (protocols.front() == Platform::RigwireProtocol)
            return L"Rigwire Adapter";
    }
    return adapter.GetName();
}

NetworkAdapter::State QueryState(std::string const& name, NetworkAdapter::Type type)
{
    QuerySocket socket(name);
    if (!socket)
        return NetworkAdapter::State::Unknown;
    ifreq r;
    if (!socket.Request(SIOCGIFFLAGS, name, r)) {
        LogRequestError(name);
        return NetworkAdapter::State::Unknown;
    }
    if ((r.ifr_flags & (IFF_UP | IFF_RUNNING)) != (IFF_UP | IFF_RUNNING))
        return NetworkAdapter::State::Down;
    if (type == NetworkAdapter::Type::Loopback)
        return NetworkAdapter::State::Active;
    ethtool_value link{};
    link.cmd = ETHTOOL_GLINK;
    if (socket.Tool(name, &link))
        return link.data ? NetworkAdapter::State::Active : NetworkAdapter::State::Disconnected;
    iwreq wireless;
    if (!socket.Request(SIOCGIWAP, name, wireless))
        return NetworkAdapter::State::Unknown;
    auto const* ap = reinterpret_cast<unsigned char const*>(wireless.u.ap_addr.sa_data);
    if (ap[0] == unassociated_mark && ap[1] == unassociated_mark && ap[2] == unassociated_mark)
        return NetworkAdapter::State::Disconnected;
    return NetworkAdapter::State::Active;
}

// Bits per second; 0 when the driver does not know.
std::uint64_t QueryLinkSpeed(QuerySocket const& socket, std::string const& name)
{
    ethtool_cmd settings{};
    settings.cmd = ETHTOOL_GSET;
    if (socket.Tool(name, &settings)) {
        std::uint32_t const speed = ethtool_cmd_speed(&settings);
        if (speed == 0xFFFF || speed == static_cast<std::uint32_t>(SPEED_UNKNOWN))
            return 0;
        return std::uint64_t(speed) * 1000000u;
    }
    iwreq wireless;
    if (socket.Request(SIOCGIWRATE, name, wireless) && wireless.u.bitrate.value > 0)
        return static_cast<std::uint64_t>(wireless.u.bitrate.value);
    return 0;
}

// Received bytes, packets, errors and drops, four columns left out, then the
// same four for transmission.
void QueryCounters(std::string const& name, NetworkAdapter::Statistics& statistics)
{
    SystemFile file(device_table);
    if (!file) {
        LogOpenError(name, "/proc/net/dev", file.Error());
        return;
    }
    char line[device_line_size];
    file.Next(line, sizeof line);
    file.Next(line, sizeof line);
    while (file.Next(line, sizeof line)) {
        char* colon = std::strchr(line, ':');
        if (!colon)
            continue;
        std::string const head(line, colon);
        std::vector<std::string_view> const label = Words(head.c_str());
        if (label.size() != 1 || label[0].substr(0, IFNAMSIZ - 1) != name)
            continue;
        std::uint64_t values[12];
        char* cursor = colon + 1;
        std::size_t count = 0;
        while (count < std::size(values)) {
            char* end = nullptr;
            errno = 0;
            unsigned long long const v = std::strtoull(cursor, &end, 10);
            if (end == cursor || errno != 0)
                break;
            values[count++] = v;
            cursor = end;
        }
        if (count < std::size(values))
            continue;
        statistics.bytesReceived = values[0];
        statistics.packetsReceived = values[1];
        statistics.receiveErrors = values[2];
        statistics.receiveDrops = values[3];
        statistics.bytesTransmitted = values[8];
        statistics.packetsTransmitted = values[9];
        statistics.transmitErrors = values[10];
        statistics.transmitDrops = values[11];
        return;
    }
}

// One file's new text, held until every file of the change has been written.
struct PendingFile {
    std::string path;
    std::string oldContents;
    std::string newContents;
    std::unique_ptr<FileReplacement> replacement;
};

void LogWriteError(std::string const& name, PendingFile const& file, int error)
{
    OS_LOG(NetworkAdapterLogContext(), Log::Error,
           "Adapter " << name.c_str() << " " << file.path.c_str() << " write error: " << ErrorText(error).c_str());
}

// Writes every file's temporary first and renames them only when all were
// written; a rename that fails puts the files already renamed back.
bool ReplaceAll(std::string const& name, std::vector<PendingFile>& files)
{
    for (PendingFile& file : files) {
        file.replacement = std::make_unique<FileReplacement>(file.path.c_str());
        if (!file.replacement->Write(file.newContents)) {
            LogWriteError(name, file, file.replacement->Error());
            return false;
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].replacement->Commit())
            continue;
        LogWriteError(name, files[i], files[i].replacement->Error());
        for (std::size_t k = 0; k < i; ++k)
            if (!file_replace(files[k].path.c_str(), files[k].oldContents))
                OS_LOG(NetworkAdapterLogContext(), Log::Error,
                       "Adapter " << name.c_str() << " " << files[k].path.c_str() << " could not be restored");
        return false;
    }
    return true;
}

// A file with the edit applied, when the edit changed it. A file that cannot
// be read is taken as empty and never needs the edit.
template <class Edit>
void AddEdited(std::vector<PendingFile>& files, char const* path, Edit const& edit)
{
    PendingFile file{SystemPath(path), {}, {}, nullptr};
    file_read_all(file.path.c_str(), file.oldContents);
    file.newContents = file.oldContents;
    if (edit(file.newContents))
        files.push_back(std::move(file));
}

bool RunAdapterScript(char const* program, std::string const& name)
{
    int code = -1;
    return ProgramRunner::Run(program, {name}, code) && code == 0;
}

bool AdapterEnable(std::string const& name)
{
    OS_LOG(NetworkAdapterLogContext(), Log::Debug, "Enabling adapter " << name.c_str());
    if (!NetworkFiles::IsScriptSafeName(qor::string<wchar_t>(name.c_str())) || !RunAdapterScript("ifup", name)) {
        OS_LOG(NetworkAdapterLogContext(), Log::Error, "Failed to enable adapter " << name.c_str());
        return false;
    }
    OS_LOG(NetworkAdapterLogContext(), Log::Debug, "Adapter " << name.c_str() << " enabled");
    return true;
}

bool AdapterDisable(std::string const& name)
{
    OS_LOG(NetworkAdapterLogContext(), Log::Debug, "Disabling adapter " << name.c_str());
    if (!NetworkFiles::IsScriptSafeName(qor::string<wchar_t>(name.c_str()))) {
        OS_LOG(NetworkAdapterLogContext(), Log::Error, "Failed to disable adapter " << name.c_str());
        return false;
    }
    // No DHCP client may renew the address while the interface goes down.
    for (unsigned int pid : ProcessTable::Find("dhclient", name.c_str()))
        ProcessTable::Get().Signal(pid, SIGTERM);
    if (!RunAdapterScript("ifdown", name)) {
        OS_LOG(NetworkAdapterLogContext(), Log::Error, "Failed to disable adapter " << name.c_str());
        return false;
    }
    OS_LOG(NetworkAdapterLogContext(), Log::Debug, "Adapter " << name.c_str() << " disabled");
    return true;
}

} // namespace

bool NetworkAdapter::IsValidName(qor::string<wchar_t> const& name)
{
    if (name.empty() || name.size() >= IFNAMSIZ)
        return false;
    for (wchar_t c : name)
        if (c <= L' ' || c == L'/' || c == 0x7F || static_cast<std::uint32_t>(c) > 0xFF)
            return false;
    return true;
}

std::vector<qor::string<wchar_t>> NetworkAdapter::GetNameList()
{
    std::vector<qor::string<wchar_t>> names;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        OS_LOG(NetworkAdapterLogContext(), Log::Error, "getifaddrs error: " << ErrorText(errno).c_str());
        return names;
    }
    for (ifaddrs const* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || !entry->ifa_name)
            continue;
        qor::string<wchar_t> name;
        for (char const* c = entry->ifa_name; *c; ++c)
            name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
        names.push_back(std::move(name));
    }
    ::freeifaddrs(list);
    return names;
}

bool NetworkAdapter::ReadSettings(qor::string<wchar_t> const& name)
{
    if (name.empty()) {
        m_config.name.clear();
        return false;
    }
    std::string const narrow = AdapterName(name);
    if (!IsValidName(name)) {
        OS_LOG(NetworkAdapterLogContext(), Log::Error, "Adapter name refused: \"" << narrow.c_str() << "\"");
        m_config.name.clear();
        return false;
    }
    QuerySocket socket(narrow);
    bool const read =
        socket && GetHardware(socket, narrow, m_applied) && GetIpv4(socket, SIOCGIFADDR, narrow, m_applied.address) &&
        GetIpv4(socket, SIOCGIFNETMASK, narrow, m_applied.netmask) && ReadGateway(narrow, m_applied.gateway) &&
        (ReadDns(m_applied.dns), true) && GetInterfaceSettings(narrow, m_applied);
    if (!read) {
        m_config.name.clear();
        return false;
    }
    m_applied.name = name;
    m_config = m_applied;
    m_applied.description = DescriptionOf(*this);
    m_config.description = m_applied.description;
    return true;
}

bool NetworkAdapter::ReadSettings(HardwareAddressMask const& mask)
{
    std::size_t const length = std::min<std::size_t>(mask.length, mask.bytes.size());
    for (qor::string<wchar_t> const& name : GetNameList()) {
        if (!IsValidName(name))
            continue;
        std::string const narrow = AdapterName(name);
        QuerySocket socket(narrow);
        Config probe;
        if (!socket || !GetHardware(socket, narrow, probe))
            continue;
        if (std::equal(mask.bytes.begin(), mask.bytes.begin() + length, probe.hardwareAddress.begin()))
            return ReadSettings(name);
    }
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mask.bytes[0], mask.bytes[1], mask.bytes[2],
                  mask.bytes[3], mask.bytes[4], mask.bytes[5]);
    OS_LOG(NetworkAdapterLogContext(), Log::Error, "No adapter found matching a mask of " << text);
    return false;
}

NetworkAdapter::State NetworkAdapter::GetState() const
{
    if (!IsValidName(m_config.name))
        return State::Unknown;
    return QueryState(AdapterName(m_config.name), m_config.type);
}

NetworkAdapter::Statistics NetworkAdapter::GetStatistics() const
{
    Statistics statistics;
    if (!IsValidName(m_config.name))
        return statistics;
    std::string const narrow = AdapterName(m_config.name);
    {
        QuerySocket socket(narrow);
        if (socket)
            statistics.linkSpeed = QueryLinkSpeed(socket, narrow);
    }
    QueryCounters(narrow, statistics);
    return statistics;
}

bool NetworkAdapter::PersistSettings()
{
    std::string const name = AdapterName(m_config.name);
    std::vector<PendingFile> files;
    PendingFile interfaces{SystemPath(interfaces_file), {}, {}, nullptr};
    int error = 0;
    if (!file_read_all(interfaces.path.c_str(), interfaces.oldContents, &error)) {
        LogOpenError(name, interfaces_file, error);
        return false;
    }
    interfaces.newContents = interfaces.oldContents;
    if (!NetworkFiles::PersistInterfaces(interfaces.newContents, m_config)) {
        OS_LOG(NetworkAdapterLogContext(), Log::Error,
               "Adapter \"" << name.c_str() << "\" with origin " << static_cast<int>(m_config.origin)
                            << " cannot be written to " << interfaces_file);
        return false;
    }
    if (interfaces.newContents != interfaces.oldContents)
        files.push_back(std::move(interfaces));
    AddEdited(files, hosts_file, [this](std::string& text) {
        return NetworkFiles::PersistHosts(text, m_applied.address, m_config.address);
    });
    AddEdited(files, resolver_file,
              [this](std::string& text) { return NetworkFiles::PersistResolver(text, m_applied.dns, m_config.dns); });
    if (!ReplaceAll(name, files))
        return false;
    m_applied = m_config;
    return true;
}

namespace {

// The threads that WriteSettings and Enable leave running. Made after what
// they use, so that at exit it goes first and waits for them.
class BackgroundThreads : public ThreadGroup {
public:
    static BackgroundThreads& Get()
    {
        static BackgroundThreads threads;
        return threads;
    }

private:
    BackgroundThreads()
    {
        NetworkAdapterLogContext();
        ProcessTable::Get();
        ProgramRunner::GetPath("ifup");
    }
};

} // namespace

bool NetworkAdapter::AwaitBackground(unsigned int ms)
{
    return BackgroundThreads::Get().Await(ms);
}

bool NetworkAdapter::WriteSettings(bool wait)
{
    if (!PersistSettings())
        return false;
    std::string const name = AdapterName(m_config.name);
    if (wait) {
        AdapterDisable(name);
        return AdapterEnable(name);
    }
    return BackgroundThreads::Get().StartDetached(
        "AdapterRestart",
        [name] {
            AdapterDisable(name);
            AdapterEnable(name);
        },
        Thread::PriorityDefault, Thread::DefaultSlice, restart_stack);
}

bool NetworkAdapter::Enable(bool wait)
{
    if (GetState() == State::Active)
        return true;
    std::string const name = AdapterName(m_config.name);
    if (wait)
        return AdapterEnable(name);
    return BackgroundThreads::Get().StartDetached(
        "AdapterEnable", [name] { AdapterEnable(name); }, Thread::PriorityDefault, Thread::DefaultSlice, restart_stack);
}

bool NetworkAdapter::Disable()
{
    return AdapterDisable(AdapterName(m_applied.name));
}

} // namespace Os
