#include "qorlib/crc32.h"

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
        EXPECT_EQ(qor::Get_CRC(reinterpret_cast<unsigned char const*>(v.bytes.data()),
                               static_cast<unsigned>(v.bytes.size())),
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
    unsigned int const abcd = 'a' | 'b' << 8 | 'c' << 16 | 'd' << 24;
    EXPECT_EQ(qor::CRC_End(qor::CRC_Step(abcd, qor::CRC_Start())), 0xED82CD11u);

    unsigned int const efgh = 'e' | 'f' << 8 | 'g' << 16 | 'h' << 24;
    unsigned int crc = qor::CRC_Start();
    crc = qor::CRC_Step(abcd, crc);
    crc = qor::CRC_Step(efgh, crc);
    unsigned char const bytes[] = "abcdefgh";
    EXPECT_EQ(qor::CRC_End(crc), qor::Get_CRC(bytes, 8));
    EXPECT_EQ(qor::CRC_End(crc), 0xAEEF2A50u);
}

TEST(Crc32Test, StartAndEndOfNothingIsZero)
{
    EXPECT_EQ(qor::CRC_Start(), 0xFFFFFFFFu);
    EXPECT_EQ(qor::CRC_End(qor::CRC_Start()), 0u);
}

} // namespace
