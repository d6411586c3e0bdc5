#include "web/skarn/tufao/websocket.h"

#include "web/skarn/tufao/hardclose.h"
#include "web/skarn/tufao/httpserver.h"
#include "web/skarn/tufao/httpserverrequest.h"
#include "web/skarn/tufao/takenbytes.h"

#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>

namespace Tufao {

WebSocket::WebSocket(QObject* parent) : QObject(parent)
{
    m_drain.setSingleShot(true);
    connect(&m_drain, &QTimer::timeout, this, [this] {
        if (m_connection)
            AbortWithReset(*m_connection);
        if (m_socket)
            m_socket->abort();
        Gone();
    });
}

WebSocket::~WebSocket()
{
    if (m_server)
        m_server->Abandon(*this);
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
        m_socket->deleteLater();
    }
}

bool WebSocket::startServerHandshake(HttpServerRequest const* request, QByteArray const& /*head*/,
                                     Headers const& extraHeaders)
{
    // The head's bytes are still in the socket, which the web-socket server reads whole.
    auto* server =
        request ? qobject_cast<HttpServer*>(request->parent() ? request->parent()->parent() : nullptr) : nullptr;
    if (!server)
        return false;
    m_protocol = extraHeaders.value("Sec-WebSocket-Protocol");
    m_requestHeaders = request->headers();
    return server->HandOver(request, *this);
}

QList<QByteArray> WebSocket::supportedProtocols(Headers const& headers)
{
    QList<QByteArray> names;
    for (QByteArray const& value : headers.values("Sec-WebSocket-Protocol"))
        for (QByteArray const& name : value.split(','))
            if (QByteArray const trimmed = name.trimmed(); !trimmed.isEmpty())
                names.append(trimmed);
    return names;
}

void WebSocket::Adopt(QWebSocket* socket, QTcpSocket* connection)
{
    m_socket = socket;
    m_connection = connection;
    if (m_server) {
        m_server->m_sockets.insert(this);
        Limits const& limits = m_server->limits();
        m_outputBytes = limits.outputBytes;
        m_drain.setInterval(limits.drainMs);
    }
    // The web-socket reader waits for a frame's whole payload in the socket's
    // buffer, so that buffer is not bounded but by the frame limit.
    connection->setReadBufferSize(0);
    // Direct, so that it runs before the web socket reads what came.
    connect(connection, &QTcpSocket::readyRead, this, &WebSocket::WatchOutput);
    connect(connection, &QTcpSocket::bytesWritten, this, &WebSocket::WatchOutput);
    // A closing socket waits for its peer to take what is left: as long as a drain, no longer.
    connect(connection, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::ClosingState && !m_gone && !m_drain.isActive())
            m_drain.start();
    });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this](QString const& message) { emit newMessage(message.toUtf8()); });
    connect(socket, &QWebSocket::binaryMessageReceived, this, &WebSocket::newMessage);
    connect(socket, &QWebSocket::disconnected, this, &WebSocket::Gone);
    connect(socket, &QObject::destroyed, this, &WebSocket::Gone);
    if (socket->subprotocol().toUtf8() != m_protocol) {
        // The peer was promised another protocol than the one it got.
        socket->abort();
        return;
    }
    // What came behind the handshake begins the stream of frames.
    m_taken = BytesTakenFromKernel(*connection);
    if (m_taken) {
        QByteArray const first = connection->peek(connection->bytesAvailable());
        if (!m_frames.Take(first.constData(), static_cast<std::size_t>(first.size()))) {
            Refuse();
            return;
        }
    }
    emit connected();
}

void WebSocket::ReadHeads()
{
    if (!m_connection || m_refused || !m_taken)
        return;
    std::optional<std::uint64_t> const taken = BytesTakenFromKernel(*m_connection);
    auto const buffered = static_cast<std::uint64_t>(m_connection->bytesAvailable());
    if (!taken || *taken < *m_taken || *taken - *m_taken > buffered) {
        // Without the exact count the heads cannot be found again.
        m_taken.reset();
        return;
    }
    // The bytes that came are the buffer's last; those of a payload are skipped unseen.
    std::uint64_t arrived = *taken - *m_taken;
    m_taken = taken;
    std::uint64_t const skipped = std::min(arrived, m_frames.PayloadLeft());
    m_frames.SkipPayload(skipped);
    arrived -= skipped;
    if (arrived == 0)
        return;
    QByteArray const bytes = m_connection->peek(static_cast<qint64>(buffered));
    if (static_cast<std::uint64_t>(bytes.size()) != buffered) {
        m_taken.reset();
        return;
    }
    if (!m_frames.Take(bytes.constData() + (buffered - arrived), static_cast<std::size_t>(arrived)))
        Refuse();
}

void WebSocket::Refuse()
{
    m_refused = true;
    // The reader takes the frame next: nothing of it or after it reaches the service.
    disconnect(m_socket, &QWebSocket::textMessageReceived, this, nullptr);
    disconnect(m_socket, &QWebSocket::binaryMessageReceived, this, nullptr);
    m_socket->close(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("unmasked frame"));
}

void WebSocket::WatchOutput()
{
    if (!m_connection || m_gone)
        return;
    qint64 const unsent = m_connection->bytesToWrite();
    if (!m_paused && unsent > m_outputBytes) {
        m_paused = true;
        // Qt then reads no further from the kernel: the frames the peer sends
        // wait there, and their answers (pongs among them) stop growing the output.
        m_connection->setReadBufferSize(1);
        m_drain.start();
    } else if (m_paused && unsent <= m_outputBytes / 2) {
        // Well below the bound, so that a peer taking a little now and then does not keep its time running.
        m_paused = false;
        if (m_connection->state() != QAbstractSocket::ClosingState)
            m_drain.stop();
        m_connection->setReadBufferSize(0);
    }
}

void WebSocket::Gone()
{
    if (m_gone)
        return;
    m_gone = true;
    m_drain.stop();
    if (m_server)
        m_server->Abandon(*this);
    emit disconnected();
}

void WebSocket::close()
{
    if (m_socket)
        m_socket->close();
}

void WebSocket::sendMessage(QByteArray const& message)
{
    sendUtf8Message(message);
}

void WebSocket::sendUtf8Message(QByteArray const& message)
{
    if (m_socket) {
        m_socket->sendTextMessage(QString::fromUtf8(message));
        WatchOutput();
    }
}

} // namespace Tufao
