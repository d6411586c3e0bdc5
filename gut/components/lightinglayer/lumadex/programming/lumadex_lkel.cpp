/*
 * Reads, writes, copies and prints a packed programming element: a header of types and ids,
 * followed by a timing and a setting section whose sizes depend on those types. LkelBasicData
 * answers for the header and its type tables, Lkel for the bytes behind it, and LkelEffectData for
 * effect values that need scaling or splitting. Since the header decides where and how the bytes
 * are read, types are set before data, and a change of timing type calls for writing the setting
 * again. Streams of older versions go to a separate loader.
 */
#include "lightinglayer/lumadex/programming/lumadex_lkel.h"

#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/basics/lumadex_timing.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/programming/lumadex_effect_types.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel_legacy.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel_stream.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace Lumadex {

namespace {

// The text of an enumeration's value, "Unknown <name> " and the number
// beyond its texts.
template <std::size_t N>
std::wstring EnumText(wchar_t const* const (&texts)[N], unsigned int value, wchar_t const* name)
{
    if (value < N)
        return texts[value];
    return std::wstring(L"Unknown ") + name + L" " + std::to_wstring(value);
}

// A stored path of 63 is none; none is stored as 63.
constexpr std::uint32_t storedNoPath = 63;

std::uint32_t StoredPath(std::uint32_t path)
{
    // The word keeps only the low 16 bits, so the unset mark 0xFFFFFFFF needs a stored number of
    // its own: it goes out as 63, and LoadedPath turns 63 back into unset.
    return path == TimeNotSet ? storedNoPath : path & 0xFFFF;
}

std::uint32_t LoadedPath(std::uint32_t stored)
{
    return stored == storedNoPath ? TimeNotSet : stored;
}

// Bit position and width of the i-th 16 bit word of a timing section: word 2 covers bits 32 to 47.
constexpr PackedField TimingWord(unsigned int i)
{
    return {16 * i, 16};
}

// The last three arguments are word numbers, not times, because the simple and the split form keep
// the same values in different places. A section reads back correctly only with the numbers that
// PutCodedTimes was given.
FadeDelayPath CodedTimes(std::uint8_t const* timing, unsigned int fade, unsigned int delay, unsigned int path)
{
    return FadeDelayPath(_Time16ToMillisecs(GetPacked(timing, TimingWord(fade))),
                         _Time16ToMillisecs(GetPacked(timing, TimingWord(delay))),
                         LoadedPath(GetPacked(timing, TimingWord(path))));
}

void PutCodedTimes(std::uint8_t* timing, FadeDelayPath const& times, unsigned int fade, unsigned int delay,
                   unsigned int path)
{
    SetPacked(timing, TimingWord(fade), _MillisecsToTime16(times.fade.data));
    SetPacked(timing, TimingWord(delay), _MillisecsToTime16(times.delay.data));
    SetPacked(timing, TimingWord(path), StoredPath(times.path));
}

// The timing type that holds the timing in the least bytes.
LkelBasicData::TimingType TimingTypeFor(Timing const& timing)
{
    // Different halves need the split form whatever their values. Equal halves are stored once, as
    // whole seconds if IsInteger allows it. NO_TIMING is never the answer, so SetTiming gives even
    // a zero timing a section.
    if (!(timing.inTimeData == timing.outTimeData))
        return LkelBasicData::SPLIT_TIMING;
    return timing.inTimeData.IsInteger() ? LkelBasicData::INT_TIMING : LkelBasicData::SIMPLE_TIMING;
}

void WriteTimingSection(std::uint8_t* section, LkelBasicData::TimingType type, Timing const& timing)
{
    FadeDelayPath const& in = timing.inTimeData;
    switch (type) {
    // Words 0 to 2 hold the in half and 3 to 5 the out half, each as fade, delay, path, while the
    // simple form puts its path first. GetTiming reads with the same numbers.
    case LkelBasicData::SPLIT_TIMING:
        PutCodedTimes(section, in, 0, 1, 2);
        PutCodedTimes(section, timing.outTimeData, 3, 4, 5);
        return;
    // A fade of 5000 and a delay of 2000 give 5 | 2 << 4 = 0x25. Fades stop at 15 seconds and
    // delays at 3. The path isn't stored: GetTiming answers DefaultPath for this form.
    case LkelBasicData::INT_TIMING:
        // Whole seconds, as many as the nibbles hold.
        section[0] =
            static_cast<std::uint8_t>(std::min(in.fade.data / 1000, 15u) | std::min(in.delay.data / 1000, 3u) << 4);
        section[1] = 0;
        return;
    case LkelBasicData::SIMPLE_TIMING:
        PutCodedTimes(section, in, 1, 2, 0);
        return;
    case LkelBasicData::NO_TIMING:
        return;
    }
}

} // namespace

