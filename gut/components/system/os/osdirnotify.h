#pragma once

#include <cstdint>

namespace Os {

// Change notification: entries created, deleted or renamed in the watched
// directory itself. Wide paths are turned into the locale's multibyte form;
// a path that cannot be converted cannot be watched.

using notify_handle = int32_t;
inline constexpr notify_handle notify_invalid_handle = -1;

notify_handle directory_notify_open(char const* path);
notify_handle directory_notify_open(wchar_t const* path);
// Whether the directory changed since the last test; the test clears the mark.
bool directory_is_changed(notify_handle handle);
void directory_notify_close(notify_handle handle);

} // namespace Os

// Prepares the process for change notification; called once at start-up.
bool directory_notify_init();
