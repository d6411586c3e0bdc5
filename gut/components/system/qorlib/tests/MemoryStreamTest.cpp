/*
 * Checks a stream that reads and writes through a memory_buffer it does not own. The test creates
 * the buffer, hands it to the stream and then inspects m_data, m_pos, m_size and m_capacity
 * directly. Reads and writes share the single m_pos, so a test that has written sets it back by
 * hand before reading. Multi-byte values travel with the highest byte first. Failure flags and the
 * mask that decides what throws belong to the stream, while the bytes stay in the buffer.
 */
#include "system/qorlib/memory_stream.h"

#include "testsupport/system/FatalErrorCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A buffer its test owns, released with the test.
struct OwnedBuffer : qor::memory_buffer {
    OwnedBuffer() = default;
    // Copying is barred because two owners would delete the same block.
    OwnedBuffer(OwnedBuffer const&) = delete;
    OwnedBuffer& operator=(OwnedBuffer const&) = delete;
    // The stream leaves its block behind when it is destroyed, so the release happens here. A test
    // that supplies its own block must allocate it with new[] to match.
    ~OwnedBuffer() { delete[] m_data; }

    // The length comes from m_size, not from m_pos or a terminator, so zero bytes in the data
    // survive and the position does not matter.
    std::string Contents() const { return std::string(reinterpret_cast<char const*>(m_data), m_size); }
};

std::string Ten()
{
    return "0123456789";
}

TEST(MemoryStreamTest, GrowsInSteps)
{
    struct Case {
        unsigned write;
        // Capacity is the write rounded up to whole steps of 8192. A write of exactly 8192 fits
        // one step, 8193 needs two, and 20000 needs three, which is 24576.
        unsigned capacity;
    } const cases[] = {{10, 8192}, {8192, 8192}, {8193, 16384}, {20000, 24576}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.write);
        OwnedBuffer buffer;
        qor::memory_stream s(buffer);
        std::string const data(c.write, 'a');
        s.write(data.data(), c.write);
        EXPECT_EQ(buffer.m_capacity, c.capacity);
        EXPECT_EQ(buffer.m_pos, c.write);
        EXPECT_EQ(buffer.m_size, c.write);
        EXPECT_EQ(s.ocapacity(), static_cast<int32_t>(c.capacity));
        EXPECT_EQ(s.osize(), static_cast<int32_t>(c.write));
    }
}

TEST(MemoryStreamTest, KeepsTheDataWhenItGrows)
{
    OwnedBuffer buffer;
    qor::memory_stream s(buffer);
    std::string expected;
    for (unsigned i = 0; i < 5000; ++i) {
        s << i;
        // Rebuilds the four bytes from the highest down. The last value, 4999 or 0x1387,
        // contributes 00 00 13 87.
        for (int shift = 24; shift >= 0; shift -= 8)
            expected += static_cast<char>(i >> shift);
    }
    EXPECT_EQ(buffer.Contents(), expected);
    // 5000 values of 4 bytes are 20000 bytes, so the block has grown from 8192 through 16384 to
    // 24576, and the comparison above covers data carried over both growths.
    EXPECT_EQ(buffer.m_capacity, 24576u);
}

// Values written by the operators at the edge of the block: inside it, ending
// exactly at its end, and straddling it, which has to grow the block first.
TEST(MemoryStreamTest, ValuesMeetTheEndOfTheBlock)
{
    struct Case {
        unsigned before; // bytes already written
        // With 4 bytes added, 8180 ends at 8184 inside the block and 8188 ends exactly at 8192,
        // neither of which may grow it. 8190 would end at 8194, so the block becomes 16384.
        unsigned capacity;
    } const cases[] = {{8180, 8192}, {8188, 8192}, {8190, 16384}, {8192, 16384}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.before);
        OwnedBuffer buffer;
        qor::memory_stream s(buffer);
        std::string const fill(c.before, 'f');
        s.write(fill.data(), c.before);
        s << 0x01020304u;
        EXPECT_EQ(buffer.m_capacity, c.capacity);
        EXPECT_EQ(buffer.m_size, c.before + 4);
        EXPECT_EQ(buffer.Contents(), fill + "\1\2\3\4");
    }
}

