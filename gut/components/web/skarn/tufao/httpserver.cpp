#include "web/skarn/tufao/httpserver.h"

#include "web/skarn/tufao/httpconnection.h"
#include "web/skarn/tufao/httpserverrequest.h"
#include "web/skarn/tufao/websocket.h"

#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <vector>

namespace Tufao {

HttpServer::HttpServer(QObject* parent)
    : QObject(parent), m_tcp(this), m_webSockets(new QWebSocketServer(QString(), QWebSocketServer::NonSecureMode, this))
{
    connect(&m_tcp, &QTcpServer::newConnection, this, &HttpServer::Accept);
    connect(m_webSockets, &QWebSocketServer::newConnection, this, &HttpServer::Handshaken);
}

HttpServer::~HttpServer()
{
    m_tcp.close();
    std::vector<HttpConnection*> const connections(m_connections.begin(), m_connections.end());
    // Before this part of the server is gone, which the connections tell as they go.
    for (HttpConnection* connection : connections) {
        connection->Shut();
        delete connection;
    }
    std::vector<WebSocket*> const sockets(m_sockets.begin(), m_sockets.end());
    m_handshakes.clear();
    m_sockets.clear();
    for (WebSocket* socket : sockets)
        socket->Gone();
}

bool HttpServer::listen(QHostAddress const& address, quint16 port)
{
    // Qt's 50 is soon full when many clients connect at once, and the kernel
    // then holds each further one until it retries a second later.
    m_tcp.setListenBacklogSize(ListenBacklog);
    return m_tcp.listen(address, port);
}

void HttpServer::setWebSocketProtocols(QStringList const& protocols)
{
    m_webSockets->setSupportedSubprotocols(protocols);
}

void HttpServer::Accept()
{
    while (QTcpSocket* socket = m_tcp.nextPendingConnection()) {
        ++m_open;
        connect(socket, &QObject::destroyed, this, [this] { --m_open; });
        if (m_open > m_limits.connections) {
            socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
            continue;
        }
        m_connections.insert(new HttpConnection(socket, *this, m_limits));
    }
}

void HttpServer::upgrade(HttpServerRequest*, QByteArray const&) {}

void HttpServer::refuseUpgrade(HttpServerRequest*, int status, QByteArray const& text)
{
    m_outcome.refusal = status;
    m_outcome.text = text;
}

HttpServer::Outcome HttpServer::Upgrade(HttpServerRequest* request, QByteArray const& head)
{
    m_outcome = Outcome();
    upgrade(request, head);
    Outcome const outcome = m_outcome;
    m_outcome = Outcome();
    return outcome;
}

bool HttpServer::HandOver(HttpServerRequest const* request, WebSocket& socket)
{
    QTcpSocket* connection = request->m_socket;
    if (!connection || m_outcome.handedOver || m_outcome.refusal)
        return false;
    disconnect(connection, nullptr, request->parent(), nullptr);
    connection->setParent(m_webSockets);
    PeerKey const key(connection->peerAddress().toString(), connection->peerPort());
    m_handshakes[key] = Handshake{&socket, connection};
    m_sockets.insert(&socket);
    socket.m_server = this;
    // A handshake the web-socket server refuses ends in a close, and the
    // socket waiting for it hears of it.
    connect(connection, &QTcpSocket::disconnected, this, [this, key, connection] { HandshakeFailed(key, connection); });
    m_outcome.handedOver = true;
    m_webSockets->handleConnection(connection);
    return true;
}

void HttpServer::HandshakeFailed(PeerKey const& key, QTcpSocket* connection)
{
    auto const found = m_handshakes.find(key);
    if (found == m_handshakes.end() || found->second.connection != connection)
        return;
    WebSocket* socket = found->second.socket;
    m_handshakes.erase(found);
    connection->deleteLater();
    socket->Gone();
}

void HttpServer::Handshaken()
{
    while (QWebSocket* accepted = m_webSockets->nextPendingConnection()) {
        auto const found = m_handshakes.find(PeerKey(accepted->peerAddress().toString(), accepted->peerPort()));
        if (found == m_handshakes.end()) {
            accepted->abort();
            accepted->deleteLater();
            continue;
        }
        WebSocket* socket = found->second.socket;
        disconnect(found->second.connection, &QTcpSocket::disconnected, this, nullptr);
        m_handshakes.erase(found);
        socket->Adopt(accepted);
    }
}

void HttpServer::Abandon(WebSocket& socket)
{
    m_sockets.erase(&socket);
    for (auto it = m_handshakes.begin(); it != m_handshakes.end();) {
        if (it->second.socket == &socket) {
            it->second.connection->abort();
            it->second.connection->deleteLater();
            it = m_handshakes.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace Tufao
