/*
 * Passes shutdown, restart and directory requests to one implementation object, shared through a
 * static pointer that the constructor sets. The directory queries all end in the same GetDirectory
 * call, so they return one string by reference. The environment switch stands apart and uses none
 * of that state.
 */
#include "system/os/ossystemutilities.h"

#include <cstdlib>

namespace Os {

bool IsSuppressedByEnvironment(char const* variable)
{
    // A variable set to an empty text counts as set, since its first character is the terminator
    // and not '0'; "01" gives false just as "0" does.
    char const* value = std::getenv(variable);
    return value && value[0] != '0';
}

// Null until the first constructor runs, which is the case the methods test for.
SystemUtilitiesImpl* SystemUtilities::M_pImpl = nullptr;
std::wstring const SystemUtilities::M_emptyStr;

SystemUtilities::SystemUtilities()
{
    // Made once and never destroyed, so that objects in static storage can
    // still use it at exit.
    static SystemUtilitiesImpl* const impl = new SystemUtilitiesImpl;
    M_pImpl = impl;
}

bool SystemUtilities::SystemShutdown() const
{
    return M_pImpl && M_pImpl->SystemShutdown();
}
bool SystemUtilities::SystemRestart() const
{
    return M_pImpl && M_pImpl->SystemRestart();
}

#define OS_SYSTEM_DIRECTORY(name)                                                                                      \
    std::wstring const& SystemUtilities::name() const                                                                  \
    {                                                                                                                  \
        return M_pImpl ? M_pImpl->GetDirectory() : M_emptyStr;                                                         \
    }
OS_SYSTEM_DIRECTORY(GetHomeDirectory)
OS_SYSTEM_DIRECTORY(GetCommonApplicationDataDirectory)
OS_SYSTEM_DIRECTORY(GetSystemCDBurningStagingDirectory)
OS_SYSTEM_DIRECTORY(GetSystemTempDirectory)
OS_SYSTEM_DIRECTORY(GetSystemDrive)
OS_SYSTEM_DIRECTORY(GetPathToSystemDirectory)
OS_SYSTEM_DIRECTORY(GetApplicationInstallDirectory)
OS_SYSTEM_DIRECTORY(GetModuleName)
OS_SYSTEM_DIRECTORY(GetModuleFilename)
#undef OS_SYSTEM_DIRECTORY

std::wstring const& SystemUtilities::GetModuleFileVersion(std::wstring const&) const
{
    // The module argument is unnamed because it has no effect on the result.
    return M_pImpl ? M_pImpl->GetDirectory() : M_emptyStr;
}

} // namespace Os
