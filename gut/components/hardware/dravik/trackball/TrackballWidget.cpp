/*
 * Decodes movement and key messages from the trackball node and sends the ring scale and mode
 * requests to the driver. TrackballReader, handed out by GetCallbackFunc, works on one buffer at a
 * time and reports through the ReaderContext it is given. Key lookups go to TrackballMaps, built
 * from the two static tables, while SetLed and GetLedIndex have fixed answers.
 */
#include "hardware/dravik/trackball/TrackballWidget.h"

#include "hardware/dravik/wing/MappedWing.h"

namespace Hardware {

using namespace MapRows;

std::array<ButtonMapDef, 5> const TrackballWidget::s_buttonMapTable = {Key(58), Key(57), Key(55), Key(56), None};
std::array<LedMapDef, 1> const TrackballWidget::s_ledMapTable = {LedMapDef{}};

namespace {
// constinit demands constant initialization, so the maps are ready before any constructor runs at
// start-up.
constinit WingMaps const TrackballMaps(TrackballWidget::s_buttonMapTable, TrackballWidget::s_ledMapTable);
} // namespace

TrackballWidget::TrackballWidget() : UmWing(WidgetMapData()) {}

TrackballWidget::TrackballWidget(WidgetMapData const& node) : UmWing(node) {}

WidgetReaderFunction TrackballWidget::GetCallbackFunc()
{
    return &TrackballReader;
}

ButtonMapDef const& TrackballWidget::GetButtonMapDef(unsigned short key)
{
    return TrackballMaps.Button(key);
}

LedMapDef const& TrackballWidget::GetLedMapDef(unsigned short led)
{
    return TrackballMaps.Led(led);
}

bool TrackballWidget::SetLed(unsigned short, unsigned short, LedState)
{
    return false; // no LEDs
}

int TrackballWidget::GetButtonIndex(unsigned short code, unsigned short index)
{
    return TrackballMaps.ButtonIndex(code, index);
}

int TrackballWidget::GetLedIndex(unsigned short, unsigned short)
{
    return -1;
}

std::optional<unsigned char> TrackballWidget::GetRingScale()
{
    unsigned char scale = 0;
    // The zero byte goes out as input and the answer overwrites it; a failed request yields no
    // value instead of that 0.
    if (!WidgetIoControl(TrackballRequest::RingScale, &scale, sizeof scale, &scale, sizeof scale, nullptr))
        return std::nullopt;
    return scale;
}

bool TrackballWidget::SetRingScale(unsigned char scale)
{
    return WidgetIoControl(TrackballRequest::RingScale, &scale, sizeof scale, &scale, sizeof scale, nullptr);
}

bool TrackballWidget::SetMode(TrackballMode mode)
{
    std::uint32_t const value = mode;
    // Shifts fix the byte order on any host: 0x82 goes out as 82 00 00 00.
    std::uint8_t record[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                              static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return WidgetIoControl(TrackballRequest::Mode, record, sizeof record, nullptr, 0, nullptr);
}

void TrackballWidget::TrackballReader(WidgetMapData const& node, void* context, void* data, unsigned long size)
{
    auto const* reader = static_cast<ReaderContext const*>(context);
    if (!data || !reader || !reader->m_readback)
        return;
    auto const* bytes = static_cast<std::uint8_t const*>(data);
    unsigned long at = 0;
    while (size - at >= 3) {
        std::uint8_t const type = bytes[at];
        // The loop condition guarantees both bytes, so this can be read before the type is known;
        // 0xFE 0xFF becomes -2.
        auto const movement = static_cast<std::int16_t>(bytes[at + 1] | (bytes[at + 2] << 8));
        int const axis = type == 'X' ? 0 : type == 'Y' ? 1 : type == 'R' ? 2 : -1;
        if (type == 'B') {
            ButtonEvent event(bytes[at + 1], bytes[at + 2]);
            reader->m_readback(node, reader->m_target, &event);
        } else if (axis >= 0) {
            TrackballEvent event(axis, movement);
            reader->m_readback(node, reader->m_target, &event);
        } else {
            // An unknown type skips one byte, not three, so that a message right after a stray
            // byte is still found.
            at += 1;
            continue;
        }
        at += 3;
    }
}

} // namespace Hardware
