#pragma once

// What the foundation needs from the layers above it. The foundation owns
// these pointers and the operating-system layer fills them when the library
// loads, before any other initialiser of the library runs, so the foundation
// calls them without testing. Only application_name stays null until an
// application object's library fills it.

#include "system/qorlib/string.h"

#include <cstddef>
#include <cstdint>

namespace qor {

// Files by handle, as the operating-system layer opens them.
using file_handle = std::int32_t;
inline constexpr file_handle file_invalid_handle = -1;
// Positions and lengths travel as 64-bit values.
using file_offset = long long;
// Modes of opening; a created file gets the bits 0770 under the umask.
enum file_mode : unsigned int {
    mode_read = 0,       // an existing file, read only
    mode_write = 1,      // write only; created if missing, truncated
    mode_read_write = 2, // an existing file, read and write
    mode_create = 3,     // read and write; created if missing, truncated
};

namespace hooks {

inline constexpr unsigned int max_frames = 32;

// The calling thread's return addresses, frame 0 being the capture routine
// itself; answers how many were taken.
extern unsigned int (*call_stack)(void* (&frames)[max_frames]);
// One line per frame from `first` to `count` - 1, at most `limit` (0: all).
extern qor::string<char> (*call_stack_text)(void* const (&frames)[max_frames], unsigned int count, unsigned int first,
                                            unsigned int limit);
extern qor::string<wchar_t> (*thread_name)();
// The system's millisecond time stamp: the wall clock cut to 32 bits.
extern std::uint32_t (*millisecond_clock)();
// The application's name; false while no application object exists.
extern bool (*application_name)(qor::string<wchar_t>& name);

// User feedback. The error hook answers the button chosen. A fatal error is
// shown just before the process aborts; from then on the application's
// messages are held back. The assertion question answers 0 to abort, 1 to
// debug, 2 to ignore.
extern int (*error)(wchar_t const* message, wchar_t const* caption);
extern void (*alert)(wchar_t const* message, wchar_t const* caption);
extern void (*fatal_error)(wchar_t const* message, wchar_t const* caption);
extern int (*ask_assertion)(wchar_t const* message);

// Files: one system call each. Read and write answer the count, the all-ones
// count on failure; seek answers the new position and size the length (the
// position kept), -1 on failure; seek's origin is 0 the start, 1 the current
// position, 2 the end.
extern file_handle (*file_open)(wchar_t const* path, unsigned int mode);
extern bool (*file_close)(file_handle handle);
extern std::size_t (*file_read)(void* buffer, std::size_t size, file_handle handle);
extern std::size_t (*file_write)(void const* buffer, std::size_t size, file_handle handle);
extern file_offset (*file_seek)(file_handle handle, file_offset offset, int origin);
extern file_offset (*file_size)(file_handle handle);
// Forces the file's data to the device.
extern bool (*file_flush)(file_handle handle);
// Paces a large file's writes that its writer syncs at the end: the bytes
// from `from` to `to` were just written. False when writing them out
// failed, which the writer's own sync may then no longer report.
extern bool (*file_write_behind)(file_handle handle, file_offset from, file_offset to);

} // namespace hooks

} // namespace qor
