/*
 * Reads what a media server tells about itself and renders it as text. The constructor checks the
 * version first, then reads the product fields, with the 1.2 additions placed around them, through
 * one BodyReader. The layer texts come last and are taken from the raw bytes, starting where the
 * reader stands. The minor version is kept in a field, which later decides how much the text
 * writer shows.
 */
#include "parlo/messages/citp_msex_sinf.h"

#include "parlo/messages/citp_fields.h"
#include "parlo/messages/citp_stream.h"

namespace CITP {

namespace {

// A UUID as text: 32 hexadecimal digits and four hyphens.
constexpr qsizetype sinf_uuid_length = 36;

// LayerCount texts from the raw message, each one past the zero of the one
// before; those that begin at or past the end are empty.
std::vector<QString> ReadLayerSources(QByteArray const& bytes, BodyReader& body)
{
    unsigned int const count = body.U8();
    std::vector<QString> sources;
    sources.reserve(count);
    // The reader gives the start just behind the count; from here on the offset is kept by hand
    // and the reader no longer moves. Being 64 bits wide, it cannot wrap while the lengths are
    // added.
    unsigned long long at = static_cast<unsigned long long>(body.Position());
    for (unsigned int i = 0; i < count; ++i) {
        QString source = at < static_cast<unsigned long long>(bytes.size())
                             ? get8bitunicode(bytes, static_cast<unsigned int>(at))
                             : QString();
        // A text of three characters at offset 100 puts the next one at 104, past its zero. The
        // size has to be taken before the move below empties the text.
        at += static_cast<unsigned long long>(source.size()) + 1;
        sources.push_back(std::move(source));
    }
    return sources;
}

} // namespace

Msg_MSEX_SINF::Msg_MSEX_SINF(QByteArray const& bytes) : Msg_MSEX(bytes)
{
    unsigned char const minor = GetMsexVersionMinor();
    if (GetMsexVersionMajor() != 1 || minor > 2) {
        SetInvalid();
        return;
    }
    // Set after the version check, so an invalid message keeps 0 here.
    m_highestMsexVersion = minor;
    BodyReader body(bytes, MIN_MSEX_LENGTH);
    if (minor == 2) {
        m_uuid.resize(sinf_uuid_length);
        // One byte becomes one character, for a fixed 36 of them; no closing zero is read, so the
        // product name starts right after.
        for (QChar& c : m_uuid)
            c = QChar(body.U8());
    }
    m_productName = body.Ucs2();
    m_productVersionMajor = body.U8();
    m_productVersionMinor = body.U8();
    if (minor == 2) {
        m_productVersionBugfix = body.U8();
        // Each of the three lists has its own one-byte count, which bounds its loop at 255. A
        // version is a 16-bit number: 1.2 reads as 1 * 256 + 2 = 258.
        unsigned int const versions = body.U8();
        for (unsigned int i = 0; i < versions; ++i)
            m_supportedMsexVersions.push_back(body.U16());
        m_supportedLibraryTypes = body.U16();
        unsigned int const thumbnails = body.U8();
        for (unsigned int i = 0; i < thumbnails; ++i)
            m_thumbnailFormats.push_back(body.U32());
        unsigned int const streams = body.U8();
        for (unsigned int i = 0; i < streams; ++i)
            m_streamFormats.push_back(body.U32());
    }
    // Has to come last, since it starts at the reader's position and does not move the reader past
    // the texts.
    m_layerInformations = ReadLayerSources(bytes, body);
}

Msg_MSEX_SINF::~Msg_MSEX_SINF() = default;

QString& operator>>(QString& text, Msg_MSEX_SINF const& message)
{
    addToStr(text, QStringLiteral(" GetHighestMsexVersion="), message.m_highestMsexVersion);
    addToStr(text, QStringLiteral(" ProductName="), message.m_productName);
    addToStr(text, QStringLiteral(" ProductVersionMajor="), message.m_productVersionMajor);
    addToStr(text, QStringLiteral(" ProductVersionMinor="), message.m_productVersionMinor);
    for (QString const& source : message.m_layerInformations)
        addToStr(text, QStringLiteral(" DMXSource="), source);
    if (message.m_highestMsexVersion != 2)
        return text;
    addToStr(text, QStringLiteral(" UUID="), message.m_uuid);
    addToStr(text, QStringLiteral(" bugfix="), message.m_productVersionBugfix);
    for (unsigned short version : message.m_supportedMsexVersions)
        addToStr(text, QStringLiteral(" MSEXVersion="), version);
    addToStr(text, QStringLiteral(" SupportedLibraryTypes="), message.m_supportedLibraryTypes);
    // Takes the text of one format code at a time and is used again for the next.
    QString letters;
    for (unsigned int format : message.m_thumbnailFormats)
        addToStr(text, QStringLiteral(" thumbnailformat="), fromGraphicFormat(letters, format));
    for (unsigned int format : message.m_streamFormats)
        addToStr(text, QStringLiteral(" streamformat="), fromGraphicFormat(letters, format));
    return text;
}

} // namespace CITP
