#pragma once

// Header-only: splits one fuzz input into the pieces a target feeds to the
// code, and joins pieces into the same layout for seeds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport::fuzz {

class FuzzInput {
public:
    FuzzInput(std::uint8_t const* data, std::size_t size) : m_rest(reinterpret_cast<char const*>(data), size) {}

    bool Empty() const { return m_rest.empty(); }
    std::size_t Left() const { return m_rest.size(); }

    // 0 once the input is used up.
    std::uint8_t Byte()
    {
        if (m_rest.empty())
            return 0;
        auto const b = static_cast<std::uint8_t>(m_rest.front());
        m_rest.remove_prefix(1);
        return b;
    }
    // Big-endian.
    std::uint16_t Word()
    {
        std::uint16_t const high = Byte();
        return static_cast<std::uint16_t>(high << 8 | Byte());
    }
    std::string_view Take(std::size_t n)
    {
        std::string_view const taken = m_rest.substr(0, n);
        m_rest.remove_prefix(taken.size());
        return taken;
    }
    std::string_view Rest() { return Take(m_rest.size()); }
    // The bytes up to the next zero byte, which is consumed, or to the end.
    std::string_view Part()
    {
        std::size_t const end = m_rest.find('\0');
        std::string_view const part = m_rest.substr(0, end);
        m_rest.remove_prefix(end == std::string_view::npos ? m_rest.size() : end + 1);
        return part;
    }

private:
    std::string_view m_rest;
};

// Pieces separated by zero bytes, as FuzzInput::Part reads them back.
inline std::string JoinParts(std::initializer_list<std::string_view> parts)
{
    std::string joined;
    bool first = true;
    for (std::string_view part : parts) {
        if (!first)
            joined.push_back('\0');
        joined.append(part);
        first = false;
    }
    return joined;
}

// The leading bytes that choose what a target does, then the body: a seed's
// layout. Sized once: gcc 12 at -O3 takes growing a vector of a few bytes for
// a write past its end.
inline std::vector<std::uint8_t> Prefixed(std::initializer_list<std::uint8_t> head,
                                          std::vector<std::uint8_t> const& body)
{
    std::vector<std::uint8_t> input(head.size() + body.size());
    std::copy(head.begin(), head.end(), input.begin());
    std::copy(body.begin(), body.end(), input.begin() + static_cast<std::ptrdiff_t>(head.size()));
    return input;
}

} // namespace testsupport::fuzz
