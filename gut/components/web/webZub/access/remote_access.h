#pragma once

#include "system/qorlib/thread_safety.h"
#include "web/skarn/websettings.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

namespace Tufao {
class Headers;
class HttpServerRequest;
class HttpServerResponse;
} // namespace Tufao

namespace webZub {

// The engine every handler of the web remote registers on.
inline constexpr char const* EngineName = "ZubRemote";

// What the remote grants a browser: a request from a page of another site is
// refused before any handler sees it, a PIN guessed too often is not checked
// for a while, and with "remote requires PIN" on the handlers that act take
// only POSTs of a browser that passed the PIN. Process-wide: the handlers are
// static objects of the plug-in.
class RemoteAccess {
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<std::uint64_t()>;

    static constexpr int MaxFailures = 5;
    static constexpr std::uint64_t FailureWindowMs = 60 * 1000;
    static constexpr std::uint64_t BlockMs = 30 * 1000;
    // Sessions beyond these push the oldest out; browsers beyond them pass the PIN again.
    static constexpr std::size_t MaxSessions = 64;
    // Addresses whose failures are remembered at once; the stalest go first.
    static constexpr std::size_t MaxAddresses = 4096;
    static constexpr char const* CookieName = "ZubSession";
    // How long an answer parked for a console task may keep its request waiting.
    static constexpr int ParkedMs = 10 * 60 * 1000;

    static RemoteAccess& Get();

    // The engine's settings: its request gate refuses a request whose Origin
    // is not the engine's own, or that a browser marks as sent by a page of
    // another site ("Sec-Fetch-Site"), with 400 "origin not allowed".
    static webSettings EngineSettings();
    // Whether the gate lets the request through; answers it when not.
    static bool OriginGate(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response);

    // The node setting "remote requires PIN", off unless set.
    void SetPinRequired(bool required);
    bool PinRequired() const;

    // Whether the address may have a PIN checked now: false for the BlockMs
    // after its MaxFailures-th failure within FailureWindowMs.
    bool MayTry(QHostAddress const& from);
    void RecordFailure(QHostAddress const& from);
    void RecordPass(QHostAddress const& from);

    // A new session's "Set-Cookie" value, HttpOnly, for a browser that passed.
    QByteArray OpenSession();
    // Whether a "Cookie" header of the request names a live session.
    bool HasSession(Tufao::HttpServerRequest const& request);
    // The same of a request's headers, as a web socket keeps those of its upgrade.
    bool HasSession(Tufao::Headers const& headers);
    // Whether a handler that acts may: with the PIN required, only a POST of
    // a session; otherwise answers 400 and false.
    bool Admit(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response);

    // Equal texts, in a time that depends on their lengths alone.
    static bool SameText(std::string const& a, std::string const& b);

    // For tests: the clock, and a fresh start.
    void SetClock(Clock clock);
    void Reset();

private:
    RemoteAccess();

    struct Attempts {
        std::deque<std::uint64_t> failures;
        std::uint64_t blockedUntil = 0;
        std::uint64_t last = 0;
    };

    std::uint64_t Now() GUT_REQUIRES(m_lock);
    void Forget(std::uint64_t now) GUT_REQUIRES(m_lock);

    mutable qor::checked_mutex m_lock;
    Clock m_clock GUT_GUARDED_BY(m_lock);
    bool m_pinRequired GUT_GUARDED_BY(m_lock) = false;
    std::map<QString, Attempts> m_attempts GUT_GUARDED_BY(m_lock);
    std::deque<std::string> m_sessions GUT_GUARDED_BY(m_lock);
};

} // namespace webZub
