/*
 * Turns a browser's "wheel" and "delta" into a wheel-move message. handleRequest asks RemoteAccess
 * first, then reads both numbers leniently, checks the wheel's range, posts the message and
 * answers with no content. Numbers saturate rather than wrap, which the range check relies on.
 */
#include "web/webZub/hardware/webrequest_encoder.h"

#include "system/application/gutapplication.h"
#include "system/messaging/message_types.h"
#include "web/webZub/access/remote_access.h"
#include "web/webZub/access/webzub_log.h"

#include <limits>

namespace {

webRequest_Encoder const encoderHandler;

// Leading digits from `at` as a magnitude, stopped at `limit`.
std::uint64_t LeadingMagnitude(std::string const& text, std::size_t at, std::uint64_t limit)
{
    std::uint64_t value = 0;
    // The value never exceeds the limit, at most 2^32 - 1, so ten times it plus a digit fits in 64
    // bits. Once at the limit it stays there however many digits follow.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min(limit, value * 10 + static_cast<std::uint64_t>(text[at] - '0'));
    return value;
}

void RefuseWheel(Tufao::HttpServerResponse* response, char const* text)
{
    OS_LOG(webZub::EncoderLogContext(), Os::Log::Error, text);
    webRequest_Base::respondError(response, text);
}

} // namespace

webRequest_Encoder::webRequest_Encoder() : webRequest_Base(Path, webZub::EngineName, nullptr) {}

std::uint32_t webRequest_Encoder::LeadingUnsigned(std::string const& text)
{
    return static_cast<std::uint32_t>(LeadingMagnitude(text, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::int32_t webRequest_Encoder::LeadingSigned(std::string const& text)
{
    bool const negative = !text.empty() && text[0] == '-';
    std::size_t const at = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    std::uint64_t const highest = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    // The negative side reaches one further, to 2147483648; the negation is done in 64 bits
    // because that magnitude has no positive 32-bit form.
    std::uint64_t const magnitude = LeadingMagnitude(text, at, highest + (negative ? 1 : 0));
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                    : static_cast<std::int32_t>(magnitude);
}

void webRequest_Encoder::handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                                       void const*)
{
    // Admit has already answered when it returns false; a second reply must not follow.
    if (!webZub::RemoteAccess::Get().Admit(request, response))
        return;
    NameValueMap parameters;
    buildNameValueMap(request, parameters);
    auto const wheelText = parameters.find("wheel");
    auto const deltaText = parameters.find("delta");
    if (wheelText == parameters.end() || deltaText == parameters.end()) {
        RefuseWheel(response, "wheel and/or delta not on request");
        return;
    }
    std::uint32_t const wheel = LeadingUnsigned(wheelText->second);
    // Text without leading digits reads as 0 and is refused here. So is 4294967297, which
    // saturates; wrapped, it would have been wheel 1.
    if (wheel < 1 || wheel > Wheels) {
        RefuseWheel(response, "wheel must be 1-5");
        return;
    }
    std::int32_t const delta = LeadingSigned(deltaText->second);
    OS_LOG(webZub::EncoderLogContext(), Os::Log::Information, "Adjust wheel " << wheel << " by delta " << delta);
    // Wheels 1 to 5 become data 4 to 8. The delta travels as its two's complement bits: -3 is sent
    // as 4294967293.
    Os::Post(Gut::MID_WHEEL_MOVE, wheel - 1 + FirstWheelData, static_cast<std::uint32_t>(delta), Desktop);
    respondNoContent(response);
}
