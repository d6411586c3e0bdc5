// The feedback records' stream forms, merges, copies and log texts.

#include "playback/playback/feedback/feedback_data.h"
#include "playback/playback/feedback/pb_log.h"

#include "system/qorlib/text.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/HexBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pb::fb::ActiveFadeData;
using pb::fb::ActiveFades;
using pb::fb::ActiveFxTimerData;
using pb::fb::ActiveFxTimers;
using pb::fb::EffectMetrics;
using pb::fb::ParamFeedbackData;
using testsupport::HexBytes;

// The six node bytes count up from first: 0x51 gives 51 52 53 54 55 56. Another first gives
// another node, and serial 0xFFFFFFFF gives a "none" guid.
cloud::Guid MakeGuid(std::uint8_t first, std::uint32_t serial)
{
    return cloud::Guid(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{
                           first, std::uint8_t(first + 1), std::uint8_t(first + 2), std::uint8_t(first + 3),
                           std::uint8_t(first + 4), std::uint8_t(first + 5)}),
                       serial);
}

// Every field distinct, so that a field out of place shows in the bytes.
ParamFeedbackData Sample(std::uint16_t flags, unsigned int effects)
{
    ParamFeedbackData r;
    r.changeFlags = flags;
    r.funcId = 0x0102;
    r.feature = 0x0304;
    r.value = 0x0506;
    r.totalVal = 0x0708;
    r.unitId = 0x090A;
    r.dataFlags = 0x0B0C;
    r.playsetId = MakeGuid(0x01, 0x11121314);
    r.itemId = 0x2122;
    r.paletteId = 0x2324;
    r.plotId = 0x2526;
    r.colorChannel = 0x2728;
    r.fadeType = 0x292A;
    r.autoupdatePlaysetId = MakeGuid(0x07, 0x31323334);
    r.autoupdateItemId = 0x4142;
    r.autoupdatePaletteId = 0x4344;
    // effects must not exceed MaxEffects, the size of the array filled below; entries past the
    // count keep their defaults.
    r.numEffects = static_cast<std::uint16_t>(effects);
    for (unsigned int i = 0; i < effects; ++i) {
        // The node is all that differs between the effects of one record: it starts at 0x51 for
        // the first, 0x52 for the second.
        r.effects[i].playSetId = MakeGuid(std::uint8_t(0x51 + i), 0x61626364);
        r.effects[i].itemId = 0x7172;
        r.effects[i].paletteId = 0x7374;
        r.effects[i].bounce = true;
        // Unlike bounce, so that the two swapped would show as 00 01 instead of 01 00.
        r.effects[i].reverse = false;
        r.effects[i].timer = 9;
        r.effects[i].metrics.tableId = 0x8182;
        r.effects[i].metrics.size = 0x83848586;
        r.effects[i].metrics.period = 0x8788898A;
        r.effects[i].metrics.active = 1.0f;  // 3F800000
        r.effects[i].metrics.offset = -2.0f; // C0000000
        r.effects[i].metrics.nShots = 0x41;
    }
    return r;
}

// Stream order is not struct order: after the flags and funcId come value, totalVal and dataFlags,
// then feature and unitId, and last the source fields from playsetId to fadeType.
std::string const Flags0x3FF = "03 FF 01 02 05 06 07 08 0B 0C 03 04 09 0A"
                               " 01 02 03 04 05 06 11 12 13 14 21 22 23 24 25 26 27 28 29 2A";
std::string const Autoupdate = " 07 08 09 0A 0B 0C 31 32 33 34 41 42 43 44";
// Starts with the 16-bit effect count. In each effect paletteId (73 74) goes before itemId (71
// 72), and the floats go as their IEEE bit patterns, with nShots last. startTime and fixedPoint
// have no bytes here.
std::string const OneEffect = " 00 01 51 52 53 54 55 56 61 62 63 64 73 74 71 72 01 00 09"
                              " 81 82 83 84 85 86 87 88 89 8A 3F 80 00 00 C0 00 00 00 41";

// The reference is not const because writing clears changeFlags: a second call on the same record
// returns no bytes.
std::vector<std::uint8_t> Written(ParamFeedbackData& record)
{
    testsupport::ByteStream out;
    out << record;
    return out.Bytes();
}

