#pragma once

#include "system/os/oslog.h"
#include "system/xtti/glue.h"

#include <compare>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace qor {
class istream;
class ostream;
template <class T>
class text_base;
} // namespace qor

namespace Lumadex {

class Timing;

// A field of a packed record: `width` bits from bit `bit`, bits numbered
// from the least significant bit of byte 0 on, bytes little-endian.
struct PackedField {
    unsigned int bit;
    unsigned int width;
};

// The field's value in the bytes at p. Always inline, and the byte loops
// unrolled, so that a constant field folds into one load and a few shifts
// (the bytes read and written one by one otherwise cost a store-forwarding
// stall for every field that shares a byte with the one set before), and a
// record's field table costs no calls.
[[gnu::always_inline]] inline std::uint32_t GetPacked(std::uint8_t const* p, PackedField field)
{
    unsigned int const first = field.bit / 8;
    unsigned int const last = (field.bit + field.width - 1) / 8;
    std::uint64_t bits = 0;
#pragma GCC unroll 8
    for (unsigned int i = last + 1; i-- > first;)
        bits = bits << 8 | p[i];
    bits >>= field.bit % 8;
    return static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << field.width) - 1));
}

// Writes the value's low `width` bits, leaving the other bits alone.
[[gnu::always_inline]] inline void SetPacked(std::uint8_t* p, PackedField field, std::uint32_t value)
{
    unsigned int const first = field.bit / 8;
    unsigned int const last = (field.bit + field.width - 1) / 8;
    std::uint64_t bits = 0;
#pragma GCC unroll 8
    for (unsigned int i = last + 1; i-- > first;)
        bits = bits << 8 | p[i];
    unsigned int const shift = field.bit % 8;
    std::uint64_t const mask = ((std::uint64_t{1} << field.width) - 1) << shift;
    bits = (bits & ~mask) | ((std::uint64_t{value} << shift) & mask);
#pragma GCC unroll 8
    for (unsigned int i = first; i <= last; ++i, bits >>= 8)
        p[i] = static_cast<std::uint8_t>(bits);
}

// The slot of a look that an element programs: its target, its function and
// its order number. Compared as unsigned numbers, so fixtures come before
// groups, groups before types, and no target or function after everything.
struct LkelSortKey {
    std::uint32_t fgtId;
    std::uint32_t funcId;
    std::uint32_t order;

    auto operator<=>(LkelSortKey const&) const = default;
};

// The 12-byte header of a look element: its target, its type, which timing
// and fanning sections follow, its function and the palettes whose timing,
// setting and fanning apply.
class LkelBasicData {
public:
    enum LkelType : unsigned int {
        REMOVE = 0,
        EMBEDDING_REF = 1,
        EXPANDING_REF = 2,
        EXPANDING_RELEASE = 3,
        VALUE = 4,
        EFFECT = 5,
        OFFSET = 6,
        RELEASE = 7,
        EMBEDDED_VALUE = 8,
        EMBEDDED_EFFECT = 9,
        EMBEDDED_OFFSET = 10,
        EMBEDDED_RELEASE = 11,
        EXPANDED_VALUE = 12,
        EXPANDED_EFFECT = 13,
        EXPANDED_OFFSET = 14,
        EXPANDED_RELEASE = 15,
        BLANK = 16,
        MAP = 17,
        EMBEDDED_MAP = 18,
        EXPANDED_MAP = 19,
    };
    static constexpr unsigned int LkelTypeCount = 20;

    enum SettingType : unsigned int {
        REMOVE_SETTING = 0,
        EMBEDDING_SETTING = 1,
        EXPANDING_SETTING = 2,
        VALUE_SETTING = 3,
        EFFECT_SETTING = 4,
        OFFSET_SETTING = 5,
        RELEASE_SETTING = 6,
        NO_SETTING = 7,
        MAP_SETTING = 8,
    };

    enum PaletteType : unsigned int {
        HARD_PALETTE = 0,
        EMBEDDED_PALETTE = 1,
        EXPANDED_PALETTE = 2,
    };

