#pragma once

#include "web/skarn/webrequest_base.h"

#include <cstdint>

// A master's fader read or moved from a browser: "master" alone reads it as
// JSON, with "position" (0-255) or "percentage" (0-100) besides it moves the
// playback on that master in the console's playback state.
class webRequest_Fader : public webRequest_Base {
public:
    static constexpr char const* Path = "/zub/hardware/fader";

    webRequest_Fader();
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override;

    // The fader value of the playback on the master id, or null when the
    // console has none there: the console's own, waited for as it says.
    static bool ReadFader(unsigned int masterId, std::uint32_t& value);

private:
    // Whether a move parameter was good; answers the refusal otherwise.
    static bool ReadMove(NameValueMap const& parameters, Tufao::HttpServerResponse* response, std::uint32_t& value);
};
