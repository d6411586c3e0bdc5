/*
 * Turns a FrameHeader into the bytes of an E1.31 data packet and back. WriteHeader lays down the
 * fields, WriteLengths the four counts that follow from the frame's size, and WriteSequence a
 * single byte, so lengths must be written again after slots are added or removed. Read accepts a
 * datagram only if its vectors, lengths and addressing match what the writers produce. Both
 * directions share the field positions below and keep no state between calls.
 */
#include "system/net/acn/e131_frame.h"

#include "system/qorlib/byte_order.h"
#include "system/qorlib/globals.h"

#include <algorithm>
#include <cstring>

namespace Acn::E131::Frame {

namespace {

// Field positions; multi-byte fields are big-endian.
constexpr std::size_t PreambleAt = 0;
constexpr std::size_t PostambleAt = 2;
constexpr std::size_t IdentifierAt = 4;
constexpr std::size_t RootLengthAt = 16;
constexpr std::size_t RootVectorAt = 18;
constexpr std::size_t CidAt = 22;
constexpr std::size_t FramingLengthAt = 38;
constexpr std::size_t FramingVectorAt = 40;
constexpr std::size_t SourceNameAt = 44;
constexpr std::size_t PriorityAt = 108;
constexpr std::size_t SyncAddressAt = 109;
constexpr std::size_t SequenceAt = 111;
constexpr std::size_t OptionsAt = 112;
constexpr std::size_t UniverseAt = 113;
constexpr std::size_t DmpLengthAt = 115;
constexpr std::size_t DmpVectorAt = 117;
constexpr std::size_t AddressTypeAt = 118;
constexpr std::size_t FirstAddressAt = 119;
constexpr std::size_t IncrementAt = 121;
constexpr std::size_t ValueCountAt = 123;
// The header's last byte: the slots follow at 126, which is HeaderSize.
constexpr std::size_t StartCodeAt = 125;

constexpr std::uint16_t Preamble = 0x0010;
constexpr std::uint8_t Identifier[12] = {0x41, 0x53, 0x43, 0x2D, 0x45, 0x31, 0x2E, 0x31, 0x37, 0x00, 0x00, 0x00};
// The flags of every layer: vector, header and data all present.
constexpr std::uint16_t Flags = 0x7000;
constexpr std::uint32_t RootVectorData = 0x00000004;
constexpr std::uint32_t FramingVectorData = 0x00000002;
constexpr std::uint8_t DmpSetProperty = 0x02;
// Relative addresses of one byte each, counted from 0 in steps of 1.
constexpr std::uint8_t AddressType = 0xA1;

// A layer that runs from `at` to the end of the frame.
std::uint16_t LayerWord(std::size_t at, std::size_t size)
{
    // The largest frame, 638 bytes, gives the root layer 638 - 16 = 622, or 0x26E, and so the word
    // 0x726E. Up to MaxSize a length fits in the low 12 bits and can't run into the flags.
    return static_cast<std::uint16_t>(Flags | (size - at));
}

} // namespace

// Needs at least HeaderSize bytes. The three length words and the value count keep whatever they
// held, so WriteLengths has to follow before the frame leaves. Values are written as given: the
// caller keeps priority and universe in the range that Read accepts.
void WriteHeader(FrameHeader const& header, std::span<std::uint8_t> frame)
{
    Trap(frame.size() < HeaderSize);
    qor::put_be16(frame, PreambleAt, Preamble);
    qor::put_be16(frame, PostambleAt, 0);
    std::memcpy(&frame[IdentifierAt], Identifier, sizeof Identifier);
    qor::put_be32(frame, RootVectorAt, RootVectorData);
    std::copy(header.cid.begin(), header.cid.end(), &frame[CidAt]);
    qor::put_be32(frame, FramingVectorAt, FramingVectorData);
    std::copy(header.sourceName.begin(), header.sourceName.end(), &frame[SourceNameAt]);
    frame[PriorityAt] = header.priority;
    qor::put_be16(frame, SyncAddressAt, header.syncAddress);
    frame[SequenceAt] = header.sequence;
    frame[OptionsAt] = header.options;
    qor::put_be16(frame, UniverseAt, header.universe);
    frame[DmpVectorAt] = DmpSetProperty;
    frame[AddressTypeAt] = AddressType;
    qor::put_be16(frame, FirstAddressAt, 0);
    qor::put_be16(frame, IncrementAt, 1);
    frame[StartCodeAt] = header.startCode;
}

void WriteLengths(std::span<std::uint8_t> frame)
{
    std::size_t const size = frame.size();
    Trap(size < HeaderSize || size > MaxSize);
    qor::put_be16(frame, RootLengthAt, LayerWord(RootLengthAt, size));
    qor::put_be16(frame, FramingLengthAt, LayerWord(FramingLengthAt, size));
    qor::put_be16(frame, DmpLengthAt, LayerWord(DmpLengthAt, size));
    // Counts the start code as well as the slots: a frame without slots gives 126 - 125 = 1, a
    // full one 638 - 125 = 513.
    qor::put_be16(frame, ValueCountAt, static_cast<std::uint16_t>(size - StartCodeAt));
}

void WriteSequence(std::span<std::uint8_t> frame, std::uint8_t sequence)
{
    Trap(frame.size() < HeaderSize);
    frame[SequenceAt] = sequence;
}

Decoded Read(std::span<std::uint8_t const> frame)
{
    Decoded decoded;
    std::size_t const size = frame.size();
    // Starts from a fresh Decoded, so an error found after header fields were copied still returns
    // a default header and no slots.
    auto fail = [](Error error) {
        Decoded failed;
        failed.error = error;
        return failed;
    };
    // The size comes first: with 126 bytes present, each fixed position read below lies inside the
    // frame.
    if (size < HeaderSize)
        return fail(Error::Short);
    if (size > MaxSize)
        return fail(Error::Long);
    if (qor::get_be16(frame, PreambleAt) != Preamble || qor::get_be16(frame, PostambleAt) != 0)
        return fail(Error::Preamble);
    if (std::memcmp(&frame[IdentifierAt], Identifier, sizeof Identifier) != 0)
        return fail(Error::Identifier);
    std::uint16_t const root = qor::get_be16(frame, RootLengthAt);
    if ((root & 0xF000) != Flags)
        return fail(Error::RootLength);
    // A 638-byte packet cut to 600 still claims 16 + 622 = 638 and is reported as Truncated. The
    // exact test below would call it RootLength, so it comes second; it catches a datagram with
    // bytes left over.
    if (RootLengthAt + (root & 0x0FFF) > size)
        return fail(Error::Truncated);
    if (root != LayerWord(RootLengthAt, size))
        return fail(Error::RootLength);
    if (qor::get_be32(frame, RootVectorAt) != RootVectorData)
        return fail(Error::RootVector);
    if (qor::get_be16(frame, FramingLengthAt) != LayerWord(FramingLengthAt, size))
        return fail(Error::FramingLength);
    if (qor::get_be32(frame, FramingVectorAt) != FramingVectorData)
        return fail(Error::FramingVector);

    FrameHeader& header = decoded.header;
    std::copy_n(&frame[CidAt], header.cid.size(), header.cid.begin());
    std::copy_n(&frame[SourceNameAt], header.sourceName.size(), header.sourceName.begin());
    // A name that fills its field ends inside it.
    header.sourceName.back() = 0;
    header.priority = frame[PriorityAt];
    header.syncAddress = qor::get_be16(frame, SyncAddressAt);
    header.sequence = frame[SequenceAt];
    header.options = frame[OptionsAt];
    header.universe = qor::get_be16(frame, UniverseAt);
    header.startCode = frame[StartCodeAt];
    if (header.priority > MaxPriority)
        return fail(Error::Priority);
    if (header.universe == 0 || header.universe > MaxUniverse)
        return fail(Error::Universe);

    if (qor::get_be16(frame, DmpLengthAt) != LayerWord(DmpLengthAt, size))
        return fail(Error::DmpLength);
    if (frame[DmpVectorAt] != DmpSetProperty)
        return fail(Error::DmpVector);
    if (frame[AddressTypeAt] != AddressType || qor::get_be16(frame, FirstAddressAt) != 0 ||
        qor::get_be16(frame, IncrementAt) != 1)
        return fail(Error::Addressing);
    if (qor::get_be16(frame, ValueCountAt) != size - StartCodeAt)
        return fail(Error::ValueCount);
    // A view into the caller's bytes, usable only as long as they are. For a 126-byte frame it is
    // empty although error is None, so test error, not emptiness.
    decoded.slotValues = frame.subspan(HeaderSize);
    return decoded;
}

} // namespace Acn::E131::Frame