    enum TimingType : unsigned int {
        NO_TIMING = 0,
        INT_TIMING = 1,
        SIMPLE_TIMING = 2,
        SPLIT_TIMING = 3,
    };

    enum FanningType : unsigned int {
        NO_FANNING = 0,
        FANNING = 1,
    };

    enum Section : unsigned int {
        TimingSection = 0,
        SettingSection = 1,
        FanningSection = 2,
    };
    using Sections = std::set<Section>;
    static constexpr Section AllSections[] = {TimingSection, SettingSection, FanningSection};

    static constexpr unsigned int Size = 12;
    // The all-ones patterns that stand for none.
    static constexpr std::uint32_t NoTarget = 0x7FFFFFF;
    static constexpr std::uint32_t NoFixture = 0x3FFFFFF;
    static constexpr std::uint32_t NoFunction = 0x1FFF;
    static constexpr std::uint32_t NoPalette = 0xFFFF;
    // The type form of the targets: bit 26 with bit 12, the type in bits 0 to 11.
    static constexpr std::uint32_t TypeTarget = 0x4001000;
    // The target of a look's global programming: the type form of type 1022.
    static constexpr std::uint32_t GlobalTarget = 0x40013FE;

    static SettingType const LkelTypeToSettingType[LkelTypeCount];
    static PaletteType const LkelTypeToPaletteType[LkelTypeCount];
    // What an element type beyond the tables gives: no setting type, so
    // that its size traps rather than reading past the table.
    static constexpr SettingType UnknownSetting = static_cast<SettingType>(9);

    // The texts of the enumerations; a value outside one is "Unknown <Name> "
    // and the number.
    static std::wstring ToString(LkelType type);
    static std::wstring ToString(FanningType type);
    static std::wstring ToString(PaletteType type);
    static std::wstring ToString(SettingType type);
    static std::wstring ToString(TimingType type);
    static std::wstring ToString(Section section);

    // The bytes of a timing section by its type.
    static constexpr unsigned int timingSizes[4] = {0, 2, 6, 12};

    // The bytes of a setting section; a setting type outside the table
    // is a programming error.
    static unsigned int SettingSize(SettingType type);
    // Inline, from a table of the class's own: every access to an element's
    // setting asks it.
    static constexpr unsigned int TimingSize(TimingType type) { return timingSizes[type & 3]; }

    // No fixture, REMOVE, no timing, no fanning, no function, no palettes.
    // Inline: every element read starts with it.
    void Clear() { std::memcpy(m_bytes, cleared, Size); }
    void Copy(LkelBasicData const& other) { *this = other; }
    // Every field, each from the low bits of its argument: put together in
    // two words and stored in two stores, so that a reader that sets the
    // whole header waits on no store of a field that shares a byte.
    [[gnu::always_inline]] void Set(TimingType timing, LkelType type, FanningType fanning, unsigned int fgtId,
                                    unsigned int funcId, unsigned int timingPaletteId, unsigned int settingPaletteId,
                                    unsigned int fanningPaletteId)
    {
        static_assert(timingPaletteField.bit + timingPaletteField.width == 64 && settingPaletteField.bit == 64);
        std::uint64_t const low = Placed(fgtField, fgtId) | Placed(typeField, type) | Placed(timingField, timing) |
                                  Placed(fanningField, fanning) | Placed(funcField, funcId) |
                                  Placed(timingPaletteField, timingPaletteId);
        std::uint64_t const high =
            Placed(settingPaletteField, settingPaletteId, 64) | Placed(fanningPaletteField, fanningPaletteId, 64);
        StoreLittle<8>(m_bytes, low);
        StoreLittle<4>(m_bytes + 8, high);
    }

