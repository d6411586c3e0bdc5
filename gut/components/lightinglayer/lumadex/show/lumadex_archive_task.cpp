/*
 * Packs a list of sources into an archive file and extracts such a file into a directory, both as
 * tasks that report progress and can be cancelled. Packing writes to a temporary file beside the
 * target and renames it over the target only once it is closed and synced, so a cancelled or
 * failed pack leaves an earlier archive alone up to that rename. Extraction writes straight into
 * the destination and, when it does not complete, deletes that directory only if this run created
 * it.
 */
#include "lightinglayer/lumadex/show/lumadex_archive_task.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/os/osarchive.h"
#include "system/os/osfilesystem.h"
#include "system/os/ospath.h"
#include "system/os/osthread.h"
#include "system/qorlib/text.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace Lumadex {

namespace {

// Names tried for the temporary archive before giving up on names taken.
constexpr unsigned int temporary_archive_tries = 16;

// Atomic, so that threads creating archives at the same time draw different numbers.
std::atomic<unsigned int> temporaryArchiveCounter{0};

// 32-bit millisecond stamps, taken modulo 2^32 so that a run across the
// clock's wrap is timed right.
std::uint32_t ElapsedMs(Os::MillisecondSource const& clock, std::uint32_t start)
{
    // Unsigned subtraction wraps as well: a start of 0xFFFFFF00 and a present stamp of 0x64 give
    // 0x164, which is 356 ms.
    return static_cast<std::uint32_t>(clock.Stamp()) - start;
}

// The archive in the making, beside the target and hidden, so that nothing
// that lists the directory for archives takes it for one. Removed when the
// object goes unless it was renamed over the target.
class TemporaryArchive {
public:
    explicit TemporaryArchive(qor::gstring const& target) : m_target(target) {}
    ~TemporaryArchive()
    {
        // True only between a successful Create and a successful rename, so a file that this
        // object did not make is never deleted.
        if (m_made)
            Os::file_delete(m_path.c_str());
    }
    TemporaryArchive(TemporaryArchive const&) = delete;
    TemporaryArchive& operator=(TemporaryArchive const&) = delete;

    // Creates the file exclusively under a fresh name and opens it.
    bool Create(Os::Archive& archive)
    {
        qor::gstring const directory = Os::get_pathname(m_target.c_str(), true);
        qor::gstring const name = Os::get_filename(m_target.c_str(), true);
        for (unsigned int i = 0; i < temporary_archive_tries && !m_made; ++i) {
            // For the name show, process 12, thread 34 and counter 0 this gives .show.part12_34_0.
            // The counter moves on with every try, so a retry gets a new name.
            qor::gtext unique(64, 0);
            unique << L"." << name.c_str() << L".part" << static_cast<unsigned long>(::getpid()) << L'_'
                   << static_cast<unsigned long>(Os::Thread::GetId()) << L'_' << temporaryArchiveCounter++;
            // Staying in the target's directory keeps both names on one file system, which the
            // rename in Commit relies on.
            m_path = Os::make_path(directory.c_str(), unique.c_str());
            archive.SetName(m_path);
            m_made = archive.CreateNew();
            // Only a taken name is worth another try; other errors, such as a missing directory,
            // would come back under any name. errno has to be read before another call can change
            // it.
            if (!m_made && errno != EEXIST)
                break;
        }
        return m_made;
    }

    // The closed archive on the device, then in the target's place, the
    // rename itself on the device too.
    bool Commit()
    {
        // The contents must reach the device before the rename, or a power loss could leave the
        // target's name on an incomplete file. If either step fails, m_made stays true and the
        // destructor removes the temporary file.
        if (!Sync(m_path) || !Os::file_rename(m_path.c_str(), m_target.c_str()))
            return false;
        // The temporary name is gone after the rename, so there is nothing left to delete, even if
        // the directory sync below fails.
        m_made = false;
        qor::gstring const directory = Os::get_pathname(m_target.c_str(), true);
        // A target given as a bare file name has no directory part and lies in the working
        // directory.
        return Sync(directory.empty() ? qor::gstring(L".") : directory);
    }

private:
    static bool Sync(qor::gstring const& path)
    {
        Os::file_handle const handle = Os::file_open(path.c_str(), Os::mode_read);
        if (handle == Os::file_invalid_handle)
            return false;
        bool const synced = Os::file_flush(handle);
        // The close comes first in the condition, so the handle is released even when the flush
        // failed.
        return Os::file_close(handle) && synced;
    }

