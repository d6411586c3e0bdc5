#pragma once

#include "system/os/oslog.h"

#include <string>
#include <string_view>

namespace Os {

// The TFTP service of the inetd super-server: its entry in "/etc/inetd.conf"
// switched on and off and pointed at a directory through `update-inetd`,
// and probed through that file and the process table.
class TftpServer {
public:
    // An enabled "tftp" entry, and a running process of the executable "inetd".
    bool IsServerRunning() const;

    // Enables or disables the entry: with `wait` true when `update-inetd`
    // exited with status 0, else on a detached thread ("TftpServerStart",
    // "TftpServerStop") and true once that started.
    static bool StartServer(bool wait);
    static bool StopServer(bool wait);

    // Points the entry at the directory: unless an entry (enabled or not)
    // serves it already, the entry is removed and added again with it. The
    // flag has no effect. False for a directory IsValidDirectory refuses,
    // and when `update-inetd` could not remove or add the entry.
    static bool PersistSettings(bool flag, std::wstring directory);

    // An absolute path of printable ASCII characters without blanks, "#"
    // or "\" (which the entry's format or `update-inetd` would take apart).
    static bool IsValidDirectory(std::wstring const& directory);
    // The entry text that `update-inetd --add` takes, its tabs written as
    // the two characters backslash and "t".
    static std::string InetdEntry(std::string const& directory);
    // Whether a "tftp" entry of the file's text serves the directory, whole
    // word against whole word; an entry `update-inetd` disabled counts.
    static bool HasEntry(std::string_view inetdConf, std::string const& directory);
    // Whether the file's text holds an enabled "tftp" entry.
    static bool HasEnabledEntry(std::string_view inetdConf);
};

// "TftpServer" under the layer's context.
Log::Context const& TftpServerLogContext();

} // namespace Os
