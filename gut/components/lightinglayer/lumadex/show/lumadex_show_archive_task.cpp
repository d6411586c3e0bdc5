/*
 * Adds the handling of the ident file to the general archive and unarchive tasks. Packing writes a
 * stamped ident copy to a temporary directory, lists it as the first source, scans the show for
 * the rest and then lets the base task write the archive. Unpacking claims the show directory,
 * extracts into a staging directory, checks and stamps the ident file there and renames the whole
 * into place. Each step relies on the one before, and a failed step ends the run with what it made
 * removed.
 */
#include "lightinglayer/lumadex/show/lumadex_show_archive_task.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"
#include "lightinglayer/lumadex/show/lumadex_private_directory.h"
#include "system/application/gutapplication.h"
#include "system/os/osfilesystem.h"
#include "system/os/ospath.h"
#include "system/os/osthread.h"
#include "system/os/ostime.h"
#include "system/qorlib/text.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/stat.h>

#include <algorithm>

namespace Lumadex {

namespace {

QString ToQString(qor::gstring const& text)
{
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.size()));
}

// The entry's type as the listing gives it, or from the entry itself where
// the file system leaves it open; a link is a link, never what it names.
std::int32_t EntryType(Os::directory_entry const& entry, qor::gstring const& path)
{
    if (entry.type != Os::entry_unknown)
        return entry.type;
    struct stat status {};
    // lstat reads a link itself, where stat would follow it. A failed call, a link and a device
    // all give entry_unknown, which ExpandShowPath skips.
    if (::lstat(QFile::encodeName(ToQString(path)).constData(), &status) != 0)
        return Os::entry_unknown;
    if (S_ISREG(status.st_mode))
        return Os::entry_file;
    return S_ISDIR(status.st_mode) ? Os::entry_directory : Os::entry_unknown;
}

void Report(Os::Log::Context const& log, Task::Progress& progress, qor::gstring const& message)
{
    OS_LOG(log, Os::Log::Error, message.c_str());
    progress.AddString(message, Task::Progress::Error);
}

// The temporary ident directory, removed with its content however the run
// ends.
class IdentDirectory {
public:
    // Takes over a directory that is already made. The destructor deletes whatever the path names,
    // so pass only one that this run made.
    explicit IdentDirectory(qor::gstring const& path) : m_path(path) {}
    ~IdentDirectory() { Os::directory_delete(m_path.c_str(), true, throw_off_report); }
    IdentDirectory(IdentDirectory const&) = delete;
    IdentDirectory& operator=(IdentDirectory const&) = delete;

private:
    qor::gstring m_path;
};

} // namespace

Os::Log::Context const& ShowArchiveTaskLogContext()
{
    static Os::Log::Context const context("ShowArchiveTask", *LumadexLogContext(), Os::Log::All);
    return context;
}

Os::Log::Context const& ShowUnarchiveTaskLogContext()
{
    static Os::Log::Context const context("ShowUnarchiveTask", *LumadexLogContext(), Os::Log::All);
    return context;
}

ShowArchiveTask::ShowArchiveTask(qor::gstring const& showPath, qor::gstring const& archivePath) : m_showPath(showPath)
{
    SetArchivePath(archivePath);
}

std::wstring ShowArchiveTask::GetDescription()
{
    return L"Creating show archive " + Os::get_filename(GetArchivePath().c_str(), true);
}

Task::Progress::Result ShowArchiveTask::Execute()
{
    qor::gstring directory;
    if (!WriteShowIdentifier(directory))
        return Task::Progress::Failure;
    // Set up only after success, as a failed WriteShowIdentifier leaves no directory. It must
    // outlive the base Execute below, so that the ident copy is still on disk while the archive is
    // written.
    IdentDirectory const ident(directory);
    AddSource(ArchiveSource(directory, ShowIdentifier::FileName));
    GetProgress().AddString(std::wstring(L"Scanning show directory"), Task::Progress::Information);
    if (!ExpandShowPath(m_showPath))
        return Task::Progress::Failure;
    return ArchiveTask::Execute();
}

bool ShowArchiveTask::WriteShowIdentifier(qor::gstring& directory)
{
    Os::Log::Context const& log = ShowArchiveTaskLogContext();
    Task::Progress& progress = GetProgress();
    progress.AddString(std::wstring(L"Updating show ident file"), Task::Progress::Information);
    ShowIdentifier identifier = ShowIdentifier::Get(m_showPath.c_str());
    if (!identifier.IsValid()) {
        Report(log, progress, L"Missing or corrupt show ident file");
        return false;
    }
    // Changed in memory and written to the temporary directory only, so the show's own ident file
    // keeps its stamp and description.
    identifier.SetTimeStamp();
    if (!m_showDescription.empty())
        identifier.SetDescription(m_showDescription);

    GutApplication const* application = GutApplication::Get();
    qor::gtext name(64, 0);
    // Thread 12 at millisecond 3456 gives ident_12_3456, so threads running at once get different
    // names. A name already taken makes the run fail instead of sharing the directory.
    name << L"ident_" << static_cast<unsigned long>(Os::Thread::GetId()) << L'_'
         << static_cast<std::uint32_t>(Os::GetMillisecs());
    directory = Os::make_path(application ? application->GetTempDirectory().c_str() : L"", name.c_str());
    // Made anew: a directory already there, or a link put there, is not taken.
    if (!application || !Os::directory_make(directory.c_str(), true, true)) {
        Report(log, progress, L"Cannot create temporary directory for ident file");
        return false;
    }
    if (!ShowIdentifier::Set(directory.c_str(), identifier)) {
        Report(log, progress, L"Cannot write ident file");
        // The caller has no guard for the directory yet, so it is removed here.
        Os::directory_delete(directory.c_str(), true, throw_off_report);
        return false;
    }
    return true;
}

