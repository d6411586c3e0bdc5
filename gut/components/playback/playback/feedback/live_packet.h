#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

// The constants of the bit-packed live feedback datagram that its writer
// and reader share.
namespace pb::fb::live {

inline constexpr std::uint16_t MessageType = 0xA002;
// The group at the session's multicast base plus this.
inline constexpr unsigned int GroupOffset = 2;
inline constexpr std::uint8_t BitPackedFormat = 1;
inline constexpr unsigned int MaxDatagramBytes = 1472;
// Type, sender guid, format and packet number.
inline constexpr unsigned int HeadBytes = 18;

// Item preambles.
inline constexpr unsigned int BlockHeader = 0;
inline constexpr unsigned int ParamSlot = 1;
inline constexpr unsigned int EndItem = 2;

// Record modes, for parameters and metrics alike.
inline constexpr unsigned int ModeDiff = 0;
inline constexpr unsigned int ModeFull = 1;
inline constexpr unsigned int ModeDiffStored = 2;
inline constexpr unsigned int ModeSame = 3;

inline constexpr unsigned int RefSlots = 16;
inline constexpr int SlotBits = 4;
inline constexpr int ModeBits = 2;
inline constexpr int PreambleBits = 2;
inline constexpr int GuidBits = 80;
inline constexpr int DeviceBits = 16;
inline constexpr int DevicesBits = 6;
inline constexpr unsigned int MaxBlockDevices = 64;
// numParams: groups of 6 bits, each with a continuation bit; more than six
// groups cannot hold a 32-bit count.
inline constexpr int C7GroupSize = 7;
inline constexpr int C7MaxGroups = 6;
inline constexpr int EffectCountBits = 3;
inline constexpr int EffectMaskBits = 3;
inline constexpr int TimerBits = 4;
inline constexpr int GroupMaskBits = 4;
inline constexpr int Mask1Bits = 6;
inline constexpr int Mask2Bits = 6;
inline constexpr int Mask3Bits = 3;
inline constexpr int MetricsMaskBits = 6;

inline constexpr unsigned int GroupMain = 1;
inline constexpr unsigned int GroupSource = 2;
inline constexpr unsigned int GroupAutoupdate = 4;
inline constexpr unsigned int GroupEffects = 8;
inline constexpr unsigned int AllGroups = 0xF;
inline constexpr unsigned int AllMask1 = 0x3F;
inline constexpr unsigned int AllMask2 = 0x3F;
inline constexpr unsigned int AllMask3 = 0x7;
inline constexpr unsigned int AllMetrics = 0x3F;
inline constexpr unsigned int AllEffectFields = 0x7;

// A full field set: the three groups and the effect count, then each
// effect with its changed bit, mask, ids and the six always-written bits.
inline constexpr int FullParamBits = 371;
inline constexpr int FullEffectBits = 122;
inline constexpr int FullMetricsBits = 152;

// The datagram less its end item, in bits.
inline constexpr int DatagramSpaceBits = 8 * MaxDatagramBytes - PreambleBits;
// Every slot costs at least its preamble and presence bit.
inline constexpr unsigned int MaxSlotsPerDatagram = (8 * (MaxDatagramBytes - HeadBytes)) / 3;
// A present slot adds at least its mode and slot number.
inline constexpr unsigned int MaxRecordsPerDatagram = (8 * (MaxDatagramBytes - HeadBytes)) / 9;

// The bit stream of one datagram after its head, packed as the format
// orders bits (least significant first, from each byte's lowest bit) into a
// buffer of its own through a 64-bit accumulator: the writer fills a whole
// datagram a few bits at a time and hands it to the stream in one write.
class BitBuffer {
public:
    static constexpr std::size_t Capacity = MaxDatagramBytes - HeadBytes;

    void Reset()
    {
        m_accumulator = 0;
        m_count = 0;
        m_size = 0;
    }
    // The low `bits` bits of the value, at most 32. Writing beyond the
    // datagram is a programming error: the writer checks space first.
    void uwrite(std::uint32_t value, int bits)
    {
        std::uint64_t const mask = (std::uint64_t(1) << bits) - 1;
        // In locals, so that the buffer's byte stores do not make the
        // compiler reload the accumulator between two writes.
        std::uint64_t accumulator = m_accumulator | (value & mask) << m_count;
        int count = m_count + bits;
        if (count >= 32) {
            if (m_size + 4 > Capacity)
                __builtin_trap();
            std::uint8_t word[4];
            for (int i = 0; i < 4; ++i)
                word[i] = static_cast<std::uint8_t>(accumulator >> (8 * i));
            std::memcpy(m_buffer + m_size, word, sizeof word);
            m_size += 4;
            accumulator >>= 32;
            count -= 32;
        }
        m_accumulator = accumulator;
        m_count = count;
    }
    // numParams: groups of 6 bits, each followed by 1 when another follows.
    void enc_uwrite(std::uint32_t value)
    {
        for (;;) {
            uwrite(value & 63, 6);
            value >>= 6;
            uwrite(value ? 1 : 0, 1);
            if (!value)
                return;
        }
    }
    std::int64_t Bits() const { return 8 * static_cast<std::int64_t>(m_size) + m_count; }
    // Whole bytes, a partial one counted as one.
    std::size_t Bytes() const { return m_size + static_cast<std::size_t>((m_count + 7) / 8); }
    // Pads the last byte with 0 bits; the bytes are then Data() to Bytes().
    void Finish()
    {
        while (m_count > 0) {
            if (m_size >= Capacity)
                __builtin_trap();
            m_buffer[m_size++] = static_cast<std::uint8_t>(m_accumulator);
            m_accumulator >>= 8;
            m_count = m_count > 8 ? m_count - 8 : 0;
        }
        m_accumulator = 0;
    }
    std::uint8_t const* Data() const { return m_buffer; }

private:
    std::uint64_t m_accumulator = 0;
    int m_count = 0;
    std::size_t m_size = 0;
    std::uint8_t m_buffer[Capacity];
};

// Signed 16.16: times 65,536 truncated toward zero in 64 bits, the low 32
// bits sent. A NaN travels as 0; beyond the 64-bit range the value
// saturates first.
inline std::uint32_t ToFixed(float value)
{
    double const scaled = static_cast<double>(value) * 65536.0;
    if (std::isnan(scaled))
        return 0;
    constexpr double Limit = 9223372036854775808.0;
    std::int64_t whole;
    if (scaled >= Limit)
        whole = std::numeric_limits<std::int64_t>::max();
    else if (scaled < -Limit)
        whole = std::numeric_limits<std::int64_t>::min();
    else
        whole = static_cast<std::int64_t>(scaled);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole));
}

inline float FromFixed(std::uint32_t bits)
{
    return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(bits)) / 65536.0);
}

} // namespace pb::fb::live
