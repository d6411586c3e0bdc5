/*
 * Tells archives apart by how their names end, and packs, unpacks and starts show directories. The
 * name tests touch no file; only a name that is no archive's makes the type question read an ident
 * file. Packing and unpacking build a task on the stack and run it to its end, while taking out a
 * single file drives the archive directly, with no task or watcher. Results are plain bools, so a
 * caller cannot tell a cancel from a failure.
 */
#include "lightinglayer/lumadex/show/lumadex_show_archive.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/show/lumadex_show_archive_task.h"
#include "system/os/osarchive.h"
#include "system/os/osfeedback.h"
#include "system/os/osfilesystem.h"
#include "system/qorlib/exception.h"
#include "task/progress/OsProgress.h"

#include <QDir>
#include <QString>

#include <cwchar>
#include <exception>

namespace Lumadex {

namespace {

qor::gstring Text(wchar_t const* text)
{
    return qor::gstring(text ? text : L"");
}

// Character by character, letter case counting; a name as long as the
// ending ends in it.
bool EndsIn(wchar_t const* name, wchar_t const* ending)
{
    std::size_t const length = name ? std::wcslen(name) : 0;
    std::size_t const tail = std::wcslen(ending);
    // The length test must come first, as a shorter name would put the comparison before its
    // start. For "a.gz" and ".gz", length 4 and tail 3, it starts at index 1. A null name has
    // length 0 and fails here.
    return length >= tail && std::wcscmp(name + length - tail, ending) == 0;
}

// Runs the task here, with the user-feedback display watching it so that
// the user sees it and may cancel; whatever it throws is a failure.
bool RunWatched(Task::TaskBase& task)
{
    Os::Log::Context const& log = ShowArchiveLogContext();
    Task::OsProgress watcher(task.GetDescription());
    task.AddWatcher(&watcher);
    // Stays Failure when Execute throws, since no result is assigned then.
    Task::Progress::Result result = Task::Progress::Failure;
    try {
        result = task.Execute();
    } catch (qor::exception const& e) {
        OS_LOG(log, Os::Log::Error, task.GetDescription().c_str() << ": " << e.gwhat().c_str());
    } catch (std::exception const& e) {
        OS_LOG(log, Os::Log::Error, task.GetDescription().c_str() << ": " << e.what());
    } catch (...) {
        OS_LOG(log, Os::Log::Error, task.GetDescription().c_str() << ": unknown exception");
    }
    // Reached after a throw too, as each handler only logs; the watcher is a local and must be
    // detached before it goes.
    task.RemoveWatcher(&watcher);
    return result == Task::Progress::Success;
}

} // namespace

Os::Log::Context const& ShowArchiveLogContext()
{
    static Os::Log::Context const context("ShowArchive", *LumadexLogContext(), Os::Log::All);
    return context;
}

wchar_t const* const ShowArchive::GZipExt = L".gz";
wchar_t const* const ShowArchive::HZipExt = L".shw";
wchar_t const* const ShowArchive::ShowZipV1Ext = L".zub3.tar.gz";
wchar_t const* const ShowArchive::ShowZipV2Ext = L".zub3.shw";
wchar_t const* const ShowArchive::ShowZipV3Ext = L".zub4show";
wchar_t const* const ShowArchive::LibZipExt = L".zub3lib.tar.gz";
wchar_t const* const ShowArchive::LibZipV2Ext = L".zub4lib";
wchar_t const* const ShowArchive::PatchZipExt = L".zub3libpatch.tar.gz";
wchar_t const* const ShowArchive::PrefsExt = L".zub3prefs";
wchar_t const* const ShowArchive::Zub2ShowCat = L"_ZCAT.DAT";

bool ShowArchive::IsPrefsFile(wchar_t const* name)
{
    return EndsIn(name, PrefsExt);
}

bool ShowArchive::IsPatchZip(wchar_t const* name)
{
    return EndsIn(name, PatchZipExt);
}

bool ShowArchive::IsLibZip(wchar_t const* name)
{
    return EndsIn(name, LibZipExt) || EndsIn(name, LibZipV2Ext);
}

bool ShowArchive::IsShowV1Zip(wchar_t const* name)
{
    return EndsIn(name, ShowZipV1Ext);
}

bool ShowArchive::IsShowV2Zip(wchar_t const* name)
{
    return EndsIn(name, ShowZipV2Ext);
}

bool ShowArchive::IsShowV3Zip(wchar_t const* name)
{
    return EndsIn(name, ShowZipV3Ext);
}

bool ShowArchive::IsZip(wchar_t const* name)
{
    // The first two tests already take every ending built on .gz or .shw, the patch one among
    // them; the last two are needed for .zub4show and .zub4lib.
    return EndsIn(name, GZipExt) || EndsIn(name, HZipExt) || IsShowV3Zip(name) || IsLibZip(name);
}

bool ShowArchive::Exists(wchar_t const* path)
{
    return Os::file_exists(Text(path).c_str(), false);
}

bool ShowArchive::GetType(wchar_t const* path, ShowType& type)
{
    // A name that IsZip accepts is settled here: a plain "a.gz" or "a.shw" gives false without a
    // look for an ident file. No name passes two of the inner tests, so their order does not
    // matter.
    if (IsZip(path)) {
        if (IsShowV1Zip(path) || IsShowV2Zip(path) || IsShowV3Zip(path))
            type = ShowType_SHOW;
        else if (IsLibZip(path))
            type = ShowType_LIBRARY;
        else if (IsPatchZip(path))
            type = ShowType_LIBRARY_PATCH;
        else
            return false;
        return true;
    }
    ShowIdentifier const identifier = ShowIdentifier::Get(Text(path).c_str());
    if (!identifier.IsValid())
        return false;
    type = identifier.GetShowType();
    return true;
}

bool ShowArchive::IsType(wchar_t const* path, ShowType type)
{
    ShowType found = ShowType_SHOW;
    return GetType(path, found) && found == type;
}

bool ShowArchive::Unzip(wchar_t const* directory, wchar_t const* archive)
{
    // The task takes the archive first and the directory second, the reverse of this method's
    // parameters.
    ShowUnarchiveTask task(Text(archive), Text(directory));
    return RunWatched(task);
}

bool ShowArchive::UnzipFile(wchar_t const* directory, wchar_t const* archive, wchar_t const* name)
{
    qor::gstring const target = Text(directory);
    qor::gstring const source = Text(archive);
    qor::gstring const member = Text(name);
    Os::Log::Context const& log = ShowArchiveLogContext();
    Os::Archive file(source);
    // Made before the archive is opened, so a directory made here stays even when the open fails.
    if (!Os::directory_make(target.c_str(), true, false)) {
        OS_LOG(log, Os::Log::Error, "Creation of directory " << target.c_str() << " failed");
        return false;
    }
    if (!file.Open()) {
        OS_LOG(log, Os::Log::Error, "Open of archive " << source.c_str() << " failed");
        return false;
    }
    bool const extracted = file.Extract(target.c_str(), member.c_str());
    // Closed before the result is looked at, so that both outcomes leave the archive closed.
    file.Close();
    if (!extracted) {
        OS_LOG(log, Os::Log::Error,
               "Extract of file " << member.c_str() << " from archive " << source.c_str() << " failed");
        return false;
    }
    return true;
}

bool ShowArchive::Zip(wchar_t const* archive, wchar_t const* directory, wchar_t const* description)
{
    ShowArchiveTask task(Text(directory), Text(archive));
    if (description)
        task.SetShowDescription(description);
    return RunWatched(task);
}

bool ShowArchive::Create(wchar_t const* path, wchar_t const* description, ShowType type, ShowVersion const& version)
{
    qor::gstring const show = Text(path);
    Os::Log::Context const& log = ShowArchiveLogContext();
    OS_LOG(log, Os::Log::Debug, "Creating archive identifier at " << show.c_str());
    // Only a valid ident file counts as an existing show. A directory without one passes, since
    // mkpath also succeeds for a directory that is there, and its other files stay.
    if (ShowIdentifier::Get(show.c_str()).IsValid()) {
        qor::gstring const message = L"An archive already exists at " + show;
        OS_LOG(log, Os::Log::Error, message.c_str());
        Os::Error(message.c_str(), nullptr);
        return false;
    }
    if (!QDir().mkpath(QString::fromWCharArray(show.c_str(), static_cast<qsizetype>(show.size())))) {
        qor::gstring const message = L"Failed to create directory " + show;
        OS_LOG(log, Os::Log::Error, message.c_str());
        Os::Error(message.c_str(), nullptr);
        return false;
    }
    return ShowIdentifier::Set(show.c_str(), ShowIdentifier(type, Text(description), version));
}

} // namespace Lumadex
