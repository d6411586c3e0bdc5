// The kernel's processor and process statistics files, given under the root
// prefix: two readings of a process, the second against the first. The
// input holds four pieces separated by zero bytes: /proc/stat and
// /proc/PID/stat of the first reading, then of the second.

#include "system/os/osprocess.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ProcStat.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <unistd.h>

#include <filesystem>

using Os::Process;
using testsupport::fuzz::Check;
using testsupport::fuzz::JoinParts;

namespace {

constexpr unsigned pid = 1;

struct FakeProc {
    testsupport::TempDir root;
    testsupport::ScopedRootPrefix prefix{root.Path()};

    FakeProc() { std::filesystem::create_directories(root / "proc/1"); }

    Process::Statistics Read(std::string_view machine, std::string_view process)
    {
        root.WriteFile("proc/stat", std::string(machine));
        root.WriteFile("proc/1/stat", std::string(process));
        Process::Statistics const statistics = Process::GetStatistics(pid);
        static long const processors = sysconf(_SC_NPROCESSORS_ONLN);
        Check(statistics.userCpu >= 0 && statistics.userCpu <= 100 * processors, "user share out of range");
        Check(statistics.kernelCpu >= 0 && statistics.kernelCpu <= 100 * processors, "kernel share out of range");
        return statistics;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static FakeProc proc;
    testsupport::fuzz::FuzzInput input(data, size);
    std::string_view const machine1 = input.Part();
    std::string_view const process1 = input.Part();
    std::string_view const machine2 = input.Part();
    std::string_view const process2 = input.Part();
    // A reading of an idle machine first: the process's earlier samples,
    // from other inputs, take no part in the share.
    proc.Read(testsupport::MachineStatLine(0, 0, 0, 0), process1);
    proc.Read(machine1, process1);
    proc.Read(machine2, process2);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    testsupport::ProcessStat stat{4242, "gut (main)", 1, 100, 50, 12, 1u << 28, 4096};
    std::string const first = testsupport::ProcessStatLine(stat);
    stat.userTicks += 30;
    stat.kernelTicks += 10;
    seeds.Add("two-readings",
              JoinParts({testsupport::MachineStatLine(1000, 10, 500, 8000), first,
                         testsupport::MachineStatLine(1100, 10, 550, 8100), testsupport::ProcessStatLine(stat)}));
}
