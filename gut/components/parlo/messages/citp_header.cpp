#include "parlo/messages/citp_header.h"

#include "parlo/messages/citp_fields.h"
#include "parlo/messages/citp_log.h"
#include "parlo/messages/citp_stream.h"

#include <QtEndian>

namespace CITP {

namespace {

void RefuseHeader(char const* reason)
{
    OS_LOG(MessageLogContext(), Os::Log::Error, "error reading CITP header: " << reason);
}

} // namespace

Msg_Header::Msg_Header(unsigned short requestIndex, QString const& contentType)
    : m_messageSize(Length), m_versionMajor(1), m_versionMinor(0), m_requestIndex(requestIndex), m_partCount(1),
      m_partIndex(0), m_contentType(contentType)
{}

Msg_Header::Msg_Header(QByteArray const& bytes)
{
    if (bytes.size() < Length) {
        m_valid = false;
        RefuseHeader("too short for a CITP message");
        return;
    }
    char const* const data = bytes.constData();
    m_cookie = CodeText(data);
    m_versionMajor = static_cast<unsigned char>(data[4]);
    m_versionMinor = static_cast<unsigned char>(data[5]);
    m_requestIndex = qFromLittleEndian<quint16>(data + 6);
    m_messageSize = qFromLittleEndian<quint32>(data + 8);
    m_partCount = qFromLittleEndian<quint16>(data + 12);
    m_partIndex = qFromLittleEndian<quint16>(data + 14);
    m_contentType = CodeText(data + 16);
    char const* reason = nullptr;
    if (m_cookie != QLatin1String("CITP"))
        reason = "header is not CITP";
    else if (m_versionMajor != 1)
        reason = "wrong CITP major";
    else if (m_versionMinor != 0)
        reason = "wrong CITP minor";
    else if (static_cast<unsigned long long>(bytes.size()) != m_messageSize)
        reason = "header size != datagram size";
    if (reason) {
        m_valid = false;
        RefuseHeader(reason);
    }
}

Msg_Header::~Msg_Header() = default;

QString Msg_Header::contentType(QByteArray const& bytes)
{
    return bytes.size() < Length ? QString() : CodeText(bytes.constData() + 16);
}

unsigned int Msg_Header::messageSize(QByteArray const& bytes)
{
    return bytes.size() < Length ? 0 : qFromLittleEndian<quint32>(bytes.constData() + 8);
}

void Msg_Header::setSize(QByteArray& bytes)
{
    if (bytes.size() < 12)
        return;
    qToLittleEndian<quint32>(static_cast<quint32>(bytes.size()), bytes.data() + 8);
}

QByteArray& operator>>(QByteArray& out, Msg_Header const& header)
{
    out.resize(0);
    BodyWriter(out)
        .Code(QStringLiteral("CITP"))
        .U8(1)
        .U8(0)
        .U16(header.m_requestIndex)
        .U32(Msg_Header::Length)
        .U16(1)
        .U16(0)
        .Code(header.m_contentType);
    return out;
}

QString& operator>>(QString& text, Msg_Header const& header)
{
    text += QLatin1String("( ");
    if (header.m_valid) {
        addToStr(text, QStringLiteral("rindex="), header.m_requestIndex);
    } else {
        addToStr(text, QStringLiteral("top="), header.m_cookie);
        addToStr(text, QStringLiteral(" CitpMajor="), header.m_versionMajor);
        addToStr(text, QStringLiteral(" CitpMinor="), header.m_versionMinor);
    }
    addToStr(text, QStringLiteral(" size="), header.m_messageSize);
    addToStr(text, QStringLiteral(" content="), header.m_contentType);
    text += QLatin1String(" ) ");
    return text;
}

} // namespace CITP
