#pragma once

#include <QByteArray>

#include <cstdint>
#include <string>

namespace webZub {

// Where a request target leads under the remote's directory: the real path,
// symbolic links followed, or why nothing is served.
struct StaticPath {
    std::string path;
    // Null when the path is served; else the failure text of the reply.
    char const* failure = nullptr;
};

// The directory's real path, or empty when it has none.
std::string RealDirectory(std::string const& directory);

// The directory, "/" and the target as received (no percent-decoding, a
// query part kept in the name), resolved: "not found" for a NUL, for a path
// that does not exist and for one whose real path leaves the directory.
StaticPath ResolveStaticPath(std::string const& realDirectory, QByteArray const& target);

// The content type of a file by its suffix, letter case aside; null for
// suffixes the remote has none for.
char const* ContentTypeOf(std::string const& path);

// A quote, the size, "-", the modification time in seconds, a quote: both
// unsigned 32-bit decimals.
QByteArray EntityTag(std::uint64_t size, std::int64_t modified);

} // namespace webZub
