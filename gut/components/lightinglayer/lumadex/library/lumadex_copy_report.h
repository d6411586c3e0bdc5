#pragma once

#include "system/os/oslog.h"
#include "system/qorlib/string.h"
#include "task/progress/Progress.h"

#include <QString>

namespace Comm {
class Database;
}

namespace Lumadex {

// The texts that copies and merges between databases give their progress: a
// step at severity 0, a failure at severity 2 that the class's context also
// logs as an Error.
void ReportCopyStep(Task::Progress& progress, QString const& text);
void ReportCopyFailure(Task::Progress& progress, Os::Log::Context const& context, QString const& text);
// The database's name, and a name of the model, for the texts' placeholders.
QString DatabaseName(Comm::Database const& database);
QString ReportText(qor::gstring const& text);

} // namespace Lumadex
