/*
 * Runs the built program as a separate process and compares the file it writes, its exit status
 * and its messages with what is expected. Most cases start from `Serving`, turn the settings into
 * arguments with `ScriptArguments` and give the program a fresh temporary root, so no test touches
 * the system's own configuration. Text that was written is read back through `DhcpServer`, which
 * checks the program and the service against each other. The last test hands the file to the ISC
 * server itself, where that is installed.
 */
#include "programs/change_dhcpd_config/dhcpdconfig.h"

#include "system/os/osaddresstext.h"
#include "system/os/osdhcpserver.h"
#include "testsupport/system/FakeProgram.h"
#include "testsupport/system/PeerProgram.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using Os::DhcpServer;
using testsupport::TempDir;

namespace {

char const* const program = CHANGE_DHCPD_CONFIG_PATH;

// A root with the directory the program writes into.
struct Root {
    TempDir dir;
    Root()
    {
        ::mkdir((dir / "etc").c_str(), 0755);
        ::mkdir((dir / "etc/dhcp").c_str(), 0755);
    }
    std::string File() const { return dir / "etc/dhcp/dhcpd.conf"; }
    std::string Option() const { return "--root=" + dir.Path(); }
};

// Takes the arguments by value because it puts the root option in front of them. The option has to
// come first, as the program accepts it only there. The return value is the exit status the tests
// compare.
int RunProgram(Root const& root, std::vector<std::string> arguments, std::string& output)
{
    arguments.insert(arguments.begin(), root.Option());
    return testsupport::RunPeerProgram(program, arguments, output);
}

// A text that does not parse marks the test as failed but lets it run on, since gtest's ASSERT
// macros cannot be used in a function that returns a value.
std::uint32_t Ip(char const* text)
{
    std::uint32_t address = 0;
    EXPECT_TRUE(Os::ParseDottedAddress(text, address)) << text;
    return address;
}

// Builds a class from a mask of any length that fits into the fixed `bytes` array; the copy does
// not check this. `length` tells how many of the bytes count, so {0x00, 0x50, 0xc2} gives length 3
// and is written as 00:50:c2.
DhcpServer::PxeClass Class(wchar_t const* name, std::vector<std::uint8_t> const& mask, wchar_t const* value1,
                           wchar_t const* value2)
{
    DhcpServer::PxeClass pxeClass{name, {}, value1, value2};
    std::copy(mask.begin(), mask.end(), pxeClass.mask.bytes.begin());
    pxeClass.mask.length = static_cast<std::uint32_t>(mask.size());
    return pxeClass;
}

// The valid settings the tests vary: a /24 network with its range inside the subnet, so a test
// that changes one field knows which rule it touches.
DhcpServer Serving()
{
    DhcpServer server;
    server.m_subnet = Ip("192.168.0.0");
    server.m_netmask = Ip("255.255.255.0");
    server.m_gateway = Ip("192.168.0.1");
    server.m_rangeStart = Ip("192.168.0.100");
    server.m_rangeEnd = Ip("192.168.0.200");
    // The member's number is not the one on the command line: 2 here is written as "dhcpenable 1"
    // with the authoritative statement, and 1 is written as "dhcpenable 2" without it. Reading the
    // file back turns the number round again.
    server.m_mode = 2;
    server.m_pxeEnabled = true;
    // The two classes cover both forms: this one names a boot server and gets a next-server line,
    // while the empty last value of the other gets none. They go in as nodes, boards but are
    // expected in the file as boards, nodes.
    server.m_pxeClasses.insert(Class(L"nodes", {0x00, 0x50, 0xc2}, L"pxelinux.0", L"192.168.0.1"));
    server.m_pxeClasses.insert(Class(L"boards", {0x0a}, L"boot/board.img", L""));
    return server;
}

// Compares field by field with EXPECT, so one run shows each field that differs. A setting added
// to the round trip needs its line here, or its loss would go unnoticed.
void ExpectSame(DhcpServer const& a, DhcpServer const& b)
{
    EXPECT_EQ(a.m_subnet, b.m_subnet);
    EXPECT_EQ(a.m_netmask, b.m_netmask);
    EXPECT_EQ(a.m_gateway, b.m_gateway);
    EXPECT_EQ(a.m_rangeStart, b.m_rangeStart);
    EXPECT_EQ(a.m_rangeEnd, b.m_rangeEnd);
    EXPECT_EQ(a.m_mode, b.m_mode);
    EXPECT_EQ(a.m_pxeEnabled, b.m_pxeEnabled);
    EXPECT_TRUE(a.m_pxeClasses == b.m_pxeClasses);
}

std::vector<std::string> Strings(std::vector<qor::string<char>> const& arguments)
{
    return {arguments.begin(), arguments.end()};
}

std::string const settings_head = "# Settings of the DHCP service, written by change_dhcpd_config.\n";

} // namespace

