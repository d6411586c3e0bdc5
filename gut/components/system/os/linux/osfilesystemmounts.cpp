// Mountable file systems: the kernel's mount list and the file-system table,
// device properties from udev, and mounting, ejecting and unmounting with
// the system's tools and the layer's mounter.

#include "system/os/osfilesystem.h"

#include "system/os/oserror.h"
#include "system/os/osfsmonitor.h"
#include "system/os/oslog.h"
#include "system/os/osmounter.h"
#include "system/os/osprogramrunner.h"
#include "system/os/osrootprefix.h"
#include "system/os/osthread.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

namespace Os {

namespace {

// Turns each byte into one wide character without decoding. Going through unsigned char keeps a
// byte such as 0xC3 at 0xC3; with a signed char it would become a negative value.
qor::string<wchar_t> Widen(std::string const& bytes)
{
    qor::string<wchar_t> wide;
    wide.reserve(bytes.size());
    for (char c : bytes)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

std::string Narrow(qor::string<wchar_t> const& wide)
{
    return qor::string<char>(wide.c_str());
}

// The kernel writes a blank, a tab, a line break and a backslash inside a
// field as three octal digits after a backslash; the table takes the same.
std::string Unescape(std::string const& field)
{
    // "\040" becomes 0 * 64 + 4 * 8 + 0 = 32, a blank. The first digit goes no higher than 3, so
    // the result fits one byte. A backslash without three such digits after it is kept as it
    // stands.
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.push_back(
                static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            // Skips the three digits; the loop's own step passes the backslash.
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// The first three blank-separated fields of a line; false when it has fewer.
bool SplitMountLine(std::string const& line, std::string& device, std::string& mountPoint, std::string& type)
{
    std::string* fields[3] = {&device, &mountPoint, &type};
    std::size_t pos = 0;
    for (std::string* field : fields) {
        // After a field that ends the line, pos is npos; a search from there finds nothing, so a
        // line with too few fields returns false.
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string::npos)
            return false;
        std::size_t const end = line.find_first_of(" \t", pos);
        *field = line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end;
    }
    return true;
}

// Reads one mount file into the map; false when it cannot be opened.
bool ReadMountFile(char const* fixedPath, FileSystem::FsMap& map, bool active)
{
    std::ifstream in(SystemPath(fixedPath).c_str());
    if (!in) {
        OS_LOG(FileSystemLogContext(), Log::Error, "Cannot open " << fixedPath << " for reading");
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        std::string device, mountPoint, type;
        // The fields are split before they are unescaped; the other way round, a blank inside a
        // mount point would cut it in two.
        if (!SplitMountLine(line, device, mountPoint, type))
            continue;
        // Comments, swap and devices named by label or identifier are no
        // file systems to offer.
        if (device.empty() || device[0] != '/' || (!active && type == "swap"))
            continue;
        device = Unescape(device);
        mountPoint = Unescape(mountPoint);
        // No path holds a zero byte: a field with one, as it stands or
        // escaped, names none, and would be cut short where it is handed on.
        auto const holdsZero = [](std::string const& field) { return field.find('\0') != std::string::npos; };
        if (holdsZero(device) || holdsZero(mountPoint) || holdsZero(type))
            continue;
        FileSystem::FsInfo info{Widen(device), Widen(mountPoint), Widen(type), active};
        // The mount point is the key. An entry from the table does not displace one that is
        // mounted, which requires the kernel's list to be read into the map first. Otherwise the
        // later line wins, as a later mount covers an earlier one at the same place.
        auto found = map.find(info.mountPoint);
        if (found != map.end() && !active && found->second.active)
            continue;
        OS_LOG(FileSystemLogContext(), Log::Debug,
               (active ? "Found active mount: " : "Found inactive mount: ")
                   << Narrow(info.mountPoint).c_str() << ", " << Narrow(info.device).c_str() << ", "
                   << Narrow(info.type).c_str());
        map[info.mountPoint] = info;
    }
    return true;
}

// True means that the program really ran, whatever its exit status; the caller judges status
// itself. On false, output and error are left unchanged.
bool Capture(char const* program, ProgramRunner::Arguments const& arguments, int& status, std::string& output,
             std::string& error)
{
    qor::text_base<char> out(127, 0);
    qor::text_base<char> err(127, 0);
    bool executed = false;
    if (!ProgramRunner::Capture(program, arguments, status, out, err, {}, &executed) || !executed)
        return false;
    output.assign(out.c_str(), out.length());
    error.assign(err.c_str(), err.length());
    return true;
}

// Runs udevadm for one device; false when it did not answer with status 0.
bool QueryUdev(std::string const& device, bool& forked, std::string& output, std::string& error)
{
    // forked tells a udevadm that could not be run from one that ran but does not know the device.
    // GetDevInfo gives up on the first and tries again on the second.
    int status = 0;
    forked = Capture("udevadm", {"info", "--name", device.c_str(), "--query", "env"}, status, output, error);
    return forked && status == 0;
}

qor::string<wchar_t> Property(FileSystem::DevInfoMap const& map, wchar_t const* name)
{
    auto found = map.find(name);
    // A missing property reads as empty, so callers can compare it without a separate test.
    return found == map.end() ? qor::string<wchar_t>() : found->second;
}

} // namespace

bool FileSystem::GetActiveMounts(FsMap& map)
{
    return ReadMountFile("/proc/mounts", map, true);
}

bool FileSystem::GetInactiveMounts(FsMap& map)
{
    return ReadMountFile("/etc/fstab", map, false);
}

bool FileSystem::GetMounts(FsMap& map)
{
    // The mounted file systems come first, so that ReadMountFile can keep them when the table
    // names the same mount point.
    if (!GetActiveMounts(map))
        return false;
    // A table that cannot be read hides no mounted file system.
    GetInactiveMounts(map);
    return true;
}

FileSystem::FsInfo FileSystem::GetFsInfo(qor::string<wchar_t> const& mountPoint)
{
    FsMap map;
    if (GetMounts(map)) {
        auto found = map.find(mountPoint);
        if (found != map.end())
            return found->second;
    }
    // An unknown mount point gives an empty record; the constructor recognises it by its empty
    // device and type.
    return FsInfo{};
}

FileSystem::DevInfoMap FileSystem::GetDevInfo(FsInfo const& info)
{
    std::string device = Narrow(info.device);
    std::string output, error;
    bool forked = false;
    bool answered = QueryUdev(device, forked, output, error);
    if (!forked) {
        OS_LOG(FileSystemLogContext(), Log::Error, "Cannot fork udevadm");
        return {};
    }
    // A partition udev does not know: the whole disk's properties serve.
    if (!answered && !device.empty() && std::isdigit(static_cast<unsigned char>(device.back()))) {
        device.pop_back();
        answered = QueryUdev(device, forked, output, error);
    }
    if (!answered) {
        OS_LOG(FileSystemLogContext(), Log::Debug,
               "Cannot retrieve udev info for device " << device.c_str() << ": " << error.c_str());
        return {};
    }
    DevInfoMap map;
    std::size_t start = 0;
    // Each line has the form NAME=value and counts only when a line break ends it. Lines without
    // an equals sign or with nothing after it are skipped, so an empty property looks the same as
    // a missing one.
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string const line = output.substr(start, end - start);
        std::size_t const equals = line.find('=');
        if (equals == std::string::npos || equals + 1 == line.size())
            continue;
        // Names are cut to 31 characters and values to 255, so a name passed to Property must not
        // be longer than 31.
        map[Widen(line.substr(0, std::min<std::size_t>(equals, 31)))] = Widen(line.substr(equals + 1, 255));
    }
    return map;
}

// Goes from the cheapest and surest sign to the weakest. The file-system type settles network,
// optical and memory file systems without running udevadm, and the device's properties are asked
// for only after that.
FileSystem::Kind FileSystem::GetFileSystemKind(FsInfo const& info)
{
    if (info.type == L"cifs" || info.type == L"nfs")
        return KindNetwork;
    if (info.type == L"udf" || info.type == L"iso9660")
        return KindOptical;
    if (info.type == L"ramfs" || info.type == L"tmpfs")
        return KindMemory;
    DevInfoMap const properties = GetDevInfo(info);
    // The bus is tested before the type, since a USB disk also reports the type "disk" and would
    // otherwise pass for a fixed one.
    if (Property(properties, L"ID_BUS") == L"usb")
        return KindUsb;
    // rfind with position 0 looks at the start of the text only, so this tests for a prefix.
    if (Property(properties, L"ID_VENDOR") == L"IOMEGA" && Property(properties, L"ID_MODEL").rfind(L"ZIP_", 0) == 0)
        return KindZip;
    qor::string<wchar_t> const type = Property(properties, L"ID_TYPE");
    if (type == L"floppy")
        return KindFloppy;
    if (type == L"cd")
        return KindOptical;
    if (type == L"disk")
        return KindFixed;
    // A last resort for devices whose bus and type did not settle the matter: the connection path
    // may still show a USB port.
    if (Property(properties, L"ID_PATH").find(L"-usb-") != qor::string<wchar_t>::npos)
        return KindUsb;
    return KindOther;
}

// Takes a snapshot: device, kind and mounted state are read once. Of these, Mount and Unmount
// update just the mounted state, and in this object only, so a mount made elsewhere later goes
// unnoticed. An unknown mount point becomes KindOther without a udev query.
FileSystem::FileSystem(qor::string<wchar_t> const& mountPoint) : m_mountPoint(mountPoint)
{
    FsInfo const info = GetFsInfo(mountPoint);
    m_device = info.device;
    m_kind = info.device.empty() && info.type.empty() ? KindOther : GetFileSystemKind(info);
    m_mounted = info.active;
}

// With wait, returns whether the file system is mounted. Without it, true means only that a thread
// was started; its result goes to the log, and m_mounted of this object does not change.
bool FileSystem::Mount(bool wait)
{
    if (m_mounted)
        return true;
    if (!wait) {
        // The thread works on a copy of its own, because this object may be gone before the thread
        // runs. MountMain deletes the copy.
        Thread thread(&MountMain, new FileSystem(*this), "FileSystemMount", Thread::PriorityLowest,
                      Thread::DefaultSlice, 16384);
        thread.Detach();
        return true;
    }
    std::string const device = Narrow(m_device);
    OS_LOG(FileSystemLogContext(), Log::Debug, "Mounting " << device.c_str() << " filesystem");
    int status = 0;
    std::string output, error;
    // Given the device alone, mount takes the mount point and the options from the file-system
    // table.
    if (!Capture("mount", {device.c_str()}, status, output, error)) {
        OS_LOG(FileSystemLogContext(), Log::Error, "Cannot fork mount");
        return false;
    }
    // The exit status alone does not tell a real failure from a device that is mounted already, so
    // the error text is searched. The second case is the state that was asked for and counts as
    // success.
    if (status == 0) {
        OS_LOG(FileSystemLogContext(), Log::Debug, "Mount of device " << device.c_str() << " successful");
    } else if (error.find("already mounted") != std::string::npos) {
        OS_LOG(FileSystemLogContext(), Log::Debug, "Device " << device.c_str() << " already mounted");
    } else {
        OS_LOG(FileSystemLogContext(), Log::Error, "Cannot mount device " << device.c_str() << ": " << error.c_str());
        return false;
    }
    m_mounted = true;
    return true;
}

// Tries up to three ways in turn: ejecting for removable media, detaching by device, then
// unmounting by mount point. The second argument is ignored. Without wait, true means only that a
// thread was started, as in Mount.
bool FileSystem::Unmount(bool wait, bool)
{
    if (!wait) {
        Thread thread(&UnmountMain, new FileSystem(*this), "FileSystemUnmount", Thread::PriorityLowest,
                      Thread::DefaultSlice, 16384);
        thread.Detach();
        return true;
    }
    std::string const device = Narrow(m_device);
    // Comes before the test of m_mounted, so a disc that is not mounted is still ejected. When
    // ejecting fails, the plain unmount below gets its turn.
    if (m_kind == KindOptical || m_kind == KindZip) {
        OS_LOG(FileSystemLogContext(), Log::Debug, "Ejecting " << device.c_str() << " filesystem");
        int status = 0;
        std::string output, error;
        if (Capture("eject", {device.c_str()}, status, output, error)) {
            if (status == 0) {
                m_mounted = false;
                return true;
            }
            OS_LOG(FileSystemLogContext(), Log::Error,
                   "Eject of filesystem " << device.c_str() << " failed: " << error.c_str());
        }
    }
    if (!m_mounted)
        return true;
    OS_LOG(FileSystemLogContext(), Log::Debug, "Unmounting " << device.c_str() << " filesystem");
    Mounter& mounter = Mounter::Get();
    // MNT_DETACH takes the file system out of the tree at once, even while files on it are open;
    // the kernel finishes the unmount when the last use ends.
    if (mounter.Unmount(device.c_str(), MNT_DETACH) == 0) {
        m_mounted = false;
        return true;
    }
    std::string const mountPoint = Narrow(m_mountPoint);
    // The second attempt passes no flags, so a file system still in use makes it fail, and the
    // error goes to the log.
    if (int const error = mounter.Unmount(mountPoint.c_str(), 0); error != 0) {
        OS_LOG(FileSystemLogContext(), Log::Error,
               "Unmount of filesystem " << mountPoint.c_str() << " failed: " << get_err_string(error).c_str());
        return false;
    }
    m_mounted = false;
    return true;
}

unsigned int FileSystem::MountMain(void* copy)
{
    void* args = copy;
    Trap(!args);
    auto* fileSystem = static_cast<FileSystem*>(copy);
    // Passing true makes the call do the work in this thread; with false it would start yet
    // another thread.
    fileSystem->Mount(true);
    delete fileSystem;
    return 0;
}

unsigned int FileSystem::UnmountMain(void* copy)
{
    void* args = copy;
    Trap(!args);
    auto* fileSystem = static_cast<FileSystem*>(copy);
    // Waits for the work here for the same reason as MountMain, and likewise owns and deletes the
    // copy.
    fileSystem->Unmount(true, false);
    delete fileSystem;
    return 0;
}

qor::string<wchar_t> FileSystem::GetLabel() const
{
    // Reads the mount files and asks udev anew on each call, so a changed label is seen. No label,
    // or no answer from udev, gives an empty text.
    return Property(GetDevInfo(GetFsInfo(m_mountPoint)), L"ID_FS_LABEL");
}

// Lists the mount points of mounted file systems and of those that only stand in the table. The
// set is empty when the kernel's mount list cannot be read.
std::set<qor::string<wchar_t>> FileSystem::GetPaths()
{
    FsMap map;
    std::set<qor::string<wchar_t>> paths;
    if (!GetMounts(map))
        return paths;
    std::string text;
    for (auto const& [mountPoint, info] : map) {
        paths.insert(mountPoint);
        text += (text.empty() ? "" : ", ") + Narrow(mountPoint);
    }
    OS_LOG(FileSystemLogContext(), Log::Debug, "Paths found: " << text.c_str());
    return paths;
}

void FileSystem::Sync()
{
    OS_LOG(FileSystemLogContext(), Log::Debug, "Syncing filesystems");
    ::sync();
}

int FileSystem::FSync(int fd)
{
    OS_LOG(FileSystemLogContext(), Log::Debug, "Syncing file " << fd);
    // Returns 0, or -1 with the reason in errno.
    return ::fsync(fd);
}

osfsmonitor::Monitor* FileSystem::getObject()
{
    // Made on first use rather than at load, so that no thread is needed
    // before main; it lives until the process ends.
    static osfsmonitor::Monitor monitor;
    // The object belongs to this function, so callers must not delete it.
    return &monitor;
}

} // namespace Os
