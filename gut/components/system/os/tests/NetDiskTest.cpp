/*
 * Pins down how a network disk turns its names and logon data into a mount call, a mount table
 * line and a return code, and how disconnecting takes them back. The fixture puts a temporary root
 * with a small etc/mtab under the code, replaces the name lookup and the mounter with fakes, and
 * records the log. Most checks compare the mounter's calls, the exact text of the table and the
 * directories under mnt. The list of calls grows throughout a test, so an expected size includes
 * the earlier mounts.
 */
#include "system/os/netdisk.h"

#include "testsupport/system/FakeMounter.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;
using Os::NetworkDisk;
using testsupport::FakeMounter;
using testsupport::TempDir;

// Answers "fileserver" with 192.168.7.9 and every other name with nothing;
// no query leaves the machine.
bool FakeResolver(char const* host, std::uint32_t& address)
{
    if (std::strcmp(host, "fileserver") != 0)
        return false;
    address = inet_addr("192.168.7.9");
    return true;
}

class NetDiskTest : public ::testing::Test {
protected:
    NetDiskTest()
    {
        // Set on the class, not on one disk, so it applies to every NetworkDisk until the
        // destructor withdraws it.
        NetworkDisk::SetResolver(&FakeResolver);
        fs::create_directories(m_root / "etc");
        fs::create_directories(m_root / "mnt");
        m_root.WriteFile("etc/mtab", Table());
    }
    ~NetDiskTest() override { NetworkDisk::SetResolver(nullptr); }

    // Entries that belong to others. Connecting and disconnecting must keep them byte for byte, so
    // tests expect Table() plus the lines they added.
    static std::string Table() { return "/dev/sda1 / ext4 rw 0 0\nproc /proc proc rw 0 0\n"; }
    std::string Mtab() const { return TempDir::ReadFile(m_root / "etc/mtab"); }
    std::string Mnt(std::string const& rest) const { return m_root / ("mnt/" + rest); }
    static NetworkDisk Disk(std::wstring const& server, std::wstring const& share, std::wstring const& user = L"",
                            std::wstring const& password = L"", std::wstring const& domain = L"")
    {
        NetworkDisk disk(server, share);
        disk.SetUserName(user);
        disk.SetPassword(password);
        disk.SetDomain(domain);
        return disk;
    }

    TempDir m_root;
    testsupport::ScopedRootPrefix m_prefix{m_root.Path()};
    FakeMounter m_mounter;
    testsupport::ScopedLogRecorder m_log;
};

