/*
 * Stores a byte vector as its count, raw bytes and, on a tagged stream, a delimiter, reads them
 * back in that order, and copies the bytes to and from a QByteArray.
 */
#include "system/xtti/byte_buffer.h"

#include "system/qorlib/stream.h"

#include <QByteArray>

#include <cstring>

xtti::member_map const ByteBuffer::member_list =
    XTTI_MEMBERS(ByteBuffer, XTTI_BASE(std::vector<unsigned char>, 1349, 2851, L"std::vector< unsigned char >"));

void ByteBuffer::save(qor::ostream& s) const
{
    s << static_cast<unsigned int>(size());
    if (!empty())
        s.write(data(), static_cast<unsigned>(size()));
    if (s.m_tagged)
        s.save_tag(qor::tag_delimit);
}

void ByteBuffer::load(qor::istream& s)
{
    unsigned int count = 0;
    s >> count;
    if (!s.igood() || !s.check_bytes(count))
        return;
    resize(count);
    if (count)
        s.read(data(), count);
    // A failed read empties the buffer and leaves the tag unread, so no partly filled bytes
    // remain.
    if (!s.igood()) {
        clear();
        return;
    }
    if (s.m_tagged)
        s.load_tag(qor::tag_delimit);
}

void ByteBuffer::copyTo(QByteArray& array) const
{
    array.resize(static_cast<qsizetype>(size()));
    if (!empty())
        std::memcpy(array.data(), data(), size());
}

void ByteBuffer::copyFrom(QByteArray const& array)
{
    resize(static_cast<std::size_t>(array.size()));
    // An empty vector's data() may be null, which memcpy must not be given.
    if (!empty())
        std::memcpy(data(), array.constData(), size());
}
