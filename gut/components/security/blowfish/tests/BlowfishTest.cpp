/*
 * Checks the Blowfish code at three levels: the key schedule, single blocks and whole buffers.
 * Schedules and blocks are compared with OpenSSL's on random keys, after the position constants
 * have been folded into the key that OpenSSL gets. The buffer tests share a fixture that derives
 * expected bytes from Blowfish_Encrypt; they pin lengths, zero padding, in-place work and what a
 * refused call leaves alone. The last test holds the built-in keys and tables to fixed blocks,
 * because a comparison that reads the same tables on both sides would not notice a change in them.
 */
#include "security/blowfish/Blowfish.h"

#include "security/blowfish/BlowfishSchedule.h"

// The low-level Blowfish calls of OpenSSL 3 are deprecated but still there;
// they are the reference here.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// XOR with zero leaves a key byte as it is, so a schedule made with these is the plain Blowfish
// one that BF_set_key builds from the same key.
Blowfish::PositionConstants const zeroConstants = {0, 0, 0, 0};

// One draw of the generator gives one byte, its low eight bits. The generator comes in by
// reference, so successive calls go on in its sequence, and a fixed seed repeats the same data in
// each run.
Bytes RandomBytes(std::mt19937& random, std::size_t n)
{
    Bytes bytes(n);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

// The 72 bytes the key set-up draws from a key: OpenSSL uses that many key
// bytes at most and none cyclically, so given these it must build our schedule.
Bytes Expanded(Bytes const& key, Blowfish::PositionConstants const& constants)
{
    // Blowfish XORs the key into 18 subkeys of four bytes, which makes 72 bytes.
    Bytes expanded(72);
    // The key index wraps at the key's length, the constant index at four, so the two drift apart.
    // With a key of 3 bytes, byte 3 is key[0] ^ constants[3] and byte 4 is key[1] ^ constants[0].
    // An empty key would divide by zero.
    for (std::size_t i = 0; i < expanded.size(); ++i)
        expanded[i] = key[i % key.size()] ^ constants[i % 4];
    return expanded;
}

// Both sides keep their subkeys and boxes as 32-bit words in the machine's own order, so comparing
// bytes compares the words.
void ExpectSameSchedule(Blowfish_Context const& ours, BF_KEY const& reference)
{
    EXPECT_EQ(0, std::memcmp(ours.P, reference.P, sizeof ours.P));
    EXPECT_EQ(0, std::memcmp(ours.S, reference.S, sizeof ours.S));
}

// Each 4-byte word of the buffer reversed: our blocks take their words least
// significant byte first, OpenSSL's most significant first.
Bytes WordsReversed(Bytes bytes)
{
    // Bytes after the last full word would stay as they are; the buffers passed here are multiples
    // of 8. Reversing twice restores the input, so one function serves for the plain and the
    // enciphered side.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
        std::reverse(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i) + 4);
    return bytes;
}

// The key is given in bytes but the blocks as words, so no byte order enters into these cases.
struct Vector {
    unsigned char key[8];
    std::uint32_t left, right;
    std::uint32_t cipherLeft, cipherRight;
};

TEST(BlowfishTest, PublishedVectorsWithoutThePositionConstants)
{
    Vector const vectors[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0x00000000, 0x00000000, 0x4EF99745, 0x6198DD78},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF, 0xFFFFFFFF, 0x51866FD5, 0xB85ECB8A},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, 0x11111111, 0x11111111, 0x61F9C380, 0x2281B096},
    };
    for (Vector const& v : vectors) {
        Blowfish_Context context;
        Blowfish::Schedule(context, v.key, sizeof v.key, zeroConstants, Blowfish::PublishedS, false);
        std::uint32_t left = v.left;
        std::uint32_t right = v.right;
        Blowfish_Encrypt(&context, &left, &right);
        EXPECT_EQ(v.cipherLeft, left) << std::hex << v.cipherLeft;
        EXPECT_EQ(v.cipherRight, right) << std::hex << v.cipherRight;
        // Deciphers the words that Blowfish_Encrypt has just left in place, so the comparison
        // below is a round trip back to v.left and v.right.
        Blowfish_Decrypt(&context, &left, &right);
        EXPECT_EQ(v.left, left);
        EXPECT_EQ(v.right, right);
    }
}

