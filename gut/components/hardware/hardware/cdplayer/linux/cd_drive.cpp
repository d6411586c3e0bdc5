/*
 * Carries out the drive calls with the Linux system calls and builds the device path through the
 * root prefix.
 */
#include "hardware/hardware/cdplayer/cd_drive.h"

#include "system/os/osrootprefix.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>

namespace Hardware {

namespace {

class SystemCdDrive : public CdDrive {
public:
    int Open(char const* path, int flags) override
    {
        int descriptor;
        // A signal can interrupt the call before it has done anything; it is then repeated, and
        // other errors go to the caller with errno intact.
        do
            descriptor = ::open(path, flags | O_CLOEXEC);
        while (descriptor < 0 && errno == EINTR);
        return descriptor;
    }

    // Never repeated: Linux releases the descriptor even when close fails.
    int Close(int descriptor) override { return ::close(descriptor); }

    int Request(int descriptor, unsigned long request, void* argument) override
    {
        int result;
        // Repeated on EINTR alone, with the same argument structure.
        do
            result = ::ioctl(descriptor, request, argument);
        while (result < 0 && errno == EINTR);
        return result;
    }
};

} // namespace

CdDrive& CdDrive::System()
{
    static SystemCdDrive drive;
    return drive;
}

qor::string<char> CdDrivePath()
{
    return Os::SystemPath("/dev/cdrom");
}

} // namespace Hardware
