#include "lightinglayer/lumadex/programming/lumadex_lkel_stream.h"

#include "lightinglayer/lumadex/basics/lumadex_timecode.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/stream.h"

#include <cstdint>
#include <utility>

namespace Lumadex::v14 {

namespace {

using Basic = LkelBasicData;

// Archive versions below it hold the legacy forms.
constexpr std::uint32_t firstRecordVersion = 14;

enum RecordId : unsigned int {
    BasicData14 = 0,
    IntTiming = 1,
    SimpleTiming = 2,
    SplitTiming = 3,
    ValueRecord = 4,
    OffsetRecord = 5,
    EffectRecord = 6,
    ReleaseRecord = 7,
    EmbeddingRecord = 8,
    ExpandingRecord = 9,
    RemoveRecord = 10,
    SlimData14 = 11,
    Map14 = 12,
    BasicData = 13,
    SlimData = 14,
    Map = 15,
    RecordCount = 16,
};

constexpr unsigned int recordLength[RecordCount] = {19, 1, 6, 12, 4, 5, 16, 2, 2, 2, 2, 7, 8, 19, 7, 8};
constexpr unsigned int longestRecord = 19;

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
constexpr unsigned int slimLength = 7;

// Target kinds of the records.
constexpr std::uint32_t fixtureKind = 0;
constexpr std::uint32_t groupKind = 1;
constexpr std::uint32_t typeKind = 2;
// The id that an element without target is written with.
constexpr std::uint32_t noTargetId = 4095;
constexpr std::uint32_t none = 0xFFFFFFFF;

// A field of a setting record and the element's field it carries.
struct FieldPair {
    PackedField record;
    PackedField element;
};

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
    {{64, 16}, L::Effect::Size},      {{80, 3}, L::Effect::CrossfadeLow}, {{96, 4}, L::Effect::CrossfadeHigh},
};
constexpr FieldPair effectTimingFields[] = {{{19, 2}, L::Effect::Precision},
                                            {{84, 12}, L::Effect::Period},
                                            {{100, 12}, L::Effect::Offset},
                                            {{112, 16}, L::Effect::Active}};
constexpr PackedField curveField{32, 32};

template <std::size_t N>
void ToRecord(std::uint8_t* payload, std::uint8_t const* setting, FieldPair const (&fields)[N])
{
    for (FieldPair const& f : fields)
        SetPacked(payload, f.record, GetPacked(setting, f.element));
}

template <std::size_t N>
void FromRecord(std::uint8_t const* payload, std::uint8_t* setting, FieldPair const (&fields)[N])
{
    for (FieldPair const& f : fields)
        SetPacked(setting, f.element, GetPacked(payload, f.record));
}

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

void PutRecord(qor::ostream& s, unsigned int id, std::uint8_t const* payload, unsigned int length)
{
    Trap(length > 0xff);
    s << static_cast<unsigned char>(id) << static_cast<unsigned char>(length);
    s.put_bytes(payload, length);
}

void WriteBasic(qor::ostream& s, Lkel const& element)
{
    Basic const& h = element.Header();
    std::uint8_t payload[longestRecord] = {};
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
    SetPacked(payload, targetField, target);
    SetPacked(payload, typeField, h.GetLkelType());
    SetPacked(payload, kindField, kind);
    SetPacked(payload, funcField, h.GetFuncId());
    SetPacked(payload, fanningField, h.GetFanningType());
    SetPacked(payload, timingField, h.GetTimingType());
    std::uint32_t const palettes[3] = {h.GetTimingPaletteId(), h.GetSettingPaletteId(), h.GetFanningPaletteId()};
    bool slim = true;
    for (unsigned int i = 0; i < 3; ++i) {
        slim = slim && palettes[i] == Basic::NoPalette;
        SetPacked(payload, paletteFields[i], StoredOrNone(s, PALETTE_ID_SPACE, palettes[i], Basic::NoPalette));
    }
    if (slim)
        PutRecord(s, SlimData, payload, slimLength);
    else
        PutRecord(s, BasicData, payload, recordLength[BasicData]);
}

void WriteTiming(qor::ostream& s, Lkel const& element)
{
    std::uint8_t const* timing = element.PTiming();
    std::uint8_t payload[longestRecord] = {};
    switch (element.Header().GetTimingType()) {
    case Basic::NO_TIMING:
        return;
    case Basic::INT_TIMING:
        // The seconds' nibbles swap places.
        payload[0] = static_cast<std::uint8_t>(timing[0] << 4 | timing[0] >> 4);
        PutRecord(s, IntTiming, payload, recordLength[IntTiming]);
        return;
    case Basic::SIMPLE_TIMING:
        SetPacked(payload, timingWord(0), GetPacked(timing, timingWord(0)));
        for (unsigned int i = 1; i < 3; ++i)
            SetPacked(payload, timingWord(i), NormalisedTime(GetPacked(timing, timingWord(i))));
        PutRecord(s, SimpleTiming, payload, recordLength[SimpleTiming]);
        return;
    case Basic::SPLIT_TIMING:
        for (unsigned int i = 0; i < 6; ++i) {
            std::uint32_t const word = GetPacked(timing, timingWord(i));
            SetPacked(payload, timingWord(i), IsTimeWord(i) ? NormalisedTime(word) : word);
        }
        PutRecord(s, SplitTiming, payload, recordLength[SplitTiming]);
        return;
    }
}

void WriteSetting(qor::ostream& s, Lkel const& element)
{
    std::uint8_t const* setting = element.PSetting();
    std::uint8_t payload[longestRecord] = {};
    unsigned int id = RecordCount;
    switch (element.Header().GetLkelType()) {
    case Basic::REMOVE:
        ToRecord(payload, setting, removeFields);
        id = RemoveRecord;
        break;
    case Basic::EMBEDDING_REF:
        ToRecord(payload, setting, layeredFields);
        id = EmbeddingRecord;
        break;
    case Basic::EXPANDING_REF:
    case Basic::EXPANDING_RELEASE:
        ToRecord(payload, setting, expandingFields);
        id = ExpandingRecord;
        break;
    case Basic::VALUE:
    case Basic::EMBEDDED_VALUE:
    case Basic::EXPANDED_VALUE:
        ToRecord(payload, setting, valueFields);
        id = ValueRecord;
        break;
    case Basic::EFFECT:
    case Basic::EMBEDDED_EFFECT:
    case Basic::EXPANDED_EFFECT:
        ToRecord(payload, setting, effectFields);
        ToRecord(payload, setting, effectTimingFields);
        SetPacked(payload, curveField,
                  StoredOrNone(s, EFFECTCURVE_ID_SPACE, GetPacked(setting, L::Effect::CurveId), Basic::NoPalette));
        id = EffectRecord;
        break;
    case Basic::OFFSET:
    case Basic::EMBEDDED_OFFSET:
    case Basic::EXPANDED_OFFSET:
        ToRecord(payload, setting, offsetFields);
        id = OffsetRecord;
        break;
    case Basic::RELEASE:
    case Basic::EMBEDDED_RELEASE:
    case Basic::EXPANDED_RELEASE:
        ToRecord(payload, setting, layeredFields);
        id = ReleaseRecord;
        break;
    case Basic::MAP:
    case Basic::EMBEDDED_MAP:
    case Basic::EXPANDED_MAP:
        ToRecord(payload, setting, map14Fields);
        SetPacked(payload, mapReleaseField.record, GetPacked(setting, mapReleaseField.element));
        SetPacked(payload, plotField,
                  StoredOrNone(s, PLOT_ID_SPACE, GetPacked(setting, L::Map::Plot), Basic::NoPalette));
        id = Map;
        break;
    case Basic::BLANK:
        return;
    }
    if (id != RecordCount)
        PutRecord(s, id, payload, recordLength[id]);
}

// Applies a basic or slim record; false, the stream failed, for an element
// type without a setting type.
bool ReadBasic(qor::istream& s, Lkel& element, std::uint8_t const* payload, bool version14, bool slim)
{
    std::uint32_t const type = GetPacked(payload, typeField);
    if (type >= Basic::LkelTypeCount) {
        s.setifail(L"look element of an unknown type");
        return false;
    }
    Basic& h = element.Header();
    std::uint32_t const kind = GetPacked(payload, kindField);
    std::uint32_t const stored = GetPacked(payload, targetField);
    if (kind == fixtureKind)
        h.SetFgtId(LoadedId(s, FIXTURE_ID_SPACE, stored, 26) & FgtId::FixtureField);
    else if (kind == groupKind)
        h.SetFgtId(FgtId::GroupOrTypeBit | (LoadedId(s, GROUP_ID_SPACE, stored, 12) & FgtId::GroupField));
    else
        h.SetFgtId(Basic::TypeTarget | (LoadedId(s, TYPE_ID_SPACE, stored, 12) & FgtId::GroupField));
    h.SetLkelType(static_cast<Basic::LkelType>(type));
    if (version14) {
        std::uint32_t const func = GetPacked(payload, func14Field);
        h.SetFuncId(func == noFunction14 ? Basic::NoFunction : func);
        h.SetFanningType(Basic::NO_FANNING);
    } else {
        h.SetFuncId(GetPacked(payload, funcField));
        h.SetFanningType(static_cast<Basic::FanningType>(GetPacked(payload, fanningField)));
    }
    h.SetTimingType(static_cast<Basic::TimingType>(GetPacked(payload, timingField)));
    if (!slim) {
        h.SetTimingPaletteId(LoadedId(s, PALETTE_ID_SPACE, GetPacked(payload, paletteFields[0]), 16));
        h.SetSettingPaletteId(LoadedId(s, PALETTE_ID_SPACE, GetPacked(payload, paletteFields[1]), 16));
        h.SetFanningPaletteId(LoadedId(s, PALETTE_ID_SPACE, GetPacked(payload, paletteFields[2]), 16));
    }
    return true;
}

// The 16-bit fraction of `whole` that gives `part` back exactly: rounded
// down, most values would come back one less on every load, and an effect
// saved and loaded again and again would drift.
std::uint64_t Fraction(std::uint32_t part, std::uint32_t whole)
{
    return ((std::uint64_t{part} << 16) + whole - 1) / whole;
}

void ReadEffect(qor::istream& s, std::uint8_t* setting, std::uint8_t const* payload)
{
    FromRecord(payload, setting, effectFields);
    SetPacked(setting, L::Effect::CurveId, LoadedId(s, EFFECTCURVE_ID_SPACE, GetPacked(payload, curveField), 16));
    std::uint32_t const precision = GetPacked(payload, effectTimingFields[0].record);
    std::uint64_t const period =
        std::uint64_t{GetPacked(payload, effectTimingFields[1].record)} * LkelEffectData::M_precisionFactor[precision];
    std::uint64_t const offset = Fraction(GetPacked(payload, effectTimingFields[2].record), 3600);
    std::uint64_t const active = Fraction(GetPacked(payload, effectTimingFields[3].record), 1000);
    LkelEffectData::SetTiming(setting, static_cast<unsigned int>(period), static_cast<unsigned int>(offset),
                              static_cast<unsigned int>(active));
}

// Applies a record of the known id and its own length; false when the
// element cannot be read on.
bool Apply(qor::istream& s, Lkel& element, unsigned int id, std::uint8_t const* payload)
{
    std::uint8_t* const timing = element.PTiming();
    std::uint8_t* const setting = element.PSetting();
    switch (id) {
    case BasicData14:
    case SlimData14:
    case BasicData:
    case SlimData:
        return ReadBasic(s, element, payload, id == BasicData14 || id == SlimData14,
                         id == SlimData14 || id == SlimData);
    case IntTiming:
        timing[0] = static_cast<std::uint8_t>(payload[0] << 4 | payload[0] >> 4);
        timing[1] = 0;
        return true;
    case SimpleTiming:
    case SplitTiming:
        for (unsigned int i = 0; i < recordLength[id] / 2; ++i) {
            std::uint32_t const word = GetPacked(payload, timingWord(i));
            bool const time = id == SimpleTiming ? i != 0 : IsTimeWord(i);
            SetPacked(timing, timingWord(i), time ? NormalisedTime(word) : word);
        }
        return true;
    case ValueRecord:
        FromRecord(payload, setting, valueFields);
        return true;
    case OffsetRecord:
        FromRecord(payload, setting, offsetFields);
        return true;
    case EffectRecord:
        ReadEffect(s, setting, payload);
        return true;
    case ReleaseRecord:
    case EmbeddingRecord:
        FromRecord(payload, setting, layeredFields);
        return true;
    case ExpandingRecord:
        FromRecord(payload, setting, expandingFields);
        return true;
    case RemoveRecord:
        FromRecord(payload, setting, removeFields);
        return true;
    case Map14:
    case Map:
        FromRecord(payload, setting, map14Fields);
        SetPacked(setting, mapReleaseField.element, id == Map ? GetPacked(payload, mapReleaseField.record) : 0);
        SetPacked(setting, L::Map::Plot, LoadedId(s, PLOT_ID_SPACE, GetPacked(payload, plotField), 16));
        return true;
    }
    return true;
}

} // namespace

