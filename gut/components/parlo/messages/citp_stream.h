#pragma once

// The streams the message classes read and write their fields through:
// little-endian, on the bytes of one whole message.

#include <QByteArray>
#include <QDataStream>
#include <QString>
#include <QtEndian>

namespace CITP {

// The four characters of a cookie, content type or format code at the given
// bytes, each byte as the Latin-1 character of its code. The codes of the
// protocol come from constant texts, so reading them allocates nothing.
QString CodeText(char const* four);

// Fields from a position on, little-endian; a field cut by the end of the
// message takes the bytes left and reads as 0, a string as empty, as on a
// QDataStream. Read by hand: a QDataStream costs a buffer device per message,
// twice the decoding of a small reply.
class BodyReader {
public:
    BodyReader(QByteArray const& message, qsizetype start);
    BodyReader(BodyReader const&) = delete;
    BodyReader& operator=(BodyReader const&) = delete;

    quint8 U8() { return Read<quint8>(); }
    quint16 U16() { return Read<quint16>(); }
    quint32 U32() { return Read<quint32>(); }
    quint64 U64() { return Read<quint64>(); }
    // A UCS-2 string at the position, stepped over.
    QString Ucs2();
    // A library field: MSEX 1.0 carries a one-byte number, kept in decimal,
    // later versions a four-byte id, kept as library text.
    QString Library(quint8 minor);
    // The next bytes, sharing the message's storage rather than copying it.
    QByteArray Share(qsizetype count);

    qsizetype Position() const { return m_position; }
    qsizetype Left() const { return m_message.size() - m_position; }
    bool RanPastEnd() const { return m_ranPastEnd; }
    // Whether the bytes left can hold that many entries of at least that size.
    bool Holds(unsigned int count, qsizetype leastEntrySize) const
    {
        return static_cast<qsizetype>(count) * leastEntrySize <= Left();
    }

private:
    // A field cut by the end takes the bytes left and reads as 0.
    template <typename T>
    T Read()
    {
        if (Left() < static_cast<qsizetype>(sizeof(T))) {
            m_position = m_message.size();
            m_ranPastEnd = true;
            return 0;
        }
        T const value = qFromLittleEndian<T>(m_message.constData() + m_position);
        m_position += static_cast<qsizetype>(sizeof(T));
        return value;
    }
    void Skip(qsizetype count);

    QByteArray const& m_message;
    qsizetype m_position = 0;
    bool m_ranPastEnd = false;
};

// Fields appended to a buffer.
class BodyWriter {
public:
    explicit BodyWriter(QByteArray& out);
    BodyWriter(BodyWriter const&) = delete;
    BodyWriter& operator=(BodyWriter const&) = delete;

    BodyWriter& U8(quint8 value) { return Write(value); }
    BodyWriter& U16(quint16 value) { return Write(value); }
    BodyWriter& U32(quint32 value) { return Write(value); }
    // Latin-1 (other characters become "?") and a zero byte.
    BodyWriter& Latin1(QString const& text);
    // A four-character code, cut or padded with zero bytes to four.
    BodyWriter& Code(QString const& code);
    // MSEX 1.0 writes the library number's text as one byte, later versions
    // the library text's four bytes.
    BodyWriter& Library(quint8 minor, QString const& library);

private:
    template <typename T>
    BodyWriter& Write(T value)
    {
        m_stream << value;
        return *this;
    }

    QDataStream m_stream;
};

// A decimal number, 0 when the text is not one.
unsigned long long DecimalOrZero(QStringView text);
// The MSEX 1.0 library number of a text: its decimal number modulo 256.
quint8 LibraryNumber(QString const& text);

} // namespace CITP
