#pragma once

#include "system/net/stream.h"

namespace qor {
class ProtectedMemoryBlock;
}

namespace Net {

// A message stream over UDP: one datagram of at most 1,472 bytes, the same
// buffer serving both directions (a received datagram replaces what was
// written). The buffer comes from a process-wide pool on first use and stays
// for the life of the stream, so a steady sender allocates nothing.
class UdpStream : public Stream {
public:
    static constexpr std::uint32_t Capacity = 1472;
    static qor::ProtectedMemoryBlock& M_bufferAllocator;

    UdpStream() = default;
    // Copies the stream settings; counters 0 and no buffer.
    UdpStream(UdpStream const& other) : Stream(other) {}
    // Keeps this stream's own buffer; counters 0.
    UdpStream& operator=(UdpStream const& other);
    ~UdpStream() override;

    void write(void const* src, unsigned int len) override;
    std::int32_t osize() const override { return static_cast<std::int32_t>(m_size); }
    std::int32_t ocapacity() const override { return Capacity; }
    void opeek(unsigned int pos, void* dst, unsigned int len) override;
    // False when nothing was written because the bytes are not all there.
    bool replace(unsigned int pos, void const* src, unsigned int len) override;
    bool oresize(unsigned int pos, int delta) override;
    void oflush() override;
    bool Send() override;

    using Stream::Receive;
    // One datagram; of exactly n bytes unless n is 0.
    bool Receive(unsigned int n) override;
    void read(void* dst, unsigned int len) override;
    std::int32_t isize() const override { return static_cast<std::int32_t>(m_size - m_read); }
    // From datagram offset pos, not from the read position.
    void ipeek(unsigned int pos, void* dst, unsigned int len) override;
    bool irewind() override
    {
        m_read = 0;
        return true;
    }
    bool iforward(unsigned int n) override;
    void iflush() override;

    std::uint8_t const& At(unsigned int i) const override;
    std::uint8_t& At(unsigned int i) override;

private:
    std::uint8_t* Buffer();

    std::uint32_t m_size = 0;
    std::uint32_t m_read = 0;
    std::uint32_t m_write = 0;
    std::uint8_t* m_buffer = nullptr;
};

} // namespace Net