// The operators honour what the creator did to the buffer: a position inside
// the data cuts off the rest, one past the end leaves a zero-filled gap.
TEST(MemoryStreamTest, ValuesWrittenWhereTheCreatorPutThePosition)
{
    struct Case {
        unsigned pos;
        // The expected text is built with an explicit length because it holds zero bytes. For
        // position 12, bytes 10 and 11 are the gap and the next four are the value 7, giving 16.
        std::string contents;
    } const cases[] = {
        {2, std::string("01\0\0\0\x07", 6)},
        {10, std::string("0123456789\0\0\0\x07", 14)},
        {12, std::string("0123456789\0\0\0\0\0\x07", 16)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.pos);
        OwnedBuffer buffer;
        qor::memory_stream s(buffer);
        s.write(Ten().data(), 10);
        // Moves the position behind the stream's back, so the operator has to take it from the
        // buffer at the time of the write.
        buffer.m_pos = c.pos;
        s << 7u;
        EXPECT_EQ(buffer.Contents(), c.contents);
        EXPECT_EQ(buffer.m_pos, buffer.m_size);
    }
}

// Filling a block value by value grows it geometrically: few growths, each by
// at least half, in whole steps, and nothing written is lost on the way.
TEST(MemoryStreamTest, GrowsGeometricallyAcrossManySteps)
{
    OwnedBuffer buffer;
    qor::memory_stream s(buffer);
    std::vector<uint32_t> capacities;
    constexpr unsigned values = 1u << 20; // 4 MiB
    for (unsigned i = 0; i < values; ++i) {
        s << i;
        if (capacities.empty() || capacities.back() != buffer.m_capacity)
            capacities.push_back(buffer.m_capacity);
    }
    ASSERT_EQ(buffer.m_size, 4 * values);
    // Growing by a fixed 8192 would take 512 blocks to reach 4 MiB, so this bound fails if growth
    // turns linear.
    EXPECT_LT(capacities.size(), 30u);
    EXPECT_EQ(capacities.front(), 8192u);
    for (std::size_t i = 1; i < capacities.size(); ++i) {
        SCOPED_TRACE(capacities[i]);
        EXPECT_EQ(capacities[i] % qor::memory_stream::GROW_SIZE, 0u);
        // The larger of one step and half the old capacity is the least growth. From 16384 both
        // are 8192. From 24576 half is 12288, so at least 36864 is needed, which whole steps raise
        // to 40960.
        EXPECT_GE(capacities[i], capacities[i - 1] + std::max(8192u, capacities[i - 1] / 2));
    }
    bool intact = true;
    // Stops at the first wrong value, and the result is checked once after the loop instead of a
    // million times inside it.
    for (unsigned i = 0; i < values && intact; ++i) {
        unsigned char const* p = buffer.m_data + 4 * i;
        intact = ((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]) == i;
    }
    EXPECT_TRUE(intact);
}

// Values read up to the end of the data, and one that lacks a byte.
TEST(MemoryStreamTest, ValuesReadToTheEndOfTheData)
{
    OwnedBuffer buffer;
    qor::memory_stream s(buffer);
    s.write(Ten().data(), 10);

    // Exactly four bytes are left from here, the characters 6 to 9, which read as 0x36373839.
    // Using up the data this way is not yet an error.
    buffer.m_pos = 6;
    unsigned v = 0;
    s >> v;
    EXPECT_EQ(v, 0x36373839u);
    EXPECT_TRUE(s.igood());
    EXPECT_EQ(s.isize(), 0);

    // Only three bytes are left for a four-byte value. The read still moves the position to the
    // end and sets both the end and the failure flag.
    buffer.m_pos = 7;
    EXPECT_THROW(s >> v, qor::memory_stream::failure);
    EXPECT_EQ(buffer.m_pos, 10u);
    EXPECT_TRUE(s.ieof());
    EXPECT_TRUE(s.ifail());

    qor::memory_stream quiet(buffer);
    // A mask of 0 lets the failed read return, so that the value it leaves can be examined.
    quiet.exceptions(0);
    buffer.m_pos = 7;
    // Starts at something other than 0 to show that the operator itself clears the value.
    v = 1;
    quiet >> v;
    EXPECT_EQ(v, 0u); // a value cut short is never taken for whole
    EXPECT_TRUE(quiet.ifail());
}

