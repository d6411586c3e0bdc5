#pragma once

#include "web/skarn/tufao/limits.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

#include <map>
#include <set>
#include <utility>

class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace Tufao {

class HttpConnection;
class HttpServerRequest;
class HttpServerResponse;
class WebSocket;

// An HTTP/1.1 server on one listening socket, with one web-socket server
// beside it that completes the handshakes of the upgrades it is handed.
// Everything runs on the thread the server lives on. Destroying it closes
// the listening socket and every connection it accepted, web sockets too.
class HttpServer : public QObject {
    Q_OBJECT

public:
    // Connections the kernel completes before the server takes them.
    static constexpr int ListenBacklog = 1024;

    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    bool listen(QHostAddress const& address, quint16 port = 0);
    quint16 serverPort() const { return m_tcp.serverPort(); }
    // For connections accepted from now on.
    void setLimits(Limits const& limits) { m_limits = limits; }
    Limits const& limits() const { return m_limits; }
    // The names the web-socket handshakes may choose from, in the peer's order.
    void setWebSocketProtocols(QStringList const& protocols);
    // Open connections, web sockets included; refused ones do not count.
    int openConnections() const { return m_open; }

signals:
    // Once per request, after its last body byte.
    void bodyReady(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response);

protected:
    // A request that asks for a protocol upgrade, valid only during the
    // call; `head` holds the bytes that came after its head. Unless the
    // hook hands the request to a web socket, the connection closes.
    virtual void upgrade(Tufao::HttpServerRequest* request, QByteArray const& head);
    // From an upgrade hook: answers the request with a plain-text refusal
    // instead, and closes its connection.
    void refuseUpgrade(Tufao::HttpServerRequest* request, int status, QByteArray const& text);

private:
    friend class HttpConnection;
    friend class WebSocket;

    // What became of an upgrade request.
    struct Outcome {
        bool handedOver = false;
        int refusal = 0;
        QByteArray text;
    };

    void Accept();
    // Closes a connection of the address holding most, for a new one of `peer`.
    bool MakeRoom(QString const& peer, int ofPeer);
    Outcome Upgrade(HttpServerRequest* request, QByteArray const& head);
    void Forget(HttpConnection* connection) { m_connections.erase(connection); }
    // Gives the request's socket to the web-socket server; the socket
    // reaches `socket` once its handshake has succeeded.
    bool HandOver(HttpServerRequest const* request, WebSocket& socket);
    void Handshaken();
    void Abandon(WebSocket& socket);

    QTcpServer m_tcp;
    QWebSocketServer* m_webSockets;
    Limits m_limits;
    std::set<HttpConnection*> m_connections;
    struct Handshake {
        WebSocket* socket;
        QTcpSocket* connection;
    };
    using PeerKey = std::pair<QString, quint16>;
    void HandshakeFailed(PeerKey const& key, QTcpSocket* connection);

    // Handshakes under way, by the peer's address and port.
    std::map<PeerKey, Handshake> m_handshakes;
    std::set<WebSocket*> m_sockets;
    int m_open = 0;
    // Open connections by peer address, web sockets included.
    std::map<QString, int> m_peers;
    // What the upgrade hook that runs did.
    Outcome m_outcome;
};

} // namespace Tufao
