/*
 * Registers a callback with the diagnostics manager on construction; each call reads three RAM
 * figures anew and writes them as text into the tree it is given.
 */
#include "system/os/osmemorydiagnostics.h"

#include "system/os/osprocess.h"
#include "system/qorlib/globals.h"

#include <string>

namespace Os {

MemoryDiagnostics::MemoryDiagnostics() : m_func(this, &MemoryDiagnostics::GetDiagnostics)
{
    Verify(Diagnostics::Manager::Get().Register(m_func, "Memory"));
}

// Needs no object and reads nothing from the machine: a freeMb of 512 simply becomes "512 MB".
void MemoryDiagnostics::Fill(Diagnostics::Tree& tree, std::uint32_t freeMb, std::uint32_t totalMb, std::uint32_t usedMb)
{
    tree["RAM free"].value().value = std::to_string(freeMb) + " MB";
    tree["RAM total"].value().value = std::to_string(totalMb) + " MB";
    tree["RAM used"].value().value = std::to_string(usedMb) + " MB";
}

bool MemoryDiagnostics::GetDiagnostics(Diagnostics::Tree& tree)
{
    Fill(tree, Memory::getFreeRAMMb(), Memory::getPhysicalRAMMb(), Memory::getUsedRAMMb());
    return true;
}

} // namespace Os
