#pragma once

#include "web/skarn/webrequest_base.h"

#include <cstdint>

// Every path of the web remote that no other handler has: the file of that
// name under the remote's directory, with an entity tag of its size and
// modification time that browsers revalidate with.
class webRequest_WildCard : public webRequest_Base {
public:
    // Larger files are refused: each is read whole into memory.
    static constexpr std::int64_t MaxFileBytes = 16 * 1024 * 1024;

    webRequest_WildCard();
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override;

private:
    // Throws the failure text of the reply as a std::string.
    static void Serve(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response);
};
