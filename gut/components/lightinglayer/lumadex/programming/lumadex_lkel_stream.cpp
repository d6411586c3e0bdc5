#include "lightinglayer/lumadex/programming/lumadex_lkel_stream.h"

#include "lightinglayer/lumadex/basics/lumadex_timecode.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace Lumadex::v14 {

namespace {

using Basic = LkelBasicData;

// Fields of the basic and slim records.
constexpr PackedField targetField{0, 32};
constexpr PackedField typeField{32, 5};
constexpr PackedField kindField{37, 3};
constexpr PackedField funcField{40, 13};
constexpr PackedField func14Field{40, 10};
constexpr PackedField fanningField{53, 1};
constexpr PackedField timingField{54, 2};
constexpr PackedField paletteFields[3] = {{56, 32}, {88, 32}, {120, 32}};
constexpr std::uint32_t noFunction14 = 1023;

// Target kinds of the records.
constexpr std::uint32_t fixtureKind = 0;
constexpr std::uint32_t groupKind = 1;
constexpr std::uint32_t typeKind = 2;
// The id that an element without target is written with.
constexpr std::uint32_t noTargetId = 4095;
constexpr std::uint32_t none = 0xFFFFFFFF;

using FieldPair = LkelRecordField;

using L = Lkel;
constexpr FieldPair valueFields[] = {{{0, 6}, L::Value::ProgOrder},
                                     {{6, 8}, L::Value::FeatureId},
                                     {{14, 1}, L::Value::IsPercent},
                                     {{15, 1}, L::Value::ReleaseFx},
                                     {{16, 16}, L::Value::Data}};
constexpr FieldPair offsetFields[] = {{{0, 1}, L::Offset::IsPercent},
                                      {{2, 6}, L::Offset::ProgOrder},
                                      {{8, 8}, L::Offset::FeatureId},
                                      {{16, 8}, L::Offset::LayerId},
                                      {{24, 16}, L::Offset::Data}};
constexpr FieldPair layeredFields[] = {{{0, 6}, L::Layered::ProgOrder}, {{6, 3}, L::Layered::LayerId}};
constexpr FieldPair expandingFields[] = {{{0, 6}, L::Expanding::ProgOrder}, {{6, 6}, L::Expanding::Kind}};
constexpr FieldPair removeFields[] = {{{0, 16}, L::Remove::Word}};
// Without the plot, which is translated.
constexpr FieldPair map14Fields[] = {{{0, 6}, L::Map::ProgOrder},
                                     {{6, 3}, L::Map::LayerId},
                                     {{16, 8}, L::Map::FeatureId},
                                     {{24, 8}, L::Map::ColourChannel}};
constexpr FieldPair mapReleaseField{{9, 1}, L::Map::ReleaseFx};
constexpr PackedField plotField{32, 32};
// Without the curve, which is translated, and the precision, period, offset
// and active time, which are rebuilt on reading.
constexpr FieldPair effectFields[] = {
    {{0, 1}, L::Effect::IsPercent},   {{1, 3}, L::Effect::LayerId},       {{4, 4}, L::Effect::FxTimer},
    {{8, 8}, L::Effect::FeatureId},   {{16, 1}, L::Effect::IsReverse},    {{17, 1}, L::Effect::IsBounce},
    {{18, 1}, L::Effect::BeatOption}, {{21, 5}, L::Effect::NShot},        {{26, 6}, L::Effect::ProgOrder},
    {{64, 16}, L::Effect::Size},      {{80, 4}, L::Effect::CrossfadeLow}, {{96, 4}, L::Effect::CrossfadeHigh},
};
constexpr FieldPair effectTimingFields[] = {{{19, 2}, L::Effect::Precision},
                                            {{84, 12}, L::Effect::Period},
                                            {{100, 12}, L::Effect::Offset},
                                            {{112, 12}, L::Effect::Active}};
constexpr PackedField curveField{32, 32};

// Unrolled, so that each field of the constant table folds into shifts.
template <std::size_t N>
[[gnu::always_inline]] inline void ToRecord(std::uint8_t* payload, std::uint8_t const* setting,
                                            FieldPair const (&fields)[N])
{
#pragma GCC unroll 16
    for (FieldPair const& f : fields)
        SetPacked(payload, f.record, GetPacked(setting, f.element));
}

// The bytes a table's fields reach into.
template <std::size_t N>
[[gnu::always_inline]] constexpr unsigned int SpanOf(FieldPair const (&fields)[N])
{
    unsigned int span = 0;
#pragma GCC unroll 16
    for (FieldPair const& f : fields)
        span = std::max(span, (f.element.bit + f.element.width + 7) / 8);
    return span;
}

// The fields are set in a copy of the bytes they span and the copy stored
// once: fields sharing a byte, set one after the other in place, would wait
// on each other's stores.
template <std::size_t N>
[[gnu::always_inline]] inline void FromRecord(std::uint8_t const* payload, std::uint8_t* setting,
                                              FieldPair const (&fields)[N])
{
    unsigned int const span = SpanOf(fields);
    std::uint8_t local[Lkel::MaxLength];
    std::memcpy(local, setting, span);
#pragma GCC unroll 16
    for (FieldPair const& f : fields)
        SetPacked(local, f.element, GetPacked(payload, f.record));
    std::memcpy(setting, local, span);
}

// Whether the fields set every bit of those bytes.
template <std::size_t N>
constexpr bool CoversItsBytes(FieldPair const (&fields)[N])
{
    for (unsigned int bit = 0; bit < 8 * SpanOf(fields); ++bit)
        if (std::none_of(std::begin(fields), std::end(fields), [bit](FieldPair const& f) {
                return bit >= f.element.bit && bit < f.element.bit + f.element.width;
            }))
            return false;
    return true;
}

// The bytes of a little-endian field of up to eight bytes, and back: written
// so that the compiler makes each one load or one store.
template <unsigned int Bytes>
[[gnu::always_inline]] inline std::uint64_t LoadLittle(std::uint8_t const* p)
{
    static_assert(Bytes <= 8);
    std::uint64_t bits = 0;
#pragma GCC unroll 8
    for (unsigned int i = 0; i < Bytes; ++i)
        bits |= std::uint64_t{p[i]} << 8 * i;
    return bits;
}

template <unsigned int Bytes>
[[gnu::always_inline]] inline void StoreLittle(std::uint8_t* p, std::uint64_t bits)
{
    static_assert(Bytes <= 8);
#pragma GCC unroll 8
    for (unsigned int i = 0; i < Bytes; ++i, bits >>= 8)
        p[i] = static_cast<std::uint8_t>(bits);
}

// The bytes a table's record fields reach into.
template <std::size_t N>
constexpr unsigned int RecordSpanOf(FieldPair const (&fields)[N])
{
    unsigned int span = 0;
    for (FieldPair const& f : fields)
        span = std::max(span, (f.record.bit + f.record.width + 7) / 8);
    return span;
}

// FromRecord for a table that covers its bytes: they are put together from
// nothing, not over a copy of the old ones, whose load would wait on the
// stores that just cleared them; the record read in one load and the
// setting stored in one store, each field a shift and a mask between.
template <auto const& fields>
[[gnu::always_inline]] inline void FromWholeRecord(std::uint8_t const* payload, std::uint8_t* setting)
{
    static_assert(CoversItsBytes(fields));
    constexpr unsigned int span = SpanOf(fields);
    constexpr unsigned int recordSpan = RecordSpanOf(fields);
    std::uint64_t const record = LoadLittle<recordSpan>(payload);
    std::uint64_t bits = 0;
#pragma GCC unroll 16
    for (FieldPair const& f : fields)
        bits |= (record >> f.record.bit & ((std::uint64_t{1} << f.record.width) - 1)) << f.element.bit;
    StoreLittle<span>(setting, bits);
}

// Each field record's table, for its members and for the element's reader.
template <class R>
struct RecordTable;
template <>
struct RecordTable<LkelSubStream_Value> {
    static constexpr auto const& fields = valueFields;
};
template <>
struct RecordTable<LkelSubStream_Offset> {
    static constexpr auto const& fields = offsetFields;
};
template <>
struct RecordTable<LkelSubStream_Release> {
    static constexpr auto const& fields = layeredFields;
};
template <>
struct RecordTable<LkelSubStream_Embedding> {
    static constexpr auto const& fields = layeredFields;
};
template <>
struct RecordTable<LkelSubStream_Expanding> {
    static constexpr auto const& fields = expandingFields;
};
template <>
struct RecordTable<LkelSubStream_Remove> {
    static constexpr auto const& fields = removeFields;
};

// A time code as the times it stands for give it back.
std::uint32_t NormalisedTime(std::uint32_t code)
{
    return _MillisecsToTime16(_Time16ToMillisecs(code));
}

constexpr PackedField timingWord(unsigned int i)
{
    return {16 * i, 16};
}

// The words of a split section that hold times; the others are paths.
constexpr bool IsTimeWord(unsigned int i)
{
    return i % 3 != 2;
}

std::uint32_t StoredOrNone(qor::ostream& s, Comm::array_id array, std::uint32_t id, std::uint32_t noneValue)
{
    return id == noneValue ? none : StoredId(s, array, id);
}

// A type id read back; none is the type number that means no type, as
// the writer had it, not the all-ones field that reads as no target.
std::uint32_t TypeNumber(std::uint32_t id)
{
    return id == none ? FgtId::NoType : id & FgtId::GroupField;
}

// LoadedId, the untagged stream's id taken without a call.
[[gnu::always_inline]] inline std::uint32_t Loaded(qor::istream& s, Comm::array_id array, std::uint32_t stored,
                                                   unsigned int bits)
{
    return s.m_tagged ? LoadedId(s, array, stored, bits) : stored;
}

void LogLost()
{
    OS_LOG(LkelLogContext(), Os::Log::Error, "Lost in the byte stream");
}

// The header record's payload into the element; the element type beyond
// the table, or 0. Of this file's own linkage, so that the element's reader
// inlines it.
[[gnu::always_inline]] inline unsigned int ReadHeader(std::uint8_t const* pack, unsigned int length, bool version14,
                                                      qor::istream& s, Lkel& element)
{
    Basic& h = element.Header();
    std::uint32_t const type = GetPacked(pack, typeField);
    std::uint32_t const kind = GetPacked(pack, kindField);
    std::uint32_t const stored = GetPacked(pack, targetField);
    std::uint32_t fgtId = Basic::NoTarget;
    if (kind == fixtureKind)
        fgtId = Loaded(s, FIXTURE_ID_SPACE, stored, 26) & FgtId::FixtureField;
    else if (kind == groupKind)
        fgtId = FgtId::GroupOrTypeBit | (Loaded(s, GROUP_ID_SPACE, stored, 12) & FgtId::GroupField);
    else if (stored != noTargetId)
        fgtId = Basic::TypeTarget | TypeNumber(Loaded(s, TYPE_ID_SPACE, stored, 12));
    unsigned int const unknown = type < Basic::LkelTypeCount ? 0 : type;
    std::uint32_t func = 0;
    Basic::FanningType fanning = h.GetFanningType();
    if (version14) {
        func = GetPacked(pack, func14Field);
        func = func == noFunction14 ? Basic::NoFunction : func;
    } else {
        func = GetPacked(pack, funcField);
        fanning = static_cast<Basic::FanningType>(GetPacked(pack, fanningField));
    }
    // The palettes stay as they stand in the slim records.
    std::uint32_t palettes[3] = {h.GetTimingPaletteId(), h.GetSettingPaletteId(), h.GetFanningPaletteId()};
    if (length >= LkelSubStream_Base::LongestPayload)
        for (unsigned int i = 0; i < 3; ++i)
            palettes[i] = Loaded(s, PALETTE_ID_SPACE, GetPacked(pack, paletteFields[i]), 16);
    // Every field in one step: set one by one, the fields that share a byte
    // would each wait on the store of the one before.
    h.Set(static_cast<Basic::TimingType>(GetPacked(pack, timingField)),
          unknown ? Basic::BLANK : static_cast<Basic::LkelType>(type), fanning, fgtId, func, palettes[0], palettes[1],
          palettes[2]);
    return unknown;
}

} // namespace