TEST(BlowfishTest, SetUpAndBlocksMatchOpenSslOnRandomKeys)
{
    std::mt19937 random(20240611);
    for (int round = 0; round < 200; ++round) {
        // Up to 80 bytes, so that keys longer than the 72 bytes used occur.
        Bytes const key = RandomBytes(random, 1 + random() % 80);
        // Names the key length with a failure. It runs from 1 to 80 and is not 0, which Expanded
        // could not take.
        SCOPED_TRACE(key.size());

        // Two set-ups are checked for each key: first the bare schedule with constants of zero,
        // then Blowfish_Init, whose constants are folded into the key that OpenSSL gets.
        Blowfish_Context plainSetUp;
        Blowfish::Schedule(plainSetUp, key.data(), key.size(), zeroConstants, Blowfish::PublishedS, false);
        BF_KEY reference;
        // Keys of 73 to 80 bytes go in whole, so the schedules agree only if our side ignores the
        // bytes after the 72nd as well.
        BF_set_key(&reference, static_cast<int>(key.size()), key.data());
        ExpectSameSchedule(plainSetUp, reference);

        Blowfish_Context context;
        ASSERT_TRUE(Blowfish_Init(&context, key.data(), static_cast<int>(key.size())));
        Bytes const expanded = Expanded(key, Blowfish::KeyPositionConstants);
        // Overwrites the plain schedule in the reference; the blocks below are enciphered with
        // this second one, the counterpart of context.
        BF_set_key(&reference, static_cast<int>(expanded.size()), expanded.data());
        ExpectSameSchedule(context, reference);

        for (int block = 0; block < 8; ++block) {
            std::uint32_t const l = static_cast<std::uint32_t>(random());
            std::uint32_t const r = static_cast<std::uint32_t>(random());
            std::uint32_t left = l, right = r;
            Blowfish_Encrypt(&context, &left, &right);
            // BF_encrypt works in place on two words, not on bytes, so nothing has to be reversed
            // here.
            BF_LONG words[2] = {l, r};
            BF_encrypt(words, &reference);
            // ASSERT ends the test at the first wrong block; otherwise one fault in the rounds
            // could be reported for up to 1600 blocks.
            ASSERT_EQ(words[0], left);
            ASSERT_EQ(words[1], right);
            Blowfish_Decrypt(&context, &left, &right);
            ASSERT_EQ(l, left);
            ASSERT_EQ(r, right);
        }
    }
}

TEST(BlowfishTest, EncodedBytesAreOpenSslBlocksWithLittleEndianWords)
{
    std::mt19937 random(7);
    Bytes const key = RandomBytes(random, 16);
    Blowfish_Context context;
    ASSERT_TRUE(Blowfish_Init(&context, key.data(), 16));
    Bytes const expanded = Expanded(key, Blowfish::KeyPositionConstants);
    BF_KEY reference;
    BF_set_key(&reference, static_cast<int>(expanded.size()), expanded.data());

    // Runs of blocks enciphered together, a universe, and blocks left over
    // after them; to another buffer and in place.
    for (int length : {64, 128, 200, 512}) {
        // The lengths are 8, 16, 25 and 64 blocks; 25 is the count that leaves a block over after
        // pairs, fours or eights.
        SCOPED_TRACE(length);
        Bytes const plain = RandomBytes(random, static_cast<std::size_t>(length));
        // OpenSSL reads each word most significant byte first, so the words are reversed on the
        // way in and the result is reversed again before it is compared with ours.
        Bytes const swapped = WordsReversed(plain);
        Bytes expected(plain.size());
        for (std::size_t k = 0; k < plain.size(); k += 8)
            BF_ecb_encrypt(swapped.data() + k, expected.data() + k, &reference, BF_ENCRYPT);

        Bytes encoded(plain.size());
        // The first field receives the plain length, the second says where the output goes.
        Blowfish_Data data{0, encoded.data()};
        ASSERT_EQ(length, Blowfish_Encode(&context, plain.data(), length, &data, length));
        EXPECT_EQ(WordsReversed(expected), encoded);

        Bytes inPlace = plain;
        Blowfish_Data same{0, inPlace.data()};
        // The length is a multiple of 8, so no room for padding is needed and the plain length is
        // capacity enough.
        ASSERT_EQ(length, Blowfish_Encode(&context, inPlace.data(), length, &same, length));
        EXPECT_EQ(encoded, inPlace);
    }
}

