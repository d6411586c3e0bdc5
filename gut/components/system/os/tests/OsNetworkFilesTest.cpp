#include "system/os/osnetworkfiles.h"

#include "system/os/osaddresstext.h"
#include "testsupport/system/PeerProgram.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>

using Os::NetworkAdapter;
namespace Files = Os::NetworkFiles;

namespace {

std::uint32_t ParsedIp(char const* text)
{
    std::uint32_t address = 0;
    EXPECT_TRUE(Os::ParseDottedAddress(text, address)) << text;
    return address;
}

NetworkAdapter::Config Config(wchar_t const* name, NetworkAdapter::Origin origin,
                              NetworkAdapter::Type type = NetworkAdapter::Type::Ethernet, bool route = false)
{
    NetworkAdapter::Config config;
    config.name = name;
    config.type = type;
    config.origin = origin;
    config.address = ParsedIp("192.168.1.5");
    config.netmask = ParsedIp("255.255.255.0");
    config.gateway = ParsedIp("192.168.1.254");
    config.multicastRoute = route;
    return config;
}

std::string const static_eth0 =
    "iface eth0 inet static\n"
    "  pre-up ifconfig eth0 0.0.0.0 up\n"
    "  pre-up if arping -D -c 1 -q -I eth0 192.168.1.5; then ifconfig eth0 down; else ifconfig eth0 down; false; fi\n"
    "  address 192.168.1.5\n"
    "  netmask 255.255.255.0\n"
    "  gateway 192.168.1.254\n"
    "  up ifconfig eth0 allmulti\n"
    "  up route add -net 224.0.0.0 netmask 240.0.0.0 dev eth0";

} // namespace

TEST(OsNetworkFilesTest, StanzasByOriginAndType)
{
    using Origin = NetworkAdapter::Origin;
    using Type = NetworkAdapter::Type;
    struct Case {
        NetworkAdapter::Config config;
        char const* stanza; // null: refused
    } const cases[] = {
        {Config(L"eth0", Origin::Static, Type::Ethernet, true), static_eth0.c_str()},
        {Config(L"eth1", Origin::Dhcp), "iface eth1 inet dhcp\n  up ifconfig eth1 allmulti"},
        {Config(L"eth1.5", Origin::Dhcp, Type::Virtual, true),
         "iface eth1.5 inet dhcp\n  up ifconfig eth1.5 allmulti\n"
         "  up route add -net 224.0.0.0 netmask 240.0.0.0 dev eth1.5"},
        {Config(L"lo", Origin::Static, Type::Loopback), "iface lo inet loopback\n  up ifconfig lo allmulti"},
        {Config(L"eth0", Origin::Unconfigured), nullptr},
        {Config(L"eth0", Origin::Unknown), nullptr},
        // ifup runs the stanza's commands through the shell, and takes a
        // leading "-" for an option.
        {Config(L"eth0;reboot", Origin::Dhcp), nullptr},
        {Config(L"eth 0", Origin::Dhcp), nullptr},
        {Config(L"$(x)", Origin::Dhcp), nullptr},
        {Config(L"-a", Origin::Dhcp), nullptr},
        {Config(L"", Origin::Dhcp), nullptr},
        {Config(L"averyveryverylongname", Origin::Dhcp), nullptr},
        {Config(L"eth0:1", Origin::Dhcp), "iface eth0:1 inet dhcp\n  up ifconfig eth0:1 allmulti"},
    };
    for (Case const& c : cases) {
        std::string stanza = "untouched";
        bool const built = Files::InterfaceStanza(c.config, stanza);
        std::string const label(c.config.name.begin(), c.config.name.end());
        if (!c.stanza) {
            EXPECT_FALSE(built) << label;
            continue;
        }
        EXPECT_TRUE(built) << label;
        EXPECT_EQ(stanza, c.stanza) << label;
    }
}

