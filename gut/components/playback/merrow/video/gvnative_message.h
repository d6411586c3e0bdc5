#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pb::Video {

// One GVNative message: four 32-bit header words and a payload of 32-bit
// words, every word stored big-endian byte by byte, whatever the host.
class GVMessage {
public:
    enum ProtocolId : std::uint32_t {
        NativeProtocol = 12
    };
    enum Command : std::uint32_t {
        CrosspointBatch = 80,
        OutputSetup = 81
    };

    static constexpr std::size_t HeaderSize = 16;
    static constexpr std::size_t PayloadSize = 32688;
    static constexpr std::size_t EntrySize = 16;
    // A batch's count word and its entries fill the payload at most.
    static constexpr std::size_t MaxEntries = (PayloadSize - 4) / EntrySize;
    static constexpr std::size_t SetupLength = HeaderSize + 20;

    void SetId(ProtocolId id) { Put(0, id); }
    void SetSequence(std::uint32_t sequence) { Put(4, sequence); }
    void SetLength(std::uint32_t length) { Put(8, length); }
    void SetCommand(Command command) { Put(12, command); }
    Command GetCommand() const { return static_cast<Command>(Get(12)); }
    std::uint32_t GetLength() const { return Get(8); }
    std::uint32_t GetSequence() const { return Get(4); }

    // Entry `index` of a crosspoint batch: the value routed to the output.
    void SetEntry(std::size_t index, std::uint32_t value, std::uint32_t output)
    {
        std::size_t const at = HeaderSize + 4 + index * EntrySize;
        Put(at, 0);
        Put(at + 4, 0xF000);
        Put(at + 8, value);
        Put(at + 12, output);
    }
    // A batch of `count` entries set before: its count word and length.
    void FinishBatch(std::uint32_t count)
    {
        Put(HeaderSize, count);
        SetLength(static_cast<std::uint32_t>(HeaderSize + 4 + count * EntrySize));
    }
    // A whole output set-up but for its sequence.
    void SetOutputSetup(std::uint32_t output)
    {
        SetId(NativeProtocol);
        SetCommand(OutputSetup);
        SetLength(SetupLength);
        Put(HeaderSize, 1);
        Put(HeaderSize + 4, 0);
        Put(HeaderSize + 8, output);
        Put(HeaderSize + 12, 16);
        Put(HeaderSize + 16, 0xF000);
    }

    char const* Data() const { return reinterpret_cast<char const*>(m_bytes.data()); }

private:
    void Put(std::size_t at, std::uint32_t word)
    {
        if constexpr (std::endian::native == std::endian::little)
            word = __builtin_bswap32(word);
        std::memcpy(m_bytes.data() + at, &word, sizeof word);
    }
    std::uint32_t Get(std::size_t at) const
    {
        return std::uint32_t{m_bytes[at]} << 24 | std::uint32_t{m_bytes[at + 1]} << 16 |
               std::uint32_t{m_bytes[at + 2]} << 8 | std::uint32_t{m_bytes[at + 3]};
    }

    std::array<std::uint8_t, HeaderSize + PayloadSize> m_bytes{};
};

} // namespace pb::Video