    qor::gstring m_target;
    qor::gstring m_path;
    bool m_made = false;
};

} // namespace

Os::Log::Context const& ArchiveTaskLogContext()
{
    static Os::Log::Context const context("ArchiveTask", *LumadexLogContext(), Os::Log::All);
    return context;
}

Os::Log::Context const& UnarchiveTaskLogContext()
{
    static Os::Log::Context const context("UnarchiveTask", *LumadexLogContext(), Os::Log::All);
    return context;
}

ArchiveTask::ArchiveTask(ArchiveSources const& sources, qor::gstring const& archivePath)
    : m_sources(sources), m_archivePath(archivePath)
{}

void ArchiveTask::AddSource(ArchiveSource const& source)
{
    m_sources.push_back(source);
}

void ArchiveTask::AddSources(ArchiveSources const& sources)
{
    for (ArchiveSource const& source : sources)
        AddSource(source);
}

// Removes the first equal entry only: a source added twice is still archived once. An unknown
// source changes nothing.
void ArchiveTask::RemoveSource(ArchiveSource const& source)
{
    auto const found = std::find(m_sources.begin(), m_sources.end(), source);
    if (found != m_sources.end())
        m_sources.erase(found);
}

void ArchiveTask::RemoveSources(ArchiveSources const& sources)
{
    for (ArchiveSource const& source : sources)
        RemoveSource(source);
}

std::wstring ArchiveTask::GetDescription()
{
    return L"Creating archive " + m_archivePath;
}

// Logs the message, shows it in the progress and returns Failure, so that a caller can report and
// leave in one statement.
Task::Progress::Result ArchiveTask::Fail(qor::gstring const& message)
{
    OS_LOG(ArchiveTaskLogContext(), Os::Log::Error, message.c_str());
    GetProgress().AddString(message, Task::Progress::Error);
    return Task::Progress::Failure;
}

// Every early return relies on the destructors to close the archive and remove the temporary file.
Task::Progress::Result ArchiveTask::Execute()
{
    Os::Log::Context const& log = ArchiveTaskLogContext();
    Task::Progress& progress = GetProgress();
    OS_LOG(log, Os::Log::Debug, GetDescription().c_str());
    std::uint32_t const start = m_clock->Stamp();

    qor::gstring const creationFailed = L"Creation of archive file " + m_archivePath + L" failed";
    // Closed before its file goes.
    TemporaryArchive temporary(m_archivePath);
    Os::Archive archive;
    if (!temporary.Create(archive))
        return Fail(creationFailed);

    progress.SetTotal(static_cast<long long>(m_sources.size()));
    for (ArchiveSource const& source : m_sources) {
        progress.AddString(L"Adding " + source.second + L" to archive", Task::Progress::Information);
        // Asked once before each source, so a cancel that arrives during Add takes effect at the
        // next source, and one during the last source no longer stops the archive.
        if (progress.IsCancelled()) {
            qor::gstring const message = L"Archive creation cancelled";
            OS_LOG(log, Os::Log::Information, message.c_str());
            progress.AddString(message, Task::Progress::Information);
            return Task::Progress::Cancelled;
        }
        if (!archive.Add(source.first.c_str(), source.second.c_str()))
            return Fail(L"Archive of " + source.second + L" failed");
        progress.MoveCurrent(1);
    }
    // Only a closed, synced archive is whole; a part of one never takes the
    // target's place.
    if (!archive.Close() || !temporary.Commit())
        return Fail(creationFailed);
    progress.MoveCurrent(1);

    OS_LOG(log, Os::Log::Debug,
           "Archive " << m_archivePath.c_str() << " created in " << ElapsedMs(*m_clock, start) << "ms");
    progress.AddString(std::wstring(L"Archive creation complete"), Task::Progress::Information);
    return Task::Progress::Success;
}