// Every edit of the three files: eth0's stanza taken to DHCP in the
// interfaces file, 192.168.1.1 made 10.0.0.2 in the hosts file and
// 10.0.0.53 made 10.0.0.54 in the resolver's, unless a case names other
// addresses.
TEST(OsNetworkFilesTest, FileEditsMatchWholeStanzasAndWords)
{
    enum File {
        Interfaces,
        Hosts,
        Resolver
    };
    std::string const stanza = "iface eth0 inet dhcp\n  up ifconfig eth0 allmulti";
    struct Case {
        char const* what;
        File file;
        std::string before;
        std::optional<std::string> after; // none: unchanged
        char const* oldAddress = nullptr;
        char const* newAddress = nullptr;
    } const cases[] = {
        {"appended to an empty file", Interfaces, "", stanza + "\n"},
        {"appended after a last line feed", Interfaces, "auto lo\niface lo inet loopback\n",
         "auto lo\niface lo inet loopback\n" + stanza + "\n"},
        {"appended on a line of its own", Interfaces, "iface lo inet loopback",
         "iface lo inet loopback\n" + stanza + "\n"},
        {"replaced up to the next unindented line", Interfaces,
         "auto eth0\niface eth0 inet static\n  address 10.0.0.1\n\tnetmask 255.0.0.0\n\n# next\niface eth1 inet dhcp\n",
         "auto eth0\n" + stanza + "\n\n# next\niface eth1 inet dhcp\n"},
        {"replaced at the end without a line feed", Interfaces, "iface eth0 inet static\n  address 10.0.0.1", stanza},
        {"a sub-interface's stanza is another's", Interfaces,
         "iface eth0.5 inet static\n  address 10.0.5.1\niface eth0 inet static\n  address 10.0.0.1\n",
         "iface eth0.5 inet static\n  address 10.0.5.1\n" + stanza + "\n"},
        {"a stanza of another family stays", Interfaces, "iface eth0 inet6 auto\n",
         "iface eth0 inet6 auto\n" + stanza + "\n"},
        {"a commented stanza stays", Interfaces, "# iface eth0 inet static\n#  address 10.0.0.1\n",
         "# iface eth0 inet static\n#  address 10.0.0.1\n" + stanza + "\n"},
        {"only the first stanza", Interfaces, "iface eth0 inet manual\niface eth0 inet static\n  address 10.0.0.1\n",
         stanza + "\niface eth0 inet static\n  address 10.0.0.1\n"},
        {"words apart by tabs", Interfaces, "iface\teth0 \tinet static\n  address 10.0.0.1\n", stanza + "\n"},

        {"an address replaced", Hosts, "127.0.0.1 localhost\n192.168.1.1 node\n",
         "127.0.0.1 localhost\n10.0.0.2 node\n"},
        {"a neighbouring address is another", Hosts, "192.168.1.10 node\n", std::nullopt},
        {"the whole word past its neighbour", Hosts, "192.168.1.10 a\n192.168.1.1\tb\n",
         "192.168.1.10 a\n10.0.0.2\tb\n"},
        {"a longer address ending alike is another", Hosts, "10.192.168.1.1 x\n", std::nullopt},
        {"comment lines stay", Hosts, "# 192.168.1.1 was the node\n192.168.1.1 node\n",
         "# 192.168.1.1 was the node\n10.0.0.2 node\n"},
        {"a comment after an entry stays", Hosts, "10.1.1.1 x # 192.168.1.1\n", std::nullopt},
        {"only the first address", Hosts, "192.168.1.1 a\n192.168.1.1 b\n", "10.0.0.2 a\n192.168.1.1 b\n"},
        {"no old address: nothing to replace", Hosts, "0.0.0.0 blocked.example\n", std::nullopt, "0.0.0.0", "10.0.0.2"},
        {"the same address", Hosts, "10.0.0.2 node\n", std::nullopt, "10.0.0.2", "10.0.0.2"},
        {"a name server replaced", Resolver, "search example\nnameserver 10.0.0.53\n",
         "search example\nnameserver 10.0.0.54\n"},
        {"resolver comments of both kinds", Resolver, "; nameserver 10.0.0.53\n# nameserver 10.0.0.53\n", std::nullopt},
        {"a neighbouring name server", Resolver, "nameserver 10.0.0.530\n", std::nullopt},
        {"the last line without a line feed", Resolver, "nameserver 10.0.0.53", "nameserver 10.0.0.54"},
    };
    NetworkAdapter::Config const dhcp = Config(L"eth0", NetworkAdapter::Origin::Dhcp);
    auto const edit = [&dhcp](Case const& c, std::string& contents) {
        switch (c.file) {
        case Interfaces:
            return Files::PersistInterfaces(contents, dhcp);
        case Hosts:
            return Files::PersistHosts(contents, ParsedIp(c.oldAddress ? c.oldAddress : "192.168.1.1"),
                                       ParsedIp(c.newAddress ? c.newAddress : "10.0.0.2"));
        case Resolver:
            return Files::PersistResolver(contents, ParsedIp("10.0.0.53"), ParsedIp("10.0.0.54"));
        }
        return false;
    };
    for (Case const& c : cases) {
        std::string contents = c.before;
        EXPECT_EQ(edit(c, contents), c.after.has_value()) << c.what;
        EXPECT_EQ(contents, c.after.value_or(c.before)) << c.what;
        // Edited again, an interfaces file stays as the first edit left it.
        if (c.file == Interfaces) {
            std::string again = contents;
            edit(c, again);
            EXPECT_EQ(again, contents) << c.what;
        }
    }

    std::string contents = "iface eth0 inet dhcp\n";
    EXPECT_FALSE(Files::PersistInterfaces(contents, Config(L"eth0", NetworkAdapter::Origin::Unconfigured)));
    EXPECT_FALSE(Files::PersistInterfaces(contents, Config(L"eth0 x", NetworkAdapter::Origin::Dhcp)));
    EXPECT_EQ(contents, "iface eth0 inet dhcp\n");
}

