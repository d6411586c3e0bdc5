/*
 * Serves library and element thumbnails by turning a web request into a CITP message and the CITP
 * reply into web responses. handleRequest does the first half on the engine's service thread; the
 * second runs on its reply thread, where both reply slots lead to Answer. The halves share no
 * object of their own, only the text made by buildKey, so whatever goes into that key must be
 * known to the request and repeated by the reply.
 */
#include "gearbox/thumbnail/web_thumbnail_request.h"

#include "gearbox/thumbnail/thumbnail_log.h"
#include "gearbox/thumbnail/thumbnail_query.h"
#include "gearbox/thumbnail/web_thumbnail_engine.h"
#include "parlo/messages/citp_msex_requests.h"
#include "system/qorlib/globals.h"
#include "web/skarn/webtransaction.h"

#include <QCryptographicHash>

#include <utility>

namespace ThumbnailService {

// In each initializer the name outside the parentheses is the member and the one inside is the
// parameter. The strings are taken by value and moved into place, which leaves the parameters
// emptied.
WebThumbnailRequest::HASH_INFO::HASH_INFO(QString server, std::uint8_t msexVersion, std::uint32_t element,
                                          std::uint8_t libraryType, QString libraryId, QString hash)
    : server(std::move(server)), msexVersion(msexVersion), element(element), libraryType(libraryType),
      libraryId(std::move(libraryId)), hash(std::move(hash))
{}

WebThumbnailRequest& WebThumbnailRequest::Get()
{
    // Never destroyed: the engine's last service tells its handlers it
    // stops as the process ends, after function-local objects made later
    // than the engine have gone.
    static WebThumbnailRequest* const handler = new WebThumbnailRequest;
    return *handler;
}

WebThumbnailRequest::WebThumbnailRequest() : webRequest_Base(URI, nullptr, nullptr)
{
    OS_LOG(ThumbnailRequestLogContext(), Os::Log::Debug, "WebThumbnailRequest registering request");
    // Queued connections need the type registered, as hashComputed is emitted on the reply thread
    // and its receivers may live in others. The text has to match the fully qualified type in the
    // signal's declaration.
    qRegisterMetaType<HASH_INFO>("ThumbnailService::WebThumbnailRequest::HASH_INFO");
    // Made on whichever thread asks first; the replies come to the engine's
    // reply thread, which outlives that one.
    moveToThread(WebThumbnailEngine::Get().replyThread());
    // Connected after the move above, so that the first signal already finds the handler living in
    // the reply thread.
    CITP::citp_stack& stack = CITP::citp_stack::Get();
    Verify(connect(&stack, &CITP::citp_stack::libraryThumbnail, this, &WebThumbnailRequest::processLibPIC));
    Verify(connect(&stack, &CITP::citp_stack::elementThumbnail, this, &WebThumbnailRequest::processElemPIC));
    // Last: the engine's service may call the handler as soon as it is registered.
    finishConstructing(URI, WebThumbnailEngine::Name, nullptr);
}

// Server "S", library "1.2" and element 5 give "S_1.2_5"; the library's own thumbnail gives
// "S_1.2_4294967295". That cannot meet an element's request, whose number is at most 255. Text
// already in the passed string is cleared first, so a caller may reuse it.
std::string WebThumbnailRequest::buildKey(std::string& key, QString const& server, QString const& libraryId,
                                          std::uint32_t element)
{
    key.clear();
    key.append(server.toLatin1().constData()).append("_");
    key.append(libraryId.toLatin1().constData()).append("_");
    key.append(std::to_string(element));
    return key;
}

void WebThumbnailRequest::handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                                        void const*)
{
    NameValueMap map;
    buildNameValueMap(request, map);
    OS_LOG(ThumbnailRequestLogContext(), Os::Log::Debug, "URL=" << redactSecrets(request->url()).constData());
    try {
        CitpThumbnailQuery const query = ReadCitpQuery(map);
        OS_LOG(ThumbnailRequestLogContext(), Os::Log::Debug,
               "WebThumbnailRequest::handleRequest msex " << static_cast<unsigned>(query.msex));
        std::string key;
        buildKey(key, query.server, query.libraryId, query.isElement ? query.element : Library);
        // Parked first: the reply may come before sendMsg returns.
        webTransaction* const parked =
            WebThumbnailEngine::Get().pending().Park(key, request, response, query.contentType, *this);
        // Each request sends its own message, even when another is parked under the same key. The
        // first reply answers both, and the second then finds nobody waiting and is dropped in
        // Answer.
        bool sent = false;
        // Both messages take a list: GETH names one element within the library, GELT names the
        // library itself.
        if (query.isElement) {
            sent = CITP::citp_stack::Get().sendMsg(
                query.server, CITP::Msg_MSEX_GETH(query.msex, query.libraryType, query.libraryId, query.height,
                                                  query.width, query.format, {query.element}));
        } else {
            sent = CITP::citp_stack::Get().sendMsg(query.server,
                                                   CITP::Msg_MSEX_GELT(query.msex, query.libraryType, {query.libraryId},
                                                                       query.height, query.width, query.format));
        }
        if (!sent) {
            // Withdrawn before the throw, so that the request is answered once, by the catch
            // below, and not again when its time runs out.
            PendingRequests::Withdraw(parked);
            throw "CITP send failed";
        }
        OS_LOG(ThumbnailRequestLogContext(), Os::Log::Debug, "CITP request:  --> " << key.c_str());
    } catch (char const* text) {
        OS_LOG(ThumbnailRequestLogContext(), Os::Log::Error, text);
        respondError(response, text);
    } catch (std::string const& text) {
        OS_LOG(ThumbnailRequestLogContext(), Os::Log::Error, text.c_str());
        respondError(response, text.c_str());
    }
}

