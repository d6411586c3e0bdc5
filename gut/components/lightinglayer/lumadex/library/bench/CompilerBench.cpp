// Compiles every mode of QLC+'s fixture library, converted once before the
// timing: each definition is processed and made into its show type. Beside
// it, the converter's own pass over the same files. The counters give the
// slowest definition and the largest generator table of the run. Then the
// clean-up donor search of a definition of 64 parameters whose leading
// parameter leaves 20 channels unasserted (the clean-up functions are found
// by their names), which has no reference: its bound is what it is held to.

#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "system/qorlib/exception.h"
#include "testsupport/lumadex/MetaDefinitions.h"
#include "testsupport/lumadex/QlcFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::QlcMode;

// The donor search's definition: a lead on channel 0 excludes a driven
// parameter of 20 channels, whose channels then need clean-up parameters;
// 62 more parameters drive a channel each.
constexpr unsigned int Lead = 5000;
constexpr unsigned int Driven = 5001;
constexpr unsigned int FirstOther = 5002;
constexpr unsigned int Others = 62;
constexpr unsigned int DrivenChannels = 20;
constexpr unsigned int Cleanup = 6000;
constexpr int Percent = 16384;
Lumadex::ActValRange const Low(0, 50);
Lumadex::ActValRange const High(51, 49);

// The show a benchmark names its functions in, made and owned by it, so that
// benchmarks run in any order each on its own current show.
std::unique_ptr<testsupport::CompilerShow> MakeShow()
{
    using testsupport::CompilerShow;
    auto s = std::make_unique<CompilerShow>();
    testsupport::AddQlcFunctions(*s);
    Lumadex::Function& lead = s->AddFunction(Lead, L"Lead", {{L"Level", CompilerShow::Span}}, 5);
    Lumadex::Function& driven =
        s->AddFunction(Driven, L"Driven", {{L"Turn", CompilerShow::Percent, 0, 50 * Percent}}, 40);
    lead.AddMutexFunc(Lead, driven, Driven);
    for (unsigned int i = 0; i < Others; ++i)
        s->AddFunction(FirstOther + i, L"Other", {{L"Level", CompilerShow::Span}}, 100);
    for (unsigned int k = 1; k <= DrivenChannels; ++k)
        s->AddFunction(Cleanup + k, (L"Cleanup " + std::to_wstring(k)).c_str(), {{L"Value", CompilerShow::Span}}, 900);
    s->Open();
    return s;
}

// The definition with every stage before the clean-up done.
Lumadex::MetaType DonorDefinition()
{
    using testsupport::DmxRow;
    Lumadex::MetaType t = testsupport::IdentifiedDefinition(1 + DrivenChannels + Others);
    t.dmxInputRows.push_back(DmxRow(Lead, 0, Low, 0, 0, 127));
    t.dmxInputRows.push_back(DmxRow(Lead, 0, High, 0, 128, 255));
    for (unsigned short k = 1; k <= DrivenChannels; ++k)
        t.dmxInputRows.push_back(DmxRow(Driven, 0, Lumadex::ActValRange(0, 100 * Percent), k, k, 100 + k));
    for (unsigned short i = 0; i < Others; ++i) {
        auto const channel = static_cast<unsigned short>(1 + DrivenChannels + i);
        t.dmxInputRows.push_back(DmxRow(FirstOther + i, 0, Low, channel, 0, 127));
        t.dmxInputRows.push_back(DmxRow(FirstOther + i, 0, High, channel, 128, 255));
    }
    t.ProcessDmxInputRows();
    t.CheckAndSortParams();
    t.CalculateLocalMutexParams();
    t.CalculateAssociateMutexParams();
    t.ProcessInvalidCombos();
    return t;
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
    auto const show = MakeShow();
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
    auto const show = MakeShow();
    if (!CorpusThere(state))
        return;
    for (auto _ : state) {
        std::vector<QlcMode> modes = Convert();
        benchmark::DoNotOptimize(modes.data());
    }
}

void DonorSearch(benchmark::State& state)
{
    auto const show = MakeShow();
    Lumadex::MetaType prepared;
    try {
        prepared = DonorDefinition();
    } catch (qor::exception const& e) {
        std::wstring const text = e.gwhat();
        state.SkipWithError(std::string(text.begin(), text.end()).c_str());
        return;
    }
    qor::vector<unsigned short> unasserted;
    prepared.GetUnassertedOnClearChans(unasserted);
    bool found = true;
    for (auto _ : state) {
        state.PauseTiming();
        Lumadex::MetaType t = prepared;
        state.ResumeTiming();
        found = t.CreateCleanupFuncs() && found;
        benchmark::DoNotOptimize(t.metaParams.size());
        state.PauseTiming();
        t = Lumadex::MetaType();
        state.ResumeTiming();
    }
    if (!found)
        state.SkipWithError("a channel found no donor");
    state.counters["parameters"] = static_cast<double>(prepared.metaParams.size());
    state.counters["unasserted"] = static_cast<double>(unasserted.size());
}

} // namespace

BENCHMARK(CorpusCompileGut)->Name("CorpusCompile/gut")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CorpusCompileReference)->Name("CorpusCompile/reference")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(DonorSearch)->Name("DonorSearch")->Unit(benchmark::kMicrosecond);
