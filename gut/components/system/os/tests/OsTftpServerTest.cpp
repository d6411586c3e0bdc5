/*
 * Checks how a TFTP entry for inetd is written and recognised, which directories it accepts, and
 * which update-inetd calls store, enable or disable it. The configuration is a file under a
 * temporary root prefix and update-inetd is a fake that records its arguments, so the tests
 * compare recorded command lines. Whether the server counts as running is decided from that file
 * together with a fake process table.
 */
#include "system/os/ostftpserver.h"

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

using Os::TftpServer;
using testing::ElementsAre;

namespace {

// A root whose /etc/inetd.conf holds the given text.
struct InetdRoot {
    // Declared before the prefix, which is initialised from its path; destruction runs in reverse,
    // so the prefix ends before the directory does.
    testsupport::TempDir dir;
    testsupport::ScopedRootPrefix prefix{dir.Path()};

    explicit InetdRoot(std::string const& text)
    {
        ::mkdir((dir / "etc").c_str(), 0755);
        dir.WriteFile("etc/inetd.conf", text);
    }
};

// The entry as it stands in the file, with real tabs and a line feed. InetdEntry instead gives a
// backslash and a t for each tab, and no line feed.
std::string const entry = "tftp\t\tdgram\tudp\twait\troot\t/usr/sbin/in.tftpd\t/usr/sbin/in.tftpd -v /srv/tftp\n";

} // namespace