void WebThumbnailRequest::responseReady(Tufao::HttpServerResponse* response, std::string const& key, bool ok,
                                        QByteArray body, std::string const& contentType)
{
    // Only the general time-out text is exchanged for the engine's; other errors and images pass
    // through unchanged.
    if (!ok && body == webTransaction::TimedOut)
        body = WebThumbnailEngine::TimedOut;
    webRequest_Base::responseReady(response, key, ok, std::move(body), contentType);
}

void WebThumbnailRequest::processLibPIC(CITP::citp_stack::SERV_ID const& server, CITP::Msg_MSEX_ELTH const& message)
{
    // A library reply is given the same constant that handleRequest puts in the key when the query
    // names no element; the two must agree or the reply finds no request.
    Answer(server, message, Library);
}

void WebThumbnailRequest::processElemPIC(CITP::citp_stack::SERV_ID const& server, CITP::Msg_MSEX_ETHN const& message)
{
    Answer(server, message, message.GetElementNumber());
}

// Runs for both kinds of reply; they differ only in the element number, which completes the key.
void WebThumbnailRequest::Answer(QString const& server, CITP::Msg_MSEX_Thumbnail_Response_Base const& message,
                                 std::uint32_t element)
{
    // A reply that could not be read whole is no image: its requests time out.
    if (!message.IsValid())
        return;
    std::string key;
    buildKey(key, server, message.GetLibraryId(), element);
    OS_LOG(ThumbnailRequestLogContext(), Os::Log::Debug, "CITP response: <-- " << key.c_str());
    // Checked before the image is hashed: a late or unasked reply costs no digest and emits no
    // hashComputed.
    if (webTransaction::getResponsesForKey(key).empty())
        return;
    QByteArray image = message.GetThumbnailBuffer();
    // Taken over the image bytes as received and written as 40 lowercase hexadecimal digits; the
    // signal and the "ImageHash" header carry the same text.
    QByteArray const digest = QCryptographicHash::hash(image, QCryptographicHash::Sha1).toHex();
    // Emitted once a reply, however many requests wait for it, and before the delivery: a directly
    // connected receiver runs to its end before the image is handed on.
    emit hashComputed(HASH_INFO(server, message.GetMsexVersionMinor(), element, message.GetLibraryType(),
                                message.GetLibraryId(), QString::fromLatin1(digest)));
    Tufao::Headers headers;
    headers.insert("ImageHash", digest);
    // Delivered as a success whatever the image holds, since an invalid message has already
    // returned above. The content type is the one given to Park, not one read from the reply.
    webTransaction::deliverIt(key, true, image, headers);
}

} // namespace ThumbnailService
