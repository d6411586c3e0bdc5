#include "programs/rx5k/leds/ObBeaconListener.h"

#include "hardware/dravik/device/Dravik.h"
#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "pellin/application/GutPegApplication.h"
#include "pellin/peg/PegMessageQueue.h"
#include "system/os/osplatform.h"

namespace {

// The first present interface of the class with the id's vendor, product
// and serial number flashes its beacon.
void BeaconOf(void const* classKey, PhysicalDevice::Id const& id)
{
    for (Hardware::WidgetMapData const& node : Hardware::WidgetManager::GetClassMapData(classKey)) {
        Hardware::Dravik device(node);
        if (device.GetVendorId() == id.GetVendorId() && device.GetProductId() == id.GetProductId() &&
            device.SerialNumber() == id.GetSerialNumber()) {
            device.Beacon();
            return;
        }
    }
}

} // namespace

void ObBeaconListener::OnBeacon(PhysicalDevice::Id const& id)
{
    switch (id.GetType()) {
    case PhysicalDevice::DmxEmbedded:
    case PhysicalDevice::DmxUsbInternal: {
        // The backlight handler lives on the panel's run thread: the flash
        // travels there as its panel message.
        GutPegApplication* const application = GutPegApplication::Get();
        if (Os::Platform().IsConsole() || !application || !PegThing::mpMessageQueue)
            return;
        PegMessage msg;
        msg.wType = GutPegApplication::FlashBacklight;
        msg.pTarget = application;
        msg.lData = FlashRate;
        msg.lUserData = FlashCount;
        PegThing::mpMessageQueue->Push(msg);
        return;
    }
    case PhysicalDevice::DmxUsbExternal:
        BeaconOf(&Hardware::GUID_DEVINTERFACE_QVXUMDMXD, id);
        return;
    case PhysicalDevice::TimecodeLtcUsbExternal:
        BeaconOf(&Hardware::GUID_DEVINTERFACE_QVXUMLTCD, id);
        return;
    default:
        return;
    }
}
