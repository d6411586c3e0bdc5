#pragma once

#include "system/qorlib/exception.h"
#include "system/qorlib/hooks.h"
#include "system/qorlib/string.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

namespace osfsmonitor {
class Monitor;
}

namespace Os {

namespace Log {
class Context;
}

// The thin layer over the file system: files by handle, directory listings
// and trees. Wide paths are turned into the locale's multibyte form before
// the system call; a path that cannot be converted makes the operation fail.
// Path texts are in os/ospath.h, change notification in os/osdirnotify.h,
// mounting in os/osvolume.h.

// The handles, offsets and modes are the foundation's, whose file streams
// reach these functions through its hooks.
using qor::file_handle;
using qor::file_invalid_handle;
using qor::file_mode;
using qor::file_offset;
using enum qor::file_mode;

// Origins of file_seek: 0 the start, 1 the current position, 2 the end.
extern int const os_origin_lookup[3];

enum entry_type : int32_t {
    entry_unknown = 0,
    entry_file = 1,
    entry_directory = 2, // "." and ".." included
    entry_link = 3,      // the link itself, never followed
    entry_pipe = 4,
    entry_socket = 5,
    entry_block_device = 6,
    entry_char_device = 7,
};

// The cursor of a directory listing.
struct directory_entry {
    qor::string<wchar_t> name; // the current entry, without directory
    qor::string<wchar_t> path; // the listed directory as given, then "/"
    int32_t type = entry_unknown;
};

// The "FileSystem" context under "Os".
Log::Context const& FileSystemLogContext();

// Files. Read and write make one system call each and report the count;
// a failure gives the all-ones count and an Error line.
file_handle file_open(char const* path, unsigned int mode);
file_handle file_open(wchar_t const* path, unsigned int mode);
bool file_close(file_handle handle);
size_t file_read(void* buffer, size_t size, file_handle handle);
size_t file_write(void const* buffer, size_t size, file_handle handle);
// The new position, or -1.
file_offset file_seek(file_handle handle, file_offset offset, int origin);
// The length, the position kept; -1 (after logging the error) when unknown.
file_offset file_size(file_handle handle);
// Forces the file's data to the device.
bool file_flush(file_handle handle);
// Files from this size up are large to file_write_behind and HeldFile.
constexpr file_offset large_file_size = file_offset{4} << 20;
// For a file that its writer syncs once written: once the bytes from `from`
// to `to` make it large, every stretch of 256 KiB they completed (all that
// came before too, the first time) is written to the device and waited for,
// so that a small file's sync beside it queues behind one stretch, not the
// whole file. It only paces: the writer's sync still makes the data durable.
// False when a stretch failed: its wait took the error, which the writer's
// own sync of the same open file no longer sees.
[[nodiscard]] bool file_write_behind(file_handle handle, file_offset from, file_offset to);
// A large regular file held open across the removal or replacement of its
// name. Freeing a large file's blocks at once makes the file system's next
// commit, which every small file's sync beside it waits for, free (and on a
// disk mounted with discard, trim) all of them; Release gives them back in
// stretches instead, each synced. Opening it changes nothing stored.
class HeldFile {
public:
    HeldFile() = default;
    // Holds the file at `path` when it is a large regular file, nothing otherwise.
    explicit HeldFile(char const* path);
    explicit HeldFile(wchar_t const* path);
    // Closes it, giving nothing back.
    ~HeldFile();
    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;