// The context is built on the first call, not at program start, so code that runs during static
// initialisation can use it too.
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

// Indexed by LkelType, so the entries must stay in the order of the enumeration, as must the
// palette table below and the texts in ToString. Entry 9, EMBEDDED_EFFECT in those texts, gives
// EFFECT_SETTING here and EMBEDDED_PALETTE there. Value, effect, offset, release and map types
// come in three palette variants that share one layout.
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

// Sizes are in bytes. An effect takes 16 although only Effect::UsedBytes of them carry data;
// CopySetting clears the rest.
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

int LkelBasicData::GetFixId() const
{
    std::uint32_t const fgt = GetFgtId();
    // An id with bit 26 set, or equal to NoFixture, has no fixture number: 5 gives 5, 0x4000005
    // gives -1.
    if (fgt & 0x4000000 || fgt == NoFixture)
        return -1;
    return static_cast<int>(fgt);
}

bool LkelBasicData::HasSection(Section section) const
{
    switch (section) {
    case TimingSection:
        return GetTimingType() != NO_TIMING;
    case SettingSection:
        return GetSettingType() != NO_SETTING;
    case FanningSection:
        return GetFanningType() == FANNING;
    }
    OS_LOG(LkelBasicDataLogContext(), Os::Log::Error, "Unknown section " << static_cast<unsigned int>(section));
    return false;
}

void LkelBasicData::SetNoSection(Section section)
{
    switch (section) {
    case TimingSection:
        SetTimingType(NO_TIMING);
        return;
    // The setting's type isn't set directly: it follows from the LkelType, and BLANK is the entry
    // that maps to NO_SETTING.
    case SettingSection:
        SetLkelType(BLANK);
        return;
    case FanningSection:
        SetFanningType(NO_FANNING);
        return;
    }
    OS_LOG(LkelBasicDataLogContext(), Os::Log::Error, "Unknown section " << static_cast<unsigned int>(section));
}

// Takes over the type alone, not the data or the palette id. It has to come before
// Lkel::CopySection, which sizes and places the bytes by the types in its own header.
void LkelBasicData::CopySectionType(LkelBasicData const& other, Section section)
{
    switch (section) {
    case TimingSection:
        SetTimingType(other.GetTimingType());
        return;
    case SettingSection:
        SetLkelType(other.GetLkelType());
        return;
    case FanningSection:
        SetFanningType(other.GetFanningType());
        return;
    }
    OS_LOG(LkelBasicDataLogContext(), Os::Log::Error, "Unknown section " << static_cast<unsigned int>(section));
}

std::uint32_t LkelBasicData::GetPaletteId(Section section) const
{
    switch (section) {
    case TimingSection:
        return GetTimingPaletteId();
    case SettingSection:
        return GetSettingPaletteId();
    case FanningSection:
        return GetFanningPaletteId();
    }
    // An unknown section counts as one without a palette and, unlike in the methods above, isn't
    // logged.
    return NoPalette;
}

void LkelBasicData::SetPaletteId(Section section, std::uint32_t id)
{
    switch (section) {
    case TimingSection:
        SetTimingPaletteId(id);
        return;
    case SettingSection:
        SetSettingPaletteId(id);
        return;
    case FanningSection:
        SetFanningPaletteId(id);
        return;
    }
}

std::wstring LkelBasicData::ToString(LkelType type)
{
    static wchar_t const* const texts[] = {
        L"REMOVE",          L"EMBEDDING_REF",
        L"EXPANDING_REF",   L"EXPANDING_RELEASE",
        L"VALUE",           L"EFFECT",
        L"OFFSET",          L"RELEASE",
        L"EMBEDDED_VALUE",  L"EMBEDDED_EFFECT",
        L"EMBEDDED_OFFSET", L"EMBEDDED_RELEASE",
        L"EXPANDED_VALUE",  L"EXPANDED_EFFECT",
        L"EXPANDED_OFFSET", L"EXPANDED_RELEASE",
        L"BLANK",           L"MAP",
        L"EMBEDDED_MAP",    L"EXPANDED_MAP",
    };
    return EnumText(texts, type, L"LkelType");
}

