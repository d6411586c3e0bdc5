#include "system/os/osnetworkadapter.h"

#include "system/os/osaddresstext.h"
#include "system/os/oslogwriter.h"
#include "system/os/osplatform.h"
#include "testsupport/system/ChildProcess.h"
#include "testsupport/system/FakeProcessTable.h"
#include "testsupport/system/FakeProgram.h"
#include "testsupport/system/NetInterfaces.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using Os::NetworkAdapter;
using testsupport::TempDir;

namespace {

std::uint32_t Ip(char const* text)
{
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return ntohl(address.s_addr);
}

// The built-in adapter of one prefix row, with two free bytes of its own.
NetworkAdapter::HardwareAddress BuiltIn(std::uint8_t row, std::uint8_t low)
{
    auto const maker = Os::Platform::MakerIdentifier;
    return {maker[0], maker[1], maker[2], row, 0x10, low};
}

constexpr char const* interfaces_text = "auto lo\n"
                                        "iface lo inet loopback\n"
                                        "\n"
                                        "iface vtest0 inet manual\n"
                                        "iface vtest0 inet static\n"
                                        "  address 10.77.0.1\n"
                                        "  netmask 255.255.255.0\n"
                                        "  up route add -net 224.0.0.0 netmask 240.0.0.0 dev vtest0\n"
                                        "iface vtest0.5 inet dhcp\n"
                                        "  up route add -net 224.0.0.0 netmask 240.0.0.0 dev vtest0.5\n"
                                        "iface vtest3 inet dhcp\n";

// A temporary root: the system files the adapters read, and the kernel's
// tables through a link to the real /proc.
class AdapterRoot {
public:
    AdapterRoot() : m_prefix(m_dir.Path())
    {
        ::mkdir((m_dir / "etc").c_str(), 0755);
        ::mkdir((m_dir / "etc/network").c_str(), 0755);
        m_dir.WriteFile("etc/network/interfaces", interfaces_text);
        m_dir.WriteFile("etc/resolv.conf", "# written by a test\n"
                                           "search example.test\n"
                                           "nameserver fe80::1\n"
                                           "nameserver 10.77.0.53\n"
                                           "nameserver 10.77.0.54\n");
        LinkProc();
    }

    void LinkProc() { EXPECT_EQ(::symlink("/proc", (m_dir / "proc").c_str()), 0); }
    void UnlinkProc() { ::unlink((m_dir / "proc").c_str()); }
    void Remove(std::string const& name) { ::unlink((m_dir / name).c_str()); }
    TempDir const& Dir() const { return m_dir; }

private:
    TempDir m_dir;
    testsupport::ScopedRootPrefix m_prefix;
};

// Builds the interfaces of the namespace tests; any failure is reported once.
std::string SetUpInterfaces()
{
    using namespace testsupport;
    std::string error;
    auto step = [&](std::string const& result) {
        if (error.empty())
            error = result;
    };
    step(AddVethPair("vtest0", "vtest1"));
    step(AddVethPair("vtest2", "vtest3"));
    step(SetHardwareAddress("vtest0", BuiltIn(7, 1)));
    step(SetHardwareAddress("vtest1", {0x0e, 0x11, 0x22, 0x33, 0x44, 0x55}));
    step(SetInterfaceAddress("vtest0", "10.77.0.1", "255.255.255.0"));
    step(SetInterfaceAddress("vtest1", "10.78.0.1", "255.255.0.0"));
    step(SetInterfaceUp("vtest0", true));
    step(SetInterfaceUp("vtest1", true));
    step(SetInterfaceUp("vtest2", true));
    step(AwaitRunning("vtest0"));
    step(AwaitRunning("vtest1"));
    step(AddDefaultRoute("vtest0", "10.77.0.100", 100));
    step(AddDefaultRoute("vtest0", "10.77.0.254", 0));
    step(AddDefaultRoute("vtest1", "10.78.0.9", 5));
    return error;
}

// Runs the body in a namespace of its own with the interfaces above.
void InNamespace(std::function<void()> const& body)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to create a network namespace and veth interfaces";
    std::string setup;
    std::string const error = testsupport::RunInNetNamespace([&] {
        setup = SetUpInterfaces();
        if (setup.empty())
            body();
    });
    if (!error.empty())
        GTEST_SKIP() << "no network namespace: " << error;
    ASSERT_EQ(setup, "");
}

