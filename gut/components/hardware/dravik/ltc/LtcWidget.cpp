/*
 * Sends the link lights to the timecode interface and decodes its reports into timecode events.
 * LtcReader is static and delivers through the context it is given; GetCallbackFunc hands it out.
 */
#include "hardware/dravik/ltc/LtcWidget.h"

#include "hardware/dravik/device/DravikLog.h"

namespace Hardware {

namespace {

Os::Log::Context const& LtcLogContext()
{
    static Os::Log::Context context("Ltc", DravikLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace

LtcWidget::LtcWidget() : Dravik(WidgetMapData()) {}

LtcWidget::LtcWidget(WidgetMapData const& node) : Dravik(node) {}

std::uint16_t LtcWidget::GetProductId()
{
    return ProductId;
}

bool LtcWidget::SetLinkLights(bool first, bool second, bool third, bool fourth)
{
    // Each bool converts to exactly 1 or 0, one byte per light.
    std::uint8_t record[LtcRequest::LinkLightsSize] = {first, second, third, fourth};
    return WidgetIoControl(LtcRequest::SetLinkLights, record, sizeof record, nullptr, 0, nullptr);
}

void LtcWidget::LtcReader(WidgetMapData const& node, void* context, void* data, unsigned long size)
{
    auto const* reader = static_cast<ReaderContext const*>(context);
    if (size == 0 || !data || !reader || !reader->m_readback) {
        OS_LOG(LtcLogContext(), Os::Log::Warning,
               "Unexpected reader data, bufferSize " << static_cast<unsigned int>(size));
        return;
    }
    auto const* report = static_cast<std::uint8_t const*>(data);
    // The size is tested before the fields are read. Longer reports are accepted and their extra
    // bytes ignored; anything else is skipped without a log entry.
    if (size < TimecodeReportSize || report[0] != TimecodeReportTag)
        return;
    TimecodeEvent event;
    event.m_hours = report[1];
    event.m_minutes = report[2];
    event.m_seconds = report[3];
    event.m_frames = report[4];
    event.m_dropFrame = report[5] != 0;
    // The event is a local object, valid only during this call. Its m_first and m_second keep
    // their defaults, -1 and 0.
    reader->m_readback(node, reader->m_target, &event);
}

WidgetReaderFunction LtcWidget::GetCallbackFunc()
{
    return &LtcReader;
}

} // namespace Hardware
