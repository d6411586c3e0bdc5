#include "system/os/ossystemtime.h"

namespace Os {

void SystemTimeImpl::GetTimeAndDate(bool) const {}

void SystemTimeImpl::SetTimeAndDate(TimeAndDate const&, bool) {}

SystemTime::SystemTime() : m_pImpl(std::make_unique<SystemTimeImpl>()) {}

SystemTime::~SystemTime() = default;

} // namespace Os