// Records, their exact bytes, and what reads back; each group of
// changeFlags writes its fields, and writing clears the flags.
TEST(FeedbackDataTest, ParamRecordStreamForms)
{
    struct Case {
        char const* name;
        std::uint16_t flags;
        unsigned int effects;
        std::string bytes;
    };
    // funcId follows the flags in each non-empty form. 0x001 alone adds just the autoupdate
    // fields, while 0x002, 0x008 and 0x020 each bring value, totalVal and dataFlags before any
    // group of their own. The effect count comes after the groups, as 00 00 when there are no
    // effects.
    std::vector<Case> const cases = {
        {"nothing changed", 0, 1, ""},
        {"autoupdate only", 0x001, 0, "00 01 01 02" + Autoupdate + " 00 00"},
        {"value group", 0x002, 0, "00 02 01 02 05 06 07 08 0B 0C 00 00"},
        {"feature without source", 0x008, 0, "00 08 01 02 05 06 07 08 0B 0C 03 04 09 0A 00 00"},
        {"source without feature", 0x020, 0,
         "00 20 01 02 05 06 07 08 0B 0C 01 02 03 04 05 06 11 12 13 14 21 22 23 24 25 26 27 28 29 2A 00 00"},
        {"everything with an effect", 0x3FF, 1, Flags0x3FF + Autoupdate + OneEffect},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ParamFeedbackData record = Sample(c.flags, c.effects);
        EXPECT_EQ(Written(record), HexBytes(c.bytes));
        EXPECT_EQ(record.changeFlags, 0);
        // With no flags there are no bytes, so there is nothing to read back.
        if (c.flags == 0)
            continue;
        testsupport::ByteStream in(HexBytes(c.bytes));
        ParamFeedbackData read;
        in >> read;
        EXPECT_TRUE(in.igood());
        EXPECT_TRUE(in.Rest().empty());
        EXPECT_EQ(read.changeFlags, c.flags);
        // Bytes are compared rather than fields, because a group that was not sent keeps its
        // defaults in read and would differ from the sample.
        ParamFeedbackData again = read;
        EXPECT_EQ(Written(again), HexBytes(c.bytes)) << "what was read writes the same bytes";
    }
}

// A 16-bit 0 is a whole record: nothing else is read or changed.
TEST(FeedbackDataTest, AZeroRecordReadsAsItsFlagsAlone)
{
    testsupport::ByteStream in(HexBytes("00 00 AA"));
    // Starting from a filled record shows what reading leaves alone: changeFlags drops from 0x3FF
    // to 0, while funcId and the two effects stay. The AA behind the flags must remain unread.
    ParamFeedbackData read = Sample(0x3FF, 2);
    in >> read;
    EXPECT_EQ(read.changeFlags, 0);
    EXPECT_EQ(read.funcId, 0x0102);
    EXPECT_EQ(read.numEffects, 2);
    EXPECT_EQ(in.Rest(), HexBytes("AA"));
}

// Counts read from a peer are checked before anything is read for them.
TEST(FeedbackDataTest, BadCountsFailTheStream)
{
    {
        // substr(6) cuts the six characters " 00 01", the count of one effect, so that 00 05
        // stands in its place with a single effect's bytes behind it.
        testsupport::ByteStream in(HexBytes("00 02 01 02 05 06 07 08 0B 0C 00 05" + OneEffect.substr(6)));
        ParamFeedbackData read;
        in >> read;
        EXPECT_FALSE(in.igood());
        EXPECT_EQ(in.LastMessage(), L"Effects count of 5 exceeds maximum of 4");
        // The rejected count is not stored, so code that walks numEffects entries stays inside the
        // array.
        EXPECT_EQ(read.numEffects, 0);
    }
    {
        // A count of 4,294,967,295 with two bytes behind it: it has to be held against what the
        // stream still has before the list grows.
        testsupport::ByteStream in(HexBytes("FF FF FF FF 00 01"));
        ActiveFades fades;
        in >> fades;
        EXPECT_FALSE(in.igood());
        EXPECT_TRUE(fades.empty());
    }
    {
        // Two timers need 24 bytes and only 12 follow the count. The one timer that is complete is
        // not kept either.
        testsupport::ByteStream in(HexBytes("00 00 00 02 00 00 00 01 00 02 00 03 00 00 00 04"));
        ActiveFxTimers timers;
        in >> timers;
        EXPECT_FALSE(in.igood());
        EXPECT_TRUE(timers.empty());
    }
    {
        // A record cut short leaves a failed stream, never a whole record.
        testsupport::ByteStream in(HexBytes("00 02 01 02 05"));
        ParamFeedbackData read;
        in >> read;
        EXPECT_FALSE(in.igood());
    }
}

