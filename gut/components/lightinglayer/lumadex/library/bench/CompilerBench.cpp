// Compiles every mode of QLC+'s fixture library, converted once before the
// timing: each definition is processed and made into its show type. Beside
// it, the converter's own pass over the same files. The counters give the
// slowest definition and the largest generator table of the run.

#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "system/qorlib/exception.h"
#include "testsupport/lumadex/QlcFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::QlcMode;

// The show the converted definitions name their functions in, open for the
// whole run.
testsupport::CompilerShow& Show()
{
    static testsupport::CompilerShow* const show = [] {
        auto* s = new testsupport::CompilerShow;
        testsupport::AddQlcFunctions(*s);
        s->Open();
        return s;
    }();
    return *show;
}

bool CorpusThere(benchmark::State& state)
{
    if (std::filesystem::is_directory(testsupport::QlcFixtureDir))
        return true;
    state.SkipWithError("no QLC+ fixture library (scripts/install-deps installs qlcplus-data)");
    return false;
}

std::vector<QlcMode> Convert()
{
    std::vector<std::string> unread;
    return testsupport::ConvertQlcFixtures(testsupport::QlcFixtureDir, unread);
}

// Processes the definition and makes its type; the bytes of its generator
// tables; nothing when the definition is refused.
std::optional<std::size_t> Compile(Lumadex::MetaType& t)
{
    t.manuId = 1;
    t.productId = 2;
    t.configId = 3;
    t.revisionId = 4;
    try {
        t.ProcessData();
    } catch (qor::exception const&) {
        return std::nullopt;
    }
    testsupport::QlcType const made = testsupport::MakeQlcType(t);
    std::size_t bytes = 0;
    for (Lumadex::DmxDriver const& driver : made.body->drivers.dmxDrivers.dmxDriverVec)
        bytes += driver.dmxGenerators.size() * sizeof(Lumadex::DmxGenerator);
    return bytes;
}

void CorpusCompileGut(benchmark::State& state)
{
    Show();
    if (!CorpusThere(state))
        return;
    std::vector<QlcMode> const converted = Convert();
    double slowest = 0;
    std::size_t largest = 0;
    std::size_t compiled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<QlcMode> modes = converted;
        state.ResumeTiming();
        for (QlcMode& mode : modes) {
            auto const start = std::chrono::steady_clock::now();
            std::optional<std::size_t> const bytes = Compile(mode.definition);
            compiled += bytes.has_value();
            largest = std::max(largest, bytes.value_or(0));
            slowest = std::max(
                slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        state.PauseTiming();
        modes.clear();
        state.ResumeTiming();
    }
    state.counters["modes"] = static_cast<double>(converted.size());
    state.counters["compiled"] = static_cast<double>(compiled) / static_cast<double>(state.iterations());
    state.counters["slowest_ms"] = slowest;
    state.counters["generators_MB"] = static_cast<double>(largest) / (1 << 20);
}

void CorpusCompileReference(benchmark::State& state)
{
    Show();
    if (!CorpusThere(state))
        return;
    for (auto _ : state) {
        std::vector<QlcMode> modes = Convert();
        benchmark::DoNotOptimize(modes.data());
    }
}

} // namespace

BENCHMARK(CorpusCompileGut)->Name("CorpusCompile/gut")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CorpusCompileReference)->Name("CorpusCompile/reference")->Unit(benchmark::kMillisecond)->Iterations(3);
