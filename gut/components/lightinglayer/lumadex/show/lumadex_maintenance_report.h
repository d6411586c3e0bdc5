#pragma once

#include "system/os/oslog.h"
#include "system/qorlib/string.h"
#include "task/progress/Progress.h"

#include <QString>

namespace Comm {
class Array;
}

namespace Lumadex {

// The texts that the show's maintenance operations give their progress and
// their log contexts: translated in the "QObject" context, logged in UTF-8.

// The text translated; a template keeps its typos and blanks.
QString MaintenanceText(char const* text);
// A show model's wide text (a name) as the texts' placeholders take it.
QString MaintenanceName(qor::gstring const& text);
// The array's name, the name of its schema.
QString MaintenanceArrayName(Comm::Array const& array);
// Adds the text to the progress at `severity` and logs it at `logSeverity`
// in the context.
void MaintenanceReport(Task::Progress& progress, Os::Log::Context const& context, QString const& text,
                       Task::Progress::Severity severity, Os::Log::Severity logSeverity);
// The same at severity 0 and Information.
void MaintenanceInform(Task::Progress& progress, Os::Log::Context const& context, QString const& text);
// The text to the log alone, in UTF-8.
void MaintenanceLog(Os::Log::Context const& context, Os::Log::Severity severity, QString const& text);

} // namespace Lumadex
