/*
 * Builds one datagram in a fixed array: the constructor lends the base stream a window over that
 * array together with the state word, so records put through the window and calls of write advance
 * the same size, until oflush empties it for the next datagram.
 */
#include "cloud/cloud_datagram.h"

#include <cstring>

namespace cloud {

Datagram::Datagram() : qor::ostream(false)
{
    m_window.m_data = m_bytes;
    m_window.m_capacity = Capacity;
    lend_put_window(&m_window, &m_state);
}

void Datagram::opeek(unsigned int pos, void* dst, unsigned int len)
{
    if (ogood() && len && std::uint64_t(pos) + len <= m_window.m_size)
        std::memcpy(dst, m_bytes + pos, len);
}

void Datagram::write(void const* src, unsigned int len)
{
    if (!ogood())
        return;
    // Added in 64 bits, since a huge len could wrap a 32-bit sum to a small one and pass.
    if (std::uint64_t(m_window.m_size) + len > Capacity) {
        m_state |= End;
        return;
    }
    if (len)
        std::memcpy(m_bytes + m_window.m_size, src, len);
    m_window.m_size += len;
    m_window.m_pos = m_window.m_size;
}

bool Datagram::replace(unsigned int pos, void const* src, unsigned int len)
{
    if (!ogood() || std::uint64_t(pos) + len > m_window.m_size)
        return false;
    if (len)
        std::memcpy(m_bytes + pos, src, len);
    return true;
}

void Datagram::oflush()
{
    m_state = 0;
    m_window.m_pos = 0;
    m_window.m_size = 0;
}

} // namespace cloud
