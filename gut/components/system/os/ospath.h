#pragma once

#include "system/qorlib/string.h"

namespace Os {

// Path texts, taken apart and put together without touching the file system.
// "/" and "\\" both separate path components when a path is taken apart;
// joining inserts "/".
qor::string<wchar_t> get_pathname(wchar_t const* path, bool ignore_trailing);
qor::string<wchar_t> get_filename(wchar_t const* path, bool strip_trailing);
qor::string<wchar_t> make_path(wchar_t const* directory, wchar_t const* name);
void split_filetype(wchar_t const* path, qor::string<wchar_t>& name, qor::string<wchar_t>& type);

} // namespace Os
