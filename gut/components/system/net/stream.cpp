#include "system/net/stream.h"

namespace Net {

Stream::Stream(Stream const& other)
    : qor::iostream(other), m_timeout(other.m_timeout), m_socket(other.m_socket), m_address(other.m_address)
{}

Stream& Stream::operator=(Stream const& other)
{
    qor::iostream::operator=(other);
    m_timeout = other.m_timeout;
    m_socket = other.m_socket;
    m_address = other.m_address;
    m_istate = 0;
    m_ostate = 0;
    return *this;
}

bool Stream::Receive(Socket& socket, unsigned int n)
{
    m_socket = socket;
    return Receive(n);
}

} // namespace Net
