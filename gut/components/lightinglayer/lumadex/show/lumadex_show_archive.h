#pragma once

#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"
#include "lightinglayer/lumadex/network/lumadex_showversion.h"
#include "system/os/oslog.h"

namespace Lumadex {

// Show and library archives by their file names, and show directories packed
// into them and taken out of them: gzip'd tar archives whose first member is
// the ident file, followed by every file of the directory under its relative
// name. The kind of an archive is told by its name's ending alone, letter
// case counting, and its contents are never opened for it. Packing and
// unpacking run the show archive tasks on the calling thread, with the
// user-feedback display as their watcher.
class ShowArchive {
public:
    static wchar_t const* const GZipExt;
    // An archive that tells no show type by its name.
    static wchar_t const* const HZipExt;
    static wchar_t const* const ShowZipV1Ext;
    static wchar_t const* const ShowZipV2Ext;
    static wchar_t const* const ShowZipV3Ext;
    static wchar_t const* const LibZipExt;
    static wchar_t const* const LibZipV2Ext;
    static wchar_t const* const PatchZipExt;
    // A preferences file, not an archive.
    static wchar_t const* const PrefsExt;
    // The catalogue file of a second-generation show, which nothing reads.
    static wchar_t const* const Zub2ShowCat;

    ShowArchive() = delete;

    // Null names count as empty.
    static bool IsPrefsFile(wchar_t const* name);
    static bool IsPatchZip(wchar_t const* name);
    static bool IsLibZip(wchar_t const* name);
    static bool IsShowV1Zip(wchar_t const* name);
    static bool IsShowV2Zip(wchar_t const* name);
    static bool IsShowV3Zip(wchar_t const* name);
    // Any name ending in ".gz" or ".shw", and the current show and library
    // endings.
    static bool IsZip(wchar_t const* name);
    // A regular file is there; a directory is not one.
    static bool Exists(wchar_t const* path);
    // The show type of an archive by its name, or else of the show directory
    // at the path by its ident file; false, `type` untouched, when neither
    // tells one.
    static bool GetType(wchar_t const* path, ShowType& type);
    static bool IsType(wchar_t const* path, ShowType type);

    // Extracts the archive's member into the directory, which is made when
    // missing; false after an Error line. Removes nothing on failure.
    static bool UnzipFile(wchar_t const* directory, wchar_t const* archive, wchar_t const* name);
    // Makes a new show directory at `directory` from the archive; false when
    // it failed or was cancelled, with nothing left at `directory`.
    static bool Unzip(wchar_t const* directory, wchar_t const* archive);
    // Packs the show directory into the archive, its ident file first,
    // stamped now and with the description when one is given (null or empty
    // keeps the stored one). False when it failed or was cancelled: the
    // archive's path then holds what it held before.
    static bool Zip(wchar_t const* archive, wchar_t const* directory, wchar_t const* description);
    // Starts a show directory with its ident file; refuses a directory that
    // holds a valid one already.
    static bool Create(wchar_t const* path, wchar_t const* description, ShowType type, ShowVersion const& version);
};

// "ShowArchive" below "Lumadex".
Os::Log::Context const& ShowArchiveLogContext();

} // namespace Lumadex
