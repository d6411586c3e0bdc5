// The pixel-source engine's state: 56 bytes both ways, every double bit for
// bit, its text, and what the constructors and assignment copy.

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_pse_state.h"

#include "cloud/cloud_factory.h"
#include "system/qorlib/text.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The tests check the state through its written bytes, which this helper yields, because comparing
// doubles as numbers would miss differences: a NaN is unequal to itself, and -0.0 equals 0.0. The
// round trip test builds its expected bytes by hand, with the other helper for the doubles. The
// copy tests compare the bytes of two objects instead and look at the identity separately, as it
// is not part of the stored form.
Bytes PseBytes(cloud::Object const& object)
{
    testsupport::ByteStream out;
    object.Write(out);
    return out.Bytes();
}

// Appends the high byte first, working on the bits so that a zero's sign and a NaN's payload
// survive. 1.5 is 0x3FF8000000000000 and gives 3F, F8 and six zero bytes.
void PutDouble(Bytes& bytes, double value)
{
    std::uint64_t const bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        bytes.push_back(std::uint8_t(bits >> (56 - 8 * i)));
}

TEST(PSEStateTest, FiftySixBytesBitForBit)
{
    // A NaN with a payload of 0x123, which is lost if the value is replaced by the standard NaN on
    // its way.
    double const quietNaN = std::bit_cast<double>(std::uint64_t(0x7FF8000000000123));
    struct Case {
        std::int32_t pauseFrame;
        double values[5];
    };
    Case const cases[] = {
        {-1, {0.0, -0.0, 1.5, -2.25, 1e300}},
        {0x7FFFFFFF,
         {quietNaN, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::denorm_min(), -0.0}},
    };
    for (Case const& c : cases) {
        // Engine 3, then the two times: 0x03E8 is 1000 and 0x07D0 is 2000. With the pause frame
        // that is 16 bytes, and five doubles of 8 make 56.
        Bytes expected = {0, 0, 0, 3, 0, 0, 0x03, 0xE8, 0, 0, 0x07, 0xD0};
        // Through unsigned, so that -1 becomes FF FF FF FF.
        for (int i = 0; i < 4; ++i)
            expected.push_back(std::uint8_t(std::uint32_t(c.pauseFrame) >> (24 - 8 * i)));
        for (double v : c.values)
            PutDouble(expected, v);
        ASSERT_EQ(expected.size(), 56u);

        pb::PSE_State sent(nullptr, cloud::NoGroup);
        sent.m_engineId = 3;
        sent.Update(Os::TimeMs(1000), Os::TimeMs(2000), c.pauseFrame, c.values[0], c.values[1], c.values[2],
                    c.values[3], c.values[4]);
        EXPECT_EQ(PseBytes(sent), expected);

        pb::PSE_State got(nullptr, cloud::NoGroup);
        testsupport::ByteStream in(expected);
        got.Read(in);
        ASSERT_TRUE(in.igood());
        EXPECT_EQ(got.m_pauseFrame, c.pauseFrame);
        // Only the first and last doubles are looked at by name; the three between are covered by
        // writing the object out again below.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got.m_xAccum), std::bit_cast<std::uint64_t>(c.values[0]));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got.m_yWrap), std::bit_cast<std::uint64_t>(c.values[4]));
        EXPECT_EQ(PseBytes(got), expected);

        pb::PSE_State cut(nullptr, cloud::NoGroup);
        testsupport::ByteStream shorter(Bytes(expected.begin(), expected.end() - 1));
        cut.Read(shorter);
        EXPECT_FALSE(shorter.igood());
    }
}

TEST(PSEStateTest, TheTextOfAHandle)
{
    auto state = std::make_shared<pb::PSE_State>(nullptr, cloud::NoGroup);
    state->guid =
        cloud::Guid(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c}), 7);
    state->m_engineId = 3;
    // The first time is the start and the second the refresh; the text names them the other way
    // round.
    state->Update(Os::TimeMs(1000), Os::TimeMs(2000), -1, 0, 0, 0, 0, 0);
    qor::text_base<char> text(256, 0);
    text << cloud::HObject<pb::PSE_State>(state);
    EXPECT_STREQ(text.c_str(), "netid=001b210a0b0c:7 engineId=3 refresh=2000 start=1000 pauseframe=-1 x/y/z "
                               "accum=0.000000/0.000000/0.000000 x/ywrap=0.000000/0.000000");
}

TEST(PSEStateTest, CopiesAndTheFactory)
{
    pb::PSE_State original(nullptr, cloud::NoGroup);
    original.guid = cloud::Guid(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0, 1, 2, 3, 4, 5}), 9);
    original.m_engineId = 4;
    // Every field gets a value of its own, so that one left out or swapped in copying changes the
    // bytes.
    original.Update(Os::TimeMs(1), Os::TimeMs(2), 3, 4.5, 5.5, 6.5, 7.5, 8.5);

    pb::PSE_State assigned(nullptr, cloud::NoGroup);
    // Assignment and cloning differ in one point: both carry over the data, but only the clone
    // takes the guid too.
    assigned = original;
    EXPECT_EQ(PseBytes(assigned), PseBytes(original));
    EXPECT_NE(assigned.guid, original.guid) << "assignment leaves the identity";

    cloud::StdObjectFactory<pb::PSE_State> factory;
    std::unique_ptr<cloud::Object> const clone(factory.Clone(original));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->guid, original.guid) << "a copy-on-write copy stands for the original";
    EXPECT_EQ(PseBytes(*clone), PseBytes(original));

    std::unique_ptr<cloud::Object> const made(factory.New(pb::ObjPSEState, nullptr, cloud::NoGroup));
    ASSERT_NE(dynamic_cast<pb::PSE_State*>(made.get()), nullptr);
    EXPECT_EQ(made->type, pb::ObjPSEState);
    // A new state is zero throughout, so its pause frame is 0 and not -1.
    EXPECT_EQ(PseBytes(*made), Bytes(56, 0));
}

} // namespace
