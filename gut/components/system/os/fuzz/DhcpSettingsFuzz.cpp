// The DHCP server's file as the service reads it back: whatever it reads,
// the classes it may write go through the class list and come back whole,
// and the settings make a complete argument line.

#include "system/os/osdhcpserver.h"
#include "testsupport/fuzz/FuzzTarget.h"

using Os::DhcpServer;
using testsupport::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    DhcpServer server;
    server.ReadSettings(std::string_view(reinterpret_cast<char const*>(data), size));
    Check(server.ScriptArguments().size() == 9, "the argument line is not whole");

    DhcpServer::PxeClassSet storable;
    for (DhcpServer::PxeClass const& pxeClass : server.m_pxeClasses) {
        std::string why;
        if (DhcpServer::CheckClass(pxeClass, why))
            storable.insert(pxeClass);
    }
    DhcpServer::PxeClassSet back;
    DhcpServer::ReadPxeClassList(DhcpServer::PxeClassList(storable), back);
    Check(back == storable, "storable classes do not read back");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    DhcpServer::PxeClassSet classes;
    DhcpServer::PxeClass nodes{L"nodes", {}, L"pxelinux.0", L"10.1.0.1"};
    nodes.mask.bytes = {0x00, 0x50, 0xc2};
    nodes.mask.length = 3;
    classes.insert(nodes);
    DhcpServer::PxeClass boards{L"boards", {}, L"b.img", L""};
    boards.mask.length = 6;
    classes.insert(boards);
    // The settings lines in the form the configuration program writes, then
    // the statements the server reads.
    std::string const text = "# dhcpenable 1\n# subnet 10.1.0.0\n# netmask 255.255.0.0\n# gateway 10.1.0.1\n"
                             "# rangestart 10.1.2.0\n# rangeend 10.1.2.255\n# pxeenable 1\n# pxeclasses " +
                             DhcpServer::PxeClassList(classes) +
                             "\n\nsubnet 10.1.0.0 netmask 255.255.0.0 {\n  range 10.1.2.0 10.1.2.255;\n}\n";
    seeds.Add("serving", text);
    seeds.Add("statements-only", "subnet 10.0.0.0 netmask 255.0.0.0 {\n  range 10.0.0.5 10.0.0.9;\n}\n");
}