// The encoded length is the plain one rounded up to a multiple of 8, or -1 where there is no such
// int.
TEST(BlowfishTest, EncodedLength)
{
    // INT_MAX - 7 is 2147483640, itself a multiple of 8, and comes back unchanged. One more would
    // round up to 2147483648, which an int cannot hold, so the answer turns to -1 there.
    struct Case {
        int length, encoded;
    } const cases[] = {
        {0, 0},
        {1, 8},
        {7, 8},
        {8, 8},
        {9, 16},
        {512, 512},
        {520, 520},
        {INT_MAX - 7, INT_MAX - 7},
        {INT_MAX - 6, -1},
        {INT_MAX, -1},
        {-1, -1},
        {INT_MIN, -1},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.encoded, Blowfish_GetEncodedLength(c.length)) << c.length;
}

class BlowfishBufferTest : public ::testing::Test {
protected:
    // An entry of the key list starts with the key's length, and the key follows from byte 1. A
    // failed ASSERT here keeps the test body from running with an unset schedule.
    void SetUp() override { ASSERT_TRUE(Blowfish_Init(&m_context, BlowfishKeyList[3] + 1, BlowfishKeyList[3][0])); }

    // The block as one enciphered block, with words least significant byte first.
    Bytes EncipheredBlock(unsigned char const* block) const
    {
        // The bytes 'a', 'b', 'c', 0 give 0x00636261. The casts come before the shifts because a
        // byte would otherwise be promoted to int, where a shift by 24 can reach the sign bit.
        auto word = [&](int at) {
            return std::uint32_t(block[at]) | std::uint32_t(block[at + 1]) << 8 | std::uint32_t(block[at + 2]) << 16 |
                   std::uint32_t(block[at + 3]) << 24;
        };
        std::uint32_t left = word(0), right = word(4);
        // Goes through the single-block call, so what Blowfish_Encode is expected to give does not
        // come from Blowfish_Encode itself.
        Blowfish_Encrypt(&m_context, &left, &right);
        Bytes out(8);
        // Undoes word(): byte i comes from the bits starting at 8 * i, so a left word of
        // 0x11223344 is written as 44 33 22 11.
        for (int i = 0; i < 4; ++i) {
            out[i] = static_cast<unsigned char>(left >> (8 * i));
            out[4 + i] = static_cast<unsigned char>(right >> (8 * i));
        }
        return out;
    }

    Blowfish_Context m_context;
};

TEST_F(BlowfishBufferTest, ShortInputIsPaddedWithZerosAndDecodesToItsOwnLength)
{
    unsigned char const plain[3] = {'a', 'b', 'c'};
    Bytes encoded(8, 0xEE);
    // The odd starting length shows that the 3 found afterwards was stored by the call.
    Blowfish_Data data{-5, encoded.data()};
    ASSERT_EQ(8, Blowfish_Encode(&m_context, plain, 3, &data, 8));
    EXPECT_EQ(3, data.length);
    unsigned char const padded[8] = {'a', 'b', 'c', 0, 0, 0, 0, 0};
    EXPECT_EQ(EncipheredBlock(padded), encoded);

    // The block deciphers to eight bytes, but only three belong to the plain text; the fill shows
    // that the other five are not written.
    Bytes out(8, 0x55);
    ASSERT_EQ(3, Blowfish_Decode(&m_context, &data, 8, out.data(), 3));
    EXPECT_EQ((Bytes{'a', 'b', 'c', 0x55, 0x55, 0x55, 0x55, 0x55}), out);
}