TEST(OsTftpServerTest, TheEntryTakesTheDirectoryAsItsLastWord)
{
    EXPECT_EQ(TftpServer::InetdEntry("/srv/tftp"),
              "tftp\\t\\tdgram\\tudp\\twait\\troot\\t/usr/sbin/in.tftpd\\t/usr/sbin/in.tftpd -v /srv/tftp");

    struct Case {
        char const* what;
        std::string text;
        // True when a tftp entry, enabled or switched off by update-inetd, ends in exactly the
        // directory asked for.
        bool has;
        // True for an active tftp line whatever its directory: the line ending in /srv/tftp2 is
        // enabled, yet is no entry for /srv/tftp.
        bool enabled;
    } const cases[] = {
        {"the entry", entry, true, true},
        {"disabled by update-inetd", "#<off># " + entry, true, false},
        {"a longer directory", "tftp dgram udp wait root /usr/sbin/in.tftpd /usr/sbin/in.tftpd -v /srv/tftp2\n", false,
         true},
        {"a shorter directory", "tftp dgram udp wait root /usr/sbin/in.tftpd /usr/sbin/in.tftpd -v /srv\n", false,
         true},
        {"the directory not last", "tftp dgram udp wait root /usr/sbin/in.tftpd in.tftpd -v /srv/tftp -s\n", false,
         true},
        {"another service", "tftpx dgram udp wait root /usr/sbin/in.tftpd in.tftpd -v /srv/tftp\n", false, false},
        {"a comment", "# tftp dgram udp wait root /usr/sbin/in.tftpd in.tftpd -v /srv/tftp\n", false, false},
        {"among others, without a last line feed",
         "echo stream tcp nowait root internal\ntftp dgram udp wait root x x -v /srv/tftp", true, true},
        {"empty", "", false, false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(TftpServer::HasEntry(c.text, "/srv/tftp"), c.has) << c.what;
        EXPECT_EQ(TftpServer::HasEnabledEntry(c.text), c.enabled) << c.what;
    }
}

TEST(OsTftpServerTest, PersistSettingsReplacesTheEntryOnlyForAnotherDirectory)
{
    Os::Log::Writer::Guard quiet("SysLog");
    {
        InetdRoot root(entry);
        testsupport::FakeProgram update("update-inetd");
        // The file already names this directory, so success is reported without running
        // update-inetd.
        EXPECT_TRUE(TftpServer::PersistSettings(false, L"/srv/tftp"));
        EXPECT_TRUE(update.Calls().empty());

        EXPECT_TRUE(TftpServer::PersistSettings(true, L"/srv/tftp/boot"));
        // The old entry is removed before the new one is added, and the order of the two calls is
        // part of the check.
        EXPECT_THAT(update.Arguments(),
                    ElementsAre(ElementsAre("--group", "BOOT", "--remove", "tftp"),
                                ElementsAre("--group", "BOOT", "--add",
                                            "tftp\\t\\tdgram\\tudp\\twait\\troot\\t/usr/sbin/in.tftpd\\t"
                                            "/usr/sbin/in.tftpd -v /srv/tftp/boot")));
    }
    {
        // No file yet: the entry is added.
        testsupport::TempDir empty;
        testsupport::ScopedRootPrefix prefix(empty.Path());
        testsupport::FakeProgram update("update-inetd");
        EXPECT_TRUE(TftpServer::PersistSettings(false, L"/srv/tftp"));
        // Two calls, as many as the remove and add above, although there is no old entry here.
        EXPECT_EQ(update.Calls().size(), 2u);
    }
    {
        // An add that fails is reported; so is a program that is not there.
        InetdRoot root("");
        testsupport::FakeProgram update("update-inetd", 1);
        EXPECT_FALSE(TftpServer::PersistSettings(false, L"/srv/tftp"));
    }
    InetdRoot root("");
    EXPECT_FALSE(TftpServer::PersistSettings(false, L"/srv/tftp"));
}

TEST(OsTftpServerTest, DirectoriesThatCannotStandInTheEntryAreRefused)
{
    Os::Log::Writer::Guard quiet("SysLog");
    InetdRoot root("");
    testsupport::FakeProgram update("update-inetd");
    // The closing zero is needed, since a std::wstring is built from the bare pointer below.
    wchar_t const wide[] = {L'/', L's', static_cast<wchar_t>(0xE9), 0};
    // In order: empty, not absolute, a blank, a tab, a line feed, a backslash, a hash sign and a
    // character beyond ASCII. Blanks and tabs separate the fields of an entry, a line feed would
    // begin another line, and a backslash with t is how the entry itself spells a tab.
    for (std::wstring const& directory :
         {std::wstring(L""), std::wstring(L"srv/tftp"), std::wstring(L"/srv/t ftp"), std::wstring(L"/srv/t\tftp"),
          std::wstring(L"/srv/tftp\n/x"), std::wstring(L"/srv/a\\tb"), std::wstring(L"/srv/#x"), std::wstring(wide)}) {
        EXPECT_FALSE(TftpServer::IsValidDirectory(directory));
        EXPECT_FALSE(TftpServer::PersistSettings(false, directory));
    }
    EXPECT_TRUE(update.Calls().empty());
    EXPECT_TRUE(TftpServer::IsValidDirectory(L"/srv/tftp-boot_1.2/x"));
}

TEST(OsTftpServerTest, StartAndStopSwitchTheEntry)
{
    Os::Log::Writer::Guard quiet("SysLog");
    testsupport::FakeProgram update("update-inetd");
    // With true the two calls are expected in the order they were made; with false the work goes
    // to threads, whose calls may be recorded after the function has returned.
    EXPECT_TRUE(TftpServer::StartServer(true));
    EXPECT_TRUE(TftpServer::StopServer(true));
    EXPECT_TRUE(TftpServer::StartServer(false));
    EXPECT_TRUE(TftpServer::StopServer(false));
    // Waits for the threads' calls too, before the arguments are copied and split into the ordered
    // first pair and the unordered second.
    EXPECT_TRUE(update.AwaitCalls(4));
    std::vector<std::vector<std::string>> const arguments = update.Arguments();
    ASSERT_EQ(arguments.size(), 4u);
    EXPECT_THAT(std::vector<std::vector<std::string>>(arguments.begin(), arguments.begin() + 2),
                ElementsAre(ElementsAre("--enable", "tftp"), ElementsAre("--disable", "tftp")));
    // The two threads run in no fixed order.
    EXPECT_THAT(std::vector<std::vector<std::string>>(arguments.begin() + 2, arguments.end()),
                testing::UnorderedElementsAre(ElementsAre("--enable", "tftp"), ElementsAre("--disable", "tftp")));

    // With true a failing update-inetd shows in the result.
    testsupport::FakeProgram failing("update-inetd", 1);
    EXPECT_FALSE(TftpServer::StartServer(true));
}

TEST(OsTftpServerTest, RunningNeedsAnEnabledEntryAndTheSuperServer)
{
    TftpServer const server;
    // The process is sh and has inetd merely as an argument, which must not count as the
    // super-server running.
    testsupport::FakeProcessTable none({{5, "sh", {"-c", "inetd"}}});
    {
        InetdRoot root(entry);
        EXPECT_FALSE(server.IsServerRunning());
    }
    // Made while the first table is still alive; the true result below relies on this later one
    // being in effect.
    testsupport::FakeProcessTable inetd({{6, "inetd", {}}});
    {
        InetdRoot root(entry);
        EXPECT_TRUE(server.IsServerRunning());
    }
    {
        // The super-server is still in the table here, so the switched-off entry alone makes the
        // answer false.
        InetdRoot root("#<off># " + entry);
        EXPECT_FALSE(server.IsServerRunning());
    }
    // A root without an inetd.conf counts as having no enabled entry.
    testsupport::TempDir empty;
    testsupport::ScopedRootPrefix prefix(empty.Path());
    EXPECT_FALSE(server.IsServerRunning());
}
