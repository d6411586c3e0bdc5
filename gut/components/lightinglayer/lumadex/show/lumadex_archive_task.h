#pragma once

#include "system/os/osclock.h"
#include "system/os/oslog.h"
#include "system/qorlib/string.h"
#include "task/queue/TaskBase.h"

#include <list>
#include <string>
#include <utility>

namespace Lumadex {

// One source of an archive: the base directory, and the relative name under
// which the file or tree found there is stored.
using ArchiveSource = std::pair<qor::gstring, qor::gstring>;
using ArchiveSources = std::list<ArchiveSource>;

// Packs files and trees into one gzip'd tar archive, reporting one step per
// source and polling for a cancel before each. The archive is written to a
// temporary file beside the target, made exclusively, synced and renamed
// over the target once whole: a failed or cancelled run removes only that
// file, so whatever stood at the path before (an earlier backup) survives.
class ArchiveTask : public Task::TaskBase {
public:
    ArchiveTask() = default;
    ArchiveTask(ArchiveSources const& sources, qor::gstring const& archivePath);

    ArchiveSources const& GetSources() const { return m_sources; }
    qor::gstring const& GetArchivePath() const { return m_archivePath; }
    void SetArchivePath(qor::gstring const& path) { m_archivePath = path; }
    void AddSource(ArchiveSource const& source);
    void AddSources(ArchiveSources const& sources);
    // Removes the first equal source; duplicates after it stay.
    void RemoveSource(ArchiveSource const& source);
    void RemoveSources(ArchiveSources const& sources);

    // The source of the elapsed times of the Debug lines; the wall clock's
    // 32-bit stamps by default.
    void SetClock(Os::MillisecondSource const& clock) { m_clock = &clock; }

    std::wstring GetDescription() override;
    Task::Progress::Result Execute() override;

private:
    // Reports the failure and gives the failed result.
    Task::Progress::Result Fail(qor::gstring const& message);

    ArchiveSources m_sources;
    qor::gstring m_archivePath;
    Os::MillisecondSource const* m_clock = &Os::WallClock();
};

// Unpacks every member of an archive into a directory, reporting the bytes
// of the archive read so far and polling for a cancel after each member. A
// damaged or cut archive, or a member refused or not written, fails the
// whole run: a directory the run made is removed again, so that a part of
// an archive is never left where a reader takes it for the whole.
class UnarchiveTask : public Task::TaskBase {
public:
    UnarchiveTask() = default;
    UnarchiveTask(qor::gstring const& archivePath, qor::gstring const& destination);

    qor::gstring const& GetArchivePath() const { return m_archivePath; }
    void SetArchivePath(qor::gstring const& path) { m_archivePath = path; }
    qor::gstring const& GetDestination() const { return m_destination; }
    void SetDestination(qor::gstring const& destination) { m_destination = destination; }

    void SetClock(Os::MillisecondSource const& clock) { m_clock = &clock; }

    std::wstring GetDescription() override;
    Task::Progress::Result Execute() override;

protected:
    // Execute's work, into the given directory rather than the destination.
    // Members extracted into a directory that was there before stay there
    // after a failure or a cancel.
    Task::Progress::Result ExtractInto(qor::gstring const& directory);

private:
    Task::Progress::Result Fail(qor::gstring const& message);

    qor::gstring m_archivePath;
    qor::gstring m_destination;
    Os::MillisecondSource const* m_clock = &Os::WallClock();
};

// "ArchiveTask" and "UnarchiveTask" below "Lumadex", every severity on.
Os::Log::Context const& ArchiveTaskLogContext();
Os::Log::Context const& UnarchiveTaskLogContext();

} // namespace Lumadex
