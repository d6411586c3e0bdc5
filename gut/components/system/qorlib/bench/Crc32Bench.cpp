#include "qorlib/crc32.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Byte-at-a-time table lookup over short, page-sized and large buffers.
void BM_GetCrc(benchmark::State& state)
{
    std::vector<unsigned char> data(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 131);
    for (auto _ : state)
        benchmark::DoNotOptimize(qor::Get_CRC(data.data(), static_cast<unsigned>(data.size())));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetCrc)->Arg(64)->Arg(4096)->Arg(65536);

} // namespace
