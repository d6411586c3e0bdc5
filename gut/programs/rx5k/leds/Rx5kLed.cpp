#include "programs/rx5k/leds/Rx5kLed.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/dmx/DmxWidget.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "programs/rx5k/services/EngineServices.h"
#include "system/application/gutapplication.h"
#include "system/net/artnet/artnet_adapter.h"
#include "system/os/osplatform.h"

namespace {

using Hardware::DmxWidget;

constexpr std::uint16_t LedProductA = 26;
constexpr std::uint16_t LedProductB = 29;

bool CarriesLeds(std::uint16_t product)
{
    return product == LedProductA || product == LedProductB;
}

std::set<Hardware::WidgetMapData> DmxInterfaces()
{
    return Hardware::WidgetManager::GetClassMapData(&Hardware::GUID_DEVINTERFACE_QVXUMDMXD);
}

void AllOff(std::set<Hardware::WidgetMapData> const& interfaces)
{
    for (Hardware::WidgetMapData const& node : interfaces) {
        DmxWidget widget(node);
        for (DmxWidget::Led led : {DmxWidget::Led0, DmxWidget::Led1, DmxWidget::Led2, DmxWidget::Led3})
            widget.SetLed(led, DmxWidget::LedOff);
    }
}

Lumadex::DeviceIdMap OwnDeviceIdMap()
{
    if (qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray()) {
        Comm::ConstObjectRef<Lumadex::OutputBox> const box(array->GetMyNode());
        if (box)
            return box->GetDeviceIdMap();
    }
    return Lumadex::DeviceIdMap();
}

} // namespace

void Rx5kLed::Start()
{
    if (!Os::Platform().AreStatusLedsSupported())
        return;
    AllOff(DmxInterfaces());
    m_timerId = GutApplication::Get()->StartTimer(RefreshMs, *this);
}

void Rx5kLed::Stop()
{
    if (!Os::Platform().AreStatusLedsSupported())
        return;
    AllOff(DmxInterfaces());
    GutApplication::Get()->KillTimer(m_timerId);
    m_timerId = 0;
}

Rx5kLed::States Rx5kLed::Compute(std::set<Hardware::WidgetMapData> const& interfaces)
{
    Lumadex::DeviceIdMap const map = OwnDeviceIdMap();
    bool usbPresent = false;
    bool mapped = false;
    bool foreign = false;
    for (Hardware::WidgetMapData const& node : interfaces) {
        DmxWidget widget(node);
        std::uint16_t const product = widget.GetProductId();
        if (product == 2 || product == 17 || product == LedProductA) {
            usbPresent = true;
            for (std::uint16_t port = 0; !mapped && port < widget.GetNumberPorts(); ++port)
                mapped = map.IsMapped(PhysicalDevice::Id(PhysicalDevice::DmxUsbExternal, widget.GetVendorId(), product,
                                                         widget.SerialNumber(), port));
        } else if (product != LedProductB) {
            foreign = true;
        }
    }
    States states;
    states.usb = foreign ? 3 : mapped ? 1 : usbPresent ? 2 : 0;
    if (IsArtNetOutputRunning() || IsAcnOutputRunning())
        states.network = ArtNet::Adapter::Get().GetState() == Os::NetworkAdapter::State::Active ? 1 : 3;
    Gut::RunState const run = GutApplication::Get() ? GutApplication::Get()->GetRunState() : Gut::Offline;
    states.run = run == Gut::ShowLoad ? 2 : run == Gut::Running ? 1 : 0;
    return states;
}

void Rx5kLed::Refresh()
{
    std::set<Hardware::WidgetMapData> const interfaces = DmxInterfaces();
    States const states = Compute(interfaces);
    for (Hardware::WidgetMapData const& node : interfaces) {
        DmxWidget widget(node);
        if (!CarriesLeds(widget.GetProductId()))
            continue;
        widget.SetLed(DmxWidget::Led2, static_cast<DmxWidget::LedState>(states.usb));
        widget.SetLed(DmxWidget::Led1, static_cast<DmxWidget::LedState>(states.network));
        widget.SetLed(DmxWidget::Led0, static_cast<DmxWidget::LedState>(states.run));
    }
}

bool Rx5kLed::HandleMessage(Gut::Message const& message)
{
    if (message.GetMID() != Gut::MID_TIMER_EVENT || message.GetData1() != m_timerId)
        return false;
    Refresh();
    return true;
}
