#include "programs/rx5k/SyslogRelay.h"

#include "programs/rx5k/SyslogLines.h"

#include "system/os/osrootprefix.h"
#include "zublog/zublog_config_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

Os::Log::Context const& SysloggerLogContext()
{
    static Os::Log::Context const context("Syslogger", Os::Log::AllButDebug);
    // Relayed lines may hold secrets: no other node turns them on.
    static bool const limited = (ZubLog::ConfigManager::LimitRemoteMask("Syslogger", Os::Log::AllButDebug), true);
    (void)limited;
    return context;
}

namespace {

// One relayed line, its text built only when Debug is on for the context.
void RelayLine(std::string_view line)
{
    Os::Log::Context const& context = SysloggerLogContext();
    if (!context.IsEnabled(Os::Log::Debug))
        return;
    qor::text_base<char> const text(line.data(), static_cast<int>(line.size()));
    OS_LOG_TEXT(context, Os::Log::Debug, text);
}

} // namespace

SyslogRelay::SyslogRelay(std::string path) : m_path(std::move(path)) {}

void SyslogRelay::Poll()
{
    qor::string<char> const path = Os::SystemPath(m_path.c_str());
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        OS_LOG(SysloggerLogContext(), Os::Log::Warning, "Unable to open syslog");
        if (fd >= 0)
            ::close(fd);
        return;
    }
    std::uint64_t const end = static_cast<std::uint64_t>(st.st_size);
    bool const replaced = st.st_ino != m_inode || st.st_dev != m_device;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    // A new file, or one cut shorter, is followed from its end.
    if (!m_started || replaced || end < m_position) {
        m_started = true;
        m_position = end;
        m_resyncing = false;
        m_skipped = 0;
        ::close(fd);
        return;
    }
    if (end - m_position > MaxBacklog) {
        // One byte before the backlog kept: a newline there means the skip
        // ends on a line's start, and only that newline goes with it.
        std::uint64_t const resume = end - MaxBacklog - 1;
        m_skipped += resume - m_position;
        m_position = resume;
        m_resyncing = true;
    }
    std::size_t const length = static_cast<std::size_t>(std::min<std::uint64_t>(end - m_position, BufferSize));
    ssize_t got = 0;
    if (length > 0) {
        do
            got = ::pread(fd, m_buffer.data(), length, static_cast<off_t>(m_position));
        while (got < 0 && errno == EINTR);
    }
    ::close(fd);
    if (got <= 0)
        return;
    std::string_view bytes(m_buffer.data(), static_cast<std::size_t>(got));
    std::uint64_t const start = m_position;
    if (m_resyncing && !Resync(bytes)) {
        m_position += bytes.size();
        return;
    }
    std::size_t const taken = SplitSyslogLines(bytes, RelayLine);
    m_position = start + static_cast<std::uint64_t>(got) - bytes.size() + taken;
    // A line longer than the buffer would hold the position for good: it
    // goes out in pieces.
    if (taken == 0 && bytes.size() == BufferSize) {
        RelayLine(bytes);
        m_position += bytes.size();
    }
}

bool SyslogRelay::Resync(std::string_view& bytes)
{
    std::size_t const newline = bytes.find('\n');
    if (newline == std::string_view::npos) {
        m_skipped += bytes.size();
        return false;
    }
    m_skipped += newline + 1;
    bytes.remove_prefix(newline + 1);
    OS_LOG(SysloggerLogContext(), Os::Log::Warning, m_skipped << " bytes of syslog skipped");
    m_resyncing = false;
    m_skipped = 0;
    return true;
}
