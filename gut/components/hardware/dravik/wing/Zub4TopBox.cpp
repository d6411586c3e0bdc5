/*
 * Maps the top box's keys and wheels to console codes and decodes its reports. The key table is
 * computed from the 8 by 8 key grid, and lookups outside a table give a fixed "none" code. The
 * reader handles only key and wheel messages and builds this class's own events, which are not
 * wing events, so a receiver has to test for these types.
 */
#include "hardware/dravik/wing/Zub4TopBox.h"

#include "hardware/dravik/wing/UmWing.h"

namespace Hardware {

namespace {

// Three 4 by 4 blocks of the grid carry keys, each numbered in its own direction; together they
// cover codes 88 to 135 once each. Key 9 (row 1, column 1) is 132 + 1 - 4 = 129, key 35 (row 4,
// column 3) is 107 + 12 = 119, and key 63 (row 7, column 7) is 100 + 3 - 12 = 91. The fourth
// block, rows 0 to 3 with columns 4 to 7, keeps NoKeyCode.
constexpr std::array<std::uint16_t, 64> TopBoxKeys()
{
    std::array<std::uint16_t, 64> keys{};
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            int code = NoKeyCode;
            if (r < 4 && c < 4)
                code = 132 + r - 4 * c;
            else if (r >= 4 && c < 4)
                code = 107 - (r - 4) + 4 * c;
            else if (r >= 4)
                code = 100 + (r - 4) - 4 * (c - 4);
            keys[8 * r + c] = static_cast<std::uint16_t>(code);
        }
    return keys;
}

} // namespace

std::array<std::uint16_t, 64> const Zub4TopBox::s_buttonMapTable = TopBoxKeys();
std::array<std::uint16_t, 3> const Zub4TopBox::s_encoderMapTable = {12, 13, 14};

Zub4TopBox::Zub4TopBox() : Dravik(WidgetMapData()) {}

Zub4TopBox::Zub4TopBox(WidgetMapData const& node) : Dravik(node) {}

WidgetReaderFunction Zub4TopBox::GetCallbackFunc()
{
    return &Zub4TopBoxReader;
}

std::uint16_t Zub4TopBox::GetKey(int n)
{
    return n >= 0 && n < 64 ? s_buttonMapTable[static_cast<std::size_t>(n)] : NoKeyCode;
}

std::uint16_t Zub4TopBox::GetWheel(int n)
{
    return n >= 0 && n < 3 ? s_encoderMapTable[static_cast<std::size_t>(n)] : 15;
}

void Zub4TopBox::Zub4TopBoxReader(WidgetMapData const& node, void* context, void* data, unsigned long size)
{
    auto const* reader = static_cast<ReaderContext const*>(context);
    if (!data || !reader || !reader->m_readback)
        return;
    auto const* bytes = static_cast<std::uint8_t const*>(data);
    unsigned long at = 0;
    // Fewer than three remaining bytes end the walk and are dropped. Bytes of any other type are
    // stepped over one at a time, without a log entry.
    while (size - at > 2) {
        std::uint8_t const b1 = bytes[at + 1];
        std::uint8_t const b2 = bytes[at + 2];
        if (bytes[at] == 'B') {
            ButtonEvent event(((b1 & 0x7F) << 8) | b2, (b1 & 0x80) ? 1 : 0);
            reader->m_readback(node, reader->m_target, &event);
            at += 3;
        } else if (bytes[at] == 'E') {
            EncoderEvent event(b1, static_cast<std::int8_t>(b2));
            reader->m_readback(node, reader->m_target, &event);
            at += 3;
        } else {
            at += 1;
        }
    }
}

} // namespace Hardware