    // Only once the file's removal is durable or nothing reads what it
    // holds: shrinks it to nothing in stretches of 256 KiB, each synced, and
    // closes it. A file that still has a name is closed untouched.
    void Release();

private:
    int m_fd = -1;
};
// Locking is not supported: always false.
bool file_lock(file_handle handle, unsigned int, unsigned int, unsigned int);
// Sets the times of an existing file to now; never creates it.
bool file_touch(wchar_t const* path);
// A regular file, or with the flag also a directory; links are followed.
bool file_exists(wchar_t const* path, bool directories_too);
bool file_exists(char const* path, bool directories_too);
bool is_directory(wchar_t const* path);
bool is_directory(char const* path);
// Removes a file or a link, never a directory.
bool file_delete(wchar_t const* path);
bool file_delete(char const* path);
// Replaces the destination with a copy of the regular file at the source;
// the old destination stays whole when the copy fails.
bool copy_file(wchar_t const* destination, wchar_t const* source);
// Copies a directory tree as a recursive copy does: into the destination
// when it does not exist, else inside it under the source's last name. Links
// inside the tree are copied as links, never followed.
bool fast_directory_copy(wchar_t const* destination, wchar_t const* source);

// The first free name "zub_temp_<n>" (n from 1) in the directory, claimed by
// creating an empty file there exclusively, so two callers never get the
// same name. Empty when no name can be created.
qor::string<wchar_t> make_unique_pathname(wchar_t const* directory);
// A file made as make_unique_pathname makes one, beside the file at the path
// and with its mode, to be written and renamed over it once whole, so that
// the path never holds a part of it. Empty when the file at the path is no
// regular file with one name and the new file's owner, which a rename would
// change in more than its contents, or when no name can be made.
qor::string<wchar_t> make_replacement_pathname(wchar_t const* path);
// Puts the source in the destination's place in one step.
bool file_rename(wchar_t const* source, wchar_t const* destination);

// Directories. A directory handle holds the open listing; -1 is invalid.
long directory_first(wchar_t const* path, directory_entry& entry);
bool directory_next(long handle, directory_entry& entry);
bool directory_close(long handle);
bool directory_make_top(wchar_t const* path, bool exclusive);
// Creates the directory and its missing parents.
bool directory_make(wchar_t const* path, bool report, bool exclusive);
// Copies the contents of the source directory into the destination. The
// three pointers share a progress display with an enclosing operation; with a
// null handle the call opens and completes a display of its own.
bool directory_copy(wchar_t const* destination, wchar_t const* source, bool recursive, bool report,
                    unsigned int* position, unsigned int* total, unsigned int* handle);
// Removes a whole tree; links are removed, never followed.
bool directory_delete(wchar_t const* path, bool recursive, exception_action action);
// True when something is at the path and the caller must not write there;
// false when the path is free (after removing what was there, if the user
// agreed).
bool check_name_clash(wchar_t const* path, bool ask, wchar_t const* caption);

// One mountable file system of the machine, named by its mount point: a
// snapshot of its kind, device and mounted flag taken at construction, which
// only its own Mount(true) and Unmount(true, ...) change. What the machine
// mounts comes from the kernel's "/proc/mounts" and the table "/etc/fstab"
// (under the root prefix), a device's kind and label from udevadm.
class FileSystem {
public:
    enum Kind : std::int32_t {
        KindOther = 0,
        KindFloppy = 1,
        KindZip = 2,
        KindUsb = 3,
        KindOptical = 4,
        KindFixed = 5,
        KindNetwork = 6,
        KindMemory = 7,
    };

    // One mount: listed by the kernel (active) or only in the table.
    struct FsInfo {
        qor::string<wchar_t> device;
        qor::string<wchar_t> mountPoint;
        qor::string<wchar_t> type;
        bool active = false;
    };
    using FsMap = std::map<qor::string<wchar_t>, FsInfo>;
    // A device's properties as udev reports them.
    using DevInfoMap = std::map<qor::string<wchar_t>, qor::string<wchar_t>>;

    FileSystem() = default;
    explicit FileSystem(qor::string<wchar_t> const& mountPoint);

    Kind GetKind() const { return m_kind; }
    qor::string<wchar_t> const& GetMountPoint() const { return m_mountPoint; }
    qor::string<wchar_t> const& GetDevice() const { return m_device; }
    bool IsMounted() const { return m_mounted; }

    // With `wait` false the work runs on a detached thread on a copy, and the
    // answer is true at once.
    bool Mount(bool wait);
    // Ejects an optical or zip medium, else unmounts; the second argument has
    // no effect.
    bool Unmount(bool wait, bool);
    static unsigned int MountMain(void* copy);
    static unsigned int UnmountMain(void* copy);

    // The volume label, empty when there is none.
    qor::string<wchar_t> GetLabel() const;

    // Every known mount point, active or only in the table.
    static std::set<qor::string<wchar_t>> GetPaths();
    static void Sync();
    static int FSync(int fd);
    // The process-wide monitor, to whose signals clients connect.
    static osfsmonitor::Monitor* getObject();

    // The mounts the kernel lists whose device is a path; false when the
    // list cannot be read.
    static bool GetActiveMounts(FsMap& map);
    // The table's entries that are not mounted, beside the active ones.
    static bool GetInactiveMounts(FsMap& map);
    // Both; an unreadable table leaves the active mounts standing and true.
    static bool GetMounts(FsMap& map);
    static FsInfo GetFsInfo(qor::string<wchar_t> const& mountPoint);
    static DevInfoMap GetDevInfo(FsInfo const& info);
    static Kind GetFileSystemKind(FsInfo const& info);

private:
    Kind m_kind = KindOther;
    qor::string<wchar_t> m_mountPoint;
    qor::string<wchar_t> m_device;
    bool m_mounted = false;
};

} // namespace Os

// Removes the regular files of a tree and leaves its directories.
bool do_directory_delete(wchar_t const* path, bool recursive, exception_action action, unsigned int handle);
