#include "system/net/datagram_batch.h"

#include <cstring>

namespace Net {

bool DatagramBatch::Queue(void const* data, std::size_t length, Address const& to, bool* sent)
{
    if (length == 0 || length > MaxDatagram)
        return false;
    std::size_t const offset = m_bytes.size();
    m_bytes.resize(offset + length);
    std::memcpy(m_bytes.data() + offset, data, length);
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
    m_bytes.clear();
    m_entries.clear();
}

} // namespace Net
