// The text element form of the file streams: UTF-16LE characters, elements
// with attributes, the five entities, line counting for error messages, and
// skipping of elements a reader does not know.

#include "system/qorlib/file_stream.h"

#include "system/qorlib/mangle.h"
#include "system/qorlib/text.h"

#include <cwchar>

namespace {

bool IsTagWhite(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// Text on its way to the file as 16-bit little-endian units, gathered in a
// small block so that a tag costs no allocation.
class Utf16Out {
public:
    explicit Utf16Out(qor::filebuf& file) : m_file(file) {}
    ~Utf16Out() { flush(); }
    Utf16Out(Utf16Out const&) = delete;
    Utf16Out& operator=(Utf16Out const&) = delete;

    void put(wchar_t c)
    {
        if (m_count + 2 > sizeof m_bytes)
            flush();
        unsigned unit = static_cast<unsigned>(c) & 0xFFFF;
        m_bytes[m_count++] = static_cast<unsigned char>(unit);
        m_bytes[m_count++] = static_cast<unsigned char>(unit >> 8);
    }
    void put(wchar_t const* s)
    {
        if (s)
            for (; *s; ++s)
                put(*s);
    }
    // Narrow text widened by sign extension.
    void put(char const* s)
    {
        if (s)
            for (; *s; ++s)
                put(qor::to_wide(*s));
    }
    void put(qor::string<wchar_t> const& s)
    {
        for (wchar_t c : s)
            put(c);
    }
    void spaces(int n)
    {
        for (int i = 0; i < n; ++i)
            put(L' ');
    }
    template <class C>
    void escaped(C const* s)
    {
        if (!s)
            return;
        for (; *s; ++s) {
            wchar_t c = sizeof(C) == 1 ? qor::to_wide(static_cast<char>(*s)) : static_cast<wchar_t>(*s);
            switch (c) {
            case L'&':
                put(L"&amp;");
                break;
            case L'<':
                put(L"&lt;");
                break;
            case L'>':
                put(L"&gt;");
                break;
            case L'"':
                put(L"&quot;");
                break;
            case L'\'':
                put(L"&apos;");
                break;
            default:
                put(c);
                break;
            }
        }
    }
    void flush()
    {
        if (m_count)
            m_file.write(m_bytes, m_count);
        m_count = 0;
    }

private:
    qor::filebuf& m_file;
    unsigned char m_bytes[512];
    unsigned m_count = 0;
};

// The same text appended to a wide string, for cached attributes.
template <class C>
void AppendEscaped(qor::string<wchar_t>& out, C const* s)
{
    if (!s)
        return;
    for (; *s; ++s) {
        wchar_t c = sizeof(C) == 1 ? qor::to_wide(static_cast<char>(*s)) : static_cast<wchar_t>(*s);
        switch (c) {
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            out += L"&lt;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        case L'\'':
            out += L"&apos;";
            break;
        default:
            out += c;
            break;
        }
    }
}

void AppendAttribute(qor::string<wchar_t>& out, wchar_t const* name)
{
    out += L' ';
    if (name)
        out += name;
    out += L"=\"";
}

qor::string<wchar_t> Unescape(qor::string<wchar_t> const& text)
{
    static constexpr struct {
        wchar_t const* entity; // after the ampersand
        size_t length;
        wchar_t c;
    } entities[] = {
        {L"amp;", 4, L'&'}, {L"lt;", 3, L'<'}, {L"gt;", 3, L'>'}, {L"quot;", 5, L'"'}, {L"apos;", 5, L'\''},
    };
    qor::string<wchar_t> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'&') {
            out += text[i];
            continue;
        }
        // An ampersand that begins no entity is dropped; what follows stays.
        for (auto const& e : entities) {
            if (text.compare(i + 1, e.length, e.entity) == 0) {
                out += e.c;
                i += e.length;
                break;
            }
        }
    }
    return out;
}

