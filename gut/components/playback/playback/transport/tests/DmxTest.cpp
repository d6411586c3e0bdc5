// The DMX state's value types and message forms: a channel's 10 bytes and
// text, its engine link and its conversions, a universe's 5,124 bytes, and
// the 0xA004 requests and replies with cut, padded and over-full ones
// refused.

#include "playback/playback/transport/pb_dmx.h"
#include "playback/playback/transport/pb_dmx_messages.h"

#include "system/qorlib/text.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using pb::Dmx::Channel;
using pb::Dmx::Universe;

Gut::Guid const DmxSender(19, 2, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 4, 5, 6}));

template <class T>
Bytes DmxBytes(T const& value)
{
    testsupport::ByteStream out;
    out << value;
    return out.Bytes();
}

template <class T>
std::string DmxText(T const& value)
{
    qor::text_base<char> text(256, 0);
    text << value;
    return text.c_str();
}

// Values fill the slots from 0 up and a shorter list leaves the rest at their default 0. A channel
// has five slots, so pass no more than five values. m_savedSource stays at NoSource.
Channel MakeChannel(std::int32_t source, std::int32_t patchId, std::vector<std::uint8_t> const& values)
{
    Channel channel;
    channel.m_source = source;
    channel.m_patchId = patchId;
    for (std::size_t i = 0; i < values.size(); ++i)
        channel.SetSlot(static_cast<std::int32_t>(i), values[i]);
    return channel;
}