    std::uint32_t GetFgtId() const { return GetPacked(m_bytes, fgtField); }
    LkelType GetLkelType() const { return static_cast<LkelType>(GetPacked(m_bytes, typeField)); }
    TimingType GetTimingType() const { return static_cast<TimingType>(GetPacked(m_bytes, timingField)); }
    FanningType GetFanningType() const { return static_cast<FanningType>(GetPacked(m_bytes, fanningField)); }
    std::uint32_t GetFuncId() const { return GetPacked(m_bytes, funcField); }
    std::uint32_t GetTimingPaletteId() const { return GetPacked(m_bytes, timingPaletteField); }
    std::uint32_t GetSettingPaletteId() const { return GetPacked(m_bytes, settingPaletteField); }
    std::uint32_t GetFanningPaletteId() const { return GetPacked(m_bytes, fanningPaletteField); }
    SettingType GetSettingType() const
    {
        LkelType const type = GetLkelType();
        return type < LkelTypeCount ? LkelTypeToSettingType[type] : UnknownSetting;
    }
    // The element type must be one of the table's.
    PaletteType GetPaletteType() const { return LkelTypeToPaletteType[GetLkelType()]; }
    // The fixture id, or -1 for a target that is no fixture.
    int GetFixId() const;

    // A section outside the enumeration is logged: HasSection gives false,
    // the others change nothing.
    bool HasSection(Section section) const;
    // No timing, the BLANK type, or no fanning.
    void SetNoSection(Section section);
    // The other header's timing type, element type or fanning bit.
    void CopySectionType(LkelBasicData const& other, Section section);
    // The palette id of the section; NoPalette for one outside the enumeration.
    std::uint32_t GetPaletteId(Section section) const;
    void SetPaletteId(Section section, std::uint32_t id);

    [[gnu::always_inline]] void SetFgtId(std::uint32_t fgtId) { SetPacked(m_bytes, fgtField, fgtId); }
    [[gnu::always_inline]] void SetLkelType(LkelType type) { SetPacked(m_bytes, typeField, type); }
    [[gnu::always_inline]] void SetTimingType(TimingType type) { SetPacked(m_bytes, timingField, type); }
    [[gnu::always_inline]] void SetFanningType(FanningType type) { SetPacked(m_bytes, fanningField, type); }
    [[gnu::always_inline]] void SetFuncId(std::uint32_t funcId) { SetPacked(m_bytes, funcField, funcId); }
    void SetTimingPaletteId(std::uint32_t id) { SetPacked(m_bytes, timingPaletteField, id); }
    void SetSettingPaletteId(std::uint32_t id) { SetPacked(m_bytes, settingPaletteField, id); }
    void SetFanningPaletteId(std::uint32_t id) { SetPacked(m_bytes, fanningPaletteField, id); }

    std::uint8_t const* Bytes() const { return m_bytes; }

private:
    static constexpr std::uint8_t cleared[Size] = {0xFF, 0xFF, 0xFF, 0x03, 0xF8, 0xFF,
                                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static constexpr PackedField fgtField{0, 27};
    static constexpr PackedField typeField{27, 5};
    static constexpr PackedField timingField{32, 2};
    static constexpr PackedField fanningField{34, 1};
    static constexpr PackedField funcField{35, 13};
    static constexpr PackedField timingPaletteField{48, 16};
    static constexpr PackedField settingPaletteField{64, 16};
    static constexpr PackedField fanningPaletteField{80, 16};

    // The value's low bits at the field's place in a word whose bit 0 is
    // the header's bit `base`.
    static constexpr std::uint64_t Placed(PackedField field, std::uint32_t value, unsigned int base = 0)
    {
        return (std::uint64_t{value} & ((std::uint64_t{1} << field.width) - 1)) << (field.bit - base);
    }
    // The word's low bytes, little-endian: one store once compiled.
    template <unsigned int Bytes>
    [[gnu::always_inline]] static void StoreLittle(std::uint8_t* p, std::uint64_t bits)
    {
        for (unsigned int i = 0; i < Bytes; ++i, bits >>= 8)
            p[i] = static_cast<std::uint8_t>(bits);
    }

    std::uint8_t m_bytes[Size];
};

// A look element: the header, then the timing section its timing type
// sizes, then the setting section its element type sizes; the fanning
// section has no bytes. In a pack an element takes only its own length, so
// an element there is reached through a pointer into the pack's bytes and
// never copied whole.
class Lkel {
public:
    static constexpr unsigned int MaxLength = 40;
    static constexpr xtti::type_code TypeCode = 453;

