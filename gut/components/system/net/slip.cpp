#include "system/net/slip.h"

#include <cstring>

namespace Net {

namespace {
// Head-room every add reserves beyond the bytes it is given.
constexpr std::size_t slack = 1006;
} // namespace

SLIP_Base::~SLIP_Base()
{
    delete[] m_begin;
}

void SLIP_Base::reset()
{
    m_end = m_begin;
}

void SLIP_Base::Prepare(std::size_t length)
{
    std::size_t need = GetSize() + length + slack;
    if (static_cast<std::size_t>(m_limit - m_begin) < need)
        Reserve(need);
}

void SLIP_Base::Reserve(std::size_t capacity)
{
    std::size_t held = GetSize();
    auto* memory = new std::uint8_t[capacity];
    if (held)
        std::memcpy(memory, m_begin, held);
    delete[] m_begin;
    m_begin = memory;
    m_end = memory + held;
    m_limit = memory + capacity;
}

std::size_t SLIP_Pack::addData(std::uint8_t const* data, std::size_t length)
{
    Prepare(length);
    if (GetSize() == 0)
        Push(end_byte);
    for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t b = data[i];
        if (b == end_byte) {
            Push(esc_byte);
            Push(esc_end_byte);
        } else if (b == esc_byte) {
            Push(esc_byte);
            Push(esc_esc_byte);
        } else {
            Push(b);
        }
    }
    return 0;
}

void SLIP_Pack::doneAdding()
{
    Push(end_byte);
}

std::size_t SLIP_Unpack::addData(std::uint8_t const* data, std::size_t length)
{
    if (length == 0)
        return 0;
    Prepare(length);
    std::size_t i = 0;
    while (i < length) {
        std::uint8_t b = data[i];
        if (b == end_byte) {
            ++i;
            if (GetSize() == 0)
                continue; // a frame's leading END, or an empty frame
            m_complete = true;
            return i;
        }
        if (b == esc_byte) {
            if (i + 1 == length)
                return i; // the escaped byte comes with the next data
            std::uint8_t next = data[i + 1];
            Push(next == esc_end_byte ? end_byte : next == esc_esc_byte ? esc_byte : next);
            i += 2;
            continue;
        }
        Push(b);
        ++i;
    }
    return i;
}

void SLIP_Unpack::reset()
{
    SLIP_Base::reset();
    m_complete = false;
}

} // namespace Net
