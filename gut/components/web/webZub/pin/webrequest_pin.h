#pragma once

#include "web/skarn/webrequest_base.h"

#include <string>

// "/zub/pin/verify": whether the "pin" typed in a browser is this machine's
// own PIN, always 200 with { "status" : "pass" } or "fail". A pass opens a
// session for the browser; an address that failed too often fails unchecked
// for a while.
class webRequest_PIN : public webRequest_Base {
public:
    static constexpr char const* Path = "/zub/pin/verify";

    webRequest_PIN();
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override;

    // The stored PIN as a browser must type it: at least four digits.
    static std::string PinText(unsigned int pin);

private:
    // Throws the reason of a fail as a std::string.
    static void Check(NameValueMap& parameters);
};
