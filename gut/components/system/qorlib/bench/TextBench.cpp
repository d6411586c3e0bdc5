#include <benchmark/benchmark.h>

#include "system/qorlib/text.h"

#include <cstdio>
#include <cwchar>

namespace {

// A log line: a text of capacity 1,500 on the stack, filled with short pieces
// and numbers; no growth, one allocation per line.
void BM_LogLine(benchmark::State& state)
{
    for (auto _ : state) {
        qor::ctext line(1500, 0);
        line << "Cuelist " << 12u << " cue " << 3.5 << " fired by "
             << "playback" << ' ' << -7 << true;
        benchmark::DoNotOptimize(line.c_str());
    }
}
BENCHMARK(BM_LogLine);

// Steady-state appends into a text that already has room: no allocation.
void BM_AppendShortString(benchmark::State& state)
{
    qor::ctext text(1 << 20, 0);
    for (auto _ : state) {
        if (text.length() > (1u << 20) - 16)
            text.erase();
        text << "abcdefgh";
    }
    state.SetBytesProcessed(state.iterations() * 8);
}
BENCHMARK(BM_AppendShortString);

void BM_AppendNumber(benchmark::State& state)
{
    qor::gtext text(1 << 20, 0);
    unsigned n = 0;
    for (auto _ : state) {
        if (text.length() > (1u << 20) - 16)
            text.erase();
        text << n++;
    }
}
BENCHMARK(BM_AppendNumber);

// Growth from the cleared state: amortised constant time per append.
void BM_GrowFromEmpty(benchmark::State& state)
{
    for (auto _ : state) {
        qor::gtext text;
        for (int i = 0; i < state.range(0); ++i)
            text << L"word ";
        benchmark::DoNotOptimize(text.c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GrowFromEmpty)->Arg(16)->Arg(1024);

// Four placeholders filled in a fresh text, against the C library printing
// the same text into a plain buffer.
void NarrowPlaceholders(benchmark::State& state)
{
    for (auto _ : state) {
        qor::ctext text("Error at line %1 of %2:\n%3\nSoftware version %4");
        text % 42u % "file.cpp" % "Trap: 'x' is TRUE" % "v3.7.1 (b 1546)";
        benchmark::DoNotOptimize(text.c_str());
    }
}
BENCHMARK(NarrowPlaceholders)->Name("Placeholders/narrow/gut");

void NarrowPrintf(benchmark::State& state)
{
    for (auto _ : state) {
        char text[128];
        std::snprintf(text, sizeof text, "Error at line %u of %s:\n%s\nSoftware version %s", 42u, "file.cpp",
                      "Trap: 'x' is TRUE", "v3.7.1 (b 1546)");
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(NarrowPrintf)->Name("Placeholders/narrow/reference");

// Both sides take the same wide strings: a narrow one would cost the C
// library a conversion through the locale that the text does not make.
void WidePlaceholders(benchmark::State& state)
{
    for (auto _ : state) {
        qor::gtext text(L"Error at line %1 of %2:\n%3\nSoftware version %4");
        text % 42u % L"file.cpp" % L"Trap: 'x' is TRUE" % L"v3.7.1 (b 1546)";
        benchmark::DoNotOptimize(text.c_str());
    }
}
BENCHMARK(WidePlaceholders)->Name("Placeholders/wide/gut");

void WidePrintf(benchmark::State& state)
{
    for (auto _ : state) {
        wchar_t text[128];
        std::swprintf(text, sizeof text / sizeof *text, L"Error at line %u of %ls:\n%ls\nSoftware version %ls", 42u,
                      L"file.cpp", L"Trap: 'x' is TRUE", L"v3.7.1 (b 1546)");
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(WidePrintf)->Name("Placeholders/wide/reference");

} // namespace
