// The network files as the adapter edits them: an interfaces file takes
// the adapter's stanza and, edited again, stays as it is; an address edit
// changes the one word it replaces.

#include "system/os/osaddresstext.h"
#include "system/os/osnetworkfiles.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"

using Os::NetworkAdapter;
using testsupport::fuzz::Check;
using testsupport::fuzz::JoinParts;

// The input supplies an interfaces text, a hosts text, and two bytes whose low bits choose static
// or DHCP and the multicast route. The adapter's name and address are fixed, so the fuzzer spends
// its bytes on the files and not on an invalid configuration.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::FuzzInput input(data, size);
    std::string interfaces(input.Part());
    std::string hosts(input.Part());

    NetworkAdapter::Config config;
    config.name = L"eth0";
    config.origin = (input.Byte() & 1) ? NetworkAdapter::Origin::Static : NetworkAdapter::Origin::Dhcp;
    config.multicastRoute = input.Byte() & 1;
    config.address = 0x0A000002;
    std::string stanza;
    // The stanza is built on its own first, so that the search after the edit has the exact text
    // to look for.
    Check(Os::NetworkFiles::InterfaceStanza(config, stanza), "no stanza for a sound adapter");
    Check(Os::NetworkFiles::PersistInterfaces(interfaces, config), "the stanza was not put in");
    Check(interfaces.find(stanza) != std::string::npos, "the stanza is not in the file");
    // The edited text serves as input once more: an edit that failed to recognise its own stanza
    // would add a second one here.
    std::string again = interfaces;
    Os::NetworkFiles::PersistInterfaces(again, config);
    Check(again == interfaces, "a second edit changed the file");

    std::uint32_t const oldAddress = 0xC0A80101;
    std::uint32_t const newAddress = 0x0A000002;
    std::string edited = hosts;
    if (Os::NetworkFiles::PersistHosts(edited, oldAddress, newAddress))
        Check(edited.size() + Os::AddressText(oldAddress).size() == hosts.size() + Os::AddressText(newAddress).size(),
              "the address edit changed more than the address");
    else
        Check(edited == hosts, "an edit that found nothing changed the file");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    NetworkAdapter::Config config;
    config.name = L"eth0";
    config.origin = NetworkAdapter::Origin::Static;
    config.address = 0xC0A80101;
    config.netmask = 0xFFFFFF00;
    // The name eth0.5 begins with eth0, and eth1 follows the stanza, so the edited stanza has near
    // namesakes around it.
    std::string interfaces = "auto lo\niface lo inet loopback\n\niface eth0.5 inet dhcp\n";
    Os::NetworkFiles::PersistInterfaces(interfaces, config);
    interfaces += "\niface eth1 inet dhcp\n";
    seeds.Add("stanzas", JoinParts({interfaces, "127.0.0.1 localhost\n# 192.168.1.1\n192.168.1.10 a\n192.168.1.1 b\n",
                                    "\x01", "\x01"}));
}
