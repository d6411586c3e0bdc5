/*
 * Hands the texts of copies and merges to a progress, puts failures into the log as well, and
 * turns qor strings into the QStrings those texts are built from.
 */
#include "lightinglayer/lumadex/library/lumadex_copy_report.h"

#include "system/comm/database/comm_database.h"

namespace Lumadex {

void ReportCopyStep(Task::Progress& progress, QString const& text)
{
    progress.AddString(text, Task::Progress::Information);
}

void ReportCopyFailure(Task::Progress& progress, Os::Log::Context const& context, QString const& text)
{
    progress.AddString(text, Task::Progress::Error);
    OS_LOG(context, Os::Log::Error, text.toStdWString().c_str());
}

QString DatabaseName(Comm::Database const& database)
{
    return ReportText(database.GetName());
}

QString ReportText(qor::gstring const& text)
{
    // The explicit length spares the search for a terminator.
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.size()));
}

} // namespace Lumadex