UnarchiveTask::UnarchiveTask(qor::gstring const& archivePath, qor::gstring const& destination)
    : m_archivePath(archivePath), m_destination(destination)
{}

std::wstring UnarchiveTask::GetDescription()
{
    return L"Extracting archive " + m_archivePath;
}

Task::Progress::Result UnarchiveTask::Execute()
{
    return ExtractInto(m_destination);
}

Task::Progress::Result UnarchiveTask::Fail(qor::gstring const& message)
{
    OS_LOG(UnarchiveTaskLogContext(), Os::Log::Error, message.c_str());
    GetProgress().AddString(message, Task::Progress::Error);
    return Task::Progress::Failure;
}

// The caller's directory is created if needed and entries are extracted one by one until the
// archive reports its end. Each failure or cancel after the directory is made goes through
// removeMade first.
Task::Progress::Result UnarchiveTask::ExtractInto(qor::gstring const& directory)
{
    Os::Log::Context const& log = UnarchiveTaskLogContext();
    Task::Progress& progress = GetProgress();
    OS_LOG(log, Os::Log::Debug, GetDescription().c_str());
    std::uint32_t const start = m_clock->Stamp();

    Os::Archive archive(m_archivePath);
    // An empty path would be the working directory, which no caller means.
    bool const existed = Os::is_directory(directory.c_str());
    if (directory.empty() || !Os::directory_make(directory.c_str(), true, false))
        return Fail(L"Creation of directory " + directory + L" failed");
    // What this run made goes again when it does not complete.
    auto removeMade = [&] {
        archive.Close();
        // The flag was taken before directory_make, since afterwards the directory exists in
        // either case. A directory that was there before is kept, along with the entries already
        // extracted into it.
        if (!existed)
            Os::directory_delete(directory.c_str(), true, throw_off);
    };

    if (!archive.Open()) {
        removeMade();
        return Fail(L"Open of archive " + m_archivePath + L" failed");
    }
    std::uint64_t const size = archive.GetSize();
    // The size serves as the progress total, and an empty file holds nothing to extract, so it
    // counts as a failure.
    if (size == 0) {
        removeMade();
        return Fail(L"Size of archive " + m_archivePath + L" is 0");
    }
    // Progress is measured by the offset within the archive, not by entries, because the loop
    // learns of the last entry only on reaching End.
    progress.SetTotal(static_cast<long long>(size));
    for (;;) {
        qor::gstring name;
        Os::Archive::Next const next = archive.ExtractNext(directory.c_str(), name);
        if (next == Os::Archive::Next::End)
            break;
        if (next == Os::Archive::Next::Failed) {
            removeMade();
            return Fail(L"Archive is damaged or truncated");
        }
        progress.AddString(L"Extracted " + name + L" from archive", Task::Progress::Information);
        // Asked after each extracted entry, so at least one entry is written before a cancel is
        // noticed, and a cancel during the last entry still ends as Cancelled.
        if (progress.IsCancelled()) {
            qor::gstring const message = L"Archive extraction cancelled";
            OS_LOG(log, Os::Log::Information, message.c_str());
            progress.AddString(message, Task::Progress::Information);
            removeMade();
            return Task::Progress::Cancelled;
        }
        progress.SetCurrent(static_cast<long long>(archive.GetOffset()));
    }
    archive.Close();
    progress.MoveCurrent(1);
    OS_LOG(log, Os::Log::Debug,
           "Archive " << m_archivePath.c_str() << " extracted in " << ElapsedMs(*m_clock, start) << "ms");
    progress.AddString(std::wstring(L"Archive extraction complete"), Task::Progress::Information);
    return Task::Progress::Success;
}

} // namespace Lumadex
