/*
 * Reads and writes the fields that follow a CITP header. BodyReader walks a message by a position
 * that stays between 0 and its size, while BodyWriter appends to a buffer and returns itself so
 * that calls chain. Library fields take their form from the MSEX minor version, and reader and
 * writer must branch on it alike.
 */
#include "parlo/messages/citp_stream.h"

#include "parlo/messages/citp_fields.h"

#include <QIODevice>
#include <QtEndian>

namespace CITP {

namespace {

// Puts the first character in the lowest byte, as a little-endian read does, so "CITP" is
// 0x50544943. The casts to unsigned char keep a negative char from spreading its sign over the
// higher bytes.
constexpr quint32 FourCC(char const (&text)[5])
{
    return static_cast<quint32>(static_cast<unsigned char>(text[0])) |
           static_cast<quint32>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<quint32>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<quint32>(static_cast<unsigned char>(text[3])) << 24;
}

} // namespace

// Needs four readable bytes at the pointer; the caller checks that.
QString CodeText(char const* four)
{
#define GUT_CITP_CODE(text)                                                                                            \
    case FourCC(text):                                                                                                 \
        return QStringLiteral(text)
    // Two equal codes in this list would not compile, being duplicate case labels.
    switch (qFromLittleEndian<quint32>(four)) {
        GUT_CITP_CODE("CITP");
        GUT_CITP_CODE("PINF");
        GUT_CITP_CODE("FPTC");
        GUT_CITP_CODE("MSEX");
        GUT_CITP_CODE("PLoc");
        GUT_CITP_CODE("PNam");
        GUT_CITP_CODE("Ptch");
        GUT_CITP_CODE("SPtc");
        GUT_CITP_CODE("CInf");
        GUT_CITP_CODE("SInf");
        GUT_CITP_CODE("LSta");
        GUT_CITP_CODE("ELIn");
        GUT_CITP_CODE("MEIn");
        GUT_CITP_CODE("EEIn");
        GUT_CITP_CODE("GLEI");
        GUT_CITP_CODE("ELUp");
        GUT_CITP_CODE("ELTh");
        GUT_CITP_CODE("EThn");
        GUT_CITP_CODE("JPEG");
        GUT_CITP_CODE("PNG ");
        GUT_CITP_CODE("RGB8");
    }
#undef GUT_CITP_CODE
    // An unlisted code is built from exactly four bytes, zero bytes included.
    return QString::fromLatin1(four, 4);
}

// Only a reference to the message is kept, so the message must outlive the reader. A start beyond
// the end becomes the end, where a number reads as 0 and a string as empty.
BodyReader::BodyReader(QByteArray const& message, qsizetype start)
    : m_message(message), m_position(qBound<qsizetype>(0, start, message.size()))
{}

void BodyReader::Skip(qsizetype count)
{
    // The limit keeps Left() from going negative. Unlike a cut number, a cut skip does not set
    // RanPastEnd().
    m_position += qMin(count, Left());
}

QString BodyReader::Ucs2()
{
    QString text;
    unsigned int const consumed = getUCS2(text, m_message, static_cast<unsigned int>(Position()));
    Skip(consumed);
    return text;
}

// Minor 0 with the byte 5 gives "5"; a later minor with the bytes 01 00 02 00 gives "1,0,2,0".
QString BodyReader::Library(quint8 minor)
{
    QString text;
    if (minor == 0)
        text = QString::number(U8());
    else
        fromLibraryFormat(text, U32());
    return text;
}

QByteArray BodyReader::Share(qsizetype count)
{
    qsizetype const at = Position();
    // A count larger than the rest is cut to what is left, and a negative one gives an empty array
    // without moving the position.
    count = qMin(count, m_message.size() - at);
    if (count <= 0)
        return QByteArray();
    Skip(count);
    QByteArray owner = m_message;
    // Bytes a caller lent without handing over their ownership are copied.
    if (!owner.data_ptr().isMutable())
        return QByteArray(m_message.constData() + at, count);
    // A view into the message's own block: it holds a reference to the
    // block, so the bytes live as long as either of them.
    QByteArray::DataPointer slice = std::move(owner.data_ptr());
    // The slice has taken over the reference that the copy held, so moving its start does not
    // touch the message. Its bytes are followed by the rest of the message and not by a zero, so
    // use it with its size. A small slice keeps the whole block in memory.
    slice.ptr += at;
    slice.size = count;
    return QByteArray(std::move(slice));
}

// Append puts the fields behind what the buffer already holds, such as the header.
BodyWriter::BodyWriter(QByteArray& out) : m_stream(&out, QIODevice::WriteOnly | QIODevice::Append)
{
    // QDataStream writes big-endian unless told otherwise.
    m_stream.setByteOrder(QDataStream::LittleEndian);
}

BodyWriter& BodyWriter::Latin1(QString const& text)
{
    QByteArray const bytes = text.toLatin1();
    // Raw data, because streaming a QByteArray would put its length in front. An empty text writes
    // just the zero byte.
    m_stream.writeRawData(bytes.constData(), static_cast<int>(bytes.size()));
    m_stream << quint8(0);
    return *this;
}

BodyWriter& BodyWriter::Code(QString const& code)
{
    QByteArray const bytes = code.toLatin1().leftJustified(4, '\0', true);
    m_stream.writeRawData(bytes.constData(), 4);
    return *this;
}

BodyWriter& BodyWriter::Library(quint8 minor, QString const& library)
{
    // For minor 0 the text "300" is written as 300 % 256 = 44; for later ones "1,0,2,0" becomes
    // the bytes 01 00 02 00.
    if (minor == 0)
        return U8(LibraryNumber(library));
    return U32(fromLibraryFormat(library));
}

// The whole text has to be a number: "12x", "-1" and a value too large for 64 bits all give 0.
unsigned long long DecimalOrZero(QStringView text)
{
    bool ok = false;
    unsigned long long const value = text.toULongLong(&ok, 10);
    return ok ? value : 0;
}

quint8 LibraryNumber(QString const& text)
{
    return static_cast<quint8>(DecimalOrZero(text) % 256);
}

} // namespace CITP
