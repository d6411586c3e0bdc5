#pragma once

#include "system/qorlib/exception.h"
#include "system/qorlib/stream.h"

#include <cstdint>
#include <span>

namespace qor {

// A growable byte block owned by the creator of a memory stream, which
// releases m_data with delete[] (null while nothing was written). One
// position, m_pos, serves reading and writing; m_size is the end of the data
// and m_capacity the bytes in the block.
struct memory_buffer : byte_window {
    // Replaces the block by one of capacity bytes holding the first keep
    // bytes of the old one; m_capacity is left to the caller. False, with
    // the old block kept, when no block can be had.
    bool ReassignBuffer(unsigned capacity, unsigned keep);
};

// An untagged stream over a memory buffer: class members are written back
// to back. One state serves both directions; every set bit throws by default.
class memory_stream final : public iostream {
public:
    static constexpr unsigned PEEK_SIZE = 16;
    // The block grows by at least this many bytes, and by its capacity less
    // this many: the first blocks are those of a fixed step (8, 16 and 24
    // KiB), and from there it about doubles, so that filling it costs time
    // in proportion to its size.
    static constexpr unsigned GROW_SIZE = 8192;

    class failure : public stream_failure {
    public:
        failure() = default;
    };

    // The buffer must outlive the stream.
    explicit memory_stream(memory_buffer& buffer);
    ~memory_stream() override = default;

    void exceptions(unsigned mask) { m_exceptions = mask; }

    void write(void const* src, unsigned len) override;
    void read(void* dst, unsigned len) override;
    void ipeek(unsigned pos, void* dst, unsigned len) override;
    void opeek(unsigned pos, void* dst, unsigned len) override { ipeek(pos, dst, len); }
    // Discards the data; the block and its capacity stay.
    bool irewind() override;
    bool iforward(unsigned n) override;
    int32_t isize() const override;
    int32_t osize() const override;
    // The bytes written since the last rewind, for a caller that copies them
    // whole rather than in ipeek's short pieces.
    std::span<unsigned char const> written() const
    {
        return m_buffer && m_buffer->m_size ? std::span<unsigned char const>(m_buffer->m_data, m_buffer->m_size)
                                            : std::span<unsigned char const>();
    }
    int32_t ocapacity() const override;
    bool igood() const override { return m_state == 0; }
    bool ieof() const override { return (m_state & state_eof) != 0; }
    bool ifail() const override { return (m_state & state_fail) != 0; }
    bool ibad() const override { return (m_state & state_bad) != 0; }
    bool ogood() const override { return m_state == 0; }
    bool oeof() const override { return (m_state & state_eof) != 0; }
    bool ofail() const override { return (m_state & state_fail) != 0; }
    bool obad() const override { return (m_state & state_bad) != 0; }
    void setifail(wchar_t const*) override { _SetState(state_fail, false); }
    void setofail(wchar_t const*) override { _SetState(state_fail, false); }
    void iflush() override {}

    void _SetState(unsigned bits, bool quiet);

private:
    void _Init();

    uint32_t m_state;
    uint32_t m_exceptions;
    memory_buffer* m_buffer;
};

} // namespace qor