TEST(DmxChannelTest, BytesAndTextBothWays)
{
    struct Case {
        Channel channel;
        Bytes bytes;
        char const* text;
    };
    // A channel is one byte of source, four of patch id with the highest byte first, then slots 0
    // to 4. The default's source 6 and patch id -1 give 6, FF FF FF FF and five zeros. The text
    // leaves the patch id out: a letter for the source, then the slots.
    Case const cases[] = {
        {Channel(), {6, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}, "N0/0/0/0/0"},
        {MakeChannel(0, 7, {255}), {0, 0, 0, 0, 7, 255, 0, 0, 0, 0}, "E255/0/0/0/0"},
        {MakeChannel(1, 1, {0, 1}), {1, 0, 0, 0, 1, 0, 1, 0, 0, 0}, "P0/1/0/0/0"},
        {MakeChannel(2, 0, {0, 0, 2}), {2, 0, 0, 0, 0, 0, 0, 2, 0, 0}, "H0/0/2/0/0"},
        {MakeChannel(3, 0, {0, 0, 0, 3}), {3, 0, 0, 0, 0, 0, 0, 0, 3, 0}, "A0/0/0/3/0"},
        {MakeChannel(4, 0, {1, 2, 3, 4, 200}), {4, 0, 0, 0, 0, 1, 2, 3, 4, 200}, "T1/2/3/4/200"},
        // Source 5 is no source of this type: "?", its slots still travel.
        {MakeChannel(5, 0x01020304, {9, 8, 7, 6, 5}), {5, 1, 2, 3, 4, 9, 8, 7, 6, 5}, "?9/8/7/6/5"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(DmxBytes(c.channel), c.bytes) << c.text;
        EXPECT_EQ(DmxText(c.channel), c.text);
        Channel got;
        // 3 differs from the default NoSource, so a read that reset or overwrote the field would
        // show.
        got.m_savedSource = 3;
        testsupport::ByteStream in(c.bytes);
        in >> got;
        ASSERT_TRUE(in.igood());
        EXPECT_EQ(got.m_source, c.channel.m_source);
        EXPECT_EQ(got.m_patchId, c.channel.m_patchId);
        EXPECT_EQ(got.m_savedSource, 3) << "not carried";
        EXPECT_EQ(DmxBytes(got), c.bytes);
    }
    // A cut channel changes nothing.
    Channel kept = MakeChannel(1, 4, {1, 1, 1, 1, 1});
    // Nine of the ten bytes, with a valid source, patch id and slot 0 in front: a reader that
    // stored fields as they came would leave E255 in the text instead of P1.
    testsupport::ByteStream cut(Bytes{0, 0, 0, 0, 7, 255, 0, 0, 0});
    cut >> kept;
    EXPECT_FALSE(cut.igood());
    EXPECT_EQ(DmxText(kept), "P1/1/1/1/1");
}

TEST(DmxChannelTest, TheEngineLinkCarriesSlotZero)
{
    // The channel keeps this byte's address and reads and writes slot 0 through it, so the byte
    // has to outlive the link.
    std::uint8_t engine = 255;
    Channel channel;
    channel.m_source = 0;
    channel.SetEngineValue(&engine);
    EXPECT_EQ(DmxText(channel), "E255/0/0/0/0");
    EXPECT_EQ(DmxBytes(channel)[5], 255);
    testsupport::ByteStream in(Bytes{0, 0, 0, 0, 0, 42, 1, 2, 3, 4});
    in >> channel;
    EXPECT_EQ(engine, 42) << "reading writes the linked byte";
    channel.SetSlot(0, 17);
    EXPECT_EQ(engine, 17);
    // Unlinking keeps the value: slot 0 still reads 17, the last one written through the link.
    channel.SetEngineValue(nullptr);
    EXPECT_EQ(channel.GetSlot(0), 17);
}

TEST(DmxChannelTest, FromAndToTheShowsSourceChannel)
{
    // The source number also picks the slot: source 4 puts 99 into slot 4 and leaves the others 0.
    // A source outside 0 to 4, such as 5 below, becomes NoSource and its value is dropped.
    Channel const fromHighlight(Lumadex::DmxSourceChannel(4, 99));
    EXPECT_EQ(DmxText(fromHighlight), "T0/0/0/0/99");
    Channel const fromFive(Lumadex::DmxSourceChannel(5, 99));
    EXPECT_EQ(DmxText(fromFive), "N0/0/0/0/0");
    Channel const fromHuge(Lumadex::DmxSourceChannel(0x80000000u, 99));
    EXPECT_EQ(fromHuge.m_source, Channel::NoSource) << "compared unsigned";

    // Assignment changes the source and that source's slot and nothing else: slot 3 goes from 4 to
    // 77, while the patch id, the saved source and the other slots stay.
    Channel assigned = MakeChannel(1, 12, {1, 2, 3, 4, 5});
    assigned.m_savedSource = 2;
    assigned = Lumadex::DmxSourceChannel(3, 77);
    EXPECT_EQ(DmxText(assigned), "A1/2/3/77/5");
    EXPECT_EQ(assigned.m_patchId, 12);
    EXPECT_EQ(assigned.m_savedSource, 2);
    // Source 9 has no slot, so only the source changes, to NoSource. The 77 in the text is left
    // from the assignment before.
    assigned = Lumadex::DmxSourceChannel(9, 77);
    EXPECT_EQ(DmxText(assigned), "N1/2/3/77/5");

    // The way back takes the value from the slot of the current source, here slot 2 with 3.
    // NoSource has no slot, so below it gives 0 beside its number 6.
    Lumadex::DmxSourceChannel const back = MakeChannel(2, 0, {1, 2, 3});
    EXPECT_EQ(back.GetSource(), 2u);
    EXPECT_EQ(back.GetValue(), 3);
    Lumadex::DmxSourceChannel const none = Channel();
    EXPECT_EQ(none.GetSource(), 6u);
    EXPECT_EQ(none.GetValue(), 0);
}

TEST(DmxUniverseTest, AllChannelsBothWays)
{
    Universe sent;
    sent.m_active = 2;
    sent[0] = MakeChannel(0, 1, {255});
    sent[511] = MakeChannel(4, 2, {0, 0, 0, 0, 9});
    Bytes const bytes = DmxBytes(sent);
    // 4 bytes of active count and 512 channels of 10 bytes. Asserted, since the slices below need
    // the bytes to be there.
    ASSERT_EQ(bytes.size(), 5124u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 9), (Bytes{0, 0, 0, 2, 0, 0, 0, 0, 1}));
    std::string const text = DmxText(sent);
    EXPECT_EQ(text.substr(0, 35), "2 active: E255/0/0/0/0 N0/0/0/0/0 N");
    EXPECT_EQ(text.substr(text.size() - 21), "N0/0/0/0/0 T0/0/0/0/9") << "no space after the last";

    Universe got;
    testsupport::ByteStream in(bytes);
    in >> got;
    ASSERT_TRUE(in.igood());
    EXPECT_EQ(got.m_active, 2u);
    EXPECT_EQ(DmxBytes(got), bytes);

    // A channel linked to the engine's byte sends that byte as slot 0 and
    // writes slot 0 there when read.
    std::uint8_t engine = 77;
    Universe linked = sent;
    linked[1].SetEngineValue(&engine);
    Bytes const linkedBytes = DmxBytes(linked);
    // The 4 count bytes, channel 0's 10, then channel 1's source and patch id: its slot 0 is at
    // index 19.
    EXPECT_EQ(linkedBytes[4 + 10 + 5], 77);
    Universe into;
    std::uint8_t target = 0;
    into[0].SetEngineValue(&target);
    testsupport::ByteStream linkedIn(linkedBytes);
    linkedIn >> into;
    ASSERT_TRUE(linkedIn.igood());
    EXPECT_EQ(target, 255) << "slot 0 of channel 0 reaches the engine";
    EXPECT_EQ(into[1].GetSlot(0), 77);

    // More channels in use than there are fails.
    Bytes over = bytes;
    // The count has its highest byte first and its upper two bytes are 0, so these make 0x0201, or
    // 513, one more than the 512 channels.
    over[2] = 0x02;
    over[3] = 0x01;
    Universe refused;
    testsupport::ByteStream overIn(over);
    overIn >> refused;
    EXPECT_FALSE(overIn.igood());
    EXPECT_EQ(refused.m_active, 0u);
}

