#pragma once

#include "system/qorlib/string.h"

namespace Hardware {

// The system calls made on the CD drive's node: the machine's drive itself,
// or a drive that a test simulates behind the same calls. The requests are
// the Linux CD-ROM requests with their own structures.
class CdDrive {
public:
    virtual ~CdDrive() = default;

    // As open(2): a descriptor, or -1 with errno set.
    virtual int Open(char const* path, int flags) = 0;
    // As close(2).
    virtual int Close(int descriptor) = 0;
    // As ioctl(2): the request's result, or -1 with errno set.
    virtual int Request(int descriptor, unsigned long request, void* argument) = 0;

    // The machine's drive.
    static CdDrive& System();
};

// "/dev/cdrom" under the root prefix.
qor::string<char> CdDrivePath();

} // namespace Hardware
