// The live feedback writer's choices as an independent decoder reads them,
// and the writer and reader against an independent encoder and decoder.

#include "playback/playback/feedback/FBCompressor.h"
#include "playback/playback/feedback/FBDecompressor.h"

#include "testsupport/playback/DatagramSink.h"
#include "testsupport/playback/FeedbackRecords.h"
#include "testsupport/playback/LiveFeedbackReference.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pb::fb::DeviceFeedbackData;
using pb::fb::LivePacketStreamReader;
using pb::fb::LivePacketStreamWriter;
using pb::fb::ParamFeedbackData;
using pb::fb::ParamFeedbackDataHolder;
using Items = std::vector<std::string>;

DeviceFeedbackData DeviceOf(std::uint16_t number, std::vector<ParamFeedbackData> params)
{
    DeviceFeedbackData d;
    d.device = number;
    d.params = std::move(params);
    d.firstParam = 0;
    d.lastParam = static_cast<std::uint32_t>(d.params.size() - 1);
    return d;
}

ParamFeedbackData Changed(std::uint16_t value, std::uint16_t funcId = 0)
{
    ParamFeedbackData r;
    r.changeFlags = 0x3FF;
    r.value = value;
    r.funcId = funcId;
    return r;
}

// The datagrams of one send as the reference decoder reads them.
std::vector<testsupport::ReferenceDatagram> Send(std::vector<DeviceFeedbackData>& devices)
{
    LivePacketStreamWriter writer;
    for (DeviceFeedbackData& d : devices)
        writer.AddDevice(1, d);
    testsupport::DatagramSink sink;
    int a = 0, b = 0, c = 0, n = 0;
    writer.Emit(sink, a, b, c, n);
    std::vector<testsupport::ReferenceDatagram> read = testsupport::ReferenceDecode(sink.Datagrams());
    EXPECT_EQ(read.size(), sink.Datagrams().size()) << "the reference decoder runs";
    for (testsupport::ReferenceDatagram const& d : read) {
        EXPECT_TRUE(d.complete) << ::testing::PrintToString(d.items);
        EXPECT_LE(d.bytes.size(), 1472u);
        EXPECT_NE(d.items.size(), 1u) << "never the head alone";
    }
    return read;
}

TEST(LivePacketReferenceTest, FullThenStoredDifferenceThenSame)
{
    std::vector<DeviceFeedbackData> devices{DeviceOf(1, {Changed(1), Changed(2), Changed(1)})};
    auto const read = Send(devices);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].items, (Items{"H 3 1 1", "P1 0", "P2 0 1 g1", "P3 0", "E"}));
}

// The seventeenth record to store overwrites the slot stored earliest, and
// one whose base is that slot stores nothing.
TEST(LivePacketReferenceTest, SlotsAreReusedOldestFirst)
{
    std::vector<ParamFeedbackData> params;
    for (std::uint16_t i = 0; i < 16; ++i)
        params.push_back(Changed(i));
    params.push_back(Changed(5, 1)); // nearest slot 5: stored over slot 0
    params.push_back(Changed(0, 0)); // slot 0 is gone; nearest slot 1, itself the oldest
    std::vector<DeviceFeedbackData> devices{DeviceOf(1, params)};
    auto const read = Send(devices);
    ASSERT_EQ(read.size(), 1u);
    Items expected{"H 18 1 1", "P1 0"};
    for (int k = 1; k < 16; ++k)
        expected.push_back("P2 0 " + std::to_string(k) + " g1");
    expected.insert(expected.end(), {"P2 5 0 g1", "P0 1 g1", "E"});
    EXPECT_EQ(read[0].items, expected);
}

// With every slot in use and none stored between them, records that
// differ from the one before only in their value: the base stays the
// earliest slot while every slot differs in value from both, and a value
// that a slot holds, now or in the record before, changes the choice; a
// store ends the run.
TEST(LivePacketReferenceTest, AValueASlotHoldsChangesTheBase)
{
    std::vector<ParamFeedbackData> params;
    for (std::uint16_t i = 0; i < 16; ++i)
        params.push_back(Changed(i));
    struct Case {
        ParamFeedbackData record;
        char const* item;
    };
    Case const cases[] = {
        {Changed(100), "P0 0 g1"},    // every slot differs: the earliest
        {Changed(101), "P0 0 g1"},    // and again
        {Changed(7), "P3 7"},         // slot 7 holds the value
        {Changed(300), "P0 0 g1"},    // slot 7 held the last one's
        {Changed(200, 1), "P0 0 g1"}, // two words apart, every slot differs
        {Changed(7, 1), "P2 7 0 g1"}, // slot 7 one word nearer: stored over the earliest
        {Changed(7, 1), "P3 0"},      // the same record again
    };
    Items expected{"H 23 1 1", "P1 0"};
    for (int k = 1; k < 16; ++k)
        expected.push_back("P2 0 " + std::to_string(k) + " g1");
    for (Case const& c : cases) {
        params.push_back(c.record);
        expected.push_back(c.item);
    }
    expected.push_back("E");
    std::vector<DeviceFeedbackData> devices{DeviceOf(1, params)};
    auto const read = Send(devices);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].items, expected);
}

