#pragma once

#include "system/os/oscriticalsection.h"
#include "system/os/osfeedback.h"

#include <cstdint>
#include <string>

namespace Os {

namespace Log {
class Context;
}

// One remote CIFS share with its logon data: mounted under "/mnt/<server>/
// <share>" (below the root prefix) through the layer's mounter, and kept in
// step with "/etc/mtab" unless that is a link to the kernel's own list.
// Every operation holds the record's lock for its whole run. The password is
// handed to the mount call alone: it is never logged, never put on a command
// line and never written to the mount table.
class NetworkDisk {
public:
    enum ReturnCode : std::int32_t {
        Aborted = -1,
        Success = 0,
        NetworkUnavailable = 1,
        BadNetworkName = 2,
        HostNotResolved = 3,
        LogonFailure = 4,
        AccessDenied = 5,
        NetworkBusy = 6,
        NotConnected = 7,
        DeviceInUse = 8,
        MountPointInaccessible = 9,
        MountTableNotUpdated = 10,
        OpenFiles = 11,
        NetworkError = 12,
        TimedOut = 13,
        Cancelled = 14,
    };

    // Resolves a host name to its first IPv4 address, in network byte order;
    // tests put one in place that sends no query.
    using Resolver = bool (*)(char const* host, std::uint32_t& address);
    // Null puts the system's resolver back.
    static void SetResolver(Resolver resolver);

    explicit NetworkDisk(std::wstring const& serverName = std::wstring(),
                         std::wstring const& shareName = std::wstring());
    NetworkDisk(NetworkDisk const& other);
    NetworkDisk& operator=(NetworkDisk const& other);
    // The same server and share, compared exactly.
    bool operator==(NetworkDisk const& other) const;
    // Never unmounts.
    ~NetworkDisk() = default;

    std::wstring GetServerName() const;
    std::wstring GetShareName() const;
    std::wstring GetUserName() const;
    void SetUserName(std::wstring const& name);
    std::wstring GetPassword() const;
    void SetPassword(std::wstring const& password);
    std::wstring GetDomain() const;
    void SetDomain(std::wstring const& domain);
    bool GetSavePassword() const;
    void SetSavePassword(bool save);
    ReturnCode GetLastReturnCode() const;

    static ReturnCode GetReturnCode(unsigned const& error);
    // The message, icon and hints for a code; false for codes that are no
    // error to report. Success leaves the outputs as they are.
    static bool GetErrorDetails(ReturnCode const& code, std::wstring& message, Icon& icon, bool& offerRetry,
                                bool& offerForce);
    // One byte per character, the character's low 8 bits.
    static std::string narrow(std::wstring const& text);

    // "//server/share", resolving the server first while no address is
    // known; empty while a name is missing.
    std::wstring GetRemoteName() const;
    // The same without resolving: the identity the manager compares.
    std::wstring ComposeRemoteName() const;
    // "/mnt/server/share"; empty while a name is missing.
    std::wstring GetMountPoint() const;
    bool IsServerIP() const;
    bool ResolveIPAddress() const;
    // Listed in the mount table by its remote name or its mount point.
    bool IsConnected() const;
    ReturnCode Connect();
    ReturnCode Disconnect(bool const& force);

private:
    // The mount point as the system sees it: below the root prefix.
    std::string SystemMountPoint() const;
    ReturnCode CheckNames() const;

    CriticalSection m_lock;
    std::wstring m_serverName;
    std::wstring m_shareName;
    std::wstring m_userName;
    std::wstring m_password;
    bool m_savePassword = false;
    std::wstring m_domain;
    mutable std::uint32_t m_ip = 0;
    ReturnCode m_lastReturnCode = Success;
};

// The "NetDisk" context under "Os", every severity on.
Log::Context const& NetDiskLogContext();

} // namespace Os
