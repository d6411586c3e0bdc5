/*
 * Decides what becomes of each web-socket upgrade. The host and origin checks come first, and a
 * request that fails one is refused with an HTTP status. Otherwise the offered protocols are tried
 * in the peer's order, and the first that yields a service gets the connection. If none does, the
 * upgrade is still completed, by a bare socket that closes when idle.
 */
#include "web/skarn/remotewebserver.h"

#include "web/skarn/skarn_log.h"
#include "web/skarn/websocket_base.h"

#include "web/skarn/tufao/httpserverrequest.h"

#include <QTimer>

remoteWebServer::remoteWebServer(std::string const& name, webSettings const& settings, QObject* parent)
    : Tufao::HttpServer(parent), m_name(name), m_settings(settings)
{
    setLimits(settings.limits);
    setWebSocketProtocols(WebSocket_Factory_Private::protocolsOf(m_name.c_str()));
}

remoteWebServer::~remoteWebServer()
{
    OS_LOG(webserv::SkarnLogContext(), Os::Log::Information, "~remoteWebServer");
}

void remoteWebServer::upgrade(Tufao::HttpServerRequest* request, QByteArray const& head)
{
    OS_LOG(webserv::SkarnLogContext(), Os::Log::Debug, "web socket request");
    if (!m_settings.HostAllowed(*request)) {
        refuseUpgrade(request, 421, "this host name is not served here");
        return;
    }
    if (!m_settings.OriginAllowed(*request)) {
        refuseUpgrade(request, 403, "web sockets are served to this engine's own pages only");
        return;
    }
    if (!WebSocket_Factory_Private::anyRegistered()) {
        Bare(request, head, "no websocket services registered");
        return;
    }
    QList<QByteArray> const offered = Tufao::WebSocket::supportedProtocols(request->headers());
    if (offered.isEmpty()) {
        Bare(request, head, "no Sec-WebSocket-Protocol header on websocket upgrade");
        return;
    }
    // Collects the names tried so far, only for the log line if none matches.
    QByteArray tried;
    for (QByteArray const& name : offered) {
        tried += name + ' ';
        webSocket_Base* service = WebSocket_Factory_Private::createByName(name.constData(), m_name.c_str());
        if (!service)
            continue;
        // Before the handshake, which signals connected() once through.
        connect(service, &Tufao::WebSocket::newMessage, service, &webSocket_Base::onNewMessage);
        connect(service, &Tufao::WebSocket::connected, service, &webSocket_Base::connected);
        connect(service, &Tufao::WebSocket::disconnected, service, &webSocket_Base::disconnected);
        OS_LOG(webserv::SkarnLogContext(), Os::Log::Information, "started websocket " << name.constData());
        Tufao::Headers extra;
        // The answer names the one protocol chosen, as the web-socket handshake requires when the
        // client offered some.
        extra.insert("Sec-WebSocket-Protocol", name);
        // After a failed handshake nothing else here holds the service, so it is deleted at once.
        if (!service->startServerHandshake(request, head, extra))
            delete service;
        return;
    }
    Bare(request, head, ("could not find a webservice to match one of: " + tried).constData());
}

void remoteWebServer::Bare(Tufao::HttpServerRequest* request, QByteArray const& head, char const* failure)
{
    OS_LOG(webserv::SkarnLogContext(), Os::Log::Error, "unable to create a webservice: " << failure);
    // The browser's socket opens, without a protocol, and nothing serves it:
    // it goes when its peer closes or falls silent.
    auto* bare = new Tufao::WebSocket(nullptr);
    connect(bare, &Tufao::WebSocket::disconnected, bare, &QObject::deleteLater);
    // A child of the socket, so the timer goes with it.
    auto* idle = new QTimer(bare);
    idle->setSingleShot(true);
    idle->setTimerType(Qt::PreciseTimer);
    idle->setInterval(limits().idleMs);
    connect(idle, &QTimer::timeout, bare, &Tufao::WebSocket::close);
    // Starting a running timer begins its interval again: with 30 seconds set, a message after 20
    // moves the close to 50.
    connect(bare, &Tufao::WebSocket::newMessage, idle, qOverload<>(&QTimer::start));
    connect(bare, &Tufao::WebSocket::connected, idle, qOverload<>(&QTimer::start));
    if (!bare->startServerHandshake(request, head))
        delete bare;
}
