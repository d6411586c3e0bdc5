#pragma once

#include "web/skarn/tufao/limits.h"

#include <functional>

namespace Tufao {
class HttpServerRequest;
class HttpServerResponse;
} // namespace Tufao

// What an engine grants and checks, fixed when a service starts.
struct webSettings {
    // Looks at each request before its handler does: true lets it through,
    // false means the gate has answered it.
    using RequestGate = std::function<bool(Tufao::HttpServerRequest*, Tufao::HttpServerResponse*)>;

    Tufao::Limits limits;
    // A web-socket upgrade whose Origin is not the engine's own gets 403,
    // against pages of other sites opening sockets through a browser.
    bool checkOrigin = true;
    // A Host naming neither the engine's address nor "localhost" gets 421,
    // against names rebound to the engine's address.
    bool checkHost = true;
    // None unless set.
    RequestGate gate;

    bool HostAllowed(Tufao::HttpServerRequest const& request) const;
    bool OriginAllowed(Tufao::HttpServerRequest const& request) const;
};