    // The setting section's fields, by setting type.
    struct Value {
        static constexpr PackedField ReleaseFx{0, 1};
        static constexpr PackedField IsPercent{1, 1};
        static constexpr PackedField FeatureId{2, 8};
        static constexpr PackedField ProgOrder{10, 6};
        static constexpr PackedField Data{16, 16};
    };
    struct Offset {
        static constexpr PackedField FeatureId{0, 8};
        static constexpr PackedField ProgOrder{8, 6};
        static constexpr PackedField IsPercent{14, 1};
        static constexpr PackedField LayerId{29, 3};
        static constexpr PackedField Data{32, 16};
    };
    struct Effect {
        static constexpr PackedField FeatureId{0, 8};
        static constexpr PackedField FxTimer{8, 4};
        static constexpr PackedField LayerId{12, 3};
        static constexpr PackedField IsPercent{15, 1};
        static constexpr PackedField ProgOrder{16, 6};
        static constexpr PackedField NShot{22, 5};
        static constexpr PackedField Precision{27, 2};
        static constexpr PackedField BeatOption{29, 1};
        static constexpr PackedField IsBounce{30, 1};
        static constexpr PackedField IsReverse{31, 1};
        static constexpr PackedField CurveId{32, 16};
        static constexpr PackedField Size{48, 16};
        static constexpr PackedField Period{64, 12};
        // Bits 0 to 3 of the crossfade percent: bit 3 sits in the spare top
        // bit of the byte, so that every percent is held whole.
        static constexpr PackedField CrossfadeLow{76, 4};
        static constexpr PackedField Offset{80, 12};
        // Bits 4 to 7 of the crossfade percent.
        static constexpr PackedField CrossfadeHigh{92, 4};
        static constexpr PackedField Active{96, 12};
        // The bytes its writers fill; the rest is unused.
        static constexpr unsigned int UsedBytes = 14;
    };
    struct Map {
        static constexpr PackedField ReleaseFx{6, 1};
        static constexpr PackedField ProgOrder{7, 6};
        static constexpr PackedField LayerId{13, 3};
        static constexpr PackedField FeatureId{16, 8};
        static constexpr PackedField ColourChannel{24, 8};
        static constexpr PackedField Plot{32, 16};
    };
    // Embedding and release settings.
    struct Layered {
        static constexpr PackedField LayerId{7, 3};
        static constexpr PackedField ProgOrder{10, 6};
    };
    struct Expanding {
        static constexpr PackedField Kind{4, 6};
        static constexpr PackedField ProgOrder{10, 6};
    };
    struct Remove {
        static constexpr PackedField Word{0, 16};
    };

    // A free-standing element with a cleared header and zero sections.
    Lkel() { Clear(); }
    Lkel(Lkel const& other) { CtorCopy(other); }
    Lkel& operator=(Lkel const& other)
    {
        if (this != &other)
            CtorCopy(other);
        return *this;
    }

    // The element at p, whose bytes hold its whole length.
    static Lkel const& At(std::uint8_t const* p) { return *reinterpret_cast<Lkel const*>(p); }
    static Lkel& At(std::uint8_t* p) { return *reinterpret_cast<Lkel*>(p); }

    // A cleared header; the sections' bytes become zero.
    void Clear()
    {
        m_header.Clear();
        std::memset(m_sections, 0, sizeof m_sections);
    }
    // This element as a copy of the other's header and sections, its own
    // length and no more read.
    void CtorCopy(Lkel const& other);

    LkelBasicData& Header() { return m_header; }
    LkelBasicData const& Header() const { return m_header; }

    unsigned int GetTimingDataSize() const { return LkelBasicData::TimingSize(m_header.GetTimingType()); }
    unsigned int GetSettingDataSize() const { return LkelBasicData::SettingSize(m_header.GetSettingType()); }
    // The timing and setting sections' bytes: the length less the header.
    unsigned int GetPadSize() const { return GetTimingDataSize() + GetSettingDataSize(); }
    unsigned int GetLength() const { return LkelBasicData::Size + GetPadSize(); }

