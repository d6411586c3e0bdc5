#pragma once

#include "system/net/socket.h"

#include <cstdint>

namespace Net {

class SgVector;

// The input buffer of a TCP stream: an exact number of bytes received into
// pooled frames, a small message in one vectored receive, handed out in
// order, each frame going back to the pool as soon as it has been read.
class SgInput {
public:
    SgInput() = default;
    virtual ~SgInput();
    SgInput(SgInput const&) = delete;
    SgInput& operator=(SgInput const&) = delete;

    // Unread bytes.
    std::uint32_t GetSize() const { return m_size; }
    static std::uint32_t GetCapacity();

    // True when exactly n more bytes arrived. A receive that cannot fit is
    // refused before anything is read; frames are taken as the bytes arrive,
    // and those of a failed receive are dropped, so nothing that did not
    // arrive whole can be read.
    // The first headSize of them (at most n) are head, bytes that an earlier
    // read brought; only the rest come from the socket.
    bool Receive(Socket& socket, std::uint32_t n, millisecs timeout, std::uint8_t const* head = nullptr,
                 std::uint32_t headSize = 0);
    // n, or 0 (copying nothing) when fewer are unread.
    std::uint32_t Read(void* dst, std::uint32_t n);
    // n bytes from pos bytes after the next unread one, nothing consumed; n or 0.
    std::uint32_t Peek(std::uint32_t pos, void* dst, std::uint32_t n) const;
    // Skips n unread bytes, at most all of them.
    void SeekForward(std::uint32_t n);
    void Clear();

private:
    // Consumes n unread bytes, copying them to dst unless it is null.
    void Take(std::uint8_t* dst, std::uint32_t n);
    // Once nothing is unread, has the pool hand back the frames of a buffer
    // that held many.
    void ReleaseFrames();

    std::uint32_t m_size = 0;
    std::uint32_t m_offset = 0; // of the next unread byte in the table's first live frame
    std::uint32_t m_peak = 0;   // the most frames held since the buffer was last empty
    SgVector* m_vector = nullptr;
};

} // namespace Net
