/*
 * Implements the platform-neutral part of a node value: its construction, order and equality.
 */
#include "hardware/dravik/device/WidgetMapData.h"

#include <cwchar>
#include <utility>

namespace Hardware {

WidgetMapData::WidgetMapData(qor::string<wchar_t> path, void const* classKey)
    : m_path(std::move(path)), m_classKey(classKey)
{}

bool WidgetMapData::SharesDescriptor(WidgetMapData const& other) const
{
    // Two closed copies both hold null, which must not count as a shared opening.
    return m_descriptor && m_descriptor == other.m_descriptor;
}

bool WidgetMapData::operator<(WidgetMapData const& other) const
{
    // Keys point to unrelated objects, for which std::less guarantees a total order and the
    // built-in < does not.
    if (m_classKey != other.m_classKey)
        return std::less<void const*>()(m_classKey, other.m_classKey);
    return std::wcscmp(m_path.c_str(), other.m_path.c_str()) < 0;
}

bool WidgetMapData::operator==(WidgetMapData const& other) const
{
    return m_classKey == other.m_classKey && m_path == other.m_path;
}

} // namespace Hardware
