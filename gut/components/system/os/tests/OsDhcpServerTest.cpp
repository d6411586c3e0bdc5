/*
 * Tests DhcpServer in both directions: its members go out as arguments of change_dhcpd_config and
 * come back from the text of dhcpd.conf. Fake programs record how they are called, a fake process
 * table answers the running check, and a temporary directory serves as the root. The PXE class
 * list is the delicate part, because a class is only written if reading the list would give the
 * same class back.
 */
#include "system/os/osdhcpserver.h"

#include "system/os/osaddresstext.h"
#include "system/os/oslogwriter.h"
#include "testsupport/system/FakeProcessTable.h"
#include "testsupport/system/FakeProgram.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

using Os::DhcpServer;
using testing::ElementsAre;

namespace {

std::uint32_t Ip(char const* text)
{
    return Os::AddressFromText(text);
}

// The mask must fit the fixed byte array, since std::copy checks no bounds; the longest one used
// here has six bytes.
DhcpServer::PxeClass Class(std::wstring const& name, std::vector<std::uint8_t> const& mask, std::wstring const& value1,
                           std::wstring const& value2)
{
    DhcpServer::PxeClass pxeClass{name, {}, value1, value2};
    std::copy(mask.begin(), mask.end(), pxeClass.mask.bytes.begin());
    pxeClass.mask.length = static_cast<std::uint32_t>(mask.size());
    return pxeClass;
}

DhcpServer Settings(std::int32_t mode)
{
    DhcpServer server;
    server.m_subnet = Ip("10.1.0.0");
    server.m_netmask = Ip("255.255.0.0");
    server.m_gateway = Ip("10.1.0.1");
    server.m_rangeStart = Ip("10.1.2.0");
    server.m_rangeEnd = Ip("10.1.2.255");
    server.m_mode = mode;
    return server;
}

// The members as one line, so a table compares them all at once.
std::string Text(DhcpServer const& s)
{
    std::string text = Os::AddressText(s.m_subnet) + " " + Os::AddressText(s.m_netmask) + " " +
                       Os::AddressText(s.m_gateway) + " " + Os::AddressText(s.m_rangeStart) + "-" +
                       Os::AddressText(s.m_rangeEnd) + " mode " + std::to_string(s.m_mode) + " pxe " +
                       (s.m_pxeEnabled ? "on" : "off") + " [" + DhcpServer::PxeClassList(s.m_pxeClasses) + "]";
    // The mask lengths follow the list, one per class, so a table row also pins how many bytes
    // were read.
    for (DhcpServer::PxeClass const& c : s.m_pxeClasses)
        text.append(" ").append(std::to_string(c.mask.length));
    return text;
}

} // namespace

TEST(OsDhcpServerTest, PersistSettingsHandsTheProgramItsNineArguments)
{
    // Modes 1 and 2 trade places on the way out: m_mode 2 is passed as "1" and m_mode 1 as "2",
    // while 0 and an unknown 7 both become "0". ReadSettings makes the same swap, so a mode
    // survives the round trip.
    DhcpServer withClasses = Settings(2);
    withClasses.m_pxeEnabled = true;
    // The classes go in as nodes, boards, a and are expected as a, boards, nodes: the list comes
    // out in name order, whatever the order of insertion.
    withClasses.m_pxeClasses.insert(Class(L"nodes", {0x00, 0x50, 0xc2}, L"pxelinux.0", L"10.1.0.1"));
    withClasses.m_pxeClasses.insert(Class(L"boards", {0xab, 0x01, 0x02, 0x03, 0x04, 0xff}, L"b.img", L""));
    withClasses.m_pxeClasses.insert(Class(L"a", {0x0a}, L"", L""));
    // A repeated name is not taken in.
    withClasses.m_pxeClasses.insert(Class(L"nodes", {0x01}, L"other", L""));
    struct Case {
        DhcpServer settings;
        std::vector<std::string> arguments;
    } const cases[] = {
        {withClasses,
         {"10.1.0.0", "255.255.0.0", "10.1.0.1", "10.1.2.0", "10.1.2.255", "0", "1",
          "a,0a,,;boards,ab:01:02:03:04:ff,b.img,;nodes,00:50:c2,pxelinux.0,10.1.0.1", "1"}},
        {Settings(1), {"10.1.0.0", "255.255.0.0", "10.1.0.1", "10.1.2.0", "10.1.2.255", "0", "2", "", "0"}},
        {Settings(0), {"10.1.0.0", "255.255.0.0", "10.1.0.1", "10.1.2.0", "10.1.2.255", "0", "0", "", "0"}},
        {Settings(7), {"10.1.0.0", "255.255.0.0", "10.1.0.1", "10.1.2.0", "10.1.2.255", "0", "0", "", "0"}},
        {DhcpServer(), {"0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", "0", "0", "", "0"}},
    };
    for (Case const& c : cases) {
        // A new fake for each case keeps the count at one call; a shared one would add up the
        // calls of earlier cases.
        testsupport::FakeProgram script("change_dhcpd_config");
        EXPECT_TRUE(c.settings.PersistSettings());
        std::vector<testsupport::FakeCall> const calls = script.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].arguments, c.arguments);
    }
    EXPECT_FALSE(DhcpServer().SupportsPXEOnly());
}