TEST_F(BlowfishBufferTest, InPlaceEncodingPadsOnlyUpToTheLastBlock)
{
    // Twelve plain bytes, four that the padding may take and four beyond the encoded 16, which
    // have to keep their 0x77.
    Bytes buffer(20, 0x77);
    for (int i = 0; i < 12; ++i)
        buffer[i] = static_cast<unsigned char>(i + 1);
    // Taken before the call, because encoding in place overwrites the plain bytes from which the
    // expected blocks are made.
    Bytes expected = buffer;
    Bytes padded(buffer.begin() + 8, buffer.begin() + 16);
    std::fill(padded.begin() + 4, padded.end(), 0);
    Bytes const first = EncipheredBlock(buffer.data());
    Bytes const second = EncipheredBlock(padded.data());
    std::copy(first.begin(), first.end(), expected.begin());
    std::copy(second.begin(), second.end(), expected.begin() + 8);

    Blowfish_Data data{0, buffer.data()};
    ASSERT_EQ(16, Blowfish_Encode(&m_context, buffer.data(), 12, &data, 16));
    EXPECT_EQ(expected, buffer);

    // In place, the padding comes back behind the plain bytes.
    ASSERT_EQ(12, Blowfish_Decode(&m_context, &data, 16, buffer.data(), 16));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(i + 1, buffer[i]);
    // Bytes 12 to 15 hold the deciphered zeros, since in place whole blocks are written back;
    // bytes 16 to 19 are still untouched.
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0x77, 0x77, 0x77, 0x77}), Bytes(buffer.begin() + 12, buffer.end()));
}

TEST_F(BlowfishBufferTest, WholeBlocksRoundTripWithoutPadding)
{
    std::mt19937 random(3);
    // 512, 520 and 8 are whole blocks, while 1 and 15 are padded to 8 and 16.
    for (int length : {512, 520, 8, 1, 15}) {
        SCOPED_TRACE(length);
        Bytes const plain = RandomBytes(random, static_cast<std::size_t>(length));
        int const encodedLength = Blowfish_GetEncodedLength(length);
        Bytes encoded(static_cast<std::size_t>(encodedLength));
        Blowfish_Data data{0, encoded.data()};
        ASSERT_EQ(encodedLength, Blowfish_Encode(&m_context, plain.data(), length, &data, encodedLength));
        EXPECT_EQ(length, data.length);
        // Catches an encoder that merely copies. At length 1 a single byte is compared, and the
        // fixed seed keeps that outcome the same from run to run.
        EXPECT_NE(Bytes(plain.begin(), plain.begin() + std::min(length, 8)),
                  Bytes(encoded.begin(), encoded.begin() + std::min(length, 8)));
        // One byte more than the capacity passed below, as a guard against writing past it.
        Bytes out(static_cast<std::size_t>(length) + 1, 0x99);
        ASSERT_EQ(length, Blowfish_Decode(&m_context, &data, encodedLength, out.data(), length));
        EXPECT_EQ(plain, Bytes(out.begin(), out.end() - 1));
        EXPECT_EQ(0x99, out.back());
    }
}

TEST_F(BlowfishBufferTest, EmptyBuffersWriteNothing)
{
    unsigned char guard = 0x42;
    Blowfish_Data data{9, &guard};
    // A null input is accepted when the length is 0. The stored length goes from 9 to 0, which
    // tells this success from a refusal, where it would stay.
    EXPECT_EQ(0, Blowfish_Encode(&m_context, nullptr, 0, &data, 0));
    EXPECT_EQ(0, data.length);
    EXPECT_EQ(0, Blowfish_Decode(&m_context, &data, 0, &guard, 0));
    EXPECT_EQ(0x42, guard);
}

