/*
 * Writes look elements as tagged records, reads them back, and checks both the exact bytes and the
 * resulting elements. A record is an id byte, a length byte and that many payload bytes, with
 * numbers low byte first; an element is a header record, the records of its sections, and the end
 * record FF 00. Because the length is given, a reader can pass over a record it does not know or
 * cannot apply and go on with the next. Typed builds most of the elements, Written and Read drive
 * the streamer, and ReadThrough sends the same bytes through two kinds of stream whose outcomes
 * must agree.
 */
#include "lightinglayer/lumadex/programming/lumadex_lkel_stream.h"

#include "lightinglayer/lumadex/programming/lumadex_fx_timer_sync.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/memory_stream.h"
#include "testsupport/comm/MappingServer.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/HexBytes.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Lumadex::Lkel;
using Basic = Lumadex::LkelBasicData;
using Streamer = Lumadex::v14::LkelSubStreamer;
using testsupport::HexBytes;

// Checks the output state here, so that a failed write is reported as such and not just as
// differing bytes.
std::vector<std::uint8_t> Written(Lkel const& element)
{
    testsupport::ByteStream out;
    Streamer::writeStream(out, element);
    EXPECT_TRUE(out.ogood());
    return out.Bytes();
}

// The element a reader makes of the bytes, and whether the stream stayed good.
Lkel Read(std::vector<std::uint8_t> const& bytes, bool& good, std::size_t* left = nullptr)
{
    testsupport::ByteStream in(bytes);
    Lkel element;
    Streamer::readStream(in, element);
    good = in.igood();
    if (left)
        *left = in.Rest().size();
    return element;
}

// For bytes that are expected to be whole: a stream that went bad fails the test here, while the
// overload above leaves the judgement to its caller.
Lkel Read(std::vector<std::uint8_t> const& bytes)
{
    bool good = false;
    Lkel element = Read(bytes, good);
    EXPECT_TRUE(good);
    return element;
}

// Equality of these bytes also covers bits that no record carries. A test that fills an element by
// hand has to clear such bits first, or the element read back will differ.
std::vector<std::uint8_t> StreamBytes(Lkel const& element)
{
    auto const* p = reinterpret_cast<std::uint8_t const*>(&element);
    return {p, p + element.GetLength()};
}

// The fixture 5 and function 12 set here are the 05 00 00 00 and 0C 00 seen in the byte strings.
// With no palettes given, the header is written in its short form.
Lkel Typed(Basic::LkelType type, Basic::TimingType timing = Basic::NO_TIMING)
{
    Lkel element;
    element.Header().Set(timing, type, Basic::NO_FANNING, 5, 12, Basic::NoPalette, Basic::NoPalette, Basic::NoPalette);
    return element;
}

