#include "system/os/oslog.h"
#include "system/os/oslogmanager.h"
#include "system/os/oslogwriter.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <cstdio>

namespace {

using Os::Log::Context;

Context& BenchRoot()
{
    static Context context("LogBench", Os::Log::AllButDebug);
    return context;
}

Context& BenchLeaf()
{
    static Context context("Leaf", BenchRoot(), Os::Log::All);
    return context;
}

// A writer that takes every line and does nothing with it.
class NullWriter : public Os::Log::Writer {
public:
    NullWriter() : Os::Log::Writer("Null") {}
    bool WriteLog(unsigned int, Context const&, Os::Log::Severity const&, unsigned int, char const*, Os::ThreadId,
                  char const*, char const*, char const*, unsigned int, char const* text, unsigned int) override
    {
        benchmark::DoNotOptimize(text);
        return true;
    }
};

// A Debug line in a context whose root refuses Debug: the mask walk only.
void DisabledLogCall(benchmark::State& state)
{
    Context const& leaf = BenchLeaf();
    int i = 0;
    for (auto _ : state) {
        OS_LOG(leaf, Os::Log::Debug, "value " << i << " of " << 1000);
        ++i;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(DisabledLogCall);

// A whole enabled line: text, call stack, flood control, the sequence, the
// process and thread names, and one writer that does nothing.
void EnabledLineToNullWriter(benchmark::State& state)
{
    Os::Log::Manager* manager = Os::Log::Manager::Get();
    unsigned int const floodCount = manager->GetMaxFloodCount();
    manager->SetMaxFloodCount(UINT_MAX); // one source in a tight loop must not be cut
    manager->RegisterWriter(qor::counted_ref<Os::Log::Writer>(new NullWriter));
    Os::Log::Writer::Guard quiet(qor::string<char>("SysLog"));
    Context const& leaf = BenchLeaf();
    int i = 0;
    for (auto _ : state) {
        OS_LOG(leaf, Os::Log::Information, "value " << i << " of " << 1000);
        ++i;
    }
    manager->UnregisterWriter("Null");
    manager->SetMaxFloodCount(floodCount);
}
BENCHMARK(EnabledLineToNullWriter)->Name("LogLine/gut");

// The C library formatting the same text into a stream that discards it.
void PrintfLineToNull(benchmark::State& state)
{
    FILE* null = std::fopen("/dev/null", "w");
    if (!null) {
        state.SkipWithError("no /dev/null");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        std::fprintf(null, "value %d of %d\n", i, 1000);
        ++i;
    }
    std::fclose(null);
}
BENCHMARK(PrintfLineToNull)->Name("LogLine/reference");

} // namespace
