/*
 * Turns PINF messages into bytes, back into fields and into log text. Writing goes layer by layer:
 * each operator>> first runs the one of its base class, then appends its own fields, so the cookie
 * lands behind the header and the PLoc or PNam fields behind the cookie. Reading follows the same
 * order through the constructors. The constructors here do not compare the cookie with the class
 * being built, so the caller picks the class, for which contentType() gives the cookie beforehand.
 */
#include "parlo/messages/citp_peer.h"

#include "parlo/messages/citp_fields.h"
#include "parlo/messages/citp_stream.h"

namespace CITP {

namespace {

// Offsets count from the start of the message: the cookie ends at byte 23, the PLoc port fills 24
// and 25, and the first text starts at 26.
constexpr unsigned int pinf_cookie_end = 24;
constexpr unsigned int ploc_port_at = 24;
constexpr unsigned int ploc_type_at = 26;

} // namespace

Msg_PEER::Msg_PEER(QString const& cookie) : Msg_Header(0, QStringLiteral("PINF")), m_cookie(cookie) {}

Msg_PEER::Msg_PEER(QByteArray const& bytes) : Msg_Header(bytes), m_cookie(contentType(bytes)) {}

Msg_PEER::~Msg_PEER() = default;

QString Msg_PEER::contentType(QByteArray const& bytes)
{
    // The size test must come first, because CodeText() reads four bytes without knowing where the
    // buffer ends.
    return bytes.size() < pinf_cookie_end ? QString() : CodeText(bytes.constData() + Msg_Header::Length);
}

QByteArray& operator>>(QByteArray& out, Msg_PEER const& message)
{
    // The cast selects the header's overload; without it this operator would call itself without
    // end.
    out >> static_cast<Msg_Header const&>(message);
    BodyWriter(out).Code(message.m_cookie);
    // Each layer sets the size again after its own fields, since the layer below could not count
    // bytes that were not there yet.
    Msg_Header::setSize(out);
    return out;
}

QString& operator>>(QString& text, Msg_PEER const& message)
{
    text >> static_cast<Msg_Header const&>(message);
    addToStr(text, QStringLiteral("( Cookie="), message.m_cookie);
    text += QLatin1Char(')');
    return text;
}

Msg_PEER_PLOC::Msg_PEER_PLOC(QString const& type, QString const& name, QString const& state,
                             unsigned short listeningPort)
    : Msg_PEER(QStringLiteral("PLoc")), m_type(type), m_name(name), m_state(state), m_listeningPort(listeningPort)
{}

// With the type "MediaServer" (11 characters) the name starts at 26 + 11 + 1 = 38, and with the
// name "Stage" the state starts at 38 + 5 + 1 = 44. This works because one Latin-1 byte gives one
// character. Offsets past the end read as empty texts, so a message cut short needs no test here.
Msg_PEER_PLOC::Msg_PEER_PLOC(QByteArray const& bytes) : Msg_PEER(bytes)
{
    // Each text starts one byte (its zero) after the one before it ends.
    m_listeningPort = getShort(bytes, ploc_port_at);
    m_type = get8bitunicode(bytes, ploc_type_at);
    unsigned int const nameAt = ploc_type_at + static_cast<unsigned int>(m_type.size()) + 1;
    m_name = get8bitunicode(bytes, nameAt);
    m_state = get8bitunicode(bytes, nameAt + static_cast<unsigned int>(m_name.size()) + 1);
}

Msg_PEER_PLOC::~Msg_PEER_PLOC() = default;

QByteArray& operator>>(QByteArray& out, Msg_PEER_PLOC const& message)
{
    out >> static_cast<Msg_PEER const&>(message);
    // The order has to match the offsets the reading constructor works out: port, type, name,
    // state.
    BodyWriter(out).U16(message.m_listeningPort).Latin1(message.m_type).Latin1(message.m_name).Latin1(message.m_state);
    Msg_Header::setSize(out);
    return out;
}

QString& operator>>(QString& text, Msg_PEER_PLOC const& message)
{
    // The base closes its parenthesis first, so a line reads "( Cookie=PLoc) port=4660
    // type=MediaServer" and so on.
    text >> static_cast<Msg_PEER const&>(message);
    addToStr(text, QStringLiteral(" port="), message.m_listeningPort);
    addToStr(text, QStringLiteral(" type="), message.m_type);
    addToStr(text, QStringLiteral(" name="), message.m_name);
    addToStr(text, QStringLiteral(" state="), message.m_state);
    return text;
}

Msg_PEER_PNAM::Msg_PEER_PNAM(QString const& name) : Msg_PEER(QStringLiteral("PNam")), m_name(name) {}

Msg_PEER_PNAM::Msg_PEER_PNAM(QByteArray const& bytes) : Msg_PEER(bytes)
{
    // A message that stops right after the cookie leaves the name empty.
    if (bytes.size() > pinf_cookie_end)
        m_name = get8bitunicode(bytes, pinf_cookie_end);
}

Msg_PEER_PNAM::~Msg_PEER_PNAM() = default;

QByteArray& operator>>(QByteArray& out, Msg_PEER_PNAM const& message)
{
    out >> static_cast<Msg_PEER const&>(message);
    BodyWriter(out).Latin1(message.m_name);
    Msg_Header::setSize(out);
    return out;
}

} // namespace CITP
