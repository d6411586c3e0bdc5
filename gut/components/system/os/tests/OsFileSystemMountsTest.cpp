/*
 * Tests FileSystem and its monitor on a made-up machine: a temporary root holds proc/mounts and
 * etc/fstab, and fake programs record how udevadm, mount and eject are called. Mounts, Fstab and
 * Udev write the fixture data, a FileSystem built afterwards takes its device and state from them,
 * and the test compares the result, the programs run and their arguments. FakeMounter stands in
 * for the unmount calls with a scripted list of errors. For the monitor, MonitorRecorder collects
 * signals on the watcher thread and hands them to the test thread under a mutex.
 */
#include "system/os/osfilesystem.h"
#include "system/os/osfsmonitor.h"

#include "system/qorlib/thread_safety.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/FakeMounter.h"
#include "testsupport/system/FakeProgram.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/ThreadTimes.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <QObject>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Os::FileSystem;
using testsupport::FakeCall;
using testsupport::FakeProgram;

qor::string<wchar_t> Wide(std::string const& text)
{
    return qor::string<wchar_t>(text.c_str());
}

std::string Narrow(qor::string<wchar_t> const& text)
{
    return qor::string<char>(text.c_str());
}

// A machine of fixture files under a root prefix, with udevadm, mount and
// eject standing in as fakes. udevadm prints the file "udev<device with
// '/' as '_'>" of its directory, and fails for a device without one.
class OsFileSystemMountsTest : public ::testing::Test {
protected:
    OsFileSystemMountsTest()
    {
        fs::create_directories(m_root / "proc");
        fs::create_directories(m_root / "etc");
    }

    // Replaced whole, as the kernel's list changes at once for a reader.
    void WriteRootFile(std::string const& name, std::string const& content)
    {
        // A rename swaps the file in one step on POSIX, so the watcher thread finds the old list
        // or the new one but never a half-written file.
        m_root.WriteFile(name + ".new", content);
        fs::rename(m_root / (name + ".new"), m_root / name);
    }
    void Mounts(std::string const& content) { WriteRootFile("proc/mounts", content); }
    void Fstab(std::string const& content) { WriteRootFile("etc/fstab", content); }
    void Udev(std::string device, std::string const& properties)
    {
        // The copy is edited in place: /dev/sdb1 becomes _dev_sdb1 and its file udev_dev_sdb1, the
        // same name the script forms with tr.
        for (char& c : device)
            if (c == '/')
                c = '_';
        m_udev.Dir().WriteFile("udev" + device, properties);
    }

    testsupport::TempDir m_root;
    // Needs m_root constructed already, so it has to stay declared below it.
    testsupport::ScopedRootPrefix m_prefix{m_root.Path()};
    // The third argument is the device, as in info --name /dev/sdb1. The trailing cat prints the
    // properties, while an unknown device ends with status 4 and a message on the error output.
    FakeProgram m_udev{"udevadm", 0,
                       "f=\"$(dirname \"$0\")/udev$(printf %s \"$3\" | tr / _)\"\n"
                       "[ -f \"$f\" ] || { echo \"unknown device $3\" >&2; exit 4; }\ncat \"$f\""};
};

