#include "gearbox/thumbnail/web_thumbnail_engine.h"

#include "kestrine/kestrine_stack.h"
#include "parlo/stack/citp_stack.h"
#include "system/os/osprocessend.h"
#include "web/skarn/skarn_log.h"
#include "zubnet/framework/zubnet.h"

namespace ThumbnailService {

WebThumbnailEngine& WebThumbnailEngine::Get()
{
    // The engine's last service logs through these and its handlers ask the
    // media servers' clients as the process ends: made first, they go after it.
    webserv::SkarnLogContext();
    webserv::BaseLogContext();
    CITP::citp_stack::Get();
    KESTRINE::kestrine_stack::Get();
    static WebThumbnailEngine engine;
    // Its threads stop before the exit destroys what they use; made after
    // the clients, it ends before them.
    static bool const ending = [] {
        Os::AtProcessEnd([] { engine.End(); });
        return true;
    }();
    (void)ending;
    return engine;
}

WebThumbnailEngine::WebThumbnailEngine() : skarn_Base(Name)
{
    m_replyThread.setObjectName(QStringLiteral("ThumbnailReply"));
    m_replyThread.start();
    webSettings settings;
    // The engine answers a request whose thumbnail never comes itself.
    settings.limits.parkedMs = ParkedMs;
    // Room beyond the most that may wait, for the requests answered at once
    // and those told there are too many.
    settings.limits.connections = static_cast<int>(PendingRequests::MaxParked) + SpareConnections;
    setSettings(settings);
    zubnetChanged();
}

WebThumbnailEngine::~WebThumbnailEngine()
{
    End();
}

void WebThumbnailEngine::End()
{
    stopIt();
    AwaitOldService();
    m_replyThread.quit();
    m_replyThread.wait();
}

Net::Address WebThumbnailEngine::getListenAddress()
{
    return m_listenAddress;
}

void WebThumbnailEngine::zubnetChanged()
{
    stopIt();
    m_listenAddress = Net::Address(ZubNet::Get()->GetAdapter().GetCurrentAdapter().GetAddress(), ServerPort);
    startIt();
}

} // namespace ThumbnailService
