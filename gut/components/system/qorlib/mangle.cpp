#include "system/qorlib/mangle.h"

#include <cstring>

namespace {

bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The single-character replacements; 0 for a character copied as it is.
char replacement(char c)
{
    switch (c) {
    case '(':
    case ')':
        return '0';
    case ',':
        return '_';
    case '*':
        return 'P';
    case '&':
        return 'R';
    case '<':
    case '>':
        return 'T';
    case '[':
    case ']':
        return 'I';
    default:
        return 0;
    }
}

constexpr char comma_word[] = "XCOMMA ";
constexpr std::size_t comma_word_length = sizeof(comma_word) - 1;

} // namespace

void xtti_mangle(char const* name, qor::string<char>& out)
{
    out.clear();
    if (!name)
        return;
    bool white = false;
    // The last character written replaced a separator, so white space before
    // the next one needs no "_" of its own.
    bool replaced = false;
    for (char const* p = name; *p;) {
        char const c = *p;
        if (is_white(c)) {
            white = true;
            ++p;
            continue;
        }
        if (c == ':' && p[1] == ':') {
            out += '_';
            replaced = true;
            p += 2;
        } else if (white && std::strncmp(p, comma_word, comma_word_length) == 0) {
            out += '_';
            replaced = true;
            p += comma_word_length;
        } else if (char r = replacement(c)) {
            out += r;
            replaced = true;
            ++p;
        } else {
            if (white && !replaced && !out.empty())
                out += '_';
            out += c;
            replaced = false;
            ++p;
        }
        white = false;
    }
}

qor::string<char> xtti_mangle(char const* name)
{
    qor::string<char> out;
    xtti_mangle(name, out);
    return out;
}