TEST_F(BlowfishBufferTest, RefusedCallsWriteNothing)
{
    Bytes buffer(32, 0x11);
    Bytes const before = buffer;
    Bytes other(32, 0x22);

    // Twelve bytes in place need 16, and nine bytes elsewhere need 16 where 15 are offered. The
    // capacities of the overlap cases stay inside the 32 bytes, so the overlap is the reason for
    // the refusal.
    struct EncodeCase {
        char const* what;
        unsigned char const* plain;
        int length;
        unsigned char* out;
        int capacity;
    } const encodes[] = {
        {"in place, no room for the padding", buffer.data(), 12, buffer.data(), 12},
        {"elsewhere, output too small", buffer.data(), 9, other.data(), 15},
        {"negative length", buffer.data(), -1, other.data(), 32},
        {"output overlaps the input's second block", buffer.data(), 16, buffer.data() + 4, 28},
        {"input overlaps the output's end", buffer.data() + 4, 16, buffer.data(), 32},
        {"no input", nullptr, 8, other.data(), 32},
        {"no output", buffer.data(), 8, nullptr, 32},
    };
    for (EncodeCase const& c : encodes) {
        // The length of -7 has to survive: a refused call leaves the caller's Blowfish_Data as it
        // was.
        Blowfish_Data data{-7, c.out};
        EXPECT_EQ(-1, Blowfish_Encode(&m_context, c.plain, c.length, &data, c.capacity)) << c.what;
        EXPECT_EQ(-7, data.length) << c.what;
    }
    Blowfish_Data data{8, other.data()};
    EXPECT_EQ(-1, Blowfish_Encode(nullptr, buffer.data(), 8, &data, 32));
    EXPECT_EQ(-1, Blowfish_Encode(&m_context, buffer.data(), 8, nullptr, 32));

    // Here length is the stored plain length and available the number of enciphered bytes. A plain
    // length of 17 needs 24 of them, so 16 are too few; 12 in place needs room for 16, because the
    // padding is written back too. The INT_MAX case claims far more than the buffers hold, so it
    // must be refused before memory is touched.
    struct DecodeCase {
        char const* what;
        int length;
        unsigned char* in;
        int available;
        unsigned char* out;
        int capacity;
    } const decodes[] = {
        {"stored length beyond the bytes given", 17, other.data(), 16, buffer.data(), 32},
        {"stored length negative", -8, other.data(), 32, buffer.data(), 32},
        {"stored length past any encoded length", INT_MAX, other.data(), INT_MAX, buffer.data(), INT_MAX},
        {"output shorter than the plain length", 12, other.data(), 16, buffer.data(), 11},
        {"in place, output shorter than the encoded length", 12, buffer.data(), 16, buffer.data(), 12},
        {"output overlaps the input", 16, buffer.data(), 16, buffer.data() + 8, 24},
        {"no output", 8, other.data(), 8, nullptr, 8},
    };
    for (DecodeCase const& c : decodes) {
        Blowfish_Data const in{c.length, c.in};
        EXPECT_EQ(-1, Blowfish_Decode(&m_context, &in, c.available, c.out, c.capacity)) << c.what;
    }
    Blowfish_Data const in{8, other.data()};
    EXPECT_EQ(-1, Blowfish_Decode(nullptr, &in, 8, buffer.data(), 8));
    EXPECT_EQ(-1, Blowfish_Decode(&m_context, nullptr, 8, buffer.data(), 8));

    // One comparison after the whole series is enough, since a write by an earlier call would
    // still show.
    EXPECT_EQ(before, buffer);
    EXPECT_EQ(Bytes(32, 0x22), other);
}

TEST(BlowfishTest, MissingKeyZeroesTheContextAndFails)
{
    static unsigned char const key[1] = {1};
    static unsigned char const emptyEntry[57] = {0};
    Blowfish_Context zero;
    std::memset(&zero, 0, sizeof zero);
    struct Case {
        char const* what;
        // A lambda without captures converts to a plain function pointer; key and emptyEntry are
        // static so that the lambdas can name them without capturing.
        bool (*init)(Blowfish_Context*);
    } const cases[] = {
        {"null key", [](Blowfish_Context* c) { return Blowfish_Init(c, nullptr, 8); }},
        {"empty key", [](Blowfish_Context* c) { return Blowfish_Init(c, key, 0); }},
        {"negative length", [](Blowfish_Context* c) { return Blowfish_Init(c, key, -3); }},
        {"null entry", [](Blowfish_Context* c) { return Blowfish_InitWyg(c, nullptr); }},
        {"entry of length 0", [](Blowfish_Context* c) { return Blowfish_InitWyg(c, emptyEntry); }},
    };
    for (Case const& c : cases) {
        Blowfish_Context context;
        // Filled with another value first, so the zeros found afterwards must come from the
        // failing call.
        std::memset(&context, 0xAB, sizeof context);
        EXPECT_FALSE(c.init(&context)) << c.what;
        EXPECT_EQ(0, std::memcmp(&zero, &context, sizeof zero)) << c.what;
    }
    EXPECT_FALSE(Blowfish_Init(nullptr, key, 1));
    EXPECT_FALSE(Blowfish_InitWyg(nullptr, BlowfishKeyList[11]));
}