TEST(ChangeDhcpdConfigTest, WritesSettingsLinesAndTheServersStatements)
{
    DhcpServer authoritative = Serving();
    authoritative.m_mode = 2;
    DhcpServer beside = Serving();
    beside.m_mode = 1;
    beside.m_gateway = 0;
    beside.m_pxeEnabled = false;
    DhcpServer off;
    off.m_pxeClasses = Serving().m_pxeClasses;
    struct Case {
        char const* what;
        DhcpServer settings;
        std::string text;
    } const cases[] = {
        {"the authoritative server with PXE", authoritative,
         settings_head + "# dhcpenable 1\n"
                         "# subnet 192.168.0.0\n"
                         "# netmask 255.255.255.0\n"
                         "# gateway 192.168.0.1\n"
                         "# rangestart 192.168.0.100\n"
                         "# rangeend 192.168.0.200\n"
                         "# pxeenable 1\n"
                         "# pxeclasses boards,0a,boot/board.img,;nodes,00:50:c2,pxelinux.0,192.168.0.1\n"
                         "\n"
                         "ddns-update-style none;\n"
                         "default-lease-time 600;\n"
                         "max-lease-time 7200;\n"
                         "authoritative;\n"
                         "\n"
                         "subnet 192.168.0.0 netmask 255.255.255.0 {\n"
                         "  range 192.168.0.100 192.168.0.200;\n"
                         "  option routers 192.168.0.1;\n"
                         "}\n"
                         "\n"
                         "class \"boards\" {\n"
                         "  match if substring(hardware, 1, 1) = 0a;\n"
                         "  filename \"boot/board.img\";\n"
                         "}\n"
                         "\n"
                         "class \"nodes\" {\n"
                         "  match if substring(hardware, 1, 3) = 00:50:c2;\n"
                         "  filename \"pxelinux.0\";\n"
                         "  next-server 192.168.0.1;\n"
                         "}\n"},
        {"a server beside others, without router or PXE", beside,
         settings_head + "# dhcpenable 2\n"
                         "# subnet 192.168.0.0\n"
                         "# netmask 255.255.255.0\n"
                         "# gateway 0.0.0.0\n"
                         "# rangestart 192.168.0.100\n"
                         "# rangeend 192.168.0.200\n"
                         "# pxeenable 0\n"
                         "# pxeclasses boards,0a,boot/board.img,;nodes,00:50:c2,pxelinux.0,192.168.0.1\n"
                         "\n"
                         "ddns-update-style none;\n"
                         "default-lease-time 600;\n"
                         "max-lease-time 7200;\n"
                         "\n"
                         "subnet 192.168.0.0 netmask 255.255.255.0 {\n"
                         "  range 192.168.0.100 192.168.0.200;\n"
                         "}\n"},
        {"off", off,
         settings_head + "# dhcpenable 0\n"
                         "# subnet 0.0.0.0\n"
                         "# netmask 0.0.0.0\n"
                         "# gateway 0.0.0.0\n"
                         "# rangestart 0.0.0.0\n"
                         "# rangeend 0.0.0.0\n"
                         "# pxeenable 0\n"
                         "# pxeclasses boards,0a,boot/board.img,;nodes,00:50:c2,pxelinux.0,192.168.0.1\n"
                         "# The service is off: no subnet is declared, so the server offers no lease.\n"},
    };
    for (Case const& c : cases) {
        Root root;
        std::string output;
        // Stops the test on failure, as there would be no file worth comparing.
        ASSERT_EQ(RunProgram(root, Strings(c.settings.ScriptArguments()), output), 0) << c.what << ": " << output;
        std::string const text = TempDir::ReadFile(root.File());
        EXPECT_EQ(text, c.text) << c.what;

        // What the service reads back is what it handed over.
        DhcpServer back;
        // 7 is no valid mode, so the comparison fails if the reader leaves the member alone, which
        // matters most for the case whose mode is 0.
        back.m_mode = 7;
        back.ReadSettings(text);
        ExpectSame(back, c.settings);
    }
}