TEST(OsDhcpServerTest, PersistSettingsReportsWhatDidNotWork)
{
    Os::Log::Writer::Guard quiet("SysLog");
    {
        // The program runs and fails, so the false result comes from its exit status, and the
        // single call shows that it is not tried again. The fake ends with this block, which
        // leaves no program for the next check.
        testsupport::FakeProgram failing("change_dhcpd_config", 2);
        EXPECT_FALSE(Settings(1).PersistSettings());
        EXPECT_EQ(failing.Calls().size(), 1u);
    }
    // No program where the runner looks.
    EXPECT_FALSE(Settings(1).PersistSettings());

    // Classes the list and the file could not give back as they are.
    wchar_t const beyond[] = {L'n', static_cast<wchar_t>(0x100 | L'a'), 0};
    // Each entry would be misread later. Reading drops empty pieces, so "a,,x," would take x for
    // the mask, and an empty first value would let "server" slip into its place. The separators,
    // braces, quotes, blanks and line breaks would split the list or the file's statements. In the
    // last entry 0x161 cut to one byte is 0x61, which would turn the name into a plain "na".
    DhcpServer::PxeClass const refused[] = {
        Class(L"", {0x01}, L"x", L""),
        Class(L"a", {}, L"x", L""),
        Class(L"a", {1, 2, 3, 4, 5, 6}, L"", L"server"),
        Class(L"a;b", {0x01}, L"x", L""),
        Class(L"a", {0x01}, L"x,y", L""),
        Class(L"a", {0x01}, L"x", L"#y"),
        Class(L"a}", {0x01}, L"x", L""),
        Class(L"a", {0x01}, L"{x", L""),
        Class(L"a b", {0x01}, L"x", L""),
        Class(L"a\nsubnet", {0x01}, L"x", L""),
        Class(L"a\"", {0x01}, L"x", L""),
        Class(beyond, {0x01}, L"x", L""),
    };
    // This program would succeed if it were called, so its empty call list shows that the classes
    // are checked before anything is run.
    testsupport::FakeProgram script("change_dhcpd_config");
    for (DhcpServer::PxeClass const& pxeClass : refused) {
        DhcpServer settings = Settings(1);
        settings.m_pxeClasses.insert(pxeClass);
        std::string why;
        EXPECT_FALSE(DhcpServer::CheckClass(pxeClass, why));
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(settings.PersistSettings());
    }
    EXPECT_TRUE(script.Calls().empty());

    // Bytes of the upper half, as a file's text widens them, go back as they came.
    wchar_t const widened[] = {L'n', static_cast<wchar_t>(-23), 0};
    std::string why;
    // The value -23 is the byte 0xE9 after sign extension. Narrowing gives the same byte again,
    // unlike 0x161 above, so the name is accepted.
    EXPECT_TRUE(DhcpServer::CheckClass(Class(widened, {0x01}, L"x", L""), why)) << why;
}