TEST(NetDiskCodesTest, SystemErrorsAndDetailsFollowTheTable)
{
    // Error 0 gives NetworkError, not Success, so a caller has to settle success before asking for
    // a code. Errors without an entry of their own, such as EIO, end at NetworkError as well.
    struct Mapping {
        unsigned error;
        NetworkDisk::ReturnCode code;
    } const mappings[] = {
        {0, NetworkDisk::NetworkError},
        {EPERM, NetworkDisk::AccessDenied},
        {EACCES, NetworkDisk::AccessDenied},
        {ENOENT, NetworkDisk::BadNetworkName},
        {ENAMETOOLONG, NetworkDisk::BadNetworkName},
        {EBUSY, NetworkDisk::NetworkBusy},
        {37, NetworkDisk::NetworkError},
        {EIO, NetworkDisk::NetworkError},
    };
    for (Mapping const& m : mappings)
        EXPECT_EQ(NetworkDisk::GetReturnCode(m.error), m.code) << m.error;

    // The last column is the return value: a cancelled action (-1 and 14) and an unconnected
    // device (7) have a message but do not count as errors. Force is offered only together with
    // retry, for open files (11) and a time-out (13). Codes outside the table, here 99 and -7, get
    // the general message.
    struct Detail {
        int code;
        wchar_t const* message;
        int icon;
        bool retry;
        bool force;
        bool error;
    } const details[] = {
        {-1, L"The action was cancelled.", 2, true, false, false},
        {1, L"The network is unavailable.", 3, false, false, true},
        {4, L"Logon failed.  Please check your credentials and try again.", 2, true, false, true},
        {7, L"The device is not connected.", 1, false, false, false},
        {11, L"The device cannot be disconnected while there are open files.", 2, true, true, true},
        {13, L"The action timed out.", 2, true, true, true},
        {14, L"The action was cancelled.", 2, true, false, false},
        {99, L"A network error occurred.", 3, false, false, true},
        {-7, L"A network error occurred.", 3, false, false, true},
    };
    for (Detail const& d : details) {
        std::wstring message;
        Os::Icon icon{};
        bool retry = false, force = false;
        EXPECT_EQ(NetworkDisk::GetErrorDetails(NetworkDisk::ReturnCode(d.code), message, icon, retry, force), d.error)
            << d.code;
        EXPECT_EQ(message, d.message);
        EXPECT_EQ(int(icon), d.icon);
        EXPECT_EQ(retry, d.retry);
        EXPECT_EQ(force, d.force);
    }
    // Success returns false and writes no output, so the presets must survive; a caller may read
    // the outputs only for other codes.
    std::wstring message = L"untouched";
    Os::Icon icon = static_cast<Os::Icon>(4);
    bool retry = true, force = true;
    EXPECT_FALSE(NetworkDisk::GetErrorDetails(NetworkDisk::Success, message, icon, retry, force));
    EXPECT_EQ(message, L"untouched");
    EXPECT_EQ(int(icon), 4);
    EXPECT_TRUE(retry && force);
}

