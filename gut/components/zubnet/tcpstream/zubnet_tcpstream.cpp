#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include "zubnet/framework/zubnet.h"

namespace ZubNet {

namespace {
constexpr unsigned int LengthSize = 4;
constexpr millisecs DefaultTimeout = 1000;
} // namespace

Os::Log::Context const& TcpStreamLogContext()
{
    static Os::Log::Context const context("TcpStream", ZubNetLogContext(), Os::Log::AllButDebug);
    return context;
}

TcpStream::TcpStream() : TcpStream(*Get()) {}

TcpStream::TcpStream(Framework const& framework) : m_framework(framework)
{
    SetTimeout(DefaultTimeout);
}

void TcpStream::BeginMessage()
{
    oflush();
    std::uint8_t const placeholder[LengthSize] = {};
    write(placeholder, LengthSize);
}

void TcpStream::EndMessage()
{
    std::uint32_t const size = static_cast<std::uint32_t>(osize());
    if (size <= LengthSize)
        return;
    std::uint32_t const length = size - LengthSize;
    std::uint8_t const bytes[LengthSize] = {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                                            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    m_output.Write(0, bytes, LengthSize);
}

bool TcpStream::Receive(unsigned int)
{
    Os::Log::Context const& context = TcpStreamLogContext();
    setigood();
    if (!m_socket.IsValid()) {
        OS_LOG(context, Os::Log::Information, "Invalid socket");
        setibad();
        return false;
    }
    std::uint8_t bytes[LengthSize];
    unsigned int got = 0;
    millisecs wait = m_timeout;
    while (got < LengthSize) {
        int const n = m_socket.Receive(bytes + got, LengthSize - got, wait);
        if (n < 0) {
            OS_LOG(context, Os::Log::Information, "Message size receive failure: " << m_socket.GetErrorString().c_str());
            setibad();
            return false;
        }
        if (n == 0) {
            setitimeout();
            OS_LOG(context, Os::Log::Debug, "Receive timeout " << m_timeout << " from " << m_guid.GetTextName(true).c_str());
            if (m_closeOnReceiveTimeout)
                m_socket.Close();
            return false;
        }
        got += static_cast<unsigned int>(n);
        // A short count ends the wait: the time ran out, the wait was
        // cancelled or the peer closed, which only a further look tells.
        wait = 0;
    }
    std::uint32_t const length = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
                                 (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
    return Net::TcpStream::Receive(length);
}

} // namespace ZubNet
