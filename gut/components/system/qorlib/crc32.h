#pragma once

#include <cstddef>

namespace qor {

// The standard CRC-32 (ISO-HDLC, as in zip and Ethernet): initial value
// 0xFFFFFFFF, reflected polynomial 0x04C11DB7, final complement.
unsigned int Get_CRC(unsigned char const* data, unsigned int length);
// The checksum of the bytes whose checksum is crc (0 for none) followed by
// these, as zlib's crc32 continues one.
unsigned int Update_CRC(unsigned int crc, unsigned char const* data, std::size_t length);

// The same checksum over a sequence of 32-bit words, each fed least
// significant byte first: CRC_End(CRC_Step(w, CRC_Start())).
constexpr unsigned int CRC_Start()
{
    return 0xFFFFFFFFu;
}
unsigned int CRC_Step(unsigned int word, unsigned int crc);
constexpr unsigned int CRC_End(unsigned int crc)
{
    return ~crc;
}

} // namespace qor
