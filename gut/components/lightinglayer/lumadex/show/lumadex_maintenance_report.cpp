/*
 * Passes maintenance messages to the operation's progress and to the log, where MaintenanceInform
 * goes through MaintenanceReport and that one through MaintenanceLog.
 */
#include "lightinglayer/lumadex/show/lumadex_maintenance_report.h"

#include "lightinglayer/lumadex/library/lumadex_copy_report.h"
#include "system/comm/database/comm_array.h"

#include <QByteArray>
#include <QCoreApplication>

namespace Lumadex {

QString MaintenanceText(char const* text)
{
    // The text is looked up with its placeholders still in it, so callers must fill in %1 and the
    // like after this call, not before.
    return QCoreApplication::translate("QObject", text);
}

QString MaintenanceName(qor::gstring const& text)
{
    return ReportText(text);
}

QString MaintenanceArrayName(Comm::Array const& array)
{
    return ReportText(array.GetSchema()->GetName());
}

void MaintenanceReport(Task::Progress& progress, Os::Log::Context const& context, QString const& text,
                       Task::Progress::Severity severity, Os::Log::Severity logSeverity)
{
    // Progress and log have separate severity scales, so the caller gives one for each.
    progress.AddString(text, severity);
    MaintenanceLog(context, logSeverity, text);
}

void MaintenanceInform(Task::Progress& progress, Os::Log::Context const& context, QString const& text)
{
    MaintenanceReport(progress, context, text, Task::Progress::Information, Os::Log::Information);
}

void MaintenanceLog(Os::Log::Context const& context, Os::Log::Severity severity, QString const& text)
{
    OS_LOG(context, severity, text.toUtf8().constData());
}

} // namespace Lumadex
