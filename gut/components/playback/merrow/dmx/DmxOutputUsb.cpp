#include "playback/merrow/dmx/DmxOutputUsb.h"

#include "playback/merrow/engine_clock.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "system/os/oslock.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <cstring>

namespace pb::Dmx {

namespace {

std::unique_ptr<PhysicalEngine> MakeUsbOutput(std::uint32_t nodeId, PhysicalDevice::Id const& id, Buffer& buffer)
{
    return std::make_unique<OutputUsb>(nodeId, id, buffer);
}

[[maybe_unused]] bool const g_usbRegistered = [] {
    SetOutputMaker(PhysicalDevice::DmxUsbInternal, &MakeUsbOutput);
    SetOutputMaker(PhysicalDevice::DmxUsbExternal, &MakeUsbOutput);
    return true;
}();

void const* const dmx_class = &Hardware::GUID_DEVINTERFACE_QVXUMDMXD;

// The same interface: the port apart.
bool SameDevice(PhysicalDevice::Id const& a, PhysicalDevice::Id const& b)
{
    return a.GetType() == b.GetType() && a.GetVendorId() == b.GetVendorId() && a.GetProductId() == b.GetProductId() &&
           a.GetSerialNumber() == b.GetSerialNumber();
}

Comm::ConstObjectRef<Lumadex::LogicalNode> FindBox(std::uint32_t nodeId)
{
    qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
    if (!nodes)
        return Comm::ConstObjectRef<Lumadex::LogicalNode>();
    return Comm::ConstObjectRef<Lumadex::LogicalNode>(nodes->GetObject(nodeId, throw_off));
}

} // namespace

std::map<Hardware::WidgetMapData, OutputUsb::WidgetRef> OutputUsb::M_widgetMap;
Os::CriticalSection OutputUsb::M_widgetMapLock;

Os::Log::Context const& UsbOutputLogContext()
{
    static Os::Log::Context const context("Usb", OutputLogContext(), Os::Log::AllButDebug);
    return context;
}

OutputUsb::OutputUsb(std::uint32_t nodeId, PhysicalDevice::Id const& id, Buffer& buffer)
    : PhysicalEngine(nodeId, id, buffer)
{
    StopTransmit();
    Hardware::WidgetManager::RegisterClassCallback(dmx_class, &WidgetCallback, this);
    FindWidget();
}

OutputUsb::~OutputUsb()
{
    // First, so that no add callback maps the widget again behind the release.
    Hardware::WidgetManager::RemoveClassCallback(dmx_class, &WidgetCallback, this);
    DestroyWidget();
}

bool OutputUsb::HasWidget() const
{
    Os::Key const hold(m_lock);
    return static_cast<bool>(m_widget);
}

OutputUsb::WidgetRef OutputUsb::GetWidget() const
{
    Os::Key const hold(m_lock);
    return m_widget;
}

std::size_t OutputUsb::MappedWidgetCount()
{
    Os::Key const hold(M_widgetMapLock);
    return M_widgetMap.size();
}

void OutputUsb::Refresh()
{
    m_length = std::min<std::uint32_t>(m_buffer.UsedLength(), Buffer::ChannelCount);
    for (std::uint32_t i = 0; i < m_length; ++i)
        m_data[i] = m_buffer.OutputLevel(i);
}

void OutputUsb::StopTransmit()
{
    std::memset(m_data, 0, sizeof m_data);
    m_length = 0;
    m_transmitting = false;
}

void OutputUsb::Transmit()
{
    // The reference is taken under the lock and held for the write, so a
    // device removed meanwhile stays valid until the write returns.
    WidgetRef const widget = GetWidget();
    if (!widget) {
        m_transmitting = false;
        return;
    }
    {
        Os::Key const device(widget->DeviceLock());
        m_transmitting = widget->WritePort(m_id.GetIndex(), m_data, m_length);
    }
    if (m_transmitting) {
        m_writeFailing = false;
        return;
    }
    Os::TimeMs const now = EngineLocalMs();
    if (!m_writeFailing || static_cast<std::uint32_t>(now - m_lastWriteError) >= WriteErrorPeriod) {
        OS_LOG(UsbOutputLogContext(), Os::Log::Error, "DMX widget write failure");
        m_lastWriteError = now;
    }
    m_writeFailing = true;
}

bool OutputUsb::FindWidget()
{
    Os::Key const hold(m_lock);
    if (m_widget)
        return true;
    for (Hardware::WidgetMapData const& node : Hardware::WidgetManager::GetClassMapData(dmx_class))
        if (CreateWidget(node))
            return true;
    OS_LOG(UsbOutputLogContext(), Os::Log::Warning, "Cannot locate device for ID " << m_id);
    return false;
}

bool OutputUsb::CreateWidget(Hardware::WidgetMapData const& node)
{
    Os::Key const hold(m_lock);
    if (m_widget)
        return true;
    {
        Hardware::DmxWidget probe(node);
        if (probe.GetVendorId() != m_id.GetVendorId() || probe.GetProductId() != m_id.GetProductId() ||
            probe.SerialNumber() != m_id.GetSerialNumber())
            return false;
    }
    m_widget = MapWidget(node);
    {
        Os::Key const device(m_widget->DeviceLock());
        m_widget->SetMode(m_id.GetIndex(), Hardware::DmxWidget::ModeDmx);
    }
    SetTriggerIndex();
    SetSpaceTime();
    return true;
}

void OutputUsb::DestroyWidget(Hardware::WidgetMapData const& node)
{
    Os::Key const hold(m_lock);
    if (!m_widget || !(m_widget->GetMapData() == node))
        return;
    UnmapWidget(m_widget);
    m_widget = nullptr;
}

void OutputUsb::DestroyWidget()
{
    Os::Key const hold(m_lock);
    if (m_widget)
        DestroyWidget(Hardware::WidgetMapData(m_widget->GetMapData()));
}

void OutputUsb::SetTriggerIndex()
{
    Os::Key const hold(m_lock);
    if (!m_widget)
        return;
    Comm::ConstObjectRef<Lumadex::LogicalNode> const node = FindBox(m_nodeId);
    auto const* box = dynamic_cast<Lumadex::OutputBox const*>(node.get());
    if (!box) {
        OS_LOG(UsbOutputLogContext(), Os::Log::Error, "LogicalNode ID " << m_nodeId << " unavailable ");
        DestroyWidget();
        return;
    }
    Lumadex::DeviceIdMap const& map = box->GetDeviceIdMap();
    std::uint32_t trigger = 0xFFFF;
    for (VirtualDevice::Id const& universe : map.GetVirtualIdList(VirtualDevice::DMX))
        for (PhysicalDevice::Id const& device : map.GetPhysicalIdList(universe))
            if (SameDevice(device, m_id))
                trigger = device.GetIndex();
    if (trigger == 0xFFFF) {
        OS_LOG(UsbOutputLogContext(), Os::Log::Debug, "No valid trigger index found for widget mapped to ID " << m_id);
        return;
    }
    OS_LOG(UsbOutputLogContext(), Os::Log::Debug,
           "Setting trigger index of widget mapped to " << m_id << " to " << trigger);
    Os::Key const device(m_widget->DeviceLock());
    m_widget->SetTriggerPort(static_cast<unsigned short>(trigger));
}

void OutputUsb::SetSpaceTime()
{
    Os::Key const hold(m_lock);
    if (!m_widget)
        return;
    Comm::ConstObjectRef<Lumadex::LogicalNode> const node = FindBox(m_nodeId);
    auto const* box = dynamic_cast<Lumadex::OutputBox const*>(node.get());
    if (!box)
        return;
    Hardware::DmxWidget::DMXTiming timing;
    timing.m_bytes[0] = timing.m_bytes[1] = timing.m_bytes[2] = 0xFF;
    timing.m_bytes[3] = static_cast<std::uint8_t>(box->GetSpaceTime());
    Os::Key const device(m_widget->DeviceLock());
    m_widget->SetTiming(timing);
}

void OutputUsb::WidgetCallback(Hardware::WidgetMapData const& node, Hardware::WidgetEvent event, void* output)
{
    auto* const self = static_cast<OutputUsb*>(output);
    if (event == Hardware::WidgetAdded)
        self->CreateWidget(node);
    else if (event == Hardware::WidgetRemoved)
        self->DestroyWidget(node);
}

OutputUsb::WidgetRef OutputUsb::MapWidget(Hardware::WidgetMapData const& node)
{
    Os::Key const hold(M_widgetMapLock);
    auto found = M_widgetMap.find(node);
    if (found == M_widgetMap.end())
        found = M_widgetMap.emplace(node, WidgetRef(new Widget(node))).first;
    ++found->second->m_users;
    return found->second;
}

void OutputUsb::UnmapWidget(WidgetRef const& widget)
{
    // Tested and erased under one hold: another output's map or unmap
    // between the two would otherwise be lost.
    Os::Key const hold(M_widgetMapLock);
    if (widget->m_users > 0 && --widget->m_users > 0)
        return;
    for (auto i = M_widgetMap.begin(); i != M_widgetMap.end(); ++i)
        if (i->second.get() == widget.get()) {
            M_widgetMap.erase(i);
            return;
        }
}

} // namespace pb::Dmx
