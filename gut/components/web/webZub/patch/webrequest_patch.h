#pragma once

#include "web/skarn/webrequest_base.h"

#include <QVariantList>

// "/zub/patch/list": the DMX patch of the current show, every fixture the
// current user may read with its DMX patch points, in the fixture array's order.
class webRequest_Patch : public webRequest_Base {
public:
    explicit webRequest_Patch(char const* path);

    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override;

    // The reply's "list".
    static QVariantList PatchList();
};