void LkelSubStream_Base::lkelToPack(qor::ostream&, Lkel const&) {}

void LkelSubStream_Header::lkelToPack(qor::ostream& s, Lkel const& element)
{
    Basic const& h = element.Header();
    std::uint32_t const fgt = h.GetFgtId();
    std::uint32_t kind = typeKind;
    std::uint32_t target = noTargetId;
    if (fgt == Basic::NoTarget) {
    } else if (!(fgt & FgtId::GroupOrTypeBit)) {
        kind = fixtureKind;
        target = StoredOrNone(s, FIXTURE_ID_SPACE, fgt, Basic::NoFixture);
    } else if (!(fgt & FgtId::TypeBit)) {
        kind = groupKind;
        target = StoredOrNone(s, GROUP_ID_SPACE, fgt & FgtId::GroupField, FgtId::GroupField);
    } else {
        std::uint32_t const type = fgt & FgtId::GroupField;
        target = (type & FgtId::NoType) == FgtId::NoType ? none : StoredId(s, TYPE_ID_SPACE, type);
    }
    SetPacked(m_pack, targetField, target);
    SetPacked(m_pack, typeField, h.GetLkelType());
    SetPacked(m_pack, kindField, kind);
    SetPacked(m_pack, funcField, h.GetFuncId());
    SetPacked(m_pack, fanningField, h.GetFanningType());
    SetPacked(m_pack, timingField, h.GetTimingType());
    if (GetLength() < LongestPayload)
        return;
    std::uint32_t const palettes[3] = {h.GetTimingPaletteId(), h.GetSettingPaletteId(), h.GetFanningPaletteId()};
    for (unsigned int i = 0; i < 3; ++i)
        SetPacked(m_pack, paletteFields[i], StoredOrNone(s, PALETTE_ID_SPACE, palettes[i], Basic::NoPalette));
}