// ifupdown reads the stanza written here as the options it was meant to hold.
TEST(OsNetworkFilesTest, IfupdownReadsTheStanzas)
{
    char const* const ifquery = "/usr/sbin/ifquery";
    if (::access(ifquery, X_OK) != 0)
        GTEST_SKIP() << "ifupdown's ifquery is not installed";
    testsupport::TempDir dir;
    std::string contents = "auto lo\niface lo inet loopback\n";
    ASSERT_TRUE(Files::PersistInterfaces(
        contents, Config(L"eth0", NetworkAdapter::Origin::Static, NetworkAdapter::Type::Ethernet, true)));
    ASSERT_TRUE(Files::PersistInterfaces(contents, Config(L"eth1", NetworkAdapter::Origin::Dhcp)));
    std::string const path = dir.WriteFile("interfaces", contents);

    // ifquery only reads the file; it configures nothing.
    auto const query = [&](char const* name) {
        std::string output;
        int const status =
            testsupport::RunPeerProgram(ifquery, {"--interfaces=" + path, "--state-dir=" + dir.Path(), name}, output);
        EXPECT_EQ(status, 0) << output;
        return output;
    };
    EXPECT_EQ(query("eth0"),
              "pre-up: ifconfig eth0 0.0.0.0 up\n"
              "pre-up: if arping -D -c 1 -q -I eth0 192.168.1.5; then ifconfig eth0 down; else ifconfig eth0 down; "
              "false; fi\n"
              "address: 192.168.1.5\n"
              "netmask: 255.255.255.0\n"
              "gateway: 192.168.1.254\n"
              "up: ifconfig eth0 allmulti\n"
              "up: route add -net 224.0.0.0 netmask 240.0.0.0 dev eth0\n"
              "broadcast: 192.168.1.255\n");
    EXPECT_EQ(query("eth1"), "up: ifconfig eth1 allmulti\n");
}
