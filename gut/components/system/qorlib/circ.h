#pragma once

#include <concepts>
#include <cstdint>

namespace qor {
template <typename C>
class text_base;
class istream;
class ostream;
} // namespace qor

// A 32-bit sequence counter that wraps from 0xFFFFFFFF to 0. Two values are
// ordered by serial-number arithmetic: b is after a when b lies less than
// 2^31 steps ahead of a, so a comparison never inverts when a counter has
// just passed the wrap and the other has not.
class circ {
public:
    constexpr circ(uint32_t value = 0) noexcept : m_value(value) {}
    circ(circ const&) = default;
    circ& operator=(circ const&) = default;
    virtual ~circ() = default;

    // True when a and b lie on opposite sides of the wrap, that is more than
    // 2^31 apart, so that their plain order must be inverted. Symmetric.
    virtual bool IsWrap(unsigned long a, unsigned long b) const;

    constexpr operator uint32_t() const noexcept { return m_value; }

    bool operator<(circ const& o) const { return Less(m_value, o.m_value); }
    bool operator>(circ const& o) const { return Less(o.m_value, m_value); }
    bool operator<=(circ const& o) const { return !Less(o.m_value, m_value); }
    bool operator>=(circ const& o) const { return !Less(m_value, o.m_value); }
    bool operator==(circ const& o) const { return m_value == o.m_value; }

    // The counter against a plain number. Templates, so that any integer
    // type picks these over the built-in comparison through the conversion.
    template <std::integral T>
    bool operator<(T x) const
    {
        return Less(m_value, Wrap(x));
    }
    template <std::integral T>
    bool operator>(T x) const
    {
        return Less(Wrap(x), m_value);
    }
    template <std::integral T>
    bool operator<=(T x) const
    {
        return !Less(Wrap(x), m_value);
    }
    template <std::integral T>
    bool operator>=(T x) const
    {
        return !Less(m_value, Wrap(x));
    }
    template <std::integral T>
    bool operator==(T x) const
    {
        return m_value == Wrap(x);
    }

    template <std::integral T>
    friend bool operator<(T x, circ const& c)
    {
        return c.Less(Wrap(x), c.m_value);
    }
    template <std::integral T>
    friend bool operator>(T x, circ const& c)
    {
        return c.Less(c.m_value, Wrap(x));
    }
    template <std::integral T>
    friend bool operator<=(T x, circ const& c)
    {
        return !c.Less(c.m_value, Wrap(x));
    }
    template <std::integral T>
    friend bool operator>=(T x, circ const& c)
    {
        return !c.Less(Wrap(x), c.m_value);
    }

    // Sums and differences modulo 2^32.
    template <std::integral T>
    friend uint32_t operator+(T x, circ const& c)
    {
        return Wrap(x) + c.m_value;
    }
    template <std::integral T>
    friend uint32_t operator-(T x, circ const& c)
    {
        return Wrap(x) - c.m_value;
    }

protected:
    uint32_t m_value;

private:
    template <std::integral T>
    static constexpr uint32_t Wrap(T x) noexcept
    {
        return static_cast<uint32_t>(x);
    }

    // The plain order, inverted across the wrap.
    bool Less(uint32_t a, uint32_t b) const { return (a < b) != IsWrap(a, b); }
};

// Binary form: the value as 32-bit big-endian.
qor::ostream& operator<<(qor::ostream& s, circ const& c);
qor::istream& operator>>(qor::istream& s, circ& c);

// Text form: the value in decimal; reading skips white space and reads as strtoul does.
qor::text_base<char>& operator<<(qor::text_base<char>& t, circ const& c);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, circ const& c);
qor::text_base<char>& operator>>(qor::text_base<char>& t, circ& c);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, circ& c);
