#pragma once

// What the test of a trial holds while it runs: Qt's core, shared-memory
// names of its own, an application, the log without flood control, and a
// directory of its own for the trial.

#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <string>

namespace testsupport::trials {

class TrialSandbox {
public:
    explicit TrialSandbox(wchar_t const* application) : m_application(application) { EnsureQtCore(); }

    std::string const& Directory() const { return m_dir.Path(); }

private:
    ScopedSharedMemoryPrefix const m_prefix;
    TestApplication m_application;
    ScopedNoFloodControl m_noFlood;
    TempDir m_dir;
};

} // namespace testsupport::trials
