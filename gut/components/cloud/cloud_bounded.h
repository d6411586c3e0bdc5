#pragma once

#include "system/qorlib/stream.h"

#include <cstdint>
#include <cstring>

namespace cloud::details {

// The body of one record as a stream of its own: a reader cannot go past the
// length its head announced, and Finish leaves the packet's stream right
// after the body, however much the reader took. The head's reader has
// checked that the length fits what is left.
class BoundedInput : public qor::istream {
public:
    BoundedInput(qor::istream& outer, std::uint32_t length) : istream(outer.m_tagged), m_outer(outer), m_left(length)
    {
        m_version = outer.m_version;
    }
    BoundedInput(BoundedInput const&) = delete;
    BoundedInput& operator=(BoundedInput const&) = delete;

    bool igood() const override { return !m_failed && m_outer.igood(); }
    bool ieof() const override { return m_failed || m_outer.ieof(); }
    bool ifail() const override { return m_failed || m_outer.ifail(); }
    bool ibad() const override { return m_outer.ibad(); }
    std::int32_t isize() const override { return static_cast<std::int32_t>(m_left); }
    void setifail(wchar_t const*) override { m_failed = true; }
    void read(void* dst, unsigned len) override
    {
        if (len > m_left || m_failed) {
            std::memset(dst, 0, len);
            m_failed = true;
            return;
        }
        m_outer.read(dst, len);
        m_left -= len;
    }
    void ipeek(unsigned pos, void* dst, unsigned len) override
    {
        if (pos > m_left || len > m_left - pos) {
            std::memset(dst, 0, len);
            m_failed = true;
            return;
        }
        m_outer.ipeek(pos, dst, len);
    }
    void iflush() override {}
    bool iforward(unsigned n) override
    {
        if (n > m_left)
            return false;
        Skip(n);
        return true;
    }

    // Whether the reader took the body exactly.
    bool Exact() const { return m_left == 0 && !m_failed; }
    // Skips what the reader left of the body.
    void Finish()
    {
        Skip(m_left);
        m_left = 0;
    }

private:
    void Skip(std::uint32_t n)
    {
        if (n == 0 || m_outer.iforward(n)) {
            m_left -= n;
            return;
        }
        std::uint8_t scratch[256];
        while (n > 0 && m_outer.igood()) {
            unsigned const step = n < sizeof scratch ? n : static_cast<unsigned>(sizeof scratch);
            m_outer.read(scratch, step);
            n -= step;
            m_left -= step;
        }
    }

    qor::istream& m_outer;
    std::uint32_t m_left;
    bool m_failed = false;
};

} // namespace cloud::details
