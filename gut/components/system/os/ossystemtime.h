#pragma once

#include "system/os/ostimezone.h"

#include <memory>

namespace Os {

// The platform's clock services. On Linux the system keeps its own clock:
// reading gives nothing and setting changes nothing.
class SystemTimeImpl {
public:
    void GetTimeAndDate(bool flag) const;
    void SetTimeAndDate(TimeAndDate const& time, bool flag);
};

// What callers use; owns its implementation.
class SystemTime {
public:
    SystemTime();
    ~SystemTime();
    SystemTime(SystemTime const&) = delete;
    SystemTime& operator=(SystemTime const&) = delete;

    void GetTimeAndDate(bool flag) const { m_pImpl->GetTimeAndDate(flag); }
    void SetTimeAndDate(TimeAndDate const& time, bool flag) { m_pImpl->SetTimeAndDate(time, flag); }

private:
    std::unique_ptr<SystemTimeImpl> m_pImpl;
};

} // namespace Os
