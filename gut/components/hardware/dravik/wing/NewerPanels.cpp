/*
 * Answers for seven panels from constant data: a PanelModel of lists and flags, and a WingMaps of
 * key and LED tables. Each panel's constructor hands both to ZubNextPanel. Lookups by number clamp
 * to a closing row, so a number that is too high yields that row and not an error. Dimmer, LCD and
 * LED commands turn the caller's number into the panel's own before they call the base class, and
 * return false without sending where the panel has no counterpart.
 */
#include "hardware/dravik/wing/NewerPanels.h"

#include <algorithm>

namespace Hardware {

namespace {

using FaderQuery = PanelModel::FaderQuery;
using Dimmer = PanelModel::Dimmer;

constexpr EncoderMapDef EndEncoder{0xFFFF, 0xFFFF};
// A row's second number repeats its position, so a row has to be added at the end, before
// EndEncoder.
constexpr EncoderMapDef ProgrammerEncoders[] = {{4, 0},  {5, 1},  {6, 2}, {7, 3}, {8, 4},    {0, 5},
                                                {11, 6}, {10, 7}, {1, 8}, {2, 9}, EndEncoder};
constexpr EncoderMapDef OneWheel[] = {{9, 0}, EndEncoder};
constexpr EncoderMapDef FourEncoders[] = {{4, 0}, {5, 1}, {6, 2}, {7, 3}, EndEncoder};
// Holds the end row alone, since Clamped needs at least one row.
constexpr EncoderMapDef NoEncoders[] = {EndEncoder};

// Rows 0 to 10 map each fader to its own number. The twelfth row keeps its default values and
// answers for every number from 11 up.
constexpr std::array<FaderMapDef, 12> ElevenFaders()
{
    std::array<FaderMapDef, 12> rows{};
    for (std::uint8_t n = 0; n <= 10; ++n)
        rows[n] = {n, n, 0};
    return rows;
}
constexpr std::array<FaderMapDef, 12> Faders = ElevenFaders();
constexpr FaderMapDef NoFaders[] = {{}};

// Keys 143 to 154 carry LCDs 0 to 11, so key 150 has LCD 7; the thirteenth row stays default as
// the end. The cast is needed because 143 + n is an int, which braces do not narrow.
constexpr std::array<LcdMapDef, 13> ProgrammerLcdRows()
{
    std::array<LcdMapDef, 13> rows{};
    for (std::uint8_t n = 0; n < 12; ++n)
        rows[n] = {static_cast<std::uint16_t>(143 + n), n, 0};
    return rows;
}
constexpr std::array<LcdMapDef, 13> ProgrammerLcds = ProgrammerLcdRows();
constexpr LcdMapDef NoLcds[] = {{}};

constexpr Dimmer ProgrammerDimmers[] = {{1, 0}, {3, 2}, {4, 4}, {5, 3}, {6, 1}, {7, 5}, {8, 6}};
// The same hardware light can have another index than on the programmer: hardware 6 is index 9
// here and index 8 there. Indexes 6, 7 and 8 have no entry here.
constexpr Dimmer PanelDimmers[] = {{1, 0}, {3, 2}, {4, 4}, {5, 3}, {9, 6}};

constexpr PanelModel BrannockProgrammer{
    134, true, 10, ProgrammerEncoders, NoFaders, ProgrammerLcds, ProgrammerDimmers, true, FaderQuery::None};
constexpr PanelModel BrannockPlayback{
    136, true, 11, OneWheel, Faders, NoLcds, PanelDimmers, true, FaderQuery::MastersAndZero};
constexpr PanelModel Mirrin{141, false, 10, FourEncoders, Faders, NoLcds, PanelDimmers, true, FaderQuery::Masters};
constexpr PanelModel Fennick{144, false, 10, OneWheel, NoFaders, NoLcds, PanelDimmers, false, FaderQuery::None};
constexpr PanelModel Quenby{146, true, 10, FourEncoders, Faders, NoLcds, PanelDimmers, true, FaderQuery::Masters};
constexpr PanelModel Tobble{148, false, 10, FourEncoders, Faders, NoLcds, PanelDimmers, true, FaderQuery::Masters};
constexpr PanelModel Tamsel{150, false, 10, NoEncoders, Faders, NoLcds, PanelDimmers, true, FaderQuery::Masters};

// These objects can only refer to the tables, whose contents this file does not see, and constinit
// makes sure that they are ready before any run-time initialisation. They have to be static
// because MappedWing keeps a reference to them.
constinit WingMaps const BrannockProgrammerMaps(Zub4BrannockProgrammer::s_buttonMapTable,
                                                Zub4BrannockProgrammer::s_ledMapTable);
constinit WingMaps const BrannockPlaybackMaps(Zub4BrannockPlayback::s_buttonMapTable,
                                              Zub4BrannockPlayback::s_ledMapTable);
constinit WingMaps const MirrinMaps(Zub4Mirrin::s_buttonMapTable, Zub4Mirrin::s_ledMapTable);
constinit WingMaps const FennickMaps(Zub4Fennick::s_buttonMapTable, Zub4Fennick::s_ledMapTable);
constinit WingMaps const QuenbyMaps(Zub4Quenby::s_buttonMapTable, Zub4Quenby::s_ledMapTable);
constinit WingMaps const TobbleMaps(Zub4Tobble::s_buttonMapTable, Zub4Tobble::s_ledMapTable);
constinit WingMaps const TamselMaps(Zub4Tamsel::s_buttonMapTable, Zub4Tamsel::s_ledMapTable);

// Returns the row at the given place, or the last one when the place is too high: 40 in a list of
// 11 rows gives row 10. The list must not be empty, because size() - 1 would then wrap round to
// the largest number and the limit would be lost.
template <class Row>
Row const& Clamped(std::span<Row const> rows, unsigned short at)
{
    return rows[std::min<std::size_t>(at, rows.size() - 1)];
}

} // namespace

ZubNextPanel::ZubNextPanel(WidgetMapData const& node, WingMaps const& maps, PanelModel const& model)
    : MappedWing(node, maps), m_model(model)
{}

int ZubNextPanel::GetWingMetric(WingMetric metric)
{
    return metric == MastersPerSection ? m_model.mastersPerSection : -1;
}

EncoderMapDef const& ZubNextPanel::GetEncoderMapDef(unsigned short encoder)
{
    return Clamped(m_model.encoders, encoder);
}

FaderMapDef const& ZubNextPanel::GetFaderMapDef(unsigned short fader)
{
    return Clamped(m_model.faders, fader);
}

LcdMapDef const& ZubNextPanel::GetLcdMapDef(unsigned short row)
{
    return Clamped(m_model.lcds, row);
}

bool ZubNextPanel::SetDimmer(DimmerIndex dimmer, unsigned char level)
{
    for (Dimmer const& entry : m_model.dimmers)
        if (entry.index == dimmer)
            return SetDimmerAt(entry.hardware, level);
    return false; // no such light on the panel
}

// Gives 0, and not an empty optional, for a fader the panel is not asked about, so a caller cannot
// tell that from a fader at zero. Master 3 is asked for as hardware fader 2. The test for fader 0
// has to come before the range check, which would otherwise answer 0 for it.
std::optional<unsigned char> ZubNextPanel::GetFaderState(unsigned short fader)
{
    if (m_model.faderQuery == FaderQuery::None)
        return 0;
    if (fader == 0 && m_model.faderQuery == FaderQuery::MastersAndZero)
        return GetStateOf(WingRequest::FaderKind, 10);
    if (fader < 1 || fader > 10)
        return 0;
    return GetStateOf(WingRequest::FaderKind, static_cast<unsigned char>(fader - 1));
}

unsigned char ZubNextPanel::MapLedState(LedState state) const
{
    // The condition covers both tests, so a model without the flag, such as Fennick, sends 4
    // unchanged.
    return m_model.ledFourOff && state == 4 ? 0 : state;
}

Zub4BrannockProgrammer::Zub4BrannockProgrammer() : Zub4BrannockProgrammer(WidgetMapData()) {}

Zub4BrannockProgrammer::Zub4BrannockProgrammer(WidgetMapData const& node)
    : ZubNextPanel(node, BrannockProgrammerMaps, BrannockProgrammer)
{}

int Zub4BrannockProgrammer::GetLcdMetric(LcdMetric metric)
{
    switch (metric) {
    case LcdCount:
        return 12;
    case LcdWidth:
        return 64;
    case LcdHeight:
        return 32;
    case LcdBitsPerPixel:
        return 1;
    default:
        return -1;
    }
}

// Searches the rows by key code, the end row included. An m_lcd of 0xFF counts as none, so that a
// row matched by its code alone is not taken for LCD 255.
int Zub4BrannockProgrammer::LcdOf(unsigned short key)
{
    for (LcdMapDef const& row : ProgrammerLcds)
        if (row.m_code == key)
            return row.m_lcd == 0xFF ? -1 : row.m_lcd;
    return -1;
}

bool Zub4BrannockProgrammer::SetLcdColor(unsigned short key, unsigned char red, unsigned char green, unsigned char blue)
{
    int const lcd = LcdOf(key);
    // The sign is tested before the cast, which would turn -1 into LCD 255. The other LCD methods
    // rely on the same order.
    return lcd >= 0 && SetLcdColorAt(static_cast<unsigned char>(lcd), red, green, blue);
}

bool Zub4BrannockProgrammer::SetLcdBrightness(unsigned short key, unsigned char brightness)
{
    int const lcd = LcdOf(key);
    return lcd >= 0 && SetLcdBrightnessAt(static_cast<unsigned char>(lcd), brightness);
}

bool Zub4BrannockProgrammer::SetLcdDisplay(unsigned short key, unsigned char first, unsigned char second)
{
    int const lcd = LcdOf(key);
    return lcd >= 0 && SetLcdDisplayAt(static_cast<unsigned short>(lcd), first, second);
}

bool Zub4BrannockProgrammer::ClearLcdDisplay(unsigned short key)
{
    int const lcd = LcdOf(key);
    return lcd >= 0 && ClearLcdDisplayAt(static_cast<unsigned short>(lcd));
}

bool Zub4BrannockProgrammer::SetLcdFlash(unsigned short key, unsigned char a, unsigned char b, unsigned char c,
                                         unsigned char d)
{
    int const lcd = LcdOf(key);
    return lcd >= 0 && SetLcdFlashAt(static_cast<unsigned short>(lcd), a, b, c, d);
}

Zub4BrannockPlayback::Zub4BrannockPlayback() : Zub4BrannockPlayback(WidgetMapData()) {}

Zub4BrannockPlayback::Zub4BrannockPlayback(WidgetMapData const& node)
    : ZubNextPanel(node, BrannockPlaybackMaps, BrannockPlayback)
{}

// Key 77 bypasses MapLedState and has its states mapped here. With the version bit set, state 5
// goes to LED 72 as 5; with it clear, it goes to the mapped LED 111 as 1.
bool Zub4BrannockPlayback::SetLed(unsigned short code, unsigned short index, LedState state)
{
    if (code != MovedLedKey)
        return ZubNextPanel::SetLed(code, index, state);
    int const led = GetLedIndex(code, index);
    if (led < 0 || led == NoLed)
        return false;
    // Bit 0 of the version says which LED the key has and how it takes states.
    if (VersionInfo()[0] & 1)
        return SetLedAt(MovedLed, state == 4 ? 0 : state);
    // States 4 to 7 fold onto 0 to 3; 0 and anything above 7 are sent as they are.
    unsigned char sent = state;
    switch (state) {
    case 1:
    case 5:
        sent = 1;
        break;
    case 2:
    case 6:
        sent = 2;
        break;
    case 3:
    case 7:
        sent = 3;
        break;
    case 4:
        sent = 0;
        break;
    default:
        break;
    }
    return SetLedAt(static_cast<unsigned char>(led), sent);
}

bool Zub4BrannockPlayback::SetFader(unsigned short fader, unsigned char level)
{
    if (fader > 11)
        return false;
    return SetFaderAt(GetFaderMapDef(fader).m_fader, level);
}

bool Zub4BrannockPlayback::SetCapsense(bool on)
{
    unsigned char record[1] = {static_cast<unsigned char>(on ? 1 : 0)};
    return WidgetIoControl(ZubNextRequest::Capsense, record, sizeof record, nullptr, 0, nullptr);
}

Zub4Mirrin::Zub4Mirrin() : Zub4Mirrin(WidgetMapData()) {}
Zub4Mirrin::Zub4Mirrin(WidgetMapData const& node) : ZubNextPanel(node, MirrinMaps, Mirrin) {}

Zub4Fennick::Zub4Fennick() : Zub4Fennick(WidgetMapData()) {}
Zub4Fennick::Zub4Fennick(WidgetMapData const& node) : ZubNextPanel(node, FennickMaps, Fennick) {}

bool Zub4Fennick::BeaconSection(WingSections section)
{
    // Sections 0 to 2 are sent as 1 to 3, and any higher value as 0.
    unsigned char record[1] = {static_cast<unsigned char>(section <= 2 ? section + 1 : 0)};
    return WidgetIoControl(ZubNextRequest::BeaconSection, record, sizeof record, nullptr, 0, nullptr);
}

Zub4Quenby::Zub4Quenby() : Zub4Quenby(WidgetMapData()) {}
Zub4Quenby::Zub4Quenby(WidgetMapData const& node) : ZubNextPanel(node, QuenbyMaps, Quenby) {}

Zub4Tobble::Zub4Tobble() : Zub4Tobble(WidgetMapData()) {}
Zub4Tobble::Zub4Tobble(WidgetMapData const& node) : ZubNextPanel(node, TobbleMaps, Tobble) {}

Zub4Tamsel::Zub4Tamsel() : Zub4Tamsel(WidgetMapData()) {}
Zub4Tamsel::Zub4Tamsel(WidgetMapData const& node) : ZubNextPanel(node, TamselMaps, Tamsel) {}

} // namespace Hardware
