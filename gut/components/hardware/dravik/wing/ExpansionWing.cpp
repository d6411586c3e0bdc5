/*
 * Builds the expansion wing's key and LED tables and exchanges faders, configuration and cell
 * contents with the device. The tables are computed from a regular layout of four sections and
 * handed to MappedWing through ExpansionMaps. WriteCells sends the stored cell state in seven
 * passes, using PutText for fixed-width text and IconByte for the packed icons, and logs how long
 * each pass took.
 */
#include "hardware/dravik/wing/ExpansionWing.h"

#include "hardware/dravik/device/DravikLog.h"
#include "system/os/ostime.h"

#include <vector>

namespace Hardware {

namespace {

Os::Log::Context const& ExpansionLogContext()
{
    static Os::Log::Context context("ExpansionWing", DravikLogContext(), Os::Log::AllButDebug);
    return context;
}

constexpr std::array<ButtonMapDef, 257> ExpansionButtons()
{
    std::array<ButtonMapDef, 257> rows{};
    std::uint16_t const codes[4] = {70, 71, 72, 74};
    // Master n's four keys from the row given; its LEDs by section and code.
    auto const master = [&](std::size_t row, std::uint16_t s, std::uint16_t n) {
        // For s = 1, n = 17 and k = 2 the row gets code 72 and LED 44 + 20 + 6 = 70.
        for (std::uint16_t k = 0; k < 4; ++k)
            rows[row + k] = {codes[k], n, static_cast<std::uint16_t>(44 * s + 10 * k + (n - 1) % 10)};
    };
    for (std::uint16_t s = 0; s < 4; ++s) {
        // Of a section's 64 rows the masters take offsets 0 to 31 and 40 to 47; the single keys
        // below sit at offsets 32 to 39, so nothing is overwritten.
        std::size_t const base = 64u * s;
        for (std::uint16_t m = 0; m < 4; ++m) {
            master(base + 4 * m, s, 10 * s + 7 + m);
            master(base + 16 + 4 * m, s, 10 * s + 3 + m);
        }
        master(base + 40, s, 10 * s + 1);
        master(base + 44, s, 10 * s + 2);
    }
    rows[32] = {78, NoKeyIndex, NoLed};
    rows[33] = {80, NoKeyIndex, 41};
    std::uint16_t const others[5] = {69, 67, 23, 65, 66};
    for (std::size_t i = 0; i < 5; ++i)
        rows[97 + i] = {others[i], NoKeyIndex, NoLed};
    // 86 and 87 lie between section 1's last master LED, 83, and section 2's first, 88.
    rows[102] = {63, NoKeyIndex, 86};
    rows[103] = {62, NoKeyIndex, 87};
    return rows;
}

// The low 8 bits of each character, cut or zero-padded to the width.
void PutText(std::vector<std::uint8_t>& record, qor::string<wchar_t> const& text, std::size_t width)
{
    // A text as long as the width or longer leaves no terminating zero.
    for (std::size_t i = 0; i < width; ++i)
        record.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i] & 0xFF) : 0);
}

} // namespace

std::array<ButtonMapDef, 257> const ExpansionWing::s_buttonMapTable = ExpansionButtons();
std::array<LedMapDef, 173> const ExpansionWing::s_ledMapTable = LedMapOf<173>(ExpansionWing::s_buttonMapTable);

namespace {
constinit WingMaps const ExpansionMaps(ExpansionWing::s_buttonMapTable, ExpansionWing::s_ledMapTable);
} // namespace

ExpansionWing::ExpansionWing() : ExpansionWing(WidgetMapData()) {}

ExpansionWing::ExpansionWing(WidgetMapData const& node) : MappedWing(node, ExpansionMaps) {}

std::optional<unsigned char> ExpansionWing::GetFaderState(unsigned short fader)
{
    // Rejected before the subtraction, since fader 0 would otherwise become 255; the caller gets
    // 0, not an empty optional.
    if (fader < 1 || fader > Faders)
        return 0;
    return GetStateOf(WingRequest::FaderKind, static_cast<unsigned char>(fader - 1));
}

bool ExpansionWing::BeaconSection(WingSections section)
{
    unsigned char record[1] = {section};
    return WidgetIoControl(WingRequest::BeaconSection, record, sizeof record, nullptr, 0, nullptr);
}

bool ExpansionWing::GetConfiguration(_QVX_XWING_CONFIGURATION* configuration)
{
    if (!configuration)
        return false;
    // Read into a local first, so a failed request leaves the caller's structure unchanged.
    _QVX_XWING_CONFIGURATION read;
    if (!WidgetIoControl(WingRequest::GetConfiguration, nullptr, 0, &read, sizeof read, nullptr))
        return false;
    *configuration = read;
    return true;
}