void LkelSubStream_Header::packToLkel(qor::istream& s, Lkel& element)
{
    m_unknownType = ReadHeader(m_pack, GetLength(), m_version14, s, element);
}

void LkelSubStream_BasicData::lkelToPack(qor::ostream&, Lkel const&)
{
    Trap(true != false);
}

void LkelSubStream_SlimData::lkelToPack(qor::ostream&, Lkel const&)
{
    Trap(true != false);
}

void LkelSubStream_IntTiming::lkelToPack(qor::ostream&, Lkel const& element)
{
    std::uint8_t const seconds = element.PTiming()[0];
    m_pack[0] = static_cast<std::uint8_t>(seconds << 4 | seconds >> 4);
}

void LkelSubStream_IntTiming::packToLkel(qor::istream&, Lkel& element)
{
    element.PTiming()[0] = static_cast<std::uint8_t>(m_pack[0] << 4 | m_pack[0] >> 4);
    element.PTiming()[1] = 0;
}

void LkelSubStream_SimpleTiming::lkelToPack(qor::ostream&, Lkel const& element)
{
    std::uint8_t const* timing = element.PTiming();
    SetPacked(m_pack, timingWord(0), GetPacked(timing, timingWord(0)));
    for (unsigned int i = 1; i < 3; ++i)
        SetPacked(m_pack, timingWord(i), NormalisedTime(GetPacked(timing, timingWord(i))));
}

