#pragma once

#include "system/os/osdiagnostics.h"
#include "system/os/osprocess.h"
#include "system/qorlib/string.h"

#include <cstdint>

namespace Os {

// Publishes the suite's own processes under "Processes", one child per
// process name.
class ProcessDiagnostics {
public:
    ProcessDiagnostics();
    virtual ~ProcessDiagnostics() = default;
    ProcessDiagnostics(ProcessDiagnostics const&) = delete;
    ProcessDiagnostics& operator=(ProcessDiagnostics const&) = delete;

    bool GetDiagnostics(Diagnostics::Tree& tree);

    // True when the name begins with one of the suite's process names.
    static bool IsSelected(qor::string<char> const& name);
    // Fills the process's node: its summary value and its figures.
    static void Fill(Diagnostics::Tree& node, unsigned int pid, Process::Statistics const& stats);
    // A byte count with two, one or no decimals and a unit stepping every
    // third decimal digit, scaled by powers of 1024.
    static qor::string<char> SizeText(std::uint64_t bytes);

private:
    Diagnostics::Functor<ProcessDiagnostics> m_func;
};

} // namespace Os