TEST(BlowfishTest, KeyIsUsedCyclically)
{
    unsigned char const twice[4] = {0x5A, 0xC1, 0x5A, 0xC1};
    Blowfish_Context once;
    Blowfish_Context repeated;
    // The same array serves as a key of two bytes and, repeated, as one of four, and both must
    // give the same schedule.
    ASSERT_TRUE(Blowfish_Init(&once, twice, 2));
    ASSERT_TRUE(Blowfish_Init(&repeated, twice, 4));
    EXPECT_EQ(0, std::memcmp(&once, &repeated, sizeof once));

    // Three bytes do not divide the groups of four, so positions shift.
    unsigned char const thrice[6] = {0x5A, 0xC1, 0x07, 0x5A, 0xC1, 0x07};
    // In the key of three bytes, byte 0 is drawn at positions 0, 3, 6 and 9 and meets constants 0,
    // 3, 2 and 1. The constant therefore has to follow the position in the drawn bytes, not the
    // position in the key.
    ASSERT_TRUE(Blowfish_Init(&once, thrice, 3));
    ASSERT_TRUE(Blowfish_Init(&repeated, thrice, 6));
    EXPECT_EQ(0, std::memcmp(&once, &repeated, sizeof once));
}

TEST(BlowfishTest, VisualiserVariantUsesItsOwnBoxesWithHalvesSwapped)
{
    unsigned char const* const entry = BlowfishKeyList[11];
    Blowfish_Context variant;
    ASSERT_TRUE(Blowfish_InitWyg(&variant, entry));

    // Bytes b0 b1 b2 b3 of each word as b1 b0 b3 b2, built from the bytes in
    // memory rather than by shifts.
    static Blowfish::SBoxes swapped;
    // The word 0x11223344 becomes 0x22114433, on machines of either byte order, because each pair
    // of neighbouring bytes trades places.
    for (int box = 0; box < 4; ++box) {
        for (int i = 0; i < 256; ++i) {
            unsigned char b[4];
            std::memcpy(b, &Blowfish::WygS[box][i], 4);
            unsigned char const s[4] = {b[1], b[0], b[3], b[2]};
            std::memcpy(&swapped[box][i], s, 4);
        }
    }
    Blowfish_Context expected;
    // Same key and position constants as Blowfish_Init would use, so the boxes are the one
    // difference being tested.
    Blowfish::Schedule(expected, entry + 1, entry[0], Blowfish::KeyPositionConstants, swapped, false);
    EXPECT_EQ(0, std::memcmp(&expected, &variant, sizeof variant));

    Blowfish_Context standard;
    ASSERT_TRUE(Blowfish_Init(&standard, entry + 1, entry[0]));
    // Without this, the comparison above would also hold if both calls used the same boxes.
    EXPECT_NE(0, std::memcmp(standard.S, variant.S, sizeof variant.S));
}

// Stored passwords and the visualisers' data stay readable only while the
// keys, constants and tables give these same blocks.
TEST(BlowfishTest, BuiltInKeysGiveTheirRecordedBlocks)
{
    // The comparison with OpenSSL takes KeyPositionConstants for both sides and would pass with
    // other values in them. These literal results would not.
    Blowfish_Context password;
    ASSERT_TRUE(Blowfish_Init(&password, BlowfishKeyList[3] + 1, BlowfishKeyList[3][0]));
    std::uint32_t left = 0x01234567, right = 0x89ABCDEF;
    Blowfish_Encrypt(&password, &left, &right);
    EXPECT_EQ(0x39FE55B3u, left) << std::hex << left;
    EXPECT_EQ(0x75BECF4Au, right) << std::hex << right;

    // The variant test above builds its expectation from WygS itself; these blocks pin the table's
    // content and the key of entry 11.
    Blowfish_Context variant;
    ASSERT_TRUE(Blowfish_InitWyg(&variant, BlowfishKeyList[11]));
    left = 0x01234567, right = 0x89ABCDEF;
    Blowfish_Encrypt(&variant, &left, &right);
    EXPECT_EQ(0x1CEEF7FFu, left) << std::hex << left;
    EXPECT_EQ(0xF39A04AAu, right) << std::hex << right;
}

} // namespace
