#include "system/qorlib/crc32.h"

#include <libdeflate.h>
#include <zlib.h>

namespace qor {

// zlib computes the same checksum, but takes and returns the completed value:
// it complements on the way in and out, where the running form here carries
// the raw register.

unsigned int Get_CRC(unsigned char const* data, unsigned int length)
{
    return Update_CRC(0, data, length);
}

// libdeflate sums with the processor's carry-less multiplication where it has
// one, several times as fast as zlib's tables over a large block.
unsigned int Update_CRC(unsigned int crc, unsigned char const* data, std::size_t length)
{
    // libdeflate answers its initial value for a null buffer, which would
    // restart a running sum at an empty piece such as an empty vector's.
    if (length == 0)
        return crc;
    return libdeflate_crc32(crc, data, length);
}

unsigned int CRC_Step(unsigned int word, unsigned int crc)
{
    unsigned char const bytes[4] = {
        static_cast<unsigned char>(word),
        static_cast<unsigned char>(word >> 8),
        static_cast<unsigned char>(word >> 16),
        static_cast<unsigned char>(word >> 24),
    };
    return ~static_cast<unsigned int>(crc32(~crc, bytes, 4));
}

} // namespace qor