// Whether text holds, from offset on, exactly the narrow name as the writer
// put it on disk (each byte sign-extended, cut to a 16-bit unit).
bool EqualsWritten(qor::string<wchar_t> const& text, size_t offset, qor::string<char> const& name)
{
    if (text.size() < offset || text.size() - offset != name.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (static_cast<unsigned>(text[offset + i]) != (static_cast<unsigned>(qor::to_wide(name[i])) & 0xFFFF))
            return false;
    return true;
}

} // namespace

// Character layer.

void qor::filebuf::fwrite(wchar_t const* text)
{
    Utf16Out out(*this);
    out.put(text);
}

void qor::filebuf::get_buffer()
{
    unsigned char bytes[2 * wide_buffer_size];
    unsigned n = read_some(bytes, sizeof bytes);
    m_wide_pos = m_wide_end = 0;
    if (n == 0xFFFFFFFF) {
        _SetState(state_bad, false, L"read error");
        return;
    }
    if (n < 2) {
        if (n == 1)
            _SetState(state_fail, false, L"missing byte of wchar");
        else
            _SetState(state_eof, false, L"end of file");
        return;
    }
    // A last odd byte can only be the end of a damaged file: ignored.
    for (unsigned i = 0; i + 1 < n; i += 2)
        m_wide[m_wide_end++] = static_cast<wchar_t>(bytes[i] | bytes[i + 1] << 8);
}

bool qor::filebuf::peek_char(wchar_t& c)
{
    if (!m_wide)
        return false;
    if (m_wide_pos == m_wide_end) {
        get_buffer();
        if (m_wide_pos == m_wide_end)
            return false;
    }
    c = m_wide[m_wide_pos];
    if (c == 0) {
        ++m_wide_pos;
        return false;
    }
    return true;
}

bool qor::filebuf::next_char(wchar_t& c)
{
    if (!peek_char(c))
        return false;
    ++m_wide_pos;
    if (c == L'\n')
        ++m_line;
    return true;
}

qor::string<wchar_t> qor::filebuf::fread_until(wchar_t stop)
{
    qor::string<wchar_t> text;
    wchar_t c;
    while (peek_char(c) && c != stop) {
        next_char(c);
        text += c;
    }
    return text;
}

bool qor::filebuf::fread_found(wchar_t const* begin, wchar_t const* end, qor::string<wchar_t>& text)
{
    text.clear();
    size_t const beginLength = std::wcslen(begin);
    size_t const endLength = std::wcslen(end);
    wchar_t c;
    // Slide over the input until its last characters are begin.
    for (qor::string<wchar_t> window; window != begin;) {
        if (!next_char(c))
            return false;
        window += c;
        if (window.size() > beginLength)
            window.erase(0, 1);
    }
    while (next_char(c)) {
        text += c;
        if (text.size() >= endLength && text.compare(text.size() - endLength, endLength, end) == 0) {
            text.resize(text.size() - endLength);
            return true;
        }
    }
    return false;
}

qor::string<wchar_t> qor::filebuf::fread(wchar_t const* begin, wchar_t const* end)
{
    qor::string<wchar_t> text;
    fread_found(begin, end, text);
    return text;
}

// Writing.

void qor::file_ostream::save_element_start(char const* name)
{
    {
        Utf16Out out(*this);
        if (!m_line_start)
            out.put(L'\n');
        out.spaces(4 * m_indent);
        out.put(L'<');
        xtti_mangle(name, m_element);
        out.put(m_element.c_str());
        out.put(m_attributes);
    }
    m_attributes.clear();
    ++m_indent;
    m_line_start = false;
}

void qor::file_ostream::save_element_start(char const* name, unsigned type)
{
    save_element_start(name);
    save_attribute(L"type", type);
}

void qor::file_ostream::save_attribute(wchar_t const* name, wchar_t const* value)
{
    {
        Utf16Out out(*this);
        out.put(L' ');
        out.put(name);
        out.put(L"=\"");
        out.escaped(value);
        out.put(L'"');
    }
    m_line_start = false;
}

