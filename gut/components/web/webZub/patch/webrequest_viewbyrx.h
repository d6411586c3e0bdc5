#pragma once

#include "web/skarn/webrequest_base.h"

// "/zub/patch/listrx", the show's DMX processors with their universe
// counts, and "/zub/patch/viewbyrx", the channel view of one universe of
// one processor; the kind given at registration tells them apart.
class webRequest_ViewByRX : public webRequest_Base {
public:
    enum GET_VBRX_TYPE : int {
        LIST_RX = 0,
        VIEW_RX = 1,
    };

    webRequest_ViewByRX(char const* path, GET_VBRX_TYPE kind);

    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override;
    // The view of the processor "id" at its "universe" (from 1).
    void getPatchInfo(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response);

    // The leading decimal digits of the text; 0 without any, and for a
    // number beyond 32 bits.
    static unsigned int LeadingNumber(std::string const& text);

private:
    GET_VBRX_TYPE m_kind;
};
