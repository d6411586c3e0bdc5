// The system's CRC-32 against zlib's, which computes the same checksum.

#include "system/qorlib/crc32.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

namespace {

std::vector<unsigned char> Bytes(benchmark::State const& state)
{
    std::vector<unsigned char> data(static_cast<size_t>(state.range(0)));
    // The odd factor makes the low byte run through all 256 values before it repeats: 0, 131, 6,
    // 137 and so on.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 131);
    return data;
}

void GetCrc(benchmark::State& state)
{
    std::vector<unsigned char> const data = Bytes(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(qor::Get_CRC(data.data(), static_cast<unsigned>(data.size())));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(GetCrc)->Name("Crc32/gut")->Arg(64)->Arg(4096)->Arg(1 << 20);

void ZlibCrc(benchmark::State& state)
{
    std::vector<unsigned char> const data = Bytes(state);
    // 0 is zlib's starting value for a new checksum.
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ZlibCrc)->Name("Crc32/reference")->Arg(64)->Arg(4096)->Arg(1 << 20);

// The running form, one 32-bit word at a time, over the same bytes.
void StepCrc(benchmark::State& state)
{
    std::vector<unsigned char> const data = Bytes(state);
    for (auto _ : state) {
        unsigned int crc = qor::CRC_Start();
        // Builds each word with its first byte lowest: 0, 131, 6, 137 become 0x89068300. The cast
        // on the fourth byte keeps a value of 128 or more out of the sign bit of an int. The bound
        // leaves out a tail shorter than 4 bytes; 4,096 bytes make exactly 1,024 words.
        for (size_t i = 0; i + 4 <= data.size(); i += 4)
            crc = qor::CRC_Step(
                data[i] | data[i + 1] << 8 | data[i + 2] << 16 | static_cast<unsigned>(data[i + 3]) << 24, crc);
        benchmark::DoNotOptimize(qor::CRC_End(crc));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(StepCrc)->Name("Crc32Words/gut")->Arg(4096);

void ZlibStepCrc(benchmark::State& state)
{
    std::vector<unsigned char> const data = Bytes(state);
    for (auto _ : state) {
        uLong crc = 0;
        // Each call takes the previous result as its start, so the chain ends with the same
        // checksum as one call over all the bytes.
        for (size_t i = 0; i + 4 <= data.size(); i += 4)
            crc = crc32(crc, data.data() + i, 4);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ZlibStepCrc)->Name("Crc32Words/reference")->Arg(4096);

} // namespace
