#include "system/os/ostftpserver.h"

#include "system/os/osprocesstable.h"
#include "system/os/osprogramrunner.h"
#include "system/os/osrootprefix.h"
#include "system/os/ostextfile.h"
#include "system/os/osthread.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace Os {

Log::Context const& TftpServerLogContext()
{
    static Log::Context context("TftpServer", OsLogContext(), Log::AllButDebug);
    return context;
}

namespace {

constexpr char const* inetd_file = "/etc/inetd.conf";
// How `update-inetd` marks an entry it disabled.
constexpr std::string_view disabled_mark = "#<off>#";
constexpr std::string_view blanks = " \t\r";

std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t position = 0;
    while (position < line.size()) {
        std::size_t const start = line.find_first_not_of(blanks, position);
        if (start == std::string_view::npos)
            break;
        std::size_t const end = std::min(line.find_first_of(blanks, start), line.size());
        fields.push_back(line.substr(start, end - start));
        position = end;
    }
    return fields;
}

// Calls `visit` with the fields of every "tftp" entry and whether it is enabled.
template <class Visit>
bool AnyEntry(std::string_view text, Visit const& visit)
{
    while (!text.empty()) {
        std::size_t const end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        std::size_t const start = line.find_first_not_of(blanks);
        if (start == std::string_view::npos)
            continue;
        line.remove_prefix(start);
        bool const enabled = line.substr(0, disabled_mark.size()) != disabled_mark;
        if (!enabled)
            line.remove_prefix(disabled_mark.size());
        std::vector<std::string_view> const fields = Fields(line);
        if (!fields.empty() && fields[0] == "tftp" && visit(fields, enabled))
            return true;
    }
    return false;
}

bool RunUpdateInetd(std::initializer_list<char const*> arguments, bool& exited, int& code)
{
    ProgramRunner::Arguments list;
    for (char const* argument : arguments)
        list.emplace_back(argument);
    exited = ProgramRunner::Run("update-inetd", list, code);
    return exited && code == 0;
}

bool Switch(char const* option)
{
    bool exited = false;
    int code = -1;
    return RunUpdateInetd({option, "tftp"}, exited, code);
}

} // namespace

bool TftpServer::IsValidDirectory(std::wstring const& directory)
{
    if (directory.empty() || directory.front() != L'/')
        return false;
    for (wchar_t c : directory)
        if (c <= L' ' || c > L'~' || c == L'#' || c == L'\\')
            return false;
    return true;
}

std::string TftpServer::InetdEntry(std::string const& directory)
{
    return "tftp\\t\\tdgram\\tudp\\twait\\troot\\t/usr/sbin/in.tftpd\\t/usr/sbin/in.tftpd -v " + directory;
}

bool TftpServer::HasEntry(std::string_view inetdConf, std::string const& directory)
{
    return AnyEntry(inetdConf, [&directory](std::vector<std::string_view> const& fields, bool) {
        std::size_t const n = fields.size();
        return n >= 3 && fields[n - 2] == "-v" && fields[n - 1] == directory;
    });
}

bool TftpServer::HasEnabledEntry(std::string_view inetdConf)
{
    return AnyEntry(inetdConf, [](std::vector<std::string_view> const&, bool enabled) { return enabled; });
}

bool TftpServer::IsServerRunning() const
{
    std::string text;
    if (!file_read_all(SystemPath(inetd_file).c_str(), text) || !HasEnabledEntry(text))
        return false;
    return !ProcessTable::Find("inetd").empty();
}

bool TftpServer::StartServer(bool wait)
{
    OS_LOG(TftpServerLogContext(), Log::Debug, "Starting TFTP server");
    if (wait)
        return Switch("--enable");
    return Thread::StartDetached("TftpServerStart", [] { StartServer(true); });
}

bool TftpServer::StopServer(bool wait)
{
    OS_LOG(TftpServerLogContext(), Log::Debug, "Stopping TFTP server");
    if (wait)
        return Switch("--disable");
    return Thread::StartDetached("TftpServerStop", [] { StopServer(true); });
}

bool TftpServer::PersistSettings(bool, std::wstring directory)
{
    OS_LOG(TftpServerLogContext(), Log::Debug, "Persisting TFTP server settings");
    if (!IsValidDirectory(directory)) {
        OS_LOG(TftpServerLogContext(), Log::Error, "TFTP directory refused: not an absolute path of plain characters");
        return false;
    }
    std::string narrow;
    for (wchar_t c : directory)
        narrow.push_back(qor::to_narrow(c));
    std::string text;
    if (file_read_all(SystemPath(inetd_file).c_str(), text) && HasEntry(text, narrow))
        return true;
    // Removing an entry that is not there is no failure; a remove that did
    // not run at all would leave the old entry beside the new one.
    bool exited = false;
    int code = -1;
    RunUpdateInetd({"--group", "BOOT", "--remove", "tftp"}, exited, code);
    if (!exited) {
        OS_LOG(TftpServerLogContext(), Log::Error, "update-inetd could not remove the TFTP entry");
        return false;
    }
    std::string const entry = InetdEntry(narrow);
    if (!RunUpdateInetd({"--group", "BOOT", "--add", entry.c_str()}, exited, code)) {
        OS_LOG(TftpServerLogContext(), Log::Error, "update-inetd could not add the TFTP entry, status " << code);
        return false;
    }
    return true;
}

} // namespace Os
