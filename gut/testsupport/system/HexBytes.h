#pragma once

// Header-only.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// Bytes written as hexadecimal words separated by blanks: "41 72 74".
inline std::vector<std::uint8_t> HexBytes(std::string const& text)
{
    std::vector<std::uint8_t> bytes;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    return bytes;
}

// Bytes written as pairs of hexadecimal digits, blanks anywhere between
// pairs for the reader: "D731 01F5 00000001".
inline std::vector<std::uint8_t> HexDigits(std::string const& text)
{
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace testsupport
