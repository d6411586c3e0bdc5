/*
 * Reads text and numbers out of message bytes and converts library ids and graphic formats between
 * text and their 32-bit form. The readers take a byte position and check it against the size, so a
 * position past the end gives an empty text or 0. Numbers are little-endian, and the packed codes
 * keep their first byte lowest, which lets the two directions undo each other. The append helpers
 * and the hex dump turn values and raw bytes into readable text.
 */
#include "parlo/messages/citp_fields.h"

#include "parlo/messages/citp_stream.h"

#include <QtEndian>

#include <cstdio>
#include <cstring>

namespace CITP {

// Takes each byte as one Latin-1 character, up to a zero byte or, without one, to the end of the
// bytes.
QString get8bitunicode(QByteArray const& bytes, unsigned int position)
{
    qsizetype const size = bytes.size();
    if (position >= static_cast<unsigned long long>(size))
        return QString();
    char const* const start = bytes.constData() + position;
    qsizetype const left = size - position;
    void const* const zero = std::memchr(start, 0, static_cast<std::size_t>(left));
    qsizetype const length = zero ? static_cast<char const*>(zero) - start : left;
    return QString::fromLatin1(start, length);
}

unsigned short getShort(QByteArray const& bytes, unsigned int position)
{
    // Widened before the addition: in 32 bits, position 0xFFFFFFFF plus 2 would wrap to 1 and
    // pass.
    if (static_cast<unsigned long long>(position) + 2 > static_cast<unsigned long long>(bytes.size()))
        return 0;
    return qFromLittleEndian<quint16>(bytes.constData() + position);
}

// Returns the bytes consumed, closing zero unit included, so that a caller can step to the next
// field.
unsigned int getUCS2(QString& text, QByteArray const& bytes, unsigned int position)
{
    text.clear();
    qsizetype const size = bytes.size();
    if (static_cast<unsigned long long>(position) >= static_cast<unsigned long long>(size))
        return 0;
    char const* const start = bytes.constData() + position;
    // Whole units only. An odd last byte is neither read nor counted: five bytes without a zero
    // unit consume 4.
    qsizetype const whole = (size - position) / 2;
    qsizetype units = 0;
    while (units < whole && qFromLittleEndian<quint16>(start + 2 * units) != 0)
        ++units;
    unsigned int const consumed = static_cast<unsigned int>(2 * (units < whole ? units + 1 : units));
    // A leading byte order mark is left out of the text but counted as consumed: FF FE 41 00 00 00
    // gives "A" and 6.
    qsizetype const first = units > 0 && qFromLittleEndian<quint16>(start) == 0xFEFF ? 1 : 0;
    if (units > first) {
        text.resize(units - first);
        QChar* out = text.data();
        for (qsizetype i = first; i < units; ++i)
            *out++ = QChar(qFromLittleEndian<quint16>(start + 2 * i));
    }
    return consumed;
}

QString& addToStr(QString& text, QString const& label, QString const& value)
{
    text += label;
    text += value;
    return text;
}

QString& addToStr(QString& text, QString const& label, unsigned int value)
{
    text += label;
    text += QString::number(value);
    return text;
}

unsigned int fromLibraryFormat(QString const& text)
{
    // Without a comma the text is the whole packed number in decimal; one beyond 32 bits gives 0.
    if (!text.contains(QLatin1Char(','))) {
        unsigned long long const value = DecimalOrZero(text);
        return value > 0xFFFFFFFFull ? 0 : static_cast<unsigned int>(value);
    }
    QByteArray const latin = text.toLatin1();
    unsigned int value = 0;
    int filled = 0;
    qsizetype start = 0;
    while (start <= latin.size() && filled < 4) {
        qsizetype end = latin.indexOf(',', start);
        if (end < 0)
            end = latin.size();
        // An empty piece takes no slot, so "1,,2" packs like "1,2" to 513.
        if (end > start) {
            QString const piece = QString::fromLatin1(latin.constData() + start, end - start);
            // The first piece goes into the lowest byte: "1,2,3,4" gives 0x04030201. A piece above
            // 255 keeps its low eight bits.
            value |= static_cast<unsigned int>(DecimalOrZero(piece) % 256) << (8 * filled++);
        }
        start = end + 1;
    }
    return value;
}

QString& fromLibraryFormat(QString& text, unsigned int value)
{
    char buffer[16];
    int const length = std::snprintf(buffer, sizeof buffer, "%u,%u,%u,%u", value & 0xFF, (value >> 8) & 0xFF,
                                     (value >> 16) & 0xFF, value >> 24);
    text = QString::fromLatin1(buffer, length);
    return text;
}

// Only the first letter decides, in either case. An empty or unknown name falls back to JPEG.
unsigned int fromGraphicFormat(QString const& name)
{
    char const* letters = "JPEG";
    if (!name.isEmpty()) {
        QChar const first = name.front().toUpper();
        if (first == QLatin1Char('P'))
            letters = "PNG ";
        else if (first == QLatin1Char('R'))
            letters = "RGB8";
    }
    return qFromLittleEndian<quint32>(letters);
}

QString& fromGraphicFormat(QString& text, unsigned int code)
{
    char letters[4];
    // Low byte first, which brings the letters back in the order they were packed.
    qToLittleEndian<quint32>(code, letters);
    text = CodeText(letters);
    return text;
}

QString hexDump(QByteArray const& bytes)
{
    qsizetype const size = bytes.size();
    auto const* const data = reinterpret_cast<unsigned char const*>(bytes.constData());
    static char const digits[] = "0123456789abcdef";
    // Per line: 12 for the offset, 48 for the bytes, 16 characters and a line feed.
    QByteArray out;
    // 20 bytes make two lines, so 154 are reserved; a short last line needs less.
    out.reserve((size + 15) / 16 * 77);
    char column[16];
    for (qsizetype line = 0; line < size; line += 16) {
        char offset[16];
        // The offset is decimal: ten digits and two spaces.
        int const length = std::snprintf(offset, sizeof offset, "%010d  ", static_cast<int>(line));
        out.append(offset, length);
        qsizetype const count = qMin<qsizetype>(16, size - line);
        for (qsizetype i = 0; i < count; ++i) {
            unsigned char const byte = data[line + i];
            char const group[3] = {digits[byte >> 4], digits[byte & 0xF], ' '};
            out.append(group, 3);
            column[i] = byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
        }
        // Pads a short last line so its characters line up with those above: 4 bytes leave 36
        // spaces.
        if (count < 16)
            out.append(3 * (16 - count), ' ');
        out.append(column, count);
        // Only a full line ends in a line feed, so a dump of 16 bytes has one and a dump of 4 has
        // none.
        if (count == 16)
            out.append('\n');
    }
    return QString::fromLatin1(out);
}

} // namespace CITP