TEST_F(OsFileSystemMountsTest, MountsComeFromTheKernelListAndTheTable)
{
    // The list uses octal escapes, so \040 is a space. The proc and tmpfs lines, the line with an
    // escaped zero byte and the one with too few fields must leave no entry, and of two lines for
    // /media/twice the later one counts.
    Mounts("/dev/sda1 / ext4 rw,relatime 0 0\n"
           "proc /proc proc rw 0 0\n"
           "tmpfs /run tmpfs rw 0 0\n"
           "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
           "//srv/shows /mnt/srv/shows cifs rw 0 0\n"
           "/dev/sdc1 /media/twice vfat rw 0 0\n"
           "/dev/sdd1 /media/twice ext2 rw 0 0\n"
           "/dev/sdg1 /media/cut\\000off vfat rw 0 0\n"
           "short line\n");
    // Of the table, the comment, the swap line, the UUID= and LABEL= lines and the two with a zero
    // byte, escaped or raw, must be dropped. The last line is joined from pieces because a literal
    // turned into a std::string would end at the raw zero byte.
    Fstab("# /dev/sde1 /media/commented vfat defaults 0 0\n"
          "/dev/sda2 none swap sw 0 0\n"
          "UUID=1234-abcd /data ext4 defaults 0 2\n"
          "LABEL=SHOWS /shows ext4 defaults 0 2\n"
          "/dev/sda1 / ext3 defaults 0 1\n"
          "\t/dev/sr0   /media/cdrom\tudf,iso9660 user,noauto 0 0\n"
          "/dev/sdf1 /media/my\\040disk vfat noauto 0 0\n"
          "/dev/sdh1\\000 /media/zero vfat noauto 0 0\n" // no path holds a zero byte
          + std::string("/dev/sdi1 /media/raw") + '\0' + "zero vfat noauto 0 0\n");

    FileSystem::FsMap map;
    ASSERT_TRUE(FileSystem::GetMounts(map));
    // Listed in the order of the mount points, which is the order the map is walked in.
    struct Row {
        char const* mountPoint;
        char const* device;
        char const* type;
        bool active;
    } const rows[] = {
        {"/", "/dev/sda1", "ext4", true}, // the table's line does not replace the mount
        {"/media/cdrom", "/dev/sr0", "udf,iso9660", false},
        {"/media/my disk", "/dev/sdf1", "vfat", false},
        {"/media/twice", "/dev/sdd1", "ext2", true}, // the later line
        {"/media/usb stick", "/dev/sdb1", "vfat", true},
        {"/mnt/srv/shows", "//srv/shows", "cifs", true},
    };
    // Has to stop the test on a mismatch, since the loop advances entry once for each row and
    // would run past the end of a smaller map.
    ASSERT_EQ(map.size(), std::size(rows));
    auto entry = map.begin();
    for (Row const& row : rows) {
        SCOPED_TRACE(row.mountPoint);
        EXPECT_EQ(Narrow(entry->first), row.mountPoint);
        EXPECT_EQ(Narrow(entry->second.mountPoint), row.mountPoint);
        EXPECT_EQ(Narrow(entry->second.device), row.device);
        EXPECT_EQ(Narrow(entry->second.type), row.type);
        EXPECT_EQ(entry->second.active, row.active);
        ++entry;
    }
    std::set<qor::string<wchar_t>> const paths = FileSystem::GetPaths();
    EXPECT_EQ(paths.size(), std::size(rows));
    EXPECT_EQ(paths.count(L"/media/usb stick"), 1u);
}

TEST_F(OsFileSystemMountsTest, AnUnreadableTableStillLetsTheMountsThrough)
{
    Mounts("/dev/sdb1 /media/usb vfat rw 0 0\n");
    EXPECT_EQ(FileSystem::GetPaths(), (std::set<qor::string<wchar_t>>{L"/media/usb"}));
    FileSystem const usb(L"/media/usb");
    EXPECT_TRUE(usb.IsMounted());
    EXPECT_EQ(usb.GetDevice(), L"/dev/sdb1");

    fs::remove(m_root / "proc/mounts");
    Fstab("/dev/sdb1 /media/usb vfat noauto 0 0\n");
    FileSystem::FsMap map;
    // The other way round is a failure: without the kernel's list the table's entry is not offered
    // either.
    EXPECT_FALSE(FileSystem::GetMounts(map));
    EXPECT_TRUE(FileSystem::GetPaths().empty());
    FileSystem const gone(L"/media/usb");
    EXPECT_FALSE(gone.IsMounted());
    EXPECT_TRUE(gone.GetDevice().empty());
    EXPECT_EQ(gone.GetKind(), FileSystem::KindOther);
}

