/*
 * Holds, for seven panels, the tables that translate between a hardware key number, a key code
 * with its index, and an LED number. A button table's row number is the hardware key number, so a
 * row added or left out in the middle renumbers every key after it. Key rows carry no index,
 * Master rows carry one, and either may have no LED. Each LED map at the end is computed from its
 * button table, so a key's LED is changed in one place only. The panel classes reach both tables
 * through the WingMaps in NewerPanels.cpp.
 */
#include "hardware/dravik/wing/NewerPanels.h"

// The key maps of the newer panels, row by hardware key number.
namespace Hardware {

using namespace MapRows;

// Rows of eight, as the keys lie on the panel.
// clang-format off
std::array<ButtonMapDef, 129> const Zub4BrannockProgrammer::s_buttonMapTable = {
    None, None, None, None, None, None, None, None,
    None, None, None, Key(136), Key(137), None, None, None,
    Key(23), Key(26), None, Key(29), Key(34), Key(48, 14), Key(43), Key(138),
    Key(24), Key(68), None, Key(30), Key(33), Key(46, 12), Key(44), None,
    Key(28), Key(25), None, Key(31), Key(32), Key(47), Key(45), None,
    Key(0), Key(1), Key(4), Key(7), Key(17), Key(41, 21), Key(37, 25), Key(139),
    Key(10), Key(2), Key(5), Key(8), Key(11), Key(42, 20), Key(38, 24), None,
    Key(18), Key(3), Key(6), Key(9), Key(12), Key(36, 19), Key(39, 23), None,
    Key(18), Key(16), Key(15), Key(14), Key(13), Key(35, 18), Key(40, 22), Key(140),
    Key(152, 28), None, Key(149, 31), None, Key(146, 34), Key(143, 37), None, None,
    Key(153, 27), None, Key(150, 30), None, Key(147, 33), Key(144, 36), None, Key(141),
    Key(154, 26), None, Key(151, 29), None, Key(148, 32), Key(145, 35), None, None,
    Key(19), Key(58), None, None, Key(55), None, Key(49, 38), Key(142),
    Key(22), Key(21), None, None, None, None, Key(50, 39), None,
    Key(20), Key(57), None, None, Key(56), None, Key(51, 10), None,
    Key(60), None, None, None, Key(59), Key(52), Key(53), Key(54),
    None,
};

// Masters 1 to 10 fill rows 10 to 59, five rows each, with codes falling from 74 to 70. Code c of
// master n is therefore in row 10 + 5 * (n - 1) + (74 - c): code 71 of master 4 is in row 28. The
// LED numbers do not keep to such steps and have to be read from the row. Code 75 follows in rows
// 71 to 81 with index 1 to 10 and then 0, without LEDs.
std::array<ButtonMapDef, 83> const Zub4BrannockPlayback::s_buttonMapTable = {
    Key(82, 62), Key(81, 104), None, Key(79), Key(78), Key(76, 60), None, None,
    None, Key(77, 111), Master(74, 1, 58), Master(73, 1, 86), Master(72, 1, 94), Master(71, 1, 102), Master(70, 1, 110), Master(74, 2, 70),
    Master(73, 2, 84), Master(72, 2, 92), Master(71, 2, 100), Master(70, 2, 109), Master(74, 3, 68), Master(73, 3, 82), Master(72, 3, 90), Master(71, 3, 98),
    Master(70, 3, 108), Master(74, 4, 66), Master(73, 4, 80), Master(72, 4, 88), Master(71, 4, 96), Master(70, 4, 107), Master(74, 5, 64), Master(73, 5, 74),
    Master(72, 5, 76), Master(71, 5, 78), Master(70, 5, 106), Master(74, 6, 46), Master(73, 6, 34), Master(72, 6, 36), Master(71, 6, 38), Master(70, 6, 7),
    Master(74, 7, 44), Master(73, 7, 30), Master(72, 7, 22), Master(71, 7, 14), Master(70, 7, 6), Master(74, 8, 42), Master(73, 8, 28), Master(72, 8, 20),
    Master(71, 8, 12), Master(70, 8, 5), Master(74, 9, 40), Master(73, 9, 26), Master(72, 9, 18), Master(71, 9, 10), Master(70, 9, 4), Master(74, 10, 48),
    Master(73, 10, 24), Master(72, 10, 16), Master(71, 10, 8), Master(70, 10, 3), Key(63, 52), Key(64, 54), Key(65), Key(67, 32),
    Master(70, 0, 0), Key(62, 50), None, Key(66), Master(23, 0, NoLed), Key(69, 1), None, Master(75, 1, NoLed),
    Master(75, 2, NoLed), Master(75, 3, NoLed), Master(75, 4, NoLed), Master(75, 5, NoLed), Master(75, 6, NoLed), Master(75, 7, NoLed), Master(75, 8, NoLed), Master(75, 9, NoLed),
    Master(75, 10, NoLed), Master(75, 0, NoLed), None,
};

// The masters are interleaved here, so a row cannot be computed from code and index: row 20 is
// code 72 of master 3, between codes 72 and 71 of master 2. Code 23 occurs twice as two different
// keys, in row 3 with index 0 and in row 137 with no index, so a search needs the index as well as
// the code. The LEDs of codes 71, 72 and 73 rise by 8 per master; code 71 has 26 + 8 * n, which
// gives 74 for master 6.
std::array<ButtonMapDef, 140> const Zub4Mirrin::s_buttonMapTable = {
    Key(62, 22), Key(63, 20), Key(64, 24), Master(23, 0, NoLed), Key(67, 30), Key(69, 28), Master(70, 0, 32), Key(80, 26),
    Master(74, 1, 16), None, Master(73, 1, 38), None, Master(72, 1, 36), Master(71, 1, 34), Master(70, 1, 33), Key(78),
    Master(74, 2, 18), None, Master(73, 2, 46), Master(72, 2, 44), Master(72, 3, 52), Master(71, 2, 42), Master(70, 3, 49), Master(70, 2, 41),
    Master(74, 4, 10), Master(74, 3, 8), Master(73, 4, 62), Master(73, 3, 54), Master(72, 4, 60), Master(71, 3, 50), Master(71, 4, 58), Master(70, 4, 57),
    Master(74, 5, 12), None, Master(73, 5, 70), Master(72, 5, 68), Master(72, 6, 76), Master(71, 5, 66), Master(70, 6, 73), Master(70, 5, 65),
    Master(74, 7, 0), Master(74, 6, 14), Master(73, 7, 86), Master(73, 6, 78), Master(72, 7, 84), Master(71, 6, 74), Master(71, 7, 82), Master(70, 7, 81),
    Master(74, 8, 2), None, Master(73, 8, 94), Master(72, 8, 92), Master(72, 9, 100), Master(71, 8, 90), Master(70, 9, 97), Master(70, 8, 89),
    Master(74, 10, 6), Master(74, 9, 4), Master(73, 10, 110), Master(73, 9, 102), Master(72, 10, 108), Master(71, 9, 98), Master(71, 10, 106), Master(70, 10, 96),
    Key(25), Key(26), Key(31), Key(29), Key(32), Key(47), Key(48, 104), Key(45),
    Key(24), Key(68), Key(30), Key(33), Key(46), Key(44), Key(43), Key(138),
    Key(0), Key(1), Key(4), Key(7), Key(17), Key(41, 119), Key(37, 118), Key(139),
    Key(10), Key(2), Key(5), Key(8), Key(11), Key(42, 117), Key(38, 116), None,
    Key(18), Key(3), Key(6), Key(9), Key(12), Key(36, 115), Key(39, 114), Key(140),
    None, Key(16), Key(15), Key(14), Key(13), Key(35, 113), Key(40, 112), Key(141),
    Key(19), None, Key(152, 123), Key(149, 122), Key(146, 121), Key(143, 120), Key(49, 127), None,
    Key(22), Key(21), Key(153, 131), Key(150, 130), Key(147, 129), Key(144, 128), Key(50, 126), Key(54),
    Key(20), Key(154, 135), Key(151, 134), Key(148, 133), Key(145, 132), Key(51, 124), Key(52), Key(53),
    Key(28), Key(23), Key(34), None,
};

// Thirty masters with codes 74, 71 and 70 each; codes 72 and 73 do not occur. The rows of one
// master may lie far apart, as master 22's code 74 in row 16 and its code 70 in row 33. The LEDs
// are regular all the same: within masters 1 to 10, 11 to 20 and 21 to 30 each code's LED falls by
// 8 per master. Code 74 starts at 182 for master 1, so master 7 has 182 - 6 * 8 = 134. That helps
// to check a changed row.
std::array<ButtonMapDef, 121> const Zub4Fennick::s_buttonMapTable = {
    Key(82, 92), None, None, None, Key(81, 94), Key(79), Key(78), Master(70, 1, 179),
    Master(74, 21, 84), Master(71, 21, 82), Master(70, 21, 81), Master(74, 11, 86), Master(71, 11, 177), Master(70, 11, 176), Master(74, 1, 182), Master(71, 1, 180),
    Master(74, 22, 76), Master(71, 22, 74), Master(74, 12, 78), Master(71, 12, 169), Master(70, 12, 168), Master(74, 2, 174), Master(71, 2, 172), Master(70, 2, 171),
    Master(74, 23, 68), Master(70, 23, 65), Master(74, 13, 70), Master(71, 13, 161), Master(70, 13, 160), Master(74, 3, 166), Master(71, 3, 164), Master(70, 3, 163),
    Master(71, 23, 66), Master(70, 22, 73), None, None, None, None, None, None,
    Master(74, 24, 60), Master(70, 24, 57), Master(74, 14, 62), Master(71, 14, 153), Master(70, 14, 152), Master(74, 4, 158), Master(71, 4, 156), Master(70, 4, 155),
    Master(71, 24, 58), Master(70, 25, 49), Master(74, 16, 46), Master(71, 17, 129), None, None, None, None,
    Master(74, 25, 52), Master(71, 25, 50), Master(74, 15, 54), Master(71, 15, 145), Master(70, 15, 144), Master(74, 5, 150), Master(71, 5, 148), Master(70, 5, 147),
    Master(74, 26, 44), Master(71, 26, 42), Master(70, 26, 41), Master(71, 16, 137), Master(70, 16, 136), Master(74, 6, 142), Master(71, 6, 140), Master(70, 6, 139),
    Master(74, 27, 36), Master(71, 27, 34), Master(70, 27, 33), Master(74, 17, 38), Master(70, 17, 128), Master(74, 7, 134), Master(71, 7, 132), Master(70, 7, 131),
    Master(74, 28, 28), Master(71, 28, 26), Master(70, 28, 25), Master(74, 18, 30), Master(71, 18, 121), Master(74, 8, 126), Master(71, 8, 124), Master(70, 8, 123),
    None, None, None, None, Master(70, 18, 120), Master(74, 9, 118), Master(71, 10, 108), Master(70, 0, 101),
    Master(74, 29, 20), Master(71, 29, 18), Master(70, 29, 17), Master(74, 19, 22), Master(71, 19, 113), Master(70, 19, 112), Master(71, 9, 116), Master(70, 9, 115),
    Master(74, 30, 12), Master(71, 30, 10), Master(70, 30, 9), Master(74, 20, 14), Master(71, 20, 105), Master(70, 20, 104), Master(74, 10, 110), Master(70, 10, 107),
    Key(62, 0), Key(63, 2), Key(64, 4), Key(66), Key(65), Master(23, 0, NoLed), Key(67, 99), Key(69, 102),
    None,
};

// Rows 72 to 111 hold two masters per line, n and n + 5, from 5 and 10 down to 1 and 6. Code 74
// has LED 49 + 8 * n for masters 1 to 5 and 8 * n - 31 for masters 6 to 10; codes 72, 71 and 70
// lie 5, 3 and 2 above it. Code 71 of master 3 thus has 49 + 24 + 3 = 76.
std::array<ButtonMapDef, 124> const Zub4Quenby::s_buttonMapTable = {
    Key(25), Key(26), Key(31), Key(29), Key(32), Key(47), Key(48, 14), Key(45),
    Key(24), Key(68), Key(30), Key(33), Key(46), Key(44), Key(43), Key(138),
    Key(0), Key(1), Key(4), Key(7), Key(17), Key(41, 103), Key(37, 102), Key(139),
    Key(10), Key(2), Key(5), Key(8), Key(11), Key(42, 101), Key(38, 100), None,
    Key(18), Key(3), Key(6), Key(9), Key(12), Key(36, 99), Key(39, 98), Key(140),
    None, Key(16), Key(15), Key(14), Key(13), Key(35, 97), Key(40, 96), Key(141),
    Key(19), None, Key(152, 107), Key(149, 106), Key(146, 105), Key(143, 104), Key(49, 111), None,
    Key(22), Key(21), Key(153, 115), Key(150, 114), Key(147, 113), Key(144, 112), Key(50, 110), Key(54),
    Key(62, 6), Key(63, 4), Key(67, 2), Key(69, 0), Master(70, 0, 13), Key(80, 11), Key(78), None,
    Master(74, 5, 89), Master(72, 5, 94), Master(71, 5, 92), Master(70, 5, 91), Master(74, 10, 49), Master(72, 10, 54), Master(71, 10, 52), Master(70, 10, 51),
    Master(74, 4, 81), Master(72, 4, 86), Master(71, 4, 84), Master(70, 4, 83), Master(74, 9, 41), Master(72, 9, 46), Master(71, 9, 44), Master(70, 9, 43),
    Master(74, 3, 73), Master(72, 3, 78), Master(71, 3, 76), Master(70, 3, 75), Master(74, 8, 33), Master(72, 8, 38), Master(71, 8, 36), Master(70, 8, 35),
    Master(74, 2, 65), Master(72, 2, 70), Master(71, 2, 68), Master(70, 2, 67), Master(74, 7, 25), Master(72, 7, 30), Master(71, 7, 28), Master(70, 7, 27),
    Master(74, 1, 57), Master(72, 1, 62), Master(71, 1, 60), Master(70, 1, 59), Master(74, 6, 17), Master(72, 6, 22), Master(71, 6, 20), Master(70, 6, 19),
    Key(20), Key(154, 119), Key(151, 118), Key(148, 117), Key(145, 116), Key(51, 108), Key(52), Key(53),
    Key(23), Key(28), Key(34), None,
};

// Equal to Zub4Quenby's table except in rows 72 to 111, where masters 1 to 5 and 6 to 10 have
// changed places. The LED of each row stays the same and only the index differs: row 72 has LED 89
// in both tables, but is master 5 there and master 10 here. Nothing ties the tables together, so a
// change meant for both panels has to be made in both.
std::array<ButtonMapDef, 124> const Zub4Tobble::s_buttonMapTable = {
    Key(25), Key(26), Key(31), Key(29), Key(32), Key(47), Key(48, 14), Key(45),
    Key(24), Key(68), Key(30), Key(33), Key(46), Key(44), Key(43), Key(138),
    Key(0), Key(1), Key(4), Key(7), Key(17), Key(41, 103), Key(37, 102), Key(139),
    Key(10), Key(2), Key(5), Key(8), Key(11), Key(42, 101), Key(38, 100), None,
    Key(18), Key(3), Key(6), Key(9), Key(12), Key(36, 99), Key(39, 98), Key(140),
    None, Key(16), Key(15), Key(14), Key(13), Key(35, 97), Key(40, 96), Key(141),
    Key(19), None, Key(152, 107), Key(149, 106), Key(146, 105), Key(143, 104), Key(49, 111), None,
    Key(22), Key(21), Key(153, 115), Key(150, 114), Key(147, 113), Key(144, 112), Key(50, 110), Key(54),
    Key(62, 6), Key(63, 4), Key(67, 2), Key(69, 0), Master(70, 0, 13), Key(80, 11), Key(78), None,
    Master(74, 10, 89), Master(72, 10, 94), Master(71, 10, 92), Master(70, 10, 91), Master(74, 5, 49), Master(72, 5, 54), Master(71, 5, 52), Master(70, 5, 51),
    Master(74, 9, 81), Master(72, 9, 86), Master(71, 9, 84), Master(70, 9, 83), Master(74, 4, 41), Master(72, 4, 46), Master(71, 4, 44), Master(70, 4, 43),
    Master(74, 8, 73), Master(72, 8, 78), Master(71, 8, 76), Master(70, 8, 75), Master(74, 3, 33), Master(72, 3, 38), Master(71, 3, 36), Master(70, 3, 35),
    Master(74, 7, 65), Master(72, 7, 70), Master(71, 7, 68), Master(70, 7, 67), Master(74, 2, 25), Master(72, 2, 30), Master(71, 2, 28), Master(70, 2, 27),
    Master(74, 6, 57), Master(72, 6, 62), Master(71, 6, 60), Master(70, 6, 59), Master(74, 1, 17), Master(72, 1, 22), Master(71, 1, 20), Master(70, 1, 19),
    Key(20), Key(154, 119), Key(151, 118), Key(148, 117), Key(145, 116), Key(51, 108), Key(52), Key(53),
    Key(23), Key(28), Key(34), None,
};

// Rows 8 to 47 repeat rows 72 to 111 of Zub4Tobble's table with the same codes, indexes and LEDs,
// only 64 key numbers lower. The LED numbers therefore reach 94 although just 43 keys have an LED.
std::array<ButtonMapDef, 49> const Zub4Tamsel::s_buttonMapTable = {
    Key(23), Key(77, 4), Key(66), Key(65), Key(67, 13), Key(69, 11), Key(78), None,
    Master(74, 10, 89), Master(72, 10, 94), Master(71, 10, 92), Master(70, 10, 91), Master(74, 5, 49), Master(72, 5, 54), Master(71, 5, 52), Master(70, 5, 51),
    Master(74, 9, 81), Master(72, 9, 86), Master(71, 9, 84), Master(70, 9, 83), Master(74, 4, 41), Master(72, 4, 46), Master(71, 4, 44), Master(70, 4, 43),
    Master(74, 8, 73), Master(72, 8, 78), Master(71, 8, 76), Master(70, 8, 75), Master(74, 3, 33), Master(72, 3, 38), Master(71, 3, 36), Master(70, 3, 35),
    Master(74, 7, 65), Master(72, 7, 70), Master(71, 7, 68), Master(70, 7, 67), Master(74, 2, 25), Master(72, 2, 30), Master(71, 2, 28), Master(70, 2, 27),
    Master(74, 6, 57), Master(72, 6, 62), Master(71, 6, 60), Master(70, 6, 59), Master(74, 1, 17), Master(72, 1, 22), Master(71, 1, 20), Master(70, 1, 19),
    None,
};

// clang-format on
std::array<LedMapDef, 41> const Zub4BrannockProgrammer::s_ledMapTable = LedMapOf<41>(s_buttonMapTable);
// LED 58 gives code 74, index 1 and row 10. LED 72 stands in no button row, so its entry here
// holds no key, although Zub4BrannockPlayback::SetLed can send to it for key 77. The map reads the
// button table as it is initialised and is therefore defined after it.
std::array<LedMapDef, 113> const Zub4BrannockPlayback::s_ledMapTable = LedMapOf<113>(s_buttonMapTable);
// The size has to be at least the highest LED number plus two, one for LED 0 and one for the end
// row: 135 + 2 = 137. LedMapOf leaves out, without an error, any LED that does not fit.
std::array<LedMapDef, 137> const Zub4Mirrin::s_ledMapTable = LedMapOf<137>(s_buttonMapTable);
// The highest LED is 182, so entry 183 is a gap without a key and 184 is the end row. Keys with
// NoLed find no entry, as 255 lies beyond the map.
std::array<LedMapDef, 185> const Zub4Fennick::s_ledMapTable = LedMapOf<185>(s_buttonMapTable);
// LED 0 is a real LED here, that of key 69, which is why a key without an LED is marked with NoLed
// and not with zero.
std::array<LedMapDef, 121> const Zub4Quenby::s_ledMapTable = LedMapOf<121>(s_buttonMapTable);
// Gives the same rows as Zub4Quenby's map but other master indexes: LED 89 leads to row 72 in
// both, with index 10 here and 5 there.
std::array<LedMapDef, 121> const Zub4Tobble::s_ledMapTable = LedMapOf<121>(s_buttonMapTable);
// Many entries hold no key, LED 0 and LED 95 among them; entry 96 is the end row.
std::array<LedMapDef, 97> const Zub4Tamsel::s_ledMapTable = LedMapOf<97>(s_buttonMapTable);

} // namespace Hardware
