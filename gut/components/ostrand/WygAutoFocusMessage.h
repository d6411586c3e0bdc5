#pragma once

#include <cstdint>

namespace qor {
class ostream;
}

// One autofocus message of a visualiser: two 7-bit values and a payload,
// framed as a MIDI system-exclusive tail (a checksum, then 0xF7).
//
// A plain record: the holder sets m_data to null before parsing and frees it
// with array delete afterwards, also after a failed parse, which may have
// stored a payload already. A record is parsed into once.
struct WygAutoFocusMessage {
    uint8_t m_byte0;
    uint8_t m_byte2;
    uint32_t m_length;
    unsigned char* m_data;

    // False for a missing byte (null) or one with bit 7 set; otherwise adds
    // the byte to the sum.
    static bool ValidateByte(unsigned char const* byte, unsigned int& sum);

    // True when the bytes are exactly one well-formed message.
    bool ParseAutoFocus(unsigned char const* bytes, unsigned int length);
};

// m_byte0, m_byte2, m_length big-endian and the payload, with no padding:
// the form the engine forwards over the LAN.
qor::ostream& operator<<(qor::ostream& out, WygAutoFocusMessage const& message);
