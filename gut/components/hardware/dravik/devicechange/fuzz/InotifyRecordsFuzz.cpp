// One read of an inotify descriptor, walked by the length fields of its
// records: the walk stays inside the bytes read, whatever the lengths say.
// The seeds are what the kernel itself wrote for changes of a directory.

#include "hardware/dravik/devicechange/linux/InotifyRecords.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/TempDir.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

using testsupport::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // A copy of exactly the input's size, so that a read past it is seen.
    std::vector<std::uint8_t> const buffer(data, data + size);
    // The watch asked about is that of the first record, so that the walk
    // counts records as often as it skips them.
    int watch = 1;
    if (size >= sizeof watch)
        std::memcpy(&watch, data, sizeof watch);
    Hardware::InotifySummary const summary = Hardware::ReadInotifyRecords(buffer.data(), buffer.size(), watch);
    Check(!summary.watchLost || summary.changed, "a lost watch asks for no rescan");
    return 0;
}

namespace {

// What the kernel delivers in one read for the given changes of a directory.
std::vector<std::uint8_t> KernelRead(void (*changes)(std::string const& directory), std::uint32_t mask)
{
    testsupport::TempDir directory;
    int const notify = inotify_init1(IN_NONBLOCK);
    if (notify < 0)
        return {};
    std::vector<std::uint8_t> bytes;
    if (inotify_add_watch(notify, directory.Path().c_str(), mask) >= 0) {
        changes(directory.Path());
        std::uint8_t buffer[1600];
        ssize_t const n = ::read(notify, buffer, sizeof buffer);
        if (n > 0)
            bytes.assign(buffer, buffer + n);
    }
    ::close(notify);
    return bytes;
}

void CreateAndDelete(std::string const& directory)
{
    for (char const* name : {"umdmx0", "umplayback12", "unrelated.txt"}) {
        std::string const path = directory + "/" + name;
        ::close(::creat(path.c_str(), 0600));
        ::unlink(path.c_str());
    }
}

void RemoveDirectory(std::string const& directory)
{
    ::rmdir(directory.c_str());
}

} // namespace

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("created-and-deleted", KernelRead(&CreateAndDelete, IN_CREATE | IN_DELETE));
    seeds.Add("watch-ended", KernelRead(&RemoveDirectory, IN_CREATE | IN_DELETE | IN_DELETE_SELF));
}
