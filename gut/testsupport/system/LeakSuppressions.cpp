#include "testsupport/system/LeakSuppressions.h"

namespace testsupport {

char const* LeakSuppressions()
{
    // x265 3.5 loses one 1,168-byte block for every encoder opened and closed
    // through FFmpeg: the bare encoder's open and close alone shows it.
    return "leak:libx265.so\n";
}

} // namespace testsupport
