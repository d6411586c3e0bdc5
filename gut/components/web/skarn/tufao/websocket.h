#pragma once

#include "web/skarn/tufao/clientframes.h"
#include "web/skarn/tufao/headers.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <optional>

class QTcpSocket;
class QWebSocket;

namespace Tufao {

class HttpServer;
class HttpServerRequest;

// The server end of one web-socket connection, taken over from an upgrade
// request. The connection stays the server's: destroying the server closes
// it and the socket signals disconnected().
class WebSocket : public QObject {
    Q_OBJECT

public:
    explicit WebSocket(QObject* parent = nullptr);
    ~WebSocket() override;

    // Answers the upgrade request and takes its connection over; connected()
    // follows once the handshake is through. The one extra header the
    // handshake can carry is "Sec-WebSocket-Protocol", the protocol chosen;
    // a handshake that ends with another one closes. False when the request
    // cannot be handed over.
    bool startServerHandshake(HttpServerRequest const* request, QByteArray const& head,
                              Headers const& extraHeaders = Headers());

    // Every name of every "Sec-WebSocket-Protocol" value, split at commas
    // and trimmed, in order.
    static QList<QByteArray> supportedProtocols(Headers const& headers);
    // The headers of the upgrade request, empty before the handshake: what a
    // service learns of its browser, such as its cookies.
    Headers const& requestHeaders() const { return m_requestHeaders; }

    virtual void close();
    // One text message.
    virtual void sendMessage(QByteArray const& message);
    void sendUtf8Message(QByteArray const& message);

signals:
    void newMessage(QByteArray message);
    void connected();
    void disconnected();

private:
    friend class HttpServer;
    // `connection` is the socket under it, whose unsent bytes are watched.
    void Adopt(QWebSocket* socket, QTcpSocket* connection);
    void Gone();
    // Stops reading frames while the peer leaves more than the limit unread,
    // reads on once it has taken half of it, and closes when it does not in time.
    void WatchOutput();
    // Reads the heads of the frames that came, before the web-socket reader
    // does: a client frame sent unmasked closes the socket with 1002.
    void ReadHeads();
    void Refuse();

    QPointer<HttpServer> m_server;
    QPointer<QWebSocket> m_socket;
    QPointer<QTcpSocket> m_connection;
    qsizetype m_outputBytes = 0;
    QTimer m_drain;
    bool m_paused = false;
    QByteArray m_protocol;
    Headers m_requestHeaders;
    bool m_gone = false;
    ClientFrames m_frames;
    // The connection's bytes taken from the kernel when the heads were last
    // read; nothing once no exact count could be had, which ends the check.
    std::optional<std::uint64_t> m_taken;
    bool m_refused = false;
};

} // namespace Tufao
