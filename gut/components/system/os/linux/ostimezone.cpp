#include "system/os/ostimezone.h"

namespace Os {

TimeZone const TimeZoneSettingsImpl::m_timeZone;
std::vector<std::wstring> const TimeZoneSettingsImpl::m_vecKeys;

void TimeZoneSettingsImpl::StoreTimeZoneToPersistence() {}

void TimeZoneSettingsImpl::LoadTimeZoneFromPersistence() {}

void TimeZoneSettingsImpl::SetTimeZone(std::wstring const&) {}

void TimeZoneSettingsImpl::SetTimeZone(TimeZone const&) {}

TimeZone const& TimeZoneSettingsImpl::GetCurrentTimeZone()
{
    return m_timeZone;
}

std::wstring const& TimeZoneSettingsImpl::GetCurrentTimeZoneDisplayString()
{
    return m_timeZone.DisplayName();
}

std::vector<std::wstring> const& TimeZoneSettingsImpl::GetStringListOfSupportedTimeZones()
{
    return m_vecKeys;
}

} // namespace Os
