#include "lightinglayer/lumadex/programming/lumadex_lkel.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel_stream.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/stream.h"

#include <cstring>

namespace Lumadex {

std::uint32_t GetPacked(std::uint8_t const* p, PackedField field)
{
    unsigned int const first = field.bit / 8;
    unsigned int const last = (field.bit + field.width - 1) / 8;
    std::uint64_t bits = 0;
    for (unsigned int i = last + 1; i-- > first;)
        bits = bits << 8 | p[i];
    bits >>= field.bit % 8;
    return static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << field.width) - 1));
}

void SetPacked(std::uint8_t* p, PackedField field, std::uint32_t value)
{
    unsigned int const first = field.bit / 8;
    unsigned int const last = (field.bit + field.width - 1) / 8;
    std::uint64_t bits = 0;
    for (unsigned int i = last + 1; i-- > first;)
        bits = bits << 8 | p[i];
    unsigned int const shift = field.bit % 8;
    std::uint64_t const mask = ((std::uint64_t{1} << field.width) - 1) << shift;
    bits = (bits & ~mask) | ((std::uint64_t{value} << shift) & mask);
    for (unsigned int i = first; i <= last; ++i, bits >>= 8)
        p[i] = static_cast<std::uint8_t>(bits);
}

Os::Log::Context const& LkelLogContext()
{
    static Os::Log::Context const context("Lkel", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& LkelBasicDataLogContext()
{
    static Os::Log::Context const context("LkelBasicData", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

LkelBasicData::SettingType const LkelBasicData::LkelTypeToSettingType[LkelTypeCount] = {
    REMOVE_SETTING,  EMBEDDING_SETTING, EXPANDING_SETTING, EXPANDING_SETTING, VALUE_SETTING,
    EFFECT_SETTING,  OFFSET_SETTING,    RELEASE_SETTING,   VALUE_SETTING,     EFFECT_SETTING,
    OFFSET_SETTING,  RELEASE_SETTING,   VALUE_SETTING,     EFFECT_SETTING,    OFFSET_SETTING,
    RELEASE_SETTING, NO_SETTING,        MAP_SETTING,       MAP_SETTING,       MAP_SETTING,
};

LkelBasicData::PaletteType const LkelBasicData::LkelTypeToPaletteType[LkelTypeCount] = {
    HARD_PALETTE,     HARD_PALETTE,     HARD_PALETTE,     HARD_PALETTE,     HARD_PALETTE,
    HARD_PALETTE,     HARD_PALETTE,     HARD_PALETTE,     EMBEDDED_PALETTE, EMBEDDED_PALETTE,
    EMBEDDED_PALETTE, EMBEDDED_PALETTE, EXPANDED_PALETTE, EXPANDED_PALETTE, EXPANDED_PALETTE,
    EXPANDED_PALETTE, HARD_PALETTE,     HARD_PALETTE,     EMBEDDED_PALETTE, EXPANDED_PALETTE,
};

unsigned int LkelBasicData::SettingSize(SettingType type)
{
    switch (type) {
    case REMOVE_SETTING:
    case EMBEDDING_SETTING:
    case EXPANDING_SETTING:
    case RELEASE_SETTING:
        return 2;
    case VALUE_SETTING:
        return 4;
    case EFFECT_SETTING:
        return 16;
    case OFFSET_SETTING:
    case MAP_SETTING:
        return 6;
    case NO_SETTING:
        return 0;
    }
    Trap("Unknown setting type");
    return 0;
}

unsigned int LkelBasicData::TimingSize(TimingType type)
{
    static unsigned int const sizes[] = {0, 2, 6, 12};
    return sizes[type & 3];
}

void LkelBasicData::Clear()
{
    static std::uint8_t const cleared[Size] = {0xFF, 0xFF, 0xFF, 0x03, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(m_bytes, cleared, Size);
}

void LkelBasicData::Set(TimingType timing, LkelType type, FanningType fanning, unsigned int fgtId, unsigned int funcId,
                        unsigned int timingPaletteId, unsigned int settingPaletteId, unsigned int fanningPaletteId)
{
    SetFgtId(fgtId);
    SetLkelType(type);
    SetTimingType(timing);
    SetFanningType(fanning);
    SetFuncId(funcId);
    SetTimingPaletteId(timingPaletteId);
    SetSettingPaletteId(settingPaletteId);
    SetFanningPaletteId(fanningPaletteId);
}

int LkelBasicData::GetFixId() const
{
    std::uint32_t const fgt = GetFgtId();
    if (fgt & 0x4000000 || fgt == NoFixture)
        return -1;
    return static_cast<int>(fgt);
}

void Lkel::Clear()
{
    m_header.Clear();
    std::memset(m_sections, 0, sizeof m_sections);
}

void Lkel::CtorCopy(Lkel const& other)
{
    std::memcpy(this, &other, other.GetLength());
}

unsigned int Lkel::GetLayerId() const
{
    switch (m_header.GetSettingType()) {
    case LkelBasicData::REMOVE_SETTING:
        return m_header.GetFuncId() != 0 ? GetSetting(Remove::Word) : 0;
    case LkelBasicData::EMBEDDING_SETTING:
    case LkelBasicData::RELEASE_SETTING:
        return GetSetting(Layered::LayerId);
    case LkelBasicData::EFFECT_SETTING:
        return GetSetting(Effect::LayerId);
    case LkelBasicData::OFFSET_SETTING:
        return GetSetting(Offset::LayerId);
    case LkelBasicData::MAP_SETTING:
        return GetSetting(Map::LayerId);
    default:
        return 0;
    }
}

unsigned int Lkel::GetProgOrder() const
{
    switch (m_header.GetSettingType()) {
    case LkelBasicData::REMOVE_SETTING:
        return m_header.GetFuncId() == 0 ? GetSetting(Remove::Word) : 0;
    case LkelBasicData::EMBEDDING_SETTING:
    case LkelBasicData::RELEASE_SETTING:
        return GetSetting(Layered::ProgOrder);
    case LkelBasicData::EXPANDING_SETTING:
        return GetSetting(Expanding::ProgOrder);
    case LkelBasicData::VALUE_SETTING:
        return GetSetting(Value::ProgOrder);
    case LkelBasicData::EFFECT_SETTING:
        return GetSetting(Effect::ProgOrder);
    case LkelBasicData::OFFSET_SETTING:
        return GetSetting(Offset::ProgOrder);
    case LkelBasicData::MAP_SETTING:
        return GetSetting(Map::ProgOrder);
    default:
        return 0;
    }
}

LkelSortKey Lkel::GetSortKey() const
{
    std::uint32_t const fgt = m_header.GetFgtId();
    std::uint32_t const func = m_header.GetFuncId();
    return {fgt == LkelBasicData::NoTarget ? 0xFFFFFFFF : fgt, func == LkelBasicData::NoFunction ? 0xFFFFFFFF : func,
            func == 0 ? GetProgOrder() : GetLayerId()};
}

void Lkel::save(qor::ostream& s) const
{
    v14::LkelSubStreamer::writeStream(s, *this);
}

void Lkel::load(qor::istream& s)
{
    v14::LkelSubStreamer::readStream(s, *this);
}

unsigned int const LkelEffectData::M_precisionFactor[4] = {1, 8, 96, 384};
unsigned int const LkelEffectData::M_precisionMax[4] = {4096, 32768, 393216, 1572864};

void LkelEffectData::SetTiming(std::uint8_t* setting, unsigned int periodPips, unsigned int offsetFraction,
                               unsigned int activeFraction)
{
    unsigned int precision = BAR;
    unsigned int period = 0xFFF;
    for (unsigned int p = PIP; p <= BAR; ++p)
        if (periodPips < M_precisionMax[p]) {
            unsigned int const factor = M_precisionFactor[p];
            precision = p;
            period = (periodPips + factor / 2) / factor;
            if (period == 4096)
                period = 4095;
            break;
        }
    SetPacked(setting, Lkel::Effect::Precision, precision);
    SetPacked(setting, Lkel::Effect::Period, period);
    SetPacked(setting, Lkel::Effect::Offset, static_cast<std::uint32_t>((std::uint64_t{3600} * offsetFraction) >> 16));
    SetPacked(setting, Lkel::Effect::Active, static_cast<std::uint32_t>((std::uint64_t{1000} * activeFraction) >> 16));
}

xtti::member_map const Lkel::member_list = XTTI_MEMBERS(Lkel);

} // namespace Lumadex

// The text form is the registry's: an empty element, none of the element's data.
XTTI_CLASS(Lkel, Lumadex::Lkel, 453, "Lkel", Lumadex::Lkel::member_list, pctor, pdtor, heap, pcpyctor, stream);
