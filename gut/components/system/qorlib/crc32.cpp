#include "qorlib/crc32.h"

#include <array>
#include <cstdint>

namespace qor {

namespace {

constexpr uint32_t Reflect(uint32_t v, int bits)
{
    uint32_t r = 0;
    for (int i = 0; i < bits; ++i)
        if (v & (1u << i))
            r |= 1u << (bits - 1 - i);
    return r;
}

// Each entry: eight MSB-first shift-and-xor steps of the polynomial over the
// bit-reversed index, bit-reversed back, so that the table serves the
// least-significant-bit-first order of the wire.
constexpr std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = Reflect(i, 8) << 24;
        for (int k = 0; k < 8; ++k)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        table[i] = Reflect(r, 32);
    }
    return table;
}

constexpr std::array<uint32_t, 256> table = MakeTable();

constexpr uint32_t StepByte(uint32_t crc, uint8_t byte) { return (crc >> 8) ^ table[(crc ^ byte) & 0xFF]; }

} // namespace

unsigned int Get_CRC(unsigned char const* data, unsigned int length)
{
    uint32_t crc = CRC_Start();
    for (unsigned int i = 0; i < length; ++i)
        crc = StepByte(crc, data[i]);
    return CRC_End(crc);
}

unsigned int CRC_Step(unsigned int word, unsigned int crc)
{
    for (int i = 0; i < 4; ++i)
        crc = StepByte(crc, static_cast<uint8_t>(word >> (8 * i)));
    return crc;
}

} // namespace qor
