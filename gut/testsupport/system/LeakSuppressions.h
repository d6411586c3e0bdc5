#pragma once

namespace testsupport {

// LeakSanitizer's suppressions for the blocks that Debian's own libraries
// lose and no code of ours holds; the test and fuzz programs hand them to
// the sanitizer at its start (__lsan_default_suppressions).
char const* LeakSuppressions();

} // namespace testsupport
