/*
 * Defines the button and LED tables of the two classic wings and reads the playback faders. One
 * button table is written out and the other computed; each LED table is derived from its button
 * table, and the pair forms a WingMaps object. The constructors pass that object to MappedWing, so
 * a change to a button row has to be made in one place only.
 */
#include "hardware/dravik/wing/ClassicWings.h"

namespace Hardware {

using namespace MapRows;

namespace {

// Fills rows 0 to 39 with masters and 42 to 47 with single keys, and leaves 40 and 41 at their
// default.
constexpr std::array<ButtonMapDef, 48> PlaybackButtons()
{
    std::array<ButtonMapDef, 48> rows{};
    std::uint16_t const lower[4] = {70, 71, 72, 74};
    std::uint16_t const upper[4] = {74, 72, 71, 70};
    for (std::uint16_t p = 0; p < 5; ++p)
        for (std::uint16_t i = 0; i < 4; ++i) {
            // Masters 1 to 5 number backwards within each four: p = 1, i = 0 puts code 70 of
            // master 2 in row 8 with last argument 7.
            rows[8 * p + i] = Master(lower[i], p + 1, 4 * p + 3 - i);
            // Masters 6 to 10 use the reversed code order and count upwards: p = 1, i = 0 puts
            // code 74 of master 7 in row 12 with 24.
            rows[8 * p + 4 + i] = Master(upper[i], p + 6, 20 + 4 * p + i);
        }
    std::uint16_t const others[6] = {65, 66, 23, 67, 69, 78};
    for (std::size_t i = 0; i < 6; ++i)
        rows[42 + i] = Key(others[i]);
    return rows;
}

} // namespace

// Rows of eight, as the keys lie on the panel.
// clang-format off
std::array<ButtonMapDef, 90> const ProgrammerWing::s_buttonMapTable = {
    Key(54), Key(52), Key(51, 15), Key(56, 16), None, Key(57), None, Key(20),
    None, None, Key(50, 14), None, None, None, Key(21), Key(22),
    None, None, Key(49, 13), Key(55), None, Key(58), None, Key(19),
    None, Key(40, 12), Key(35, 11), Key(13), Key(14), Key(15), Key(16), Key(18),
    None, Key(39, 10), Key(36, 9), Key(12), Key(9), Key(6), Key(3), None,
    None, Key(38, 8), Key(42, 7), Key(11), Key(8), Key(5), Key(2), Key(10),
    None, Key(37, 6), Key(41, 5), Key(17), Key(7), Key(4), Key(1), Key(0),
    None, Key(45), Key(47), Key(32), Key(31), None, Key(25), Key(28),
    None, Key(44), Key(46, 4), Key(33), Key(30), None, Key(27), Key(24),
    None, Key(43), Key(48, 3), Key(34), Key(29), None, Key(26), Key(23),
    Master(70, 0, 2), Key(69), Key(67), Key(68), Key(65), Key(66), Key(63, 1), Key(62, 0),
    Key(61, 16), None,
};
// clang-format on
std::array<LedMapDef, 18> const ProgrammerWing::s_ledMapTable = LedMapOf<18>(ProgrammerWing::s_buttonMapTable);

namespace {
constinit WingMaps const ProgrammerMaps(ProgrammerWing::s_buttonMapTable, ProgrammerWing::s_ledMapTable);
} // namespace

ProgrammerWing::ProgrammerWing() : ProgrammerWing(WidgetMapData()) {}

ProgrammerWing::ProgrammerWing(WidgetMapData const& node) : MappedWing(node, ProgrammerMaps) {}

int ProgrammerWing::GetWingMetric(WingMetric metric)
{
    return metric == MastersPerSection ? 0 : -1;
}

std::array<ButtonMapDef, 48> const PlaybackWing::s_buttonMapTable = PlaybackButtons();
std::array<LedMapDef, 41> const PlaybackWing::s_ledMapTable = LedMapOf<41>(PlaybackWing::s_buttonMapTable);

namespace {
constinit WingMaps const PlaybackMaps(PlaybackWing::s_buttonMapTable, PlaybackWing::s_ledMapTable);
} // namespace

PlaybackWing::PlaybackWing() : PlaybackWing(WidgetMapData()) {}

PlaybackWing::PlaybackWing(WidgetMapData const& node) : MappedWing(node, PlaybackMaps) {}

std::optional<unsigned char> PlaybackWing::GetFaderState(unsigned short fader)
{
    // Out of range gives a plain 0 without asking the panel, and fader 0 never reaches the
    // subtraction, where it would become 255.
    if (fader < 1 || fader > Faders)
        return 0;
    return GetStateOf(WingRequest::FaderKind, static_cast<unsigned char>(fader - 1));
}

} // namespace Hardware
