// Mounting and unmounting volumes with the system's tools. The path is the
// tool's one argument; no command line is built from it.

#include "system/os/osvolume.h"

#include "system/os/osfilesystem.h"
#include "system/os/oslog.h"
#include "system/os/osprogramrunner.h"
#include "system/qorlib/crt_compat.h"

#include <memory>

namespace {

bool RunVolumeTool(char const* tool, char const* path)
{
    if (!path)
        return false;
    int code = 0;
    bool const exited = Os::ProgramRunner::Run(tool, {path}, code);
    // The raw wait status of a normal exit; -1 for a tool that never ran to its end.
    long const status = exited ? long(code) << 8 : -1;
    OS_LOG(Os::FileSystemLogContext(), Os::Log::Debug, tool << " " << path << " returned " << status);
    return status == 0;
}

bool RunVolumeTool(char const* tool, wchar_t const* path)
{
    std::unique_ptr<char[]> narrow(path ? _wcs_to_mbs_dup(path) : nullptr);
    return narrow && RunVolumeTool(tool, narrow.get());
}

} // namespace

bool do_mount_vol(char const* path)
{
    return RunVolumeTool("mount", path);
}

bool do_mount_vol(wchar_t const* path)
{
    return RunVolumeTool("mount", path);
}

bool do_unmount_vol(char const* path)
{
    return RunVolumeTool("umount", path);
}

bool do_unmount_vol(wchar_t const* path)
{
    return RunVolumeTool("umount", path);
}
