#pragma once

#include <array>
#include <cstddef>

namespace qor {

// An ASCII literal in the character type of a text, for code written once
// for both widths: literal<T>("beta").data().
template <class T, size_t N>
constexpr std::array<T, N> literal(char const (&s)[N])
{
    std::array<T, N> out{};
    for (size_t i = 0; i < N; ++i)
        out[i] = static_cast<T>(s[i]);
    return out;
}

} // namespace qor
