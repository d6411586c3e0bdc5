#include "lightinglayer/lumadex/library/lumadex_physical_node.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/os/osplatform.h"
#include "system/qorlib/text.h"

#include <algorithm>

namespace Lumadex {

namespace {

struct DeviceLimits {
    unsigned int dmx;
    unsigned int timecode;
};

// By product type code; every code past the table drives nothing.
constexpr DeviceLimits product_limits[] = {
    {0, 0},  {4, 0}, {4, 0}, {0, 0},  {0, 0}, {16, 8}, {8, 8}, {16, 8},
    {12, 8}, {8, 8}, {4, 8}, {16, 8}, {4, 8}, {4, 8},  {6, 8}, {12, 8},
};

} // namespace

Os::Log::Context const& PhysicalNodeLogContext()
{
    static Os::Log::Context const context("PhysicalNode", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

PhysicalNode::PhysicalNode()
{
    if (GutApplication* application = GutApplication::Get())
        guid = application->GetGuid();
}

void PhysicalNode::Initialize()
{
    if (Node::persistentData)
        nodeData = *Node::persistentData.get();
    if (Node::constantData.get())
        constNodeData = *Node::constantData.get();
}

unsigned int PhysicalNode::GetMaxDevices(VirtualDevice::Type type) const
{
    unsigned int const product = constNodeData.GetProductId();
    if (product >= std::size(product_limits))
        return 0;
    switch (type) {
    case VirtualDevice::DMX:
        return product_limits[product].dmx;
    case VirtualDevice::Timecode:
        return product_limits[product].timecode;
    default:
        return 0;
    }
}

bool PhysicalNode::IsActive(PhysicalDevice::Id const& id) const
{
    return std::find(deviceList.begin(), deviceList.end(), id) != deviceList.end();
}

bool PhysicalNode::CanDeviceBeActive(DeviceIdMap const& map, PhysicalDevice::Id const& id) const
{
    Os::Log::Context const& log = PhysicalNodeLogContext();
    VirtualDevice::Id const virtualId = map.GetVirtualId(id);
    if (virtualId.GetType() == VirtualDevice::Invalid) {
        OS_LOG(log, Os::Log::Debug, "Physical device ID " << id << " is not mapped in map " << map);
        return false;
    }
    unsigned int const limit = GetMaxDevices(virtualId.GetType());
    if (virtualId.GetIndex() >= limit) {
        OS_LOG(log, Os::Log::Debug, "Index of virtual device ID " << virtualId << " exceeds device limit of " << limit);
        return false;
    }
    switch (id.GetType()) {
    case PhysicalDevice::DmxUsbInternal:
    case PhysicalDevice::DmxUsbExternal:
    case PhysicalDevice::TimecodeLtcUsbExternal:
        if (!IsActive(id)) {
            OS_LOG(log, Os::Log::Debug, "Physical device ID " << id << " not found in active device list");
            return false;
        }
        break;
    default:
        break;
    }
    // A PC drives a network DMX port only while a USB DMX output of the same
    // virtual device is present.
    bool const networkPort = id.GetType() == PhysicalDevice::DmxArtNetOutput ||
                             id.GetType() == PhysicalDevice::DmxAcn || id.GetType() == PhysicalDevice::DmxArtNetInput;
    if (constNodeData.GetProductId() != Os::ProductZubPC || !networkPort)
        return true;
    PhysicalDevice::IdList const widgets = map.GetPhysicalIdList(virtualId, PhysicalDevice::DmxUsbExternal);
    if (widgets.empty()) {
        OS_LOG(log, Os::Log::Debug,
               "No widget output mapped to virtual device ID " << virtualId << " to enable physical device ID " << id);
        return false;
    }
    for (PhysicalDevice::Id const& widget : widgets)
        if (IsActive(widget))
            return true;
    OS_LOG(log, Os::Log::Debug,
           "No active widget output mapped to virtual device ID " << virtualId << " to enable physical device ID "
                                                                  << id);
    return false;
}

bool PhysicalNode::CanDeviceBeActive(DeviceIdMap const& map, VirtualDevice::Id const& id) const
{
    PhysicalDevice::IdList const mapped = map.GetPhysicalIdList(id);
    return std::any_of(mapped.begin(), mapped.end(),
                       [&](PhysicalDevice::Id const& physical) { return CanDeviceBeActive(map, physical); });
}

MacAddress::MacAddress(Os::NetworkAdapter::HardwareAddress const& address)
    : hi(static_cast<unsigned int>(address[0]) << 8 | address[1]),
      lo(static_cast<unsigned int>(address[2]) << 24 | static_cast<unsigned int>(address[3]) << 16 |
         static_cast<unsigned int>(address[4]) << 8 | address[5])
{}

MacAddress::operator Os::NetworkAdapter::HardwareAddress() const
{
    return {static_cast<std::uint8_t>(hi >> 8),  static_cast<std::uint8_t>(hi),
            static_cast<std::uint8_t>(lo >> 24), static_cast<std::uint8_t>(lo >> 16),
            static_cast<std::uint8_t>(lo >> 8),  static_cast<std::uint8_t>(lo)};
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, MacAddress const& address)
{
    Os::NetworkAdapter::HardwareAddress const bytes = address;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0)
            t << L"-";
        t.add_hex(bytes[i], 2);
    }
    return t;
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, MacAddress& address)
{
    Os::NetworkAdapter::HardwareAddress bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0)
            t >> L"-";
        unsigned int value = 0;
        t.extract_hex(value, 2);
        bytes[i] = static_cast<std::uint8_t>(value);
    }
    address = MacAddress(bytes);
    return t;
}

} // namespace Lumadex

using Lumadex::MacAddress;
using Lumadex::PhysicalNode;

xtti::member_map const PhysicalNode::member_list =
    XTTI_MEMBERS(PhysicalNode, XTTI_MEMBER(constNodeData, 296, 276), XTTI_MEMBER(nodeData, 295, 277),
                 XTTI_MEMBER(guid, 1149, 2442), XTTI_MEMBER(userName, 34, 281), XTTI_MEMBER(deviceList, 1157, 2443),
                 XTTI_BASE(Comm::Object, 54, 285, L"Comm::Object"));
xtti::member_map const MacAddress::member_list =
    XTTI_MEMBERS(MacAddress, XTTI_MEMBER(hi, 22, 260), XTTI_MEMBER(lo, 22, 261));

XTTI_CLASS(Lumadex_PhysicalNode, PhysicalNode, 297, "PhysicalNode", PhysicalNode::member_list, heap);
// Text archives hold the address's text as the element's value.
XTTI_CLASS(Lumadex_MacAddress, MacAddress, 292, "MacAddress", MacAddress::member_list, lifecycle, class_compare, text,
           text_stream);
