/*
 * Reads the clips of a library from a received message and renders them as text. The base class
 * supplies the minor version, which sets the form of the library id, the width of the count and
 * whether an entry has a serial number; the remaining fields are the same in the three versions
 * read.
 */
#include "parlo/messages/citp_msex_mein.h"

#include "parlo/messages/citp_fields.h"
#include "parlo/messages/citp_stream.h"

namespace CITP {

namespace {

// The smallest 1.2 entry, field by field in the order of the loop below, with 2 for the closing
// zero of an empty name: 26 bytes in sum. It has to follow any change to that loop.
constexpr qsizetype mein_least_entry = 1 + 4 + 1 + 1 + 2 + 8 + 2 + 2 + 4 + 1;

} // namespace

Msg_MSEX_MEIN::Msg_MSEX_MEIN(QByteArray const& bytes) : Msg_MSEX(bytes)
{
    unsigned char const minor = GetMsexVersionMinor();
    // Returns ahead of the first read, so the library id stays empty too.
    if (minor > 2)
        return;
    BodyReader body(bytes, MIN_MSEX_LENGTH);
    m_libraryId = body.Library(minor);
    unsigned int const count = minor == 2 ? body.U16() : body.U8();
    // A count of 100 needs at least 2600 bytes. The test comes before the reserve, which could
    // otherwise be asked for 65535 entries. An invalid message still has the library id read
    // above.
    if (minor == 2 && !body.Holds(count, mein_least_entry)) {
        SetInvalid();
        return;
    }
    m_media.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        MediaInformation media;
        media.Number = body.U8();
        if (minor == 2)
            media.SerialNumber = body.U32();
        media.DMXRangeMin = body.U8();
        media.DMXRangeMax = body.U8();
        media.MediaName = body.Ucs2();
        media.MediaVersionTimestamp = body.U64();
        media.MediaWidth = body.U16();
        media.MediaHeight = body.U16();
        media.MediaLength = body.U32();
        media.MediaFPS = body.U8();
        m_media.push_back(std::move(media));
    }
}

Msg_MSEX_MEIN::~Msg_MSEX_MEIN() = default;

QString& operator>>(QString& text, Msg_MSEX_MEIN const& message)
{
    text >> static_cast<Msg_MSEX const&>(message);
    // Leaves the serial number out of the text for versions that do not carry it, where it would
    // show as 0.
    bool const serial = message.GetMsexVersionMinor() == 2;
    addToStr(text, QStringLiteral(" LibraryId="), message.GetLibraryId());
    text += QLatin1Char('\n');
    for (Msg_MSEX_MEIN::MediaInformation const& media : message.GetMediaInformation()) {
        addToStr(text, QStringLiteral("Number="), media.Number);
        if (serial)
            addToStr(text, QStringLiteral(" SerialNumber="), media.SerialNumber);
        addToStr(text, QStringLiteral(" DMXRangeMin="), media.DMXRangeMin);
        addToStr(text, QStringLiteral(" DMXRangMax="), media.DMXRangeMax);
        addToStr(text, QStringLiteral(" Name="), media.MediaName);
        addToStr(text, QStringLiteral(" Timestamp="), static_cast<unsigned int>(media.MediaVersionTimestamp));
        addToStr(text, QStringLiteral(" MediaWidth="), media.MediaWidth);
        addToStr(text, QStringLiteral(" MediaHeight="), media.MediaHeight);
        addToStr(text, QStringLiteral(" Length="), media.MediaLength);
        addToStr(text, QStringLiteral(" FPS="), media.MediaFPS);
        text += QLatin1Char('\n');
    }
    return text;
}

} // namespace CITP
