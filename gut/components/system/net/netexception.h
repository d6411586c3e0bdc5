#pragma once

#include "system/qorlib/exception.h"

namespace Net {

// Base of the network-related exceptions.
class Exception : public qor::exception {
public:
    Exception() : qor::exception(L"Network subsystem exception") {}
    explicit Exception(wchar_t const* message) : qor::exception(message) {}
};

} // namespace Net