TEST(LkelStreamTest, TheRecordsOfAnElementAreWrittenAsStored)
{
    struct Case {
        char const* what;
        Lkel element;
        char const* bytes;
    };
    Lkel paletted = testsupport::ValueElement(5, 12, 1, 0x8000, 3);
    // One palette is enough to change the header from 0E 07 to 0D 13. The 0x13 is 19: the 7 bytes
    // of the short form plus three ids of four bytes, for timing, setting and fanning in that
    // order, with FF FF FF FF for none.
    paletted.Header().SetSettingPaletteId(9);
    Lkel timed = Typed(Basic::BLANK, Basic::INT_TIMING);
    timed.PTiming()[0] = 0x23;
    Lkel effect = Typed(Basic::EXPANDED_EFFECT);
    effect.SetSetting(Lkel::Effect::FeatureId, 2);
    effect.SetSetting(Lkel::Effect::LayerId, 3);
    effect.SetSetting(Lkel::Effect::CurveId, 0xFFFF);
    effect.SetSetting(Lkel::Effect::Period, 100);
    // The low bits of the crossfade share a word with the period: 100 shifted left by four is
    // 0x640, plus 2 is 0x642, written as 42 06.
    effect.SetSetting(Lkel::Effect::CrossfadeLow, 2);
    Lkel group = Typed(Basic::REMOVE);
    group.Header().SetFgtId(0x4000007);
    Lkel noTarget = Typed(Basic::BLANK);
    noTarget.Header().SetFgtId(Basic::NoTarget);
    // The header's fifth payload byte joins two fields. Its upper three bits are 0 for a fixture,
    // 1 for a group and 2 for a type or no target; the lower five are the element type. So 20 is a
    // group's removal, type 0, and 50 is 0x40 plus the blank's 0x10. In the value record, 43 00 is
    // programming order 3 plus feature 1 shifted left by six.
    Case const cases[] = {
        {"a value", testsupport::ValueElement(5, 12, 1, 0x8000, 3),
         "0E 07 05 00 00 00 04 0C 00 04 04 43 00 00 80 FF 00"},
        {"a setting palette", paletted,
         "0D 13 05 00 00 00 04 0C 00 FF FF FF FF 09 00 00 00 FF FF FF FF 04 04 43 00 00 80 FF 00"},
        {"a blank with whole seconds", timed, "0E 07 05 00 00 00 10 0C 40 01 01 32 FF 00"},
        {"an expanded effect", effect,
         "0E 07 05 00 00 00 0D 0C 00 06 10 06 02 00 00 FF FF FF FF 00 00 42 06 00 00 00 00 FF 00"},
        {"a group's removal", group, "0E 07 07 00 00 00 20 0C 00 0A 02 00 00 FF 00"},
        {"no target", noTarget, "0E 07 FF 0F 00 00 50 0C 00 FF 00"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Written(c.element), HexBytes(c.bytes));
    }
}

// Each element type with each timing reads back as the same bytes and
// writes the same records again.
TEST(LkelStreamTest, EveryTypeAndTimingRoundTrips)
{
    for (unsigned int type = 0; type < Basic::LkelTypeCount; ++type)
        for (unsigned int timing = 0; timing < 4; ++timing) {
            SCOPED_TRACE(std::to_string(type) + " " + std::to_string(timing));
            Lkel element = Typed(static_cast<Basic::LkelType>(type), static_cast<Basic::TimingType>(timing));
            element.Header().SetFanningType(Basic::FANNING);
            element.Header().SetTimingPaletteId(4);
            // Six words are enough for the longest timing, the split one with its twelve bytes.
            // The codes must be ones that survive the conversion to times and back; a code such as
            // 0x4000 need not, as a later test shows.
            static std::uint16_t const words[6] = {1234, 200, 0x2005, 3, 0x4001, 63};
            if (timing == Basic::INT_TIMING)
                element.PTiming()[0] = 0x25;
            else
                for (unsigned int i = 0; i < element.GetTimingDataSize() / 2; ++i)
                    Lumadex::SetPacked(element.PTiming(), {16 * i, 16}, words[i]);
            // The pattern gives neighbouring bytes different values, so a lost or moved byte
            // shows; at index 15 the product 0x110 is cut to 0x10. It also sets bits that the
            // records do not carry. The steps below clear those again and therefore have to come
            // after it.
            std::uint8_t* setting = element.PSetting();
            for (unsigned int i = 0; i < element.GetSettingDataSize(); ++i)
                setting[i] = static_cast<std::uint8_t>(0x11 * (i + 1));
            if (element.Header().GetSettingType() == Basic::EFFECT_SETTING) {
                // As its writers leave it: a period, offset and active time
                // that survive their fractions, and the unused bytes clear.
                Lumadex::LkelEffectData::SetTiming(setting, 1000, 0x4000, 0x4000);
                std::memset(setting + Lkel::Effect::UsedBytes, 0, 2);
                Lumadex::SetPacked(setting, {108, 4}, 0);
            }
            // SetPacked takes a first bit and a width. Bit 15, the whole of byte 2 and bits 24 to
            // 28 are not carried by this setting's record; left at the pattern, they would make
            // the comparison with the element read back fail.
            if (element.Header().GetSettingType() == Basic::OFFSET_SETTING) {
                Lumadex::SetPacked(setting, {15, 1}, 0);
                setting[2] = 0;
                Lumadex::SetPacked(setting, {24, 5}, 0);
            }
            if (element.Header().GetSettingType() == Basic::MAP_SETTING)
                Lumadex::SetPacked(setting, {0, 6}, 0);
            if (type == Basic::EMBEDDING_REF || element.Header().GetSettingType() == Basic::RELEASE_SETTING)
                Lumadex::SetPacked(setting, {0, 7}, 0);
            if (element.Header().GetSettingType() == Basic::EXPANDING_SETTING)
                Lumadex::SetPacked(setting, {0, 4}, 0);
            // Whole seconds are written as a single byte, so the second byte of the section has to
            // be clear for the elements to compare equal.
            if (timing == Basic::INT_TIMING)
                element.PTiming()[1] = 0;
            std::vector<std::uint8_t> const written = Written(element);
            Lkel const back = Read(written);
            // The memory is compared first and the records second: the one shows that nothing was
            // lost in reading, the other that a second writing changes nothing.
            EXPECT_EQ(StreamBytes(back), StreamBytes(element));
            EXPECT_EQ(Written(back), written);
        }
}

