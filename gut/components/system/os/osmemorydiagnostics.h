#pragma once

#include "system/os/osdiagnostics.h"

#include <cstdint>

namespace Os {

// Publishes the machine's RAM figures under "Memory".
class MemoryDiagnostics {
public:
    MemoryDiagnostics();
    virtual ~MemoryDiagnostics() = default;
    MemoryDiagnostics(MemoryDiagnostics const&) = delete;
    MemoryDiagnostics& operator=(MemoryDiagnostics const&) = delete;

    bool GetDiagnostics(Diagnostics::Tree& tree);

    // The branch for the given figures in MiB.
    static void Fill(Diagnostics::Tree& tree, std::uint32_t freeMb, std::uint32_t totalMb, std::uint32_t usedMb);

private:
    Diagnostics::Functor<MemoryDiagnostics> m_func;
};

} // namespace Os