void LkelSubStream_SimpleTiming::packToLkel(qor::istream&, Lkel& element)
{
    std::uint8_t* timing = element.PTiming();
    SetPacked(timing, timingWord(0), GetPacked(m_pack, timingWord(0)));
    for (unsigned int i = 1; i < 3; ++i)
        SetPacked(timing, timingWord(i), NormalisedTime(GetPacked(m_pack, timingWord(i))));
}

void LkelSubStream_SplitTiming::lkelToPack(qor::ostream&, Lkel const& element)
{
    for (unsigned int i = 0; i < 6; ++i) {
        std::uint32_t const word = GetPacked(element.PTiming(), timingWord(i));
        SetPacked(m_pack, timingWord(i), IsTimeWord(i) ? NormalisedTime(word) : word);
    }
}

void LkelSubStream_SplitTiming::packToLkel(qor::istream&, Lkel& element)
{
    for (unsigned int i = 0; i < 6; ++i) {
        std::uint32_t const word = GetPacked(m_pack, timingWord(i));
        SetPacked(element.PTiming(), timingWord(i), IsTimeWord(i) ? NormalisedTime(word) : word);
    }
}

void LkelSubStream_Value::lkelToPack(qor::ostream&, Lkel const& element)
{
    ToRecord(m_pack, element.PSetting(), RecordTable<LkelSubStream_Value>::fields);
}

