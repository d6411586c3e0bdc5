#pragma once

#include "web/skarn/tufao/headers.h"
#include "web/skarn/tufao/limits.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

class QTcpSocket;

namespace Tufao {

class HttpConnection;

// One request as its connection read it. It lives until its response has
// ended or its connection closed, whichever comes first.
class HttpServerRequest : public QObject {
    Q_OBJECT

public:
    // The request target exactly as received, query included.
    QByteArray url() const { return m_url; }
    QByteArray method() const { return m_method; }
    Headers const& headers() const { return m_headers; }
    // The whole body; complete once the server has signalled bodyReady.
    void getBody(QByteArray& body) const { body = m_body; }

    // The connection's own address, which a Host header may name.
    QHostAddress localAddress() const { return m_localAddress; }
    // The client's address, by which a handler may count its failures.
    QHostAddress peerAddress() const { return m_peerAddress; }
    Limits const& limits() const { return m_limits; }

signals:
    // The request's connection closed.
    void close();

private:
    friend class HttpConnection;
    friend class HttpServer;
    HttpServerRequest(QTcpSocket* socket, Limits const& limits, QObject* parent);

    QTcpSocket* m_socket;
    Limits m_limits;
    QHostAddress m_localAddress;
    QHostAddress m_peerAddress;
    QByteArray m_method;
    QByteArray m_url;
    Headers m_headers;
    QByteArray m_body;
};

} // namespace Tufao
