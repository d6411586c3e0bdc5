#pragma once

#include "parlo/messages/citp_msex_thumbnail.h"
#include "parlo/stack/citp_stack.h"
#include "web/skarn/webrequest_base.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>
#include <string>

namespace ThumbnailService {

// "/zub/thumbnail": library and element thumbnails of CITP media servers.
// A request is parked under its key and asked of the media server; the
// reply answers every request parked under that key with the image and its
// SHA-1 in "ImageHash", and tells the digest through hashComputed.
class WebThumbnailRequest : public QObject, public webRequest_Base {
    Q_OBJECT

public:
    static constexpr char const* URI = "/zub/thumbnail";
    // The element number of a library thumbnail.
    static constexpr std::uint32_t Library = 0xFFFFFFFF;

    struct HASH_INFO {
        HASH_INFO() = default;
        HASH_INFO(QString server, std::uint8_t msexVersion, std::uint32_t element, std::uint8_t libraryType,
                  QString libraryId, QString hash);

        QString server;
        std::uint8_t msexVersion = 0;
        std::uint32_t element = Library;
        std::uint8_t libraryType = 0;
        QString libraryId;
        QString hash;
    };

    // Made on the first call, on the engine's reply thread.
    static WebThumbnailRequest& Get();

    // The key that ties a request to its reply; `key` is filled and copied.
    static std::string buildKey(std::string& key, QString const& server, QString const& libraryId,
                                std::uint32_t element);

    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override;
    void responseReady(Tufao::HttpServerResponse* response, std::string const& key, bool ok, QByteArray body,
                       std::string const& contentType) override;

signals:
    void hashComputed(ThumbnailService::WebThumbnailRequest::HASH_INFO const& info);

public slots:
    void processLibPIC(CITP::citp_stack::SERV_ID const& server, CITP::Msg_MSEX_ELTH const& message);
    void processElemPIC(CITP::citp_stack::SERV_ID const& server, CITP::Msg_MSEX_ETHN const& message);

private:
    WebThumbnailRequest();
    void Answer(QString const& server, CITP::Msg_MSEX_Thumbnail_Response_Base const& message, std::uint32_t element);
};

} // namespace ThumbnailService

Q_DECLARE_METATYPE(ThumbnailService::WebThumbnailRequest::HASH_INFO)
