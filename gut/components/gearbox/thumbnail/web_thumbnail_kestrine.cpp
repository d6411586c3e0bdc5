/*
 * Serves the thumbnails of files on HTTP media servers in two halves that meet through a key of
 * server, folder and file. handleRequest, on the engine's service thread, parks the web request
 * and has the client fetch the image. The client's signal brings the reply to processThumbnail on
 * the engine's reply thread, which builds the same key and delivers to the requests parked under
 * it. A request that fails before or during sending is answered by handleRequest itself.
 */
#include "gearbox/thumbnail/web_thumbnail_kestrine.h"

#include "gearbox/thumbnail/thumbnail_log.h"
#include "gearbox/thumbnail/thumbnail_query.h"
#include "gearbox/thumbnail/web_thumbnail_engine.h"
#include "system/qorlib/globals.h"
#include "web/skarn/webtransaction.h"
#include "zubnet/framework/zubnet.h"

#include <QHostAddress>

#include <utility>

namespace ThumbnailService {

webRequest_KestrineThumbnail& webRequest_KestrineThumbnail::Get()
{
    // Never destroyed: the engine's last service tells its handlers it
    // stops as the process ends, after function-local objects made later
    // than the engine have gone.
    static webRequest_KestrineThumbnail* const handler = new webRequest_KestrineThumbnail;
    return *handler;
}

webRequest_KestrineThumbnail::webRequest_KestrineThumbnail() : webRequest_Base(URI, nullptr, nullptr)
{
    OS_LOG(ThumbnailLogContext(), Os::Log::Debug, "webRequest_KestrineThumbnail registering request");
    // Moved before connecting, since an automatic connection runs the slot in the thread the
    // receiver lives in when the signal comes. Get() also makes and starts the engine, so it is
    // there before the handler registers under its name.
    moveToThread(WebThumbnailEngine::Get().replyThread());
    Verify(connect(KESTRINE::kestrine_stack::Get(), &KESTRINE::kestrine_stack::thumbnailReceived, this,
                   &webRequest_KestrineThumbnail::processThumbnail));
    // Last: the engine's service may call the handler as soon as it is registered.
    finishConstructing(URI, WebThumbnailEngine::Name, nullptr);
}

// The parameter names must stay those ReadHttpQuery looks for. Server "s:808", folder 1 and file 2
// end the URL in "?server=s:808&folder=1&file=2".
QString webRequest_KestrineThumbnail::buildUrl(QString const& server, std::uint8_t folder, std::uint8_t file)
{
    QHostAddress const host(ZubNet::Get()->GetAdapter().GetCurrentAdapter().GetAddress());
    return QStringLiteral("http://%1:%2%3?server=%4&folder=%5&file=%6")
        .arg(host.toString())
        .arg(WebThumbnailEngine::ServerPort)
        .arg(QLatin1String(URI))
        .arg(server)
        .arg(folder)
        .arg(file);
}

// Request and reply both build their key here, so they meet only if the server text is the same on
// both sides. The leading URI sets these keys apart from those of WebThumbnailRequest, which go
// through the same webTransaction lookup.
QString webRequest_KestrineThumbnail::buildKey(QString const& server, std::uint8_t folder, std::uint8_t file)
{
    // The "/" after the server keeps "…:808" with folder 11 apart from "…:8081" with folder 1.
    return QStringLiteral("%1%2/%3/%4").arg(QLatin1String(URI), server).arg(folder).arg(file);
}

void webRequest_KestrineThumbnail::handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                                                 void const*)
{
    NameValueMap map;
    buildNameValueMap(request, map);
    OS_LOG(ThumbnailLogContext(), Os::Log::Debug, "URL=" << redactSecrets(request->url()).constData());
    try {
        HttpThumbnailQuery const query = ReadHttpQuery(map);
        KESTRINE::kestrine_stack* const client = KESTRINE::kestrine_stack::Get();
        // Only servers the client watches are asked: a request names no host of its own.
        if (!client->getServers().contains(query.server))
            throw "unknown server";
        std::string const key = buildKey(query.server, query.folder, query.file).toStdString();
        OS_LOG(ThumbnailLogContext(), Os::Log::Debug, "KESTRINE request: --> " << key.c_str());
        // Parked before the message is sent: processThumbnail drops a reply that finds nothing
        // parked under its key. If Park throws TooMany, the catch below answers and no message
        // goes out.
        webTransaction* const parked =
            WebThumbnailEngine::Get().pending().Park(key, request, response, "image/jpeg", *this);
        // One fetch a key: the one out answers every request parked under it.
        if (!parked->isFirstForKey())
            return;
        KESTRINE::Msg_Thumbnail_Request message;
        message.m_folder = query.folder;
        message.m_file = query.file;
        if (!client->sendMsg(query.server, message)) {
            // Taken back before the throw, so that the error below is the request's one answer and
            // its time-out does not bring a second.
            PendingRequests::Withdraw(parked);
            throw Failed;
        }
    } catch (char const* text) {
        OS_LOG(ThumbnailLogContext(), Os::Log::Error, text);
        respondError(response, text);
    } catch (std::string const& text) {
        OS_LOG(ThumbnailLogContext(), Os::Log::Error, text.c_str());
        respondError(response, text.c_str());
    }
}

void webRequest_KestrineThumbnail::responseReady(Tufao::HttpServerResponse* response, std::string const& key, bool ok,
                                                 QByteArray body, std::string const& contentType)
{
    // A time-out arrives as a failure with webTransaction's own text, which is exchanged for the
    // engine's; other failures keep their text.
    if (!ok && body == webTransaction::TimedOut)
        body = WebThumbnailEngine::TimedOut;
    webRequest_Base::responseReady(response, key, ok, std::move(body), contentType);
}

void webRequest_KestrineThumbnail::processThumbnail(KESTRINE::kestrine_stack::SERV_ID const& server,
                                                    KESTRINE::Msg_Thumbnail_Response const& response)
{
    std::string const key = buildKey(server, response.m_folder, response.m_file).toStdString();
    OS_LOG(ThumbnailLogContext(), Os::Log::Debug, "KESTRINE response: <-- " << key.c_str());
    // Nobody waits any more, for instance after a time-out or a closed connection, so the reply is
    // dropped.
    if (webTransaction::getResponsesForKey(key).empty())
        return;
    QByteArray image = response.m_image;
    Tufao::Headers headers;
    headers.insert("ImageHash", response.m_hash);
    // The hash decides the outcome: a reply with an empty one is delivered as failed, so its
    // requests are answered now instead of waiting for their time-out.
    webTransaction::deliverIt(key, !response.m_hash.isEmpty(), image, headers);
}

} // namespace ThumbnailService
