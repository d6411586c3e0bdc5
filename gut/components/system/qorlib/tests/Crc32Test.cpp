/*
 * Checks the CRC-32 routines against known values and against a slow bit-by-bit reference. Get_CRC
 * covers a whole buffer and Update_CRC continues a finished sum over more bytes. CRC_Start,
 * CRC_Step and CRC_End work on a raw running state, one 32-bit word per step, and CRC_End turns
 * that state into the final sum. Pattern supplies repeatable bytes for the long inputs, so a
 * failing start or length fails again on the next run.
 */
#include "system/qorlib/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct CrcVector {
    std::string bytes;
    unsigned int crc;
};

std::vector<CrcVector> const crc_vectors = {
    {"", 0x00000000},
    {"a", 0xE8B7BE43},
    {"abc", 0x352441C2},
    {"abcd", 0xED82CD11},
    {"123456789", 0xCBF43926},
    {"The quick brown fox jumps over the lazy dog", 0x414FA339},
    {std::string(32, '\0'), 0x190A55AD},
    {std::string(32, '\xFF'), 0xFF6CAB0B},
};

TEST(Crc32Test, KnownVectors)
{
    for (CrcVector const& v : crc_vectors)
        EXPECT_EQ(
            qor::Get_CRC(reinterpret_cast<unsigned char const*>(v.bytes.data()), static_cast<unsigned>(v.bytes.size())),
            v.crc)
            << "input of " << v.bytes.size() << " bytes";
}

TEST(Crc32Test, EveryByteValueOnce)
{
    unsigned char all[256];
    for (unsigned i = 0; i < 256; ++i)
        all[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(qor::Get_CRC(all, sizeof all), 0x29058C73u);
}

TEST(Crc32Test, StepwiseFeedsWordsLeastSignificantByteFirst)
{
    // The first character goes into the lowest byte, giving 0x64636261, so one step must equal the
    // sum of the bytes "abcd" in the table above.
    unsigned int const abcd = 'a' | 'b' << 8 | 'c' << 16 | 'd' << 24;
    EXPECT_EQ(qor::CRC_End(qor::CRC_Step(abcd, qor::CRC_Start())), 0xED82CD11u);

    unsigned int const efgh = 'e' | 'f' << 8 | 'g' << 16 | 'h' << 24;
    unsigned int crc = qor::CRC_Start();
    crc = qor::CRC_Step(abcd, crc);
    crc = qor::CRC_Step(efgh, crc);
    unsigned char const bytes[] = "abcdefgh";
    // The length of 8 leaves out the literal's terminating zero.
    EXPECT_EQ(qor::CRC_End(crc), qor::Get_CRC(bytes, 8));
    EXPECT_EQ(qor::CRC_End(crc), 0xAEEF2A50u);
}

// One bit at a time from the polynomial: slow, and independent of any table
// or word-wide shortcut.
unsigned int BitwiseCrc(unsigned char const* data, size_t length)
{
    // The state starts as all ones and is inverted at the end, so zero bytes of input give 0.
    unsigned int crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        // Bits leave at the low end, so the polynomial is in its reflected form, and it is folded
        // in whenever the bit shifted out was 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (crc & 1 ? 0xEDB88320u : 0u);
    }
    return ~crc;
}

std::vector<unsigned char> Pattern(size_t n)
{
    std::vector<unsigned char> bytes(n);
    unsigned int x = 0x12345678u;
    for (unsigned char& b : bytes) {
        // A linear congruential step; unsigned overflow is intended and well defined. The byte is
        // taken from bits 23 to 30 because the low bits of such a generator repeat after short
        // periods.
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 23);
    }
    return bytes;
}

// Word-wide paths fold the head and tail bytes separately from the aligned
// middle: every start alignment and every short remainder must agree.
TEST(Crc32Test, AnyStartAndLengthMatchesTheBitwiseDefinition)
{
    std::vector<unsigned char> const bytes = Pattern(70000);
    // Sixteen neighbouring starts reach each position modulo 16 whatever the alignment of the
    // vector itself. The furthest read ends at 15 + 65539 = 65554, inside the 70000 bytes.
    for (size_t start = 0; start < 16; ++start)
        for (size_t length : {0,  1,  2,  3,  4,  5,  7,   8,   9,   15,  16,   17,   31,       32,
                              33, 63, 64, 65, 79, 80, 127, 128, 129, 255, 1000, 4099, 65536 + 3}) {
            unsigned char const* data = bytes.data() + start;
            EXPECT_EQ(qor::Get_CRC(data, static_cast<unsigned>(length)), BitwiseCrc(data, length))
                << "start " << start << ", length " << length;
        }
}

TEST(Crc32Test, AChecksumContinuedOverTheRestEqualsOnePass)
{
    std::vector<unsigned char> const bytes = Pattern(70000);
    unsigned int const whole = BitwiseCrc(bytes.data(), bytes.size());
    for (size_t split : {0, 1, 15, 63, 64, 65, 4099, 69999, 70000}) {
        // 0 is the sum of no bytes and therefore the right value to begin with. Update_CRC takes
        // and returns finished sums, so head can be compared with the reference directly.
        unsigned int const head = qor::Update_CRC(0, bytes.data(), split);
        EXPECT_EQ(head, BitwiseCrc(bytes.data(), split)) << "split " << split;
        EXPECT_EQ(qor::Update_CRC(head, bytes.data() + split, bytes.size() - split), whole) << "split " << split;
    }
    // An empty piece, such as an empty vector's null data, leaves the sum as it was.
    unsigned int const head = qor::Update_CRC(0, bytes.data(), 15);
    EXPECT_EQ(qor::Update_CRC(head, nullptr, 0), head);
}

TEST(Crc32Test, WordsStepwiseEqualOnePassOverTheirBytes)
{
    // The extra byte lets the run that starts at 1 still cover 4096 bytes, which is 1024 words.
    std::vector<unsigned char> const bytes = Pattern(4096 + 1);
    for (size_t start : {0, 1}) {
        unsigned int crc = qor::CRC_Start();
        for (size_t i = start; i + 4 <= start + 4096; i += 4) {
            // The top byte is made unsigned before the shift; as a promoted int, a value of 0x80
            // or more would move into the sign bit.
            unsigned int const word =
                bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | static_cast<unsigned int>(bytes[i + 3]) << 24;
            crc = qor::CRC_Step(word, crc);
        }
        EXPECT_EQ(qor::CRC_End(crc), qor::Get_CRC(bytes.data() + start, 4096)) << "start " << start;
        EXPECT_EQ(qor::CRC_End(crc), BitwiseCrc(bytes.data() + start, 4096)) << "start " << start;
    }
}

TEST(Crc32Test, StartAndEndOfNothingIsZero)
{
    EXPECT_EQ(qor::CRC_Start(), 0xFFFFFFFFu);
    EXPECT_EQ(qor::CRC_End(qor::CRC_Start()), 0u);
}

} // namespace
