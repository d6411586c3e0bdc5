#pragma once

#include "web/skarn/webrequest_base.h"

#include <QByteArray>

// "/zub/patch/list": the DMX patch of the current show, every fixture the
// current user may read with its DMX patch points, in the fixture array's order.
class webRequest_Patch : public webRequest_Base {
public:
    explicit webRequest_Patch(char const* path);

    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override;

    // The reply, { "list" : [ ... ] }, as the JSON writer writes a map
    // holding the list; written fixture by fixture, so that only one
    // fixture's values are held beside the text.
    static QByteArray PatchListJson();
};