TEST(LkelStreamTest, AReaderPassesOverWhatItDoesNotExpect)
{
    testsupport::ScopedLogRecorder log;
    // The record C8 03 is passed over with its three bytes, and 04 05 is one byte longer than a
    // value record. The proper 04 04 after them sets 0x1234. Of the two odd records only one
    // leaves a line in the log. The AA behind the end record must be left for whoever reads next.
    std::size_t left = 1;
    bool good = false;
    // An unknown record, then a value record one byte too long.
    Lkel const element = Read(HexBytes("0E 07 05 00 00 00 04 0C 00 C8 03 01 02 03 04 05 43 00 00 80 01 "
                                       "04 04 43 00 34 12 FF 00 AA"),
                              good, &left);
    EXPECT_TRUE(good);
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(element.GetSetting(Lkel::Value::Data), 0x1234u);
    EXPECT_EQ(log->Count(Os::Log::Error, "Lost in the byte stream"), 1u);
}

TEST(LkelStreamTest, OlderRecordsAndTheRecordsRebuiltOnReading)
{
    // Version 14: function 1023 is none, and there is no fanning bit.
    Lkel const old = Read(HexBytes("0B 07 05 00 00 00 04 FF E3 FF 00"));
    // The word FF E3 is 0xE3FF. Its low ten bits are 1023 and its top two are 3, the split timing.
    // Bit 13 is set as well and must not be taken for fanning.
    EXPECT_EQ(old.Header().GetFuncId(), Basic::NoFunction);
    EXPECT_EQ(old.Header().GetFanningType(), Basic::NO_FANNING);
    EXPECT_EQ(old.Header().GetTimingType(), Basic::SPLIT_TIMING);
    // A version-14 map has no ReleaseFx, whatever its bit 9 holds.
    Lkel const map = Read(HexBytes("0E 07 05 00 00 00 11 0C 00 0C 08 00 02 03 04 07 00 00 00 FF 00"));
    // The first payload word, 00 02, is 0x0200 and has just bit 9 set. Feature 3 and plot 7 show
    // that the rest of the record is still taken over.
    EXPECT_EQ(map.GetSetting(Lkel::Map::ReleaseFx), 0u);
    EXPECT_EQ(map.GetSetting(Lkel::Map::FeatureId), 3u);
    EXPECT_EQ(map.GetSetting(Lkel::Map::Plot), 7u);
    // An effect's offset and active time come back through their fractions
    // as they were stored, and its period at the least precision that holds it.
    for (unsigned int stored : {1u, 2u, 999u, 1800u, 3599u}) {
        Lkel effect = Typed(Basic::EFFECT);
        effect.SetSetting(Lkel::Effect::Offset, stored);
        // The remainder keeps the active time between 0 and 1000: 1800 gives 799 and 3599 gives
        // 596.
        effect.SetSetting(Lkel::Effect::Active, stored % 1001);
        Lkel const back = Read(Written(effect));
        EXPECT_EQ(back.GetSetting(Lkel::Effect::Offset), stored);
        EXPECT_EQ(back.GetSetting(Lkel::Effect::Active), stored % 1001);
    }
    Lkel beats = Typed(Basic::EFFECT);
    beats.SetSetting(Lkel::Effect::Precision, Lumadex::LkelEffectData::BAR);
    beats.SetSetting(Lkel::Effect::Period, 20);
    Lkel const back = Read(Written(beats));
    // A bar counts 48 twelfths here, so 20 bars come back as 960 twelfths. The length is the same,
    // but the unit that was set is not kept.
    EXPECT_EQ(back.GetSetting(Lkel::Effect::Precision), Lumadex::LkelEffectData::TWELFTH);
    EXPECT_EQ(back.GetSetting(Lkel::Effect::Period), 960u);
    // Without target, and a type that is none.
    Lkel noTarget = Typed(Basic::BLANK);
    noTarget.Header().SetFgtId(Basic::NoTarget);
    EXPECT_EQ(Read(Written(noTarget)).Header().GetFgtId(), Basic::NoTarget);
    // A type that is none is written as none and read back as none, not
    // as the all-ones field, which would be no type number at all.
    noTarget.Header().SetFgtId(Basic::TypeTarget | 0x3FF);
    EXPECT_EQ(Written(noTarget), HexBytes("0E 07 FF FF FF FF 50 0C 00 FF 00"));
    EXPECT_EQ(Read(Written(noTarget)).Header().GetFgtId(), 0x40013FFu);
    // Time codes come back as the times they stand for give them.
    Lkel simple = Typed(Basic::BLANK, Basic::SIMPLE_TIMING);
    Lumadex::SetPacked(simple.PTiming(), {16, 16}, 0x4000);
    EXPECT_EQ(Lumadex::GetPacked(Read(Written(simple)).PTiming(), {16, 16}), 0x3FFEu);
}

