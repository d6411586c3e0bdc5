/*
 * Exercises the network disk manager's list, its change signals and its connect calls without a
 * real mount. The fixture puts a temporary root and a fake mounter under the manager, and its
 * lambdas append each signal to one vector that Take empties. The manager comes from Get and is
 * not owned by the fixture, so the list is emptied before and after each test. Tests call Take
 * after their set-up, so that later expectations see only what the step under test emitted.
 */
#include "system/os/netdiskmanager.h"

#include "testsupport/system/FakeMounter.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Os::NetworkDisk;
using Os::NetworkDiskManager;

NetworkDisk Disk(std::wstring const& server, std::wstring const& share, std::wstring const& password = L"")
{
    NetworkDisk disk(server, share);
    disk.SetPassword(password);
    return disk;
}

// The manager with a machine of fixture files and a fake mounter; every
// signal is recorded as "+name", "-name" or "~name".
class NetDiskManagerTest : public ::testing::Test {
protected:
    NetDiskManagerTest()
    {
        fs::create_directories(m_root / "etc");
        m_root.WriteFile("etc/mtab", "");
        // Runs before the signals are connected, so disks left in the list leave no entry in
        // m_signals.
        m_manager->RemoveAll();
        // m_context is the receiver of all three connections, which lets the destructor drop them
        // with one call.
        QObject::connect(m_manager, &NetworkDiskManager::txNetDiskAdded, &m_context, [this](std::wstring const& name) {
            m_signals.push_back(std::string("+").append(NetworkDisk::narrow(name)));
        });
        QObject::connect(m_manager, &NetworkDiskManager::txNetDiskRemoved, &m_context,
                         [this](std::wstring const& name) {
                             m_signals.push_back(std::string("-").append(NetworkDisk::narrow(name)));
                         });
        QObject::connect(m_manager, &NetworkDiskManager::txNetDiskChanged, &m_context,
                         [this](std::wstring const& name) {
                             m_signals.push_back(std::string("~").append(NetworkDisk::narrow(name)));
                         });
    }
    ~NetDiskManagerTest() override
    {
        // Comes before RemoveAll, whose removal signals would otherwise still reach the lambdas.
        QObject::disconnect(m_manager, nullptr, &m_context, nullptr);
        m_manager->RemoveAll();
    }

    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(m_signals);
        return taken;
    }

    // Must stay ahead of m_prefix, which is built from its path.
    testsupport::TempDir m_root;
    testsupport::ScopedRootPrefix m_prefix{m_root.Path()};
    testsupport::FakeMounter m_mounter;
    NetworkDiskManager* m_manager = NetworkDiskManager::Get();
    QObject m_context;
    std::vector<std::string> m_signals;
};

// Only text after a slash counts: "///a//b" gives "a" and "b" because empty components are
// skipped, while "srv/data" loses "srv", which no slash precedes, and yields "data" as the server.
// Backslashes separate nothing.
TEST(NetDiskManagerPathTest, ParsePathTakesTheFirstTwoComponents)
{
    struct Case {
        wchar_t const* path;
        wchar_t const* server;
        wchar_t const* share;
    } const cases[] = {
        {L"//fileserver/shows/2019/a.show", L"fileserver", L"shows"},
        {L"/srv/data", L"srv", L"data"},
        {L"///a//b", L"a", L"b"},
        {L"srv/data", L"data", L""},
        {L"\\\\srv\\data", L"", L""},
        {L"", L"", L""},
        {L"//srv", L"srv", L""},
    };
    for (Case const& c : cases) {
        // Preset so that a path without components has to clear both outputs, not leave them as
        // they were.
        std::wstring server = L"old", share = L"old";
        NetworkDiskManager::ParsePath(c.path, server, share);
        EXPECT_EQ(server, c.server) << NetworkDisk::narrow(c.path);
        EXPECT_EQ(share, c.share) << NetworkDisk::narrow(c.path);
    }
}

TEST_F(NetDiskManagerTest, AddReplacesInPlaceAndRemoveTakesOut)
{
    m_manager->Add(std::list<NetworkDisk>{Disk(L"a", L"one"), Disk(L"b", L"two", L"old"), Disk(L"c", L"three")});
    m_manager->Add(Disk(L"b", L"two", L"new"));
    // Replacing a disk emits the added signal again, not the changed one.
    EXPECT_EQ(Take(), (std::vector<std::string>{"+//a/one", "+//b/two", "+//c/three", "+//b/two"}));
    std::vector<NetworkDisk> disks = m_manager->GetNetDisks();
    ASSERT_EQ(disks.size(), 3u);
    EXPECT_EQ(disks[1].GetShareName(), L"two");
    EXPECT_EQ(disks[1].GetPassword(), L"new");
    EXPECT_EQ(m_manager->GetNetDisk(L"//b/two").GetPassword(), L"new");
    // An unknown name gives a disk with empty names, which is how a caller tells that nothing was
    // found.
    EXPECT_TRUE(m_manager->GetNetDisk(L"//b/none").GetServerName().empty());

    // IsManaged also fills in its argument: the probe matches by server and share and comes back
    // with the stored password. Without a match the argument keeps what it had.
    NetworkDisk probe(L"b", L"two");
    EXPECT_TRUE(m_manager->IsManaged(probe));
    EXPECT_EQ(probe.GetPassword(), L"new");
    NetworkDisk stranger(L"x", L"y");
    stranger.SetPassword(L"mine");
    EXPECT_FALSE(m_manager->IsManaged(stranger));
    EXPECT_EQ(stranger.GetPassword(), L"mine");

    m_manager->Remove(stranger);
    EXPECT_TRUE(Take().empty());
    m_manager->Remove(probe);
    EXPECT_EQ(Take(), std::vector<std::string>{"-//b/two"});
    m_manager->Add(Disk(L"d", L"four"));
    Take();
    m_manager->RemoveAll();
    // Signals follow list order: after "b" was taken out, "d" went to the end.
    EXPECT_EQ(Take(), (std::vector<std::string>{"-//a/one", "-//c/three", "-//d/four"}));
    EXPECT_TRUE(m_manager->GetNetDisks().empty());
}

