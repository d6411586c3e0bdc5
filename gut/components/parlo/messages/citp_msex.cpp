#include "parlo/messages/citp_msex.h"

#include "parlo/messages/citp_fields.h"
#include "parlo/messages/citp_stream.h"

namespace CITP {

Msg_MSEX::Msg_MSEX(unsigned char minorVersion, QString const& contentType)
    : Msg_Header(0, QStringLiteral("MSEX")), m_versionMajor(1), m_versionMinor(minorVersion), m_contentType(contentType)
{}

Msg_MSEX::Msg_MSEX(QByteArray const& bytes) : Msg_Header(bytes)
{
    if (bytes.size() < MIN_MSEX_LENGTH)
        return;
    char const* const data = bytes.constData();
    m_versionMajor = static_cast<unsigned char>(data[Msg_Header::Length]);
    m_versionMinor = static_cast<unsigned char>(data[Msg_Header::Length + 1]);
    m_contentType = CodeText(data + Msg_Header::Length + 2);
}

Msg_MSEX::~Msg_MSEX() = default;

QString Msg_MSEX::GetCookie(QByteArray const& bytes)
{
    return bytes.size() < MIN_MSEX_LENGTH ? QString() : CodeText(bytes.constData() + Msg_Header::Length + 2);
}

QByteArray& operator>>(QByteArray& out, Msg_MSEX const& message)
{
    out >> static_cast<Msg_Header const&>(message);
    BodyWriter(out).U8(message.m_versionMajor).U8(message.m_versionMinor).Code(message.m_contentType);
    return out;
}

QString& operator>>(QString& text, Msg_MSEX const& message)
{
    text >> static_cast<Msg_Header const&>(message);
    addToStr(text, QStringLiteral("( MsexVersionMajor="), message.m_versionMajor);
    addToStr(text, QStringLiteral(" MsexVersionMinor="), message.m_versionMinor);
    addToStr(text, QStringLiteral(" Cookie="), message.m_contentType);
    text += QLatin1String(" ) ");
    return text;
}

} // namespace CITP
