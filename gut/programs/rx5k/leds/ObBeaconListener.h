#pragma once

// Answers device beacons from the LAN: a named USB interface flashes its
// beacon; the node's built-in outputs flash the front panel's backlight.

#include "lightinglayer/lumadex/network/lumadex_physical_device_beacon.h"

class ObBeaconListener : public PhysicalDevice::Beacon::Listener {
public:
    static constexpr long FlashRate = 5;
    static constexpr long FlashCount = 15;

    ~ObBeaconListener() override { Finalize(); }

    // On the LAN framework's thread: reads the present devices and makes one
    // driver call, or queues the backlight flash for the panel's run thread.
    void OnBeacon(PhysicalDevice::Id const& id) override;
};
