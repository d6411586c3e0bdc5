#pragma once

#include "system/os/oslog.h"

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Follows the system log file: each poll relays, at Debug under the
// "Syslogger" context, the whole lines appended since the previous one.
// The position stays at the end of the last whole line relayed, so a line
// still being written goes out once finished. A poll reads at most one
// buffer; more goes out at the following polls, but a backlog beyond
// MaxBacklog is skipped, with one Warning, rather than relayed late.
class SyslogRelay {
public:
    static constexpr std::size_t BufferSize = 4096;
    static constexpr std::uint64_t MaxBacklog = 64 * 1024;

    // The path is under the root prefix.
    explicit SyslogRelay(std::string path = "/var/log/syslog");

    // One open, read and close. The first successful poll only takes the
    // file's end: lines written before the relay started are not relayed.
    void Poll();

private:
    // Drops the bytes up to the first newline after a skip; false when the
    // buffer holds none.
    bool Resync(std::string_view& bytes);

    std::string const m_path;
    bool m_started = false;
    std::uint64_t m_position = 0;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    // A skip landed inside a line: its rest is dropped too, then told.
    bool m_resyncing = false;
    std::uint64_t m_skipped = 0;
    std::array<char, BufferSize> m_buffer{};
};

// "Syslogger", every severity but Debug: the relayed lines stay in the
// node unless its own configuration asks for them.
Os::Log::Context const& SysloggerLogContext();
