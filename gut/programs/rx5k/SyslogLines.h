#pragma once

#include <cstddef>
#include <string_view>

// Hands each newline-ended line of `bytes` to `line`, without its newline,
// and returns how many bytes those lines took; what follows the last
// newline is a line still being written.
template <class Line>
std::size_t SplitSyslogLines(std::string_view bytes, Line&& line)
{
    std::size_t start = 0;
    for (std::size_t end = bytes.find('\n'); end != std::string_view::npos; end = bytes.find('\n', start)) {
        line(bytes.substr(start, end - start));
        start = end + 1;
    }
    return start;
}
