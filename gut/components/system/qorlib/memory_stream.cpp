// The memory stream: an untagged stream over a growable block that its
// creator owns.

#include "system/qorlib/memory_stream.h"

#include "system/qorlib/globals.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

bool qor::memory_buffer::ReassignBuffer(unsigned capacity, unsigned keep)
{
    auto* block = new (std::nothrow) unsigned char[capacity];
    if (!block)
        return false;
    if (m_data && keep)
        std::memcpy(block, m_data, keep);
    delete[] m_data;
    m_data = block;
    return true;
}

qor::memory_stream::memory_stream(memory_buffer& buffer) : iostream(false)
{
    _Init();
    m_buffer = &buffer;
    m_state = 0;
    lend_put_window(&buffer, &m_state);
    lend_get_window(&buffer);
    open_get_window(true);
}

void qor::memory_stream::_Init()
{
    ostream::m_tagged = false;
    istream::m_tagged = false;
    m_exceptions = state_all;
    m_state = state_bad; // no buffer
    m_buffer = nullptr;
}

void qor::memory_stream::_SetState(unsigned bits, bool quiet)
{
    m_state |= bits;
    open_get_window(m_state == 0);
    if (!quiet && (bits & m_exceptions))
        throw failure();
}

void qor::memory_stream::write(void const* src, unsigned len)
{
    // Most writes fit the block at the end of the data: the window's path.
    if (len)
        if (unsigned char* p = put_room(len)) {
            std::memcpy(p, src, len);
            return;
        }
    if ((m_state & state_bad) && (m_exceptions & state_bad))
        throw failure();
    if (m_state != 0 || len == 0)
        return;
    memory_buffer& b = *m_buffer;
    // Where the data ends once this write is in; a position past the end
    // (set by the creator) counts as the end.
    uint64_t const end = uint64_t(std::max(b.m_pos, b.m_size)) + len;
    if (end > b.m_capacity) {
        uint64_t const old = b.m_capacity;
        uint64_t capacity = old + (old > 2 * uint64_t(GROW_SIZE) ? old - GROW_SIZE : GROW_SIZE);
        if (capacity < end)
            capacity += (end - capacity + GROW_SIZE - 1) / GROW_SIZE * GROW_SIZE;
        // Near the 32-bit limit the block takes what is left rather than fail.
        uint64_t const most = std::numeric_limits<uint32_t>::max();
        if (capacity > most && end <= most)
            capacity = most;
        if (capacity > most || !b.ReassignBuffer(static_cast<unsigned>(capacity), b.m_capacity)) {
            _SetState(state_bad, false);
            return;
        }
        b.m_capacity = static_cast<uint32_t>(capacity);
    }
    if (b.m_pos > b.m_size)
        std::memset(b.m_data + b.m_size, 0, b.m_pos - b.m_size);
    std::memcpy(b.m_data + b.m_pos, src, len);
    b.m_pos += len;
    b.m_size = b.m_pos;
}

void qor::memory_stream::read(void* dst, unsigned len)
{
    if ((m_state & state_bad) && (m_exceptions & state_bad))
        throw failure();
    if (m_state != 0 || len == 0)
        return;
    memory_buffer& b = *m_buffer;
    unsigned const left = b.m_pos < b.m_size ? b.m_size - b.m_pos : 0;
    if (len > left) {
        if (left)
            std::memcpy(dst, b.m_data + b.m_pos, left);
        b.m_pos = b.m_size;
        // A value cut short never looks whole.
        _SetState(left ? state_eof | state_fail : state_eof, false);
        return;
    }
    std::memcpy(dst, b.m_data + b.m_pos, len);
    b.m_pos += len;
}

void qor::memory_stream::ipeek(unsigned pos, void* dst, unsigned len)
{
    Trap(len > PEEK_SIZE);
    unsigned const size = m_buffer ? m_buffer->m_size : 0;
    unsigned const available = pos < size ? std::min(len, size - pos) : 0;
    if (available)
        std::memcpy(dst, m_buffer->m_data + pos, available);
    if (available < len)
        _SetState(state_eof, false);
}

bool qor::memory_stream::irewind()
{
    if (!m_buffer)
        return false;
    m_buffer->m_pos = 0;
    m_buffer->m_size = 0;
    return true;
}

bool qor::memory_stream::iforward(unsigned n)
{
    if (!m_buffer)
        return false;
    uint64_t const pos = uint64_t(m_buffer->m_pos) + n;
    m_buffer->m_pos = static_cast<uint32_t>(std::min<uint64_t>(pos, std::max(m_buffer->m_pos, m_buffer->m_size)));
    return true;
}

namespace {

int32_t Clamp(uint64_t v)
{
    return static_cast<int32_t>(std::min<uint64_t>(v, std::numeric_limits<int32_t>::max()));
}

} // namespace

int32_t qor::memory_stream::isize() const
{
    if (!m_buffer || m_buffer->m_pos >= m_buffer->m_size)
        return 0;
    return Clamp(m_buffer->m_size - m_buffer->m_pos);
}

int32_t qor::memory_stream::osize() const
{
    return m_buffer ? Clamp(m_buffer->m_size) : 0;
}

int32_t qor::memory_stream::ocapacity() const
{
    return m_buffer ? Clamp(m_buffer->m_capacity) : 0;
}