TEST_F(OsFileSystemMountsTest, KindsFollowTheTypeAndTheDeviceProperties)
{
    // Types such as cifs or tmpfs settle the kind alone. Otherwise the udev properties decide: the
    // bus, the device type, a usb part in ID_PATH when there is no ID_BUS, and vendor and model
    // for a Zip, where the same vendor with another model stays a fixed disk.
    struct Case {
        char const* type;
        char const* properties; // null: udev must not be asked
        FileSystem::Kind kind;
    } const cases[] = {
        {"cifs", nullptr, FileSystem::KindNetwork},
        {"nfs", nullptr, FileSystem::KindNetwork},
        {"iso9660", nullptr, FileSystem::KindOptical},
        {"udf", nullptr, FileSystem::KindOptical},
        {"tmpfs", nullptr, FileSystem::KindMemory},
        {"vfat", "ID_BUS=usb\nID_TYPE=disk\n", FileSystem::KindUsb},
        {"vfat", "ID_VENDOR=IOMEGA\nID_MODEL=ZIP_100\nID_TYPE=disk\n", FileSystem::KindZip},
        {"vfat", "ID_VENDOR=IOMEGA\nID_MODEL=JAZ\nID_TYPE=disk\n", FileSystem::KindFixed},
        {"vfat", "ID_TYPE=floppy\n", FileSystem::KindFloppy},
        {"vfat", "ID_TYPE=cd\n", FileSystem::KindOptical},
        {"ext4", "ID_TYPE=disk\n", FileSystem::KindFixed},
        {"vfat", "ID_PATH=pci-0000:00:14.0-usb-0:2:1.0-scsi-0:0:0:0\n", FileSystem::KindUsb},
        {"vfat", "ID_BUS=\nID_TYPE=\n", FileSystem::KindOther},
        {"vfat", "", FileSystem::KindOther},
    };
    int device = 0;
    for (Case const& c : cases) {
        std::string const name = "/dev/disk" + std::to_string(device++);
        SCOPED_TRACE(std::string(c.type) + " " + (c.properties ? c.properties : "(none)"));
        if (c.properties)
            Udev(name, c.properties);
        std::size_t const before = m_udev.Calls().size();
        EXPECT_EQ(FileSystem::GetFileSystemKind({Wide(name), L"/media/x", Wide(c.type), true}), c.kind);
        // Exactly one udevadm run where properties are given, even empty ones, and none where the
        // type is enough.
        EXPECT_EQ(m_udev.Calls().size(), before + (c.properties ? 1u : 0u));
    }
}

TEST_F(OsFileSystemMountsTest, APartitionUnknownToUdevTakesTheWholeDisk)
{
    Mounts("/dev/sdb1 /media/stick vfat rw 0 0\n");
    // Known is the disk alone, so the query for sdb1 fails and is repeated for sdb. The data also
    // holds a value of 300 characters, a line without an equals sign and a last line without a
    // line break.
    Udev("/dev/sdb", "ID_BUS=usb\nID_FS_LABEL=SHOW DISK\nID_SERIAL=" + std::string(300, 's') + "\nnoequals\ntail");
    FileSystem const stick(L"/media/stick");
    EXPECT_EQ(stick.GetKind(), FileSystem::KindUsb);
    EXPECT_EQ(stick.GetLabel(), L"SHOW DISK");
    std::vector<FakeCall> const calls = m_udev.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"info", "--name", "/dev/sdb1", "--query", "env"}));
    EXPECT_EQ(calls[1].arguments, (std::vector<std::string>{"info", "--name", "/dev/sdb", "--query", "env"}));

    FileSystem::DevInfoMap const properties = FileSystem::GetDevInfo({L"/dev/sdb", L"", L"", true});
    // Values are cut at 255 characters.
    EXPECT_EQ(properties.at(L"ID_SERIAL").size(), 255u);
    EXPECT_EQ(properties.count(L"tail"), 0u); // after the last line break
    // ID_BUS, ID_FS_LABEL and ID_SERIAL; noequals gives no entry.
    EXPECT_EQ(properties.size(), 3u);
    // Nothing known at all: no properties, no label.
    EXPECT_TRUE(FileSystem::GetDevInfo({L"/dev/zzz", L"", L"", true}).empty());
}

TEST_F(OsFileSystemMountsTest, MountRunsTheToolWithTheDeviceAlone)
{
    Mounts("/dev/sda1 / ext4 rw 0 0\n");
    Fstab("/dev/sdb1 /media/stick vfat noauto 0 0\n");
    // mount ends with 32 in both cases that print an error, so the message decides: already
    // mounted counts as success, a wrong file system type does not.
    struct Case {
        int status;
        char const* error;
        bool result;
    } const cases[] = {
        {0, "", true},
        {32, "mount: /media/stick: /dev/sdb1 already mounted on /media/stick.", true},
        {32, "mount: /media/stick: wrong fs type, bad option, bad superblock on /dev/sdb1", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.error);
        // Created anew for each case, so the calls counted below start at none. The message goes
        // into single quotes of a shell command and must hold none itself.
        FakeProgram mount("mount", c.status, std::string("echo '") + c.error + "' >&2");
        FileSystem stick(L"/media/stick");
        ASSERT_FALSE(stick.IsMounted());
        EXPECT_EQ(stick.Mount(true), c.result);
        EXPECT_EQ(stick.IsMounted(), c.result);
        ASSERT_EQ(mount.Calls().size(), 1u);
        EXPECT_EQ(mount.Calls()[0].arguments, std::vector<std::string>{"/dev/sdb1"});
        // Mounted already: nothing more is run.
        EXPECT_TRUE(!c.result || stick.Mount(true));
        // After a failure the short circuit skips the second Mount, so one run is right in both
        // cases.
        EXPECT_EQ(mount.Calls().size(), 1u);
    }
}