TEST(FeedbackDataTest, ListStreamFormsKeepTheirOrder)
{
    // The keys ascend, (1, 2) before (0x0102, 0x0304), the opposite of the order merges build, so
    // a writer that sorted would show in the bytes.
    ActiveFades fades;
    fades.push_back({1, 2, 3, 4});
    fades.push_back({0x0102, 0x0304, 0x05060708, 0x090A0B0C});
    testsupport::ByteStream out;
    out << fades;
    EXPECT_EQ(out.Bytes(), HexBytes("00 00 00 02 00 01 00 02 00 00 00 03 00 00 00 04"
                                    " 01 02 03 04 05 06 07 08 09 0A 0B 0C"));
    ActiveFades read;
    // Reading does not clear the list: this entry stays at index 0 and the two fades read land at
    // 1 and 2.
    read.push_back({9, 9, 9, 9});
    out >> read;
    ASSERT_EQ(read.size(), 3u) << "appended";
    EXPECT_EQ(read[2].total, 0x090A0B0Cu);

    ActiveFxTimers timers;
    testsupport::ByteStream empty;
    empty << timers;
    // An empty list still writes its 32-bit count, unlike a record without changes, which writes
    // nothing.
    EXPECT_EQ(empty.Bytes(), HexBytes("00 00 00 00"));
    timers.push_back({0x01020304, 0x0506, 0x0708, 0x090A0B0C});
    testsupport::ByteStream one;
    one << timers;
    EXPECT_EQ(one.Bytes(), HexBytes("00 00 00 01 01 02 03 04 05 06 07 08 09 0A 0B 0C"));
    ActiveFxTimers back;
    one >> back;
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].status, 0x0708);
}

// Keys alone, so that one comparison covers both the order and the absence of duplicates; elapsed
// and total are checked apart.
std::vector<std::pair<unsigned, unsigned>> Keys(ActiveFades const& fades)
{
    std::vector<std::pair<unsigned, unsigned>> keys;
    for (ActiveFadeData const& f : fades)
        keys.emplace_back(f.id, f.kind);
    return keys;
}

TEST(FeedbackDataTest, MergesKeepDescendingKeysOnce)
{
    ActiveFades fades;
    fades.Merge(ActiveFades{});
    EXPECT_TRUE(fades.empty());
    ActiveFades first;
    first.push_back({9, 1, 10, 100});
    first.push_back({5, 0, 10, 100});
    fades.Merge(first);
    ActiveFades second;
    // Between two present keys; equal key with a smaller and a larger
    // elapsed; below every key; above every key; unsigned ids.
    second.push_back({7, 3, 1, 1});
    second.push_back({9, 1, 5, 50});
    second.push_back({5, 0, 20, 200});
    second.push_back({1, 0, 1, 1});
    // As a signed 16-bit number this id would be -1 and sort last; it has to come first.
    second.push_back({0xFFFF, 0, 1, 1});
    fades.Merge(second);
    using K = std::vector<std::pair<unsigned, unsigned>>;
    EXPECT_EQ(Keys(fades), (K{{0xFFFF, 0}, {9, 1}, {7, 3}, {5, 0}, {1, 0}}));
    // total follows elapsed. For (9, 1) the 10 held beats the incoming 5, so 100 stays too; for
    // (5, 0) the incoming 20 beats 10 and brings its 200 along.
    EXPECT_EQ(fades[1].elapsed, 10u) << "a fade keeps the larger elapsed";
    EXPECT_EQ(fades[1].total, 100u);
    EXPECT_EQ(fades[3].elapsed, 20u);
    EXPECT_EQ(fades[3].total, 200u);

    ActiveFxTimers timers;
    ActiveFxTimers in;
    // The top bit is set, so a signed comparison would put this id behind 3.
    in.push_back({0x80000000u, 2, 1, 10});
    in.push_back({3, 4, 1, 10});
    timers.Merge(in);
    ActiveFxTimers more;
    more.push_back({3, 4, 1, 99});           // same status: unchanged
    more.push_back({0x80000000u, 2, 2, 77}); // other status: taken whole
    more.push_back({3, 5, 0, 1});            // larger index first
    timers.Merge(more);
    // Three rather than five: two of the three later timers meet keys already present, and only
    // (3, 5) is new.
    ASSERT_EQ(timers.size(), 3u);
    EXPECT_EQ(timers[0].id, 0x80000000u);
    EXPECT_EQ(timers[0].value, 77u);
    EXPECT_EQ(timers[1].index, 5);
    EXPECT_EQ(timers[2].value, 10u);
}

