/*
 * Turns a received message into a list of elements and renders that list as text. The constructor
 * lets the base class read the headers, picks the layout by minor version, then takes the fields
 * in wire order through one BodyReader, so the order of the reads is the format. The text writer
 * works from the getters alone.
 */
#include "parlo/messages/citp_msex_glei.h"

#include "parlo/messages/citp_fields.h"
#include "parlo/messages/citp_stream.h"

namespace CITP {

namespace {

// Bytes of the smallest 1.2 entry: number 1, serial number 4, DMX range 1 and 1, the two-byte zero
// of an empty name, timestamp 8; 17 in sum.
constexpr qsizetype glei_least_entry = 1 + 4 + 1 + 1 + 2 + 8;

} // namespace

Msg_MSEX_GLEI::Msg_MSEX_GLEI(QByteArray const& bytes) : Msg_MSEX(bytes)
{
    unsigned char const minor = GetMsexVersionMinor();
    if (minor != 1 && minor != 2) {
        SetInvalid();
        return;
    }
    BodyReader body(bytes, MIN_MSEX_LENGTH);
    if (minor == 2)
        m_libraryType = body.U8();
    m_libraryId = body.Library(minor);
    unsigned int const count = minor == 2 ? body.U16() : body.U8();
    // A count of 1000 needs at least 17000 bytes here. Testing before the reserve keeps a short
    // message from claiming memory for up to 65535 entries; 1.1's one-byte count stops at 255.
    if (minor == 2 && !body.Holds(count, glei_least_entry)) {
        SetInvalid();
        return;
    }
    m_elements.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        GenericInformation element;
        element.ElementNumber = body.U8();
        if (minor == 2)
            element.SerialNumber = body.U32();
        element.DMXRangeMin = body.U8();
        element.DMXRangeMax = body.U8();
        element.Name = body.Ucs2();
        element.VersionTimestamp = body.U64();
        m_elements.push_back(std::move(element));
    }
}

Msg_MSEX_GLEI::~Msg_MSEX_GLEI() = default;

QString& operator>>(QString& text, Msg_MSEX_GLEI const& message)
{
    text >> static_cast<Msg_MSEX const&>(message);
    addToStr(text, QStringLiteral(" LibraryID="), message.GetLibraryId());
    addToStr(text, QStringLiteral(" ELementCount="), static_cast<unsigned int>(message.GetGenericInformation().size()));
    if (!message.GetGenericInformation().empty())
        text += QLatin1Char('\n');
    for (Msg_MSEX_GLEI::GenericInformation const& element : message.GetGenericInformation()) {
        addToStr(text, QStringLiteral("\t elem  #="), element.ElementNumber);
        addToStr(text, QStringLiteral(" serial#="), element.SerialNumber);
        addToStr(text, QStringLiteral(" DMXRangeMin="), element.DMXRangeMin);
        addToStr(text, QStringLiteral(" DMXRangeMax="), element.DMXRangeMax);
        addToStr(text, QStringLiteral(" Name="), element.Name);
        // The text shows the low 32 bits of the timestamp; the element keeps all 64.
        addToStr(text, QStringLiteral(" Time="), static_cast<unsigned int>(element.VersionTimestamp));
        text += QLatin1Char('\n');
    }
    return text;
}

} // namespace CITP