// Walks the tree by recursion, with one listing open per level. The directory must be the show
// path or lie below it, since names are cut by the show path's length. A directory adds no source
// of its own, so an empty one leaves nothing in the archive.
bool ShowArchiveTask::ExpandShowPath(qor::gstring const& directory)
{
    Os::Log::Context const& log = ShowArchiveTaskLogContext();
    Os::directory_entry entry;
    long const listing = Os::directory_first(directory.c_str(), entry);
    if (listing < 0) {
        Report(log, GetProgress(), L"Cannot open directory " + directory);
        return false;
    }
    bool expanded = true;
    for (bool more = true; more && expanded; more = Os::directory_next(listing, entry)) {
        // Following "." or ".." would recurse without end. The ident file is left out at every
        // depth; Execute has already added the stamped copy.
        if (entry.name == ShowIdentifier::FileName || entry.name == L"." || entry.name == L"..")
            continue;
        qor::gstring const path = directory + L"/" + entry.name;
        std::int32_t const type = EntryType(entry, path);
        if (type == Os::entry_directory) {
            expanded = ExpandShowPath(path);
        } else if (type == Os::entry_file) {
            // Cuts off the show path and one slash: with /shows/a, 8 characters long,
            // /shows/a/lib/x.dat loses 9 and becomes lib/x.dat. The min keeps the start within the
            // string.
            AddSource(ArchiveSource(m_showPath, path.substr(std::min(path.size(), m_showPath.size() + 1))));
        } else {
            // What a link names may lie outside the show, and a FIFO or a
            // device would be read without end.
            OS_LOG(log, Os::Log::Warning, "Skipped " << path.c_str() << ": not a regular file");
        }
    }
    // A failure ends the loop through the flag and not by a return, so the listing is closed then
    // too.
    Os::directory_close(listing);
    return expanded;
}

ShowUnarchiveTask::ShowUnarchiveTask(qor::gstring const& archivePath, qor::gstring const& showPath)
    : UnarchiveTask(archivePath, showPath)
{}

std::wstring ShowUnarchiveTask::GetDescription()
{
    return L"Extracting show from archive " + Os::get_filename(GetArchivePath().c_str(), true);
}

Task::Progress::Result ShowUnarchiveTask::Execute()
{
    Os::Log::Context const& log = ShowUnarchiveTaskLogContext();
    Task::Progress& progress = GetProgress();
    qor::gstring const show = GetShowPath();
    qor::gstring const creationFailed = L"Creation of directory " + show + L" failed";
    progress.AddString(std::wstring(L"Creating show directory"), Task::Progress::Information);
    // Always a new directory: an existing one, and what it holds, stays as it is.
    if (show.empty() || !Os::directory_make(show.c_str(), true, true)) {
        // Returns directly, since the fail helper below would remove an empty directory that was
        // there before.
        Report(log, progress, creationFailed);
        return Task::Progress::Failure;
    }
    // The show directory gets nothing until the whole show takes its place,
    // so removing it never removes anything but the empty directory.
    auto fail = [&](Task::Progress::Result result, qor::gstring const& message) {
        if (!message.empty())
            Report(log, progress, message);
        QDir().rmdir(ToQString(show));
        return result;
    };

    // Beside it, so that the rename stays on one file system.
    PrivateDirectory staging(Os::get_pathname(show.c_str(), true), L".unzip-");
    if (!staging.IsMade())
        return fail(Task::Progress::Failure, creationFailed);
    Task::Progress::Result const extracted = ExtractInto(staging.Path());
    // The result passes through unchanged, so a cancel stays a cancel, and the empty message adds
    // no report here.
    if (extracted != Task::Progress::Success)
        return fail(extracted, qor::gstring());

    // Read and stamped in the staging directory, before the rename, so that an archive without a
    // valid ident file is refused while the show directory is still empty.
    ShowIdentifier identifier = ShowIdentifier::Get(staging.Path().c_str());
    if (!identifier.IsValid())
        return fail(Task::Progress::Failure, L"Missing or corrupt show ident file");
    identifier.SetTimeStamp();
    if (!ShowIdentifier::Set(staging.Path().c_str(), identifier))
        return fail(Task::Progress::Failure, L"Cannot write ident file");
    // rename() replaces the empty directory in one step.
    if (!staging.PutInPlace(show))
        return fail(Task::Progress::Failure, creationFailed);
    return Task::Progress::Success;
}

} // namespace Lumadex
