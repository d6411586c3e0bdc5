#include "parlo/messages/citp_msex_elup.h"

#include "parlo/messages/citp_fields.h"
#include "parlo/messages/citp_stream.h"

namespace CITP {

Msg_MSEX_ELUP::Msg_MSEX_ELUP(QByteArray const& bytes) : Msg_MSEX(bytes)
{
    unsigned char const minor = GetMsexVersionMinor();
    BodyReader body(bytes, MIN_MSEX_LENGTH);
    m_libraryType = body.U8();
    if (minor > 2) {
        SetInvalid();
        return;
    }
    m_libraryId = body.Library(minor);
    m_updateFlags = body.U8();
    if (minor != 2)
        return;
    for (unsigned char& byte : m_affectedElements)
        byte = body.U8();
    for (unsigned char& byte : m_affectedLibraries)
        byte = body.U8();
}

Msg_MSEX_ELUP::~Msg_MSEX_ELUP() = default;

QString& operator>>(QString& text, Msg_MSEX_ELUP const& message)
{
    text >> static_cast<Msg_MSEX const&>(message);
    addToStr(text, QStringLiteral(" GetLibraryId="), message.GetLibraryId());
    addToStr(text, QStringLiteral(" GetLibraryType="), message.GetLibraryType());
    bool const full = message.GetMsexVersionMinor() == 2;
    struct Line {
        unsigned char flag;
        char const* text;
    };
    static Line const lines[] = {
        {Msg_MSEX_ELUP::ExistingElementsUpdated, "\nexisting elements updated"},
        {Msg_MSEX_ELUP::ElementsAddedOrRemoved, "\nelements added or removed"},
        {Msg_MSEX_ELUP::SubLibrariesUpdated, "\nsub libraries updated"},
        {Msg_MSEX_ELUP::SubLibrariesAddedOrRemoved, "\nsub libraries added or removed"},
        {Msg_MSEX_ELUP::AllElementsAffected, "\nall elements affected"},
        {Msg_MSEX_ELUP::AllSubLibrariesAffected, "\nall sub libs affected"},
    };
    for (Line const& line : lines)
        if ((message.GetUpdateFlags() & line.flag) && (full || line.flag < Msg_MSEX_ELUP::AllElementsAffected))
            text += QLatin1String(line.text);
    if (!full)
        return text;
    text += QLatin1String("\nElements changed:");
    for (unsigned int n = 0; n < 256; ++n)
        if (message.GetElementChanged(static_cast<unsigned char>(n)))
            addToStr(text, QStringLiteral(" "), n);
    text += QLatin1String("\nSublibraries changed:");
    for (unsigned int n = 0; n < 256; ++n)
        if (message.GetSublibraryChanged(static_cast<unsigned char>(n)))
            addToStr(text, QStringLiteral(" "), n);
    return text;
}

} // namespace CITP