void LkelSubStreamer::writeStream(qor::ostream& s, Lkel const& element)
{
    Trap(static_cast<std::uint32_t>(s.m_version) < firstRecordVersion);
    WriteBasic(s, element);
    WriteTiming(s, element);
    WriteSetting(s, element);
    s << static_cast<unsigned char>(EndId) << static_cast<unsigned char>(0);
}

void LkelSubStreamer::readStream(qor::istream& s, Lkel& element)
{
    element.Clear();
    // Interim: the forms of older archives are not read.
    if (static_cast<std::uint32_t>(s.m_version) < firstRecordVersion) {
        s.setifail(L"look elements of archives before version 14 are not read");
        return;
    }
    OS_LOG(LkelLogContext(), Os::Log::Debug, "Loading lkel version 14+");
    for (;;) {
        unsigned char id = 0;
        unsigned char length = 0;
        s >> id >> length;
        if (!s.igood())
            return;
        if (id == EndId) {
            consume(s, length);
            return;
        }
        if (id >= RecordCount) {
            consume(s, length);
            continue;
        }
        if (length != recordLength[id]) {
            OS_LOG(LkelLogContext(), Os::Log::Error, "Lost in the byte stream");
            consume(s, length);
            continue;
        }
        std::uint8_t payload[longestRecord] = {};
        s.get_bytes(payload, length);
        if (!s.igood() || !Apply(s, element, id, payload))
            return;
    }
}

void LkelSubStreamer::consume(qor::istream& s, unsigned int length)
{
    std::uint8_t skipped[0xFF];
    if (length > 0)
        s.get_bytes(skipped, length < sizeof skipped ? length : sizeof skipped);
}

} // namespace Lumadex::v14
