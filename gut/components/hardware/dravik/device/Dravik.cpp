/*
 * Reads a device's identity through driver requests and caches it for the current binding.
 * BindMapData clears both valid flags when the node changes. ReadInfo and VersionInfo ask the
 * driver only while their flag is false, so a failed read is tried again on the next call.
 */
#include "hardware/dravik/device/Dravik.h"

#include <cstring>

namespace Hardware {

Dravik::Dravik(WidgetMapData const& node)
{
    BindMapData(node);
}

void Dravik::BindMapData(WidgetMapData const& node)
{
    // Equality alone would miss a reopened node, which has the same key and path but another
    // descriptor.
    if (!(IsMapDataEqual(node) && m_mapData.SharesDescriptor(node))) {
        m_infoValid = false;
        m_versionValid = false;
    }
    m_mapData = node;
}

bool Dravik::IsMapDataEqual(WidgetMapData const& node) const
{
    return m_mapData == node;
}

std::uint16_t Dravik::GetVendorId() const
{
    return PanelVendorId;
}

bool Dravik::ReadInfo()
{
    if (!m_infoValid) {
        std::memset(m_info, 0, sizeof m_info);
        m_infoValid = WidgetIoControl(PanelRequest::DeviceInfo, nullptr, 0, m_info, sizeof m_info, nullptr);
    }
    return m_infoValid;
}

std::uint16_t Dravik::GetProductId()
{
    std::uint16_t id = 0;
    if (ReadInfo())
        std::memcpy(&id, m_info + DeviceInfoProductIdOffset, sizeof id);
    return id;
}

std::uint32_t Dravik::SerialNumber()
{
    std::uint32_t serial = 0;
    if (ReadInfo())
        std::memcpy(&serial, m_info + DeviceInfoSerialOffset, sizeof serial);
    return serial;
}

unsigned char* Dravik::VersionInfo()
{
    if (!m_versionValid) {
        std::memset(m_version, 0, sizeof m_version);
        m_versionValid = WidgetIoControl(PanelRequest::Version, nullptr, 0, m_version, sizeof m_version, nullptr);
        // A failed request may have filled part of the record. ReadInfo needs no second clearing,
        // because its callers copy from m_info only on success.
        if (!m_versionValid)
            std::memset(m_version, 0, sizeof m_version);
    }
    return m_version;
}

bool Dravik::Beacon()
{
    return WidgetIoControl(PanelRequest::Beacon, nullptr, 0, nullptr, 0, nullptr);
}

WidgetReaderFunction Dravik::GetCallbackFunc()
{
    return nullptr;
}

} // namespace Hardware
