#include "hardware/hardware/timecode/timecode_device_ltc.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/ltc/LtcWidget.h"
#include "hardware/hardware/timecode/timecode_log.h"
#include "system/qorlib/globals.h"

#include <limits>

namespace Hardware::Timecode {

DeviceLtc::DeviceLtc(QObject* parent)
    : Device(TimecodeTypeLtc, parent), m_signaller(new WidgetSignaller(&LtcWidget::LtcReader, this))
{
    m_signaller->SetAutoReadRegister(true);
}

DeviceLtc::~DeviceLtc()
{
    Disable();
}

bool DeviceLtc::Enable()
{
    if (m_enabled)
        return true;
    OS_LOG(LtcTimecodeLogContext(), Os::Log::Debug, "Enabling LTC timecode device");
    m_enabled = true;
    Verify(connect(m_signaller, &WidgetSignaller::widgetAdded, this, &DeviceLtc::processAdd, Qt::DirectConnection));
    Verify(connect(m_signaller, &WidgetSignaller::widgetRemoved, this, &DeviceLtc::processRemove,
                   Qt::DirectConnection));
    Verify(connect(m_signaller, &WidgetSignaller::widgetRead, this, &DeviceLtc::processTimecode,
                   Qt::DirectConnection));
    if (!m_signaller->RegisterWidgetClass(&GUID_DEVINTERFACE_QVXUMLTCD)) {
        Disable();
        return false;
    }
    return true;
}

bool DeviceLtc::Disable()
{
    if (!m_enabled)
        return true;
    OS_LOG(LtcTimecodeLogContext(), Os::Log::Debug, "Disabling LTC timecode input");
    m_enabled = false;
    disconnect(m_signaller, nullptr, this, nullptr);
    // Unregistering takes every interface off as removed, which removes this
    // source's reader from each: a node's reader thread stops, waited for,
    // once no other consumer reads the node, and the manager keeps the node
    // open. Stopping the thread outright would end other consumers' reads.
    return m_signaller->UnregisterWidgetClass(&GUID_DEVINTERFACE_QVXUMLTCD);
}

bool DeviceLtc::IsActive() const
{
    return m_signaller->GetActiveWidgetCount() > 0;
}

WidgetMapData DeviceLtc::GetWidget(unsigned int index) const
{
    if (index > static_cast<unsigned int>(std::numeric_limits<int>::max()))
        return {};
    return m_signaller->GetWidget(static_cast<int>(index));
}

// An interface pulled out while Enable lists those present can be told of
// before it is listed or after it is taken off: it is no sub-device then,
// and the unplug must not stop the program.
void DeviceLtc::processAdd(WidgetMapData const& node)
{
    int const index = m_signaller->GetWidgetIndex(node);
    if (index == -1) {
        OS_LOG(LtcTimecodeLogContext(), Os::Log::Warning, "Added interface not listed: " << node.GetPath().c_str());
        return;
    }
    emitDeviceAdded({this, static_cast<std::uint32_t>(index)});
}

void DeviceLtc::processRemove(WidgetMapData const& node)
{
    int const index = m_signaller->GetWidgetIndex(node);
    if (index == -1) {
        OS_LOG(LtcTimecodeLogContext(), Os::Log::Warning, "Removed interface not listed: " << node.GetPath().c_str());
        return;
    }
    emitDeviceRemoved({this, static_cast<std::uint32_t>(index)});
}

void DeviceLtc::processTimecode(WidgetSignaller::Event const& event)
{
    auto const* report = dynamic_cast<LtcWidget::TimecodeEvent const*>(event.m_pEvent);
    if (!report || !event.m_pMapData)
        return;
    // A node is read only while it is listed: its reader is removed, and
    // waited for, before the node is taken off.
    int const index = m_signaller->GetWidgetIndex(*event.m_pMapData);
    Trap( index == -1 );
    Frame const frame(report->m_hours, report->m_minutes, report->m_seconds, report->m_frames, report->m_dropFrame);
    emitFrameRead({this, static_cast<std::uint32_t>(index)}, frame);
}

} // namespace Hardware::Timecode
