#include "system/qorlib/bit_stream.h"

#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Op {
    enum Kind {
        Bit,
        U,
        S,
        EncU,
        EncS
    } kind;
    std::int64_t value;
    int n;
};

struct CodecCase {
    char const* what;
    std::vector<Op> ops;
    Bytes bytes;
};

void Write(qor::bit_ostream& out, Op const& op)
{
    switch (op.kind) {
    case Op::Bit:
        out.writebit(op.value != 0);
        break;
    case Op::U:
        out.uwrite(static_cast<unsigned>(op.value), op.n);
        break;
    case Op::S:
        out.swrite(static_cast<int>(op.value), op.n);
        break;
    case Op::EncU:
        out.enc_uwrite(static_cast<unsigned>(op.value), op.n);
        break;
    case Op::EncS:
        out.enc_swrite(static_cast<int>(op.value), op.n);
        break;
    }
}

std::int64_t ReadOp(qor::bit_istream& in, Op const& op)
{
    switch (op.kind) {
    case Op::Bit:
        return in.readbit() ? 1 : 0;
    case Op::U:
        return in.uread(op.n);
    case Op::S:
        return in.sread(op.n);
    case Op::EncU:
        return in.enc_uread(op.n);
    case Op::EncS:
        return in.enc_sread(op.n);
    }
    return -1;
}

// What a read gives back for the op's value: the value cut to its width.
std::int64_t Expected(Op const& op)
{
    if (op.kind == Op::U)
        return op.n <= 0 ? 0 : static_cast<std::int64_t>(static_cast<std::uint64_t>(op.value) & ((1ull << op.n) - 1));
    if (op.kind == Op::EncU || op.kind == Op::EncS)
        return op.n < 2 ? 0 : op.value;
    return op.value;
}

