#pragma once

#include "lightinglayer/lumadex/library/lumadex_device_id_map.h"
#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/misc/lumadex_device_id.h"
#include "system/comm/object/comm_object.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/oslog.h"
#include "system/os/osnetworkadapter.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The show's record of one program running on the LAN: what it is, the
// settings it keeps for itself, its LAN identity, the show user logged in on
// it and the physical devices it has active. Replicated to every node and
// never stored.
class PhysicalNode : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 297;

    // Default data, the application's guid.
    PhysicalNode();

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    // Takes this machine's data from the process's own records, where set.
    void Initialize();

    // How many virtual devices of the type a node of this product drives.
    unsigned int GetMaxDevices(VirtualDevice::Type type) const;
    // Whether the device may be active here under the map: mapped, within
    // the product's limit, present when it is a USB device, and on a PC
    // product a network DMX port only beside a present USB output of the
    // same virtual device. Each refusal is a Debug line.
    bool CanDeviceBeActive(DeviceIdMap const& map, PhysicalDevice::Id const& id) const;
    // Whether one of the physical devices mapped to it may be active.
    bool CanDeviceBeActive(DeviceIdMap const& map, VirtualDevice::Id const& id) const;

    ConstantNodeData constNodeData;
    PersistentNodeData nodeData;
    Gut::Guid guid;
    qor::gstring userName;
    PhysicalDevice::IdList deviceList;

    static xtti::member_map const member_list;

private:
    bool IsActive(PhysicalDevice::Id const& id) const;
};

// A network hardware address: the first two bytes in hi (the first in bits
// 8 to 15), the last four in lo (the third in its top byte).
class MacAddress {
public:
    static constexpr xtti::type_code TypeCode = 292;

    MacAddress() = default;
    explicit MacAddress(Os::NetworkAdapter::HardwareAddress const& address);

    bool IsValid() const { return hi != 0 || lo != 0; }
    bool operator==(MacAddress const&) const = default;
    operator Os::NetworkAdapter::HardwareAddress() const;

    unsigned int hi = 0;
    unsigned int lo = 0;

    static xtti::member_map const member_list;
};

// Six two-digit lower-case hexadecimal bytes joined by "-".
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, MacAddress const& address);
// Six pairs of characters, each hexadecimal, a "-" skipped before each after
// the first.
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, MacAddress& address);

// "PhysicalNode" below "Lumadex".
Os::Log::Context const& PhysicalNodeLogContext();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::PhysicalNode);
XTTI_DECLARE(Lumadex::MacAddress);
