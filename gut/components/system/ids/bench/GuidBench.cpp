/*
 * Measures how fast 64 guids go to and from their 14-byte form, once through the guid stream
 * operators on a memory stream and once through plain shifts and byte copies as a yardstick. Both
 * sides work on the same guid set and report the same byte count, 64 * 14 = 896 per round, so
 * their rates compare directly. Making the guids and filling the buffers to be read stay outside
 * the timed loops.
 */
#include "system/ids/gutdeviceid.h"
#include "system/qorlib/memory_stream.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Every LAN message carries its sender's guid: 64 of them per round, written
// to and read from the system's memory stream, beside the same 14-byte form
// written and read by hand in a plain buffer.
constexpr int count = 64;

// The type i % 28 runs from 0 to 27 and so misses the invalid type 33, and the index i + 1 is at
// least 1, which makes the guids valid throughout. The fifth device byte carries i, so the device
// ids differ too.
std::vector<Gut::Guid> Guids()
{
    std::vector<Gut::Guid> guids;
    for (int i = 0; i < count; ++i)
        guids.emplace_back(static_cast<unsigned>(i % 28), static_cast<unsigned>(i + 1),
                           Gut::DeviceId({0x02, 0x5a, 0x42, 0x07, static_cast<std::uint8_t>(i), 0x01}));
    return guids;
}

// Highest byte first, as in the guid's binary form: 0x01020304 becomes 01 02 03 04.
void PutWord(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t GetWord(std::uint8_t const* p)
{
    // The first three bytes are widened before the shift: a plain uint8_t would promote to a
    // signed int, and a byte of 0x80 or more shifted by 24 would reach its sign bit.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void BM_GuidWrite_gut(benchmark::State& state)
{
    std::vector<Gut::Guid> const guids = Guids();
    qor::memory_buffer buffer;
    qor::memory_stream stream(buffer);
    for (auto _ : state) {
        stream.irewind();
        for (Gut::Guid const& guid : guids)
            stream << guid;
        benchmark::DoNotOptimize(buffer.m_data);
    }
    state.SetBytesProcessed(state.iterations() * count * Gut::Guid::BinarySize);
    delete[] buffer.m_data;
}
BENCHMARK(BM_GuidWrite_gut)->Name("GuidWrite/gut");

void BM_GuidWrite_reference(benchmark::State& state)
{
    std::vector<Gut::Guid> const guids = Guids();
    std::vector<std::uint8_t> buffer(count * Gut::Guid::BinarySize);
    for (auto _ : state) {
        std::uint8_t* p = buffer.data();
        for (Gut::Guid const& guid : guids) {
            PutWord(p, guid.GetNodeType());
            PutWord(p + 4, guid.GetNodeIndex());
            for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
                p[8 + i] = guid.GetDeviceId()[i];
            p += Gut::Guid::BinarySize;
        }
        // The pointer escapes and memory counts as touched, so the compiler has to store the bytes
        // in each round.
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * count * Gut::Guid::BinarySize);
}
BENCHMARK(BM_GuidWrite_reference)->Name("GuidWrite/reference");

void BM_GuidRead_gut(benchmark::State& state)
{
    qor::memory_buffer buffer;
    qor::memory_stream stream(buffer);
    for (Gut::Guid const& guid : Guids())
        stream << guid;
    std::vector<Gut::Guid> guids(count);
    for (auto _ : state) {
        // Back to the front of the same 896 bytes; without this the second round would start where
        // the data ends.
        buffer.m_pos = 0;
        for (Gut::Guid& guid : guids)
            stream >> guid;
        benchmark::DoNotOptimize(guids.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * count * Gut::Guid::BinarySize);
    delete[] buffer.m_data;
}
BENCHMARK(BM_GuidRead_gut)->Name("GuidRead/gut");

void BM_GuidRead_reference(benchmark::State& state)
{
    std::vector<std::uint8_t> buffer(count * Gut::Guid::BinarySize);
    {
        // The stream operator makes the bytes, so both read benchmarks parse the same data. The
        // copy has to be taken before the array is deleted.
        qor::memory_buffer written;
        qor::memory_stream stream(written);
        for (Gut::Guid const& guid : Guids())
            stream << guid;
        std::copy(written.m_data, written.m_data + buffer.size(), buffer.begin());
        delete[] written.m_data;
    }
    std::vector<Gut::Guid> guids(count);
    for (auto _ : state) {
        std::uint8_t const* p = buffer.data();
        for (Gut::Guid& guid : guids) {
            guid.SetNodeType(GetWord(p));
            guid.SetNodeIndex(GetWord(p + 4));
            for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
                guid.GetDeviceId()[i] = p[8 + i];
            p += Gut::Guid::BinarySize;
        }
        benchmark::DoNotOptimize(guids.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * count * Gut::Guid::BinarySize);
}
BENCHMARK(BM_GuidRead_reference)->Name("GuidRead/reference");

} // namespace
