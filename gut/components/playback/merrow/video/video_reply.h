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

// Matches the front of a line against a scanf-like format of literal bytes,
// blanks (any run of white space, or none), "%d" (a number, as ParseNumber
// reads it) and "%3s" (up to three bytes that are not white space, after any
// blanks); false unless every field was read. The numbers go to `numbers`
// and the words to `words`, in order.
inline bool ScanLine(std::string_view line, std::string_view format, long long* numbers, std::string_view* words)
{
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    auto skipSpace = [&] {
        while (!line.empty() && isSpace(line.front()))
            line.remove_prefix(1);
    };
    while (!format.empty()) {
        char const f = format.front();
        if (isSpace(f)) {
            skipSpace();
            format.remove_prefix(1);
        } else if (format.substr(0, 2) == "%d") {
            if (!ParseNumber(line, *numbers++))
                return false;
            format.remove_prefix(2);
        } else if (format.substr(0, 3) == "%3s") {
            skipSpace();
            std::size_t length = 0;
            while (length < 3 && length < line.size() && !isSpace(line[length]))
                ++length;
            if (length == 0)
                return false;
            *words++ = line.substr(0, length);
            line.remove_prefix(length);
            format.remove_prefix(3);
        } else {
            if (line.empty() || line.front() != f)
                return false;
            line.remove_prefix(1);
            format.remove_prefix(1);
        }
    }
    return true;
}

// The whole text as an unsigned decimal number, blanks around it allowed;
// false for an empty text, any other byte or a number beyond 32 bits.
inline bool ParseUnsigned(std::string_view text, unsigned int& value)
{
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return false;
    unsigned long long n = 0;
    for (char const c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<unsigned int>(c - '0');
        if (n > 0xFFFFFFFFull)
            return false;
    }
    value = static_cast<unsigned int>(n);
    return true;
}

// Two numbers as "%d %d" reads them from the front of a line.
inline bool ParseTwoNumbers(std::string_view line, long long& first, long long& second)
{
    return ParseNumber(line, first) && ParseNumber(line, second);
}

} // namespace pb::Video