std::wstring LkelBasicData::ToString(FanningType type)
{
    static wchar_t const* const texts[] = {L"NO_FANNING", L"FANNING"};
    return EnumText(texts, type, L"FanningType");
}

std::wstring LkelBasicData::ToString(PaletteType type)
{
    static wchar_t const* const texts[] = {L"HARD_PALETTE", L"EMBEDDED_PALETTE", L"EXPANDED_PALETTE"};
    return EnumText(texts, type, L"PaletteType");
}

std::wstring LkelBasicData::ToString(SettingType type)
{
    static wchar_t const* const texts[] = {L"REMOVE_SETTING",  L"EMBEDDING_SETTING", L"EXPANDING_SETTING",
                                           L"VALUE_SETTING",   L"EFFECT_SETTING",    L"OFFSET_SETTING",
                                           L"RELEASE_SETTING", L"NO_SETTING",        L"MAP_SETTING"};
    return EnumText(texts, type, L"SettingType");
}

std::wstring LkelBasicData::ToString(TimingType type)
{
    static wchar_t const* const texts[] = {L"NO_TIMING", L"INT_TIMING", L"SIMPLE_TIMING", L"SPLIT_TIMING"};
    return EnumText(texts, type, L"TimingType");
}

std::wstring LkelBasicData::ToString(Section section)
{
    static wchar_t const* const texts[] = {L"TimingSection", L"SettingSection", L"FanningSection"};
    return EnumText(texts, section, L"Section");
}

void Lkel::CtorCopy(Lkel const& other)
{
    // Elements vary in length, so only the bytes that the other's header and sections take are
    // copied; what lies behind them in this element isn't written.
    std::memcpy(this, &other, other.GetLength());
}