NetworkAdapter Read(char const* name)
{
    NetworkAdapter adapter;
    EXPECT_TRUE(adapter.ReadSettings(name)) << name;
    return adapter;
}

TEST(OsNetworkAdapterTest, ReadsTheSettingsOfInterfacesInANamespace)
{
    AdapterRoot root;
    InNamespace([] {
        std::vector<qor::string<wchar_t>> const names = NetworkAdapter::GetNameList();
        std::vector<qor::string<wchar_t>> const expected{L"lo", L"vtest1", L"vtest0", L"vtest3", L"vtest2"};
        EXPECT_EQ(names.size(), expected.size());
        for (qor::string<wchar_t> const& name : expected)
            EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());

        NetworkAdapter const built = Read("vtest0");
        EXPECT_EQ(built.GetName(), L"vtest0");
        EXPECT_EQ(built.GetType(), NetworkAdapter::Type::Ethernet);
        EXPECT_EQ(built.GetHardwareAddress(), BuiltIn(7, 1));
        EXPECT_EQ(built.GetAddress(), Ip("10.77.0.1"));
        EXPECT_EQ(built.GetNetmask(), Ip("255.255.255.0"));
        // The route of metric 0 wins over the one of metric 100.
        EXPECT_EQ(built.GetGateway(), Ip("10.77.0.254"));
        // The first IPv4 name server; the IPv6 one before it is no address of this kind.
        EXPECT_EQ(built.GetDns(), Ip("10.77.0.53"));
        // "inet manual" is passed over; the stanza of vtest0.5 is another interface's.
        EXPECT_EQ(built.GetOrigin(), NetworkAdapter::Origin::Static);
        EXPECT_TRUE(built.IsMulticastRouteEnabled());
        EXPECT_EQ(built.GetDescription(), L"Rigwire Adapter");
        EXPECT_EQ(built.GetConfig(), built.GetAppliedConfig());
        EXPECT_EQ(built.GetState(), NetworkAdapter::State::Active);

        NetworkAdapter const other = Read("vtest1");
        EXPECT_EQ(other.GetNetmask(), Ip("255.255.0.0"));
        EXPECT_EQ(other.GetGateway(), Ip("10.78.0.9"));
        EXPECT_EQ(other.GetDns(), Ip("10.77.0.53"));
        // An address without a stanza.
        EXPECT_EQ(other.GetOrigin(), NetworkAdapter::Origin::Unknown);
        EXPECT_FALSE(other.IsMulticastRouteEnabled());
        // An unknown maker's adapter may serve either network: its own name describes it.
        EXPECT_EQ(other.GetDescription(), L"vtest1");

        NetworkAdapter const bare = Read("vtest2");
        EXPECT_EQ(bare.GetAddress(), 0u);
        EXPECT_EQ(bare.GetNetmask(), 0u);
        EXPECT_EQ(bare.GetGateway(), 0u);
        EXPECT_EQ(bare.GetOrigin(), NetworkAdapter::Origin::Unconfigured);
        // Up, but its peer is down: no carrier. The kernel takes the running
        // flag away a moment later; until then the link test tells.
        NetworkAdapter::State const state = bare.GetState();
        EXPECT_TRUE(state == NetworkAdapter::State::Down || state == NetworkAdapter::State::Disconnected)
            << static_cast<int>(state);

        NetworkAdapter const dhcp = Read("vtest3");
        EXPECT_EQ(dhcp.GetOrigin(), NetworkAdapter::Origin::Dhcp);
        EXPECT_EQ(dhcp.GetState(), NetworkAdapter::State::Down);

        NetworkAdapter const loopback = Read("lo");
        EXPECT_EQ(loopback.GetType(), NetworkAdapter::Type::Loopback);
        EXPECT_EQ(loopback.GetAddress(), Ip("127.0.0.1"));
        EXPECT_EQ(loopback.GetHardwareAddress(), NetworkAdapter::HardwareAddress{});
        EXPECT_EQ(loopback.GetDescription(), L"Loopback Adapter");
        EXPECT_EQ(loopback.GetOrigin(), NetworkAdapter::Origin::Static);
        EXPECT_EQ(loopback.GetState(), NetworkAdapter::State::Active);
    });
}