std::vector<CodecCase> const codec_cases = {
    {"nothing written", {}, {}},
    {"partial byte flushed with high bits 0", {{Op::U, 5, 3}, {Op::Bit, 1, 0}, {Op::U, 0x1FF, 9}}, {0xFD, 0x1F}},
    {"32 bits least significant byte first", {{Op::U, 0xDEADBEEF, 32}}, {0xEF, 0xBE, 0xAD, 0xDE}},
    {"32 bits after three pending bits",
     {{Op::Bit, 1, 0}, {Op::Bit, 0, 0}, {Op::Bit, 1, 0}, {Op::U, 0xFFFFFFFF, 32}},
     {0xFD, 0xFF, 0xFF, 0xFF, 0x07}},
    {"whole byte", {{Op::U, 0xA5, 8}, {Op::U, 0x3, 2}}, {0xA5, 0x03}},
    {"value masked to its width", {{Op::U, 0xFF, 4}, {Op::U, 0, 4}}, {0x0F}},
    {"zero width writes nothing", {{Op::U, 0xFF, 0}, {Op::U, 1, -3}, {Op::U, 1, 1}}, {0x01}},
    {"signed magnitude then sign", {{Op::S, -5, 8}}, {0x85}},
    {"signed positive", {{Op::S, 5, 8}}, {0x05}},
    {"code of 0 is one group", {{Op::EncU, 0, 7}}, {0x00}},
    {"code of 63 fits one group", {{Op::EncU, 63, 7}}, {0x3F}},
    {"code of 64 takes two groups", {{Op::EncU, 64, 7}}, {0xC0, 0x00}},
    {"code of 200", {{Op::EncU, 200, 7}}, {0xC8, 0x01}},
    {"code of width 1 writes nothing", {{Op::EncU, 12345, 1}, {Op::EncU, 7, 0}, {Op::Bit, 1, 0}}, {0x01}},
    {"code with 32-bit groups", {{Op::EncU, 0xFFFFFFFF, 33}}, {0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
    {"code of the largest value in 1-bit groups",
     {{Op::EncU, 0xFFFFFFFF, 2}},
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
    {"signed code", {{Op::EncS, -1, 3}}, {0x09}},
    {"signed code of the smallest int", {{Op::EncS, INT32_MIN, 33}}, {0x00, 0x00, 0x00, 0x80, 0x02}},
};

TEST(BitStreamTest, WritesTheExactBytes)
{
    for (CodecCase const& c : codec_cases) {
        testsupport::ByteStream s;
        qor::bit_ostream out(s);
        for (Op const& op : c.ops)
            Write(out, op);
        out.oflush();
        out.oflush();
        EXPECT_EQ(s.Bytes(), c.bytes) << c.what;
    }
}

TEST(BitStreamTest, ReadsTheValuesBack)
{
    for (CodecCase const& c : codec_cases) {
        testsupport::ByteStream s(c.bytes);
        qor::bit_istream in(s);
        for (Op const& op : c.ops)
            EXPECT_EQ(ReadOp(in, op), Expected(op)) << c.what;
        EXPECT_TRUE(s.igood()) << c.what;
        EXPECT_EQ(s.isize(), 0) << c.what;
    }
}

TEST(BitStreamTest, CodeLengths)
{
    struct Case {
        unsigned v;
        int n;
        int bits;
    };
    std::vector<Case> const cases = {
        {0, 7, 7},           {63, 7, 7},
        {64, 7, 14},         {200, 7, 14},
        {4095, 7, 14},       {4096, 7, 21},
        {5, 1, 0},           {5, 0, 0},
        {0, 2, 2},           {1, 2, 2},
        {2, 2, 4},           {0xFFFFFFFF, 33, 33},
        {0xFFFFFFFF, 2, 64}, {0xFFFFFFFF, 17, 34},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(qor::bit_ostream::enc_unumbits(c.v, c.n), c.bits) << c.v << " in " << c.n;
        EXPECT_EQ(qor::bit_ostream::enc_snumbits(-static_cast<int>(c.v & 0x7FFFFFFF), c.n),
                  qor::bit_ostream::enc_unumbits(c.v & 0x7FFFFFFF, c.n) + 1);
    }
}

// A deterministic mix of every kind of value at every bit offset, to catch
// faults at byte boundaries that the fixed cases miss.
TEST(BitStreamTest, MixedSequenceRoundTripsAndCodeLengthsMatch)
{
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    std::vector<Op> ops;
    long bits = 0;
    for (int i = 0; i < 3000; ++i) {
        std::uint32_t const r = next();
        int const n = static_cast<int>(next() % 33);
        switch (r % 5) {
        case 0:
            ops.push_back({Op::Bit, r >> 31, 0});
            bits += 1;
            break;
        case 1:
            ops.push_back({Op::U, next(), n});
            bits += n > 0 ? n : 0;
            break;
        case 2: {
            int const w = n < 1 ? 1 : n;
            std::int64_t const m = w == 1 ? 0 : static_cast<std::int64_t>(next() & ((1u << (w - 1)) - 1));
            ops.push_back({Op::S, r & 1 ? -m : m, w});
            bits += w;
            break;
        }
        case 3: {
            unsigned const v = next() >> (next() % 32);
            ops.push_back({Op::EncU, v, n + 1});
            bits += qor::bit_ostream::enc_unumbits(v, n + 1);
            break;
        }
        case 4: {
            int const v = static_cast<int>(next() >> (1 + next() % 31)) * (r & 1 ? -1 : 1);
            ops.push_back({Op::EncS, v, n + 1});
            bits += n + 1 < 2 ? 1 : qor::bit_ostream::enc_snumbits(v, n + 1);
            break;
        }
        }
    }
    testsupport::ByteStream s;
    qor::bit_ostream out(s);
    for (Op const& op : ops)
        Write(out, op);
    out.oflush();
    EXPECT_EQ(static_cast<long>(s.Bytes().size()), (bits + 7) / 8);

    qor::bit_istream in(s);
    for (std::size_t i = 0; i < ops.size(); ++i)
        ASSERT_EQ(ReadOp(in, ops[i]), Expected(ops[i])) << "op " << i;
    EXPECT_TRUE(s.igood());
}

TEST(BitStreamTest, ReaderFlushStartsANewByte)
{
    testsupport::ByteStream s(Bytes{0x0F, 0x03});
    qor::bit_istream in(s);
    EXPECT_EQ(in.uread(2), 3u);
    in.iflush();
    EXPECT_EQ(in.uread(8), 3u);
}

TEST(BitStreamTest, ReadOfWidthZeroStillFetchesAByte)
{
    testsupport::ByteStream s(Bytes{0x0A, 0x05});
    qor::bit_istream in(s);
    EXPECT_EQ(in.read(0), 0u);
    EXPECT_EQ(s.isize(), 1);
    EXPECT_EQ(in.read(4), 0xAu);
    EXPECT_EQ(in.uread(0), 0u);
    EXPECT_EQ(in.uread(4), 0u);
    EXPECT_EQ(in.uread(3), 5u);
}

TEST(BitStreamTest, SetStreamStartsWithoutACurrentByte)
{
    testsupport::ByteStream first(Bytes{0xFF});
    testsupport::ByteStream second(Bytes{0x02});
    qor::bit_istream in(first);
    EXPECT_EQ(in.uread(3), 7u);
    in.set_stream(second);
    EXPECT_EQ(in.uread(3), 2u);
}

TEST(BitStreamTest, ExhaustedStreamFailsAsItsReadDoes)
{
    testsupport::ByteStream quiet(Bytes{0x01});
    qor::bit_istream in(quiet);
    EXPECT_EQ(in.uread(8), 1u);
    EXPECT_EQ(in.uread(8), 0u);
    EXPECT_FALSE(quiet.igood());
    // A continuation code over nothing ends instead of running on.
    EXPECT_EQ(in.enc_uread(7), 0u);

    testsupport::ByteStream loud(Bytes{0x01});
    loud.ThrowOnFailure(true);
    qor::bit_istream in2(loud);
    EXPECT_EQ(in2.uread(4), 1u);
    EXPECT_EQ(in2.uread(4), 0u);
    EXPECT_THROW(in2.uread(1), qor::stream_failure);
}

TEST(BitStreamTest, OverlongCodeKeepsTheLow32Bits)
{
    // Forty 1-bit groups of 1 with continuation bits, then a final 0 group.
    testsupport::ByteStream s;
    qor::bit_ostream out(s);
    for (int i = 0; i < 40; ++i) {
        out.writebit(true);
        out.writebit(true);
    }
    out.writebit(false);
    out.writebit(false);
    out.oflush();
    qor::bit_istream in(s);
    EXPECT_EQ(in.enc_uread(2), 0xFFFFFFFFu);
    EXPECT_TRUE(s.igood());
}

} // namespace

namespace {

// The bits left count those of the current byte and the stream's bytes.
TEST(BitStreamTest, BitsLeftCountTheCurrentByteAndTheStream)
{
    testsupport::ByteStream s(Bytes{0xFF, 0x01, 0x02});
    qor::bit_istream in(s);
    EXPECT_EQ(in.isizebits(), 24);
    in.uread(3);
    EXPECT_EQ(in.isizebits(), 21);
    in.uread(13);
    EXPECT_EQ(in.isizebits(), 8);
    in.uread(8);
    EXPECT_EQ(in.isizebits(), 0);
    testsupport::ByteStream hidden(Bytes{1, 2});
    hidden.HideSize(true);
    qor::bit_istream unknown(hidden);
    EXPECT_EQ(unknown.isizebits(), 0) << "a stream that cannot tell its size has none to give";
}

} // namespace
