/*
 * Turns a request target into a real path under one directory, and derives the content type and
 * entity tag a reply describes the file with. RealDirectory comes first: ResolveStaticPath
 * compares real paths with its result, and a directory still named through a link would match none
 * of them. Nothing is kept between calls.
 */
#include "web/webZub/files/static_path.h"

#include <climits>
#include <cstdlib>
#include <strings.h>

namespace webZub {

std::string RealDirectory(std::string const& directory)
{
    char real[PATH_MAX];
    return ::realpath(directory.c_str(), real) ? std::string(real) : std::string();
}

StaticPath ResolveStaticPath(std::string const& realDirectory, QByteArray const& target)
{
    StaticPath resolved;
    // Set before the checks, so that each early return is a refusal with an empty path.
    resolved.failure = "not found";
    // A NUL would end the name early and serve another file than the one asked for.
    if (realDirectory.empty() || target.contains('\0'))
        return resolved;
    std::string const wanted = realDirectory + "/" + target.toStdString();
    char real[PATH_MAX];
    if (wanted.size() >= PATH_MAX || !::realpath(wanted.c_str(), real))
        return resolved;
    // The comparison below includes the slash: under /srv/www, /srv/www/a.css passes and
    // /srv/www-old/a.css does not.
    std::string const path(real);
    // The directory itself is no file, and "/" is answered as one that will not open.
    bool const inside = path == realDirectory || (path.size() > realDirectory.size() + 1 &&
                                                  path.compare(0, realDirectory.size() + 1, realDirectory + "/") == 0);
    if (!inside)
        return resolved;
    resolved.path = path;
    resolved.failure = nullptr;
    return resolved;
}

char const* ContentTypeOf(std::string const& path)
{
    static struct {
        char const* suffix;
        char const* type;
    } const types[] = {
        {".png", "image/png"},
        {".gif", "image/gif"},
        {".css", "text/css; charset=UTF-8"},
        {".html", "text/html; charset=UTF-8"},
        {".js", "application/javascript"},
        {".xml", "text/xml"},
    };
    for (auto const& [suffix, type] : types) {
        std::size_t const length = std::char_traits<char>::length(suffix);
        if (path.size() >= length && ::strcasecmp(path.c_str() + path.size() - length, suffix) == 0)
            return type;
    }
    return nullptr;
}

QByteArray EntityTag(std::uint64_t size, std::int64_t modified)
{
    // Both numbers wrap at 32 bits, so a size of 4294967297 counts as 1. Size 1200 and time 90
    // give "1200-90", quotes included.
    return "\"" + QByteArray::number(static_cast<std::uint32_t>(size)) + "-" +
           QByteArray::number(static_cast<std::uint32_t>(modified)) + "\"";
}

} // namespace webZub
