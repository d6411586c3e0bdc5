#pragma once

#include "testsupport/system/ScopedEnv.h"

#include <ctime>
#include <optional>

namespace testsupport {

// The process's local time zone as TZ names it ("UTC", "Europe/London") for
// a scope; the machine's own settings stay untouched. The C library reads
// the zone again on entry and after the old TZ is back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(char const* zone) : m_env(std::in_place, "TZ", zone) { tzset(); }
    ~ScopedTimeZone()
    {
        m_env.reset();
        tzset();
    }
    ScopedTimeZone(ScopedTimeZone const&) = delete;
    ScopedTimeZone& operator=(ScopedTimeZone const&) = delete;

private:
    std::optional<ScopedEnv> m_env;
};

} // namespace testsupport
