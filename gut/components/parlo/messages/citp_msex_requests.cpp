/*
 * Builds four kinds of request and writes them as bytes. A constructor stores its arguments and
 * hands the minor version and the four-letter message type to the base class. The matching
 * operator later writes the headers, appends the body in that version's layout and sets the size
 * last, once the full length is there. The helpers at the top write the parts that several bodies
 * share.
 */
#include "parlo/messages/citp_msex_requests.h"

#include "parlo/messages/citp_fields.h"
#include "parlo/messages/citp_stream.h"

namespace CITP {

namespace {

// Library texts shorter than this cannot hold four numbers and three commas.
constexpr qsizetype geth_least_library_text = 7;
// The thumbnail flags of every request: keep the aspect ratio.
constexpr quint8 keep_aspect_ratio = 1;

// A count of one byte up to MSEX 1.1, of two in 1.2.
void WriteCount(BodyWriter& body, unsigned char minor, std::size_t count)
{
    // The cast keeps the low bits: 300 goes out as 44 in one byte and as 300 in two.
    if (minor == 2)
        body.U16(static_cast<quint16>(count));
    else
        body.U8(static_cast<quint8>(count));
}

// What both thumbnail requests begin with: the image they ask for.
void WriteImageAsked(BodyWriter& body, QString const& format, quint16 width, quint16 height, quint8 libraryType)
{
    // Ten bytes in this order: format 4, width 2, height 2, flags 1, library type 1. The width
    // goes first although the callers' constructors take the height first.
    body.U32(fromGraphicFormat(format)).U16(width).U16(height).U8(keep_aspect_ratio).U8(libraryType);
}

void WriteBytes(BodyWriter& body, std::vector<unsigned char> const& bytes)
{
    // Writes no length of its own; the callers put the count in front with WriteCount.
    for (unsigned char byte : bytes)
        body.U8(byte);
}

} // namespace

// Nothing is checked or converted here; the library id stays text until it is written, when the
// version decides its form.
Msg_MSEX_GEIN::Msg_MSEX_GEIN(unsigned char minorVersion, unsigned char libraryType, QString const& libraryId,
                             std::vector<unsigned char> const& elementNumbers)
    : Msg_MSEX(minorVersion, QStringLiteral("GEIn")), m_libraryType(libraryType), m_libraryId(libraryId),
      m_elementNumbers(elementNumbers)
{}

Msg_MSEX_GEIN::~Msg_MSEX_GEIN() = default;

QByteArray& operator>>(QByteArray& out, Msg_MSEX_GEIN const& message)
{
    unsigned char const minor = message.GetMsexVersionMinor();
    // The headers have to be in the buffer before the body, as this step empties it and BodyWriter
    // adds to what is there.
    out >> static_cast<Msg_MSEX const&>(message);
    BodyWriter body(out);
    body.U8(message.m_libraryType).Library(minor, message.m_libraryId);
    WriteCount(body, minor, message.m_elementNumbers.size());
    WriteBytes(body, message.m_elementNumbers);
    // Has to stay the last step: bytes added after it would not be counted in the header's size.
    Msg_Header::setSize(out);
    return out;
}

Msg_MSEX_GELI::Msg_MSEX_GELI(unsigned char minorVersion, unsigned char libraryType, QString libraryParentId,
                             std::vector<unsigned char> const& libraryNumbers)
    : Msg_MSEX(minorVersion, QStringLiteral("GELI")), m_libraryType(libraryType),
      m_libraryParentId(std::move(libraryParentId)), m_libraryNumbers(libraryNumbers)
{}

Msg_MSEX_GELI::~Msg_MSEX_GELI() = default;

QByteArray& operator>>(QByteArray& out, Msg_MSEX_GELI const& message)
{
    unsigned char const minor = message.GetMsexVersionMinor();
    out >> static_cast<Msg_MSEX const&>(message);
    BodyWriter body(out);
    body.U8(message.m_libraryType);
    // The parent is a four-byte number. With three library numbers the body takes 1+1+3 = 5 bytes
    // in 1.0, 1+4+1+3 = 9 in 1.1 and 1+4+2+3 = 10 in 1.2.
    if (minor != 0)
        body.U32(fromLibraryFormat(message.m_libraryParentId));
    WriteCount(body, minor, message.m_libraryNumbers.size());
    WriteBytes(body, message.m_libraryNumbers);
    Msg_Header::setSize(out);
    return out;
}

Msg_MSEX_GELT::Msg_MSEX_GELT(unsigned char minorVersion, unsigned char libraryType,
                             std::vector<QString> const& libraryIds, unsigned short thumbnailHeight,
                             unsigned short thumbnailWidth, QString const& thumbnailFormat)
    : Msg_MSEX(minorVersion, QStringLiteral("GELT")), m_libraryType(libraryType), m_libraryIds(libraryIds),
      m_thumbnailHeight(thumbnailHeight), m_thumbnailWidth(thumbnailWidth), m_thumbnailFormat(thumbnailFormat)
{}

Msg_MSEX_GELT::~Msg_MSEX_GELT() = default;

QByteArray& operator>>(QByteArray& out, Msg_MSEX_GELT const& message)
{
    unsigned char const minor = message.GetMsexVersionMinor();
    out >> static_cast<Msg_MSEX const&>(message);
    BodyWriter body(out);
    WriteImageAsked(body, message.m_thumbnailFormat, message.m_thumbnailWidth, message.m_thumbnailHeight,
                    message.m_libraryType);
    WriteCount(body, minor, message.m_libraryIds.size());
    // The ids follow the count without separators, each in the form of the minor version. An empty
    // list leaves the count of 0 as the end of the body.
    for (QString const& library : message.m_libraryIds)
        body.Library(minor, library);
    Msg_Header::setSize(out);
    return out;
}

Msg_MSEX_GETH::Msg_MSEX_GETH(unsigned char minorVersion, unsigned char libraryType, QString const& libraryId,
                             unsigned short thumbnailHeight, unsigned short thumbnailWidth,
                             QString const& thumbnailFormat, std::vector<unsigned char> const& elementNumbers)
    : Msg_MSEX(minorVersion, QStringLiteral("GETh")), m_libraryType(libraryType), m_libraryId(libraryId),
      m_thumbnailHeight(thumbnailHeight), m_thumbnailWidth(thumbnailWidth), m_thumbnailFormat(thumbnailFormat),
      m_elementNumbers(elementNumbers)
{
    // The length alone is tested: "0,0,0,0" has seven characters and passes, "1,0,0" has five and
    // fails. The text is not parsed here, and 1.0 takes ids of any length.
    if (minorVersion != 0 && libraryId.size() < geth_least_library_text)
        SetInvalid();
}

Msg_MSEX_GETH::~Msg_MSEX_GETH() = default;

QByteArray& operator>>(QByteArray& out, Msg_MSEX_GETH const& message)
{
    // Stands ahead of the header writer, which would empty the buffer. A caller that reuses a
    // buffer finds its former bytes in it after an invalid request, so validity has to be asked of
    // the message.
    if (!message.IsValid())
        return out;
    unsigned char const minor = message.GetMsexVersionMinor();
    out >> static_cast<Msg_MSEX const&>(message);
    BodyWriter body(out);
    WriteImageAsked(body, message.m_thumbnailFormat, message.m_thumbnailWidth, message.m_thumbnailHeight,
                    message.m_libraryType);
    // Here the single library comes before the count, which belongs to the element numbers.
    body.Library(minor, message.m_libraryId);
    WriteCount(body, minor, message.m_elementNumbers.size());
    WriteBytes(body, message.m_elementNumbers);
    Msg_Header::setSize(out);
    return out;
}

} // namespace CITP