TEST(NetDiskCodesTest, ServerAddressesAndNames)
{
    // An address is exactly four decimal numbers from 0 to 255 with single dots between them. An
    // empty part, a trailing space or a fifth part makes it a host name, and 99999999999, which
    // does not fit in 32 bits, must not wrap into the range.
    struct Case {
        wchar_t const* server;
        bool address;
    } const cases[] = {
        {L"192.168.1.10", true},
        {L"0.0.0.0", true},
        {L"192.168.1", false},
        {L"192.168.1.256", false},
        {L"10..20.30", false},
        {L"a.b.c.d", false},
        {L"", false},
        {L"1.2.3.4.5", false},
        {L"10.0.0.5 ", false},
        {L"99999999999.1.1.1", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(NetworkDisk(c.server, L"s").IsServerIP(), c.address) << NetworkDisk::narrow(c.server);

    NetworkDisk const disk(L"srv", L"shows");
    EXPECT_EQ(disk.GetMountPoint(), L"/mnt/srv/shows");
    EXPECT_EQ(disk.ComposeRemoteName(), L"//srv/shows");
    // A missing half gives an empty string, not a partial path such as "//srv/".
    EXPECT_TRUE(NetworkDisk(L"srv", L"").GetRemoteName().empty());
    EXPECT_TRUE(NetworkDisk(L"", L"s").GetMountPoint().empty());
    // Narrowing keeps the low byte of each character: 0x0141 becomes 0x41 and 0xe9 stays.
    // Different wide names can therefore narrow to the same bytes, which is why Connect has to
    // refuse some of them.
    EXPECT_EQ(NetworkDisk::narrow(std::wstring(L"a\x0141\x00e9")), "a\x41\xe9");
    EXPECT_TRUE(NetworkDisk(L"srv", L"shows") == NetworkDisk(L"srv", L"shows"));
    // Server names compare with regard to case.
    EXPECT_FALSE(NetworkDisk(L"srv", L"shows") == NetworkDisk(L"SRV", L"shows"));
}

TEST_F(NetDiskTest, ConnectMountsWithTheDataAndRecordsTheShare)
{
    // The password holds a comma, the character that separates mount options.
    NetworkDisk disk = Disk(L"10.0.0.5", L"shows", L"bob", L"s3cr,et", L"WORK");
    EXPECT_EQ(disk.Connect(), NetworkDisk::Success);
    EXPECT_EQ(disk.GetLastReturnCode(), NetworkDisk::Success);
    ASSERT_EQ(m_mounter.Calls().size(), 1u);
    FakeMounter::Call const call = m_mounter.Calls()[0];
    EXPECT_EQ(call.operation, "mount");
    EXPECT_EQ(call.source, "//10.0.0.5/shows");
    EXPECT_EQ(call.target, Mnt("10.0.0.5/shows"));
    EXPECT_EQ(call.type, "cifs");
    EXPECT_EQ(call.flags, 72u);
    // The comma in the password is doubled, so "s3cr,et" travels as "s3cr,,et" and does not start
    // a new option. The unc option uses backslashes, while the mount source above uses slashes.
    EXPECT_EQ(call.data, "unc=\\\\10.0.0.5\\shows,ip=10.0.0.5,ver=1,user=bob,pass=s3cr,,et,domain=WORK");
    EXPECT_TRUE(fs::is_directory(Mnt("10.0.0.5/shows")));
    // The table line names the user but carries neither the password nor the domain, since the
    // table is a plain text file.
    EXPECT_EQ(Mtab(), Table() + "//10.0.0.5/shows " + Mnt("10.0.0.5/shows") + " cifs rw,user=bob 0 0\n");
    EXPECT_TRUE(disk.IsConnected());
    // Listed now: a second Connect mounts nothing.
    EXPECT_EQ(disk.Connect(), NetworkDisk::Success);
    EXPECT_EQ(m_mounter.Calls().size(), 1u);
    // Neither the password nor the option string that contains it may reach the log.
    for (std::string const& text : m_log->Texts()) {
        EXPECT_EQ(text.find("s3cr"), std::string::npos) << text;
        EXPECT_EQ(text.find("pass="), std::string::npos) << text;
    }
}

TEST_F(NetDiskTest, HostNamesAreResolvedThroughTheSeam)
{
    NetworkDisk disk = Disk(L"fileserver", L"data");
    EXPECT_EQ(disk.Connect(), NetworkDisk::Success);
    ASSERT_EQ(m_mounter.Calls().size(), 1u);
    // Without logon data the user and pass options stay in place with empty values, but the domain
    // option is left out. The table line below drops its user part in the same way.
    EXPECT_EQ(m_mounter.Calls()[0].data, "unc=\\\\fileserver\\data,ip=192.168.7.9,ver=1,user=,pass=");
    EXPECT_EQ(Mtab(), Table() + "//fileserver/data " + Mnt("fileserver/data") + " cifs rw 0 0\n");

    NetworkDisk unknown = Disk(L"nowhere", L"data");
    EXPECT_EQ(unknown.Connect(), NetworkDisk::HostNotResolved);
    // The name is resolved before anything is created: a failed lookup leaves no directory and
    // adds no mount call.
    EXPECT_FALSE(fs::exists(Mnt("nowhere")));
    EXPECT_EQ(m_mounter.Calls().size(), 1u);
}

// Server and share become path components, so an empty name, a dot name, a slash or a comma gives
// BadNetworkName; a bad user, domain or password gives LogonFailure. A comma is refused in the
// user and the domain, although the password may hold one. The password with 0x0100 narrows to a
// zero byte, which would end the option string after "pw".
TEST_F(NetDiskTest, NamesThatWouldChangeTheMountAreRefused)
{
    struct Case {
        std::wstring server, share, user, domain, password;
        NetworkDisk::ReturnCode code;
    } const cases[] = {
        {L"srv", L"", L"", L"", L"", NetworkDisk::BadNetworkName},
        {L"", L"share", L"", L"", L"", NetworkDisk::BadNetworkName},
        {L"srv", L"..", L"", L"", L"", NetworkDisk::BadNetworkName},
        {L"srv", L".", L"", L"", L"", NetworkDisk::BadNetworkName},
        {L"srv", L"a/b", L"", L"", L"", NetworkDisk::BadNetworkName},
        {L"srv", L"a,b", L"", L"", L"", NetworkDisk::BadNetworkName},
        {L"s/v", L"share", L"", L"", L"", NetworkDisk::BadNetworkName},
        // Wide characters whose low byte is "/", "." or ",".
        {L"srv", std::wstring(L"a") + wchar_t(0x012F) + L"b", L"", L"", L"", NetworkDisk::BadNetworkName},
        {L"srv", std::wstring(2, wchar_t(0x012E)), L"", L"", L"", NetworkDisk::BadNetworkName},
        {L"srv", L"share", std::wstring(L"bob") + wchar_t(0x022C) + L"uid=0", L"", L"", NetworkDisk::LogonFailure},
        {L"srv", L"share", L"a,b", L"", L"", NetworkDisk::LogonFailure},
        {L"srv", L"share", L"bob", L"W,ORK", L"", NetworkDisk::LogonFailure},
        {L"srv", L"share", L"bob", L"", std::wstring(L"pw") + wchar_t(0x0100) + L"x", NetworkDisk::LogonFailure},
    };
    for (Case const& c : cases) {
        // Names the row in a failure message, since all rows share the same expectations.
        SCOPED_TRACE(NetworkDisk::narrow(c.server + L" " + c.share + L" " + c.user));
        NetworkDisk disk = Disk(c.server, c.share, c.user, c.password, c.domain);
        EXPECT_EQ(disk.Connect(), c.code);
        EXPECT_EQ(disk.GetLastReturnCode(), c.code);
    }
    // Checked once after all rows: each refusal has to come before the directory, the mount and
    // the table are touched.
    EXPECT_TRUE(m_mounter.Calls().empty());
    EXPECT_TRUE(fs::is_empty(m_root / "mnt"));
    EXPECT_EQ(Mtab(), Table());
    std::vector<std::string> const texts = m_log->Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Server or share name empty"), texts.end());
}

TEST_F(NetDiskTest, AShareListedByAnyoneIsConnectedAlready)
{
    // The entry has another mount point, so the match goes by the remote name "//srv/shows" alone.
    m_root.WriteFile("etc/mtab", Table() + "//srv/shows /elsewhere cifs rw 0 0\n");
    NetworkDisk disk = Disk(L"srv", L"shows");
    EXPECT_TRUE(disk.IsConnected());
    EXPECT_EQ(disk.Connect(), NetworkDisk::Success);
    EXPECT_TRUE(m_mounter.Calls().empty());
}

TEST_F(NetDiskTest, AFailedMountLeavesNoDirectory)
{
    struct Case {
        int error;
        NetworkDisk::ReturnCode code;
    } const cases[] = {
        {EACCES, NetworkDisk::AccessDenied},
        {EBUSY, NetworkDisk::NetworkBusy},
        {ENOENT, NetworkDisk::BadNetworkName},
        {EHOSTUNREACH, NetworkDisk::NetworkError},
    };
    for (Case const& c : cases) {
        // One answer for the one mount of this row; a fresh disk keeps results from carrying over
        // between rows.
        m_mounter.Answer({c.error});
        NetworkDisk disk = Disk(L"10.0.0.5", L"shows");
        EXPECT_EQ(disk.Connect(), c.code);
        // Checks the server's directory, not just the share's: both levels that Connect created
        // have to go.
        EXPECT_FALSE(fs::exists(Mnt("10.0.0.5")));
    }
    EXPECT_EQ(Mtab(), Table());
}

TEST_F(NetDiskTest, AMountTableThatCannotBeWrittenUndoesTheMount)
{
    fs::remove(m_root / "etc/mtab");
    // A directory in place of the table cannot be opened for writing, even by root, whom
    // permission bits would not stop.
    fs::create_directory(m_root / "etc/mtab");
    NetworkDisk disk = Disk(L"10.0.0.5", L"shows");
    EXPECT_EQ(disk.Connect(), NetworkDisk::MountTableNotUpdated);
    std::vector<FakeMounter::Call> const calls = m_mounter.Calls();
    // The mount itself succeeded, so it has to be taken back by a second call; otherwise the share
    // would stay mounted without an entry in the table.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].operation, "umount");
    EXPECT_EQ(calls[1].target, Mnt("10.0.0.5/shows"));
    EXPECT_EQ(calls[1].flags, 0u);
    EXPECT_FALSE(fs::exists(Mnt("10.0.0.5")));
}

TEST_F(NetDiskTest, AMountTableLinkedToTheKernelsIsLeftAlone)
{
    fs::create_directories(m_root / "proc/self");
    m_root.WriteFile("proc/self/mounts", Table());
    fs::remove(m_root / "etc/mtab");
    // The target is relative to etc, so the link resolves inside the temporary root and not to the
    // machine's own table.
    fs::create_symlink("../proc/self/mounts", m_root / "etc/mtab");

    NetworkDisk disk = Disk(L"10.0.0.5", L"shows", L"bob");
    EXPECT_EQ(disk.Connect(), NetworkDisk::Success);
    EXPECT_TRUE(fs::is_symlink(m_root / "etc/mtab"));
    // Read through the link: Connect succeeds without adding a line, because the kernel keeps this
    // table itself.
    EXPECT_EQ(Mtab(), Table());
    EXPECT_TRUE(fs::is_directory(Mnt("10.0.0.5/shows")));

    // As the kernel would list it.
    m_root.WriteFile("proc/self/mounts", Table() + "//10.0.0.5/shows " + Mnt("10.0.0.5/shows") + " cifs rw 0 0\n");
    // The fake mounter does not update the table, so the line written above is what makes the disk
    // count as mounted and the unmount happen.
    EXPECT_EQ(disk.Disconnect(false), NetworkDisk::Success);
    ASSERT_EQ(m_mounter.Calls().size(), 2u);
    EXPECT_EQ(m_mounter.Calls()[1].operation, "umount");
    // Putting a rewritten file in place of the table would turn the link into a plain file, so the
    // link has to survive and no temporary table may remain.
    EXPECT_TRUE(fs::is_symlink(m_root / "etc/mtab"));
    EXPECT_FALSE(fs::exists(m_root / "etc/mtab_tmp"));
    EXPECT_FALSE(fs::exists(Mnt("10.0.0.5")));
}

TEST_F(NetDiskTest, DisconnectUnmountsAndRewritesTheTable)
{
    NetworkDisk shows = Disk(L"10.0.0.5", L"shows", L"bob");
    NetworkDisk library = Disk(L"10.0.0.5", L"library");
    ASSERT_EQ(shows.Connect(), NetworkDisk::Success);
    ASSERT_EQ(library.Connect(), NetworkDisk::Success);
    std::string const libraryLine = "//10.0.0.5/library " + Mnt("10.0.0.5/library") + " cifs rw 0 0\n";

    // Drops the texts of the two connects, so the search below sees only what the disconnect
    // logged.
    m_log->Clear();
    EXPECT_EQ(shows.Disconnect(true), NetworkDisk::Success);
    std::vector<FakeMounter::Call> const calls = m_mounter.Calls();
    // Two mounts and the unmount, which is forced because Disconnect was given true.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].operation, "umount");
    EXPECT_EQ(calls[2].target, Mnt("10.0.0.5/shows"));
    EXPECT_EQ(calls[2].flags, unsigned(MNT_FORCE));
    EXPECT_EQ(Mtab(), Table() + libraryLine);
    EXPECT_FALSE(fs::exists(m_root / "etc/mtab_tmp"));
    // The server's directory still holds the other share.
    EXPECT_FALSE(fs::exists(Mnt("10.0.0.5/shows")));
    EXPECT_TRUE(fs::is_directory(Mnt("10.0.0.5/library")));
    // Removing the server's directory fails with ENOTEMPTY while "library" is still in it. That is
    // logged only and does not change the Success returned above.
    std::vector<std::string> const texts = m_log->Texts();
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), "Mount directory removal failed, errno=" + std::to_string(ENOTEMPTY)),
        texts.end());

    // Not mounted any more: no unmount, every entry kept, directories gone.
    EXPECT_EQ(shows.Disconnect(false), NetworkDisk::Success);
    EXPECT_EQ(m_mounter.Calls().size(), 3u);
    EXPECT_EQ(Mtab(), Table() + libraryLine);

    // With the last share gone the server's directory is empty and can be removed too, which
    // leaves mnt empty.
    EXPECT_EQ(library.Disconnect(false), NetworkDisk::Success);
    EXPECT_EQ(Mtab(), Table());
    EXPECT_TRUE(fs::is_empty(m_root / "mnt"));
}

