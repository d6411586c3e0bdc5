#include "system/net/datagram_batch.h"

#include <algorithm>
#include <cstring>

namespace Net {

bool DatagramBatch::Queue(void const* data, std::size_t length, Address const& to, bool* sent)
{
    if (length == 0 || length > MaxDatagram)
        return false;
    std::size_t const offset = m_used;
    // The store is zeroed only as it grows, never again for a later frame.
    if (m_bytes.size() < offset + length)
        m_bytes.resize(std::max(offset + length, 2 * m_bytes.size()));
    std::memcpy(m_bytes.data() + offset, data, length);
    m_used = offset + length;
    m_entries.push_back(Entry{offset, length, to, sent});
    return true;
}

void DatagramBatch::Forget(bool const* sent)
{
    for (Entry& e : m_entries)
        if (e.sent == sent)
            e.sent = nullptr;
}

void DatagramBatch::Clear()
{
    m_used = 0;
    m_entries.clear();
}

} // namespace Net