TEST(LivePacketReferenceTest, BlocksHoldConsecutiveDevicesUpTo64)
{
    std::vector<DeviceFeedbackData> devices;
    for (std::uint16_t number : {1, 2, 3, 5})
        devices.push_back(DeviceOf(number, {ParamFeedbackData{}}));
    auto read = Send(devices);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].items, (Items{"H 1 1 3", "-", "-", "-", "H 1 5 1", "-", "E"}));

    devices.clear();
    for (std::uint16_t number = 1; number <= 65; ++number)
        devices.push_back(DeviceOf(number, {ParamFeedbackData{}}));
    read = Send(devices);
    ASSERT_EQ(read.size(), 1u);
    Items expected{"H 1 1 64"};
    expected.insert(expected.end(), 64, "-");
    expected.insert(expected.end(), {"H 1 65 1", "-", "E"});
    EXPECT_EQ(read[0].items, expected);
}

// A narrower device gets absent slots outside its range.
TEST(LivePacketReferenceTest, ANarrowerDeviceHasAbsentSlots)
{
    std::vector<DeviceFeedbackData> devices{DeviceOf(1, {Changed(1), Changed(1), Changed(1)}),
                                            DeviceOf(2, {Changed(1), Changed(1), Changed(1)})};
    devices[1].firstParam = 1;
    devices[1].lastParam = 1;
    auto const read = Send(devices);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].items, (Items{"H 3 1 2", "P1 0", "-", "P3 0", "P3 0", "P3 0", "-", "E"}));
}

// When a datagram fills inside a block, the next one opens with a header
// for the device at hand and the devices left, and the next parameter
// number with a header for the whole block again.
TEST(LivePacketReferenceTest, ADatagramFullInsideABlockRestartsWithAHeader)
{
    testsupport::FeedbackRecords records(5);
    std::vector<DeviceFeedbackData> devices;
    for (std::uint16_t number = 1; number <= 64; ++number) {
        std::vector<ParamFeedbackData> params;
        for (int p = 0; p < 4; ++p)
            params.push_back(records.Record(4));
        devices.push_back(DeviceOf(number, params));
    }
    auto const read = Send(devices);
    ASSERT_GE(read.size(), 3u);
    int inside = 0;
    for (std::size_t k = 1; k < read.size(); ++k) {
        Items const& items = read[k].items;
        ASSERT_FALSE(items.empty());
        unsigned int numParams = 0, first = 0, count = 0;
        ASSERT_EQ(std::sscanf(items[0].c_str(), "H %u %u %u", &numParams, &first, &count), 3) << items[0];
        if (first == 1 && count == 64)
            continue;
        ++inside;
        EXPECT_EQ(numParams, 1u);
        EXPECT_EQ(first + count - 1, 64u) << "the devices left in the block";
        if (count + 1 < items.size() && items[count + 1] != "E") {
            EXPECT_EQ(items[count + 1].rfind("H ", 0), 0u) << "a fresh header for the next parameter number";
        }
    }
    EXPECT_GT(inside, 0);
}

// The reference encoder's datagrams, with every mode of records and
// metrics, decode here to the records it meant.
TEST(LivePacketReferenceTest, TheReaderDecodesTheReferenceEncoder)
{
    auto const datagrams = testsupport::ReferenceEncode(11, 40);
    ASSERT_EQ(datagrams.size(), 40u) << "the reference encoder runs";
    for (testsupport::ReferenceDatagram const& d : datagrams) {
        testsupport::ByteStream in(std::vector<std::uint8_t>(d.bytes.begin() + 17, d.bytes.end()));
        std::vector<ParamFeedbackDataHolder> out;
        EXPECT_TRUE(LivePacketStreamReader().DecodePacket(in, out));
        std::vector<std::string> got;
        for (ParamFeedbackDataHolder const& h : out)
            got.push_back(testsupport::CanonicalRecord(h.device, h.data));
        EXPECT_EQ(got, d.records);
    }
}

// The writer's datagrams of random rigs read in the reference decoder as
// the records that were sent.
TEST(LivePacketReferenceTest, TheReferenceDecodesTheWriter)
{
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        testsupport::FeedbackRecords records(seed);
        std::vector<DeviceFeedbackData> devices;
        unsigned int const count = 1 + records.Pick(200);
        for (unsigned int d = 0; d < count; ++d) {
            std::vector<ParamFeedbackData> params;
            for (int p = 0; p < 3; ++p) {
                params.push_back(records.Record(records.Pick(5)));
                if (records.Pick(5) == 0)
                    params.back().changeFlags = 0;
            }
            // Gaps in the numbering start new blocks.
            devices.push_back(DeviceOf(std::uint16_t(d + 1 + d / 50), params));
        }
        std::vector<DeviceFeedbackData> const sent = devices;
        auto const read = Send(devices);
        std::vector<std::string> got;
        for (testsupport::ReferenceDatagram const& d : read)
            got.insert(got.end(), d.records.begin(), d.records.end());
        std::vector<std::string> expected;
        for (std::size_t begin = 0; begin < sent.size();) {
            std::size_t end = begin + 1;
            while (end < sent.size() && end - begin < 64 && sent[end].device == sent[end - 1].device + 1)
                ++end;
            for (int p = 0; p < 3; ++p)
                for (std::size_t k = begin; k < end; ++k)
                    if (sent[k].params[p].changeFlags != 0)
                        expected.push_back(testsupport::CanonicalRecord(sent[k].device, sent[k].params[p], true));
            begin = end;
        }
        EXPECT_EQ(got, expected);
    }
}

} // namespace
