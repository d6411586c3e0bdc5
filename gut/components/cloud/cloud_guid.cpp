/*
 * Converts a cloud id between its binary, text and bit-field forms, and orders ids. One template
 * parses both narrow and wide text and one helper formats it, so the string operators and the
 * saved text element share a single spelling. Binary saving and loading pass through a fixed-size
 * buffer, and the stream operators forward to them.
 */
#include "cloud/cloud_guid.h"

#include "system/qorlib/bit_stream.h"
#include "system/qorlib/byte_order.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

#include <QString>

namespace cloud {

namespace {

// The code and the element name match those in the XTTI_VALUE line at the end. Saving and loading
// both use this pair, so changing either changes the text format.
constexpr xtti::type_code guid_code = 1219;
constexpr char const* guid_element = "cloud_Guid";

bool IsSpace(wchar_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text form, zero-terminated; 12 + 1 + 10 characters at most.
struct TextForm {
    explicit TextForm(Guid const& guid)
    {
        static constexpr char digits[] = "0123456789abcdef";
        unsigned int n = 0;
        for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i) {
            chars[n++] = digits[guid.Node()[i] >> 4];
            chars[n++] = digits[guid.Node()[i] & 0xF];
        }
        chars[n++] = ':';
        // Ten digits hold the largest serial, 4294967295. They come out lowest first, so 17 is
        // stored as '7', '1' and copied out backwards; the do loop runs at least once, so serial 0
        // gives "0".
        char decimal[10];
        unsigned int d = 0;
        std::uint32_t serial = guid.Serial();
        do {
            decimal[d++] = static_cast<char>('0' + serial % 10);
            serial /= 10;
        } while (serial);
        while (d)
            chars[n++] = decimal[--d];
        chars[n] = 0;
        length = n;
    }

    char chars[24];
    unsigned int length;
};

// Works through the text with one position that never passes length, so no terminator is needed.
// For "001a2b3c4d5e: 17" the hex pairs end at 12, the colon moves the position to 13 and the space
// to 14, the digits give serial 17, and 16 is returned.
template <class C>
unsigned int Parse(Guid& guid, C const* text, unsigned int length)
{
    guid.SetSerial(Guid::InvalidSerial);
    unsigned int pos = Gut::ReadHexPairs(text, length, guid.Node());
    while (pos < length && text[pos] != ':')
        ++pos;
    if (pos < length)
        ++pos;
    while (pos < length && IsSpace(static_cast<wchar_t>(text[pos])))
        ++pos;
    std::uint32_t serial = 0;
    while (pos < length && text[pos] >= '0' && text[pos] <= '9')
        serial = serial * 10 + static_cast<std::uint32_t>(text[pos++] - '0');
    // With no digits the serial is 0, which IsValid accepts; the text "4294967295" gives the
    // invalid serial.
    guid.SetSerial(serial);
    return pos;
}

} // namespace

// Default construction gives it InvalidSerial. IsValid looks at the serial alone, so to test an id
// use IsValid rather than equality with this one, which compares the node bytes too.
Guid const Guid::Invalid;

Guid::Guid(qor::string<char> const& text)
{
    FromText(text.data(), static_cast<unsigned int>(text.size()));
}

unsigned int Guid::FromText(char const* text, unsigned int length)
{
    return Parse(*this, text, length);
}

unsigned int Guid::FromText(wchar_t const* text, unsigned int length)
{
    return Parse(*this, text, length);
}

int Guid::compare(Guid const& other) const
{
    // Compared rather than subtracted, because the difference of two 32-bit unsigned serials does
    // not fit an int. Serial 2 sorts before serial 3 whatever their nodes.
    if (m_serial != other.m_serial)
        return m_serial < other.m_serial ? -1 : 1;
    return m_node.compare(other.m_node);
}

int compare(Guid const& a, Guid const& b)
{
    return a.compare(b);
}

void Guid::save(qor::ostream& stream) const
{
    std::uint8_t bytes[BinarySize];
    Encode(bytes);
    stream.write(bytes, BinarySize);
}

void Guid::load(qor::istream& stream)
{
    if (!stream.igood())
        return;
    std::uint8_t bytes[BinarySize];
    stream.read(bytes, BinarySize);
    // This check must come before decoding: BoundedInput, for one, fills the buffer with zeros
    // when a read overruns, and zeros would decode to serial 0, which counts as valid.
    if (!stream.igood())
        return;
    *this = Decode(bytes);
}

void Guid::save_text(qor::file_ostream& stream) const
{
    TextForm const form(*this);
    qor::text_base<wchar_t> value(form.chars);
    stream.save_element_start(guid_element, guid_code);
    stream.save_attribute(L"guid", value.c_str());
    stream.save_attribute_end();
    stream.save_element_end(guid_element);
}

void Guid::load_text(qor::file_istream& stream)
{
    stream.load_element_start(guid_element, guid_code);
    qor::text_base<wchar_t> value(stream.load_attribute(L"guid").c_str());
    stream.load_attribute_end();
    // On a failed stream the guid keeps its value and the element's end is not read.
    if (!stream.igood())
        return;
    FromText(value.c_str(), value.length());
    stream.load_element_end(guid_element);
}

qor::ostream& operator<<(qor::ostream& stream, Guid const& guid)
{
    guid.save(stream);
    return stream;
}

qor::istream& operator>>(qor::istream& stream, Guid& guid)
{
    guid.load(stream);
    return stream;
}

qor::bit_istream& operator>>(qor::bit_istream& stream, Guid& guid)
{
    for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
        guid.Node()[i] = static_cast<std::uint8_t>(stream.uread(8));
    guid.SetSerial(stream.uread(32));
    return stream;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, Guid const& guid)
{
    return text << TextForm(guid).chars;
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Guid const& guid)
{
    return text << TextForm(guid).chars;
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, Guid& guid)
{
    // The count covers the skipped characters as well as the id, and is the whole length when the
    // text has no colon.
    text.extract(guid.FromText(text.c_str(), text.length()));
    return text;
}

qor::string<char>& operator<<(qor::string<char>& text, Guid const& guid)
{
    TextForm const form(guid);
    text.append(form.chars, form.length);
    return text;
}

QString& operator<<(QString& text, Guid const& guid)
{
    // The form is plain ASCII, so Latin-1 reads it unchanged. The temporary lives to the end of
    // the statement, by which time append has copied its characters.
    text.append(QLatin1String(TextForm(guid).chars));
    return text;
}

} // namespace cloud

XTTI_VALUE(cloud_Guid, cloud::Guid, 1219, "cloud::Guid", lifecycle, stream, text, text_stream, compare);