TEST_F(NetDiskManagerTest, ConnectByNameRecordsTheResult)
{
    m_manager->Add(Disk(L"10.0.0.5", L"shows"));
    Take();
    // A name that is not managed is a failure, not a success, and silent.
    EXPECT_EQ(m_manager->Connect(L"//10.0.0.5/other"), NetworkDisk::BadNetworkName);
    EXPECT_EQ(m_manager->Disconnect(L"//10.0.0.5/other"), NetworkDisk::BadNetworkName);
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(m_mounter.Calls().empty());

    // One refusal is queued and the next mount uses it up; the calls after that find no queued
    // answer and succeed.
    m_mounter.Answer({EACCES});
    EXPECT_EQ(m_manager->Connect(L"//10.0.0.5/shows"), NetworkDisk::AccessDenied);
    // A failed attempt emits the changed signal too, because its result is stored with the disk.
    EXPECT_EQ(Take(), std::vector<std::string>{"~//10.0.0.5/shows"});
    EXPECT_EQ(m_manager->GetNetDisk(L"//10.0.0.5/shows").GetLastReturnCode(), NetworkDisk::AccessDenied);
    NetworkDisk probe(L"10.0.0.5", L"shows");
    ASSERT_TRUE(m_manager->IsManaged(probe));
    EXPECT_EQ(probe.GetLastReturnCode(), NetworkDisk::AccessDenied);

    EXPECT_EQ(m_manager->Connect(L"//10.0.0.5/shows"), NetworkDisk::Success);
    EXPECT_EQ(m_manager->Disconnect(L"//10.0.0.5/shows"), NetworkDisk::Success);
    EXPECT_EQ(Take(), (std::vector<std::string>{"~//10.0.0.5/shows", "~//10.0.0.5/shows"}));
    // The refused mount, the second mount and the unmount; the calls with an unmanaged name added
    // none.
    ASSERT_EQ(m_mounter.Calls().size(), 3u);
    EXPECT_EQ(m_mounter.Calls()[2].operation, "umount");
    EXPECT_EQ(m_mounter.Calls()[2].flags, 0u); // never forced
}

TEST_F(NetDiskManagerTest, AConnectionFinishingLateKeepsANewerAdd)
{
    m_manager->Add(Disk(L"10.0.0.5", L"shows", L"old"));
    // The user saves new logon data while the mount is under way.
    m_mounter.OnMount([this] { m_manager->Add(Disk(L"10.0.0.5", L"shows", L"new")); });
    // Connect started with the password "old", and the callback replaced the entry during the
    // mount. Writing the whole disk back afterwards would undo that Add; only the result may be
    // recorded.
    EXPECT_EQ(m_manager->Connect(L"//10.0.0.5/shows"), NetworkDisk::Success);
    m_mounter.OnMount(nullptr);
    EXPECT_EQ(m_manager->GetNetDisk(L"//10.0.0.5/shows").GetPassword(), L"new");
    // The second "+" comes from inside the mount, so it precedes the "~" that reports the result.
    EXPECT_EQ(Take(), (std::vector<std::string>{"+//10.0.0.5/shows", "+//10.0.0.5/shows", "~//10.0.0.5/shows"}));
}

TEST_F(NetDiskManagerTest, ConnectAllAndDisconnectAllAreSilent)
{
    m_manager->Add(Disk(L"10.0.0.5", L"shows"));
    m_manager->Add(Disk(L"10.0.0.6", L"library"));
    Take();
    // Answers are used in list order: 0 goes to "shows", EBUSY to "library".
    m_mounter.Answer({0, EBUSY});
    m_manager->ConnectAll();
    EXPECT_EQ(m_manager->GetNetDisk(L"//10.0.0.5/shows").GetLastReturnCode(), NetworkDisk::Success);
    EXPECT_EQ(m_manager->GetNetDisk(L"//10.0.0.6/library").GetLastReturnCode(), NetworkDisk::NetworkBusy);
    m_manager->DisconnectAll(true);
    EXPECT_TRUE(Take().empty());
    std::vector<testsupport::FakeMounter::Call> const calls = m_mounter.Calls();
    // Two mounts and one unmount: the mount of "library" was refused, so there is nothing to
    // unmount for it. Passing true to DisconnectAll is what sets MNT_FORCE below.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].operation, "umount");
    EXPECT_EQ(calls[2].flags, unsigned(MNT_FORCE));
}

} // namespace
