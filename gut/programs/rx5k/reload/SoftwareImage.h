#pragma once

// The software image that stage 140 downloads: written under a temporary
// name of its own beside its final one, synced and checked whole (a gzip
// stream of a whole tar archive) before it takes the name "rx5k.tar.gz",
// which whatever installs it after the program's exit reads. A partial
// image never carries the final name.

#include "system/qorlib/stream.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace SoftwareImage {

inline constexpr char const* FileName = "rx5k.tar.gz";

// One gzip member, nothing after it, whose content is a tar archive whose
// every header checks and that ends with its two zero blocks (zero
// padding may follow).
bool IsWhole(std::span<std::uint8_t const> bytes);
bool IsWholeFile(std::string const& path);

// Writes what `download` produces into "<directory>/rx5k.tar.gz.<unique>"
// (made with O_EXCL), syncs and closes it, checks it and renames it to
// "<directory>/rx5k.tar.gz". False, with the temporary file deleted and the
// reason in `error`, when any of it failed.
bool Store(std::string const& directory, std::function<bool(qor::ostream&)> const& download, std::string& error);

// Deletes an image and any temporary ones left in the directory by a run
// that ended before it was installed.
void RemoveStale(std::string const& directory);

} // namespace SoftwareImage