TEST(FeedbackDataTest, CopyExcludeEffectMetricsLeavesMetricsAndUnusedEffects)
{
    ParamFeedbackData source = Sample(0x3FF, 2);
    EffectMetrics engine;
    source.effectMetrics[0] = &engine;
    ParamFeedbackData target = Sample(0x002, 4);
    target.funcId = 7;
    // All four entries get values that Sample does not use, so the copy's reach can be seen:
    // itemId turns to 0x7172 in entries 0 and 1 and stays 0x0101 in 2 and 3, while size stays 5 in
    // all four.
    for (auto& e : target.effects) {
        e.itemId = 0x0101;
        e.metrics.size = 5;
    }
    target.CopyExcludeEffectMetrics(source);
    EXPECT_EQ(target.changeFlags, 0x3FF);
    EXPECT_EQ(target.funcId, 0x0102);
    EXPECT_EQ(target.numEffects, 2);
    // The source's pointer must not come along: the target would then refer to metrics whose
    // lifetime it has no hold on.
    EXPECT_EQ(target.effectMetrics[0], nullptr);
    for (unsigned int i = 0; i < 4; ++i) {
        EXPECT_EQ(target.effects[i].itemId, i < 2 ? 0x7172 : 0x0101) << i;
        EXPECT_EQ(target.effects[i].metrics.size, 5u) << i;
    }
    EXPECT_TRUE(target.effects[1].playSetId == source.effects[1].playSetId);
}

TEST(FeedbackDataTest, NoneGuidsAreEqualWhateverTheirNodeBytes)
{
    cloud::Guid a = MakeGuid(1, 0xFFFFFFFF);
    cloud::Guid b = MakeGuid(9, 0xFFFFFFFF);
    EXPECT_TRUE(pb::fb::SameGuid(a, b));
    EXPECT_FALSE(pb::fb::SameGuid(MakeGuid(1, 5), MakeGuid(2, 5)));
    // Both nodes start at 1, so the serial alone tells the valid guid from the "none" one.
    EXPECT_FALSE(pb::fb::SameGuid(MakeGuid(1, 5), a));
    EXPECT_TRUE(pb::fb::SameGuid(MakeGuid(1, 5), MakeGuid(1, 5)));
}

std::string Text(ParamFeedbackData const& record)
{
    qor::text_base<char> text(1500, 0);
    text << record;
    return text.c_str();
}

TEST(FeedbackDataTest, LogTexts)
{
    EXPECT_EQ(Text(ParamFeedbackData{}), "[ null feedback ]");
    ParamFeedbackData value = Sample(0x002, 0);
    // changeFlags prints in hexadecimal without a prefix, the other numbers in decimal: funcId
    // 0x0102 shows as 258.
    EXPECT_EQ(Text(value), "[changeFlags=2, funcId=258, value=1286, totalVal=1800, dataFlags=2828, numEffects=0]");
    ParamFeedbackData all = Sample(0x3FF, 1);
    // timer and nShots print as characters: 9 is not printable and becomes \x09, while 0x41 shows
    // as A.
    EXPECT_EQ(Text(all),
              "[changeFlags=3ff, funcId=258, value=1286, totalVal=1800, dataFlags=2828, feature=772, unitId=2314, "
              "playsetId=010203040506:286397204, itemId=8482, paletteId=8996, plotId=9510, colorChannel=10024, "
              "fadeType=10538, autoupdatePlaysetId=0708090a0b0c:825373492, autoupdateItemId=16706, "
              "autoupdatePaletteId=17220, numEffects=1, Effects: (playSetId=515253545556:1633837924, "
              "paletteId=29556, itemId=29042, bounce= true, reverse= false, timer=\\x09, metrics=tableId=33154, "
              "size=2206500230, period=2273872266, active=1.000000, offset=-2.000000, nShots=A) ]");
    // A byte from the engine cannot end a line or forge another.
    all.effects[0].timer = '\n';
    all.effects[0].metrics.nShots = 0xFF;
    std::string const text = Text(all);
    EXPECT_NE(text.find("timer=\\x0a,"), std::string::npos) << text;
    EXPECT_NE(text.find("nShots=\\xff)"), std::string::npos) << text;
    all.effects[0].timer = 'x';
    EXPECT_NE(Text(all).find("timer=x,"), std::string::npos);
}

TEST(FeedbackDataTest, LogTree)
{
    // 31 has five bits set, the mask that Os::Log::All gives.
    EXPECT_EQ(pb::PBLogContext().GetFullName(), "PB");
    EXPECT_EQ(pb::PBLogContext().GetMask(), 31);
    EXPECT_EQ(pb::fb::PBFeedbackLogContext().GetFullName(), "PB.Feedback");
    EXPECT_EQ(pb::fb::PBFeedbackLogContext().GetMask(), 31);
    // Equal addresses show that repeated calls return one context rather than build another.
    EXPECT_EQ(&pb::fb::PBFeedbackLogContext(), &pb::fb::PBFeedbackLogContext());
}

} // namespace