// Once failed, the operators neither read nor write, though the data is there.
TEST(MemoryStreamTest, AFailedStreamMovesNothingThroughTheOperators)
{
    OwnedBuffer buffer;
    qor::memory_stream s(buffer);
    s.exceptions(0);
    s.write(Ten().data(), 10);
    // The failure is raised on the output side, yet the read further down is blocked too, as both
    // directions share the state.
    s.setofail(L"stop");
    s << 5u;
    EXPECT_EQ(buffer.m_size, 10u);
    buffer.m_pos = 0;
    unsigned short v = 9;
    s >> v;
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(buffer.m_pos, 0u);
}

TEST(MemoryStreamTest, AWriteInsideTheDataCutsOffTheRest)
{
    OwnedBuffer buffer;
    qor::memory_stream s(buffer);
    s.write(Ten().data(), 10);
    buffer.m_pos = 2;
    s.write("abcd", 4);
    EXPECT_EQ(buffer.m_size, 6u);
    EXPECT_EQ(buffer.Contents(), "01abcd");
}

TEST(MemoryStreamTest, WritesAndReadsBackPlainMembers)
{
    OwnedBuffer buffer;
    qor::memory_stream s(buffer);
    // Both bases have a member of this name, so it must be qualified. Neither side is tagged by
    // default, which is why the skip calls below add and consume nothing.
    EXPECT_FALSE(s.ostream::m_tagged);
    EXPECT_FALSE(s.istream::m_tagged);
    s << qor::string<char>("AB") << 0x01020304u;
    s.write_skip(s.save_skip()); // no skip blocks: nothing written
    s.save_tag(qor::tag_type, 0x0102);
    // A string is stored as a four-byte length and its characters without a terminator. Six bytes
    // of string, four of number and four of tag make 14. The octal escape before AB matters: in a
    // hex escape, A and B would be taken as further digits.
    EXPECT_EQ(buffer.Contents(), std::string("\0\0\0\2AB\1\2\3\4\xD7\x31\1\2", 14));
    buffer.m_pos = 0;
    qor::string<char> text;
    unsigned number = 0, code = 0;
    s >> text >> number;
    // Must consume nothing, or the tag that follows would be read from the wrong place.
    EXPECT_EQ(s.load_skip(), 0);
    s.load_tag(qor::tag_type, code);
    EXPECT_EQ(text, "AB");
    EXPECT_EQ(number, 0x01020304u);
    EXPECT_EQ(code, 0x0102u);
    EXPECT_EQ(s.isize(), 0);
    EXPECT_TRUE(s.igood());
}

TEST(MemoryStreamTest, ReadingPastTheEndCopiesWhatIsLeftAndFails)
{
    OwnedBuffer buffer;
    qor::memory_stream s(buffer);
    s.write(Ten().data(), 10);
    // Four of the eight bytes asked for are left. They are copied before the exception leaves the
    // call.
    buffer.m_pos = 6;
    char out[8] = {};
    EXPECT_THROW(s.read(out, 8), qor::memory_stream::failure);
    EXPECT_EQ(std::string(out, 4), "6789");
    EXPECT_EQ(buffer.m_pos, 10u);
    EXPECT_TRUE(s.ieof());
    EXPECT_TRUE(s.ifail()); // a value cut short never looks whole

    // Once failed, nothing more is read or written.
    s.exceptions(0);
    s.write("x", 1);
    EXPECT_EQ(buffer.m_size, 10u);
}

TEST(MemoryStreamTest, TheMaskDecidesWhatThrows)
{
    OwnedBuffer buffer;
    qor::memory_stream s(buffer);
    s.exceptions(0);
    unsigned v = 0;
    // Reading from an empty buffer sets only the end flag, unlike a value cut short in the middle,
    // which also counts as a failure.
    s >> v;
    EXPECT_TRUE(s.ieof());
    EXPECT_FALSE(s.ifail()); // nothing at all was there
    s.setifail(L"ignored");
    // Set through the input side and seen through the output side.
    EXPECT_TRUE(s.ofail());
    try {
        // A new stream over the same buffer starts with the default mask, so it throws although
        // the other stream has been silenced.
        qor::memory_stream t(buffer);
        t.setofail(L"kept nowhere");
        FAIL() << "no exception";
    } catch (qor::stream_failure const& e) {
        // The exception carries a fixed text, not the message passed to setofail.
        EXPECT_EQ(e.gwhat(), L"runtime exception");
    }
}

