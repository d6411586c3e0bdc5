/*
 * Defines the function pointers through which the foundation calls the layer above. They start as
 * null by constant initialisation, which happens before any initialiser runs, so a value filled in
 * at load is not overwritten afterwards. Calling one before it is filled is a call through null.
 */
#include "system/qorlib/hooks.h"

namespace qor::hooks {

unsigned int (*call_stack)(void* (&frames)[max_frames]) = nullptr;
qor::string<char> (*call_stack_text)(void* const (&frames)[max_frames], unsigned int count, unsigned int first,
                                     unsigned int limit) = nullptr;
qor::string<wchar_t> (*thread_name)() = nullptr;
std::uint32_t (*millisecond_clock)() = nullptr;
// May still be null when an error is reported, so callers test the pointer first and then the
// answer.
bool (*application_name)(qor::string<wchar_t>& name) = nullptr;

int (*error)(wchar_t const* message, wchar_t const* caption) = nullptr;
void (*alert)(wchar_t const* message, wchar_t const* caption) = nullptr;
void (*fatal_error)(wchar_t const* message, wchar_t const* caption) = nullptr;
int (*ask_assertion)(wchar_t const* message) = nullptr;

file_handle (*file_open)(wchar_t const* path, unsigned int mode) = nullptr;
bool (*file_close)(file_handle handle) = nullptr;
std::size_t (*file_read)(void* buffer, std::size_t size, file_handle handle) = nullptr;
std::size_t (*file_write)(void const* buffer, std::size_t size, file_handle handle) = nullptr;
file_offset (*file_seek)(file_handle handle, file_offset offset, int origin) = nullptr;
file_offset (*file_size)(file_handle handle) = nullptr;
bool (*file_flush)(file_handle handle) = nullptr;
bool (*file_write_behind)(file_handle handle, file_offset from, file_offset to) = nullptr;

} // namespace qor::hooks