TEST(OsDhcpServerTest, ReadsSettingsLinesAndTheFirstStatements)
{
    // Members that a text does not mention must keep what Settings(2) put there, so most rows
    // expect this base unchanged.
    std::string const base = "10.1.0.0 255.255.0.0 10.1.0.1 10.1.2.0-10.1.2.255";
    // In the class lists, "b,,z" loses its empty piece, so z becomes the mask and reads as the
    // single byte 00. A mask of 1ff keeps its low byte ff, a missing mask becomes six zero bytes,
    // and bytes after the sixth or values after the second are dropped. Of two classes with one
    // name the first stays.
    struct Case {
        char const* text;
        std::string members;
    } const cases[] = {
        {"", base + " mode 2 pxe off []"},
        {"# dhcpenable 1\n", base + " mode 2 pxe off []"},
        {"# dhcpenable 2\n", base + " mode 1 pxe off []"},
        {"# dhcpenable 7\n", base + " mode 0 pxe off []"},
        {"# dhcpenable x\n", base + " mode 0 pxe off []"},
        {"# dhcpenable 0\n", base + " mode 0 pxe off []"},
        {"# pxeenable 5\n# pxeclasses a,00:50:c2,x,y;b,,z\n", base + " mode 2 pxe on [a,00:50:c2,x,y;b,00,,] 3 1"},
        {"# pxeclasses a,01,x;a,02,y\n", base + " mode 2 pxe off [a,01,x,] 1"},
        {"# pxeclasses a;b,1:2:3:4:5:6:7:8,v1,v2,v3\n",
         base + " mode 2 pxe off [a,00:00:00:00:00:00,,;b,01:02:03:04:05:06,v1,v2] 6 6"},
        {"# pxeclasses ;;,,;c,1ff,,w\n", base + " mode 2 pxe off [c,ff,w,] 1"},
        {"# pxeenable 1\n# pxeclasses\n", base + " mode 2 pxe on []"},
        {"subnet 10.0.0.0 netmask 255.0.0.0 {\n# subnet 192.168.0.0\n",
         "192.168.0.0 255.0.0.0 10.1.0.1 10.1.2.0-10.1.2.255 mode 2 pxe off []"},
        {"# subnet 192.168.0.0\nsubnet 10.0.0.0 netmask 255.0.0.0 {\n",
         "192.168.0.0 255.0.0.0 10.1.0.1 10.1.2.0-10.1.2.255 mode 2 pxe off []"},
        {"  range 10.9.0.5 10.9.0.9;\nrange 10.8.0.1 10.8.0.2;\n",
         "10.1.0.0 255.255.0.0 10.1.0.1 10.9.0.5-10.9.0.9 mode 2 pxe off []"},
        {"# rangeend 10.7.0.9\nrange 10.9.0.5 10.9.0.9;\n",
         "10.1.0.0 255.255.0.0 10.1.0.1 10.9.0.5-10.7.0.9 mode 2 pxe off []"},
        {"##gateway##10.3.0.1\n#   netmask   255.255.255.0\n",
         "10.1.0.0 255.255.255.0 10.3.0.1 10.1.2.0-10.1.2.255 mode 2 pxe off []"},
        {"# gateway router\n# rangestart\n",
         "10.1.0.0 255.255.0.0 255.255.255.255 255.255.255.255-10.1.2.255 mode 2 pxe off []"},
        {"# Settings of the service\noption routers 10.5.0.1;\nsubnet\n\n", base + " mode 2 pxe off []"},
    };
    for (Case const& c : cases) {
        // The rows also fix who wins: a "# subnet" line beats the subnet statement in either
        // order, while the first of two range statements stands. "# rangeend" replaces only the
        // end of a range. A value that is no address, or is missing after the key, reads as
        // 255.255.255.255.
        DhcpServer server = Settings(2);
        server.ReadSettings(c.text);
        EXPECT_EQ(Text(server), c.members) << c.text;
    }
}

TEST(OsDhcpServerTest, LoadSettingsReadsTheServersFileUnderTheRoot)
{
    testsupport::TempDir root;
    testsupport::ScopedRootPrefix prefix(root.Path());
    DhcpServer server = Settings(2);
    // There is no file yet under the new root: loading fails and must leave the members as they
    // were.
    EXPECT_FALSE(server.LoadSettings());
    EXPECT_EQ(Text(server), Text(Settings(2)));

    ::mkdir((root / "etc").c_str(), 0755);
    ::mkdir((root / "etc/dhcp").c_str(), 0755);
    root.WriteFile("etc/dhcp/dhcpd.conf", "# dhcpenable 0\n# subnet 10.2.0.0\n");
    EXPECT_TRUE(server.LoadSettings());
    EXPECT_EQ(server.m_mode, 0);
    EXPECT_EQ(server.m_subnet, Ip("10.2.0.0"));
}

TEST(OsDhcpServerTest, StartAndStopRunTheInitScript)
{
    Os::Log::Writer::Guard quiet("SysLog");
    EXPECT_FALSE(DhcpServer::StartServer(true)); // no script where the runner looks
    {
        testsupport::FakeProgram script("isc-dhcp-server");
        EXPECT_TRUE(DhcpServer::StartServer(true));
        EXPECT_TRUE(DhcpServer::StopServer(true));
        // With false the call may return before the script has run. Waiting for the third call
        // keeps the next stop from being recorded ahead of this restart, which would upset the
        // order checked below.
        EXPECT_TRUE(DhcpServer::StartServer(false));
        EXPECT_TRUE(script.AwaitCalls(3));
        EXPECT_TRUE(DhcpServer::StopServer(false));
        EXPECT_TRUE(script.AwaitCalls(4));
        EXPECT_THAT(script.Arguments(), ElementsAre(ElementsAre("restart"), ElementsAre("stop"), ElementsAre("restart"),
                                                    ElementsAre("stop")));
    }
    testsupport::FakeProgram failing("isc-dhcp-server", 1);
    EXPECT_FALSE(DhcpServer::StartServer(true));
    EXPECT_FALSE(DhcpServer::StopServer(true));
}

TEST(OsDhcpServerTest, RunningMeansAProcessOfTheServersExecutable)
{
    DhcpServer const server;
    {
        // None of these may count as the server: two only carry dhcpd as an argument, and dhcpdump
        // only begins with the name.
        testsupport::FakeProcessTable table({{7, "sh", {"-c", "dhcpd"}}, {8, "dhcpdump", {}}, {9, "vi", {"dhcpd"}}});
        EXPECT_FALSE(server.IsServerRunning());
    }
    testsupport::FakeProcessTable table({{7, "dhcpd", {"-4", "-q"}}});
    EXPECT_TRUE(server.IsServerRunning());
}
