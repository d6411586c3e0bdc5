#pragma once

// Header-only: a LAN message stream in memory, for handlers that read one
// message and answer on its connection.

#include "system/net/stream.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace testsupport {

// The input holds one received message; every message a handler writes and
// commits is kept. A wait for the next message takes it from `next`, and
// times out once that has none (at once without it).
class MessageStream : public Net::Stream {
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit MessageStream(Bytes input, std::function<bool(Bytes&)> next = {})
        : m_input(std::move(input)), m_next(std::move(next))
    {}

    // Framed as on the LAN's TCP: a 32-bit big-endian length first.
    void BeginMessage() override { m_output.assign(4, 0); }
    void EndMessage() override
    {
        std::uint32_t const length = static_cast<std::uint32_t>(m_output.size() - 4);
        for (int i = 0; i < 4; ++i)
            m_output[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    }

    void write(void const* src, unsigned int len) override
    {
        auto const* bytes = static_cast<std::uint8_t const*>(src);
        m_output.insert(m_output.end(), bytes, bytes + len);
    }
    std::int32_t osize() const override { return static_cast<std::int32_t>(m_output.size()); }
    std::int32_t ocapacity() const override { return INT32_MAX; }
    void opeek(unsigned int pos, void* dst, unsigned int len) override { std::memcpy(dst, m_output.data() + pos, len); }
    bool replace(unsigned int pos, void const* src, unsigned int len) override
    {
        if (pos > m_output.size() || len > m_output.size() - pos)
            return false;
        std::memcpy(m_output.data() + pos, src, len);
        return true;
    }
    void oflush() override { m_output.clear(); }
    bool Send() override
    {
        committed.push_back(m_output);
        m_output.clear();
        return true;
    }
    bool Receive(unsigned int) override
    {
        setigood();
        m_read = 0;
        if (!m_next || !m_next(m_input)) {
            m_input.clear();
            setitimeout();
            setibad();
            return false;
        }
        return true;
    }
    void read(void* dst, unsigned int len) override
    {
        if (len > m_input.size() - m_read) {
            std::memset(dst, 0, len);
            m_read = m_input.size();
            setifail(L"read past the message");
            return;
        }
        std::memcpy(dst, m_input.data() + m_read, len);
        m_read += len;
    }
    std::int32_t isize() const override { return static_cast<std::int32_t>(m_input.size() - m_read); }
    // From the message's start, not from the read position.
    void ipeek(unsigned int pos, void* dst, unsigned int len) override
    {
        if (pos <= m_input.size() && len <= m_input.size() - pos)
            std::memcpy(dst, m_input.data() + pos, len);
        else
            std::memset(dst, 0, len);
    }
    void iflush() override { m_read = m_input.size(); }
    // Back to the message's start, for a handler to read it again.
    bool irewind() override
    {
        m_read = 0;
        setigood();
        return true;
    }
    std::uint8_t const& At(unsigned int i) const override { return m_output.at(i); }
    std::uint8_t& At(unsigned int i) override { return m_output.at(i); }

    // Every message committed, in order.
    std::vector<Bytes> committed;

private:
    Bytes m_input;
    std::size_t m_read = 0;
    std::function<bool(Bytes&)> m_next;
    Bytes m_output;
};

} // namespace testsupport