TEST(MemoryStreamTest, CountsBeyondTheDataFailWithoutAllocating)
{
    OwnedBuffer buffer;
    qor::memory_stream s(buffer);
    // Forms the length of a string of 2147483647 characters with just three bytes behind it. The
    // count has to be checked against the data left before it is used to size the string.
    s << 0x7FFFFFFFu;
    s.write("abc", 3);
    buffer.m_pos = 0;
    qor::string<wchar_t> text;
    EXPECT_THROW(s >> text, qor::memory_stream::failure);
    EXPECT_TRUE(text.empty());
}

TEST(MemoryStreamTest, PeeksWithoutMoving)
{
    OwnedBuffer buffer;
    qor::memory_stream s(buffer);
    s.write(Ten().data(), 10);
    char in[4] = {}, out[4] = {};
    // The offset counts from the start of the data, not from the position, which stands at 10
    // here.
    s.ipeek(3, in, 4);
    s.opeek(3, out, 4);
    EXPECT_EQ(std::string(in, 4), "3456");
    EXPECT_EQ(std::string(out, 4), "3456");
    EXPECT_EQ(buffer.m_pos, 10u);

    s.exceptions(0);
    char tail[4] = {};
    // Only two bytes exist from offset 8. They are copied and the end flag is raised, which is why
    // the exceptions are switched off first.
    s.ipeek(8, tail, 4);
    EXPECT_EQ(std::string(tail, 2), "89");
    EXPECT_TRUE(s.ieof());
}

TEST(MemoryStreamTest, PeekingPastTheEndThrowsByDefault)
{
    OwnedBuffer buffer;
    qor::memory_stream s(buffer);
    s.write(Ten().data(), 10);
    char out[4];
    EXPECT_THROW(s.ipeek(12, out, 4), qor::memory_stream::failure);
}

TEST(MemoryStreamDeathTest, PeeksLongerThanTheBufferTrap)
{
    OwnedBuffer buffer;
    qor::memory_stream s(buffer);
    // As long as the peek itself, so that the length check is what ends the process, not an
    // overrun of this array.
    char out[17];
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            s.ipeek(0, out, 17);
        },
        "Trap: 'len > PEEK_SIZE' is TRUE");
}

TEST(MemoryStreamTest, RewindDiscardsTheDataAndKeepsTheBlock)
{
    OwnedBuffer buffer;
    qor::memory_stream s(buffer);
    s.write(Ten().data(), 10);
    EXPECT_TRUE(s.irewind());
    EXPECT_EQ(buffer.m_pos, 0u);
    EXPECT_EQ(buffer.m_size, 0u);
    EXPECT_EQ(buffer.m_capacity, 8192u);
    s.write("ab", 2);
    buffer.m_pos = 0;
    EXPECT_TRUE(s.iforward(1));
    EXPECT_EQ(buffer.m_pos, 1u);
    // Moving forward stops at the end of the data, here 2, and still reports success.
    EXPECT_TRUE(s.iforward(100));
    EXPECT_EQ(buffer.m_pos, 2u);
}

TEST(MemoryStreamTest, ReadsAFreshBufferOverReceivedBytes)
{
    unsigned char* received = new unsigned char[6]{0, 0, 0, 2, 'h', 'i'};
    OwnedBuffer buffer;
    // Hands the block over to the buffer, whose destructor releases it. The position is left at
    // its default, so reading begins with the length 2.
    buffer.m_data = received;
    buffer.m_capacity = 6;
    buffer.m_size = 6;
    qor::memory_stream s(buffer);
    qor::string<char> text;
    s >> text;
    EXPECT_EQ(text, "hi");
}

TEST(MemoryStreamTest, AWritePastTheEndFillsTheGap)
{
    OwnedBuffer buffer;
    qor::memory_stream s(buffer);
    s.write("ab", 2);
    // Bytes 2 to 4 lie between the old end and the new position and must read as zero. This covers
    // write() as the operators are covered above.
    buffer.m_pos = 5;
    s.write("z", 1);
    EXPECT_EQ(buffer.Contents(), std::string("ab\0\0\0z", 6));
}

} // namespace
