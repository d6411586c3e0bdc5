#pragma once

// Header-only: include from tests that link libsystem.

#include "system/qorlib/stream.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace testsupport {

// A message stream as the LAN's UDP stream behaves for its writer: oflush
// and BeginMessage empty the buffer, ocommit hands the buffer on as one
// datagram (kept unless told not to) and reports what the test chose.
// Writes beyond a datagram's 1,472 bytes fail the stream.
class DatagramSink : public qor::ostream {
public:
    static constexpr std::size_t Capacity = 1472;

    DatagramSink() : qor::ostream(false) {}

    std::vector<std::vector<std::uint8_t>> const& Datagrams() const { return m_datagrams; }
    std::size_t Commits() const { return m_commits; }
    // Datagrams are counted but not stored, so that a warm send allocates nothing.
    void Keep(bool keep) { m_keep = keep; }
    void FailCommits(bool fail) { m_fail = fail; }
    void Clear() { m_datagrams.clear(); }

    bool ogood() const override { return !m_overflow; }
    bool oeof() const override { return false; }
    bool ofail() const override { return m_overflow; }
    bool obad() const override { return false; }
    std::int32_t osize() const override { return static_cast<std::int32_t>(m_size); }
    std::int32_t ocapacity() const override { return static_cast<std::int32_t>(Capacity); }
    void opeek(unsigned pos, void* dst, unsigned len) override { std::memcpy(dst, m_buffer.data() + pos, len); }
    void write(void const* src, unsigned len) override
    {
        if (m_size + len > Capacity) {
            m_overflow = true;
            return;
        }
        std::memcpy(m_buffer.data() + m_size, src, len);
        m_size += len;
    }
    void oflush() override
    {
        m_size = 0;
        m_overflow = false;
    }
    void BeginMessage() override { oflush(); }
    bool ocommit() override
    {
        ++m_commits;
        if (m_fail || m_overflow)
            return false;
        if (m_keep)
            m_datagrams.emplace_back(m_buffer.begin(), m_buffer.begin() + m_size);
        return true;
    }

private:
    std::array<std::uint8_t, Capacity> m_buffer{};
    std::size_t m_size = 0;
    bool m_overflow = false;
    bool m_keep = true;
    bool m_fail = false;
    std::size_t m_commits = 0;
    std::vector<std::vector<std::uint8_t>> m_datagrams;
};

} // namespace testsupport
