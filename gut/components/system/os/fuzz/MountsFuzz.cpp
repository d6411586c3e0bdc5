// The kernel's mount list and the file-system table, any bytes each. Every
// mount read names a device by its path and lies at its mount point, with
// fields that a path can hold; a table entry never hides a mounted file
// system nor offers swap; and the mounts, written back as the kernel writes
// them, read back the same.
//
// Input: /proc/mounts, a zero byte, /etc/fstab.

#include "system/os/osfilesystem.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

using Os::FileSystem;
using testsupport::fuzz::Check;

namespace {

testsupport::TempDir& Root()
{
    static testsupport::TempDir* root = [] {
        auto* dir = new testsupport::TempDir;
        std::filesystem::create_directories(*dir / "proc");
        std::filesystem::create_directories(*dir / "etc");
        return dir;
    }();
    return *root;
}

void Write(std::string const& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A field as the kernel writes it: blanks, line breaks and backslashes as
// three octal digits after a backslash.
std::string Escape(qor::string<wchar_t> const& field)
{
    std::string out;
    for (wchar_t c : field) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\\') {
            char octal[5] = {'\\', char('0' + (byte >> 6)), char('0' + ((byte >> 3) & 7)), char('0' + (byte & 7)), 0};
            out += octal;
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    return out;
}

bool Sound(qor::string<wchar_t> const& field)
{
    return field.find(L'\0') == qor::string<wchar_t>::npos;
}

void CheckEntries(FileSystem::FsMap const& map)
{
    for (auto const& [mountPoint, info] : map) {
        Check(mountPoint == info.mountPoint, "an entry lies at its mount point");
        Check(!info.device.empty() && info.device[0] == L'/', "a device is named by its path");
        Check(Sound(info.device) && Sound(info.mountPoint) && Sound(info.type), "a field no path can hold");
        Check(info.active || info.type != L"swap", "swap offered as a file system");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::FuzzInput input(data, size);
    std::string_view const mounts = input.Part();
    std::string_view const table = input.Rest();
    testsupport::TempDir& root = Root();
    testsupport::ScopedRootPrefix prefix(root.Path());
    Write(root / "proc/mounts", mounts);
    Write(root / "etc/fstab", table);

    FileSystem::FsMap active;
    Check(FileSystem::GetActiveMounts(active), "the mount list reads");
    CheckEntries(active);
    for (auto const& entry : active)
        Check(entry.second.active, "a listed mount is active");
    FileSystem::FsMap all;
    Check(FileSystem::GetMounts(all), "both read");
    CheckEntries(all);
    for (auto const& [mountPoint, info] : active) {
        auto const found = all.find(mountPoint);
        Check(found != all.end() && found->second.active && found->second.device == info.device &&
                  found->second.type == info.type,
              "a table entry hides a mounted file system");
    }

    // Written back as the kernel writes them, the mounts read the same; the
    // type, which no file system spells with a blank, stands as it was read.
    std::string written;
    for (auto const& [mountPoint, info] : active)
        written +=
            Escape(info.device) + " " + Escape(mountPoint) + " " + qor::string<char>(info.type.c_str()) + " rw 0 0\n";
    Write(root / "proc/mounts", written);
    FileSystem::FsMap again;
    Check(FileSystem::GetActiveMounts(again), "the list written back reads");
    Check(again.size() == active.size(), "the list written back has every mount");
    for (auto const& [mountPoint, info] : active) {
        auto const found = again.find(mountPoint);
        Check(found != again.end() && found->second.device == info.device && found->second.type == info.type,
              "a mount written back reads the same");
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    std::string const mounts = "sysfs /sys sysfs rw,nosuid,nodev,noexec,relatime 0 0\n"
                               "/dev/sda1 / ext4 rw,relatime 0 0\n"
                               "/dev/sdb1 /media/usb\\040stick vfat rw,relatime 0 0\n"
                               "//server/share /mnt/net cifs rw 0 0\n"
                               "/dev/sr0 /media/cd\\134rom iso9660 ro 0 0\n";
    std::string const table = "# <file system> <mount point> <type> <options> <dump> <pass>\n"
                              "UUID=1234 / ext4 errors=remount-ro 0 1\n"
                              "/dev/sda2 none swap sw 0 0\n"
                              "/dev/sdb1\t/media/usb\\040stick\tvfat\tnoauto,user 0 0\n"
                              "/dev/sdc1 /media/card auto noauto 0 0\n";
    std::string both = mounts;
    both.push_back('\0');
    both += table;
    seeds.Add("mounts-and-table", both);
}
