#pragma once

#include "lightinglayer/lumadex/show/lumadex_show_identifier.h"
#include "lightinglayer/lumadex/show/lumadex_showversion.h"
#include "system/os/oslog.h"

namespace Lumadex {

// Show directories packed into and taken out of archive files: gzip'd tar
// archives whose first member is the ident file, followed by every file of
// the directory under its relative name. Interim: packing runs here rather
// than through the archive tasks, which come with the users and archives
// model.
class ShowArchive {
public:
    // The ending of a fixture library's archive.
    static wchar_t const* const LibZipExt;

    ShowArchive() = delete;

    // Expands the whole archive into a directory made at `directory`, which
    // must not exist: it takes that name only once every entry is out, so a
    // failure (an entry the storage layer refuses included) leaves nothing
    // there. False after an Error line.
    static bool Unzip(wchar_t const* directory, wchar_t const* archive);

    // Extracts the archive's member into the directory, which is made when
    // missing; false after an Error line. Removes nothing on failure.
    static bool UnzipFile(wchar_t const* directory, wchar_t const* archive, wchar_t const* name);
    // Packs the show directory into the archive, its ident file first,
    // stamped now and with the description when one is given (null or empty
    // keeps the stored one). A failed archive is removed, never left partial.
    static bool Zip(wchar_t const* archive, wchar_t const* directory, wchar_t const* description);
    // Starts a show directory with its ident file; refuses a directory that
    // holds a valid one already.
    static bool Create(wchar_t const* path, wchar_t const* description, ShowType type, ShowVersion const& version);
};

// "ShowArchive" below "Lumadex".
Os::Log::Context const& ShowArchiveLogContext();

} // namespace Lumadex
