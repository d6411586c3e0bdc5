#pragma once

#include "lightinglayer/lumadex/library/lumadex_dmx_driver.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// A parameter's driver: an index into its type body's drivers.
class DriverId {
public:
    static constexpr unsigned int None = 0xFFFFFFFF;

    static xtti::member_map const member_list;

    bool operator==(DriverId const&) const = default;

    unsigned GetTypeCode_private() const { return 237; }

    // None: the parameter writes no DMX channel.
    unsigned int data = None;
};

// A type body's DMX description.
class Drivers {
public:
    static xtti::member_map const member_list;

    // The driver the id names; null for none and for an index past the drivers.
    DmxDriver const* GetDriver(DriverId const& id) const
    {
        return id.data < dmxDrivers.dmxDriverVec.size() ? &dmxDrivers.dmxDriverVec[id.data] : nullptr;
    }

    unsigned GetTypeCode_private() const { return 236; }

    DmxDrivers dmxDrivers;
};

// Keeps this unit's registrations linked.
void driversLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::Drivers);
XTTI_DECLARE(Lumadex::DriverId);