void LkelSubStream_Value::packToLkel(qor::istream&, Lkel& element)
{
    FromRecord(m_pack, element.PSetting(), RecordTable<LkelSubStream_Value>::fields);
}

void LkelSubStream_Offset::lkelToPack(qor::ostream&, Lkel const& element)
{
    ToRecord(m_pack, element.PSetting(), RecordTable<LkelSubStream_Offset>::fields);
}

void LkelSubStream_Offset::packToLkel(qor::istream&, Lkel& element)
{
    FromRecord(m_pack, element.PSetting(), RecordTable<LkelSubStream_Offset>::fields);
}

void LkelSubStream_Release::lkelToPack(qor::ostream&, Lkel const& element)
{
    ToRecord(m_pack, element.PSetting(), RecordTable<LkelSubStream_Release>::fields);
}

void LkelSubStream_Release::packToLkel(qor::istream&, Lkel& element)
{
    FromRecord(m_pack, element.PSetting(), RecordTable<LkelSubStream_Release>::fields);
}

void LkelSubStream_Embedding::lkelToPack(qor::ostream&, Lkel const& element)
{
    ToRecord(m_pack, element.PSetting(), RecordTable<LkelSubStream_Embedding>::fields);
}

void LkelSubStream_Embedding::packToLkel(qor::istream&, Lkel& element)
{
    FromRecord(m_pack, element.PSetting(), RecordTable<LkelSubStream_Embedding>::fields);
}

void LkelSubStream_Expanding::lkelToPack(qor::ostream&, Lkel const& element)
{
    ToRecord(m_pack, element.PSetting(), RecordTable<LkelSubStream_Expanding>::fields);
}

void LkelSubStream_Expanding::packToLkel(qor::istream&, Lkel& element)
{
    FromRecord(m_pack, element.PSetting(), RecordTable<LkelSubStream_Expanding>::fields);
}

void LkelSubStream_Remove::lkelToPack(qor::ostream&, Lkel const& element)
{
    ToRecord(m_pack, element.PSetting(), RecordTable<LkelSubStream_Remove>::fields);
}

void LkelSubStream_Remove::packToLkel(qor::istream&, Lkel& element)
{
    FromRecord(m_pack, element.PSetting(), RecordTable<LkelSubStream_Remove>::fields);
}

void LkelSubStream_Effect::lkelToPack(qor::ostream& s, Lkel const& element)
{
    std::uint8_t const* setting = element.PSetting();
    ToRecord(m_pack, setting, effectFields);
    ToRecord(m_pack, setting, effectTimingFields);
    SetPacked(m_pack, curveField,
              StoredOrNone(s, EFFECTCURVE_ID_SPACE, GetPacked(setting, L::Effect::CurveId), Basic::NoPalette));
}

void LkelSubStream_Effect::packToLkel(qor::istream& s, Lkel& element)
{
    std::uint8_t* setting = element.PSetting();
    FromRecord(m_pack, setting, effectFields);
    SetPacked(setting, L::Effect::CurveId, LoadedId(s, EFFECTCURVE_ID_SPACE, GetPacked(m_pack, curveField), 16));
    std::uint32_t const precision = GetPacked(m_pack, effectTimingFields[0].record);
    std::uint64_t const period =
        std::uint64_t{GetPacked(m_pack, effectTimingFields[1].record)} * LkelEffectData::M_precisionFactor[precision];
    std::uint64_t const offset = LkelEffectData::Fraction(GetPacked(m_pack, effectTimingFields[2].record), 3600);
    std::uint64_t const active = LkelEffectData::Fraction(GetPacked(m_pack, effectTimingFields[3].record), 1000);
    LkelEffectData::SetTiming(setting, static_cast<unsigned int>(period), static_cast<unsigned int>(offset),
                              static_cast<unsigned int>(active));
}

