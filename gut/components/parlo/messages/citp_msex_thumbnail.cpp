/*
 * Reads the two kinds of thumbnail reply with one routine and renders them as text. The base
 * constructor reads just the headers; each derived constructor then calls ReadThumbnail if they
 * were valid, passing a place for the element number or null. That pointer alone tells the routine
 * which of the two layouts it has.
 */
#include "parlo/messages/citp_msex_thumbnail.h"

#include "parlo/messages/citp_fields.h"
#include "parlo/messages/citp_stream.h"

namespace CITP {

Msg_MSEX_Thumbnail_Response_Base::Msg_MSEX_Thumbnail_Response_Base(QByteArray const& bytes) : Msg_MSEX(bytes) {}

Msg_MSEX_Thumbnail_Response_Base::~Msg_MSEX_Thumbnail_Response_Base() = default;

void Msg_MSEX_Thumbnail_Response_Base::ReadThumbnail(QByteArray const& bytes, unsigned char* elementNumber)
{
    unsigned char const minor = GetMsexVersionMinor();
    BodyReader body(bytes, MIN_MSEX_LENGTH);
    // An element's reply has its library type ahead of the version check.
    if (elementNumber)
        m_libraryType = body.U8();
    if (minor > 2) {
        SetInvalid();
        return;
    }
    if (!elementNumber)
        m_libraryType = body.U8();
    m_libraryId = body.Library(minor);
    if (elementNumber)
        *elementNumber = body.U8();
    fromGraphicFormat(m_thumbnailFormat, body.U32());
    m_thumbnailWidth = body.U16();
    m_thumbnailHeight = body.U16();
    quint16 const size = body.U16();
    // A size of 500 with 499 bytes left is invalid; 0 with none left passes. The fields read
    // before this point keep their values in an invalid reply, while the image stays empty.
    if (body.RanPastEnd() || size > body.Left()) {
        SetInvalid();
        return;
    }
    m_thumbnailBuffer = body.Share(size);
}

Msg_MSEX_ELTH::Msg_MSEX_ELTH(QByteArray const& bytes) : Msg_MSEX_Thumbnail_Response_Base(bytes)
{
    if (IsValid())
        ReadThumbnail(bytes, nullptr);
}

Msg_MSEX_ELTH::~Msg_MSEX_ELTH() = default;

Msg_MSEX_ETHN::Msg_MSEX_ETHN(QByteArray const& bytes) : Msg_MSEX_Thumbnail_Response_Base(bytes)
{
    // The read has to happen here and not in the base constructor: m_elementNumber gets its
    // initial 0 after the base is built, which would wipe out a number stored earlier.
    if (IsValid())
        ReadThumbnail(bytes, &m_elementNumber);
}

Msg_MSEX_ETHN::~Msg_MSEX_ETHN() = default;

QString& operator>>(QString& text, Msg_MSEX_Thumbnail_Response_Base const& message)
{
    text >> static_cast<Msg_MSEX const&>(message);
    addToStr(text, QStringLiteral("LibraryType="), message.GetLibraryType());
    addToStr(text, QStringLiteral(" LibraryId="), message.GetLibraryId());
    addToStr(text, QStringLiteral(" ThumbnailHeight="), message.GetThumbnailHeight());
    addToStr(text, QStringLiteral(" GetThumbnailWidth="), message.GetThumbnailWidth());
    addToStr(text, QStringLiteral(" ThumbnailFormat="), message.GetThumbnailFormat());
    // The image appears as its byte count, not its content.
    addToStr(text, QStringLiteral(" size="), static_cast<unsigned int>(message.GetThumbnailBuffer().size()));
    return text;
}

QString& operator>>(QString& text, Msg_MSEX_ETHN const& message)
{
    // The cast selects the shared writer, which a library's reply uses directly; without it this
    // operator would call itself.
    text >> static_cast<Msg_MSEX_Thumbnail_Response_Base const&>(message);
    addToStr(text, QStringLiteral(" ElementNumber="), message.GetElementNumber());
    return text;
}

} // namespace CITP
