#pragma once

#include "system/net/socket.h"

#include <cstddef>
#include <cstdint>

namespace qor {
class ThreadCachedMemoryBlock;
} // namespace qor

namespace Net {

// The frame table under the scatter-gather buffers: fixed-size frames from a
// process-wide pool, listed with the system's I/O vector layout so that a whole
// message moves in one vectored transfer. The pools keep frames and tables
// for each thread, so streams made and dropped on different threads, a
// stream per message, take and return them without meeting on a lock.
class SgVector {
public:
    static constexpr std::uint32_t FrameSize = 1420;
    static constexpr std::uint32_t MaxEntries = 65536;
    // The pool takes frames from the system in blocks of this many.
    static constexpr std::uint32_t FramesPerBlock = 64;
    // Frames a buffer takes before it has the pool hand free ones back, and
    // the free frames the pool keeps for the next messages.
    static constexpr std::uint32_t ReleaseAbove = 1024;
    static constexpr std::uint32_t KeptFrames = 1024;

    static qor::ThreadCachedMemoryBlock& M_frameAllocator;
    static qor::ThreadCachedMemoryBlock& M_vectorAllocator;

    // Starts with n full-length frames in entries 0 to n - 1.
    explicit SgVector(std::uint32_t n);
    // Returns every live frame.
    virtual ~SgVector();
    SgVector(SgVector const&) = delete;
    SgVector& operator=(SgVector const&) = delete;

    // Hands the pool's wholly free blocks of frames back to the system, but
    // for the frames kept.
    static void ReleaseFrames();
    // Frames that the process's buffers hold.
    static std::uint32_t CountFramesInUse();

    static void* operator new(std::size_t size);
    static void operator delete(void* p);

    // Appends n full-length frames after the last entry; the caller checks room.
    void Grow(std::uint32_t n);
    // Returns the first n live frames; an empty table starts again at entry 0.
    void Shrink(std::uint32_t n);
    // Leaves exactly n full-length frames in entries 0 to n - 1.
    void Resize(std::uint32_t n);
    // Returns the last n entries' frames.
    void ShrinkBack(std::uint32_t n);
    // Moves the live entries down to entry 0, so that entries handed back can be
    // used again while unread frames are still live.
    void Compact();

    std::uint32_t GetFirst() const { return m_first; }
    std::uint32_t GetCount() const { return m_count; }
    Socket::IoVector& operator[](std::uint32_t i) { return m_entries[i]; }
    Socket::IoVector const& operator[](std::uint32_t i) const { return m_entries[i]; }
    Socket::IoVector* GetEntries() { return m_entries; }
    static std::uint8_t* Bytes(Socket::IoVector const& entry) { return static_cast<std::uint8_t*>(entry.base); }

private:
    Socket::IoVector m_entries[MaxEntries];
    std::uint32_t m_first = 0;
    std::uint32_t m_count = 0;
};

} // namespace Net
