/*
 * Turns the bytes of one read into touch and button bar events. GetCallbackFunc hands out the
 * static TouchReader, which walks the buffer message by message and passes each event to the
 * callback in the ReaderContext. No state survives a call, so a message split over two reads is
 * not joined.
 */
#include "hardware/dravik/touch/TouchWidget.h"

namespace Hardware {

TouchWidget::TouchWidget() : Dravik(WidgetMapData()) {}

TouchWidget::TouchWidget(WidgetMapData const& node) : Dravik(node) {}

WidgetReaderFunction TouchWidget::GetCallbackFunc()
{
    return &TouchReader;
}

void TouchWidget::TouchReader(WidgetMapData const& node, void* context, void* data, unsigned long size)
{
    auto const* reader = static_cast<ReaderContext const*>(context);
    if (!data || !reader || !reader->m_readback)
        return;
    auto const* bytes = static_cast<std::uint8_t const*>(data);
    unsigned long at = 0;
    // Each branch advances by no more than the bytes known to remain, so at never passes size and
    // the unsigned difference cannot wrap.
    while (size - at > 2) {
        std::uint8_t const type = bytes[at];
        if (type == 'B') {
            ButtonBarEvent event;
            std::uint8_t const flags = bytes[at + 1];
            event.m_button = bytes[at + 2];
            event.m_bit3 = (flags & 0x08) != 0;
            // This bit is read inverted: flags 0x09 give true here, 0x20 gives false.
            event.m_notBit5 = (flags & 0x20) == 0;
            event.m_bit0 = (flags & 0x01) != 0;
            reader->m_readback(node, reader->m_target, &event);
            at += 3;
        } else if (type == 'L' || type == 'R' || type == 'l' || type == 'r') {
            if (size - at < 5)
                return;
            TouchEvent event;
            event.m_touching = type == 'L' || type == 'R';
            event.m_primary = type == 'L' || type == 'l' ? 1 : 0;
            // A release keeps 0,0 whatever coordinate bytes it carries.
            if (event.m_touching) {
                event.m_x = static_cast<std::int16_t>(bytes[at + 1] | (bytes[at + 2] << 8));
                event.m_y = static_cast<std::int16_t>(bytes[at + 3] | (bytes[at + 4] << 8));
            }
            reader->m_readback(node, reader->m_target, &event);
            at += 5;
        } else {
            at += 1;
        }
    }
}

} // namespace Hardware
