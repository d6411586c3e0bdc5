/*
 * Sends the front panel's contrast, greyscale and backlight as fixed-size records, and turns the
 * bytes read from the node into button events. The setters return nothing, so a failed request
 * shows only in the log. The reader is a static function handed out by GetCallbackFunc; it has no
 * widget and reaches its receiver through the context alone.
 */
#include "hardware/dravik/frontpanel/Rx5Widget.h"

#include "hardware/dravik/device/DravikLog.h"

#include <algorithm>

namespace Hardware {

namespace {

Os::Log::Context const& Rx5LogContext()
{
    static Os::Log::Context context("Rx5", DravikLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace

Rx5Widget::Rx5Widget() : Dravik(WidgetMapData()) {}

Rx5Widget::Rx5Widget(WidgetMapData const& node) : Dravik(node) {}

WidgetReaderFunction Rx5Widget::GetCallbackFunc()
{
    return &Rx5Reader;
}

void Rx5Widget::SetContrast(unsigned char contrast)
{
    unsigned char record[1] = {std::min(contrast, Rx5Request::MaxContrast)};
    if (!WidgetIoControl(Rx5Request::Contrast, record, sizeof record, nullptr, 0, nullptr))
        OS_LOG(Rx5LogContext(), Os::Log::Warning, "RX5k set contrast failure");
}

void Rx5Widget::SetGreyscale(_QVXRX5_GREYSCALE greyscale)
{
    if (!WidgetIoControl(Rx5Request::Greyscale, greyscale.m_levels, sizeof greyscale.m_levels, nullptr, 0, nullptr))
        OS_LOG(Rx5LogContext(), Os::Log::Warning, "RX5k set greyscale failure");
}

void Rx5Widget::SetBacklight(bool on)
{
    // Written byte by byte with the low byte first, so the 32-bit value for on goes out as 1, 0,
    // 0, 0 whatever the host's byte order.
    std::uint8_t record[4] = {static_cast<std::uint8_t>(on ? 1 : 0), 0, 0, 0};
    if (!WidgetIoControl(Rx5Request::Backlight, record, sizeof record, nullptr, 0, nullptr))
        OS_LOG(Rx5LogContext(), Os::Log::Warning, "RX5k set backlight failure");
}

void Rx5Widget::Rx5Reader(WidgetMapData const& node, void* context, void* data, unsigned long size)
{
    auto const* reader = static_cast<ReaderContext const*>(context);
    if (size == 0 || !data || !reader || !reader->m_readback) {
        OS_LOG(Rx5LogContext(), Os::Log::Warning,
               "Unexpected reader data, bufferSize " << static_cast<unsigned int>(size));
        return;
    }
    auto const* bytes = static_cast<std::uint8_t const*>(data);
    unsigned long at = 0;
    // at never passes size, so the unsigned difference cannot wrap. A single byte left at the end
    // is dropped without a log entry and is not kept for the next read.
    while (size - at >= 2) {
        std::uint8_t const type = bytes[at];
        if (type != 'P' && type != 'R') {
            OS_LOG(Rx5LogContext(), Os::Log::Warning, "Unexpected data");
            // Moves on by one byte only, to find the next message start: 00 50 4C logs once and
            // then gives a press of button 0.
            at += 1;
            continue;
        }
        std::uint8_t const key = bytes[at + 1];
        // Any key other than 'L' or 'M' counts as button 2.
        ButtonEvent event(key == 'L' ? 0 : key == 'M' ? 1 : 2, type == 'P' ? 1 : 0);
        // The event lives on the stack, so the receiver must not keep the pointer after the
        // callback returns.
        reader->m_readback(node, reader->m_target, &event);
        at += 2;
    }
}

} // namespace Hardware
