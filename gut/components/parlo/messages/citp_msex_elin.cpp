#include "parlo/messages/citp_msex_elin.h"

#include "parlo/messages/citp_fields.h"
#include "parlo/messages/citp_stream.h"

namespace CITP {

namespace {

// An MSEX 1.2 library entry's fixed fields and the zero of its name.
constexpr qsizetype elin_least_entry = 4 + 4 + 1 + 1 + 2 + 2 + 2;

} // namespace

Msg_MSEX_ELIN::Msg_MSEX_ELIN(QByteArray const& bytes) : Msg_MSEX(bytes)
{
    if (!IsValid())
        return;
    BodyReader body(bytes, MIN_MSEX_LENGTH);
    m_libraryType = body.U8();
    unsigned char const minor = GetMsexVersionMinor();
    if (minor > 2)
        return;
    unsigned int const count = minor == 2 ? body.U16() : body.U8();
    if (minor == 2 && !body.Holds(count, elin_least_entry)) {
        SetInvalid();
        return;
    }
    m_libraries.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        ElementLibraryInformation library;
        library.LibraryId = body.Library(minor);
        if (minor == 2)
            library.SerialNumber = body.U32();
        library.DMXRangeMin = body.U8();
        library.DMXRangeMax = body.U8();
        library.Name = body.Ucs2();
        if (minor == 2) {
            library.SubLibraryCount = body.U16();
            library.ElementCount = body.U16();
        } else {
            if (minor == 1)
                library.SubLibraryCount = body.U8();
            library.ElementCount = body.U8();
        }
        m_libraries.push_back(std::move(library));
    }
}

Msg_MSEX_ELIN::~Msg_MSEX_ELIN() = default;

QString& operator>>(QString& text, Msg_MSEX_ELIN const& message)
{
    text >> static_cast<Msg_MSEX const&>(message);
    unsigned char const minor = message.GetMsexVersionMinor();
    addToStr(text, QStringLiteral("LibraryType="), message.GetLibraryType());
    addToStr(text, QStringLiteral(" LibraryCount="), static_cast<unsigned int>(message.GetLibraries().size()));
    for (Msg_MSEX_ELIN::ElementLibraryInformation const& library : message.GetLibraries()) {
        addToStr(text, QStringLiteral("\n LIBID="), library.LibraryId);
        if (minor == 2)
            addToStr(text, QStringLiteral(" SerialNumber="), library.SerialNumber);
        addToStr(text, QStringLiteral(" DMXRangeMin="), library.DMXRangeMin);
        addToStr(text, QStringLiteral(" DMXRangeMax="), library.DMXRangeMax);
        addToStr(text, QStringLiteral(" Name="), library.Name);
        if (minor == 1 || minor == 2)
            addToStr(text, QStringLiteral(" SubLibraryCount="), library.SubLibraryCount);
        addToStr(text, QStringLiteral(" ElementCount="), library.ElementCount);
    }
    return text;
}

} // namespace CITP
