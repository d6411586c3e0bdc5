/*
 * Times packing and unpacking a fixed frame of 512 parameters through the bit streams, and
 * counting the set bits of a bit vector. MakeFrame yields the same data on each call, Encode packs
 * it into a memory stream, and the decoder must read the fields back in the same order and widths.
 * Setup stays outside the timed loops, and each codec pass rewinds the stream instead of making a
 * new one.
 */
#include "system/qorlib/bit_stream.h"
#include "system/qorlib/bitvec.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A byte sink and source over preallocated memory, so that the figures are
// the codec's own cost and not a container's growth.
class FixedStream : public qor::iostream {
public:
    explicit FixedStream(std::size_t capacity) : qor::iostream(false), m_bytes(capacity) {}

    void Rewind() { m_read = m_written = 0; }
    // Keeps the written count, so one encoded frame can be decoded again and again.
    void RewindRead() { m_read = 0; }
    std::size_t Written() const { return m_written; }

    bool ogood() const override { return true; }
    bool oeof() const override { return false; }
    bool ofail() const override { return false; }
    bool obad() const override { return false; }
    std::int32_t osize() const override { return static_cast<std::int32_t>(m_written); }
    std::int32_t ocapacity() const override { return static_cast<std::int32_t>(m_bytes.size()); }
    void opeek(unsigned, void*, unsigned) override {}
    void write(void const* src, unsigned len) override
    {
        // The caller keeps the total within the capacity; one frame takes 2,240 of the 65,536
        // bytes.
        std::memcpy(m_bytes.data() + m_written, src, len);
        m_written += len;
    }

    bool igood() const override { return true; }
    bool ieof() const override { return false; }
    bool ifail() const override { return false; }
    bool ibad() const override { return false; }
    std::int32_t isize() const override { return static_cast<std::int32_t>(m_written - m_read); }
    void setifail(wchar_t const*) override {}
    void read(void* dst, unsigned len) override
    {
        std::memcpy(dst, m_bytes.data() + m_read, len);
        m_read += len;
    }
    void ipeek(unsigned, void*, unsigned) override {}
    void iflush() override {}

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_read = 0;
    std::size_t m_written = 0;
};

// One frame of feedback-like data: per parameter a small code-compressed
// index step, a 16-bit level, a signed 10-bit offset and a flag.
constexpr int parameters = 512;

struct Parameter {
    unsigned step;
    unsigned level;
    int offset;
    bool flag;
};

std::vector<Parameter> MakeFrame()
{
    std::vector<Parameter> frame;
    std::uint32_t seed = 1;
    for (int i = 0; i < parameters; ++i) {
        // The arithmetic wraps modulo 2^32, so the sequence is the same on each run. The first
        // seed, 1103527590, gives step 5, level 16838, offset 166 and flag false.
        seed = seed * 1103515245u + 12345u;
        frame.push_back({1 + (seed >> 28), seed >> 16, static_cast<int>(seed % 1024) - 512, (seed & 1) != 0});
    }
    return frame;
}

void Encode(qor::ostream& s, std::vector<Parameter> const& frame)
{
    qor::bit_ostream out(s);
    for (Parameter const& p : frame) {
        // Steps run from 1 to 16 and fit one 6-bit group, so each costs 7 bits. With 16, 11 and 1
        // more, a parameter takes 35 bits.
        out.enc_uwrite(p.step, 7);
        out.uwrite(p.level, 16);
        // Offsets go down to -512, whose magnitude needs 10 bits; the eleventh holds the sign.
        out.swrite(p.offset, 11);
        out.writebit(p.flag);
    }
    // Writes out a partly filled last byte; 512 times 35 bits happens to end on a byte boundary,
    // but another count might not.
    out.oflush();
}

void BM_BitStreamEncode(benchmark::State& state)
{
    std::vector<Parameter> const frame = MakeFrame();
    FixedStream s(64 * 1024);
    for (auto _ : state) {
        s.Rewind();
        Encode(s, frame);
        benchmark::DoNotOptimize(s.Written());
    }
    state.SetItemsProcessed(state.iterations() * parameters);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.Written()));
}
BENCHMARK(BM_BitStreamEncode);

void BM_BitStreamDecode(benchmark::State& state)
{
    std::vector<Parameter> const frame = MakeFrame();
    FixedStream s(64 * 1024);
    Encode(s, frame);
    std::size_t const bytes = s.Written();
    for (auto _ : state) {
        s.RewindRead();
        // A new reader per pass starts without leftover bits from the one before.
        qor::bit_istream bits(s);
        unsigned sum = 0;
        for (int i = 0; i < parameters; ++i) {
            sum += bits.enc_uread(7);
            sum += bits.uread(16);
            // The cast lets negative offsets wrap in unsigned arithmetic; the sum only keeps the
            // reads from being optimised away.
            sum += static_cast<unsigned>(bits.sread(11));
            sum += bits.readbit();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * parameters);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_BitStreamDecode);

void BM_BitvecCount(benchmark::State& state)
{
    qor::bitvec v(static_cast<unsigned>(state.range(0)), false);
    // Sets every third bit: 171 of 512, or 10,923 of 32,768.
    for (unsigned i = 0; i < v.size(); i += 3)
        v.set(i);
    for (auto _ : state)
        benchmark::DoNotOptimize(v.count());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BitvecCount)->Arg(512)->Arg(32768);

} // namespace