void LkelSubStream_Map::lkelToPack(qor::ostream& s, Lkel const& element)
{
    std::uint8_t const* setting = element.PSetting();
    ToRecord(m_pack, setting, map14Fields);
    if (m_releaseFx)
        SetPacked(m_pack, mapReleaseField.record, GetPacked(setting, mapReleaseField.element));
    SetPacked(m_pack, plotField, StoredOrNone(s, PLOT_ID_SPACE, GetPacked(setting, L::Map::Plot), Basic::NoPalette));
}

void LkelSubStream_Map::packToLkel(qor::istream& s, Lkel& element)
{
    std::uint8_t* setting = element.PSetting();
    FromRecord(m_pack, setting, map14Fields);
    SetPacked(setting, mapReleaseField.element, m_releaseFx ? GetPacked(m_pack, mapReleaseField.record) : 0);
    SetPacked(setting, L::Map::Plot, LoadedId(s, PLOT_ID_SPACE, GetPacked(m_pack, plotField), 16));
}

namespace {

void WriteSetting(qor::ostream& s, Lkel const& element)
{
    switch (element.Header().GetLkelType()) {
    case Basic::REMOVE: {
        LkelSubStream_Remove record;
        LkelSubStreamer::writeStream(s, record, element);
        return;
    }
    case Basic::EMBEDDING_REF: {
        LkelSubStream_Embedding record;
        LkelSubStreamer::writeStream(s, record, element);
        return;
    }
    case Basic::EXPANDING_REF:
    case Basic::EXPANDING_RELEASE: {
        LkelSubStream_Expanding record;
        LkelSubStreamer::writeStream(s, record, element);
        return;
    }
    case Basic::VALUE:
    case Basic::EMBEDDED_VALUE:
    case Basic::EXPANDED_VALUE: {
        LkelSubStream_Value record;
        LkelSubStreamer::writeStream(s, record, element);
        return;
    }
    case Basic::EFFECT:
    case Basic::EMBEDDED_EFFECT:
    case Basic::EXPANDED_EFFECT: {
        LkelSubStream_Effect record;
        LkelSubStreamer::writeStream(s, record, element);
        return;
    }
    case Basic::OFFSET:
    case Basic::EMBEDDED_OFFSET:
    case Basic::EXPANDED_OFFSET: {
        LkelSubStream_Offset record;
        LkelSubStreamer::writeStream(s, record, element);
        return;
    }
    case Basic::RELEASE:
    case Basic::EMBEDDED_RELEASE:
    case Basic::EXPANDED_RELEASE: {
        LkelSubStream_Release record;
        LkelSubStreamer::writeStream(s, record, element);
        return;
    }
    case Basic::MAP:
    case Basic::EMBEDDED_MAP:
    case Basic::EXPANDED_MAP: {
        v18::LkelSubStream_Map record;
        LkelSubStreamer::writeStream(s, record, element);
        return;
    }
    case Basic::BLANK:
        return;
    }
    // Types beyond the table have no setting to write.
}

// The record's payload when its length is the record's: `lent` when the
// reader took the whole record from the stream's window (decoded where it
// lies: a copy would be written and read back at once), else the bytes the
// window lends or, without them, a read into the record. Null when the
// record is passed over as lost or the stream failed, `good` saying which.
template <class R>
[[gnu::always_inline]] inline std::uint8_t const* Fetch(qor::istream& s, std::uint8_t const* lent, R& record,
                                                        unsigned int length, bool& good)
{
    good = true;
    if (length != record.GetLength()) {
        LogLost();
        if (!lent)
            LkelSubStreamer::consume(s, length);
        good = s.igood();
        return nullptr;
    }
    if (lent)
        return lent;
    if (unsigned char const* window = s.get_room(length))
        return window;
    s.read(record.GetPack(), length);
    good = s.igood();
    return good ? record.GetPack() : nullptr;
}

// Applies a fetched setting or timing record when it fits the element.
// The record's class is known here, so its calls are direct.
template <class R>
bool TakeSection(qor::istream& s, std::uint8_t const* lent, unsigned int length, Lkel& element)
{
    R record;
    bool good = true;
    if (std::uint8_t const* payload = Fetch(s, lent, record, length, good)) {
        if (payload != record.GetPack())
            std::memcpy(record.GetPack(), payload, length);
        if (record.R::Fits(element))
            record.R::packToLkel(s, element);
        else
            LogLost();
    }
    return good;
}

// The same for a record of plain fields, copied here by its table.
template <class R>
bool TakeFields(qor::istream& s, std::uint8_t const* lent, unsigned int length, Lkel& element)
{
    R record;
    bool good = true;
    if (std::uint8_t const* payload = Fetch(s, lent, record, length, good)) {
        if (record.R::Fits(element))
            FromRecord(payload, element.PSetting(), RecordTable<R>::fields);
        else
            LogLost();
    }
    return good;
}

// A header record: its element type beyond the table, or 0, in `unknown`.
template <class R>
bool TakeHeader(qor::istream& s, std::uint8_t const* lent, unsigned int length, Lkel& element, unsigned int& unknown)
{
    R record;
    bool good = true;
    if (std::uint8_t const* payload = Fetch(s, lent, record, length, good))
        unknown = ReadHeader(payload, length, record.IsVersion14(), s, element);
    return good;
}

// `lent` as for Fetch.
bool TakeRecord(qor::istream& s, std::uint8_t const* lent, unsigned int id, unsigned int length, Lkel& element,
                unsigned int& unknown)
{
    switch (id) {
    case 0:
        return TakeHeader<LkelSubStream_BasicData>(s, lent, length, element, unknown);
    case 1:
        return TakeSection<LkelSubStream_IntTiming>(s, lent, length, element);
    case 2:
        return TakeSection<LkelSubStream_SimpleTiming>(s, lent, length, element);
    case 3:
        return TakeSection<LkelSubStream_SplitTiming>(s, lent, length, element);
    case 4:
        return TakeFields<LkelSubStream_Value>(s, lent, length, element);
    case 5:
        return TakeFields<LkelSubStream_Offset>(s, lent, length, element);
    case 6:
        return TakeSection<LkelSubStream_Effect>(s, lent, length, element);
    case 7:
        return TakeFields<LkelSubStream_Release>(s, lent, length, element);
    case 8:
        return TakeFields<LkelSubStream_Embedding>(s, lent, length, element);
    case 9:
        return TakeFields<LkelSubStream_Expanding>(s, lent, length, element);
    case 10:
        return TakeFields<LkelSubStream_Remove>(s, lent, length, element);
    case 11:
        return TakeHeader<LkelSubStream_SlimData>(s, lent, length, element, unknown);
    case 12:
        return TakeSection<LkelSubStream_Map>(s, lent, length, element);
    case 13:
        return TakeHeader<v16::LkelSubStream_BasicData>(s, lent, length, element, unknown);
    case 14:
        return TakeHeader<v16::LkelSubStream_SlimData>(s, lent, length, element, unknown);
    case 15:
        return TakeSection<v18::LkelSubStream_Map>(s, lent, length, element);
    }
    if (!lent)
        LkelSubStreamer::consume(s, length);
    return s.igood();
}

// The common value element (a slim header, a value and the end, 17 bytes)
// taken whole where the window holds it: what the two records' readers do,
// without the walk's steps between them or a record made for each, the ids
// and lengths compared two bytes at a time. False, nothing taken, for any
// other form. The element is a cleared one.
[[gnu::always_inline]] inline bool TakeValueForm(qor::istream& s, Lkel& element, unsigned int& unknown)
{
    using Header = v16::LkelSubStream_SlimData;
    using Value = LkelSubStream_Value;
    constexpr unsigned int valueAt = 2 + Header::Length;
    constexpr unsigned int endAt = valueAt + 2 + Value::Length;
    constexpr unsigned int formLength = endAt + 2;
    constexpr std::uint8_t headerHead[2] = {Header::Id, Header::Length};
    constexpr std::uint8_t valueHead[2] = {Value::Id, Value::Length};
    constexpr std::uint8_t end[2] = {LkelSubStreamer::EndId, 0};
    unsigned char const* p = s.peek_room(formLength);
    if (!p || std::memcmp(p, headerHead, 2) != 0 || std::memcmp(p + valueAt, valueHead, 2) != 0 ||
        std::memcmp(p + endAt, end, 2) != 0)
        return false;
    p = s.get_room(formLength);
    unknown = ReadHeader(p + 2, Header::Length, false, s, element);
    if (element.Header().GetSettingType() == Basic::VALUE_SETTING)
        FromWholeRecord<RecordTable<Value>::fields>(p + valueAt + 2, element.PSetting());
    else
        LogLost();
    return true;
}

// The lines of readStream, out of line, so that the common element's read
// keeps no frame for them.
[[gnu::cold, gnu::noinline]] void LogLoading()
{
    OS_LOG(LkelLogContext(), Os::Log::Debug, "Loading lkel version 14+");
}

[[gnu::cold, gnu::noinline, noreturn]] void RefuseType(unsigned int type)
{
    OS_LOG(LkelLogContext(), Os::Log::Error, "Unknown LkelType " << type);
    throw qor::runtime();
}

// The record walk of readStream, for every form but the common one; the
// element type beyond the table, or 0, in `unknown`. False when the stream
// failed.
[[gnu::noinline]] bool ReadRecords(qor::istream& s, Lkel& element, unsigned int& unknown)
{
    for (;;) {
        // A record whole, in one step, where the window holds it; else its
        // id and length, and the payload read on.
        unsigned int id = 0;
        unsigned int length = 0;
        std::uint8_t const* lent = nullptr;
        if (unsigned char const* head = s.peek_room(2)) {
            id = head[0];
            length = head[1];
            if (unsigned char const* whole = s.get_room(2 + length))
                lent = whole + 2;
            else
                s.get_room(2);
        } else {
            std::uint8_t idLength[2] = {};
            s.read(idLength, 2);
            if (!s.igood())
                return false;
            id = idLength[0];
            length = idLength[1];
        }
        if (id == LkelSubStreamer::EndId) {
            if (length && !lent)
                LkelSubStreamer::consume(s, length);
            return true;
        }
        if (!TakeRecord(s, lent, id, length, element, unknown))
            return false;
    }
}

} // namespace

