/*
 * Checks that the big-endian put and get helpers place fields at exact offsets, that a field
 * reaching past its buffer aborts the process, and that wire_order yields a value whose bytes lie
 * in memory most significant first. One table drives both writing and reading, so the two
 * directions are held to the same bytes. The abort checks run in child processes, so an expected
 * crash does not end the test run.
 */
#include "system/qorlib/byte_order.h"

#include "testsupport/system/FatalErrorCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ByteOrderTest, FieldsAreMostSignificantByteFirstAtTheirOffset)
{
    struct Case {
        char const* name;
        unsigned width;
        std::size_t at;
        std::uint32_t value;
        Bytes bytes; // a buffer of 0xEE with the field in it
    };
    Case const cases[] = {
        {"16 at 0", 16, 0, 0x1936, {0x19, 0x36, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"16 at the end", 16, 4, 0x7000 | 0x26E, {0xEE, 0xEE, 0xEE, 0xEE, 0x72, 0x6E}},
        {"16 all ones", 16, 1, 0xFFFF, {0xEE, 0xFF, 0xFF, 0xEE, 0xEE, 0xEE}},
        {"32 at 0", 32, 0, 0x0A000001, {0x0A, 0x00, 0x00, 0x01, 0xEE, 0xEE}},
        {"32 at the end", 32, 2, 0xDEADBEEF, {0xEE, 0xEE, 0xDE, 0xAD, 0xBE, 0xEF}},
        {"32 zero", 32, 1, 0, {0xEE, 0x00, 0x00, 0x00, 0x00, 0xEE}},
    };
    for (Case const& c : cases) {
        // The whole buffer is compared, so a write that strays outside its field shows up as a
        // lost 0xEE.
        Bytes buffer(6, 0xEE);
        if (c.width == 16)
            qor::put_be16(buffer, c.at, static_cast<std::uint16_t>(c.value));
        else
            qor::put_be32(buffer, c.at, c.value);
        EXPECT_EQ(buffer, c.bytes) << c.name;
        // Reading starts from the expected bytes and not from buffer, so a wrong put cannot hide a
        // matching wrong get.
        std::uint32_t const back = c.width == 16 ? qor::get_be16(c.bytes, c.at) : qor::get_be32(c.bytes, c.at);
        EXPECT_EQ(back, c.value) << c.name;
    }
}

TEST(ByteOrderTest, AFieldPastTheBufferIsAProgrammingError)
{
    std::uint8_t bytes[4] = {};
    // Two bytes at offset 3 end at 5, one past the four-byte buffer.
    EXPECT_EXIT(
        {
            testsupport::CaptureFatalErrors();
            qor::put_be16(bytes, 3, 1);
        },
        testing::KilledBySignal(SIGABRT), "Trap: ");
    EXPECT_EXIT(
        {
            testsupport::CaptureFatalErrors();
            (void)qor::get_be32(std::span<std::uint8_t const>(bytes, 3), 0);
        },
        testing::KilledBySignal(SIGABRT), "Trap: ");
    // The sum would wrap to 1 here, which a plain "offset + width <= size" test would accept.
    EXPECT_EXIT(
        {
            testsupport::CaptureFatalErrors();
            // An offset so large that adding the width would wrap.
            (void)qor::get_be16(bytes, static_cast<std::size_t>(-1));
        },
        testing::KilledBySignal(SIGABRT), "Trap: ");
}

TEST(ByteOrderTest, WireOrderSwapsOnThisMachineAndBackAgain)
{
    std::uint32_t const v = 0x12345678;
    std::uint32_t const wire = qor::wire_order(v);
    std::uint8_t bytes[4];
    std::memcpy(bytes, &wire, sizeof bytes);
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(qor::wire_order(wire), v);
    EXPECT_EQ(qor::wire_order(static_cast<std::uint16_t>(0x1936)), 0x3619);
}

} // namespace
