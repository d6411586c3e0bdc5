#pragma once

#include "lightinglayer/lumadex/show/lumadex_archive_task.h"

namespace Lumadex {

// Packs a show directory: a copy of its ident file first, stamped with the
// time of archiving and given the show description when one is set, then
// every regular file below the directory under its relative name. The show
// directory itself is left as it is.
class ShowArchiveTask : public ArchiveTask {
public:
    ShowArchiveTask() = default;
    ShowArchiveTask(qor::gstring const& showPath, qor::gstring const& archivePath);

    qor::gstring const& GetShowPath() const { return m_showPath; }
    void SetShowPath(qor::gstring const& path) { m_showPath = path; }
    qor::gstring const& GetShowDescription() const { return m_showDescription; }
    // Empty keeps the show's own description in the archive.
    void SetShowDescription(qor::gstring const& description) { m_showDescription = description; }

    std::wstring GetDescription() override;
    // Appends its sources to those already given; run it once.
    Task::Progress::Result Execute() override;

    // Writes the stamped ident copy into a directory "ident_<thread>_<ms>"
    // of the application's temporary directory, made anew for it, and gives
    // its path; the caller removes it. False, with nothing left, after a
    // message.
    bool WriteShowIdentifier(qor::gstring& directory);
    // Adds every regular file below the directory as a source, depth first
    // in the listings' order, leaving out ident files. Links, FIFOs, sockets
    // and devices are skipped with a Warning, never followed.
    bool ExpandShowPath(qor::gstring const& directory);

private:
    qor::gstring m_showDescription;
    qor::gstring m_showPath;
};

// Makes a new show directory from an archive. The directory is claimed at
// once, but stays empty while the archive is extracted beside it; the whole
// show, its ident file stamped with the time of restoring, takes its place
// in one rename. A crash thus never leaves a part of a show under a valid
// ident file, and any failure or cancel removes the directory again.
class ShowUnarchiveTask : public UnarchiveTask {
public:
    ShowUnarchiveTask() = default;
    ShowUnarchiveTask(qor::gstring const& archivePath, qor::gstring const& showPath);

    qor::gstring const& GetShowPath() const { return GetDestination(); }
    void SetShowPath(qor::gstring const& path) { SetDestination(path); }

    std::wstring GetDescription() override;
    Task::Progress::Result Execute() override;
};

// "ShowArchiveTask" and "ShowUnarchiveTask" below "Lumadex", every severity on.
Os::Log::Context const& ShowArchiveTaskLogContext();
Os::Log::Context const& ShowUnarchiveTaskLogContext();

} // namespace Lumadex