TEST(OsNetworkAdapterTest, ReadsTheFirstAdapterMatchingAHardwareAddressMask)
{
    AdapterRoot root;
    InNamespace([] {
        NetworkAdapter::HardwareAddressMask mask;
        mask.bytes = BuiltIn(7, 0x99);
        mask.length = 4;
        NetworkAdapter adapter;
        EXPECT_TRUE(adapter.ReadSettings(mask));
        EXPECT_EQ(adapter.GetName(), L"vtest0");

        // Length 0 matches the first adapter of the kernel's list.
        mask.length = 0;
        EXPECT_TRUE(adapter.ReadSettings(mask));
        EXPECT_EQ(adapter.GetName(), NetworkAdapter::GetNameList().front());

        testsupport::ScopedLogRecorder log;
        mask.bytes = {0x00, 0x50, 0xC2, 0x00, 0x00, 0x00};
        mask.length = 3;
        EXPECT_FALSE(adapter.ReadSettings(mask));
        std::vector<std::string> const texts = log->Texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), "No adapter found matching a mask of 00:50:c2:00:00:00"),
                  texts.end());
    });
}

TEST(OsNetworkAdapterTest, CountsTrafficAndReportsTheWholeLinkSpeed)
{
    AdapterRoot root;
    InNamespace([] {
        NetworkAdapter const adapter = Read("vtest0");
        NetworkAdapter::Statistics const before = adapter.GetStatistics();
        // A veth link reports 10 Gb/s: more bits per second than 32 bits hold.
        EXPECT_EQ(before.linkSpeed, 10000000000ull);

        int const fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9);
        to.sin_addr.s_addr = htonl(Ip("10.77.0.255"));
        // Until the kernel has fully activated the new link it drops what is
        // sent: send until ten datagrams went out, at most 2 s.
        char payload[100] = {};
        NetworkAdapter::Statistics after = before;
        for (int i = 0; i < 200 && after.packetsTransmitted - before.packetsTransmitted < 10; ++i) {
            ::sendto(fd, payload, sizeof payload, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            ::usleep(10000);
            after = adapter.GetStatistics();
        }
        ::close(fd);

        EXPECT_GE(after.packetsTransmitted - before.packetsTransmitted, 10u);
        EXPECT_GE(after.bytesTransmitted - before.bytesTransmitted, 10u * sizeof payload);
        EXPECT_EQ(after.transmitErrors, 0u);
        NetworkAdapter::Statistics const peer = Read("vtest1").GetStatistics();
        EXPECT_GE(peer.packetsReceived, 10u);
    });
}

TEST(OsNetworkAdapterTest, DiagnosticsShowSettingsStateAndCounters)
{
    AdapterRoot root;
    InNamespace([] {
        Os::Diagnostics::Tree tree;
        tree["vtest0"]["Kept"] = Os::Diagnostics::Element{"earlier", 2};
        NetworkAdapter const adapter = Read("vtest0");
        EXPECT_TRUE(adapter.GetDiagnostics(tree));
        EXPECT_TRUE(adapter.GetDiagnostics(tree));

        Os::Diagnostics::Tree& node = tree["vtest0"];
        EXPECT_EQ(node.size(), 19u);
        auto value = [&](char const* key) { return std::string(node[key].value().value); };
        EXPECT_EQ(value("Description"), "Rigwire Adapter");
        EXPECT_EQ(value("Type"), "Ethernet");
        EXPECT_EQ(value("MAC Address"), "02:5a:42:07:10:01");
        EXPECT_EQ(value("IP Address"), "10.77.0.1");
        EXPECT_EQ(value("Netmask"), "255.255.255.0");
        EXPECT_EQ(value("Gateway"), "10.77.0.254");
        EXPECT_EQ(value("DNS"), "10.77.0.53");
        EXPECT_EQ(value("Origin"), "Static");
        EXPECT_EQ(value("State"), "Active");
        EXPECT_EQ(value("Link Speed"), "10000000000");
        for (char const* counter :
             {"Bytes Received", "Packets Received", "Packet Receive Errors", "Packet Receive Drops",
              "Bytes Transmitted", "Packets Transmitted", "Packet Transmit Errors", "Packet Transmit Drops"}) {
            std::string const text = value(counter);
            EXPECT_FALSE(text.empty()) << counter;
            EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos) << counter << ": " << text;
        }
        for (Os::Diagnostics::Tree const& child : node) {
            if (child.name() != "Kept") {
                EXPECT_EQ(child.value().status, 1) << child.name();
            }
        }
        EXPECT_EQ(value("Kept"), "earlier");

        Os::Diagnostics::Tree others;
        Read("lo").GetDiagnostics(others);
        EXPECT_EQ(std::string(others["lo"]["Type"].value().value), "Loopback");
        EXPECT_EQ(std::string(others["lo"]["MAC Address"].value().value), "00:00:00:00:00:00");
        EXPECT_EQ(std::string(others["lo"]["State"].value().value), "Active");
        Read("vtest3").GetDiagnostics(others);
        for (char const* key : {"IP Address", "Netmask", "Gateway"})
            EXPECT_EQ(std::string(others["vtest3"][key].value().value), "0.0.0.0") << key;
        EXPECT_EQ(std::string(others["vtest3"]["Origin"].value().value), "DHCP");
        EXPECT_EQ(std::string(others["vtest3"]["State"].value().value), "Down");
    });
}