void LkelSubStreamer::writeStream(qor::ostream& s, LkelSubStream_Base& record, Lkel const& element)
{
    record.lkelToPack(s, element);
    unsigned int const l = record.GetLength();
    Trap(l > 0xff);
    s << static_cast<unsigned char>(record.GetId()) << static_cast<unsigned char>(l);
    s.put_bytes(record.GetPack(), l);
}

void LkelSubStreamer::writeStream(qor::ostream& s, Lkel const& element)
{
    Trap(static_cast<std::uint32_t>(s.m_version) < FirstVersion);
    Basic const& h = element.Header();
    if (h.GetTimingPaletteId() == Basic::NoPalette && h.GetSettingPaletteId() == Basic::NoPalette &&
        h.GetFanningPaletteId() == Basic::NoPalette) {
        v16::LkelSubStream_SlimData record;
        writeStream(s, record, element);
    } else {
        v16::LkelSubStream_BasicData record;
        writeStream(s, record, element);
    }
    switch (h.GetTimingType()) {
    case Basic::INT_TIMING: {
        LkelSubStream_IntTiming record;
        writeStream(s, record, element);
        break;
    }
    case Basic::SIMPLE_TIMING: {
        LkelSubStream_SimpleTiming record;
        writeStream(s, record, element);
        break;
    }
    case Basic::SPLIT_TIMING: {
        LkelSubStream_SplitTiming record;
        writeStream(s, record, element);
        break;
    }
    case Basic::NO_TIMING:
        break;
    }
    WriteSetting(s, element);
    s << static_cast<unsigned char>(EndId) << static_cast<unsigned char>(0);
}

void LkelSubStreamer::readStream(qor::istream& s, Lkel& element)
{
    element.Clear();
    // Looked up once: the question whether Debug is on stays per element.
    static Os::Log::Context const& log = LkelLogContext();
    if (log.IsEnabled(Os::Log::Debug)) [[unlikely]]
        LogLoading();
    unsigned int unknown = 0;
    // The common form in one step; any other record by record.
    if (!TakeValueForm(s, element, unknown) && !ReadRecords(s, element, unknown))
        return;
    if (unknown && s.igood()) [[unlikely]]
        RefuseType(unknown);
}

void LkelSubStreamer::consume(qor::istream& s, unsigned int length)
{
    std::uint8_t skipped[0xFF];
    if (length > 0)
        s.get_bytes(skipped, length < sizeof skipped ? length : sizeof skipped);
}

} // namespace Lumadex::v14
