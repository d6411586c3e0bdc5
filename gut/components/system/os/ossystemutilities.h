#pragma once

#include <string>

namespace Os {

class SystemUtilitiesImpl;

// True when the environment variable is set to a text that does not begin
// with "0": the switch by which tests and development machines keep the
// machine from being halted or restarted.
bool IsSuppressedByEnvironment(char const* variable);

// Shutting down and restarting the machine, and the system's directories.
// Every object shares one implementation, made by the first constructor.
class SystemUtilities {
public:
    SystemUtilities();
    virtual ~SystemUtilities() = default;

    bool SystemShutdown() const;
    bool SystemRestart() const;

    std::wstring const& GetHomeDirectory() const;
    std::wstring const& GetCommonApplicationDataDirectory() const;
    std::wstring const& GetSystemCDBurningStagingDirectory() const;
    std::wstring const& GetSystemTempDirectory() const;
    std::wstring const& GetSystemDrive() const;
    std::wstring const& GetPathToSystemDirectory() const;
    std::wstring const& GetApplicationInstallDirectory() const;
    std::wstring const& GetModuleName() const;
    std::wstring const& GetModuleFilename() const;
    std::wstring const& GetModuleFileVersion(std::wstring const& module) const;

    static SystemUtilitiesImpl* M_pImpl;
    static std::wstring const M_emptyStr;
};

// The Linux implementation: halt and reboot through the program runner; the
// directory queries have no answer on this platform.
class SystemUtilitiesImpl {
public:
    bool SystemShutdown() const;
    bool SystemRestart() const;
    std::wstring const& GetDirectory() const { return m_empty; }

private:
    std::wstring const m_empty;
};

} // namespace Os
