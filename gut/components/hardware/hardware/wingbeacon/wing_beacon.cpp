/*
 * Makes the hardware named by a wing id flash so that a user can find it. The id is split into a
 * family and a serial: most families handled here walk the open nodes of one device class and
 * flash those with a matching serial, while the console families ignore the serial and flash the
 * panels that belong to the machine's product type.
 */
#include "hardware/hardware/wingbeacon/wing_beacon.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "hardware/dravik/wing/ClassicWings.h"
#include "hardware/dravik/wing/ExpansionWing.h"
#include "hardware/dravik/wing/NewerPanels.h"
#include "system/os/osplatform.h"

namespace Hardware {

namespace {

// Every open node of the class as a device of the family, in the manager's order.
template <class Device, class Action>
void ForEach(void const* classKey, Action const& action)
{
    for (WidgetMapData const& node : WidgetManager::GetClassMapData(classKey)) {
        // The device object lasts for one call of the action, which must not keep a reference to
        // it.
        Device device(node);
        action(device);
    }
}

// Flashes every device of the class whose serial number's low 16 bits are
// the id's; the walk goes on past a match.
template <class Device>
void BeaconSerial(void const* classKey, std::uint32_t serial)
{
    ForEach<Device>(classKey, [serial](Device& device) {
        if ((device.SerialNumber() & 0xFFFFu) == serial)
            device.Beacon();
    });
}

// Matches as BeaconSerial does, but for families that can flash chosen sections instead of the
// whole device.
template <class Device>
void BeaconSections(void const* classKey, std::uint32_t serial, UmWing::WingSections sections)
{
    ForEach<Device>(classKey, [serial, sections](Device& device) {
        if ((device.SerialNumber() & 0xFFFFu) == serial)
            device.BeaconSection(sections);
    });
}

template <class Device>
void BeaconAll(void const* classKey)
{
    ForEach<Device>(classKey, [](Device& device) { device.Beacon(); });
}

// The product type, not the id, chooses the panels: the whole console flashes.
void BeaconConsole()
{
    Os::Platform const platform;
    // Without this, a console-panel id would go on to the product type on a machine that is no
    // console.
    if (!platform.IsConsole())
        return;
    switch (platform.GetQorProductType()) {
    case Os::ProductQuenby4:
    case Os::ProductQuenby4N:
    case Os::ProductQuenby4S:
    case Os::ProductQuenby4X:
        BeaconAll<Zub4Quenby>(&GUID_DEVINTERFACE_QVXUMZNEXT_QUENBY);
        break;
    case Os::ProductZub4:
    case Os::ProductBrannock4:
    case Os::ProductBrannock4B:
        // These consoles are built from two panel classes, and both have to flash.
        BeaconAll<Zub4BrannockPlayback>(&GUID_DEVINTERFACE_QVXUMZNEXTPLAYBACKWING);
        BeaconAll<Zub4BrannockProgrammer>(&GUID_DEVINTERFACE_QVXUMZNEXTPROGRAMWING);
        break;
    case Os::ProductVelden4:
        BeaconAll<Zub4Velden>(&GUID_DEVINTERFACE_QVXUMZNEXT_VELDEN);
        break;
    default:
        break;
    }
}

} // namespace

WingBeacon& WingBeacon::Get()
{
    static WingBeacon beacon;
    return beacon;
}

void WingBeacon::beacon(WidgetKey id, UmWing::WingSections sections)
{
    // Id 0x6000C gives family 6 and serial 12. Bits above the low 24 are dropped, and a device's
    // longer serial is cut to 16 bits in the same way before it is compared.
    std::uint32_t const family = (id >> 16) & 0xFF;
    std::uint32_t const serial = id & 0xFFFF;
    switch (family) {
    case 1:
        BeaconSerial<PlaybackWing>(&GUID_DEVINTERFACE_QVXUMPLAYBACKWING, serial);
        break;
    case 2:
        BeaconSections<ExpansionWing>(&GUID_DEVINTERFACE_QVXUMEXPANSIONWING, serial, sections);
        break;
    case 4:
        BeaconSerial<Zub4ExternalPlayback>(&GUID_DEVINTERFACE_QVXUMZNEXT_EXTERNAL_PLAYBACKWING, serial);
        break;
    case 5:
        BeaconSerial<Zub4Mirrin>(&GUID_DEVINTERFACE_QVXUMZNEXT_EXTERNAL_MIRRIN, serial);
        break;
    case 6:
        BeaconSections<Zub4Fennick>(&GUID_DEVINTERFACE_QVXUMZNEXT_FENNICK, serial, sections);
        break;
    // Any of these four has the same effect: neither the serial nor the sections are passed on.
    case 11:
    case 12:
    case 13:
    case 14:
        BeaconConsole();
        break;
    case 17:
        BeaconSerial<Zub4Tobble>(&GUID_DEVINTERFACE_QVXUMZNEXT_TOBBLE, serial);
        break;
    case 18:
        BeaconSerial<Zub4Tamsel>(&GUID_DEVINTERFACE_QVXUMZNEXT_TAMSEL, serial);
        break;
    default:
        break; // the programmer wing, the trackball, the top box and unassigned families
    }
}

} // namespace Hardware