TEST(LkelStreamTest, BrokenElementsFailTheStream)
{
    struct Case {
        char const* what;
        char const* bytes;
        int version;
    };
    // The first lacks FF 00, the second announces seven payload bytes and has three, and the third
    // announces four and has one.
    Case const cases[] = {
        {"no end record", "0E 07 05 00 00 00 04 0C 00", -1},
        {"a record cut short", "0E 07 05 00 00", -1},
        {"a payload cut short", "0E 07 05 00 00 00 04 0C 00 04 04 43", -1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ByteStream in(HexBytes(c.bytes));
        in.qor::istream::m_version = c.version;
        Lkel element;
        Streamer::readStream(in, element);
        EXPECT_FALSE(in.igood());
        // The length has to stay within bounds even after a failed read, because code such as
        // StreamBytes copies as many bytes from the object as it reports.
        EXPECT_LE(element.GetLength(), Lkel::MaxLength);
    }
}

TEST(LkelStreamTest, TheTablesReadBackAsTheElements)
{
    struct Case {
        char const* what;
        char const* bytes;
        Lkel element;
    };
    Lkel timed = Typed(Basic::BLANK, Basic::INT_TIMING);
    timed.PTiming()[0] = 0x23;
    Lkel expandedEffect = Typed(Basic::EXPANDED_EFFECT);
    Case const cases[] = {
        {"a value", "0E 07 05 00 00 00 04 0C 00 04 04 43 00 00 80 FF 00",
         testsupport::ValueElement(5, 12, 1, 0x8000, 3)},
        {"whole seconds, the nibbles swapped", "0E 07 05 00 00 00 10 0C 40 01 01 32 FF 00", timed},
        // Written before the effect record was: the effect's section stays clear.
        {"an expanded effect without its record", "0E 07 05 00 00 00 0D 0C 00 FF 00", expandedEffect},
        {"version 14's basic record",
         "00 13 05 00 00 00 04 0C 00 FF FF FF FF FF FF FF FF FF FF FF FF 04 04 43 00 00 80 FF 00",
         testsupport::ValueElement(5, 12, 1, 0x8000, 3)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StreamBytes(Read(HexBytes(c.bytes))), StreamBytes(c.element));
    }
}

TEST(LkelStreamTest, EveryCrossfadePercentRoundTrips)
{
    for (unsigned int percent = 0; percent < 256; ++percent) {
        Lkel effect = Typed(Basic::EFFECT);
        Lumadex::LkelEffectData::SetCrossfadePercent(effect.PSetting(), percent);
        // The 29 bytes are 9 for the header record, 2 and 16 for the effect record, and 2 for the
        // end. The effect's payload therefore starts at byte 11.
        std::vector<std::uint8_t> const written = Written(effect);
        // Bits 0 to 3 beside the period, 4 to 7 beside the offset.
        ASSERT_EQ(written.size(), 29u);
        // For 200, which is 0xC8, the period's word has 8 in its low nibble and the offset's word
        // has C. The loop runs over the whole byte and not just up to 100, so that each of the
        // eight bits is seen to travel.
        EXPECT_EQ(written[11 + 10] & 0xF, percent & 0xF);
        EXPECT_EQ(written[11 + 12] & 0xF, percent >> 4);
        EXPECT_EQ(Lumadex::LkelEffectData::GetCrossfadePercent(Read(written).PSetting()), percent);
    }
}

// A record applies only to the section its header gives, so that none
// writes past the element or into another kind of section.
TEST(LkelStreamTest, ARecordForAnotherSectionIsLost)
{
    struct Case {
        char const* what;
        char const* bytes;
    };
    // The header 04 0C 00 announces a value and no timing. The first record of each case has no
    // section to go to and must be passed over by its length, whatever its size. The value record
    // behind it then still has to arrive, which the checks on 0x8000 and order 3 confirm.
    Case const cases[] = {
        {"a split timing for no timing", "0E 07 05 00 00 00 04 0C 00 03 0C 01 02 03 04 05 06 07 08 09 0A 0B 0C "
                                         "04 04 43 00 00 80 FF 00"},
        {"an effect for a value", "0E 07 05 00 00 00 04 0C 00 06 10 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF "
                                  "04 04 43 00 00 80 FF 00"},
        {"whole seconds for no timing", "0E 07 05 00 00 00 04 0C 00 01 01 32 04 04 43 00 00 80 FF 00"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedLogRecorder log;
        Lkel const element = Read(HexBytes(c.bytes));
        EXPECT_EQ(log->Count(Os::Log::Error, "Lost in the byte stream"), 1u);
        EXPECT_EQ(element.GetSetting(Lkel::Value::Data), 0x8000u);
        EXPECT_EQ(element.GetSetting(Lkel::Value::ProgOrder), 3u);
    }
    // A split-timed effect is the longest element, and stays within its bytes.
    Lkel longest = Typed(Basic::EFFECT, Basic::SPLIT_TIMING);
    EXPECT_EQ(Read(Written(longest)).GetLength(), Lkel::MaxLength);
}

// Types beyond the table have no setting: the element reads to its end and
// is refused, so that what follows it is read as the next element.
TEST(LkelStreamTest, TypesBeyondTheTableAreRefusedAtTheirEnd)
{
    for (unsigned int type = Basic::LkelTypeCount; type < 32; ++type) {
        SCOPED_TRACE(type);
        testsupport::ScopedLogRecorder log;
        std::vector<std::uint8_t> bytes = HexBytes("0E 07 05 00 00 00 00 0C 00 04 04 43 00 00 80 FF 00 AA");
        // Numbers below 32 fit the five type bits of this byte, so the target bits above them stay
        // 0 and the element is still a fixture's.
        bytes[6] = static_cast<std::uint8_t>(type);
        testsupport::ByteStream in(bytes);
        Lkel element;
        EXPECT_THROW(Streamer::readStream(in, element), qor::runtime);
        // The exception comes only after the end record has been read. The stream is still good
        // and stands at AA, so a caller that catches the error can continue with the next element.
        EXPECT_TRUE(in.igood());
        EXPECT_EQ(in.Rest(), HexBytes("AA"));
        EXPECT_EQ(log->Count(Os::Log::Error, "Unknown LkelType " + std::to_string(type)), 1u);
        // Written, such a type has no setting record.
        Lkel odd = Typed(Basic::BLANK);
        odd.Header().SetLkelType(static_cast<Basic::LkelType>(type));
        // Nine bytes of header record and two of end record, with nothing between them.
        EXPECT_EQ(Written(odd).size(), 11u);
    }
}

// What a reader makes of bytes, through a stream that lends its window or
// through one that does not: the element, the stream's state, whether it
// threw, the bytes left and the records lost.
struct Outcome {
    // The raw bytes of whatever was read, also when the reader threw.
    std::vector<std::uint8_t> element;
    bool good = false;
    bool threw = false;
    std::size_t left = 0;
    std::size_t lost = 0;
};

// The bytes are taken by value because the memory buffer wants a writable pointer; this copy
// outlives the stream that reads from it.
Outcome ReadThrough(std::vector<std::uint8_t> bytes, bool window)
{
    testsupport::ScopedLogRecorder log;
    Outcome outcome;
    // Declared outside the reading step, so that what had been read before an exception can still
    // be compared.
    Lkel element;
    auto const read = [&](qor::istream& in) {
        // Only the refusal of an element is caught and noted. The stream's state is taken after
        // the catch, so it is recorded on both paths.
        try {
            Streamer::readStream(in, element);
        } catch (qor::runtime const&) {
            outcome.threw = true;
        }
        outcome.good = in.igood();
    };
    if (window) {
        qor::memory_buffer buffer;
        buffer.m_data = bytes.data();
        buffer.m_capacity = buffer.m_size = static_cast<std::uint32_t>(bytes.size());
        qor::memory_stream in(buffer);
        read(in);
        // Reading moves the position in the buffer, so what is left is the size less that
        // position, and it can only be taken once the read is done.
        outcome.left = bytes.size() - buffer.m_pos;
    } else {
        testsupport::ByteStream in(bytes);
        read(in);
        outcome.left = in.Rest().size();
    }
    outcome.element = StreamBytes(element);
    outcome.lost = log->Count(Os::Log::Error, "Lost in the byte stream");
    return outcome;
}

// The common value form is taken in one step where the window holds it: it
// reads as the records one by one do, for every target, type and timing,
// and a form that differs anywhere is read record by record.
TEST(LkelStreamTest, TheValueFormReadsFromAWindowAsRecordByRecord)
{
    struct Case {
        char const* what;
        char const* bytes;
    };
    // The common form has 17 bytes: 9 of header, 6 of value and 2 of end. Some cases vary fields
    // inside it. Others break it: 0C 40 announces a timing, 05 is an effect, 04 05 is a longer
    // value record and 0D 13 a longer header. The AA shows where reading stops, except after FF
    // 01, where it is the payload of the end record.
    Case const cases[] = {
        {"a fixture's value", "0E 07 05 00 00 00 04 0C 00 04 04 43 00 00 80 FF 00 AA"},
        {"every field of the value set", "0E 07 05 00 00 00 04 0C 00 04 04 C5 E3 34 12 FF 00 AA"},
        {"a group's value", "0E 07 07 00 00 00 24 0C 00 04 04 43 00 00 80 FF 00 AA"},
        {"a type's value", "0E 07 09 00 00 00 44 0C 00 04 04 43 00 00 80 FF 00 AA"},
        {"a value without target", "0E 07 FF 0F 00 00 44 0C 00 04 04 43 00 00 80 FF 00 AA"},
        {"an embedded value", "0E 07 05 00 00 00 08 0C 00 04 04 43 00 00 80 FF 00 AA"},
        {"an expanded value", "0E 07 05 00 00 00 0C 0C 00 04 04 43 00 00 80 FF 00 AA"},
        {"a timed value without its timing", "0E 07 05 00 00 00 04 0C 40 04 04 43 00 00 80 FF 00 AA"},
        {"a value for an effect", "0E 07 05 00 00 00 05 0C 00 04 04 43 00 00 80 FF 00 AA"},
        {"a type beyond the table", "0E 07 05 00 00 00 19 0C 00 04 04 43 00 00 80 FF 00 AA"},
        {"an end with a payload", "0E 07 05 00 00 00 04 0C 00 04 04 43 00 00 80 FF 01 AA"},
        {"a longer value record", "0E 07 05 00 00 00 04 0C 00 04 05 43 00 00 80 00 FF 00 AA"},
        {"a full header", "0D 13 05 00 00 00 04 0C 00 FF FF FF FF FF FF FF FF FF FF FF FF 04 04 43 00 00 80 FF 00 AA"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The record-by-record reading serves as the reference, so the cases state no expected
        // result; what that reading yields is fixed by the tests above.
        Outcome const byRecord = ReadThrough(HexBytes(c.bytes), false);
        Outcome const whole = ReadThrough(HexBytes(c.bytes), true);
        EXPECT_EQ(whole.element, byRecord.element);
        EXPECT_EQ(whole.good, byRecord.good);
        EXPECT_EQ(whole.threw, byRecord.threw);
        EXPECT_EQ(whole.left, byRecord.left);
        EXPECT_EQ(whole.lost, byRecord.lost);
    }
    // The forms as written read back whole.
    for (Lkel const& element : {testsupport::ValueElement(5, 12, 1, 0x8000, 3), testsupport::ValueElement(9, 0, 0, 0)})
        EXPECT_EQ(ReadThrough(Written(element), true).element, StreamBytes(element));
}

// On a stream of a show database every id is its archive id, each through
// its own array's mapping, and reads back as the object id; without the
// database the ids are written as they are.
TEST(LkelStreamTest, IdsAreArchiveIdsOnlyWithADatabase)
{
    testsupport::MappingServer mapping({13u, 6u, 12u, 4u, 21u, 49u});
    // Each mapper knows one pair: an object id equal to its array's number, and an archive id
    // 70000 higher. Since the numbers differ, an id sent through another array's mapper does not
    // find its pair. An archive id such as 70013 also needs more than sixteen bits.
    for (unsigned int array : {13u, 6u, 12u, 4u, 21u, 49u})
        ASSERT_TRUE(mapping.Mapper(array).Map(70000 + array, array));
    struct Case {
        char const* what;
        Lkel element;
        std::size_t offset;
        std::uint32_t object;
    };
    Lkel paletted = testsupport::ValueElement(13, 1, 0, 1);
    paletted.Header().SetTimingPaletteId(4);
    Lkel groupPalette = testsupport::ValueElement(0x4000006, 1, 0, 1);
    groupPalette.Header().SetFanningPaletteId(4);
    Lkel typePalette = testsupport::ValueElement(Basic::TypeTarget | 12, 1, 0, 1);
    typePalette.Header().SetSettingPaletteId(4);
    Lkel curve = Typed(Basic::EFFECT);
    curve.SetSetting(Lkel::Effect::CurveId, 21);
    Lkel plot = Typed(Basic::MAP);
    plot.SetSetting(Lkel::Map::Plot, 49);
    // Offset 2 is the target id, just behind the header's id and length. The palettes for timing,
    // setting and fanning follow at 9, 13 and 17. The curve and the plot lie four bytes into the
    // setting record's payload, which starts at 11 after a short header.
    Case const cases[] = {
        {"a fixture", paletted, 2, 13},         {"a timing palette", paletted, 9, 4},
        {"a group", groupPalette, 2, 6},        {"a fanning palette", groupPalette, 17, 4},
        {"a type", typePalette, 2, 12},         {"a setting palette", typePalette, 13, 4},
        {"an effect curve", curve, 11 + 4, 21}, {"a plot", plot, 11 + 4, 49},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool database : {false, true}) {
            SCOPED_TRACE(database);
            testsupport::ByteStream out({}, 0, true);
            // The cast picks the output side, as the byte stream has a context for each direction.
            // The server stays owned by the mapping, which must outlive both streams.
            if (database)
                static_cast<qor::ostream&>(out).SetContext(0, mapping.server.get());
            Streamer::writeStream(out, c.element);
            ASSERT_TRUE(out.ogood());
            std::vector<std::uint8_t> const bytes = out.Bytes();
            // This has to stop the test on failure, because the next line reads four bytes from
            // the offset.
            ASSERT_GE(bytes.size(), c.offset + 4);
            EXPECT_EQ(Lumadex::GetPacked(bytes.data() + c.offset, {0, 32}), database ? 70000 + c.object : c.object);
            testsupport::ByteStream in(bytes, 0, true);
            if (database)
                static_cast<qor::istream&>(in).SetContext(0, mapping.server.get());
            Lkel back;
            Streamer::readStream(in, back);
            EXPECT_TRUE(in.igood());
            EXPECT_EQ(StreamBytes(back), StreamBytes(c.element));
        }
    }
}

TEST(LkelStreamTest, TheCasesOfTheRecordTables)
{
    struct Case {
        char const* what;
        Lkel element;
        char const* bytes;
    };
    // The element holds the fade in the low nibble.
    Lkel timed = Typed(Basic::BLANK, Basic::INT_TIMING);
    timed.PTiming()[0] = 0x53;
    Lkel fanning = Typed(Basic::BLANK);
    // Zero is a valid palette id and differs from none, so this alone forces the long header; the
    // other two ids stay FF FF FF FF.
    fanning.Header().SetFanningPaletteId(0);
    Case const cases[] = {
        {"a blank without palettes or timing", Typed(Basic::BLANK), "0E 07 05 00 00 00 10 0C 00 FF 00"},
        {"fade 3 s and delay 5 s in whole seconds", timed, "0E 07 05 00 00 00 10 0C 40 01 01 35 FF 00"},
        {"palette 0 is a palette", fanning, "0D 13 05 00 00 00 10 0C 00 FF FF FF FF FF FF FF FF 00 00 00 00 FF 00"},
    };
    // Each string is used in both directions, as the expected output and as the input, so writer
    // and reader are held to the same table.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Written(c.element), HexBytes(c.bytes));
        EXPECT_EQ(StreamBytes(Read(HexBytes(c.bytes))), StreamBytes(c.element));
    }
}

TEST(LkelStreamTest, FxTimerSyncIsValidForItsNineValues)
{
    // The loop goes one step beyond each end: -1 and 9 must be refused, 0 and 8 accepted.
    for (int value = -1; value <= 9; ++value)
        EXPECT_EQ(Lumadex::IsValid(static_cast<Lumadex::FxTimerSync>(value)), value >= 0 && value <= 8) << value;
    FxTimerSyncLinkControl();
}

} // namespace
