/*
 * Starts a shell through Os::ProgramRunner and through Os::Process while this process holds
 * altered signal state, and checks that neither child shows it. The shell has its
 * /proc/self/status printed; the text returns as captured output in one test and through a
 * redirected file in the other, is parsed into masks and compared. The HostileSignals object has
 * to exist before the start, because ignored dispositions and the blocked mask pass through fork
 * and exec unless they are reset.
 */
#include "system/os/osprocess.h"
#include "system/os/osprogramrunner.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace {

// Reads the ignored and blocked signal masks from a /proc/<pid>/status text.
struct SignalMasks {
    // All bits stay set until a line is parsed, so a text without SigIgn or SigBlk fails the
    // checks rather than passing as empty masks.
    std::uint64_t ignored = ~0ull;
    std::uint64_t blocked = ~0ull;
};

SignalMasks ParseMasks(std::string const& status)
{
    SignalMasks masks;
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("SigIgn:", 0) == 0)
            masks.ignored = std::stoull(line.substr(7), nullptr, 16);
        else if (line.rfind("SigBlk:", 0) == 0)
            masks.blocked = std::stoull(line.substr(7), nullptr, 16);
    }
    return masks;
}

constexpr std::uint64_t Bit(int signal)
{
    // Signal numbers start at 1 but mask bits at 0: SIGHUP (1) gives 0x1, SIGPIPE (13) gives
    // 0x1000.
    return 1ull << (signal - 1);
}

// While it lives, this process ignores SIGPIPE and SIGHUP and the calling
// thread blocks SIGUSR1: what a child must not inherit.
class HostileSignals {
public:
    HostileSignals()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &m_pipe);
        sigaction(SIGHUP, &ignore, &m_hup);
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &usr1, &m_mask);
    }
    ~HostileSignals()
    {
        pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
        sigaction(SIGHUP, &m_hup, nullptr);
        sigaction(SIGPIPE, &m_pipe, nullptr);
    }

private:
    struct sigaction m_pipe = {};
    struct sigaction m_hup = {};
    sigset_t m_mask;
};

void ExpectCleanSignals(SignalMasks const& masks)
{
    EXPECT_EQ(masks.ignored & (Bit(SIGPIPE) | Bit(SIGHUP)), 0u) << std::hex << masks.ignored;
    EXPECT_EQ(masks.blocked, 0u) << std::hex << masks.blocked;
}

TEST(OsSpawnTest, ProgramsStartWithDefaultSignals)
{
    HostileSignals hostile;
    int code = -1;
    qor::text_base<char> output;
    qor::text_base<char> error;
    ASSERT_TRUE(Os::ProgramRunner::Capture("sh", {"-c", "cat /proc/self/status"}, code, output, error));
    EXPECT_EQ(code, 0) << error.c_str();
    ExpectCleanSignals(ParseMasks(output.c_str()));
}

TEST(OsSpawnTest, ProcessesStartWithDefaultSignals)
{
    testsupport::TempDir dir;
    std::string const file = dir / "status";
    HostileSignals hostile;
    std::wstring const arguments = L"-c \"cat /proc/self/status > " + std::wstring(file.begin(), file.end()) + L"\"";
    Os::Process process(L"/bin/sh", arguments.c_str());
    int code = -1;
    // The status file is read after the exit code has arrived; before that the shell may still be
    // writing it.
    ASSERT_TRUE(process.GetExitCode(code, 10000));
    EXPECT_EQ(code, 0);
    ExpectCleanSignals(ParseMasks(testsupport::TempDir::ReadFile(file)));
}

} // namespace
