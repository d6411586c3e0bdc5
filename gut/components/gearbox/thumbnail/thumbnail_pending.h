#pragma once

#include "system/qorlib/thread_safety.h"

#include <map>
#include <string>

class webRequest_Base;
class webTransaction;

namespace Tufao {
class HttpServerRequest;
class HttpServerResponse;
} // namespace Tufao

namespace ThumbnailService {

// The thumbnail requests parked on the engine, counted so that a flood of
// requests no media server answers cannot hold connections without end.
// A request leaves the count when its transaction goes: answered, timed
// out, withdrawn or closed by its client.
class PendingRequests {
public:
    static constexpr unsigned int MaxParked = 256;
    static constexpr unsigned int MaxParkedPerKey = 16;
    // Thrown when a request finds no room.
    static constexpr char const* TooMany = "too many pending requests";

    // On the service thread: parks the request under the key, or throws TooMany.
    webTransaction* Park(std::string const& key, Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                         std::string const& contentType, webRequest_Base& handler);
    // On the service thread: takes back a request whose question could not be sent.
    static void Withdraw(webTransaction* transaction);

    unsigned int Parked() const;

private:
    void Release(std::string const& key);

    // A leaf: nothing else is taken while it is held.
    mutable qor::checked_mutex m_mutex;
    unsigned int m_parked GUT_GUARDED_BY(m_mutex) = 0;
    std::map<std::string, unsigned int> m_perKey GUT_GUARDED_BY(m_mutex);
};

} // namespace ThumbnailService
