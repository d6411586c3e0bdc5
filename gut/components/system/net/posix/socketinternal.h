#pragma once

// Shared by the POSIX socket sources: the "Socket" log context, the failure
// line suffix, the time-out as the system takes it and the waits of a
// transfer.

#include "system/net/netlog.h"
#include "system/net/socket.h"

#include <cstdint>
#include <optional>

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

// The waits of one transfer, which is tried before it waits: the clock starts
// at the first wait, which gets the whole time-out, and each later wait gets
// what is left, so a transfer that never waits never reads the clock.
class TransferWait {
public:
    TransferWait(Socket::Data& data, millisecs timeout, short events)
        : m_data(data), m_timeout(timeout), m_events(events)
    {
    }

    // What Socket::Data::Poll answers.
    int operator()();

private:
    Socket::Data& m_data;
    millisecs const m_timeout;
    short const m_events;
    std::optional<Os::Deadline> m_deadline;
};

} // namespace Net::SocketDetail

// A failure line at Information in the operation's context.
#define NET_SOCKET_FAILURE(context, data, text)                                                 \
    OS_LOG((context), ::Os::Log::Information, (text) << ::Net::SocketDetail::Suffix(data))