TEST_F(NetDiskTest, AShareInUseStaysMountedAndListed)
{
    NetworkDisk disk = Disk(L"10.0.0.5", L"shows");
    ASSERT_EQ(disk.Connect(), NetworkDisk::Success);
    std::string const table = Mtab();
    // Queued after Connect, so the unmount is the call that gets it.
    m_mounter.Answer({EBUSY});
    EXPECT_EQ(disk.Disconnect(false), NetworkDisk::NetworkBusy);
    EXPECT_EQ(disk.GetLastReturnCode(), NetworkDisk::NetworkBusy);
    // A refused unmount leaves the table and the directory as they were, so the share still counts
    // as connected and can be disconnected later.
    EXPECT_EQ(Mtab(), table);
    EXPECT_TRUE(fs::is_directory(Mnt("10.0.0.5/shows")));
}

TEST_F(NetDiskTest, ATableThatCannotBeRewrittenIsAFailure)
{
    NetworkDisk disk = Disk(L"10.0.0.5", L"shows");
    ASSERT_EQ(disk.Connect(), NetworkDisk::Success);
    std::string const table = Mtab();
    // Something that is not a stale table stands where the new one goes.
    fs::create_directories(m_root / "etc/mtab_tmp/keep");
    EXPECT_EQ(disk.Disconnect(false), NetworkDisk::MountTableNotUpdated);
    // The old table stays whole when the new one cannot be written, and the mount directory is
    // kept along with its entry.
    EXPECT_EQ(Mtab(), table);
    EXPECT_TRUE(fs::is_directory(Mnt("10.0.0.5/shows")));
    // Making room for the new table must not delete a directory tree that happens to have its
    // name.
    EXPECT_TRUE(fs::is_directory(m_root / "etc/mtab_tmp/keep"));
}

TEST_F(NetDiskTest, CopiesCarryEverythingButTheLock)
{
    NetworkDisk disk = Disk(L"fileserver", L"data", L"bob", L"pw", L"WORK");
    disk.SetSavePassword(true);
    // Gives the disk a recorded result, so that the copy has a last return code to carry over.
    disk.Connect();
    NetworkDisk copy;
    copy = disk;
    EXPECT_EQ(copy.GetServerName(), L"fileserver");
    EXPECT_EQ(copy.GetShareName(), L"data");
    EXPECT_EQ(copy.GetUserName(), L"bob");
    EXPECT_EQ(copy.GetPassword(), L"pw");
    EXPECT_EQ(copy.GetDomain(), L"WORK");
    EXPECT_TRUE(copy.GetSavePassword());
    EXPECT_EQ(copy.GetLastReturnCode(), NetworkDisk::Success);
    // Self-assignment has to keep the fields; an operator that cleared its target first would lose
    // them. The line below then goes through the copy constructor, which the assignment above does
    // not cover.
    copy = std::as_const(copy);
    EXPECT_EQ(NetworkDisk(copy).GetUserName(), L"bob");
}

} // namespace