unsigned int Lkel::GetLayerId() const
{
    switch (m_header.GetSettingType()) {
    case LkelBasicData::REMOVE_SETTING:
        // A remove element has one word for two uses: with a function it is the layer id, with
        // FuncId 0 the program order. GetProgOrder tests the opposite, so one of the two methods
        // returns the word and the other 0.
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

// The key is the target, the function, then the program order for FuncId 0 or the layer id
// otherwise. A missing target or function becomes 0xFFFFFFFF, the largest 32 bit number, in place
// of the header's own mark. A remove element made by CtorCopyRemove gets the key of its source:
// for function 5 on layer 300 both end in 5, 300.
LkelSortKey Lkel::GetSortKey() const
{
    std::uint32_t const fgt = m_header.GetFgtId();
    std::uint32_t const func = m_header.GetFuncId();
    return {fgt == LkelBasicData::NoTarget ? 0xFFFFFFFF : fgt, func == LkelBasicData::NoFunction ? 0xFFFFFFFF : func,
            func == 0 ? GetProgOrder() : GetLayerId()};
}

Timing Lkel::GetTiming() const
{
    std::uint8_t const* timing = PTiming();
    switch (m_header.GetTimingType()) {
    case LkelBasicData::INT_TIMING: {
        FadeDelayPath const times((timing[0] & 0xF) * 1000u, (timing[0] >> 4) * 1000u, DefaultPath);
        return Timing(times, times);
    }
    case LkelBasicData::SIMPLE_TIMING: {
        FadeDelayPath const times = CodedTimes(timing, 1, 2, 0);
        return Timing(times, times);
    }
    case LkelBasicData::SPLIT_TIMING:
        return Timing(CodedTimes(timing, 0, 1, 2), CodedTimes(timing, 3, 4, 5));
    case LkelBasicData::NO_TIMING:
        break;
    }
    // An element without timing answers zero times, not unset ones, so a caller who must tell it
    // from a real zero timing has to ask the header's timing type.
    return Timing(FadeDelayPath(0, 0, DefaultPath), FadeDelayPath(0, 0, DefaultPath));
}

// Picks the form anew, so the section may grow or shrink. The setting bytes behind it aren't
// moved: after a change of type they must be written again, as CtorCopyWithTiming does.
void Lkel::SetTiming(Timing const& timing)
{
    LkelBasicData::TimingType const type = TimingTypeFor(timing);
    m_header.SetTimingType(type);
    WriteTimingSection(PTiming(), type, timing);
}

// Writes the timing only if the present form suits it, so the section keeps its size and the
// setting its place. On false nothing has changed. A simple section takes whole seconds too, a
// split one refuses equal halves, and an element without timing takes nothing.
bool Lkel::FromTiming(Timing const& timing)
{
    LkelBasicData::TimingType const type = m_header.GetTimingType();
    bool const same = timing.inTimeData == timing.outTimeData;
    bool const fits = (type == LkelBasicData::SIMPLE_TIMING && same) ||
                      (type == LkelBasicData::INT_TIMING && same && timing.inTimeData.IsInteger()) ||
                      (type == LkelBasicData::SPLIT_TIMING && !same);
    if (fits)
        WriteTimingSection(PTiming(), type, timing);
    return fits;
}

// Both elements need the same timing type: this element's header decides how many bytes are taken,
// and the other's isn't checked.
void Lkel::CopyTiming(Lkel const& other)
{
    switch (m_header.GetTimingType()) {
    case LkelBasicData::INT_TIMING:
        PTiming()[0] = other.PTiming()[0];
        return;
    case LkelBasicData::SIMPLE_TIMING:
    case LkelBasicData::SPLIT_TIMING:
        std::memmove(PTiming(), other.PTiming(), GetTimingDataSize());
        return;
    case LkelBasicData::NO_TIMING:
        return;
    }
}

void Lkel::CopySetting(Lkel const& other)
{
    // The size comes from this element's type, so the type has to be set before the call, and the
    // other's setting must have the same layout.
    unsigned int const size = GetSettingDataSize();
    LkelBasicData::SettingSize(other.m_header.GetSettingType());
    // An effect's last bytes are unused: they are cleared rather than
    // copied, so that equal effects compare equal byte for byte.
    unsigned int const used = m_header.GetSettingType() == LkelBasicData::EFFECT_SETTING ? Effect::UsedBytes : size;
    std::memmove(PSetting(), other.PSetting(), used);
    std::memset(PSetting() + used, 0, size - used);
}

void Lkel::CopyFanning(Lkel const& other)
{
    LkelBasicData::SettingSize(m_header.GetSettingType());
    LkelBasicData::SettingSize(other.m_header.GetSettingType());
}

void Lkel::CopySection(Lkel const& other, LkelBasicData::Section section)
{
    switch (section) {
    case LkelBasicData::TimingSection:
        CopyTiming(other);
        return;
    case LkelBasicData::SettingSection:
        CopySetting(other);
        return;
    case LkelBasicData::FanningSection:
        CopyFanning(other);
        return;
    }
    OS_LOG(LkelLogContext(), Os::Log::Error, "Unknown lkel section " << static_cast<unsigned int>(section));
}

void Lkel::CtorCopyWithTiming(Lkel const& other, Timing const& timing)
{
    // The setting moves behind the new timing: read it from a copy.
    Lkel const source(other);
    // The order matters: the header brings the setting type, SetTiming then fixes where the
    // setting begins, and only after that can the setting bytes be placed.
    m_header.Copy(source.m_header);
    SetTiming(timing);
    CopySetting(source);
    CopyFanning(source);
}

void Lkel::CtorCopySettings(Lkel const& other)
{
    // The setting moves to this element's own place behind its timing.
    Lkel const source(other);
    // Target, function and timing of this element stay. The LkelType comes first, since
    // CopySetting takes its size from it.
    m_header.SetLkelType(source.m_header.GetLkelType());
    m_header.SetSettingPaletteId(source.m_header.GetSettingPaletteId());
    CopySetting(source);
}

void Lkel::CtorCopyRemove(Lkel const& other)
{
    std::uint32_t const fgt = other.m_header.GetFgtId();
    std::uint32_t const func = other.m_header.GetFuncId();
    // All three values are read before the header is overwritten, so an element can be turned into
    // its own remove. The word is the one GetSortKey uses: layer id with a function, program order
    // without.
    std::uint32_t const word = func != 0 ? other.GetLayerId() : other.GetProgOrder();
    m_header.Set(LkelBasicData::NO_TIMING, LkelBasicData::REMOVE, LkelBasicData::NO_FANNING, fgt, func,
                 LkelBasicData::NoPalette, LkelBasicData::NoPalette, LkelBasicData::NoPalette);
    SetSetting(Remove::Word, word);
}

// Brings the LkelType in line with the setting's palette id and tells whether it changed. A VALUE
// with a palette becomes EMBEDDED_VALUE; an EXPANDED_VALUE becomes EMBEDDED_VALUE or, without a
// palette, VALUE. The setting type stays the same in each case, so the bytes need no change.
bool Lkel::SetEmbedding()
{
    using B = LkelBasicData;
    bool const referenced = m_header.GetSettingPaletteId() != B::NoPalette;
    B::LkelType type = m_header.GetLkelType();
    switch (m_header.GetSettingType()) {
    case B::VALUE_SETTING:
        type = referenced ? B::EMBEDDED_VALUE : B::VALUE;
        break;
    case B::EFFECT_SETTING:
        type = referenced ? B::EMBEDDED_EFFECT : B::EFFECT;
        break;
    case B::OFFSET_SETTING:
        type = referenced ? B::EMBEDDED_OFFSET : B::OFFSET;
        break;
    case B::RELEASE_SETTING:
        type = referenced ? B::EMBEDDED_RELEASE : B::RELEASE;
        break;
    case B::MAP_SETTING:
        type = referenced ? B::EMBEDDED_MAP : B::MAP;
        break;
    case B::NO_SETTING:
        type = B::BLANK;
        break;
    default:
        return false;
    }
    if (type == m_header.GetLkelType())
        return false;
    m_header.SetLkelType(type);
    return true;
}

bool Lkel::IsSameData(Lkel const& other) const
{
    LkelBasicData const& a = m_header;
    LkelBasicData const& b = other.m_header;
    // Equal types come first: they make both settings equally long and laid out alike, which the
    // compare over one size needs. FgtId is left out, so the same data on two targets counts as
    // the same.
    if (a.GetTimingType() != b.GetTimingType() || a.GetLkelType() != b.GetLkelType() ||
        a.GetFanningType() != b.GetFanningType() || a.GetFuncId() != b.GetFuncId() ||
        a.GetSettingPaletteId() != b.GetSettingPaletteId() || a.GetTimingPaletteId() != b.GetTimingPaletteId())
        return false;
    // Relies on the cleared tail that CopySetting leaves in effects; stale bytes there would make
    // equal effects differ.
    return std::memcmp(PSetting(), other.PSetting(), GetSettingDataSize()) == 0;
}

void Lkel::save(qor::ostream& s) const
{
    v14::LkelSubStreamer::writeStream(s, *this);
}

void Lkel::load(qor::istream& s)
{
    // Saving uses the v14 form alone, while loading chooses by the stream's version, so an element
    // read from older data is written back in the v14 form.
    if (static_cast<std::uint32_t>(s.m_version) < v14::LkelSubStreamer::FirstVersion)
        LoadLegacyLkel(s, *this);
    else
        v14::LkelSubStreamer::readStream(s, *this);
}

// Pips in one unit of each precision, and below it the first period too long for that unit: 4096
// units, as in 8 * 4096 = 32768, since the period is stored as at most 4095.
unsigned int const LkelEffectData::M_precisionFactor[4] = {1, 8, 96, 384};
unsigned int const LkelEffectData::M_precisionMax[4] = {4096, 32768, 393216, 1572864};

// Both fractions count in 65536ths: an offset of 32768 is stored as 1800 of 3600, an active part
// of 32768 as 500 of 1000. The products are formed in 64 bits, since 3600 times a large 32 bit
// number would overflow.
void LkelEffectData::SetTiming(std::uint8_t* setting, unsigned int periodPips, unsigned int offsetFraction,
                               unsigned int activeFraction)
{
    unsigned int precision = BAR;
    unsigned int period = 0xFFF;
    // Takes the finest unit that can hold the period: 5000 pips are too many for PIP, so TWELFTH
    // stores (5000 + 4) / 8 = 625. A period too long even for BAR keeps the values preset above,
    // 4095 bars.
    for (unsigned int p = PIP; p <= BAR; ++p)
        if (periodPips < M_precisionMax[p]) {
            unsigned int const factor = M_precisionFactor[p];
            precision = p;
            period = (periodPips + factor / 2) / factor;
            // Rounding can reach one past the largest period: 32767 pips give (32767 + 4) / 8 =
            // 4096.
            if (period == 4096)
                period = 4095;
            break;
        }
    SetPacked(setting, Lkel::Effect::Precision, precision);
    SetPacked(setting, Lkel::Effect::Period, period);
    SetPacked(setting, Lkel::Effect::Offset, static_cast<std::uint32_t>((std::uint64_t{3600} * offsetFraction) >> 16));
    SetPacked(setting, Lkel::Effect::Active, static_cast<std::uint32_t>((std::uint64_t{1000} * activeFraction) >> 16));
}

std::wstring LkelEffectData::ToString(Precision precision)
{
    static wchar_t const* const texts[] = {L"PIP", L"TWELFTH", L"BEAT", L"BAR"};
    return EnumText(texts, precision, L"Precision");
}

unsigned int LkelEffectData::GetCrossfadePercent(std::uint8_t const* setting)
{
    // The percentage lies in two separate nibbles: 100 is 0x64, stored as low 4 and high 6.
    return GetPacked(setting, Lkel::Effect::CrossfadeLow) | GetPacked(setting, Lkel::Effect::CrossfadeHigh) << 4;
}

void LkelEffectData::SetCrossfadePercent(std::uint8_t* setting, unsigned int percent)
{
    SetPacked(setting, Lkel::Effect::CrossfadeLow, percent & 0xF);
    SetPacked(setting, Lkel::Effect::CrossfadeHigh, percent >> 4 & 0xF);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, LkelBasicData const& h)
{
    text << L"TimingType=" << LkelBasicData::ToString(h.GetTimingType()).c_str() << L", LkelType="
         << LkelBasicData::ToString(h.GetLkelType()).c_str();
    // The type tables have LkelTypeCount entries, so a type beyond them must not be looked up;
    // ToString above still prints its number.
    if (h.GetLkelType() < LkelBasicData::LkelTypeCount)
        text << L" (SettingType=" << LkelBasicData::ToString(h.GetSettingType()).c_str() << L", PaletteType="
             << LkelBasicData::ToString(h.GetPaletteType()).c_str() << L")";
    // A missing id prints as 4294967295, whatever mark its own field uses for none.
    auto number = [](std::uint32_t value, std::uint32_t none) { return value == none ? 0xFFFFFFFFu : value; };
    text << L", FanningType=" << LkelBasicData::ToString(h.GetFanningType()).c_str() << L", FgtId="
         << number(h.GetFgtId(), LkelBasicData::NoTarget) << L", FuncId="
         << number(h.GetFuncId(), LkelBasicData::NoFunction) << L", TimingPaletteId="
         << number(h.GetTimingPaletteId(), LkelBasicData::NoPalette) << L", SettingPaletteId="
         << number(h.GetSettingPaletteId(), LkelBasicData::NoPalette) << L", FanningPaletteId="
         << number(h.GetFanningPaletteId(), LkelBasicData::NoPalette);
    return text;
}

namespace {

void PrintTiming(qor::text_base<wchar_t>& text, Lkel const& e)
{
    Timing const t = e.GetTiming();
    FadeDelayPath const& in = t.inTimeData;
    FadeDelayPath const& out = t.outTimeData;
    switch (e.Header().GetTimingType()) {
    case LkelBasicData::NO_TIMING:
        text << L"(no timing)";
        return;
    case LkelBasicData::INT_TIMING:
        text << L"Fade=" << in.fade.data << L", Delay=" << in.delay.data;
        return;
    case LkelBasicData::SIMPLE_TIMING:
        text << L"Fade=" << in.fade.data << L", Delay=" << in.delay.data << L", PathId=" << in.path.id;
        return;
    case LkelBasicData::SPLIT_TIMING:
        text << L"InFade=" << in.fade.data << L", InDelay=" << in.delay.data << L", InPathId=" << in.path.id
             << L", OutFade=" << out.fade.data << L", OutDelay=" << out.delay.data << L", OutPathId=" << out.path.id;
        return;
    }
}

void PrintSetting(qor::text_base<wchar_t>& text, Lkel const& e)
{
    using B = LkelBasicData;
    using L = Lkel;
    auto flag = [&e](PackedField field) { return e.GetSetting(field) != 0; };
    switch (e.Header().GetSettingType()) {
    case B::REMOVE_SETTING:
        // One word is printed under both names, since which of them applies depends on the FuncId.
        text << L"ProgOrder=" << e.GetSetting(L::Remove::Word) << L", LayerId=" << e.GetSetting(L::Remove::Word);
        return;
    case B::EMBEDDING_SETTING:
    case B::RELEASE_SETTING:
        text << L"ProgOrder=" << e.GetSetting(L::Layered::ProgOrder) << L", LayerId="
             << e.GetSetting(L::Layered::LayerId);
        return;
    case B::EXPANDING_SETTING:
        text << L"Kind=" << Kind(e.GetSetting(L::Expanding::Kind)) << L", ProgOrder="
             << e.GetSetting(L::Expanding::ProgOrder);
        return;
    case B::VALUE_SETTING:
        text << L"ProgOrder=" << e.GetSetting(L::Value::ProgOrder) << L", FeatureId="
             << e.GetSetting(L::Value::FeatureId) << L", Value=" << e.GetSetting(L::Value::Data) << L", IsPercent="
             << flag(L::Value::IsPercent) << L", ReleaseFx=" << flag(L::Value::ReleaseFx);
        return;
    case B::OFFSET_SETTING:
        text << L"ProgOrder=" << e.GetSetting(L::Offset::ProgOrder) << L", FeatureId="
             << e.GetSetting(L::Offset::FeatureId) << L", Value=" << e.GetSetting(L::Offset::Data) << L", IsPercent="
             << flag(L::Offset::IsPercent) << L", LayerId=" << e.GetSetting(L::Offset::LayerId);
        return;
    case B::MAP_SETTING:
        text << L"ProgOrder=" << e.GetSetting(L::Map::ProgOrder) << L", FeatureId=" << e.GetSetting(L::Map::FeatureId)
             << L", LayerId=" << e.GetSetting(L::Map::LayerId) << L", Plot =" << e.GetSetting(L::Map::Plot)
             << L", ReleaseFx =" << flag(L::Map::ReleaseFx);
        return;
    // The crossfade is read through LkelEffectData, since no single field holds it.
    case B::EFFECT_SETTING:
        text << L"ProgOrder=" << e.GetSetting(L::Effect::ProgOrder) << L", Size=" << e.GetSetting(L::Effect::Size)
             << L", Offset=" << e.GetSetting(L::Effect::Offset) << L", Period=" << e.GetSetting(L::Effect::Period)
             << L", Active=" << e.GetSetting(L::Effect::Active) << L", LayerId=" << e.GetSetting(L::Effect::LayerId)
             << L", FxTimer=" << e.GetSetting(L::Effect::FxTimer) << L", FeatureId="
             << e.GetSetting(L::Effect::FeatureId) << L", IsPercent=" << flag(L::Effect::IsPercent) << L", Precision="
             << LkelEffectData::ToString(static_cast<LkelEffectData::Precision>(e.GetSetting(L::Effect::Precision)))
                    .c_str()
             << L", NShot=" << e.GetSetting(L::Effect::NShot) << L", CurveId=" << e.GetSetting(L::Effect::CurveId)
             << L", IsBounce=" << flag(L::Effect::IsBounce) << L", IsReverse=" << flag(L::Effect::IsReverse)
             << L", BeatOption=" << EffectBeatOptionText(e.GetSetting(L::Effect::BeatOption)).c_str()
             << L", CrossfadePercent=" << LkelEffectData::GetCrossfadePercent(e.PSetting());
        return;
    case B::NO_SETTING:
        text << L"(no setting)";
        return;
    }
    text << L"unknown setting type " << static_cast<unsigned int>(e.Header().GetSettingType());
}

} // namespace

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Lkel const& element)
{
    text << L"basic data = [" << element.Header() << L"], timing data = [";
    PrintTiming(text, element);
    text << L"], setting data = [";
    PrintSetting(text, element);
    text << L"], fanning data = ["
         << (element.Header().GetFanningType() == LkelBasicData::FANNING ? L"(Fanning, TBD)" : L"(no fanning)") << L"]";
    return text;
}

// Stands above the registration that uses it: objects with dynamic initialisation in one source
// file are built in the order of their definitions, so the list exists first.
xtti::member_map const Lkel::member_list = XTTI_MEMBERS(Lkel);

} // namespace Lumadex

// The text form is the registry's: an empty element, none of the element's data.
XTTI_CLASS(Lkel, Lumadex::Lkel, 453, "Lkel", Lumadex::Lkel::member_list, pctor, pdtor, heap, pcpyctor, stream);
