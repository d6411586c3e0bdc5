#pragma once

#include "kestrine/kestrine_messages.h"
#include "kestrine/kestrine_stack.h"
#include "web/skarn/webrequest_base.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <string>

namespace ThumbnailService {

// "/zub/thumbnail/kestrine": the thumbnails of the files of HTTP media
// servers, fetched by the HTTP client, for clients that ask the node.
class webRequest_KestrineThumbnail : public QObject, public webRequest_Base {
    Q_OBJECT

public:
    static constexpr char const* URI = "/zub/thumbnail/kestrine";
    // The answer to a request the client would not take.
    static constexpr char const* Failed = "thumbnail request failed";

    // Made on the first call, on the engine's reply thread.
    static webRequest_KestrineThumbnail& Get();

    // This node's URL of a file's thumbnail, on the LAN adapter now in use.
    static QString buildUrl(QString const& server, std::uint8_t folder, std::uint8_t file);
    static QString buildKey(QString const& server, std::uint8_t folder, std::uint8_t file);

    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override;
    void responseReady(Tufao::HttpServerResponse* response, std::string const& key, bool ok, QByteArray body,
                       std::string const& contentType) override;

public slots:
    void processThumbnail(KESTRINE::kestrine_stack::SERV_ID const& server,
                          KESTRINE::Msg_Thumbnail_Response const& response);

private:
    webRequest_KestrineThumbnail();
};

} // namespace ThumbnailService