// The remaining cases read the loopback interface of the machine itself:
// kernel requests that only look, under a temporary root.

TEST(OsNetworkAdapterTest, RefusesNamesTheKernelCannotTakeWhole)
{
    AdapterRoot root;
    Os::Log::Writer::Guard quiet("SysLog");
    for (wchar_t const* name : {L"", L"nosuch0", L"averyveryverylongname", L"lo/x", L"lo x", L"l\tx"}) {
        NetworkAdapter adapter;
        EXPECT_FALSE(adapter.ReadSettings(name)) << name;
        EXPECT_TRUE(adapter.GetName().empty()) << name;
        EXPECT_EQ(adapter.GetState(), NetworkAdapter::State::Unknown) << name;
    }
    // Cut to 8 bits this would read "lo".
    qor::string<wchar_t> wide(L"lo");
    wide[0] = static_cast<wchar_t>(0x100 | L'l');
    NetworkAdapter adapter;
    EXPECT_FALSE(adapter.ReadSettings(wide));
    EXPECT_FALSE(NetworkAdapter::IsValidName(wide));
    EXPECT_TRUE(NetworkAdapter::IsValidName(L"eth0:1"));
}

TEST(OsNetworkAdapterTest, MissingSystemFiles)
{
    AdapterRoot root;
    Os::Log::Writer::Guard quiet("SysLog");
    NetworkAdapter adapter;
    ASSERT_TRUE(adapter.ReadSettings(L"lo"));

    // No resolver: no DNS server, and no failure.
    root.Remove("etc/resolv.conf");
    ASSERT_TRUE(adapter.ReadSettings(L"lo"));
    EXPECT_EQ(adapter.GetDns(), 0u);

    testsupport::ScopedLogRecorder log;
    root.Remove("etc/network/interfaces");
    EXPECT_FALSE(adapter.ReadSettings(L"lo"));
    EXPECT_TRUE(adapter.GetName().empty());
    root.Dir().WriteFile("etc/network/interfaces", interfaces_text);

    NetworkAdapter read;
    ASSERT_TRUE(read.ReadSettings(L"lo"));
    root.UnlinkProc();
    EXPECT_FALSE(adapter.ReadSettings(L"lo"));
    EXPECT_EQ(read.GetStatistics().bytesReceived, 0u);
    std::vector<std::string> texts = log->Texts();
    auto has = [&](std::string const& start) {
        return std::any_of(texts.begin(), texts.end(), [&](std::string const& t) { return t.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(has("Adapter lo /etc/network/interfaces open error: "));
    EXPECT_TRUE(has("Adapter lo /proc/net/route open error: "));
    EXPECT_TRUE(has("Adapter lo /proc/net/dev open error: "));
}

TEST(OsNetworkAdapterTest, ParsesRouteAndCounterTables)
{
    AdapterRoot root;
    root.UnlinkProc();
    ::mkdir((root.Dir() / "proc").c_str(), 0755);
    ::mkdir((root.Dir() / "proc/thread-self").c_str(), 0755);
    ::mkdir((root.Dir() / "proc/thread-self/net").c_str(), 0755);
    // Default routes of lo in an order the kernel would not give; other
    // interfaces' and non-default routes in between.
    root.Dir().WriteFile("proc/thread-self/net/route",
                         "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                         "lo\t00000000\t0100007F\t0003\t0\t0\t300\t00000000\t0\t0\t0\n"
                         "eth9\t00000000\t0900000A\t0003\t0\t0\t1\t00000000\t0\t0\t0\n"
                         "lo\t0000000A\t0200007F\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n"
                         "lo\t00000000\t0300007F\t0003\t0\t0\t20\t00000000\t0\t0\t0\n"
                         "lo\t00000000\t0400007F\t0003\t0\t0\t20\t00000000\t0\t0\t0\n"
                         "lo\tbroken\n");
    // Counters beyond 32 bits, as a fast link reaches them.
    root.Dir().WriteFile(
        "proc/thread-self/net/dev",
        "Inter-|   Receive                            |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop\n"
        "  eth9: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
        "    lo: 6000000000 5000000001 3 4 0 0 0 0 7000000000 5000000002 5 6 0 0 0 0\n");
    NetworkAdapter adapter;
    ASSERT_TRUE(adapter.ReadSettings(L"lo"));
    EXPECT_EQ(adapter.GetGateway(), Ip("127.0.0.3"));
    NetworkAdapter::Statistics const statistics = adapter.GetStatistics();
    EXPECT_EQ(statistics.bytesReceived, 6000000000ull);
    EXPECT_EQ(statistics.packetsReceived, 5000000001ull);
    EXPECT_EQ(statistics.receiveErrors, 3u);
    EXPECT_EQ(statistics.receiveDrops, 4u);
    EXPECT_EQ(statistics.bytesTransmitted, 7000000000ull);
    EXPECT_EQ(statistics.packetsTransmitted, 5000000002ull);
    EXPECT_EQ(statistics.transmitErrors, 5u);
    EXPECT_EQ(statistics.transmitDrops, 6u);
}

TEST(OsNetworkAdapterTest, InterfacesFileMatchesWholeWords)
{
    struct Case {
        char const* text;
        NetworkAdapter::Origin origin;
        bool route;
    };
    Case const cases[] = {
        {"iface lo inet manual\niface lo inet dhcp\n", NetworkAdapter::Origin::Dhcp, false},
        {"iface lo.5 inet dhcp\n  up route add -net 224.0.0.0 netmask 240.0.0.0 dev lo.5\n",
         NetworkAdapter::Origin::Unknown, false},
        {"iface lo inet static\n\tup route add -net 224.0.0.0 netmask 240.0.0.0 dev lo\n",
         NetworkAdapter::Origin::Static, true},
        {"# iface lo inet dhcp\nmapping lo inet loopback\n", NetworkAdapter::Origin::Static, false},
        {"up route add -net 224.0.0.0 netmask 240.0.0.0 dev lo\niface lo inet dhcp\n", NetworkAdapter::Origin::Dhcp,
         true},
        {"iface lo inet static\n  up route add -net 224.0.0.1 netmask 240.0.0.0 dev lo\n",
         NetworkAdapter::Origin::Static, false},
        {"", NetworkAdapter::Origin::Unknown, false},
    };
    AdapterRoot root;
    for (Case const& c : cases) {
        root.Dir().WriteFile("etc/network/interfaces", c.text);
        NetworkAdapter adapter;
        ASSERT_TRUE(adapter.ReadSettings(L"lo")) << c.text;
        EXPECT_EQ(adapter.GetOrigin(), c.origin) << c.text;
        EXPECT_EQ(adapter.IsMulticastRouteEnabled(), c.route) << c.text;
    }
}

// Writing: the files under a temporary root, the interface scripts and the
// DHCP clients through the runner's fakes and a fake process table.

constexpr char const* persisted_interfaces = "auto lo\n"
                                             "iface lo inet loopback\n"
                                             "\n"
                                             "iface eth0.5 inet dhcp\n"
                                             "iface eth0 inet static\n"
                                             "  address 192.168.1.1\n"
                                             "  netmask 255.255.255.0\n"
                                             "\n"
                                             "iface eth1 inet dhcp\n";
constexpr char const* persisted_hosts = "127.0.0.1 localhost\n"
                                        "# 192.168.1.1 before\n"
                                        "192.168.1.10 other\n"
                                        "192.168.1.1 node\n";
constexpr char const* persisted_resolver = "nameserver 192.168.1.53\n";

// A root with the three files an adapter persists into.
class PersistRoot {
public:
    PersistRoot() : m_prefix(m_dir.Path())
    {
        ::mkdir((m_dir / "etc").c_str(), 0755);
        ::mkdir((m_dir / "etc/network").c_str(), 0755);
        m_dir.WriteFile("etc/network/interfaces", persisted_interfaces);
        m_dir.WriteFile("etc/hosts", persisted_hosts);
        m_dir.WriteFile("etc/resolv.conf", persisted_resolver);
    }
    std::string Read(char const* name) const { return TempDir::ReadFile(m_dir / name); }
    void Write(char const* name, std::string const& text) const { m_dir.WriteFile(name, text); }
    TempDir const& Dir() const { return m_dir; }

private:
    TempDir m_dir;
    testsupport::ScopedRootPrefix m_prefix;
};

// eth0 as the system had it, with changes pending.
NetworkAdapter ChangedEth0()
{
    NetworkAdapter::Config applied;
    applied.name = L"eth0";
    applied.type = NetworkAdapter::Type::Ethernet;
    applied.address = Ip("192.168.1.1");
    applied.netmask = Ip("255.255.255.0");
    applied.dns = Ip("192.168.1.53");
    applied.origin = NetworkAdapter::Origin::Static;
    NetworkAdapter adapter(applied);
    adapter.SetAddress(Ip("10.0.0.2"));
    adapter.SetNetmask(Ip("255.0.0.0"));
    adapter.SetGateway(Ip("10.0.0.254"));
    adapter.SetDns(Ip("10.0.0.53"));
    adapter.SetMulticastRouteEnabled(true);
    return adapter;
}

std::string const eth0_stanza =
    "iface eth0 inet static\n"
    "  pre-up ifconfig eth0 0.0.0.0 up\n"
    "  pre-up if arping -D -c 1 -q -I eth0 10.0.0.2; then ifconfig eth0 down; else ifconfig eth0 down; false; fi\n"
    "  address 10.0.0.2\n"
    "  netmask 255.0.0.0\n"
    "  gateway 10.0.0.254\n"
    "  up ifconfig eth0 allmulti\n"
    "  up route add -net 224.0.0.0 netmask 240.0.0.0 dev eth0";

TEST(OsNetworkAdapterTest, PersistSettingsWritesTheThreeFiles)
{
    PersistRoot root;
    NetworkAdapter adapter = ChangedEth0();
    ASSERT_TRUE(adapter.PersistSettings());
    EXPECT_EQ(root.Read("etc/network/interfaces"), "auto lo\n"
                                                   "iface lo inet loopback\n"
                                                   "\n"
                                                   "iface eth0.5 inet dhcp\n" +
                                                       eth0_stanza +
                                                       "\n"
                                                       "\n"
                                                       "iface eth1 inet dhcp\n");
    EXPECT_EQ(root.Read("etc/hosts"), "127.0.0.1 localhost\n"
                                      "# 192.168.1.1 before\n"
                                      "192.168.1.10 other\n"
                                      "10.0.0.2 node\n");
    EXPECT_EQ(root.Read("etc/resolv.conf"), "nameserver 10.0.0.53\n");
    EXPECT_EQ(adapter.GetAppliedConfig(), adapter.GetConfig());

    // Persisted once more, the same settings change nothing.
    std::string const interfaces = root.Read("etc/network/interfaces");
    ASSERT_TRUE(adapter.PersistSettings());
    EXPECT_EQ(root.Read("etc/network/interfaces"), interfaces);
    EXPECT_EQ(root.Read("etc/hosts").find("10.0.0.2"), root.Read("etc/hosts").rfind("10.0.0.2"));

    // A machine without /etc/hosts or /etc/resolv.conf needs neither.
    ::unlink((root.Dir() / "etc/hosts").c_str());
    ::unlink((root.Dir() / "etc/resolv.conf").c_str());
    adapter.SetOrigin(NetworkAdapter::Origin::Dhcp);
    adapter.SetAddress(Ip("10.0.0.3"));
    EXPECT_TRUE(adapter.PersistSettings());
    EXPECT_FALSE(std::filesystem::exists(root.Dir() / "etc/hosts"));
}

TEST(OsNetworkAdapterTest, PersistSettingsLeavesEveryFileAsItWasWhenAStepFails)
{
    Os::Log::Writer::Guard quiet("SysLog");
    struct Case {
        char const* what;
        std::function<void(PersistRoot const&, NetworkAdapter&)> arrange;
    } const cases[] = {
        {"an origin without a stanza",
         [](PersistRoot const&, NetworkAdapter& a) { a.SetOrigin(NetworkAdapter::Origin::Unconfigured); }},
        {"a name the shell would split",
         [](PersistRoot const&, NetworkAdapter& a) {
             NetworkAdapter::Config config = a.GetConfig();
             config.name = L"eth0;reboot";
             a = NetworkAdapter(config);
             a.SetAddress(Ip("10.0.0.2"));
         }},
        {"no interfaces file",
         [](PersistRoot const& r, NetworkAdapter&) { ::unlink((r.Dir() / "etc/network/interfaces").c_str()); }},
    };
    for (Case const& c : cases) {
        PersistRoot root;
        NetworkAdapter adapter = ChangedEth0();
        c.arrange(root, adapter);
        NetworkAdapter::Config const applied = adapter.GetAppliedConfig();
        EXPECT_FALSE(adapter.PersistSettings()) << c.what;
        EXPECT_EQ(adapter.GetAppliedConfig(), applied) << c.what;
        EXPECT_EQ(root.Read("etc/hosts"), persisted_hosts) << c.what;
        EXPECT_EQ(root.Read("etc/resolv.conf"), persisted_resolver) << c.what;
    }
}

TEST(OsNetworkAdapterTest, AWriteThatFailsLeavesTheFilesWrittenBeforeItUntouched)
{
    // The resolver's new text is the last and the largest: in a child that
    // may write no file beyond 1 KiB, the interfaces and hosts files are
    // written, the resolver's is not, and nothing may have changed.
    std::string const resolver = "nameserver 192.168.1.53\n" + std::string(2000, '#') + "\n";
    PersistRoot root;
    root.Write("etc/resolv.conf", resolver);
    int const status = testsupport::RunInChild([] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit const limit{1024, 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
        Os::Log::Writer::Guard quiet("SysLog");
        NetworkAdapter adapter = ChangedEth0();
        NetworkAdapter::Config const applied = adapter.GetAppliedConfig();
        if (adapter.PersistSettings())
            return 1;
        return adapter.GetAppliedConfig() == applied ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(root.Read("etc/network/interfaces"), persisted_interfaces);
    EXPECT_EQ(root.Read("etc/hosts"), persisted_hosts);
    EXPECT_EQ(root.Read("etc/resolv.conf"), resolver);
    std::size_t entries = 0;
    for (auto const& entry : std::filesystem::directory_iterator(root.Dir() / "etc")) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 3u); // network/, hosts, resolv.conf: no temporary left
}

TEST(OsNetworkAdapterTest, WriteSettingsRestartsThroughTheScriptsOnlyWhenPersisted)
{
    PersistRoot root;
    testsupport::FakeProgram ifdown("ifdown");
    testsupport::FakeProgram ifup("ifup", 1);
    testsupport::FakeProcessTable table({{101, "dhclient", {"-4", "-v", "-pf", "/run/dhclient.eth0.pid", "eth0"}},
                                         {102, "dhclient", {"-v", "eth0.5"}},
                                         {103, "dhclient-script", {"eth0"}},
                                         {104, "sh", {"-c", "dhclient eth0"}},
                                         {105, "dhclient", {"eth0"}},
                                         {106, "dhclient", {}}});
    Os::Log::Writer::Guard quiet("SysLog");

    NetworkAdapter adapter = ChangedEth0();
    // The result is ifup's, which failed here.
    EXPECT_FALSE(adapter.WriteSettings(true));
    using testing::ElementsAre;
    EXPECT_THAT(ifdown.Arguments(), ElementsAre(ElementsAre("eth0")));
    EXPECT_THAT(ifup.Arguments(), ElementsAre(ElementsAre("eth0")));
    using Sent = testsupport::FakeProcessTable::SignalSent;
    EXPECT_THAT(table.Signals(), ElementsAre(Sent{101, SIGTERM}, Sent{105, SIGTERM}));

    // Settings that do not persist restart nothing.
    adapter.SetOrigin(NetworkAdapter::Origin::Unknown);
    EXPECT_FALSE(adapter.WriteSettings(true));
    EXPECT_FALSE(adapter.WriteSettings(false));
    EXPECT_EQ(ifdown.Calls().size(), 1u);
    EXPECT_EQ(ifup.Calls().size(), 1u);

    // Without waiting, a thread of its own restarts the interface; the
    // fakes and the process table outlive it.
    adapter.SetOrigin(NetworkAdapter::Origin::Dhcp);
    EXPECT_TRUE(adapter.WriteSettings(false));
    EXPECT_TRUE(NetworkAdapter::AwaitBackground(10000));
    EXPECT_EQ(ifup.Calls().size(), 2u);
    EXPECT_EQ(ifdown.Calls().size(), 2u);
    EXPECT_THAT(root.Read("etc/network/interfaces"), testing::HasSubstr("iface eth0 inet dhcp\n"));
}

TEST(OsNetworkAdapterTest, EnableAndDisableRunTheScriptsWithTheAdaptersName)
{
    testsupport::FakeProgram ifup("ifup");
    testsupport::FakeProgram ifdown("ifdown", 2);
    testsupport::FakeProcessTable table;
    Os::Log::Writer::Guard quiet("SysLog");

    // The machine's loopback interface is active: nothing to do.
    NetworkAdapter::Config loopback;
    loopback.name = L"lo";
    loopback.type = NetworkAdapter::Type::Loopback;
    EXPECT_TRUE(NetworkAdapter(loopback).Enable(true));
    EXPECT_TRUE(ifup.Calls().empty());

    NetworkAdapter::Config absent;
    absent.name = L"nosuch7";
    NetworkAdapter adapter(absent);
    EXPECT_TRUE(adapter.Enable(true));
    EXPECT_TRUE(adapter.Enable(false));
    EXPECT_TRUE(NetworkAdapter::AwaitBackground(10000));
    EXPECT_EQ(ifup.Calls().size(), 2u);
    EXPECT_THAT(ifup.Arguments(), testing::Each(testing::ElementsAre("nosuch7")));

    // Disable reports ifdown's failure.
    EXPECT_FALSE(adapter.Disable());
    EXPECT_THAT(ifdown.Arguments(), testing::ElementsAre(testing::ElementsAre("nosuch7")));

    // A script that cannot be started is a failure too.
    testsupport::ScopedProgramPath missing("ifup", "/nonexistent/ifup");
    EXPECT_FALSE(adapter.Enable(true));
}

// A stanza written here reads back through the reading side with the origin
// and route flag it was written with.
TEST(OsNetworkAdapterTest, PersistedStanzasReadBack)
{
    AdapterRoot root;
    root.Dir().WriteFile("etc/network/interfaces", "auto lo\niface lo inet loopback\n");
    InNamespace([] {
        struct Case {
            NetworkAdapter::Origin origin;
            bool route;
        } const cases[] = {{NetworkAdapter::Origin::Static, true},
                           {NetworkAdapter::Origin::Dhcp, false},
                           {NetworkAdapter::Origin::Dhcp, true},
                           {NetworkAdapter::Origin::Static, false}};
        for (Case const& c : cases) {
            NetworkAdapter adapter = Read("vtest0");
            adapter.SetOrigin(c.origin);
            adapter.SetMulticastRouteEnabled(c.route);
            ASSERT_TRUE(adapter.PersistSettings());
            NetworkAdapter const back = Read("vtest0");
            EXPECT_EQ(back.GetOrigin(), c.origin) << static_cast<int>(c.origin) << c.route;
            EXPECT_EQ(back.IsMulticastRouteEnabled(), c.route) << static_cast<int>(c.origin) << c.route;
        }
        // The loopback stanza of the file was left alone; the adapter's own
        // stanza was written once.
        std::string const text = TempDir::ReadFile(Os::SystemPath("/etc/network/interfaces"));
        EXPECT_EQ(text.rfind("auto lo\niface lo inet loopback\niface vtest0 inet static\n", 0), 0u) << text;
        EXPECT_EQ(text.find("iface vtest0"), text.rfind("iface vtest0"));
    });
}

} // namespace
