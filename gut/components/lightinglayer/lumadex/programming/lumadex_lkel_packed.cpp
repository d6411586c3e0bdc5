/*
 * Unpacks an element stored as a run of 16-bit words, three for the header, then timing, then
 * setting, into the byte layout of Lkel. One loader serves two layouts: a table of fields says
 * where they differ, and places common to both are written out in the decoders. The loader reads
 * the four words that every element has, finds the timing and element types in them and reads the
 * rest by a size table. Both types must be in the header before the setting is decoded, since Lkel
 * places the setting section by them.
 */
#include "lightinglayer/lumadex/programming/lumadex_lkel_packed.h"

#include "lightinglayer/lumadex/basics/lumadex_timecode.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/stream.h"

#include <cstdint>

namespace Lumadex {

// The fields in which the two layouts differ; bit numbers count in the
// words as they lie little-endian in a buffer, word i from bit 16 i.
struct LkelPackedLayout {
    char const* loading;
    PackedField funcId;
    std::uint32_t noFunction;
    // Used for INT_TIMING alone. These bits of word 2 hold the path when the timing is simple or
    // split.
    PackedField intFade;
    PackedField intDelay;
    // Version 7 holds paths as a byte, 254 and 255 for none, the path
    // shifted up by one; later a 6-bit path.
    bool bytePaths;
    PackedField layeredLayer;
    PackedField layeredOrder;
    PackedField expandingKind;
    PackedField expandingOrder;
    // Of the value's first word, the offset's second, the effect's second.
    PackedField featureId;
    PackedField progOrder;
};

namespace {

using Basic = LkelBasicData;

// By element type: remove, embedding, expanding and release 2, value 4,
// effect 14, offset 6.
constexpr unsigned int settingBytes[16] = {2, 2, 2, 2, 4, 14, 6, 2, 4, 14, 6, 2, 4, 14, 6, 2};

// INT_TIMING adds no bytes, because its fade and delay sit in word 2 of the header.
constexpr unsigned int timingBytes(unsigned int timing)
{
    return timing == Basic::SIMPLE_TIMING ? 4 : timing == Basic::SPLIT_TIMING ? 8 : 0;
}

// Six header bytes plus both sections: a value with simple timing takes 6 + 4 + 4 = 14.
constexpr unsigned int PackedSize(unsigned int timing, unsigned int type)
{
    return 6 + timingBytes(timing) + settingBytes[type];
}

// Split timing with an effect, 28 bytes, is the largest entry of the size table, so the read
// buffer holds every element.
constexpr unsigned int longestPacked = 6 + 8 + 14;

constexpr bool AllEven()
{
    for (unsigned int timing = 0; timing < 4; ++timing)
        for (unsigned int type = 0; type < 16; ++type)
            if (PackedSize(timing, type) % 2)
                return false;
    return true;
}
// The words are read in pairs of bytes: every length must be even.
static_assert(AllEven());

// Word(2, 6, 10), for example, is the ten bits from bit 38 of the buffer.
constexpr PackedField Word(unsigned int i, unsigned int bit, unsigned int width)
{
    return {16 * i + bit, width};
}

// Both forms give 63 for no path. As a byte, 7 gives path 3, and 254 gives 63.
std::uint32_t Path(std::uint32_t stored, bool bytePath)
{
    if (!bytePath)
        return stored & 0x3F;
    return stored >= 254 ? 63 : stored >> 1;
}

// A time code of the old width as the element's 16-bit code.
std::uint32_t Code16(std::uint32_t code16)
{
    return _MillisecsToTime16(_Time16ToMillisecs(code16));
}

std::uint32_t Code14(std::uint32_t code14)
{
    return _MillisecsToTime16(_Time14ToMillisecs(code14));
}

// Takes `w` from the start of the element, not of the timing, since word 2 holds the first path or
// the whole INT_TIMING. The timing type must already be in the header.
void DecodeTiming(std::uint8_t const* w, Lkel& element, LkelPackedLayout const& l)
{
    std::uint8_t* timing = element.PTiming();
    auto put = [timing](unsigned int word, std::uint32_t value) { SetPacked(timing, Word(word, 0, 16), value); };
    switch (element.Header().GetTimingType()) {
    case Basic::INT_TIMING:
        // Fade goes in the low half of the byte and delay in the high half: fade 3 with delay 2
        // gives 0x23.
        timing[0] = static_cast<std::uint8_t>(GetPacked(w, l.intFade) | GetPacked(w, l.intDelay) << 4);
        timing[1] = 0;
        return;
    case Basic::SIMPLE_TIMING:
        put(0, Path(GetPacked(w, Word(2, 0, l.bytePaths ? 8 : 6)), l.bytePaths));
        put(1, Code16(GetPacked(w, Word(3, 0, 16))));
        put(2, Code16(GetPacked(w, Word(4, 0, 16))));
        return;
    case Basic::SPLIT_TIMING: {
        // Words 3 to 6 as one big-endian 64-bit string, from the top: the
        // out path, then four 14-bit codes.
        std::uint64_t bits = 0;
        for (unsigned int i = 3; i < 7; ++i)
            bits = bits << 16 | GetPacked(w, Word(i, 0, 16));
        auto code = [bits](unsigned int n) {
            // The codes lie at shifts 42, 28, 14 and 0, which leaves the top eight bits for the
            // out path.
            return Code14(static_cast<std::uint32_t>(bits >> (42 - 14 * n) & 0x3FFF));
        };
        std::uint32_t const outPath =
            l.bytePaths ? static_cast<std::uint32_t>(bits >> 56) : static_cast<std::uint32_t>(bits >> 58);
        // The element keeps each pair of codes ahead of its path, so the stored order changes
        // here.
        put(0, code(0));
        put(1, code(1));
        put(2, Path(GetPacked(w, Word(2, 0, l.bytePaths ? 8 : 6)), l.bytePaths));
        put(3, code(2));
        put(4, code(3));
        put(5, Path(outPath, l.bytePaths));
        return;
    }
    case Basic::NO_TIMING:
        return;
    }
}

// The setting from its words at `w`; whether an effect is stored locally.
bool DecodeSetting(std::uint8_t const* w, Lkel& element, LkelPackedLayout const& l)
{
    using L = Lkel;
    auto field = [w](PackedField f) { return GetPacked(w, f); };
    // The same field one word later: feature and order lie in word 0 of a value but in word 1 of
    // an offset or effect.
    auto second = [](PackedField f) { return PackedField{f.bit + 16, f.width}; };
    switch (element.Header().GetSettingType()) {
    case Basic::REMOVE_SETTING:
        element.SetSetting(L::Remove::Word, field(Word(0, 0, 16)));
        return false;
    case Basic::EMBEDDING_SETTING:
    case Basic::RELEASE_SETTING:
        element.SetSetting(L::Layered::LayerId, field(l.layeredLayer));
        element.SetSetting(L::Layered::ProgOrder, field(l.layeredOrder));
        return false;
    case Basic::EXPANDING_SETTING:
        element.SetSetting(L::Expanding::Kind, field(l.expandingKind));
        element.SetSetting(L::Expanding::ProgOrder, field(l.expandingOrder));
        return false;
    case Basic::VALUE_SETTING:
        element.SetSetting(L::Value::ReleaseFx, field(Word(0, 0, 1)));
        element.SetSetting(L::Value::IsPercent, field(Word(0, 1, 1)));
        element.SetSetting(L::Value::FeatureId, field(l.featureId));
        element.SetSetting(L::Value::ProgOrder, field(l.progOrder));
        element.SetSetting(L::Value::Data, field(Word(1, 0, 16)));
        return false;
    case Basic::OFFSET_SETTING:
        element.SetSetting(L::Offset::LayerId, field(Word(0, 0, 3)));
        element.SetSetting(L::Offset::IsPercent, field(Word(1, 1, 1)));
        element.SetSetting(L::Offset::FeatureId, field(second(l.featureId)));
        element.SetSetting(L::Offset::ProgOrder, field(second(l.progOrder)));
        element.SetSetting(L::Offset::Data, field(Word(2, 0, 16)));
        return false;
    case Basic::EFFECT_SETTING: {
        std::uint8_t* setting = element.PSetting();
        element.SetSetting(L::Effect::FxTimer, field(Word(0, 0, 4)));
        element.SetSetting(L::Effect::IsBounce, field(Word(1, 0, 1)));
        element.SetSetting(L::Effect::IsPercent, field(Word(1, 1, 1)));
        element.SetSetting(L::Effect::FeatureId, field(second(l.featureId)));
        element.SetSetting(L::Effect::ProgOrder, field(second(l.progOrder)));
        std::uint32_t const curve = field(Word(2, 0, 8));
        // The old curve id has eight bits, so its all-ones value is widened to the 16-bit one;
        // 0xFF kept as it is would name curve 255.
        element.SetSetting(L::Effect::CurveId, curve == 0xFF ? Basic::NoPalette : curve);
        element.SetSetting(L::Effect::NShot, field(Word(2, 8, 5)));
        std::uint32_t const precision = field(Word(2, 13, 2));
        element.SetSetting(L::Effect::LayerId, field(Word(3, 12, 3)));
        element.SetSetting(L::Effect::BeatOption, field(Word(3, 15, 1)));
        element.SetSetting(L::Effect::Size, field(Word(4, 0, 16)));
        LkelEffectData::SetCrossfadePercent(setting, field(Word(6, 0, 8)));
        std::uint64_t const period = field(Word(3, 0, 12));
        std::uint64_t const offset = field(Word(5, 4, 12));
        // The active time is split, its high four bits in word 5 and its low eight in word 6: 2
        // and 0x58 make 0x258, or 600 steps.
        std::uint64_t const active = field(Word(5, 0, 4)) << 8 | field(Word(6, 8, 8));
        std::uint64_t const factor = LkelEffectData::M_precisionFactor[precision];
        // Stored periods were rounded up by half a step; none is no period.
        std::uint64_t const pips = period ? period * factor - factor / 2 : 0;
        // Offset and active time are stored in steps of the period and passed on as fractions of
        // it: offset 300 in period 1200 gives 16384, a quarter of 65536. A period of 0 would
        // divide by zero, so both are then 0.
        LkelEffectData::SetTiming(setting, static_cast<unsigned int>(pips),
                                  period ? static_cast<unsigned int>((offset << 16) / period) : 0,
                                  period ? static_cast<unsigned int>((active << 16) / period) : 0);
        return field(Word(2, 15, 1)) != 0;
    }
    default:
        return false;
    }
}

} // namespace

// Returns whether an effect is stored locally. A failed read also gives false, so the caller must
// test the stream to tell the two apart.
bool LoadPackedLkel(qor::istream& s, Lkel& element, LkelPackedLayout const& layout)
{
    OS_LOG(LkelLogContext(), Os::Log::Debug, layout.loading);
    element.Clear();
    std::uint8_t words[longestPacked] = {};
    auto read = [&s, &words](unsigned int from, unsigned int to) {
        for (unsigned int i = from; i < to; i += 2) {
            std::uint16_t word = 0;
            s >> word;
            // Stored low byte first whatever the machine's byte order, as GetPacked counts its
            // bits that way.
            words[i] = static_cast<std::uint8_t>(word);
            words[i + 1] = static_cast<std::uint8_t>(word >> 8);
        }
        return s.igood();
    };
    // The shortest element is eight bytes, three header words and a one-word setting, so this
    // never reads into the next one.
    if (!read(0, 8))
        return false;
    std::uint32_t const w0 = GetPacked(words, Word(0, 0, 16));
    std::uint32_t const timing = w0 & 3;
    // Four bits reach only types 0 to 15, which keeps the table index in range; BLANK and the map
    // types cannot occur.
    std::uint32_t const type = GetPacked(words, Word(1, 12, 4));
    if (!read(8, v7::Lkel::TypeToSize[timing][type]))
        return false;
    Basic& h = element.Header();
    h.SetTimingType(static_cast<Basic::TimingType>(timing));
    h.SetLkelType(static_cast<Basic::LkelType>(type));
    // Bit 15 marks a group or type, and bit 14 then tells a type from a group. So 0x0016 is
    // fixture 5 with simple timing, and 0x801C is group 7 with no timing.
    if (!(w0 & 0x8000)) {
        std::uint32_t const fixture = w0 >> 2 & 0x1FFF;
        h.SetFgtId(fixture == 0x1FFF ? Basic::NoFixture : fixture);
    } else if (!(w0 & 0x4000)) {
        h.SetFgtId(FgtId::GroupOrTypeBit | (w0 >> 2 & 0xFFF));
    } else {
        std::uint32_t const typeId = w0 >> 2 & 0x3FF;
        h.SetFgtId(Basic::TypeTarget | (typeId == FgtId::NoType ? FgtId::GroupField : typeId));
    }
    // Only the setting palette is stored; the timing and fanning palettes stay at none from Clear.
    std::uint32_t const palette = GetPacked(words, Word(1, 0, 12));
    h.SetSettingPaletteId(palette == 0xFFF ? Basic::NoPalette : palette);
    std::uint32_t const func = GetPacked(words, layout.funcId);
    h.SetFuncId(func == layout.noFunction ? Basic::NoFunction : func);
    DecodeTiming(words, element, layout);
    // The offset counts words, hence the doubling.
    return DecodeSetting(words + 2 * v7::Lkel::TypeToSettingOffset[timing], element, layout);
}

namespace v7 {

PackedSizeTable const Lkel::TypeToSize = [] {
    PackedSizeTable sizes{};
    for (unsigned int timing = 0; timing < 4; ++timing)
        for (unsigned int type = 0; type < 16; ++type)
            sizes[timing][type] = PackedSize(timing, type);
    return sizes;
}();
// In words: the three of the header plus half of timingBytes. The two must agree, or the setting
// is read from the wrong place.
unsigned int const Lkel::TypeToSettingOffset[4] = {3, 3, 5, 7};

// The values go by position, in the order of the struct's fields. Here the function takes the
// upper byte of word 2, leaving eight bits for a path or for fade and delay.
LkelPackedLayout const Lkel::Layout = {
    "Loading legacy lkel version 7",
    Word(2, 8, 8),
    0xFF,
    Word(2, 4, 4),
    Word(2, 0, 4),
    true,
    Word(0, 3, 3),
    Word(0, 6, 6),
    Word(0, 0, 6),
    Word(0, 6, 6),
    Word(0, 2, 4),
    Word(0, 6, 6),
};

} // namespace v7

namespace v11 {

// Both layouts have the same section sizes, so the tables are shared and only the fields inside
// the words differ.
PackedSizeTable const& Lkel::TypeToSize = v7::Lkel::TypeToSize;
unsigned int const (&Lkel::TypeToSettingOffset)[4] = v7::Lkel::TypeToSettingOffset;

// The function has grown to ten bits, which leaves six for the path, or four for the fade and two
// for the delay, so an INT_TIMING delay is at most 3.
LkelPackedLayout const Lkel::Layout = {
    "Loading legacy lkel version 11",
    Word(2, 6, 10),
    0x3FF,
    Word(2, 2, 4),
    Word(2, 0, 2),
    false,
    Word(0, 7, 3),
    Word(0, 10, 6),
    Word(0, 4, 6),
    Word(0, 10, 6),
    Word(0, 2, 8),
    Word(0, 10, 6),
};

} // namespace v11

} // namespace Lumadex
