// Path texts: taking paths apart and joining them, without touching the file system.

#include "system/os/ospath.h"

#include <cwchar>

namespace {

bool IsSeparator(wchar_t c)
{
    return c == L'/' || c == L'\\';
}

} // namespace

qor::string<wchar_t> Os::get_pathname(wchar_t const* path, bool ignore_trailing)
{
    if (!path)
        return {};
    size_t length = std::wcslen(path);
    if (ignore_trailing && length > 0 && IsSeparator(path[length - 1]))
        --length;
    size_t last = length;
    for (size_t i = 0; i < length; ++i)
        if (IsSeparator(path[i]))
            last = i;
    // The root is never returned: "/a" and "//a" have no parent part.
    if (last == length || last == 0 || (last == 1 && IsSeparator(path[0])))
        return {};
    return qor::string<wchar_t>(path, last);
}

qor::string<wchar_t> Os::get_filename(wchar_t const* path, bool strip_trailing)
{
    if (!path)
        return {};
    size_t length = std::wcslen(path);
    if (strip_trailing && length > 0 && IsSeparator(path[length - 1]))
        --length;
    size_t begin = 0;
    for (size_t i = 0; i < length; ++i)
        if (IsSeparator(path[i]))
            begin = i + 1;
    return qor::string<wchar_t>(path + begin, length - begin);
}

qor::string<wchar_t> Os::make_path(wchar_t const* directory, wchar_t const* name)
{
    qor::string<wchar_t> result;
    if (directory && *directory) {
        result = directory;
        if (!IsSeparator(result.back()))
            result += L'/';
    }
    if (name)
        result += name;
    return result;
}

void Os::split_filetype(wchar_t const* path, qor::string<wchar_t>& name, qor::string<wchar_t>& type)
{
    name.clear();
    type.clear();
    if (!path || !*path)
        return;
    wchar_t const* dot = std::wcsrchr(path, L'.');
    if (!dot) {
        name = path;
        return;
    }
    name.assign(path, static_cast<size_t>(dot - path));
    type = dot + 1;
}