void qor::file_ostream::save_attribute(wchar_t const* name, char const* value)
{
    {
        Utf16Out out(*this);
        out.put(L' ');
        out.put(name);
        out.put(L"=\"");
        out.escaped(value);
        out.put(L'"');
    }
    m_line_start = false;
}

void qor::file_ostream::save_attribute(wchar_t const* name, unsigned value)
{
    wchar_t digits[16];
    std::swprintf(digits, 16, L"%u", value);
    save_attribute(name, digits);
}

void qor::file_ostream::cache_attribute(wchar_t const* name, wchar_t const* value)
{
    AppendAttribute(m_attributes, name);
    AppendEscaped(m_attributes, value);
    m_attributes += L'"';
}

void qor::file_ostream::cache_attribute(wchar_t const* name, char const* value)
{
    AppendAttribute(m_attributes, name);
    AppendEscaped(m_attributes, value);
    m_attributes += L'"';
}

void qor::file_ostream::cache_attribute(wchar_t const* name, unsigned value)
{
    wchar_t digits[16];
    std::swprintf(digits, 16, L"%u", value);
    cache_attribute(name, digits);
}

void qor::file_ostream::save_attribute_end()
{
    fwrite(L">");
    m_line_start = false;
}

void qor::file_ostream::save_value(wchar_t const* text)
{
    {
        Utf16Out out(*this);
        out.escaped(text);
    }
    m_line_start = false;
}

void qor::file_ostream::save_value(char const* text)
{
    {
        Utf16Out out(*this);
        out.escaped(text);
    }
    m_line_start = false;
}

void qor::file_ostream::save_element_end(char const* name)
{
    --m_indent;
    {
        Utf16Out out(*this);
        if (m_line_start)
            out.spaces(4 * m_indent);
        out.put(L"</");
        xtti_mangle(name, m_element);
        out.put(m_element.c_str());
        out.put(L">\n");
    }
    m_line_start = true;
}

// Reading.

bool qor::file_istream::read_tag()
{
    if (m_cached) {
        m_cached = false;
        return true;
    }
    if (!fread_found(L"<", L">", m_tag)) {
        m_tag.clear();
        return false;
    }
    size_t white = 0;
    while (white < m_tag.size() && IsTagWhite(m_tag[white]))
        ++white;
    m_tag.erase(0, white);
    return true;
}

bool qor::file_istream::load_element()
{
    if (!read_tag()) {
        setifail(L"no start nor end tag found");
        return false;
    }
    if (m_tag.empty()) {
        setifail(L"empty tag found");
        return false;
    }
    if (m_tag[0] == L'/') {
        --m_depth;
        return false;
    }
    ++m_depth;
    return true;
}

void qor::file_istream::load_element_start()
{
    bool found = read_tag();
    ++m_depth;
    if (!found || m_tag.empty())
        setifail(L"start tag not found");
}

void qor::file_istream::load_element_start(char const*, unsigned type)
{
    unsigned const expected = m_expected_data;
    m_expected_data = 0;
    bool found = read_tag();
    ++m_depth;
    if (!found || m_tag.empty()) {
        setifail(L"start tag not found");
        return;
    }
    unsigned value = 0;
    qor::string<wchar_t> text;
    if (!attribute_text(L"type", text) || !parse_number(text, value) || value != type)
        throw tag_mismatch(static_cast<uint32_t>(m_depth));
    if (expected != 0 && (!attribute_text(L"data", text) || !parse_number(text, value) || value != expected))
        throw tag_mismatch(static_cast<uint32_t>(m_depth));
}

void qor::file_istream::load_value()
{
    m_value = Unescape(fread_until(L'<'));
}

void qor::file_istream::load_element_end(char const* name)
{
    bool const start = load_element();
    if (!igood())
        return; // already reported
    xtti_mangle(name, m_element);
    if (!start && got_end_tag() && EqualsWritten(m_tag, 1, m_element))
        return;
    qor::gtext message(L"missing end tag for %1");
    message % name;
    setifail(message.c_str());
}

