/*
 * Guards an engine's requests by origin, by PIN session and by a count of failures per address.
 * OriginGate() runs ahead of the handlers as the engine's gate, while Admit() asks for a session
 * once a PIN is required. MayTry(), RecordFailure() and RecordPass() share one table of attempts,
 * and OpenSession() adds the tokens that HasSession() looks for. The shared state sits behind
 * m_lock.
 */
#include "web/webZub/access/remote_access.h"

#include "system/qorlib/globals.h"
#include "web/skarn/tufao/httpserverrequest.h"
#include "web/skarn/tufao/httpserverresponse.h"
#include "web/skarn/webrequest_base.h"

#include <sys/random.h>

#include <algorithm>
#include <chrono>

namespace webZub {

namespace {

std::uint64_t SteadyMs()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

QString AddressKey(QHostAddress const& address)
{
    bool isV4 = false;
    quint32 const v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

// 128 bits from the kernel's generator, as hexadecimal text.
std::string SessionToken()
{
    unsigned char bytes[16];
    std::size_t got = 0;
    // Bounded: the kernel hands out 16 bytes in one call once it is seeded.
    for (int tries = 0; got < sizeof bytes && tries < 100; ++tries) {
        ssize_t const count = ::getrandom(bytes + got, sizeof bytes - got, 0);
        // An interrupted call returns -1 and adds nothing; a short one is continued from where it
        // stopped.
        if (count > 0)
            got += static_cast<std::size_t>(count);
    }
    Verify(got == sizeof bytes);
    // 16 bytes become 32 characters from 0-9 and a-f, which need no escaping in a cookie.
    return QByteArray(reinterpret_cast<char const*>(bytes), sizeof bytes).toHex().toStdString();
}

} // namespace

RemoteAccess& RemoteAccess::Get()
{
    static RemoteAccess access;
    return access;
}

RemoteAccess::RemoteAccess() : m_clock(SteadyMs) {}

webSettings RemoteAccess::EngineSettings()
{
    webSettings settings;
    settings.gate = OriginGate;
    // A console task that a request waits for (an automatic palette run
    // over a large rig) may take minutes.
    settings.limits.parkedMs = ParkedMs;
    return settings;
}

bool RemoteAccess::OriginGate(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response)
{
    // A page of another site may make a browser send any request; its
    // Origin tells it apart. Requests without one come from no page, or from
    // an image or a plain link of one, which a browser tells by its fetch
    // metadata where it sends them.
    static webSettings const checking;
    QByteArray const site = request->headers().value("Sec-Fetch-Site").trimmed().toLower();
    bool const sameSite = site.isEmpty() || site == "same-origin" || site == "none";
    // The default settings have checkOrigin on, so the rule for socket upgrades is applied here to
    // plain requests too. "same-site" is refused like "cross-site": a sibling host is still
    // another origin.
    if (checking.OriginAllowed(*request) && sameSite)
        return true;
    webRequest_Base::respondError(response, "origin not allowed");
    return false;
}

void RemoteAccess::SetPinRequired(bool required)
{
    qor::checked_lock const hold(m_lock);
    m_pinRequired = required;
}

bool RemoteAccess::PinRequired() const
{
    qor::checked_lock const hold(m_lock);
    return m_pinRequired;
}

// Takes no lock itself: the caller holds m_lock, as SetClock() may replace the function.
std::uint64_t RemoteAccess::Now()
{
    return m_clock();
}

// Makes room for one new address; the caller holds m_lock. Entries go once their block is over and
// their last failure has left the window. If the table is still full, those with the oldest last
// failure follow until one place is free.
void RemoteAccess::Forget(std::uint64_t now)
{
    for (auto at = m_attempts.begin(); at != m_attempts.end();) {
        bool const stale = at->second.blockedUntil <= now && now - at->second.last >= FailureWindowMs;
        at = stale ? m_attempts.erase(at) : std::next(at);
    }
    while (m_attempts.size() >= MaxAddresses) {
        auto const stalest = std::min_element(m_attempts.begin(), m_attempts.end(), [](auto const& a, auto const& b) {
            return a.second.last < b.second.last;
        });
        m_attempts.erase(stalest);
    }
}

bool RemoteAccess::MayTry(QHostAddress const& from)
{
    qor::checked_lock const hold(m_lock);
    auto const found = m_attempts.find(AddressKey(from));
    // The block ends at blockedUntil itself: blocked until 6000, an address may try again at 6000.
    // Asking records nothing.
    return found == m_attempts.end() || found->second.blockedUntil <= Now();
}

void RemoteAccess::RecordFailure(QHostAddress const& from)
{
    qor::checked_lock const hold(m_lock);
    std::uint64_t const now = Now();
    QString const key = AddressKey(from);
    // Only a new address makes the table grow, so a known one never triggers the clean-up and
    // cannot lose its own entry to it.
    if (!m_attempts.count(key))
        Forget(now);
    Attempts& attempts = m_attempts[key];
    attempts.last = now;
    // The window slides: failures are stored in time order, so dropping from the front until one
    // is recent enough leaves just those that count.
    while (!attempts.failures.empty() && now - attempts.failures.front() >= FailureWindowMs)
        attempts.failures.pop_front();
    attempts.failures.push_back(now);
    if (attempts.failures.size() >= static_cast<std::size_t>(MaxFailures)) {
        attempts.blockedUntil = now + BlockMs;
        // The count starts afresh, so after the block it again takes MaxFailures failures to cause
        // the next one.
        attempts.failures.clear();
    }
}

void RemoteAccess::RecordPass(QHostAddress const& from)
{
    qor::checked_lock const hold(m_lock);
    m_attempts.erase(AddressKey(from));
}

QByteArray RemoteAccess::OpenSession()
{
    std::string const token = SessionToken();
    qor::checked_lock const hold(m_lock);
    // At the limit the oldest session is dropped, and its browser has to open a new one.
    if (m_sessions.size() >= MaxSessions)
        m_sessions.pop_front();
    m_sessions.push_back(token);
    // HttpOnly hides the token from page scripts, and SameSite=Strict keeps it off requests that
    // other sites start. Without an expiry the browser drops the cookie when its own session ends.
    return QByteArray(CookieName) + "=" + QByteArray::fromStdString(token) + "; Path=/; HttpOnly; SameSite=Strict";
}

bool RemoteAccess::HasSession(Tufao::HttpServerRequest const& request)
{
    return HasSession(request.headers());
}

// Tries each cookie of the wanted name, over all Cookie headers, so a stale one ahead of a live
// one does no harm. From "a=1; b=2" the split leaves " b=2", hence the trim.
bool RemoteAccess::HasSession(Tufao::Headers const& headers)
{
    QByteArray const wanted = QByteArray(CookieName) + "=";
    for (QByteArray const& header : headers.values("Cookie")) {
        for (QByteArray const& item : header.split(';')) {
            QByteArray const pair = item.trimmed();
            if (!pair.startsWith(wanted))
                continue;
            std::string const token = pair.mid(wanted.size()).toStdString();
            qor::checked_lock const hold(m_lock);
            // Every session compared whole, so the time tells nothing of how near a guess came.
            bool live = false;
            // SameText() stands left of the "||" so that it runs even after a match; swapped, the
            // loop would skip the remaining comparisons.
            for (std::string const& session : m_sessions)
                live = SameText(session, token) || live;
            if (live)
                return true;
        }
    }
    return false;
}

bool RemoteAccess::Admit(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response)
{
    if (!PinRequired())
        return true;
    if (!HasSession(*request)) {
        webRequest_Base::respondError(response, "PIN required");
        return false;
    }
    // Once a PIN is required, a session alone is not enough: other methods, GET included, are
    // refused.
    if (request->method() != "POST") {
        webRequest_Base::respondError(response, "POST required");
        return false;
    }
    return true;
}

bool RemoteAccess::SameText(std::string const& a, std::string const& b)
{
    std::size_t const length = std::max(a.size(), b.size());
    // The sizes must count on their own: a missing byte is read as 0 below, so "a" and "a"
    // followed by a zero byte would otherwise seem equal.
    unsigned int differ = a.size() != b.size() ? 1u : 0u;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char const x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char const y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        differ |= static_cast<unsigned int>(x ^ y);
    }
    return differ == 0;
}

void RemoteAccess::SetClock(Clock clock)
{
    qor::checked_lock const hold(m_lock);
    // An empty function brings the steady clock back, so Now() always has something to call.
    m_clock = clock ? std::move(clock) : Clock(SteadyMs);
}

// Returns to no PIN, no failures and no sessions; a clock set through SetClock() stays.
void RemoteAccess::Reset()
{
    qor::checked_lock const hold(m_lock);
    m_pinRequired = false;
    m_attempts.clear();
    m_sessions.clear();
}

} // namespace webZub