// New universes are copies of kept defaults: none may see what was done to
// another one.
TEST(DmxUniverseTest, EachNewOneStartsAtTheDefaults)
{
    std::uint8_t engine = 5;
    auto changed = std::make_unique<Universe>();
    // Each field gets a value other than its default, and this universe stays alive while the
    // fresh one is made, so storage shared between the two would show.
    changed->m_active = 512;
    for (std::uint32_t i = 0; i < Universe::ChannelCount; ++i) {
        Channel& channel = (*changed)[i];
        channel.m_source = 2;
        channel.m_savedSource = 3;
        channel.m_patchId = static_cast<std::int32_t>(i);
        channel.SetEngineValue(&engine);
        for (std::int32_t slot = 0; slot < Channel::Sources; ++slot)
            channel.SetSlot(slot, 200);
    }

    auto const fresh = std::make_unique<Universe>();
    EXPECT_EQ(fresh->m_active, 0u);
    for (std::uint32_t i = 0; i < Universe::ChannelCount; ++i) {
        Channel const& channel = (*fresh)[i];
        ASSERT_EQ(channel.m_source, Channel::NoSource) << i;
        ASSERT_EQ(channel.m_savedSource, Channel::NoSource) << i;
        ASSERT_EQ(channel.m_patchId, -1) << i;
        ASSERT_EQ(channel.EngineValue(), nullptr) << i;
        for (std::int32_t slot = 0; slot < Channel::Sources; ++slot)
            ASSERT_EQ(channel.GetSlot(slot), 0) << i << " slot " << slot;
    }
}

TEST(DmxMessageTest, RequestsAndReplies)
{
    Universe state;
    state.m_active = 1;
    state[0] = MakeChannel(0, 3, {128});
    testsupport::ByteStream get;
    pb::Dmx::WriteGetRequest(get, DmxSender, 12, 2);
    testsupport::ByteStream header;
    header << DmxSender;
    Bytes expected = {0xA0, 0x04};
    expected.insert(expected.end(), header.Bytes().begin(), header.Bytes().end());
    // 0 for a get, where a set has 1, then node 12 in four bytes and output 2 in two. With two
    // bytes of message type and 14 of sender that makes 23.
    expected.insert(expected.end(), {0, 0, 0, 0, 12, 0, 2});
    EXPECT_EQ(get.Bytes(), expected);
    EXPECT_EQ(get.Bytes().size(), 23u);

    testsupport::ByteStream set;
    pb::Dmx::WriteSetRequest(set, DmxSender, 12, 2, state);
    ASSERT_EQ(set.Bytes().size(), 5147u);
    EXPECT_EQ(Bytes(set.Bytes().begin() + 23, set.Bytes().end()), DmxBytes(state));
    EXPECT_EQ(set.Bytes()[16], 1);

    // The readers take the body after the command byte: exactly its bytes.
    struct ReadCase {
        Bytes body;
        bool get;
        bool good;
    };
    // Drops the type, the sender and the command byte, 2 + 14 + 1 bytes; six bytes of node and
    // output and the state remain.
    Bytes const setBody(set.Bytes().begin() + 17, set.Bytes().end());
    Bytes paddedSet = setBody;
    paddedSet.push_back(0);
    ReadCase const reads[] = {
        {{0, 0, 0, 12, 0, 2}, true, true},
        {{0, 0, 0, 12}, true, false},
        {{0, 0, 0, 12, 0, 2, 0}, true, false},
        {setBody, false, true},
        {Bytes(setBody.begin(), setBody.end() - 1), false, false},
        {paddedSet, false, false},
    };
    for (ReadCase const& r : reads) {
        std::uint32_t node = 0;
        VirtualDevice::Index output = 0;
        Universe read;
        testsupport::ByteStream in(r.body);
        bool const good =
            r.get ? pb::Dmx::ReadGetRequest(in, node, output) : pb::Dmx::ReadSetRequest(in, node, output, read);
        EXPECT_EQ(good, r.good) << r.body.size();
        if (good) {
            EXPECT_EQ(node, 12u);
            EXPECT_EQ(output, 2);
        }
    }

    // A refusal is a single 0 byte, and the state is left out even though it is passed in.
    testsupport::ByteStream refused;
    pb::Dmx::WriteReply(refused, false, &state);
    EXPECT_EQ(refused.Bytes(), Bytes{0});
    testsupport::ByteStream answered;
    pb::Dmx::WriteReply(answered, true, &state);
    ASSERT_EQ(answered.Bytes().size(), 5125u);
    EXPECT_EQ(answered.Bytes()[0], 1);
    Universe replied;
    testsupport::ByteStream replyIn(Bytes(answered.Bytes().begin() + 1, answered.Bytes().end()));
    EXPECT_TRUE(pb::Dmx::ReadReplyState(replyIn, replied));
    EXPECT_EQ(DmxBytes(replied), DmxBytes(state));
    Universe untouched;
    // Cuts three slots off the last channel. The count 1 stands at the front and is complete, so a
    // count of 0 afterwards shows that what did arrive was not stored either.
    testsupport::ByteStream cutReply(Bytes(answered.Bytes().begin() + 1, answered.Bytes().end() - 3));
    EXPECT_FALSE(pb::Dmx::ReadReplyState(cutReply, untouched));
    EXPECT_EQ(untouched.m_active, 0u) << "nothing read from a cut reply";
}

} // namespace
