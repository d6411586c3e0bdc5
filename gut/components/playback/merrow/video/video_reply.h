#pragma once

#include <QByteArray>

#include <cstddef>
#include <string_view>

namespace pb::Video {

// The lines of one reply, split at every line end: empty pieces, and what
// follows the last line end, are lines too.
class ReplyLines {
public:
    ReplyLines(QByteArray const& bytes, char end)
        : m_rest(bytes.constData(), static_cast<std::size_t>(bytes.size())), m_end(end)
    {}

    bool Next(std::string_view& line)
    {
        if (m_done)
            return false;
        std::size_t const at = m_rest.find(m_end);
        if (at == std::string_view::npos) {
            line = m_rest;
            m_done = true;
            return true;
        }
        line = m_rest.substr(0, at);
        m_rest.remove_prefix(at + 1);
        return true;
    }

private:
    std::string_view m_rest;
    char const m_end;
    bool m_done = false;
};

// Reads a decimal int as "%d" does, after any blanks; false for none or one
// beyond the int range.
inline bool ParseNumber(std::string_view& text, long long& value)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    std::size_t const first = at;
    long long n = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        n = n * 10 + (text[at++] - '0');
        if (n > 0x80000000LL)
            return false;
    }
    if (at == first || (!negative && n > 0x7FFFFFFFLL))
        return false;
    value = negative ? -n : n;
    text.remove_prefix(at);
    return true;
}

// Two numbers as "%d %d" reads them from the front of a line.
inline bool ParseTwoNumbers(std::string_view line, long long& first, long long& second)
{
    return ParseNumber(line, first) && ParseNumber(line, second);
}

} // namespace pb::Video
