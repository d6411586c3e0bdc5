#pragma once

#include "web/skarn/webrequest_base.h"

#include <cstdint>
#include <string>

// An encoder wheel of the console turned from a browser: posts the wheel
// move a hardware wheel makes, MID_WHEEL_MOVE, to system object 3.
class webRequest_Encoder : public webRequest_Base {
public:
    static constexpr char const* Path = "/zub/hardware/encoderwheel";
    // The wheel-move message's first wheel is data1 4.
    static constexpr unsigned int FirstWheelData = 4;
    static constexpr unsigned int Wheels = 5;

    webRequest_Encoder();
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override;

    // The leading decimal digits, saturated at the 32-bit limit; none reads as 0.
    static std::uint32_t LeadingUnsigned(std::string const& text);
    // The same after an optional sign, saturated at the 32-bit signed limits.
    static std::int32_t LeadingSigned(std::string const& text);
};