TEST_F(OsFileSystemMountsTest, MountOnItsOwnThreadWorksOnACopy)
{
    Fstab("/dev/sdb1 /media/stick vfat noauto 0 0\n");
    Mounts("");
    FakeProgram mount("mount", 0);
    FileSystem stick(L"/media/stick");
    int const threads = testsupport::ThreadCount();
    EXPECT_TRUE(stick.Mount(false));
    for (int i = 0; i < 500 && mount.Calls().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(mount.Calls().size(), 1u);
    // The thread works on its own copy, so this object keeps its state even after mount has run.
    EXPECT_FALSE(stick.IsMounted());
    // The detached thread still logs after the call: it must end before the
    // process does, whose log contexts it uses.
    EXPECT_TRUE(testsupport::Eventually([&] { return testsupport::ThreadCount() <= threads; }, 5000, 5));
}

TEST_F(OsFileSystemMountsTest, UnmountEjectsRemovableMediaAndDetachesTheRest)
{
    Mounts("/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
           "/dev/sdb1 /media/stick vfat rw 0 0\n");
    Fstab("/dev/sdc1 /media/idle ext4 noauto 0 0\n");
    Udev("/dev/sdb1", "ID_BUS=usb\n");
    Udev("/dev/sdc1", "ID_TYPE=disk\n");
    // Traced for the stick: unmounting /dev/sdb1 with EINVAL leads to a second try on
    // /media/stick, and if that gives EBUSY the call fails and the medium stays mounted. For the
    // disc, an eject that succeeds needs no unmount, and one that fails falls back to unmounting
    // the device.
    struct Case {
        char const* mountPoint;
        int ejectStatus; // -1: eject must not run
        std::vector<int> unmountErrors;
        std::vector<std::string> unmountTargets;
        bool result;
        bool mountedAfter;
    } const cases[] = {
        {"/media/cdrom", 0, {}, {}, true, false},
        {"/media/cdrom", 1, {0}, {"/dev/sr0"}, true, false},
        {"/media/stick", -1, {0}, {"/dev/sdb1"}, true, false},
        {"/media/stick", -1, {EINVAL, 0}, {"/dev/sdb1", "/media/stick"}, true, false},
        {"/media/stick", -1, {EINVAL, EBUSY}, {"/dev/sdb1", "/media/stick"}, false, true},
        {"/media/idle", -1, {}, {}, true, false}, // not mounted: nothing to do
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.mountPoint) + " eject " + std::to_string(c.ejectStatus));
        testsupport::FakeMounter mounter;
        mounter.Answer(c.unmountErrors);
        FakeProgram eject("eject", c.ejectStatus < 0 ? 99 : c.ejectStatus);
        FileSystem media(Wide(c.mountPoint));
        EXPECT_EQ(media.Unmount(true, false), c.result);
        EXPECT_EQ(media.IsMounted(), c.mountedAfter);
        EXPECT_EQ(eject.Calls().size(), c.ejectStatus < 0 ? 0u : 1u);
        std::vector<testsupport::FakeMounter::Call> const calls = mounter.Calls();
        ASSERT_EQ(calls.size(), c.unmountTargets.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].operation, "umount");
            EXPECT_EQ(calls[i].target, c.unmountTargets[i]);
            // The first try detaches lazily with MNT_DETACH, the second uses no flags.
            EXPECT_EQ(calls[i].flags, i == 0 ? unsigned(MNT_DETACH) : 0u);
        }
    }
}

