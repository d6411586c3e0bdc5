#include "system/net/slip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Held(Net::SLIP_Base const& b)
{
    return Bytes(b.GetData(), b.GetData() + b.GetSize());
}

Bytes Framed(Bytes const& packet)
{
    Net::SLIP_Pack pack;
    pack.addData(packet.data(), packet.size());
    pack.doneAdding();
    return Held(pack);
}

struct EncodeCase {
    Bytes packet;
    Bytes frame;
};

TEST(SlipPackTest, EncodesTable)
{
    EncodeCase const cases[] = {
        {{}, {0xC0, 0xC0}},
        {{0x41}, {0xC0, 0x41, 0xC0}},
        {{0x01, 0xC0, 0xDB}, {0xC0, 0x01, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0}},
        {{0xDC, 0xDD}, {0xC0, 0xDC, 0xDD, 0xC0}},
        {{0xC0, 0xC0}, {0xC0, 0xDB, 0xDC, 0xDB, 0xDC, 0xC0}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Framed(c.packet), c.frame);
}

TEST(SlipPackTest, SeveralAddsMakeOneFrameAndEscapingGrowsPastTheHeadRoom)
{
    Net::SLIP_Pack pack;
    std::uint8_t const a[] = {0x01};
    std::uint8_t const b[] = {0x02};
    EXPECT_EQ(pack.addData(a, 1), 0u);
    pack.addData(b, 1);
    pack.doneAdding();
    EXPECT_EQ(Held(pack), (Bytes{0xC0, 0x01, 0x02, 0xC0}));

    // Every byte escaped doubles the frame beyond what an add reserves.
    Bytes packet(5000, 0xC0);
    Bytes frame = Framed(packet);
    ASSERT_EQ(frame.size(), 2 + 2 * packet.size());
    Net::SLIP_Unpack unpack;
    EXPECT_EQ(unpack.addData(frame.data(), frame.size()), frame.size());
    ASSERT_TRUE(unpack.IsPacketComplete());
    EXPECT_EQ(Held(unpack), packet);
}

struct DecodeCase {
    char const* name;
    Bytes input;
    std::size_t consumed;
    bool complete;
    Bytes packet;
};

TEST(SlipUnpackTest, DecodesTable)
{
    DecodeCase const cases[] = {
        {"empty input", {}, 0, false, {}},
        {"empty frames skipped, stops after END", {0xC0, 0xC0, 0x41, 0xC0, 0x42}, 4, true, {0x41}},
        {"escape at the end waits", {0x41, 0xDB}, 1, false, {0x41}},
        {"escaped END and ESC", {0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0}, 6, true, {0xC0, 0xDB}},
        {"stray escaped byte kept", {0xDB, 0x41}, 2, false, {0x41}},
        {"no END yet", {0x01, 0x02, 0x03}, 3, false, {0x01, 0x02, 0x03}},
        {"only ENDs", {0xC0, 0xC0, 0xC0}, 3, false, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Net::SLIP_Unpack unpack;
        EXPECT_EQ(unpack.addData(c.input.data(), c.input.size()), c.consumed);
        EXPECT_EQ(unpack.IsPacketComplete(), c.complete);
        EXPECT_EQ(Held(unpack), c.packet);
    }
}

TEST(SlipUnpackTest, CollectsAcrossPiecesAndResets)
{
    Net::SLIP_Unpack unpack;
    std::uint8_t const first[] = {0x41, 0xDB};
    std::uint8_t const second[] = {0xDB, 0xDC, 0xC0};
    EXPECT_EQ(unpack.addData(first, 2), 1u);
    EXPECT_EQ(unpack.addData(second, 3), 3u);
    EXPECT_TRUE(unpack.IsPacketComplete());
    EXPECT_EQ(Held(unpack), (Bytes{0x41, 0xC0}));

    unpack.reset();
    EXPECT_FALSE(unpack.IsPacketComplete());
    EXPECT_EQ(unpack.GetSize(), 0u);

    // A frame fed one byte at a time decodes the same as in one piece.
    Bytes packet{0x00, 0xC0, 0xDB, 0x7F, 0xFF};
    Bytes frame = Framed(packet);
    std::size_t pos = 0;
    for (int guard = 0; pos < frame.size() && !unpack.IsPacketComplete() && guard < 100; ++guard) {
        std::size_t avail = std::min<std::size_t>(1, frame.size() - pos);
        // An escape byte alone is not consumed: hand it over with the next one.
        std::size_t used = unpack.addData(frame.data() + pos, avail);
        if (used == 0)
            used = unpack.addData(frame.data() + pos, 2);
        pos += used;
    }
    EXPECT_TRUE(unpack.IsPacketComplete());
    EXPECT_EQ(pos, frame.size());
    EXPECT_EQ(Held(unpack), packet);
}

TEST(SlipUnpackTest, LooksLikeSlip)
{
    std::uint8_t const frame[] = {0xC0, 0x01};
    std::uint8_t const osc[] = {0x00, 0x00, 0x00, 0x08};
    EXPECT_TRUE(Net::SLIP_Unpack::looksLikeSLIP(frame, 2));
    EXPECT_FALSE(Net::SLIP_Unpack::looksLikeSLIP(frame, 0));
    EXPECT_FALSE(Net::SLIP_Unpack::looksLikeSLIP(osc, 4));
}

} // namespace
