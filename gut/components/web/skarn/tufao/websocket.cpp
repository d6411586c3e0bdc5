#include "web/skarn/tufao/websocket.h"

#include "web/skarn/tufao/httpserver.h"
#include "web/skarn/tufao/httpserverrequest.h"

#include <QWebSocket>

namespace Tufao {

WebSocket::WebSocket(QObject* parent) : QObject(parent) {}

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

void WebSocket::Adopt(QWebSocket* socket)
{
    m_socket = socket;
    if (m_server)
        m_server->m_sockets.insert(this);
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
    emit connected();
}

void WebSocket::Gone()
{
    if (m_gone)
        return;
    m_gone = true;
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
    if (m_socket)
        m_socket->sendTextMessage(QString::fromUtf8(message));
}

} // namespace Tufao
