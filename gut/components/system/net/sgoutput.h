#pragma once

#include "system/net/socket.h"

#include <cstdint>

namespace Net {

class SgVector;

// The output buffer of a TCP message: bytes appended into pooled frames that
// leave in one vectored send, never copied into one contiguous block.
class SgOutput {
public:
    SgOutput() = default;
    virtual ~SgOutput();
    SgOutput(SgOutput const&) = delete;
    SgOutput& operator=(SgOutput const&) = delete;

    std::uint32_t GetSize() const { return m_size; }
    static std::uint32_t GetCapacity();

    // Bytes appended: n, or fewer when the frame table is full.
    std::uint32_t Append(void const* data, std::uint32_t n);
    // Overwrites bytes already written; n, or 0 when they are not all there.
    std::uint32_t Write(std::uint32_t pos, void const* data, std::uint32_t n);
    std::uint32_t Peek(std::uint32_t pos, void* dst, std::uint32_t n) const;
    // Throws qor::boundary at or beyond the size.
    std::uint8_t& GetChar(std::uint32_t pos);
    std::uint8_t const& GetChar(std::uint32_t pos) const;
    // Moves the bytes from pos to the end by n: towards the end over n new zero
    // bytes, or towards the start over the n bytes before pos. False, changing
    // nothing, when pos lies beyond the size or -n beyond pos, or when growing
    // would exceed the capacity.
    bool ResizeAt(std::uint32_t pos, int n);
    void Clear();
    // True when every byte was sent; the buffer is kept.
    bool Send(Socket& socket, millisecs timeout);

private:
    std::uint8_t& At(std::uint32_t pos) const;
    // Copies up to n bytes into the current frame and those after it; the bytes copied.
    std::uint32_t Fill(std::uint8_t const* bytes, std::uint32_t n);
    void Truncate(std::uint32_t size);

    std::uint32_t m_size = 0;
    std::uint32_t m_current = 0;
    SgVector* m_vector = nullptr;
};

} // namespace Net
