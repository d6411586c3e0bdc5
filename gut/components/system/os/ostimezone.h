#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Os {

// A calendar time as the clock operations pass it: eight 32-bit fields and
// two 8-bit fields, copied whole. Nothing on this platform reads or writes
// them.
struct TimeAndDate {
    std::array<std::int32_t, 8> fields{};
    std::array<std::uint8_t, 2> flags{};

    bool operator==(TimeAndDate const&) const = default;
};

// One time zone: its bias, the names, change dates and biases of standard
// and daylight time, a display name and an index.
class TimeZone {
public:
    TimeZone() = default;
    TimeZone(std::int32_t bias, std::wstring const& standardName, TimeAndDate const& standardDate,
             std::int32_t standardBias, std::wstring const& daylightName, TimeAndDate const& daylightDate,
             std::int32_t daylightBias, std::wstring const& displayName, std::uint32_t index);

    std::int32_t Bias() const { return m_bias; }
    std::wstring const& StandardName() const { return m_standardName; }
    TimeAndDate const& StandardDate() const { return m_standardDate; }
    std::int32_t StandardBias() const { return m_standardBias; }
    std::wstring const& DaylightName() const { return m_daylightName; }
    TimeAndDate const& DaylightDate() const { return m_daylightDate; }
    std::int32_t DaylightBias() const { return m_daylightBias; }
    std::wstring const& DisplayName() const { return m_displayName; }
    std::uint32_t Index() const { return m_index; }

    bool operator==(TimeZone const&) const = default;

private:
    std::int32_t m_bias = 0;
    std::wstring m_standardName;
    TimeAndDate m_standardDate;
    std::int32_t m_standardBias = 0;
    std::wstring m_daylightName;
    TimeAndDate m_daylightDate;
    std::int32_t m_daylightBias = 0;
    std::wstring m_displayName;
    std::uint32_t m_index = 0;
};

// The platform's time-zone services. On Linux the machine's zone is the
// system's own business: nothing is stored or changed, the current zone is
// the default one and no zone is offered.
class TimeZoneSettingsImpl {
public:
    static void StoreTimeZoneToPersistence();
    static void LoadTimeZoneFromPersistence();
    static void SetTimeZone(std::wstring const& key);
    static void SetTimeZone(TimeZone const& zone);
    static TimeZone const& GetCurrentTimeZone();
    static std::wstring const& GetCurrentTimeZoneDisplayString();
    static std::vector<std::wstring> const& GetStringListOfSupportedTimeZones();

    static TimeZone const m_timeZone;
    static std::vector<std::wstring> const m_vecKeys;
};

// What callers use; every operation forwards to the implementation.
class TimeZoneSettings {
public:
    void StoreTimeZoneToPersistence() { TimeZoneSettingsImpl::StoreTimeZoneToPersistence(); }
    void LoadTimeZoneFromPersistence() { TimeZoneSettingsImpl::LoadTimeZoneFromPersistence(); }
    void SetTimeZone(std::wstring const& key) { TimeZoneSettingsImpl::SetTimeZone(key); }
    void SetTimeZone(TimeZone const& zone) { TimeZoneSettingsImpl::SetTimeZone(zone); }
    TimeZone const& GetCurrentTimeZone() const { return TimeZoneSettingsImpl::GetCurrentTimeZone(); }
    std::wstring const& GetCurrentTimeZoneDisplayString() const
    {
        return TimeZoneSettingsImpl::GetCurrentTimeZoneDisplayString();
    }
    std::vector<std::wstring> const& GetStringListOfSupportedTimeZones() const
    {
        return TimeZoneSettingsImpl::GetStringListOfSupportedTimeZones();
    }
};

} // namespace Os
