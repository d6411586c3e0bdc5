#pragma once

#include "parlo/messages/citp_header.h"

namespace CITP {

// The PINF layer: peer information, named by a second cookie at offsets 20
// to 23 ("PLoc", "PNam").
class Msg_PEER : public Msg_Header {
public:
    Msg_PEER() = default;
    explicit Msg_PEER(QString const& cookie);
    // Reads the header, then the cookie; the fields of a message with a bad
    // header are read all the same.
    explicit Msg_PEER(QByteArray const& bytes);
    Msg_PEER(Msg_PEER const&) = default;
    Msg_PEER& operator=(Msg_PEER const&) = default;
    ~Msg_PEER() override;

    // The PINF cookie of a raw message; empty below 24 bytes.
    static QString contentType(QByteArray const& bytes);

    QString const& GetPinfCookie() const { return m_cookie; }

private:
    friend QByteArray& operator>>(QByteArray& out, Msg_PEER const& message);
    friend QString& operator>>(QString& text, Msg_PEER const& message);

    QString m_cookie;
};

// Where a peer listens and what it is.
class Msg_PEER_PLOC : public Msg_PEER {
public:
    Msg_PEER_PLOC() = default;
    Msg_PEER_PLOC(QString const& type, QString const& name, QString const& state, unsigned short listeningPort);
    explicit Msg_PEER_PLOC(QByteArray const& bytes);
    Msg_PEER_PLOC(Msg_PEER_PLOC const&) = default;
    Msg_PEER_PLOC& operator=(Msg_PEER_PLOC const&) = default;
    ~Msg_PEER_PLOC() override;

    QString const& GetType() const { return m_type; }
    QString const& GetName() const { return m_name; }
    QString const& GetState() const { return m_state; }
    // 0 for a peer that accepts no connections.
    unsigned short GetListeningPort() const { return m_listeningPort; }

private:
    friend QByteArray& operator>>(QByteArray& out, Msg_PEER_PLOC const& message);
    friend QString& operator>>(QString& text, Msg_PEER_PLOC const& message);

    QString m_type;
    QString m_name;
    QString m_state;
    unsigned short m_listeningPort = 0;
};

// What a peer calls itself; logged through the PINF layer's text.
class Msg_PEER_PNAM : public Msg_PEER {
public:
    Msg_PEER_PNAM() = default;
    explicit Msg_PEER_PNAM(QString const& name);
    explicit Msg_PEER_PNAM(QByteArray const& bytes);
    Msg_PEER_PNAM(Msg_PEER_PNAM const&) = default;
    Msg_PEER_PNAM& operator=(Msg_PEER_PNAM const&) = default;
    ~Msg_PEER_PNAM() override;

    QString const& GetName() const { return m_name; }

private:
    friend QByteArray& operator>>(QByteArray& out, Msg_PEER_PNAM const& message);

    QString m_name;
};

// Writers: the whole message, its size set.
QByteArray& operator>>(QByteArray& out, Msg_PEER const& message);
QByteArray& operator>>(QByteArray& out, Msg_PEER_PLOC const& message);
QByteArray& operator>>(QByteArray& out, Msg_PEER_PNAM const& message);
QString& operator>>(QString& text, Msg_PEER const& message);
QString& operator>>(QString& text, Msg_PEER_PLOC const& message);

} // namespace CITP
