/*
 * Works out the paths that the fan regulation opens. The root from the environment is meant for
 * `Locate`, which puts it before fixed sysfs paths and chooses between two chip directories. The
 * choice is made once per call and the result holds plain strings, so no file stays open.
 */
#include "programs/fanmon/FanFiles.h"

#include <dirent.h>

#include <cstdlib>

namespace {

constexpr char RootVariable[] = "FANMON_ROOT";
constexpr char Core1Path[] = "/sys/devices/platform/coretemp.0/temp1_input";
constexpr char Core2Path[] = "/sys/devices/platform/coretemp.1/temp1_input";
constexpr char ChipDirectory[] = "/sys/devices/platform/w83627ehf.2560/";
constexpr char FallbackChipDirectory[] = "/sys/devices/platform/w83627ehf.656/";

// "/" adds nothing; "/tmp/t/" and "/tmp/t" are the same root.
std::string UnderRoot(std::string root, char const* path)
{
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root + path;
}

bool OpensAsDirectory(std::string const& path)
{
    DIR* const directory = ::opendir(path.c_str());
    if (!directory)
        return false;
    ::closedir(directory);
    return true;
}

FanFiles::Fan FanIn(std::string const& directory, char const* input, char const* pwm)
{
    std::string const output = directory + pwm;
    // "pwm3" gives both pwm3 and pwm3_enable in the same directory.
    return {directory + input, output, output + "_enable"};
}

} // namespace

std::string FanFiles::RootFromEnvironment()
{
    char const* const root = std::getenv(RootVariable);
    return root && *root ? root : "/";
}

FanFiles FanFiles::Locate(std::string const& root)
{
    FanFiles files;
    files.core1 = UnderRoot(root, Core1Path);
    files.core2 = UnderRoot(root, Core2Path);
    files.directory = UnderRoot(root, ChipDirectory);
    // The fallback is taken without a check of its own, so when neither directory opens the paths
    // still name it and opening them fails later.
    if (!OpensAsDirectory(files.directory))
        files.directory = UnderRoot(root, FallbackChipDirectory);
    files.front = FanIn(files.directory, "fan3_input", "pwm3");
    files.middle = FanIn(files.directory, "fan1_input", "pwm1");
    files.back = FanIn(files.directory, "fan2_input", "pwm2");
    return files;
}