// Records what the monitor emits, on the watcher thread.
class MonitorRecorder {
public:
    void Connect()
    {
        osfsmonitor::Monitor* monitor = FileSystem::getObject();
        // Direct connections run the lambda on the thread that emits, without an event loop in the
        // test, which is why Add locks.
        m_connections.push_back(QObject::connect(
            monitor, &osfsmonitor::Monitor::txFileSystemConnected, &m_context,
            [this](qor::gstring const& path) { Add(std::string("+").append(Narrow(path))); }, Qt::DirectConnection));
        m_connections.push_back(QObject::connect(
            monitor, &osfsmonitor::Monitor::txFileSystemDisconnected, &m_context,
            [this](qor::gstring const& path) { Add(std::string("-").append(Narrow(path))); }, Qt::DirectConnection));
    }
    void Disconnect()
    {
        for (QMetaObject::Connection const& connection : m_connections)
            QObject::disconnect(connection);
        m_connections.clear();
    }
    // The lambdas hold this, so they must be disconnected before the members go.
    ~MonitorRecorder() { Disconnect(); }

    // Waits up to three seconds for `count` signals and takes them.
    std::vector<std::string> Take(std::size_t count)
    {
        // Returns early once count signals are there and may return fewer after the limit; a count
        // of 0 takes whatever has arrived without waiting.
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end && Size() < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Size has taken and released the lock by itself, so it is taken anew here; the swap
        // leaves m_signals empty for the next call.
        qor::checked_lock lock(m_mutex);
        std::vector<std::string> taken;
        taken.swap(m_signals);
        return taken;
    }

private:
    void Add(std::string text)
    {
        qor::checked_lock lock(m_mutex);
        m_signals.push_back(std::move(text));
    }
    std::size_t Size()
    {
        qor::checked_lock lock(m_mutex);
        return m_signals.size();
    }

    qor::checked_mutex m_mutex;
    std::vector<std::string> m_signals GUT_GUARDED_BY(m_mutex);
    std::vector<QMetaObject::Connection> m_connections;
    QObject m_context;
};

TEST_F(OsFileSystemMountsTest, TheMonitorReportsMountsThatComeAndGo)
{
    Mounts("/dev/sda1 / ext4 rw 0 0\n");
    Fstab("/dev/sr0 /media/cdrom iso9660 noauto 0 0\n");
    {
        MonitorRecorder recorder;
        recorder.Connect();
        EXPECT_EQ(osfsmonitor::Monitor::count, 2u);
        // The first reading is the baseline.
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        EXPECT_TRUE(recorder.Take(0).empty());

        auto const written = std::chrono::steady_clock::now();
        Mounts("/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
               "/dev/sr0 /media/cdrom iso9660 ro 0 0\n");
        // The disc was known from the table before, yet it counts as connected when it is mounted.
        // The signals of one cycle come in the order of the paths.
        EXPECT_EQ(recorder.Take(2), (std::vector<std::string>{"+/media/cdrom", "+/media/usb stick"}));
        EXPECT_LT(std::chrono::steady_clock::now() - written, std::chrono::milliseconds(2500));

        // Within one cycle every disconnection comes first; a table entry
        // unmounted again is a disconnection though it stays known.
        Mounts("/dev/sda1 / ext4 rw 0 0\n/dev/sdc1 /media/other vfat rw 0 0\n");
        EXPECT_EQ(recorder.Take(3), (std::vector<std::string>{"-/media/cdrom", "-/media/usb stick", "+/media/other"}));
        // A device or type changing under one mount point is no event.
        Mounts("/dev/sda1 / ext4 rw 0 0\n/dev/sdd1 /media/other ext2 rw 0 0\n");
        // Take(0) does not wait, so the pause has to give the watcher time to read the changed
        // list.
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        EXPECT_TRUE(recorder.Take(0).empty());
    }
    // The last connection gone, the watcher stops: what changes meanwhile is
    // part of the next watcher's silent baseline.
    EXPECT_EQ(osfsmonitor::Monitor::count, 0u);
    Mounts("/dev/sda1 / ext4 rw 0 0\n/dev/sde1 /media/while-away vfat rw 0 0\n");
    MonitorRecorder again;
    again.Connect();
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_TRUE(again.Take(0).empty());
    // The recorder lives to the end of the test, so it disconnects here for the count to be
    // checked.
    again.Disconnect();
    EXPECT_EQ(osfsmonitor::Monitor::count, 0u);
}

} // namespace
