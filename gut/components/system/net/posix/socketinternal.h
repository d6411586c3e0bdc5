#pragma once

// Shared by the POSIX socket sources: the "Socket" log context, the failure
// line suffix and the time-out as the system takes it.

#include "net/netlog.h"
#include "net/socket.h"

#include <cstdint>

namespace Net::SocketDetail {

Os::Log::Context const& SocketLogContext();

// The system's message for an error number.
char const* SystemMessage(int error, char* buffer, std::size_t size);

// The tail of a failure line: " for socket <d>: <message of the recorded error>"
// with a record, ": <message of the current error>" without one.
struct Suffix {
    Socket::Data const* data;
    int error;
    explicit Suffix(Socket::Data const* d);
};
qor::text_base<char>& operator<<(qor::text_base<char>& text, Suffix const& suffix);

// A time-out as the system is given it: a finite one loses its top bit, so
// 0x80000000 only looks.
inline millisecs SystemTimeout(millisecs timeout)
{
    return timeout == Os::Infinite ? timeout : timeout & 0x7FFFFFFFu;
}

} // namespace Net::SocketDetail

// A failure line at Information in the operation's context.
#define NET_SOCKET_FAILURE(context, data, text)                                                 \
    OS_LOG((context), ::Os::Log::Information, (text) << ::Net::SocketDetail::Suffix(data))