bool qor::file_istream::attribute_text(wchar_t const* name, qor::string<wchar_t>& text) const
{
    size_t const nameLength = std::wcslen(name);
    size_t const n = m_tag.size();
    size_t i = 0;
    while (i < n && !IsTagWhite(m_tag[i]))
        ++i; // the element name
    for (;;) {
        while (i < n && IsTagWhite(m_tag[i]))
            ++i;
        size_t const nameStart = i;
        while (i < n && m_tag[i] != L'=' && !IsTagWhite(m_tag[i]))
            ++i;
        size_t const thisLength = i - nameStart;
        while (i < n && IsTagWhite(m_tag[i]))
            ++i;
        if (thisLength == 0 || i >= n || m_tag[i] != L'=')
            return false;
        ++i;
        while (i < n && IsTagWhite(m_tag[i]))
            ++i;
        if (i >= n || m_tag[i] != L'"')
            return false;
        size_t const valueStart = ++i;
        while (i < n && m_tag[i] != L'"')
            ++i;
        if (i >= n)
            return false;
        if (thisLength == nameLength && m_tag.compare(nameStart, nameLength, name) == 0) {
            text.assign(m_tag, valueStart, i - valueStart);
            return true;
        }
        ++i;
    }
}

bool qor::file_istream::parse_number(qor::string<wchar_t> const& text, unsigned& value)
{
    size_t i = 0;
    while (i < text.size() && IsTagWhite(text[i]))
        ++i;
    uint64_t v = 0;
    size_t const first = i;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        v = v * 10 + static_cast<unsigned>(text[i] - L'0');
        if (v > 0xFFFFFFFFu)
            return false;
    }
    if (i == first)
        return false;
    value = static_cast<unsigned>(v);
    return true;
}

qor::string<wchar_t> qor::file_istream::load_attribute(wchar_t const* name)
{
    qor::string<wchar_t> text;
    if (attribute_text(name, text))
        return Unescape(text);
    qor::gtext message(L"attribute %1 not found");
    message % name;
    setifail(message.c_str());
    return {};
}

void qor::file_istream::load_attribute(wchar_t const* name, unsigned& value)
{
    if (find_attribute(name, value))
        return;
    qor::gtext message(L"attribute %1 not found");
    message % name;
    setifail(message.c_str());
}

bool qor::file_istream::find_attribute(wchar_t const* name, unsigned& value)
{
    qor::string<wchar_t> text;
    unsigned parsed = 0;
    if (!attribute_text(name, text) || !parse_number(Unescape(text), parsed))
        return false;
    value = parsed;
    return true;
}

qor::string<char> qor::file_istream::get_element() const
{
    auto isDelimiter = [](wchar_t c) { return IsTagWhite(c) || c == L'/' || c == L'>'; };
    size_t i = 0;
    while (i < m_tag.size() && isDelimiter(m_tag[i]))
        ++i;
    qor::string<char> name;
    for (; i < m_tag.size() && !isDelimiter(m_tag[i]); ++i)
        name += m_tag[i] < 128 ? static_cast<char>(m_tag[i]) : static_cast<char>(0xFF);
    return name;
}

void qor::file_istream::cache_tag()
{
    --m_depth;
    m_cached = true;
}

void qor::file_istream::skip_element(unsigned level, char const* name)
{
    xtti_mangle(name, m_element);
    for (int64_t b = int64_t(m_depth) + 1; b >= int64_t(level); b = int64_t(m_depth) + 1) {
        if (b == int64_t(level) && got_end_tag() && get_element() == m_element)
            return;
        load_element();
        // With a mask that lets errors pass, reading on would never end.
        if (!igood())
            return;
    }
    qor::gtext message(L"skipping %1.  cannot resync stream");
    message % name;
    setifail(message.c_str());
}

bool qor::identifier_char(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'_';
}

bool qor::CheckIdentifier(wchar_t const* text)
{
    if (!text)
        return true;
    for (; *text; ++text)
        if (!identifier_char(*text))
            return false;
    return true;
}
