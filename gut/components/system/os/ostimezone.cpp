/*
 * Builds a time zone from its nine parts by copying each one into its own member; no value is
 * checked or converted, so a zone holds exactly what the caller passed.
 */
#include "system/os/ostimezone.h"

namespace Os {

TimeZone::TimeZone(std::int32_t bias, std::wstring const& standardName, TimeAndDate const& standardDate,
                   std::int32_t standardBias, std::wstring const& daylightName, TimeAndDate const& daylightDate,
                   std::int32_t daylightBias, std::wstring const& displayName, std::uint32_t index)
    : m_bias(bias), m_standardName(standardName), m_standardDate(standardDate), m_standardBias(standardBias),
      m_daylightName(daylightName), m_daylightDate(daylightDate), m_daylightBias(daylightBias),
      m_displayName(displayName), m_index(index)
{}

} // namespace Os