TEST(ChangeDhcpdConfigTest, RefusesArgumentsItCannotWriteAndLeavesTheFile)
{
    std::vector<std::string> const good = Strings(Serving().ScriptArguments());
    // Copies the good arguments and replaces one, so each refusal has a single cause. The index
    // follows the command line: 0 subnet, 1 netmask, 2 gateway, 3 and 4 the range, 5 the fixed 0,
    // 6 the mode, 7 the classes, 8 the PXE switch.
    auto with = [&good](std::size_t index, std::string const& value) {
        std::vector<std::string> arguments = good;
        arguments[index] = value;
        return arguments;
    };
    struct Case {
        char const* what;
        std::vector<std::string> arguments;
    } const cases[] = {
        {"too few", std::vector<std::string>(good.begin(), good.end() - 1)},
        {"too many",
         [&] {
             auto a = good;
             a.push_back("1");
             return a;
         }()},
        {"a short address", with(0, "192.168.0")},
        {"a name for an address", with(2, "router")},
        {"the sixth not 0", with(5, "1")},
        {"mode 3", with(6, "3")},
        {"PXE switch 2", with(8, "2")},
        {"a repeated class", with(7, "a,00,x,;a,01,y,")},
        {"an upper-case mask", with(7, "a,00:50:C2,x,")},
        {"an empty part", with(7, "a,00,x,;;b,01,y,")},
        {"a blank in a value", with(7, "a,00,x y,")},
        {"a quote in a value", with(7, "a,00,x\",")},
        {"a boot server that is no host", with(7, "a,00,x,host_1")},
        {"a line feed in a name", with(7, "a\nsubnet,00,x,")},
        {"a netmask with a gap", with(1, "255.0.255.0")},
        {"host bits in the subnet", with(0, "192.168.0.1")},
        {"a range outside the subnet", with(4, "192.168.1.20")},
        {"a range that ends before it starts", with(3, "192.168.0.250")},
    };
    for (Case const& c : cases) {
        Root root;
        // The old content must survive a refusal, which shows that the arguments are checked
        // before the file is replaced.
        root.dir.WriteFile("etc/dhcp/dhcpd.conf", "kept\n");
        std::string output;
        EXPECT_EQ(RunProgram(root, c.arguments, output), 2) << c.what;
        EXPECT_THAT(output, testing::StartsWith("change_dhcpd_config: ")) << c.what;
        EXPECT_EQ(TempDir::ReadFile(root.File()), "kept\n") << c.what;
    }

    // A relative root, and a root without the server's directory.
    std::string output;
    // Runs the program directly, because `RunProgram` would put its own absolute root in front.
    std::vector<std::string> relative = good;
    relative.insert(relative.begin(), "--root=tmp");
    EXPECT_EQ(testsupport::RunPeerProgram(program, relative, output), 2);
    // The arguments are valid here, so the missing etc/dhcp directory is what fails, and the
    // status is 1 and not 2.
    TempDir bare;
    std::vector<std::string> unwritable = good;
    unwritable.insert(unwritable.begin(), "--root=" + bare.Path());
    EXPECT_EQ(testsupport::RunPeerProgram(program, unwritable, output), 1);
    EXPECT_THAT(output, testing::HasSubstr("cannot write"));
}

// The service's own round trip: its arguments through the program into the
// file, and back into the settings.
TEST(ChangeDhcpdConfigTest, SettingsPersistedByTheServiceLoadBack)
{
    Root root;
    // The runner starts a fake that records the call and hands it to the
    // program under the test's root.
    testsupport::FakeProgram script("change_dhcpd_config", 0,
                                    std::string("exec '") + program + "' '" + root.Option() + "' \"$@\"");
    // `LoadSettings` looks under this prefix, and the script passes the same directory as the root
    // option, so both ends meet on one file.
    testsupport::ScopedRootPrefix prefix(root.dir.Path());
    DhcpServer const settings = Serving();
    ASSERT_TRUE(settings.PersistSettings());
    ASSERT_EQ(script.Calls().size(), 1u);
    // The call is recorded as the service made it, without the root option that the script adds
    // afterwards.
    EXPECT_EQ(script.Calls()[0].arguments, Strings(settings.ScriptArguments()));

    DhcpServer loaded;
    ASSERT_TRUE(loaded.LoadSettings());
    ExpectSame(loaded, settings);

    // A class the file could not give back is refused before the program runs.
    DhcpServer refused = settings;
    refused.m_pxeClasses.insert(Class(L"two words", {0x01}, L"x", L""));
    EXPECT_FALSE(refused.PersistSettings());
    // The count is still 1, so the refused settings started no program.
    EXPECT_EQ(script.Calls().size(), 1u);
}

// ISC's server accepts every configuration the program writes.
TEST(ChangeDhcpdConfigTest, TheIscServerAcceptsTheFile)
{
    char const* const dhcpd = "/usr/sbin/dhcpd";
    if (::access(dhcpd, X_OK) != 0)
        GTEST_SKIP() << "the ISC DHCP server is not installed";
    DhcpServer beside = Serving();
    beside.m_mode = 1;
    beside.m_gateway = 0;
    DhcpServer wide = Serving();
    wide.m_netmask = Ip("255.255.0.0");
    wide.m_rangeEnd = Ip("192.168.3.7");
    wide.m_pxeClasses.insert(Class(L"all6", {1, 2, 3, 4, 5, 6}, L"a.img", L"boot.example"));
    for (DhcpServer const& settings : {Serving(), beside, wide}) {
        Root root;
        std::string output;
        ASSERT_EQ(RunProgram(root, Strings(settings.ScriptArguments()), output), 0) << output;
        // -t only reads the configuration and reports what it finds wrong.
        EXPECT_EQ(testsupport::RunPeerProgram(dhcpd, {"-t", "-q", "-cf", root.File()}, output), 0)
            << output << TempDir::ReadFile(root.File());
    }
}
