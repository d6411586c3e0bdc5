#include "parlo/messages/citp_fptc.h"

#include "parlo/messages/citp_fields.h"
#include "parlo/messages/citp_stream.h"

#include <QtEndian>

#include <algorithm>

namespace CITP {

namespace {

constexpr qsizetype fptc_cookie_end = 24;
constexpr qsizetype fptc_layer_end = 28;
constexpr unsigned int ptch_make_at = 36;

} // namespace

Msg_FPTC::Msg_FPTC(QString const& cookie, unsigned int contentHint)
    : Msg_Header(0, QStringLiteral("FPTC")), m_cookie(cookie), m_contentHint(contentHint)
{}

Msg_FPTC::Msg_FPTC(QByteArray const& bytes) : Msg_Header(bytes)
{
    if (bytes.size() >= fptc_cookie_end)
        m_cookie = CodeText(bytes.constData() + Msg_Header::Length);
    if (bytes.size() >= fptc_layer_end)
        m_contentHint = qFromLittleEndian<quint32>(bytes.constData() + fptc_cookie_end);
}

Msg_FPTC::~Msg_FPTC() = default;

QString Msg_FPTC::GetCookie(QByteArray const& bytes)
{
    return bytes.size() < fptc_layer_end ? QString() : CodeText(bytes.constData() + Msg_Header::Length);
}

QByteArray& operator>>(QByteArray& out, Msg_FPTC const& message)
{
    out >> static_cast<Msg_Header const&>(message);
    BodyWriter(out).Code(message.m_cookie).U32(message.m_contentHint);
    return out;
}

QString& operator>>(QString& text, Msg_FPTC const& message)
{
    text >> static_cast<Msg_Header const&>(message);
    addToStr(text, QStringLiteral("(ContentType="), message.m_cookie);
    addToStr(text, QStringLiteral(" hint="), message.m_contentHint);
    text += QLatin1Char(')');
    return text;
}

Msg_FPTC_PTCH::Msg_FPTC_PTCH(QByteArray const& bytes) : Msg_FPTC(bytes)
{
    BodyReader body(bytes, fptc_layer_end);
    m_fixtureIdentifier = body.U16();
    m_universe = body.U8();
    body.U8(); // reserved
    m_channel = body.U16();
    m_channelCount = body.U16();
    m_fixtureMake = get8bitunicode(bytes, ptch_make_at);
    m_fixtureName = get8bitunicode(bytes, ptch_make_at + static_cast<unsigned int>(m_fixtureMake.size()) + 1);
}

Msg_FPTC_PTCH::~Msg_FPTC_PTCH() = default;

QString& operator>>(QString& text, Msg_FPTC_PTCH const& message)
{
    text >> static_cast<Msg_FPTC const&>(message);
    addToStr(text, QStringLiteral(" FixtureIdentifier="), message.m_fixtureIdentifier);
    addToStr(text, QStringLiteral(" Universe="), message.m_universe);
    addToStr(text, QStringLiteral(" Channel="), message.m_channel);
    addToStr(text, QStringLiteral(" ChannelCount="), message.m_channelCount);
    addToStr(text, QStringLiteral(" FixtureMake="), message.m_fixtureMake);
    addToStr(text, QStringLiteral(" FixtureName="), message.m_fixtureName);
    return text;
}

Msg_FPTC_SPTC::Msg_FPTC_SPTC(std::vector<unsigned short> const* fixtureIdentifiers)
    : Msg_FPTC(QStringLiteral("SPtc"), 0)
{
    if (fixtureIdentifiers)
        m_fixtureIdentifiers.assign(fixtureIdentifiers->begin(),
                                    fixtureIdentifiers->begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                      fixtureIdentifiers->size(), MaxIdentifiers)));
}

Msg_FPTC_SPTC::~Msg_FPTC_SPTC() = default;

QByteArray& operator>>(QByteArray& out, Msg_FPTC_SPTC const& message)
{
    out >> static_cast<Msg_FPTC const&>(message);
    BodyWriter body(out);
    body.U16(static_cast<quint16>(message.m_fixtureIdentifiers.size()));
    for (unsigned short identifier : message.m_fixtureIdentifiers)
        body.U16(identifier);
    Msg_Header::setSize(out);
    return out;
}

} // namespace CITP