    std::uint8_t* PTiming() { return m_sections; }
    std::uint8_t const* PTiming() const { return m_sections; }
    std::uint8_t* PSetting() { return m_sections + GetTimingDataSize(); }
    std::uint8_t const* PSetting() const { return m_sections + GetTimingDataSize(); }

    std::uint32_t GetSetting(PackedField field) const { return GetPacked(PSetting(), field); }
    void SetSetting(PackedField field, std::uint32_t value) { SetPacked(PSetting(), field, value); }

    // 0 where the setting type has none.
    unsigned int GetLayerId() const;
    unsigned int GetProgOrder() const;
    // Target (0xFFFFFFFF for none), function (0xFFFFFFFF for none) and the
    // programming order for function 0, the layer for any other.
    LkelSortKey GetSortKey() const;

    // The timing the section holds: no timing as fade 0, delay 0, path 1;
    // a stored path 63 as none.
    Timing GetTiming() const;
    // Picks the least timing type that holds the timing and writes the
    // section; the setting is written after it, since its place moves.
    void SetTiming(Timing const& timing);
    // Writes the timing only when the present timing type is the one
    // SetTiming would pick; false, the element as it was, otherwise.
    bool FromTiming(Timing const& timing);

    // The other element's section, read where the other's header puts it,
    // for this element's own section type.
    void CopyTiming(Lkel const& other);
    void CopySetting(Lkel const& other);
    void CopyFanning(Lkel const& other);
    void CopySection(Lkel const& other, LkelBasicData::Section section);

    // The other element with the new timing.
    void CtorCopyWithTiming(Lkel const& other, Timing const& timing);
    // The other element's type, setting palette and setting; the target,
    // function and timing stay.
    void CtorCopySettings(Lkel const& other);
    // A remove element for the other element's slot: the same sort key.
    void CtorCopyRemove(Lkel const& other);
    // The palette type of the type brought into line with the setting
    // palette reference; whether the type changed.
    bool SetEmbedding();
    // The same programming: all of the header but the target and the
    // fanning palette, and the setting bytes; the timing bytes are not looked at.
    bool IsSameData(Lkel const& other) const;

    // The stored form: records, since archive version 14.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);

    xtti::type_code GetTypeCode_private() const { return TypeCode; }
    static xtti::member_map const member_list;

private:
    LkelBasicData m_header;
    std::uint8_t m_sections[MaxLength - LkelBasicData::Size];
};

static_assert(sizeof(Lkel) == Lkel::MaxLength && alignof(Lkel) == 1);

// Effect periods are counted in pips at one of four precisions, each a
// factor of the pip and holding periods below 4096 of its steps.
class LkelEffectData {
public:
    enum Precision : unsigned int {
        PIP = 0,
        TWELFTH = 1,
        BEAT = 2,
        BAR = 3
    };

    static unsigned int const M_precisionFactor[4];
    static unsigned int const M_precisionMax[4];

    static std::wstring ToString(Precision precision);
    // The 16-bit fraction of `whole` that gives `part` back exactly through
    // SetTiming: rounded down, most values would come back one less on
    // every load, and an effect saved and loaded again and again would drift.
    static std::uint64_t Fraction(std::uint32_t part, std::uint32_t whole)
    {
        return ((std::uint64_t{part} << 16) + whole - 1) / whole;
    }
    // The crossfade percent of the effect setting at `setting`, all 8 bits.
    static unsigned int GetCrossfadePercent(std::uint8_t const* setting);
    static void SetCrossfadePercent(std::uint8_t* setting, unsigned int percent);

    // Writes the precision, period, offset (tenths of a degree from a
    // 16-bit fraction of a cycle) and active time (tenths of a percent from
    // a 16-bit fraction) into the effect setting at `setting`.
    static void SetTiming(std::uint8_t* setting, unsigned int periodPips, unsigned int offsetFraction,
                          unsigned int activeFraction);
};

// The diagnostic texts.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, LkelBasicData const& header);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Lkel const& element);

// "Lkel" and "LkelBasicData" below "Lumadex".
Os::Log::Context const& LkelLogContext();
Os::Log::Context const& LkelBasicDataLogContext();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::Lkel);
