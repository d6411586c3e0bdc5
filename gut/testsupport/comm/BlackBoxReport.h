#pragma once

// Header-only: include from tests that link libcomm.

#include "system/comm/blackbox/comm_black_box.h"
#include "testsupport/system/Flag.h"
#include "testsupport/system/TempDir.h"

#include <QFileInfo>
#include <QObject>
#include <QString>

#include <memory>
#include <string>

namespace testsupport {

// The black box's report written to the path, once its listener heard it was
// finished (which also tells that every event queued before is written); the
// empty text when it did not come within the time or left no file.
inline std::string BlackBoxReport(Comm::BlackBox& box, std::string const& path, unsigned int ms = 20000)
{
    auto done = std::make_shared<Flag>();
    QString const name = QString::fromStdString(path);
    auto const connection = QObject::connect(&box, &Comm::BlackBox::reportFinished, [done, name](QString const& file) {
        if (file == name)
            done->Set();
    });
    box.WriteReport(name);
    bool const finished = done->Wait(ms);
    QObject::disconnect(connection);
    return finished && QFileInfo::exists(name) ? TempDir::ReadFile(path) : std::string();
}

} // namespace testsupport
