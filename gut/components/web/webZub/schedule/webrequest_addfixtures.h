#pragma once

#include "web/skarn/webrequest_base.h"

namespace Comm {
class EditSession;
}

// "/zub/schedule/addfixtures": for each type of the request, fixtures from
// the library up to the count asked, the type copied into the show where it
// holds none, all in one edit session committed once; any failure leaves
// the show as it was.
class webRequest_AddFixtures : public webRequest_Base {
public:
    explicit webRequest_AddFixtures(char const* path);
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override;

    // The library's id of the type of that manufacturer and product.
    static unsigned int getTypeId(unsigned int manufacturer, unsigned int product);
    // The show's fixtures of that manufacturer (the library's id, matched by
    // name) and product, as the session sees them when one is given.
    static unsigned int getCurrentPatchCount(unsigned int manufacturer, unsigned int product,
                                             Comm::EditSession* session = nullptr);
};
