#include "system/net/tcpstream.h"

#include "system/net/netlog.h"

namespace Net {

namespace {

Os::Log::Context const& TcpStreamLogContext()
{
    static Os::Log::Context context("TcpStream", NetLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace

TcpStream::TcpStream(Socket const& socket)
{
    m_socket = socket;
    if (m_socket.IsValid())
        m_address = m_socket.GetAddress();
}

TcpStream& TcpStream::operator=(TcpStream const& other)
{
    Stream::operator=(other);
    m_output.Clear();
    m_input.Clear();
    return *this;
}

void TcpStream::SetSocket(Socket const& socket)
{
    m_socket = socket;
    if (m_socket.IsValid())
        m_address = m_socket.GetPeerAddress();
    else
        m_address.SetInvalid();
}

void TcpStream::write(void const* src, unsigned int len)
{
    if (!ogood())
        return;
    if (m_output.Append(src, len) < len)
        setoeof();
}

bool TcpStream::replace(unsigned int pos, void const* src, unsigned int len)
{
    return m_output.Write(pos, src, len) == len;
}

void TcpStream::oflush()
{
    m_output.Clear();
    setogood();
}

bool TcpStream::Send()
{
    Os::Log::Context const& context = TcpStreamLogContext();
    if (!ogood()) {
        OS_LOG(context, Os::Log::Information, "Stream error");
        return false;
    }
    if (!m_socket.IsValid()) {
        OS_LOG(context, Os::Log::Information, "Invalid socket");
        return false;
    }
    if (m_socket.GetProtocol() != Socket::Tcp) {
        OS_LOG(context, Os::Log::Information, "Invalid protocol");
        setobad();
        return false;
    }
    if (m_output.Send(m_socket, m_timeout))
        return true;
    setobad();
    return false;
}

bool TcpStream::Receive(unsigned int n)
{
    Os::Log::Context const& context = TcpStreamLogContext();
    setigood();
    if (n == 0) {
        OS_LOG(context, Os::Log::Information, "Null receive size");
        setieof();
        return false;
    }
    if (!m_socket.IsValid() || m_socket.GetProtocol() != Socket::Tcp) {
        OS_LOG(context, Os::Log::Information, (m_socket.IsValid() ? "Invalid protocol" : "Invalid socket"));
        setibad();
        return false;
    }
    if (m_input.Receive(m_socket, n, m_timeout))
        return true;
    setibad();
    return false;
}

void TcpStream::read(void* dst, unsigned int len)
{
    if (!igood())
        return;
    if (m_input.GetSize() < len) {
        setieof();
        return;
    }
    m_input.Read(dst, len);
}

void TcpStream::ipeek(unsigned int pos, void* dst, unsigned int len)
{
    if (igood())
        m_input.Peek(pos, dst, len);
}

bool TcpStream::iforward(unsigned int n)
{
    m_input.SeekForward(n);
    return true;
}

void TcpStream::iflush()
{
    m_input.Clear();
    setieof();
}

} // namespace Net
