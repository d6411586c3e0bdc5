#include "web/skarn/tufao/httpserver.h"

#include "web/skarn/tufao/httpconnection.h"
#include "web/skarn/tufao/httpserverrequest.h"
#include "web/skarn/tufao/websocket.h"

#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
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
        QString const peer = socket->peerAddress().toString();
        auto const found = m_peers.find(peer);
        int const ofPeer = found == m_peers.end() ? 0 : found->second;
        // A refused socket takes no room, so that closing it makes none either.
        bool const served =
            ofPeer < m_limits.peerConnections && (m_open < m_limits.connections || MakeRoom(peer, ofPeer));
        if (!served) {
            socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
            continue;
        }
        ++m_open;
        ++m_peers[peer];
        connect(socket, &QObject::destroyed, this, [this, peer] {
            --m_open;
            if (auto const of = m_peers.find(peer); of != m_peers.end() && --of->second == 0)
                m_peers.erase(of);
        });
        m_connections.insert(new HttpConnection(socket, *this, m_limits));
    }
}

bool HttpServer::MakeRoom(QString const& peer, int ofPeer)
{
    // The address holding most connections gives one up, unless the newcomer's is as greedy.
    auto const greediest = std::max_element(m_peers.begin(), m_peers.end(),
                                            [](auto const& a, auto const& b) { return a.second < b.second; });
    if (greediest == m_peers.end() || greediest->first == peer || greediest->second <= ofPeer + 1)
        return false;
    for (HttpConnection* connection : m_connections) {
        if (connection->Peer() == greediest->first) {
            connection->Shut();
            return true;
        }
    }
    return false;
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
    // The web-socket server closes on these without a word; the peer is told why.
    bool websocket = false;
    for (QByteArray const& value : request->m_headers.values("Upgrade"))
        for (QByteArray const& token : value.split(','))
            websocket = websocket || token.trimmed().compare("websocket", Qt::CaseInsensitive) == 0;
    if (!websocket || request->m_headers.value("Sec-WebSocket-Key").trimmed().isEmpty()) {
        m_outcome.refusal = 400;
        m_outcome.text = "only a web-socket upgrade with its key is served here";
        return false;
    }
    disconnect(connection, nullptr, request->parent(), nullptr);
    connection->setParent(m_webSockets);
    PeerKey const key(connection->peerAddress().toString(), connection->peerPort());
    m_handshakes[key] = Handshake{&socket, connection};
    m_sockets.insert(&socket);
    socket.m_server = this;
    // A handshake the web-socket server refuses ends in a close, and the
    // socket waiting for it hears of it.
    connect(connection, &QTcpSocket::disconnected, this, [this, key, connection] { HandshakeFailed(key, connection); });
    // Connected before the web-socket server's own reader, so that the heads
    // of the frames are read before the socket's reader takes them.
    connect(connection, &QTcpSocket::readyRead, &socket, &WebSocket::ReadHeads);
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
        QTcpSocket* connection = found->second.connection;
        disconnect(connection, &QTcpSocket::disconnected, this, nullptr);
        m_handshakes.erase(found);
        // Before the first frame is read, which happens at the next turn of the event loop.
        accepted->setMaxAllowedIncomingFrameSize(static_cast<quint64>(m_limits.frameBytes));
        accepted->setMaxAllowedIncomingMessageSize(static_cast<quint64>(m_limits.messageBytes));
        socket->Adopt(accepted, connection);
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
