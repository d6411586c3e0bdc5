// Throughput of the file streams on files of many small values, and the cost
// of growing a memory stream to one large object against a std::vector<char>.

#include "system/qorlib/file_stream.h"
#include "system/qorlib/memory_stream.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr unsigned value_count = 250000;

// A directory of the benchmark's own, removed at the end.
class ScratchDir {
public:
    // mkdtemp replaces the six X in place, so the pattern is a writable string that holds the real
    // path afterwards. An unset or empty TMPDIR falls back to /tmp. Without a directory no file
    // benchmark could run, hence the abort.
    ScratchDir()
    {
        char const* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/gut-bench-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        // The error_code form does not throw when the removal fails; an exception leaving a
        // destructor would end the program.
        std::filesystem::remove_all(m_path, ec);
    }
    qor::string<wchar_t> File(char const* name) const { return qor::string<wchar_t>((m_path + "/" + name).c_str()); }

private:
    std::string m_path;
};

ScratchDir const& Dir()
{
    // Made on first use, so a run that filters out the file benchmarks makes no directory; removed
    // when the program exits normally.
    static ScratchDir dir;
    return dir;
}

// Plain values back to back: 4-byte numbers.
void WritePlain(qor::file_ostream& out)
{
    for (unsigned i = 0; i < value_count; ++i)
        out << i;
}

// Each value as a tagged member: type tag, data code, skip block.
void WriteTagged(qor::file_ostream& out)
{
    for (unsigned i = 0; i < value_count; ++i) {
        out.save_tag(qor::tag_type, 22);
        // The code starts over every 65,536 values: the last value, 249,999, gets the code 53,391.
        out.save_tag(qor::tag_data, i & 0xFFFF);
        // The position from save_skip goes to write_skip once the value is written, so the two
        // calls must enclose exactly the member's data.
        long pos = out.save_skip();
        out << i;
        out.write_skip(pos);
    }
    // Ends the list: the loader keeps no count and stops when load_tag_delimit returns false.
    out.save_tag(qor::tag_delimit);
}

int64_t FileBytes(qor::string<wchar_t> const& path)
{
    // Narrows the path one character at a time, which keeps plain ASCII paths intact.
    return static_cast<int64_t>(std::filesystem::file_size(std::string(path.begin(), path.end())));
}

void BM_SavePlainValues(benchmark::State& state)
{
    auto const path = Dir().File("plain.bin");
    for (auto _ : state) {
        qor::file_ostream out;
        out.open(path.c_str(), false, true);
        WritePlain(out);
        // Closing belongs to the timed work, and comes before the file's size is taken below.
        if (!out.close())
            state.SkipWithError("close failed");
    }
    state.SetBytesProcessed(state.iterations() * FileBytes(path));
}
BENCHMARK(BM_SavePlainValues)->Unit(benchmark::kMillisecond);

void BM_LoadPlainValues(benchmark::State& state)
{
    auto const path = Dir().File("plain.bin");
    {
        // Writes its own file rather than relying on the save benchmark, which a filter may leave
        // out. The block ends the writer before the first read.
        qor::file_ostream out;
        out.open(path.c_str(), false, true);
        WritePlain(out);
        out.close();
    }
    for (auto _ : state) {
        qor::file_istream in;
        in.open(path.c_str());
        unsigned sum = 0, v = 0;
        for (unsigned i = 0; i < value_count; ++i) {
            in >> v;
            // The sum of 0 to 249,999 does not fit 32 bits and wraps, which is well defined for
            // unsigned; its value does not matter.
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * FileBytes(path));
}
BENCHMARK(BM_LoadPlainValues)->Unit(benchmark::kMillisecond);

void BM_SaveTaggedMembers(benchmark::State& state)
{
    auto const path = Dir().File("tagged.bin");
    for (auto _ : state) {
        qor::file_ostream out;
        out.open(path.c_str(), false, true);
        WriteTagged(out);
        if (!out.close())
            state.SkipWithError("close failed");
    }
    state.SetBytesProcessed(state.iterations() * FileBytes(path));
}
BENCHMARK(BM_SaveTaggedMembers)->Unit(benchmark::kMillisecond);

void BM_LoadTaggedMembers(benchmark::State& state)
{
    auto const path = Dir().File("tagged.bin");
    {
        qor::file_ostream out;
        out.open(path.c_str(), false, true);
        WriteTagged(out);
        out.close();
    }
    for (auto _ : state) {
        qor::file_istream in;
        in.open(path.c_str());
        unsigned code = 0, data = 0, v = 0, sum = 0;
        // Reads in the order WriteTagged writes: type, data code, skip block, value.
        while (in.load_tag_delimit(qor::tag_type, code)) {
            in.load_tag(qor::tag_data, data);
            in.load_skip();
            in >> v;
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * FileBytes(path));
}
BENCHMARK(BM_LoadTaggedMembers)->Unit(benchmark::kMillisecond);

// One object written as 4-byte values into a fresh buffer, beside the same
// bytes appended to a std::vector<char>; the sizes show that the cost grows
// with the size and no faster.
void MemoryStreamGrowth(benchmark::State& state)
{
    auto const object_size = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        qor::memory_buffer buffer;
        {
            // The inner block ends the stream before the buffer's memory is looked at and freed.
            qor::memory_stream s(buffer);
            for (unsigned i = 0; i < object_size / 4; ++i)
                s << i;
        }
        benchmark::DoNotOptimize(buffer.m_data);
        // Freed in each pass, so that the next one grows a fresh buffer from nothing.
        delete[] buffer.m_data;
    }
    state.SetBytesProcessed(state.iterations() * object_size);
}

void VectorGrowth(benchmark::State& state)
{
    auto const object_size = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        std::vector<char> buffer;
        for (unsigned i = 0; i < object_size / 4; ++i) {
            // High byte first: 258 becomes 0, 0, 1, 2.
            char const bytes[4] = {char(i >> 24), char(i >> 16), char(i >> 8), char(i)};
            buffer.insert(buffer.end(), bytes, bytes + 4);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * object_size);
}

// Runs at 1, 4 and 16 MB, the same sizes as the vector, so the pairs can be compared.
BENCHMARK(MemoryStreamGrowth)
    ->Name("MemoryStreamGrowth/gut")
    ->RangeMultiplier(4)
    ->Range(1 << 20, 16 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(VectorGrowth)
    ->Name("MemoryStreamGrowth/reference")
    ->RangeMultiplier(4)
    ->Range(1 << 20, 16 << 20)
    ->Unit(benchmark::kMillisecond);

// The same object written into a buffer reused from an earlier message.
void BM_MemoryStreamReused1MB(benchmark::State& state)
{
    constexpr unsigned object_size = 1u << 20;
    // Declared outside the loop so that its storage carries over from pass to pass; it is freed
    // once, after the last stream on it is gone.
    qor::memory_buffer buffer;
    for (auto _ : state) {
        qor::memory_stream s(buffer);
        s.irewind();
        for (unsigned i = 0; i < object_size / 4; ++i)
            s << i;
    }
    delete[] buffer.m_data;
    state.SetBytesProcessed(state.iterations() * object_size);
}
BENCHMARK(BM_MemoryStreamReused1MB)->Unit(benchmark::kMillisecond);

} // namespace