bool ExpansionWing::SetConfiguration(_QVX_XWING_CONFIGURATION* configuration)
{
    if (!configuration)
        return false;
    return WidgetIoControl(WingRequest::SetConfiguration, configuration, sizeof *configuration, nullptr, 0, nullptr);
}

std::uint8_t ExpansionWing::IconByte(int s, int c) const
{
    // Active wins over the sign: an active cell with a positive sign still starts from 1, not 6.
    std::uint8_t icon = m_iconActive[s][c] ? 1 : m_iconSign[s][c] > 0 ? 6 : m_iconSign[s][c] < 0 ? 2 : 0;
    if (m_iconUpper[s][c])
        icon |= 0x60;
    else if (m_iconUpperAlt[s][c])
        icon = 0x20;
    if (m_iconMiddle[s][c])
        icon |= 0x18;
    else if (m_iconMiddleAlt[s][c])
        icon = 0x08;
    return icon;
}

bool ExpansionWing::WriteCells()
{
    bool all = true;
    std::vector<std::uint8_t> record;
    // The longest record is cell text, 2 + 4 * 12 = 50 bytes.
    record.reserve(64);
    auto const send = [&] {
        // Write stands before && so that a failed record does not stop the later ones from being
        // sent; all only remembers the failure.
        all = Write(record.data(), record.size()) && all;
        record.clear();
    };
    std::uint32_t started = Os::GetMillisecs();
    auto const stage = [&](char const* text) {
        std::uint32_t const now = Os::GetMillisecs();
        OS_LOG(ExpansionLogContext(), Os::Log::Debug, text << (now - started) << " millisecs");
        // Restarting the clock here makes each figure cover one pass, so stage has to follow every
        // pass directly.
        started = now;
    };
    constexpr int Cells = Sections * CellsPerSection;

    for (int s = 0; s < Sections; ++s) {
        record = {0x84, static_cast<std::uint8_t>(s), m_surface[s]};
        for (int c = 0; c < CellsPerSection; ++c)
            record.push_back(static_cast<std::uint8_t>(m_cellType[s][c]));
        send();
    }
    stage("Write Cell Type ");
    for (int cell = 0; cell < Cells; ++cell) {
        record = {0x8B, static_cast<std::uint8_t>(cell)};
        // Cell 23 is position 3 of section 2; the literal 10 has to agree with CellsPerSection.
        PutText(record, m_cellTitle[cell / 10][cell % 10], 32);
        send();
    }
    stage("Write Cell Title ");
    for (int cell = 0; cell < Cells; ++cell) {
        record = {0x8A, static_cast<std::uint8_t>(cell)};
        for (int line = 0; line < 4; ++line)
            PutText(record, m_cellText[cell / 10][cell % 10][line], 12);
        send();
    }
    stage("Write Cell Text ");
    for (int cell = 0; cell < Cells; ++cell) {
        std::uint8_t const* graph = m_cellGraph[cell / 10][cell % 10];
        record = {0x87, static_cast<std::uint8_t>(cell), graph[2], graph[1], graph[0]};
        send();
    }
    stage("Write Cell Graph ");
    for (int cell = 0; cell < Cells; ++cell) {
        qor::string<wchar_t> const& chase = m_cellChase[cell / 10][cell % 10];
        // The flag tells whether there is any text; the ten text bytes are sent either way, so the
        // length stays 13.
        record = {0x8C, static_cast<std::uint8_t>(cell), static_cast<std::uint8_t>(chase.empty() ? 0 : 1)};
        PutText(record, chase, 10);
        send();
    }
    stage("Write Cell Chase ");
    for (int s = 0; s < Sections; ++s) {
        record = {0x85, static_cast<std::uint8_t>(s)};
        for (int c = 0; c < CellsPerSection; ++c)
            record.push_back(IconByte(s, c));
        send();
    }
    stage("Write Cell Icon ");
    for (int s = 0; s < Sections; ++s) {
        record = {0x8D, static_cast<std::uint8_t>(s)};
        // The flag sets bit 1 and m_markLow is merged in: a set flag with a low value of 1 gives
        // 3.
        for (int c = 0; c < CellsPerSection; ++c)
            record.push_back(static_cast<std::uint8_t>((m_markFlag[s][c] ? 2 : 0) | m_markLow[s][c]));
        send();
    }
    stage("Write Cell Template/Heldover ");
    return all;
}

} // namespace Hardware
