#pragma once

// Shared by the POSIX socket sources: the "Socket" log context, the failure
// line suffix and the deadline of a transfer.

#include "net/netlog.h"
#include "net/socket.h"

#include <chrono>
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

// A time-out as the end of a whole transfer: each wait gets what is left.
class Deadline {
public:
    explicit Deadline(millisecs timeout)
        : m_forever(timeout == 0xFFFFFFFFu),
          m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout & 0x7FFFFFFFu))
    {
    }

    millisecs Remaining() const
    {
        if (m_forever)
            return 0xFFFFFFFFu;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(m_end - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<millisecs>(left.count()) : 0;
    }

private:
    bool m_forever;
    std::chrono::steady_clock::time_point m_end;
};

} // namespace Net::SocketDetail

// A failure line at Information in the operation's context.
#define NET_SOCKET_FAILURE(context, data, text)                                                 \
    OS_LOG((context), ::Os::Log::Information, (text) << ::Net::SocketDetail::Suffix(data))
