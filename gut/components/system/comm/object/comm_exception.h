#pragma once

#include "system/net/netexception.h"

namespace Comm {

// The object database's exceptions; only calls made with throw_on throw them.
class Exception : public Net::Exception {
public:
    Exception() : Net::Exception(L"Comm exception") {}
    explicit Exception(wchar_t const* message) : Net::Exception(message) {}
};

// A call that could not do its work: an invalid id, a failed commit.
class call_fail : public Exception {
public:
    call_fail() : Exception(L"Operation failed") {}
    explicit call_fail(wchar_t const* message) : Exception(message) {}
};

// An iterator or reference could not produce the object it stands for.
class not_ready : public Exception {
public:
    // "Unable to retrieve object for ID %1 from array ID %2"
    not_ready(unsigned int arrayId, unsigned int objectId);
    // "Unable to retrieve object for ID %1 from %2 array"; a null name reads as empty.
    not_ready(wchar_t const* arrayName, unsigned int objectId);
};

} // namespace Comm
