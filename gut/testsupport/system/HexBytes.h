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

} // namespace testsupport
