#include "ostrand/WygAutoFocusMessage.h"

#include "system/qorlib/byte_order.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/stream.h"

#include <cstring>

namespace {

// The MIDI end-of-exclusive byte that closes every message.
constexpr unsigned char EndOfExclusive = 0xF7;
// Three leading bytes, the checksum and the end byte.
constexpr unsigned int FrameBytes = 5;

} // namespace

bool WygAutoFocusMessage::ValidateByte(unsigned char const* byte, unsigned int& sum)
{
    if (!byte || (*byte & 0x80))
        return false;
    sum += *byte;
    return true;
}

bool WygAutoFocusMessage::ParseAutoFocus(unsigned char const* bytes, unsigned int length)
{
    unsigned int pos = 0;
    // A read at or past the end yields no byte, which fails validation.
    auto const next = [&]() -> unsigned char const* { return pos < length ? bytes + pos++ : nullptr; };
    unsigned int sum = 0;

    unsigned char const* byte = next();
    if (!ValidateByte(byte, sum))
        return false;
    m_byte0 = *byte;
    byte = next();
    if (!ValidateByte(byte, sum) || *byte != 0x00)
        return false;
    byte = next();
    if (!ValidateByte(byte, sum))
        return false;
    m_byte2 = *byte;

    // Wraps for an input shorter than the frame; the payload reads then
    // find no byte. A local, not the member: the optimiser cannot tell that
    // the allocation leaves the member alone.
    uint32_t const payload = length - FrameBytes;
    m_length = payload;
    for (uint32_t i = 0; i < payload; ++i)
        if (!ValidateByte(next(), sum))
            return false;
    m_data = new unsigned char[payload];
    if (payload > 0)
        std::memcpy(m_data, bytes + 3, payload);

    byte = next();
    if (!byte || *byte != (~sum & 0x7F))
        return false;
    byte = next();
    return byte && *byte == EndOfExclusive;
}

qor::ostream& operator<<(qor::ostream& out, WygAutoFocusMessage const& message)
{
    Verify(message.m_data || message.m_length == 0);
    out.write(&message.m_byte0, 1);
    out.write(&message.m_byte2, 1);
    unsigned char length[4];
    qor::put_be32(length, 0, message.m_length);
    out.write(length, 4);
    for (uint32_t i = 0; i < message.m_length; ++i)
        out.write(message.m_data + i, 1);
    return out;
}
